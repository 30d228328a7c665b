/*
 * Maps two integer sliders to a start time and a time constant and carries them to the readouts,
 * the preview and the parameter record. The slider positions hold the values; a typed number moves
 * its slider to the nearest position, and the readout is then rewritten from there. Both paths run
 * under the shared _updating flag so that they do not trigger each other, and refresh the preview
 * once it is released. Derived editors replace the row and its readouts through virtual methods
 * and reuse the slider handler.
 */
#include "ondrel/editors/variants/exponential_editor.h"
#include "ondrel/editors/readout_commit.h"

#include "ondrel/editors/variants/variant_support.h"
#include "ondrel/widgets/instrument_dial.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ondrel {

double ExponentialSignalEditor::_t0_ms_of_position(int position) {
    return position * T0_MS_MAX / (T0_STEPS - 1);
}

// Out-of-range input is clamped to the ends, so a negative time gives position 0.
int ExponentialSignalEditor::_t0_position_of(double t0_ms) {
    return static_cast<int>(variant::round_even(std::clamp(t0_ms, 0.0, T0_MS_MAX) * (T0_STEPS - 1) / T0_MS_MAX));
}

double ExponentialSignalEditor::_rc_us_of_position(int position) {
    return rc_us_of_position(position);
}

// The inverse of a scale that starts at RC_US_MIN, not at zero: a typed 0 is clamped to RC_US_MIN
// and gives position 0.
int ExponentialSignalEditor::_rc_position_of(double rc_us) {
    return static_cast<int>(variant::round_even((std::clamp(rc_us, RC_US_MIN, RC_US_MAX) - RC_US_MIN) * (RC_STEPS - 1) /
                                                (RC_US_MAX - RC_US_MIN)));
}

// With fs = 1024 this is 2 / 1024 = 0.001953125 s. The floor keeps a dial value of zero from
// dividing by zero.
double ExponentialSignalEditor::_sample_period_T() const {
    return 2.0 / std::max(_fs_dial->value(), 1e-12);
}

long long ExponentialSignalEditor::_n_samples_value() const {
    return variant::samples_value(_samples_edit);
}

// The slider is null until the row is built, and stays null in an editor that builds a different
// row; the time is then 0.
double ExponentialSignalEditor::_t0_ms() const {
    return _t0_slider ? _t0_ms_of_position(_t0_slider->value()) : 0.0;
}

double ExponentialSignalEditor::_rc_us() const {
    return _rc_us_of_position(_rc_slider ? _rc_slider->value() : RC_START_POSITION);
}

std::pair<QSlider*, QLineEdit*> ExponentialSignalEditor::_add_time_slider(QVBoxLayout* column, const QString& title,
                                                                          int minimum, int maximum, int start,
                                                                          int tick_interval, const QString& unit,
                                                                          const QStringList& tick_texts) {
    return variant::add_time_slider(column, title, minimum, maximum, start, tick_interval, unit, tick_texts);
}

void ExponentialSignalEditor::_add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) {
    QVBoxLayout* first = variant::slider_column();
    std::tie(_t0_slider, _t0_edit) =
        _add_time_slider(first, QStringLiteral("Initial time instant (milliseconds)"), 0, T0_STEPS - 1, 0, 10,
                         QStringLiteral("ms"), {QStringLiteral("0"), QStringLiteral("500"), QStringLiteral("1000")});
    QVBoxLayout* second = variant::slider_column();
    std::tie(_rc_slider, _rc_edit) = _add_time_slider(
        second, QStringLiteral("Exponential time constant (microseconds)"), 0, RC_STEPS - 1, RC_START_POSITION, 100,
        QStringLiteral("µs"), {QStringLiteral("10"), QStringLiteral("5e5"), QStringLiteral("1e6")});
    grid->addLayout(first, 2, 0, alignment);
    grid->addLayout(second, 2, 2, alignment);

    for (QSlider* slider : {_t0_slider, _rc_slider})
        connect(slider, &QSlider::valueChanged, this, &ExponentialSignalEditor::_on_row_slider);
    connect_commit(_t0_edit, this, [this] { _on_row_edit(true); });
    connect_commit(_rc_edit, this, [this] { _on_row_edit(false); });
    // The sliders already stand at their start positions, so the readouts are filled here without
    // waiting for a move.
    _write_row_edits();
}

void ExponentialSignalEditor::_write_row_edits() {
    if (_t0_edit) _t0_edit->setText(variant::fixed0(_t0_ms()));
    if (_rc_edit) _rc_edit->setText(variant::fixed0(_rc_us()));
}

// Returns early when _on_row_edit is moving the slider, since that method rewrites the readouts
// and refreshes the preview itself.
void ExponentialSignalEditor::_on_row_slider() {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        _write_row_edits();
    }
    _refresh_preview();
}

void ExponentialSignalEditor::_on_row_edit(bool first) {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        if (const auto typed = _parse_number((first ? _t0_edit : _rc_edit)->text())) {
            if (first)
                _t0_slider->setValue(_t0_position_of(*typed));
            else
                _rc_slider->setValue(_rc_position_of(*typed));
        }
        // Outside the parse test on purpose: text that is no number is replaced by the slider's
        // value, and a number by the value it was snapped to.
        _write_row_edits();
    }
    _refresh_preview();
}

// Empty because this editor has no frequency dial to limit; an editor that shows one must override
// it again to get the sine editor's limit.
void ExponentialSignalEditor::_limit_waveform_frequency() {}

// The preview depends on the sample count, so it is redrawn after the base class has handled the
// tumbler.
void ExponentialSignalEditor::_from_samples_tumbler() {
    if (_updating) return;
    SineWaveEditor::_from_samples_tumbler();
    _refresh_preview();
}

// Gives the start as a fraction of the record and the record's length in time constants. With fs =
// 1024, 1024 samples, t0 = 500 ms and RC = 500000 µs, T is 2 / 1024 s, n0 is 256, the fraction
// 0.25 and the decay 2 s / 0.5 s = 4. A start past the end clamps to 1.
PreviewExponentialParams ExponentialSignalEditor::_preview_exponential_params() const {
    const double T = _sample_period_T();
    const double count = static_cast<double>(_n_samples_value());
    const double n0 = std::trunc(_t0_ms() / 1000.0 / T);
    const double t0_frac = std::clamp(n0 / std::max(count, 1.0), 0.0, 1.0);
    const double decay = count * T / std::max(_rc_us() / 1e6, 1e-12);
    return {t0_frac, decay};
}

// Takes t0 and rc, which are in seconds, not the t0_ms and rc_us entries of the same record.
QVariantList ExponentialSignalEditor::_generator_positional_args(const QVariantMap& record) const {
    return {record.value(QStringLiteral("signal_type")), record.value(QStringLiteral("amplitude")),
            record.value(QStringLiteral("fs")),          record.value(QStringLiteral("dc_level")),
            record.value(QStringLiteral("n_samples")),   record.value(QStringLiteral("t0")),
            record.value(QStringLiteral("rc"))};
}

// Each slider value is stored twice, in its readout's unit and in seconds: 500 ms gives t0_ms =
// 500 and t0 = 0.5.
QVariantMap ExponentialSignalEditor::parameters() const {
    QVariantMap record = SineWaveEditor::parameters();
    record.insert(QStringLiteral("t0_ms"), _t0_ms());
    record.insert(QStringLiteral("rc_us"), _rc_us());
    record.insert(QStringLiteral("t0"), _t0_ms() / 1000.0);
    record.insert(QStringLiteral("rc"), _rc_us() / 1e6);
    record.insert(QStringLiteral("T"), _sample_period_T());
    return record;
}

}  // namespace ondrel
