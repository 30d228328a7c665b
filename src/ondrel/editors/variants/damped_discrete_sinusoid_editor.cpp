/*
 * Turns a parameter record into the positional arguments of the generator: the discrete-time
 * exponential's list with the frequency inserted after fs, in an order that must match the
 * generator's parameters.
 */
#include "ondrel/editors/variants/damped_discrete_sinusoid_editor.h"

namespace ondrel {

QVariantList ExponentiallyDampedDiscreteSinusoidEditor::_generator_positional_args(const QVariantMap& record) const {
    return {record.value(QStringLiteral("signal_type")), record.value(QStringLiteral("amplitude")),
            record.value(QStringLiteral("fs")),          record.value(QStringLiteral("frequency")),
            record.value(QStringLiteral("dc_level")),    record.value(QStringLiteral("n_samples")),
            record.value(QStringLiteral("n0")),          record.value(QStringLiteral("base"))};
}

}  // namespace ondrel
