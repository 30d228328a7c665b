// The impulse train wave editor: the sine editor's window with its own names,
// frequency caption, generator and preview trace.
#pragma once

#include "ondrel/editors/sine_editor.h"

namespace ondrel {

class ImpulseTrainEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = SineWaveEditor::CONSTANTS;
        c.WAVEFORM_TITLE = "Impulse train wave";
        c.WAVEFORM_ICON = "impulse-train.png";
        c.WAVEFORM_NAME = "impulse_train_wave";
        c.FREQ_DIAL_LABEL = "Impulse frequency";
        c.OBJECT_NAME = "ImpulseTrainEditor";
        c.GENERATOR_NAME = "impulse_train_wave_generator";
        c.PREVIEW_KIND = "impulse_train";
        return c;
    }();

    explicit ImpulseTrainEditor(QWidget* parent = nullptr) : ImpulseTrainEditor(CONSTANTS, parent) {}

protected:
    ImpulseTrainEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}
};

}  // namespace ondrel
