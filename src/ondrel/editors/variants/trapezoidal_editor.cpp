/*
 * Edits the rise and fall of a trapezoidal wave as two linked percentages of the period. A slider
 * move or a typed value goes through _percent_pair, which makes the untouched side give way, and
 * _apply_percent_pair writes the result to both sliders and readouts while _updating blocks their
 * signals. The sliders are the stored state. Times in seconds are computed from them and the
 * frequency dial on each request, so a frequency change alters the times but not the percentages.
 */
#include "ondrel/editors/variants/trapezoidal_editor.h"
#include "ondrel/editors/readout_commit.h"

#include "ondrel/editors/variants/variant_support.h"
#include "ondrel/widgets/instrument_dial.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace ondrel {

namespace {
// Largest sum that is a multiple of 5 and still below 100 %, which leaves at least 5 % of the
// period outside the two edges.
constexpr int kPairLimit = 95;
}

QVBoxLayout* TrapezoidalWaveEditor::_build_edge_column(bool rise) {
    const QString caption = rise ? QStringLiteral("Rise time") : QStringLiteral("Fall time");
    auto* column = variant::slider_column();
    // Both sides start at position 4, that is 20 %, so the first pair sums to 40 and already meets
    // the limit. The lowest position is 1, which keeps each edge at 5 % or more.
    const auto [slider, edit] = variant::add_time_slider(column, caption, 1, 100 / PERCENT_STEP, EDGE_START_POSITION, 1,
                                                         _text(_percent_unit), variant::PERCENT_TICK_TEXTS);
    edit->setText(QString::number(EDGE_START_POSITION * PERCENT_STEP));

    (rise ? _rise_slider : _fall_slider) = slider;
    (rise ? _rise_edit : _fall_edit) = edit;
    connect(slider, &QSlider::valueChanged, this, [this, rise](int p) { _on_edge_slider(rise, p); });
    connect_commit(edit, this, [this, rise] { _on_edge_edit(rise); });
    return column;
}

void TrapezoidalWaveEditor::_add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) {
    grid->addLayout(_build_edge_column(true), 2, 0, alignment);
    grid->addLayout(_build_edge_column(false), 2, 2, alignment);
}

std::pair<int, int> TrapezoidalWaveEditor::_percent_pair(double rise_in, double fall_in, bool rise_changed) {
    int rise = variant::snap_percent(rise_in, PERCENT_STEP);
    int fall = variant::snap_percent(fall_in, PERCENT_STEP);
    // Both values are multiples of 5, so a sum below 100 is at most 95 and needs no change. A rise
    // moved to 70 against a fall of 40 gives 70 / 25.
    if (rise + fall >= 100) {
        if (rise_changed) {
            fall = kPairLimit - rise;
            // A rise of 95 or 100 would leave the fall 0 or -5, so the rise itself is pulled back
            // and the pair becomes 90 / 5.
            if (fall < PERCENT_STEP) {
                rise = kPairLimit - PERCENT_STEP;
                fall = PERCENT_STEP;
            }
        } else {
            rise = kPairLimit - fall;
            if (rise < PERCENT_STEP) {
                fall = kPairLimit - PERCENT_STEP;
                rise = PERCENT_STEP;
            }
        }
    }
    return {rise, fall};
}

// Both columns must exist and the caller must hold the guard. Without it the first setValue would
// run the pair rule again with the other slider not yet moved.
void TrapezoidalWaveEditor::_apply_percent_pair(double rise, double fall, bool rise_changed) {
    const auto [r, f] = _percent_pair(rise, fall, rise_changed);
    _rise_slider->setValue(r / PERCENT_STEP);
    _fall_slider->setValue(f / PERCENT_STEP);
    _rise_edit->setText(QString::number(r));
    _fall_edit->setText(QString::number(f));
}

int TrapezoidalWaveEditor::_rise_percent() const {
    return _rise_slider ? _rise_slider->value() * PERCENT_STEP : EDGE_START_POSITION * PERCENT_STEP;
}

int TrapezoidalWaveEditor::_fall_percent() const {
    return _fall_slider ? _fall_slider->value() * PERCENT_STEP : EDGE_START_POSITION * PERCENT_STEP;
}

// The lower bound prevents a division by zero when the dial reads 0 or is not built yet; the
// period is then 1e12 seconds. At 50 Hz it is 0.02 s, so a 20 % rise lasts 0.004 s.
double TrapezoidalWaveEditor::_period() const {
    return 1.0 / std::max(_freq_dial ? _freq_dial->value() : 0.0, 1e-12);
}

double TrapezoidalWaveEditor::_rise_time() const {
    return _rise_percent() / 100.0 * _period();
}
double TrapezoidalWaveEditor::_fall_time() const {
    return _fall_percent() / 100.0 * _period();
}

void TrapezoidalWaveEditor::_on_edge_slider(bool rise, int position) {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        const double moved = position * PERCENT_STEP;
        if (rise)
            _apply_percent_pair(moved, _fall_percent(), true);
        else
            _apply_percent_pair(_rise_percent(), moved, false);
    }
    // Refreshed after the guard's scope has closed, when both sliders hold the settled pair.
    _refresh_preview();
}

void TrapezoidalWaveEditor::_on_edge_edit(bool rise) {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        const auto typed = _parse_number((rise ? _rise_edit : _fall_edit)->text());
        if (!typed)
            _restore_edge_edits();
        else if (rise)
            _apply_percent_pair(*typed, _fall_percent(), true);
        else
            _apply_percent_pair(_rise_percent(), *typed, false);
    }
    _refresh_preview();
}

// Rewrites the texts from the sliders, which discards unreadable input. The null checks allow a
// call when one or both columns are not built.
void TrapezoidalWaveEditor::_restore_edge_edits() {
    if (_rise_edit) _rise_edit->setText(QString::number(_rise_percent()));
    if (_fall_edit) _fall_edit->setText(QString::number(_fall_percent()));
}

PreviewEdges TrapezoidalWaveEditor::_preview_edges() const {
    return {_rise_percent() / 100.0, _fall_percent() / 100.0};
}

// The order is rise, then fall, both in seconds, whereas _preview_edges hands over fractions of
// the period.
QVariantList TrapezoidalWaveEditor::_generator_extra_args() const {
    return {_rise_time(), _fall_time()};
}

QVariantMap TrapezoidalWaveEditor::parameters() const {
    QVariantMap record = SineWaveEditor::parameters();
    record.insert(QStringLiteral("rise_percent"), static_cast<double>(_rise_percent()));
    record.insert(QStringLiteral("fall_percent"), static_cast<double>(_fall_percent()));
    record.insert(QStringLiteral("rise_time"), _rise_time());
    record.insert(QStringLiteral("fall_time"), _fall_time());
    return record;
}

}  // namespace ondrel
