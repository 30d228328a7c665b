// The triangle-pulse editor: the rectangular-pulse editor's start and length
// sliders for a triangular pulse.
#pragma once

#include "ondrel/editors/variants/rectangular_pulse_editor.h"

namespace ondrel {

class TrianglePulseEditor : public RectangularPulseEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = with_waveform(RectangularPulseEditor::CONSTANTS, "triangle_pulse");

    explicit TrianglePulseEditor(QWidget* parent = nullptr) : TrianglePulseEditor(CONSTANTS, parent) {}

protected:
    TrianglePulseEditor(const EditorConstants& constants, QWidget* parent)
        : RectangularPulseEditor(constants, parent) {}
};

}  // namespace ondrel
