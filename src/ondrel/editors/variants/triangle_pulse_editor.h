// The triangle-pulse editor: the rectangular-pulse editor's start and length
// sliders for a triangular pulse.
#pragma once

#include "ondrel/editors/variants/rectangular_pulse_editor.h"

namespace ondrel {

class TrianglePulseEditor : public RectangularPulseEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = RectangularPulseEditor::CONSTANTS;
        c.WAVEFORM_TITLE = "Triangle pulse signal";
        c.WAVEFORM_ICON = "triangle-pulse.png";
        c.WAVEFORM_NAME = "triangle_pulse_signal";
        c.OBJECT_NAME = "TrianglePulseEditor";
        c.GENERATOR_NAME = "triangle_pulse_signal_generator";
        c.PREVIEW_KIND = "triangle_pulse";
        return c;
    }();

    explicit TrianglePulseEditor(QWidget* parent = nullptr) : TrianglePulseEditor(CONSTANTS, parent) {}

protected:
    TrianglePulseEditor(const EditorConstants& constants, QWidget* parent)
        : RectangularPulseEditor(constants, parent) {}
};

}  // namespace ondrel
