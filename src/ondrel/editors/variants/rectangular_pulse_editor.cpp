/*
 * Turns two slider positions into the start and length of a single pulse, first as percentages of
 * the record and then as sample counts. The sliders hold the state: readouts, preview fractions
 * and the parameter record are all computed from their positions on demand. A typed percentage is
 * moved onto the slider first and then read back. The percentage getters also work before the row
 * is built, using the start positions.
 */
#include "ondrel/editors/variants/rectangular_pulse_editor.h"
#include "ondrel/editors/readout_commit.h"

#include "ondrel/editors/variants/variant_support.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

namespace ondrel {

double RectangularPulseEditor::_start_percent() const {
    return variant::percent_of_position(_start_slider ? _start_slider->value() : 0, START_MAX_PERCENT);
}

// Until the slider exists this answers for WIDTH_START_POSITION, the position the slider is later
// built with, so early callers see the same width. Position 20 on the 0 to 99 scale is 20 / 99 *
// 100, about 20.2 %.
double RectangularPulseEditor::_width_percent() const {
    return variant::percent_of_position(_width_slider ? _width_slider->value() : WIDTH_START_POSITION,
                                        WIDTH_MAX_PERCENT);
}

long long RectangularPulseEditor::_start_index() const {
    return variant::index_of_percent(_start_percent(), _n_samples_value());
}

long long RectangularPulseEditor::_width_samples() const {
    return variant::length_of_percent(_width_percent(), _n_samples_value());
}

void RectangularPulseEditor::_add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) {
    QVBoxLayout* first = variant::slider_column();
    std::tie(_start_slider, _start_edit) =
        _add_time_slider(first, QStringLiteral("Initial sample"), 0, PERCENT_STEPS - 1, 0, 10, QStringLiteral("%"),
                         {QStringLiteral("0 %"), QStringLiteral("25 %"), QStringLiteral("50 %")});
    QVBoxLayout* second = variant::slider_column();
    std::tie(_width_slider, _width_edit) =
        _add_time_slider(second, QStringLiteral("Pulse length"), 0, PERCENT_STEPS - 1, WIDTH_START_POSITION, 10,
                         QStringLiteral("%"), {QStringLiteral("0 %"), QStringLiteral("50 %"), QStringLiteral("100 %")});
    grid->addLayout(first, 2, 0, alignment);
    grid->addLayout(second, 2, 2, alignment);
    for (QSlider* slider : {_start_slider, _width_slider})
        connect(slider, &QSlider::valueChanged, this, &RectangularPulseEditor::_on_row_slider);
    // One handler serves both readouts; the flag tells it which text to parse and which slider and
    // percent range to use.
    connect_commit(_start_edit, this, [this] { _on_pulse_edit(true); });
    connect_commit(_width_edit, this, [this] { _on_pulse_edit(false); });
    _write_row_edits();
}

void RectangularPulseEditor::_write_row_edits() {
    if (_start_edit) _start_edit->setText(variant::fixed0(_start_percent()));
    if (_width_edit) _width_edit->setText(variant::fixed0(_width_percent()));
}

void RectangularPulseEditor::_on_pulse_edit(bool start) {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        if (const auto typed = _parse_number((start ? _start_edit : _width_edit)->text())) {
            if (start)
                _start_slider->setValue(variant::position_of_percent(*typed, START_MAX_PERCENT));
            else
                _width_slider->setValue(variant::position_of_percent(*typed, WIDTH_MAX_PERCENT));
        }
        // Runs for unreadable text too, which puts back the slider's value. After a good entry it
        // shows the position really reached: a start of 25 % lies between position 49 (24.7 %) and
        // 50 (25.3 %).
        _write_row_edits();
    }
    _refresh_preview();
}

double RectangularPulseEditor::_preview_duty() const {
    return _width_percent() / 100.0;
}

PreviewExponentialParams RectangularPulseEditor::_preview_exponential_params() const {
    return {_start_percent() / 100.0, 0.0};
}

// The order is the generator's argument order. A key missing from the record gives an invalid
// QVariant instead of an error, so the names must match those written by parameters().
QVariantList RectangularPulseEditor::_generator_positional_args(const QVariantMap& record) const {
    return {record.value(QStringLiteral("signal_type")), record.value(QStringLiteral("amplitude")),
            record.value(QStringLiteral("fs")),          record.value(QStringLiteral("dc_level")),
            record.value(QStringLiteral("n_samples")),   record.value(QStringLiteral("start")),
            record.value(QStringLiteral("width"))};
}

QVariantMap RectangularPulseEditor::parameters() const {
    // Calls SineWaveEditor directly and so bypasses any record the immediate base class would
    // build.
    QVariantMap record = SineWaveEditor::parameters();
    record.insert(QStringLiteral("start_percent"), _start_percent());
    record.insert(QStringLiteral("width_percent"), _width_percent());
    record.insert(QStringLiteral("start"), static_cast<qlonglong>(_start_index()));
    record.insert(QStringLiteral("width"), static_cast<qlonglong>(_width_samples()));
    return record;
}

}  // namespace ondrel
