// The square wave editor: the sine editor's window with its own names,
// frequency caption, generator and preview trace.
#pragma once

#include "ondrel/editors/sine_editor.h"

namespace ondrel {

class SquareWaveEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = SineWaveEditor::CONSTANTS;
        c.WAVEFORM_TITLE = "Square wave";
        c.WAVEFORM_ICON = "square-wave.png";
        c.WAVEFORM_NAME = "square_wave";
        c.FREQ_DIAL_LABEL = "Square frequency";
        c.OBJECT_NAME = "SquareEditor";
        c.GENERATOR_NAME = "square_wave_generator";
        c.PREVIEW_KIND = "square";
        return c;
    }();

    explicit SquareWaveEditor(QWidget* parent = nullptr) : SquareWaveEditor(CONSTANTS, parent) {}

protected:
    SquareWaveEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}
};

}  // namespace ondrel
