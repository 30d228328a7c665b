// The square wave editor: the sine editor's window with its own names,
// frequency caption, generator and preview trace.
#pragma once

#include "ondrel/editors/sine_editor.h"

namespace ondrel {

class SquareWaveEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = with_waveform(SineWaveEditor::CONSTANTS, "square");

    explicit SquareWaveEditor(QWidget* parent = nullptr) : SquareWaveEditor(CONSTANTS, parent) {}

protected:
    SquareWaveEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}
};

}  // namespace ondrel
