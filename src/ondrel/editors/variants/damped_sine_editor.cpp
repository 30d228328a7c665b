#include "ondrel/editors/variants/damped_sine_editor.h"

namespace ondrel {

// The frequency dial follows the Nyquist frequency as in the sine editor.
void DampedSineSignalEditor::_limit_waveform_frequency() {
    SineWaveEditor::_limit_waveform_frequency();
}

QVariantList DampedSineSignalEditor::_generator_positional_args(const QVariantMap& record) const {
    return {record.value(QStringLiteral("signal_type")), record.value(QStringLiteral("amplitude")),
            record.value(QStringLiteral("fs")),          record.value(QStringLiteral("frequency")),
            record.value(QStringLiteral("dc_level")),    record.value(QStringLiteral("n_samples")),
            record.value(QStringLiteral("t0")),          record.value(QStringLiteral("rc"))};
}

}  // namespace ondrel
