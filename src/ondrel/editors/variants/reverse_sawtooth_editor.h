// The reverse sawtooth wave editor: the sine editor's window with its own names,
// frequency caption, generator and preview trace.
#pragma once

#include "ondrel/editors/sine_editor.h"

namespace ondrel {

class ReverseSawtoothWaveEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = SineWaveEditor::CONSTANTS;
        c.WAVEFORM_TITLE = "Reverse sawtooth wave";
        c.WAVEFORM_ICON = "reverse-sawtooth-wave.png";
        c.WAVEFORM_NAME = "reverse_sawtooth_wave";
        c.FREQ_DIAL_LABEL = "Reverse sawtooth frequency";
        c.OBJECT_NAME = "ReverseSawtoothEditor";
        c.GENERATOR_NAME = "reverse_sawtooth_wave_generator";
        c.PREVIEW_KIND = "reverse_sawtooth";
        return c;
    }();

    explicit ReverseSawtoothWaveEditor(QWidget* parent = nullptr) : ReverseSawtoothWaveEditor(CONSTANTS, parent) {}

protected:
    ReverseSawtoothWaveEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}
};

}  // namespace ondrel
