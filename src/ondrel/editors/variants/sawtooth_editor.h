// The sawtooth wave editor: the sine editor's window with its own names,
// frequency caption, generator and preview trace.
#pragma once

#include "ondrel/editors/sine_editor.h"

namespace ondrel {

class SawtoothWaveEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = with_waveform(SineWaveEditor::CONSTANTS, "sawtooth");

    explicit SawtoothWaveEditor(QWidget* parent = nullptr) : SawtoothWaveEditor(CONSTANTS, parent) {}

protected:
    SawtoothWaveEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}
};

}  // namespace ondrel
