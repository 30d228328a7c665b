// The reverse sawtooth wave editor: the sine editor's window with its own names,
// frequency caption, generator and preview trace.
#pragma once

#include "ondrel/editors/sine_editor.h"

namespace ondrel {

class ReverseSawtoothWaveEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = with_waveform(SineWaveEditor::CONSTANTS, "reverse_sawtooth");

    explicit ReverseSawtoothWaveEditor(QWidget* parent = nullptr) : ReverseSawtoothWaveEditor(CONSTANTS, parent) {}

protected:
    ReverseSawtoothWaveEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}
};

}  // namespace ondrel
