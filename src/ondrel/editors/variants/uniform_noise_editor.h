// The uniform white-noise editor: the Gaussian noise editor with its own names.
#pragma once

#include "ondrel/editors/variants/gaussian_noise_editor.h"

namespace ondrel {

class UniformNoiseEditor : public GaussianNoiseEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = GaussianNoiseEditor::CONSTANTS;
        c.WAVEFORM_TITLE = "Uniform distribution white noise";
        c.WAVEFORM_ICON = "uniform-distribution-white-noise.png";
        c.WAVEFORM_NAME = "uniform_white_noise";
        c.OBJECT_NAME = "UniformNoiseEditor";
        c.GENERATOR_NAME = "uniform_white_noise_generator";
        c.PREVIEW_KIND = "uniform_noise";
        return c;
    }();

    explicit UniformNoiseEditor(QWidget* parent = nullptr) : UniformNoiseEditor(CONSTANTS, parent) {}

protected:
    UniformNoiseEditor(const EditorConstants& constants, QWidget* parent) : GaussianNoiseEditor(constants, parent) {}
};

}  // namespace ondrel
