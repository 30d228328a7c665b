// The triangle wave editor: the sine editor's window with its own names,
// frequency caption, generator and preview trace.
#pragma once

#include "ondrel/editors/sine_editor.h"

namespace ondrel {

class TriangleWaveEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = SineWaveEditor::CONSTANTS;
        c.WAVEFORM_TITLE = "Triangle wave";
        c.WAVEFORM_ICON = "triangle-wave.png";
        c.WAVEFORM_NAME = "triangle_wave";
        c.FREQ_DIAL_LABEL = "Triangle frequency";
        c.OBJECT_NAME = "TriangleEditor";
        c.GENERATOR_NAME = "triangle_wave_generator";
        c.PREVIEW_KIND = "triangle";
        return c;
    }();

    explicit TriangleWaveEditor(QWidget* parent = nullptr) : TriangleWaveEditor(CONSTANTS, parent) {}

protected:
    TriangleWaveEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}
};

}  // namespace ondrel
