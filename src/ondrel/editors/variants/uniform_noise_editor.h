// The uniform white-noise editor: the Gaussian noise editor with its own names.
#pragma once

#include "ondrel/editors/variants/gaussian_noise_editor.h"

namespace ondrel {

class UniformNoiseEditor : public GaussianNoiseEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = with_waveform(GaussianNoiseEditor::CONSTANTS, "uniform");

    explicit UniformNoiseEditor(QWidget* parent = nullptr) : UniformNoiseEditor(CONSTANTS, parent) {}

protected:
    UniformNoiseEditor(const EditorConstants& constants, QWidget* parent) : GaussianNoiseEditor(constants, parent) {}
};

}  // namespace ondrel
