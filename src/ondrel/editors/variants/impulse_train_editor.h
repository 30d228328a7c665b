// The impulse train wave editor: the sine editor's window with its own names,
// frequency caption, generator and preview trace.
#pragma once

#include "ondrel/editors/sine_editor.h"

namespace ondrel {

class ImpulseTrainEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = with_waveform(SineWaveEditor::CONSTANTS, "impulse_train");

    explicit ImpulseTrainEditor(QWidget* parent = nullptr) : ImpulseTrainEditor(CONSTANTS, parent) {}

protected:
    ImpulseTrainEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}
};

}  // namespace ondrel
