/*
 * Edits a single trapezoidal pulse described by its location, rise, plateau and fall, each held as
 * a percentage of the record. The location has its own slider, the edges reuse the trapezoidal
 * wave's columns with their pair rule, and the plateau is read from the dial that sets the
 * frequency in that editor. For the generator the percentages are converted to sample counts with
 * the current record length, so changing the number of samples changes the counts and leaves the
 * controls alone. The preview works from fractions instead.
 */
#include "ondrel/editors/variants/trapezoidal_pulse_editor.h"
#include "ondrel/editors/readout_commit.h"

#include "ondrel/editors/variants/variant_support.h"
#include "ondrel/widgets/instrument_dial.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace ondrel {

using trapezoidal_pulse::LOCATION_MAX_PERCENT;
using trapezoidal_pulse::LOCATION_STEPS;

long long TrapezoidalPulseEditor::_n_samples_value() const {
    return variant::samples_value(_samples_edit);
}

double TrapezoidalPulseEditor::_location_percent() const {
    return variant::percent_of_position(_location_slider ? _location_slider->value() : 0, LOCATION_MAX_PERCENT);
}

// Here the dial's value is a percentage, not a frequency. Before the dial exists the default from
// the constant table stands in for it.
double TrapezoidalPulseEditor::_plateau_percent() const {
    return _freq_dial ? _freq_dial->value() : constants().FREQ_DIAL_DEFAULT;
}

// The location is a position in the record and the other three are lengths, hence the different
// conversion helpers.
long long TrapezoidalPulseEditor::_location_index() const {
    return variant::index_of_percent(_location_percent(), _n_samples_value());
}

long long TrapezoidalPulseEditor::_rise_samples() const {
    return variant::length_of_percent(_rise_percent(), _n_samples_value());
}

long long TrapezoidalPulseEditor::_plateau_samples() const {
    return variant::length_of_percent(_plateau_percent(), _n_samples_value());
}

long long TrapezoidalPulseEditor::_fall_samples() const {
    return variant::length_of_percent(_fall_percent(), _n_samples_value());
}

void TrapezoidalPulseEditor::_add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) {
    QVBoxLayout* location = variant::slider_column();
    // std::tie fills both members before the signals are connected and before _write_location_edit
    // reads them.
    std::tie(_location_slider, _location_edit) = variant::add_time_slider(
        location, QStringLiteral("Location where the pulse occurs"), 0, LOCATION_STEPS - 1, 0, 10, QStringLiteral("%"),
        {QStringLiteral("0 %"), QStringLiteral("25 %"), QStringLiteral("50 %")});
    // The page keys move the slider by 10 positions, not by 10 %.
    _location_slider->setPageStep(10);
    grid->addLayout(location, 2, 0, alignment);
    // _build_edge_column also connects its slider and readout to the inherited edge handlers, so
    // the rise and fall need no wiring here.
    grid->addLayout(_build_edge_column(true), 2, 1, alignment);
    grid->addLayout(_build_edge_column(false), 2, 2, alignment);
    connect(_location_slider, &QSlider::valueChanged, this, &TrapezoidalPulseEditor::_on_location_slider);
    connect_commit(_location_edit, this, &TrapezoidalPulseEditor::_on_location_edit);
    _write_location_edit();
    _restore_edge_edits();
}

void TrapezoidalPulseEditor::_write_location_edit() {
    if (_location_edit) _location_edit->setText(variant::fixed0(_location_percent()));
}

// Takes no position argument: the text is computed from the slider, which already holds the new
// value when valueChanged arrives.
void TrapezoidalPulseEditor::_on_location_slider() {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        _write_location_edit();
    }
    _refresh_preview();
}

void TrapezoidalPulseEditor::_on_location_edit() {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        if (const auto typed = _parse_number(_location_edit->text()))
            _location_slider->setValue(variant::position_of_percent(*typed, LOCATION_MAX_PERCENT));
        // Written whether or not the text could be parsed: bad input is replaced by the slider's
        // value, and good input by the percentage of the position it landed on.
        _write_location_edit();
    }
    _refresh_preview();
}

void TrapezoidalPulseEditor::_from_samples_tumbler() {
    if (_updating) return;
    // The base step comes first so that the refresh follows whatever it changes. The _updating
    // test above skips both while another handler is writing to the controls.
    SineWaveEditor::_from_samples_tumbler();
    _refresh_preview();
}

// The limit of 0.9 affects the preview alone: a plateau of 95 % is drawn as 0.9, while
// _plateau_samples() still converts the full 95 %.
double TrapezoidalPulseEditor::_preview_duty() const {
    return std::clamp(_plateau_percent() / 100.0, 0.0, 0.9);
}

// The location travels as a fraction in the first field; the second is fixed at 0.
PreviewExponentialParams TrapezoidalPulseEditor::_preview_exponential_params() const {
    return {_location_percent() / 100.0, 0.0};
}

// The trapezoidal wave's rise and fall times are not passed.
QVariantList TrapezoidalPulseEditor::_generator_extra_args() const {
    return {};
}

// Order matters here: location, rise, plateau and fall follow the common arguments, all four in
// samples. The record must come from parameters() below, since a missing key yields an invalid
// QVariant.
QVariantList TrapezoidalPulseEditor::_generator_positional_args(const QVariantMap& record) const {
    return {record.value(QStringLiteral("signal_type")), record.value(QStringLiteral("amplitude")),
            record.value(QStringLiteral("fs")),          record.value(QStringLiteral("dc_level")),
            record.value(QStringLiteral("n_samples")),   record.value(QStringLiteral("location")),
            record.value(QStringLiteral("rise")),        record.value(QStringLiteral("plateau")),
            record.value(QStringLiteral("fall"))};
}

QVariantMap TrapezoidalPulseEditor::parameters() const {
    // Starts from the sine editor's record rather than the trapezoidal wave's, which would add
    // rise_time and fall_time in seconds computed from a dial that holds a percentage here.
    QVariantMap record = SineWaveEditor::parameters();
    record.insert(QStringLiteral("location_percent"), _location_percent());
    record.insert(QStringLiteral("plateau_percent"), _plateau_percent());
    record.insert(QStringLiteral("rise_percent"), static_cast<double>(_rise_percent()));
    record.insert(QStringLiteral("fall_percent"), static_cast<double>(_fall_percent()));
    record.insert(QStringLiteral("location"), static_cast<qlonglong>(_location_index()));
    record.insert(QStringLiteral("rise"), static_cast<qlonglong>(_rise_samples()));
    record.insert(QStringLiteral("plateau"), static_cast<qlonglong>(_plateau_samples()));
    record.insert(QStringLiteral("fall"), static_cast<qlonglong>(_fall_samples()));
    return record;
}

}  // namespace ondrel
