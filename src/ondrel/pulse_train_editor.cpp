/*
 * Adds a pulse-width control to the sine editor, made of a slider and a text readout of the same
 * percentage of the period. The slider position is the source of truth: percentage, duty and
 * absolute width are computed from it on request, the width also from the frequency dial. An edit
 * in either control is copied to the other under the updating guard, then the preview is
 * refreshed.
 */
#include "ondrel/pulse_train_editor.h"

#include "ondrel/variant_support.h"
#include "ondrel/widgets/instrument_dial.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace ondrel {

void PulseTrainEditor::_add_extra_period_controls(QVBoxLayout* dc_column) {
    const QString caption = QStringLiteral("Pulse width");
    dc_column->addWidget(_field_label(caption, true));

    _pw_slider = new QSlider(Qt::Horizontal, this);
    _pw_slider->setMinimum(1);
    // Positions count steps, not percent: with a step of 5, position 10 reads 50 %.
    _pw_slider->setMaximum(100 / PULSE_PERCENT_STEP);
    _pw_slider->setValue(10);
    _pw_slider->setTickPosition(QSlider::TicksBelow);
    _pw_slider->setTickInterval(1);
    _pw_slider->setSingleStep(1);
    _pw_slider->setPageStep(1);
    _name_control(_pw_slider, caption);
    dc_column->addWidget(_pw_slider);

    auto* ticks = new QHBoxLayout();
    ticks->addWidget(_unit_label(QStringLiteral("5 %")));
    ticks->addStretch();
    ticks->addWidget(_unit_label(QStringLiteral("50 %")));
    ticks->addStretch();
    ticks->addWidget(_unit_label(QStringLiteral("100 %")));
    dc_column->addLayout(ticks);

    auto* row = new QHBoxLayout();
    _pw_edit = _make_readout(QStringLiteral("50"), caption);
    row->addStretch();
    row->addWidget(_pw_edit);
    row->addWidget(_unit_label(QStringLiteral("% of T")));
    row->addStretch();
    dc_column->addLayout(row);

    // Connected last, so the initial setValue cannot reach a handler before the readout exists.
    connect(_pw_slider, &QSlider::valueChanged, this, &PulseTrainEditor::_on_pw_slider);
    connect(_pw_edit, &QLineEdit::editingFinished, this, &PulseTrainEditor::_on_pw_edit);
}

int PulseTrainEditor::_pulse_percent() const {
    // Without a slider the answer is 50, the same as its starting position.
    return _pw_slider ? _pw_slider->value() * PULSE_PERCENT_STEP : 50;
}

double PulseTrainEditor::_period() const {
    // The floor keeps a dial at zero from dividing by zero.
    return 1.0 / std::max(_freq_dial->value(), 1e-12);
}

double PulseTrainEditor::_pulse_width() const {
    // At 30 % and a dial value of 1000 this gives 0.3 * 0.001 = 0.0003.
    return _pulse_percent() / 100.0 * _period();
}

void PulseTrainEditor::_on_pw_slider(int position) {
    if (_updating) return;
    {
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
            const int snapped = variant::snap_percent(*typed, PULSE_PERCENT_STEP);
            // The guard makes the slider's valueChanged handler return early here, so the preview
            // refreshes once, below.
            _pw_slider->setValue(snapped / PULSE_PERCENT_STEP);
            _pw_edit->setText(QString::number(snapped));
        } else {
            // Unparsable text is replaced by the slider's current percentage.
            _pw_edit->setText(QString::number(_pulse_percent()));
        }
    }
    _refresh_preview();
}

double PulseTrainEditor::_preview_duty() const {
    return _pulse_percent() / 100.0;
}

QVariantList PulseTrainEditor::_generator_extra_args() const {
    return {_pulse_width()};
}

void PulseTrainEditor::_restore_edits() {
    SineWaveEditor::_restore_edits();
    if (_pw_edit) _pw_edit->setText(QString::number(_pulse_percent()));
}

QVariantMap PulseTrainEditor::parameters() const {
    QVariantMap record = SineWaveEditor::parameters();
    record.insert(QStringLiteral("pulse_percent"), static_cast<double>(_pulse_percent()));
    record.insert(QStringLiteral("pulse_width"), _pulse_width());
    return record;
}

}  // namespace ondrel
