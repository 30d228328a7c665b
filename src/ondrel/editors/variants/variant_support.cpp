/*
 * Turns slider positions and typed text into percentages, sample indexes and lengths, and builds
 * the slider and message widgets that go with them. The conversions are pure functions that all
 * round ties to even, so a value read off a slider and the same value typed in agree. The widget
 * builders hand back raw pointers for the caller to connect. A message label keeps its state in
 * its object name, which both the style sheet and shows_problem() read.
 */
#include "ondrel/editors/variants/variant_support.h"
#include "ondrel/widgets/ticked_slider.h"
#include "ondrel/widgets/typed_number.h"
#include "quarnel/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ondrel::variant {

double round_even(double value) {
    return Quarnel::round_half_even(value);
}

// The lower clamp is the step itself, so the result never reaches 0. With step 5, 37 gives 7.4,
// then 7, then 35, while 2 rounds to 0 and is raised to 5.
int snap_percent(double value, int step) {
    const double snapped = round_even(value / step) * step;
    return static_cast<int>(std::clamp(snapped, static_cast<double>(step), 100.0));
}

long long samples_value(const QLineEdit* samples_edit) {
    constexpr long long fallback = 1024;
    if (!samples_edit) return fallback;
    const std::optional<double> value = parse_typed_number(samples_edit->text());
    if (!value) return fallback;
    // Clamping before the cast keeps a huge typed number within the range of long long. The
    // fraction is then cut off, and max() lifts zero and negative counts to 1.
    const double count = std::trunc(std::clamp(*value, -9.0e18, 9.0e18));
    return std::max(1LL, static_cast<long long>(count));
}

QVBoxLayout* slider_column() {
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    return column;
}

std::pair<QSlider*, QLineEdit*> add_time_slider(QVBoxLayout* column, const QString& title, int minimum, int maximum,
                                                int start, int tick_interval, const QString& unit,
                                                const QStringList& tick_texts) {
    auto* caption = new QLabel(title);
    caption->setObjectName(QStringLiteral("FieldLabel"));
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    column->addWidget(caption);

    auto* slider = new TickedSlider(Qt::Horizontal);
    slider->setMinimum(minimum);
    slider->setMaximum(maximum);
    // The range has to be set first, because QSlider clamps a value to its current range, which
    // starts as 0 to 99.
    slider->setValue(start);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(tick_interval);
    slider->setSingleStep(1);
    slider->setPageStep(std::max(1, tick_interval));
    slider->setAccessibleName(title);
    column->addWidget(slider);

    auto* ticks = new QHBoxLayout();
    for (int i = 0; i < tick_texts.size(); ++i) {
        // A stretch goes only between labels, so the first text sits at the left end and the last
        // at the right.
        if (i > 0) ticks->addStretch();
        auto* label = new QLabel(tick_texts[i]);
        label->setObjectName(QStringLiteral("UnitLabel"));
        ticks->addWidget(label);
    }
    column->addLayout(ticks);

    auto* row = new QHBoxLayout();
    auto* readout = new QLineEdit(QStringLiteral("0"));
    readout->setAlignment(Qt::AlignCenter);
    readout->setMaximumWidth(140);
    readout->setAccessibleName(title + QStringLiteral(" readout"));
    auto* unit_label = new QLabel(unit);
    unit_label->setObjectName(QStringLiteral("UnitLabel"));
    row->addStretch();
    row->addWidget(readout);
    row->addWidget(unit_label);
    row->addStretch();
    column->addLayout(row);
    return {slider, readout};
}

double percent_of_position(int position, double max_percent) {
    return position * max_percent / PERCENT_SLIDER_LAST;
}

int position_of_percent(double percent, double max_percent) {
    // With a maximum of 50, a typed 25 gives 49.5, which rounds to position 50 and reads back as
    // about 25.25.
    return static_cast<int>(round_even(std::clamp(percent, 0.0, max_percent) * PERCENT_SLIDER_LAST / max_percent));
}

long long index_of_percent(double percent, long long count) {
    if (count <= 1) return 0;
    // Scaling by count - 1 makes 100 % the last valid index: 50 % of 1024 samples is 511.5, so
    // index 512.
    return static_cast<long long>(round_even(percent / 100.0 * static_cast<double>(count - 1)));
}

long long length_of_percent(double percent, long long count) {
    // A length scales by the full count, unlike an index: 20 % of 1024 is 204.8, so 205 samples.
    return static_cast<long long>(round_even(percent / 100.0 * static_cast<double>(count)));
}

QString fixed0(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", value);
    return QString::fromLatin1(buf);
}

namespace {
const QString kProblemName = QStringLiteral("ClipWarning");
const QString kMessageName = QStringLiteral("UnitLabel");
}  // namespace

QLabel* message_line() {
    auto* line = new QLabel();
    line->setObjectName(kMessageName);
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return line;
}

void show_message(QLabel* line, const QString& text, bool problem) {
    line->setText(text);
    const QString name = problem ? kProblemName : kMessageName;
    // The text is already set here, so only a change of look pays for the repolish below.
    if (line->objectName() == name) return;
    line->setObjectName(name);
    // The style sheet selects by name: the label takes its new look now.
    line->style()->unpolish(line);
    line->style()->polish(line);
    line->update();
}

bool shows_problem(const QLabel* line) {
    return line && line->objectName() == kProblemName;
}

}  // namespace ondrel::variant
