// The triangle wave editor: the sine editor's window with its own names,
// frequency caption, generator and preview trace.
#pragma once

#include "ondrel/editors/sine_editor.h"

namespace ondrel {

class TriangleWaveEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = with_waveform(SineWaveEditor::CONSTANTS, "triangle");

    explicit TriangleWaveEditor(QWidget* parent = nullptr) : TriangleWaveEditor(CONSTANTS, parent) {}

protected:
    TriangleWaveEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}
};

}  // namespace ondrel
