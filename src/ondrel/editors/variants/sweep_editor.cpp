/*
 * Edits a frequency sweep whose two end points are stored as slider positions in percent of the
 * Nyquist frequency. Slider moves and typed hertz values both become a percent pair, pass through
 * _freq_pair to restore the order, and are written back to both sliders and both readouts. Hertz
 * values are derived from the percentages and the fs dial whenever they are needed, so a new fs
 * changes the frequencies without moving a slider. The _updating flag keeps the sliders' own
 * signals from starting a second round.
 */
#include "ondrel/editors/variants/sweep_editor.h"
#include "ondrel/editors/readout_commit.h"

#include "ondrel/editors/variants/variant_support.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace ondrel {

// The floor of 1 Hz applies when fs is below 2 Hz and keeps the division in _on_freq_edit away
// from zero. The fs dial must already exist. With fs = 8000 the result is 4000, so 20 % means 800
// Hz.
double SweepSignalEditor::_nyquist() const {
    return std::max(1.0, _fs_dial->value() / 2.0);
}

double SweepSignalEditor::_hz_from_percent(double percent) const {
    return percent / 100.0 * _nyquist();
}

int SweepSignalEditor::_f1_percent() const {
    return (_f1_slider ? _f1_slider->value() : F1_START_POSITION) * PERCENT_STEP;
}

int SweepSignalEditor::_f2_percent() const {
    return (_f2_slider ? _f2_slider->value() : F2_START_POSITION) * PERCENT_STEP;
}

QVBoxLayout* SweepSignalEditor::_build_freq_column(bool initial) {
    const QString caption = initial ? QStringLiteral("Initial frequency") : QStringLiteral("Final frequency");
    const int start = initial ? F1_START_POSITION : F2_START_POSITION;
    auto* column = variant::slider_column();
    // Positions run from 1 to 20, so neither slider can reach 0 %. The final slider can be dragged
    // to 20 (100 %), but _freq_pair then sends it back to 19 (95 %).
    const auto [slider, edit] = variant::add_time_slider(column, caption, 1, 100 / PERCENT_STEP, start, 1,
                                                         QStringLiteral("Hz"), variant::PERCENT_TICK_TEXTS);
    edit->setText(_fmt(_hz_from_percent(start * PERCENT_STEP), 4));

    (initial ? _f1_slider : _f2_slider) = slider;
    (initial ? _f1_edit : _f2_edit) = edit;
    connect(slider, &QSlider::valueChanged, this, [this, initial](int p) { _on_freq_slider(initial, p); });
    connect_commit(edit, this, [this, initial] { _on_freq_edit(initial); });
    return column;
}

void SweepSignalEditor::_add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) {
    grid->addLayout(_build_freq_column(true), 2, 0, alignment);

    // The law, from the row's word argument: its caption and its words.
    const ArgumentRow& method = *find_waveform(constants().WAVEFORM_KEY)->argument("method");
    QStringList laws;
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    for (std::string_view word : method.choices) laws << QString::fromLatin1(word.data(), qsizetype(word.size()));
    const QString caption = QString::fromLatin1(method.caption.data(), qsizetype(method.caption.size()));
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(_field_label(caption, true));
    _law_tumbler = new InstrumentTumbler(laws, this);
    // Chosen before the signal is connected, so setting the first law does not refresh the preview
    // while the row is still being built.
    _law_tumbler->setCurrentIndex(0, false);
    _law_tumbler->setFixedSize(LAW_TUMBLER_WIDTH, LAW_TUMBLER_HEIGHT);
    _name_control(_law_tumbler, caption);
    connect(_law_tumbler, &InstrumentTumbler::indexChanged, this, [this] { _refresh_preview(); });
    column->addWidget(_law_tumbler, 0, Qt::AlignHCenter);
    grid->addLayout(column, 2, 1, alignment);

    grid->addLayout(_build_freq_column(false), 2, 2, alignment);
}

// Suppose the final value is 80. Moving the initial one to 85 gives 75 / 80, so the moved side
// springs back. With the initial value at 20, moving the final one to 10 gives 20 / 25.
std::pair<int, int> SweepSignalEditor::_freq_pair(double s1_in, double s2_in, bool f1_changed) {
    int s1 = variant::snap_percent(s1_in, PERCENT_STEP);
    int s2 = std::min(variant::snap_percent(s2_in, PERCENT_STEP), MAX_PERCENT);
    if (s1 >= s2) {
        if (f1_changed) {
            s1 = s2 - PERCENT_STEP;
            // Reached when the final value is 5: one step below it would be 0, so the pair becomes
            // 5 / 10.
            if (s1 < PERCENT_STEP) {
                s1 = PERCENT_STEP;
                s2 = 2 * PERCENT_STEP;
            }
        } else {
            s2 = s1 + PERCENT_STEP;
            if (s2 > MAX_PERCENT) {
                s2 = MAX_PERCENT;
                s1 = MAX_PERCENT - PERCENT_STEP;
            }
        }
    }
    return {s1, s2};
}

// Call this with the guard held and both sliders built. Otherwise the first setValue would
// re-enter _on_freq_slider while the other slider still had its old value.
void SweepSignalEditor::_apply_freq_pair(double s1, double s2, bool f1_changed) {
    const auto [p1, p2] = _freq_pair(s1, s2, f1_changed);
    _f1_slider->setValue(p1 / PERCENT_STEP);
    _f2_slider->setValue(p2 / PERCENT_STEP);
    _write_freq_edits();
}

void SweepSignalEditor::_write_freq_edits() {
    // While the first column is being built the second readout is still null, so both are required
    // before either is written.
    if (!_f1_edit || !_f2_edit) return;
    _f1_edit->setText(_fmt(_hz_from_percent(_f1_percent()), 4));
    _f2_edit->setText(_fmt(_hz_from_percent(_f2_percent()), 4));
}

void SweepSignalEditor::_on_freq_slider(bool initial, int position) {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        // The slider already stands at this position; if the pair rule changes the value, the
        // slider is set again.
        const double moved = position * PERCENT_STEP;
        if (initial)
            _apply_freq_pair(moved, _f2_percent(), true);
        else
            _apply_freq_pair(_f1_percent(), moved, false);
    }
    _refresh_preview();
}

void SweepSignalEditor::_on_freq_edit(bool initial) {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        const auto hertz = _parse_number((initial ? _f1_edit : _f2_edit)->text());
        if (!hertz) {
            _write_freq_edits();
        } else {
            // Typed hertz become a percentage and are then snapped, so the readout may change: at
            // fs = 8000, 1030 Hz is 25.75 %, which snaps to 25 % and is shown as 1000 Hz.
            const double percent = *hertz / _nyquist() * 100.0;
            if (initial)
                _apply_freq_pair(percent, _f2_percent(), true);
            else
                _apply_freq_pair(_f1_percent(), percent, false);
        }
    }
    _refresh_preview();
}

// Called by the base whenever fs changes (and once during the build, before
// the row exists): the percentages stay, the hertz readouts follow.
void SweepSignalEditor::_limit_waveform_frequency() {
    _write_freq_edits();
}

// Falls back to the linear law while the tumbler does not exist, so a preview can be drawn during
// the build.
PreviewSweepFreqs SweepSignalEditor::_preview_sweep_freqs() const {
    const SweepShape law = _law_tumbler ? sweep_shape_from_text(_law_tumbler->currentText()) : SweepShape::linear;
    return {_hz_from_percent(_f1_percent()), _hz_from_percent(_f2_percent()), law};
}

// Unlike the preview, this and parameters() use the tumbler without a check, so call them once the
// row has been built.
QVariantList SweepSignalEditor::_generator_extra_args() const {
    return {_law_tumbler->currentText()};
}

QVariantList SweepSignalEditor::_generator_positional_args(const QVariantMap& record) const {
    return {record.value(QStringLiteral("signal_type")), record.value(QStringLiteral("amplitude")),
            record.value(QStringLiteral("fs")),          record.value(QStringLiteral("dc_level")),
            record.value(QStringLiteral("n_samples")),   record.value(QStringLiteral("f1")),
            record.value(QStringLiteral("f2"))};
}

QVariantMap SweepSignalEditor::parameters() const {
    QVariantMap record = SineWaveEditor::parameters();
    record.insert(QStringLiteral("f1_percent"), static_cast<double>(_f1_percent()));
    record.insert(QStringLiteral("f2_percent"), static_cast<double>(_f2_percent()));
    record.insert(QStringLiteral("f1"), _hz_from_percent(_f1_percent()));
    record.insert(QStringLiteral("f2"), _hz_from_percent(_f2_percent()));
    record.insert(QStringLiteral("method"), _law_tumbler->currentText());
    return record;
}

}  // namespace ondrel
