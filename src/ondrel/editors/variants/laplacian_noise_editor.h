// The laplacian white-noise editor: the Gaussian noise editor with its own names.
#pragma once

#include "ondrel/editors/variants/gaussian_noise_editor.h"

namespace ondrel {

class LaplacianNoiseEditor : public GaussianNoiseEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = with_waveform(GaussianNoiseEditor::CONSTANTS, "laplacian");

    explicit LaplacianNoiseEditor(QWidget* parent = nullptr) : LaplacianNoiseEditor(CONSTANTS, parent) {}

protected:
    LaplacianNoiseEditor(const EditorConstants& constants, QWidget* parent) : GaussianNoiseEditor(constants, parent) {}
};

}  // namespace ondrel
