// Small building blocks shared by the waveform editor variants: the labelled
// percent / time slider column, percent snapping, the percent-slider mapping of
// the location editors and the sample-count reading of a readout.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>

class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace ondrel::variant {

// Rounds to the nearest integer, ties to even.
double round_even(double value);

// round(v / step) (ties to even) x step, clamped to [step, 100].
int snap_percent(double value, int step = 5);

// The sample count of a samples readout: max(1, integer part of the parsed
// number); an empty readout counts as 1024, a text that does not parse too.
long long samples_value(const QLineEdit* samples_edit);

// Adds to `column`, top to bottom: a centred caption, a horizontal slider
// (range, start, ticks below, tick interval, single step 1, page step
// max(1, tick interval)), a row of unit labels with the tick texts separated
// by stretches, and a row with a readout (initial text "0") and its unit.
// The slider is named after the caption, the readout "<caption> readout".
std::pair<QSlider*, QLineEdit*> add_time_slider(QVBoxLayout* column, const QString& title, int minimum, int maximum,
                                                int start, int tick_interval, const QString& unit,
                                                const QStringList& tick_texts);

// Tick texts of the sliders set in steps of 5 % ("5 %", "50 %", "100 %").
inline const QStringList PERCENT_TICK_TEXTS = {QStringLiteral("5 %"), QStringLiteral("50 %"), QStringLiteral("100 %")};

// A fresh column for a slider row: vertical layout with spacing 8.
QVBoxLayout* slider_column();

// Percent sliders of the location editors: positions 0 to 99, position p is
// p x M / 99 percent; a typed percentage v gives round(clamp(v, 0, M) x 99 / M).
inline constexpr int PERCENT_SLIDER_LAST = 99;
double percent_of_position(int position, double max_percent);
int position_of_percent(double percent, double max_percent);

// Sample index of a percentage of the record: 0 when count <= 1, otherwise
// round(percent / 100 x (count - 1)), ties to even.
long long index_of_percent(double percent, long long count);
// Length in samples of a percentage of the record: round(percent / 100 x count).
long long length_of_percent(double percent, long long count);

// Fixed notation without decimals ("%.0f", ties to even).
QString fixed0(double value);

// A message line under a field (the formula, the points): word-wrapped
// unit-label text, or when `problem` the warning badge's look, so that a
// problem stands out on every preset.
QLabel* message_line();
void show_message(QLabel* line, const QString& text, bool problem);
bool shows_problem(const QLabel* line);

}  // namespace ondrel::variant
