/*
 * Maps two integer sliders to an initial sample number and a base, and feeds both to the readouts,
 * the preview and the parameter record. The slider positions hold the values: typed text is
 * snapped to the nearest position and the readout rewritten from it. Slider moves go through the
 * inherited _on_row_slider, which reaches these readouts through the virtual _write_row_edits. The
 * inherited t0 and RC sliders are not created here and stay null.
 */
#include "ondrel/editors/variants/discrete_time_exponential_editor.h"
#include "ondrel/editors/readout_commit.h"

#include "ondrel/editors/variants/variant_support.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace ondrel {

// The cast makes the division floating point, so that round_even sees the fraction.
int DiscreteTimeExponentialEditor::_n0_of_position(int position) {
    return static_cast<int>(variant::round_even(static_cast<double>(position) * N0_MAX / (N0_STEPS - 1)));
}

int DiscreteTimeExponentialEditor::_n0_position_of(double n0) {
    return static_cast<int>(
        variant::round_even(std::clamp(n0, 0.0, static_cast<double>(N0_MAX)) * (N0_STEPS - 1) / N0_MAX));
}

double DiscreteTimeExponentialEditor::_base_of_position(int position) {
    return base_of_position(position);
}

// The offset is removed first because the scale starts below zero: with ends at -2 and 2, a typed
// 0 lands halfway along and a typed 5 clamps to the last position.
int DiscreteTimeExponentialEditor::_base_position_of(double base) {
    return static_cast<int>(variant::round_even((std::clamp(base, BASE_MIN, BASE_MAX) - BASE_MIN) * (BASE_STEPS - 1) /
                                                (BASE_MAX - BASE_MIN)));
}

int DiscreteTimeExponentialEditor::_n0() const {
    return _n0_slider ? _n0_of_position(_n0_slider->value()) : 0;
}

double DiscreteTimeExponentialEditor::_base() const {
    return _base_of_position(_base_slider ? _base_slider->value() : BASE_START_POSITION);
}

void DiscreteTimeExponentialEditor::_add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) {
    QVBoxLayout* first = variant::slider_column();
    std::tie(_n0_slider, _n0_edit) =
        _add_time_slider(first, QStringLiteral("Initial sample"), 0, N0_STEPS - 1, 0, 10, QString(),
                         {QStringLiteral("0"), QStringLiteral("500"), QStringLiteral("1000")});
    QVBoxLayout* second = variant::slider_column();
    std::tie(_base_slider, _base_edit) =
        _add_time_slider(second, QStringLiteral("Numerical base"), 0, BASE_STEPS - 1, BASE_START_POSITION, 10,
                         QString(), {QStringLiteral("-2.0"), QStringLiteral("0.0"), QStringLiteral("2.0")});
    grid->addLayout(first, 2, 0, alignment);
    grid->addLayout(second, 2, 2, alignment);

    for (QSlider* slider : {_n0_slider, _base_slider})
        connect(slider, &QSlider::valueChanged, this, &DiscreteTimeExponentialEditor::_on_row_slider);
    connect_commit(_n0_edit, this, [this] { _on_discrete_edit(true); });
    connect_commit(_base_edit, this, [this] { _on_discrete_edit(false); });
    _write_row_edits();
}

void DiscreteTimeExponentialEditor::_write_row_edits() {
    if (_n0_edit) _n0_edit->setText(QString::number(_n0()));
    if (_base_edit) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.4f", _base());
        _base_edit->setText(QString::fromLatin1(buf));
    }
}

void DiscreteTimeExponentialEditor::_on_discrete_edit(bool first) {
    if (_updating) return;
    {
        // setValue emits valueChanged at once; under the guard _on_row_slider returns early, so
        // the preview is refreshed once, after this block.
        const UpdatingGuard guard(*this);
        if (const auto typed = _parse_number((first ? _n0_edit : _base_edit)->text())) {
            if (first)
                _n0_slider->setValue(_n0_position_of(*typed));
            else
                _base_slider->setValue(_base_position_of(*typed));
        }
        // Runs for unparsable text too, which puts the slider's value back in the readout.
        _write_row_edits();
    }
    _refresh_preview();
}

// The start as a fraction of the record: n0 = 500 of 1000 samples gives 0.5, and an n0 past the
// end clamps to 1. The decay is 0 because the shape comes from _preview_discrete_base.
PreviewExponentialParams DiscreteTimeExponentialEditor::_preview_exponential_params() const {
    const double count = static_cast<double>(_n_samples_value());
    return {std::clamp(_n0() / std::max(count, 1.0), 0.0, 1.0), 0.0};
}

double DiscreteTimeExponentialEditor::_preview_discrete_base() const {
    return _base();
}

QVariantList DiscreteTimeExponentialEditor::_generator_positional_args(const QVariantMap& record) const {
    return {record.value(QStringLiteral("signal_type")), record.value(QStringLiteral("amplitude")),
            record.value(QStringLiteral("fs")),          record.value(QStringLiteral("dc_level")),
            record.value(QStringLiteral("n_samples")),   record.value(QStringLiteral("n0")),
            record.value(QStringLiteral("base"))};
}

// Starts from the sine editor's record, since the exponential editor's would add t0 and rc from
// sliders this row lacks.
QVariantMap DiscreteTimeExponentialEditor::parameters() const {
    QVariantMap record = SineWaveEditor::parameters();
    record.insert(QStringLiteral("n0"), _n0());
    record.insert(QStringLiteral("base"), _base());
    return record;
}

}  // namespace ondrel
