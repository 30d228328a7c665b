// The exponentially damped discrete-time sinusoid editor: the discrete-time
// exponential's n0 and base sliders plus a linear digital-frequency dial from
// 0 to pi radians per sample.
#pragma once

#include "ondrel/editors/variants/discrete_time_exponential_editor.h"

#include <numbers>

namespace ondrel {

class ExponentiallyDampedDiscreteSinusoidEditor : public DiscreteTimeExponentialEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c =
            with_waveform(DiscreteTimeExponentialEditor::CONSTANTS, "exponentially_damped_discrete_sinusoid");
        c.SHOW_FREQ_DIAL = true;
        c.FREQ_DIAL_MIN = 0.0;
        c.FREQ_DIAL_MAX = std::numbers::pi;
        c.FREQ_DIAL_LOG = false;
        c.LIMIT_FREQ_TO_NYQUIST = false;
        return c;
    }();

    explicit ExponentiallyDampedDiscreteSinusoidEditor(QWidget* parent = nullptr)
        : ExponentiallyDampedDiscreteSinusoidEditor(CONSTANTS, parent) {}

    QVariantList _generator_positional_args(const QVariantMap& record) const override;

protected:
    ExponentiallyDampedDiscreteSinusoidEditor(const EditorConstants& constants, QWidget* parent)
        : DiscreteTimeExponentialEditor(constants, parent) {}
};

}  // namespace ondrel
