/*
 * Adds a pulse width, set as a percent of the period, to the sine editor. The slider holds the
 * percent in steps of PULSE_PERCENT_STEP, and the width in seconds is computed from it and the
 * frequency dial whenever it is asked for, so it follows a change of frequency. The preview needs
 * just the duty fraction; the generator and the record get the seconds.
 */
#include "ondrel/editors/variants/pulse_train_editor.h"
#include "ondrel/editors/readout_commit.h"

#include "ondrel/editors/variants/variant_support.h"
#include "ondrel/widgets/instrument_dial.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace ondrel {

void PulseTrainEditor::_add_extra_period_controls(QVBoxLayout* dc_column) {
    const QString caption = QStringLiteral("Pulse width");
    // Positions start at 1, so the width cannot be set to zero. Start position 10, the readout's
    // "50" and the fallback in _pulse_percent have to agree if the step is changed.
    std::tie(_pw_slider, _pw_edit) = variant::add_time_slider(dc_column, caption, 1, 100 / PULSE_PERCENT_STEP, 10, 1,
                                                              QStringLiteral("% of T"), variant::PERCENT_TICK_TEXTS);
    _pw_edit->setText(QStringLiteral("50"));

    connect(_pw_slider, &QSlider::valueChanged, this, &PulseTrainEditor::_on_pw_slider);
    connect_commit(_pw_edit, this, &PulseTrainEditor::_on_pw_edit);
}

int PulseTrainEditor::_pulse_percent() const {
    return _pw_slider ? _pw_slider->value() * PULSE_PERCENT_STEP : 50;
}

double PulseTrainEditor::_period() const {
    // The floor avoids a division by zero: a dial at 0 Hz gives a period of 1e12 s.
    return 1.0 / std::max(_freq_dial->value(), 1e-12);
}

double PulseTrainEditor::_pulse_width() const {
    // At 1000 Hz, 50 % gives 0.5 * 0.001 = 0.0005 s.
    return _pulse_percent() / 100.0 * _period();
}

void PulseTrainEditor::_on_pw_slider(int position) {
    if (_updating) return;
    {
        // Held while the readout is written, so a commit handler called meanwhile returns at once.
        const UpdatingGuard guard(*this);
        _pw_edit->setText(QString::number(position * PULSE_PERCENT_STEP));
    }
    _refresh_preview();
}

void PulseTrainEditor::_on_pw_edit() {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        if (const auto typed = _parse_number(_pw_edit->text())) {
            // Snapped before the division, so that slider and readout agree on the percent in
            // force.
            const int snapped = variant::snap_percent(*typed, PULSE_PERCENT_STEP);
            _pw_slider->setValue(snapped / PULSE_PERCENT_STEP);
            _pw_edit->setText(QString::number(snapped));
        } else {
            // A text that is no number is replaced by the slider's percent.
            _pw_edit->setText(QString::number(_pulse_percent()));
        }
    }
    _refresh_preview();
}

double PulseTrainEditor::_preview_duty() const {
    return _pulse_percent() / 100.0;
}

QVariantList PulseTrainEditor::_generator_extra_args() const {
    // Taken from the controls as they stand, by the same function that fills "pulse_width" in the
    // record.
    return {_pulse_width()};
}

QVariantMap PulseTrainEditor::parameters() const {
    QVariantMap record = SineWaveEditor::parameters();
    record.insert(QStringLiteral("pulse_percent"), static_cast<double>(_pulse_percent()));
    record.insert(QStringLiteral("pulse_width"), _pulse_width());
    return record;
}

}  // namespace ondrel
