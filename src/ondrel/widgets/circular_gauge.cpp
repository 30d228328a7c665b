/*
 * Paints a round meter whose needle shows where a clamped value lies between two bounds. setValue
 * clamps and stores the value and asks for a repaint; paintEvent then turns it into a ratio, the
 * ratio into an angle and the angle into the needle's outline. Ticks, numbers and needle take
 * their places from the same needle_angle and point_at, which keeps the needle true to the scale.
 * The layout is worked out anew from the widget's size at each paint, so a resize leaves nothing
 * stale.
 */
#include "ondrel/widgets/circular_gauge.h"

#include "ondrel/widgets/instrument_support.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kSameValue = 1e-9;
// Counts the intervals, so there are 51 ticks, 0 to 50. On a 0..100 scale one tick is worth 2.
constexpr int kTicks = 50;
}  // namespace

namespace gauge_math {

double clamp(double value, double minimum, double maximum) {
    // The outer max has the last word: if the bounds are swapped, the result is `minimum`.
    return std::max(minimum, std::min(maximum, value));
}

double ratio(double value, double minimum, double maximum) {
    const double span = maximum - minimum;
    // Avoids a division by zero; the needle then rests at the start of the sweep.
    if (span == 0.0) return 0.0;
    return (value - minimum) / span;
}

double needle_angle(double r) {
    // The ratio is not limited here, so callers keep it within 0..1. A ratio of 0.5 gives 0
    // degrees, straight up.
    return _MIN_ANGLE + r * (_MAX_ANGLE - _MIN_ANGLE);
}

QString scale_label(int tick, double minimum, double maximum) {
    const double t = double(tick) / kTicks;
    return QString::number(minimum + t * (maximum - minimum), 'f', 0);
}

}  // namespace gauge_math

GaugeLayout GaugeLayout::for_size(QSizeF size) {
    GaugeLayout g;
    // The shorter side decides, and the 6 leaves 3 px around the bezel. A 220 x 220 widget gives a
    // side of 214, a radius of 107, an inset of 10.7 and a plate radius r of 96.3.
    const double side = std::min(size.width(), size.height()) - 6.0;
    g.face = QRectF((size.width() - side) / 2.0, (size.height() - side) / 2.0, side, side);
    g.centre = g.face.center();
    g.radius = side / 2.0;
    const double inset = 0.1 * g.radius;
    g.plate = g.face.adjusted(inset, inset, -inset, -inset);
    g.r = g.plate.width() / 2.0;
    return g;
}

QPointF GaugeLayout::point_at(double angle_deg, double d) const {
    // Sine goes with x and cosine is subtracted from y because angles start at twelve o'clock and
    // y grows downwards: 90 degrees lands d to the right of the centre.
    const double a = angle_deg * kPi / 180.0;
    return QPointF(centre.x() + d * std::sin(a), centre.y() - d * std::cos(a));
}

QRectF GaugeLayout::number_rect(int tick, QSizeF box) const {
    box = box.expandedTo(QSizeF(32.0, 16.0));
    const double angle = gauge_math::needle_angle(double(tick) / kTicks);
    QPointF p = point_at(angle, 0.62 * r);
    if (tick == 0 || tick == kTicks) {
        // The box reaches as far across the ray, and as far along it, as half
        // its extent along the ray's normal (the end rays are diagonals). The
        // needle narrows from its shoulders (0.1 r either side of the centre)
        // to its tip at 0.88 r; where the box comes nearest the centre it is
        // at most `half_width` wide. Slide the box along the normal that
        // points to the foot of the dial by both, its outline's pen and 2 px.
        const double a = angle * kPi / 180.0;
        const QPointF across(std::cos(a), std::sin(a));  // the ray turned a quarter clockwise
        // Both choices point downwards: tick 0, at -135 degrees, moves down and right, tick 50, at
        // 135 degrees, down and left.
        const QPointF normal = tick == 0 ? -across : across;
        const double half_extent = (std::abs(normal.x()) * box.width() + std::abs(normal.y()) * box.height()) / 2.0;
        const double tip = 0.88 * r;
        // std::clamp needs a tip that is not negative and the next line divides by it, so r must
        // be above zero; the minimum widget size of 180 sees to that.
        const double nearest = std::clamp(0.62 * r - half_extent, 0.0, tip);
        // Worked for a 32 x 16 box and r = 96.3: half_extent is 16.97, nearest 42.7, tip 84.7 and
        // half_width 4.8, so the box slides about 24.1 px.
        const double half_width = 0.1 * r * (tip - nearest) / tip;
        p += normal * (half_extent + half_width + 0.4 + 2.0);
    }
    return QRectF(p.x() - box.width() / 2.0, p.y() - box.height() / 2.0, box.width(), box.height());
}

QRectF GaugeLayout::unit_rect() const {
    return QRectF(centre.x() - 30.0, centre.y() + 0.18 * r, 60.0, 18.0);
}

QRectF GaugeLayout::caption_rect() const {
    return QRectF(centre.x() - 50.0, centre.y() + 0.34 * r, 100.0, 16.0);
}

std::array<QPointF, 4> GaugeLayout::needle(double angle_deg) const {
    // The points run around the outline in order, since paintEvent joins them as they come;
    // another order would make the edges cross.
    return {point_at(angle_deg, 0.88 * r), point_at(angle_deg + 90.0, 0.1 * r), point_at(angle_deg + 180.0, 0.22 * r),
            point_at(angle_deg - 90.0, 0.1 * r)};
}

CircularGauge::CircularGauge(const QString& label, double minimum, double maximum, double value, QWidget* parent)
    : QWidget(parent), label_(label), minimum_(minimum), maximum_(maximum) {
    instrument_detail::install_accessibility();
    // Stored directly instead of through setValue, so construction emits no signal.
    value_ = gauge_math::clamp(value, minimum_, maximum_);
    setMinimumSize(180, 180);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CircularGauge::setValue(double value, bool emit_signal) {
    const double v = gauge_math::clamp(value, minimum_, maximum_);
    // The test follows the clamping: setting 120 on a gauge already at its maximum of 100 counts
    // as no change and emits nothing.
    if (std::abs(v - value_) < kSameValue) {
        update();
        return;
    }
    value_ = v;
    update();
    instrument_detail::notify_value_changed(this);
    if (emit_signal) emit valueChanged(value_);
}

QSizeF CircularGauge::number_box() {
    const QFontMetricsF metrics(instrument_detail::instrument_font(8));
    // Measured for "100" whatever the range, in the size 8 font that paintEvent uses for the
    // numbers; the two sizes must change together.
    return QSizeF(metrics.horizontalAdvance(QStringLiteral("100")) + 4.0, metrics.height());
}

QSize CircularGauge::sizeHint() const {
    return QSize(220, 220);
}
QSize CircularGauge::minimumSizeHint() const {
    return QSize(180, 180);
}

void CircularGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const GaugeLayout g = GaugeLayout::for_size(QSizeF(size()));
    const QPointF c = g.centre;
    const double r = g.r;

    // Bezel.
    QRadialGradient bezel(c, g.radius);
    // The plate covers the inner 0.9 of the radius, so just the outer tenth of this gradient stays
    // visible as the rim.
    bezel.setColorAt(0.86, QColor(210, 210, 210));
    bezel.setColorAt(0.92, QColor(245, 245, 245));
    bezel.setColorAt(1.0, QColor(120, 120, 120));
    p.setPen(QPen(QColor(90, 90, 90), 1.2));
    p.setBrush(bezel);
    p.drawEllipse(g.face);

    // Dial plate.
    QRadialGradient plate(QPointF(c.x(), c.y() - 0.2 * r), 1.1 * r);
    plate.setColorAt(0.0, QColor(252, 252, 248));
    plate.setColorAt(1.0, QColor(214, 214, 208));
    p.setPen(QPen(QColor(150, 150, 150), 1.0));
    p.setBrush(plate);
    p.drawEllipse(g.plate);

    // Ticks.
    const QPen major(QColor(40, 40, 40), 2.0);
    const QPen minor(QColor(110, 110, 110), 1.0);
    for (int i = 0; i <= kTicks; ++i) {
        const bool is_major = i % 5 == 0;
        const double angle = gauge_math::needle_angle(double(i) / kTicks);
        p.setPen(is_major ? major : minor);
        // Long and short ticks end on the same circle at 0.92 r and differ in where they begin.
        // The needle's tip at 0.88 r overlaps both.
        p.drawLine(g.point_at(angle, (is_major ? 0.76 : 0.84) * r), g.point_at(angle, 0.92 * r));
    }

    // Numbers.
    p.setPen(QColor(40, 40, 40));
    p.setFont(instrument_detail::instrument_font(8));
    const QSizeF box = number_box();
    for (int i = 0; i <= kTicks; i += 10)
        p.drawText(g.number_rect(i, box), Qt::AlignCenter, gauge_math::scale_label(i, minimum_, maximum_));

    // Unit mark.
    p.setPen(QColor(70, 70, 70));
    p.setFont(instrument_detail::instrument_font(9, 75));
    p.drawText(g.unit_rect(), Qt::AlignCenter, QStringLiteral("%"));

    // Caption.
    if (!label_.isEmpty()) {
        p.setPen(QColor(90, 90, 90));
        p.setFont(instrument_detail::instrument_font(8));
        p.drawText(g.caption_rect(), Qt::AlignCenter, label_);
    }

    // Needle.
    const auto pts = g.needle(gauge_math::needle_angle(gauge_math::ratio(value_, minimum_, maximum_)));
    // Drawn after the texts so that the needle lies over them. A value of 25 on 0..100 gives ratio
    // 0.25 and an angle of -67.5 degrees.
    QPainterPath needle;
    needle.moveTo(pts[0]);
    for (int i = 1; i < 4; ++i) needle.lineTo(pts[i]);
    needle.closeSubpath();
    p.setPen(QPen(QColor(80, 16, 16), 0.8));
    p.setBrush(QColor(180, 24, 24));
    p.drawPath(needle);

    // Hub.
    QRadialGradient hub(QPointF(c.x() - 2.0, c.y() - 2.0), 0.12 * r);
    // The hub comes last to cover the point where the needle turns.
    hub.setColorAt(0.0, QColor(240, 240, 240));
    hub.setColorAt(1.0, QColor(70, 70, 70));
    p.setPen(QPen(QColor(60, 60, 60), 1.0));
    p.setBrush(hub);
    p.drawEllipse(c, 0.08 * r, 0.08 * r);
}

}  // namespace ondrel
