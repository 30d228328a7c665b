// The laplacian white-noise editor: the Gaussian noise editor with its own names.
#pragma once

#include "ondrel/editors/variants/gaussian_noise_editor.h"

namespace ondrel {

class LaplacianNoiseEditor : public GaussianNoiseEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = GaussianNoiseEditor::CONSTANTS;
        c.WAVEFORM_TITLE = "Laplacian distribution white noise";
        c.WAVEFORM_ICON = "laplace-distribution-white-noise.png";
        c.WAVEFORM_NAME = "laplacian_white_noise";
        c.OBJECT_NAME = "LaplacianNoiseEditor";
        c.GENERATOR_NAME = "laplacian_white_noise_generator";
        c.PREVIEW_KIND = "laplacian_noise";
        return c;
    }();

    explicit LaplacianNoiseEditor(QWidget* parent = nullptr) : LaplacianNoiseEditor(CONSTANTS, parent) {}

protected:
    LaplacianNoiseEditor(const EditorConstants& constants, QWidget* parent) : GaussianNoiseEditor(constants, parent) {}
};

}  // namespace ondrel
