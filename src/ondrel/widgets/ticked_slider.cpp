/*
 * Adds tick marks to a horizontal slider that has ticks below. Both size hints reserve room for
 * them, tick_positions derives the x positions from the current style's groove and handle, and
 * paintEvent draws a line at each once the base class has painted. No position is stored, so
 * changes of range, size or style show at the next paint.
 */
#include "ondrel/widgets/ticked_slider.h"

#include "ondrel/look/style.h"
#include "ondrel/widgets/instrument_support.h"

#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

namespace ondrel {

TickedSlider::TickedSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

QSize TickedSlider::sizeHint() const {
    QSize size = QSlider::sizeHint();
    if (orientation() == Qt::Horizontal && (tickPosition() & QSlider::TicksBelow)) size.rheight() += TICK_ROOM;
    return size;
}

QSize TickedSlider::minimumSizeHint() const {
    QSize size = QSlider::minimumSizeHint();
    if (orientation() == Qt::Horizontal && (tickPosition() & QSlider::TicksBelow)) size.rheight() += TICK_ROOM;
    return size;
}

QColor TickedSlider::tick_colour() {
    return parse_color(style_token(QStringLiteral("instrument_label")));
}

std::vector<int> TickedSlider::tick_positions() const {
    std::vector<int> xs;
    if (orientation() != Qt::Horizontal || !(tickPosition() & QSlider::TicksBelow) || maximum() <= minimum()) return xs;
    const int interval = tickInterval() > 0 ? tickInterval() : pageStep();
    if (interval <= 0) return xs;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre travels from groove left + half a handle to groove
    // right - half a handle; the ticks mark those centres.
    const int span = groove.width() - handle.width();
    if (span <= 0) return xs;
    // A groove from x = 10, 200 px wide, with a 20 px handle gives span 180 and left 20; values
    // 0..100 at interval 25 fall on 20, 65, 110, 155 and 200.
    const int left = groove.left() + handle.width() / 2;
    // long long keeps v += interval from overflowing when the maximum is near the int limit.
    for (long long v = minimum(); v <= maximum(); v += interval)
        xs.push_back(left + QStyle::sliderPositionFromValue(minimum(), maximum(), static_cast<int>(v), span));
    const int last = left + QStyle::sliderPositionFromValue(minimum(), maximum(), maximum(), span);
    // Adds the maximum when the interval misses it, without doubling it when it fits.
    if (xs.empty() || xs.back() != last) xs.push_back(last);
    return xs;
}

void TickedSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    const std::vector<int> xs = tick_positions();
    if (xs.empty()) return;
    QPainter painter(this);
    painter.setPen(QPen(tick_colour(), 1.0));
    const int bottom = height() - 2;
    for (int x : xs) painter.drawLine(QPointF(x + 0.5, bottom - TICK_LENGTH), QPointF(x + 0.5, bottom));
}

void TickedSlider::wheelEvent(QWheelEvent* event) {
    if (instrument_detail::wheel_scrolls_instead(this)) {
        // An ignored event travels on to the parent widget.
        event->ignore();
        return;
    }
    QSlider::wheelEvent(event);
}

}  // namespace ondrel
