// The sawtooth wave editor: the sine editor's window with its own names,
// frequency caption, generator and preview trace.
#pragma once

#include "ondrel/editors/sine_editor.h"

namespace ondrel {

class SawtoothWaveEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = SineWaveEditor::CONSTANTS;
        c.WAVEFORM_TITLE = "Sawtooth wave";
        c.WAVEFORM_ICON = "sawtooth-wave.png";
        c.WAVEFORM_NAME = "sawtooth_wave";
        c.FREQ_DIAL_LABEL = "Sawtooth frequency";
        c.OBJECT_NAME = "SawtoothEditor";
        c.GENERATOR_NAME = "sawtooth_wave_generator";
        c.PREVIEW_KIND = "sawtooth";
        return c;
    }();

    explicit SawtoothWaveEditor(QWidget* parent = nullptr) : SawtoothWaveEditor(CONSTANTS, parent) {}

protected:
    SawtoothWaveEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}
};

}  // namespace ondrel
