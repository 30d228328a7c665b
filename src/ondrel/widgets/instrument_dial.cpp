/*
 * Lets the user turn a knob by mouse, wheel or keys and paints its position. Mouse positions enter
 * through _apply_position, wheel and key steps through _step; both lead to _set_turned_value,
 * which rounds to the resolution, and on to setValue, which coerces, stores, repaints and signals.
 * A value set by the program goes straight to setValue and skips the resolution. Position and
 * value meet in a ratio of 0..1, linear or logarithmic, so painting and pointing use the same
 * scale.
 */
#include "ondrel/widgets/instrument_dial.h"

#include "quarnel/text.h"

#include "ondrel/look/style.h"

#include "ondrel/widgets/instrument_support.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ondrel {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kSameValue = 1e-12;

double reduce_degrees(double deg) {
    // fmod keeps the sign of its first argument: -90 stays -90 and becomes 270 on the next line.
    double r = std::fmod(deg, 360.0);
    if (r < 0) r += 360.0;
    // A tiny negative remainder plus 360 can round to exactly 360; this keeps the result below
    // 360.
    if (r >= 360.0) r -= 360.0;
    return r;
}
}  // namespace

namespace dial_math {

double coerce(double value, double minimum, double maximum, bool integer) {
    double x = value;
    // Rounding comes before the clamping, so the bounds win. Halves go to the even neighbour: 2.5
    // becomes 2 and 3.5 becomes 4.
    if (integer) x = Quarnel::round_half_even(x);
    return std::max(minimum, std::min(maximum, x));
}

double value_to_ratio(double value, double minimum, double maximum, bool log) {
    // Both bounds and the value must be positive here; InstrumentDial drops its log flag when a
    // bound is not. On 10..1000 the value 100 gives (2 - 1) / (3 - 1) = 0.5.
    if (log) {
        const double lo = std::log10(minimum);
        const double hi = std::log10(maximum);
        const double span = hi - lo;
        if (span == 0.0) return 0.0;
        return (std::log10(value) - lo) / span;
    }
    const double span = maximum - minimum;
    if (span == 0.0) return 0.0;
    return (value - minimum) / span;
}

double ratio_to_value(double ratio, double minimum, double maximum, bool log) {
    // A step past either end is cut to exactly 0.0 or 1.0, which is why the equality tests below
    // are reliable.
    const double t = std::max(0.0, std::min(1.0, ratio));
    // The ends of the sweep are the bounds themselves, not their round trip
    // through the logarithm (10^log10(192000) is 191999.99999999983).
    if (t == 0.0) return minimum;
    if (t == 1.0) return maximum;
    if (log) {
        const double lo = std::log10(minimum);
        const double hi = std::log10(maximum);
        // Interpolates the exponents, so equal turns multiply the value by equal factors.
        return std::pow(10.0, lo + t * (hi - lo));
    }
    return minimum + t * (maximum - minimum);
}

double ratio_to_angle(double ratio) {
    return _START_DEG + ratio * _SPAN_DEG;
}

std::optional<double> ratio_at_offset(double dx, double dy) {
    // Within 2 px of the centre (4 is 2 squared) the direction is too unsteady to use, so there is
    // no ratio.
    if (dx * dx + dy * dy < 4.0) return std::nullopt;
    const double theta = reduce_degrees(std::atan2(dy, dx) * 180.0 / kPi);
    double rel = reduce_degrees(theta - _START_DEG);
    // The pointer is in the gap between the end stops and goes to the nearer one. If the span were
    // 270, a rel of 300 would be 30 past the end and 60 short of the start, so the end wins.
    if (rel > _SPAN_DEG) rel = (rel - _SPAN_DEG < 360.0 - rel) ? _SPAN_DEG : 0.0;
    return rel / _SPAN_DEG;
}

double stepped_value(double value, double minimum, double maximum, bool log, bool integer, int direction) {
    const int d = direction > 0 ? 1 : -1;
    if (integer) {
        // The integer result is not limited to the range here; setValue clamps it later.
        const double step = (maximum - minimum) <= 100.0 ? 1.0 : 10.0;
        return value + d * step;
    }
    // A share of the sweep, not of the value: on a linear 0..100 dial one step is 2, on a
    // logarithmic 10..1000 dial it multiplies the value by about 1.15.
    const double step = log ? 0.03 : 0.02;
    return ratio_to_value(value_to_ratio(value, minimum, maximum, log) + d * step, minimum, maximum, log);
}

double snap_to_unit(double value, double unit) {
    // Written as a negated comparison so that a NaN unit is turned away too.
    if (!(unit > 0.0) || !std::isfinite(value)) return value;
    if (unit < 1.0) {
        // Units below 1 are handled as one over a whole number, because dividing by that number is
        // more exact than multiplying by the fraction: 3 / 10 gives 0.3, while 3 * 0.1 gives
        // 0.30000000000000004.
        const double per_one = std::round(1.0 / unit);
        return Quarnel::round_half_even(value * per_one) / per_one;
    }
    return Quarnel::round_half_even(value / unit) * unit;
}

double fine_stepped_value(double value, double minimum, double maximum, bool log, bool integer, int direction,
                          double unit) {
    const int d = direction > 0 ? 1 : -1;
    // Moves by at least 1, also when the unit is 0, or rounding in setValue could swallow the
    // step.
    if (integer) return value + d * std::max(1.0, std::round(unit));
    if (!(unit > 0.0)) {
        // Without a unit the fine step is a tenth of the coarse one.
        const double step = (log ? 0.03 : 0.02) / 10.0;
        return ratio_to_value(value_to_ratio(value, minimum, maximum, log) + d * step, minimum, maximum, log);
    }
    // The inner snap brings the value onto the grid before stepping, the outer one removes the
    // error of the addition: 12.34 with unit 0.1 goes up to 12.3 and then 12.4.
    return snap_to_unit(snap_to_unit(value, unit) + d * unit, unit);
}

}  // namespace dial_math

DialGeometry DialGeometry::for_size(QSizeF size) {
    DialGeometry g;
    const double w = size.width();
    // The caption strip is taken off first, so the knob is sized from what remains and cannot
    // cover the caption.
    const double h = size.height() - DIAL_CAPTION_STRIP;
    const double side = std::min(w, h) - 8.0;
    g.knob = QRectF((w - side) / 2.0, 4.0, side, side);
    g.centre = g.knob.center();
    g.radius = side / 2.0;
    g.caption = QRectF(0.0, g.knob.bottom() + 2.0, w, 18.0);
    return g;
}

QPointF DialGeometry::point_at(double theta_deg, double d) const {
    // Angles start at three o'clock and, as y grows downwards, run clockwise: 90 degrees is
    // straight below the centre. ratio_at_offset relies on the same convention.
    const double a = theta_deg * kPi / 180.0;
    return QPointF(centre.x() + d * std::cos(a), centre.y() + d * std::sin(a));
}

QPointF DialGeometry::dimple_centre(double ratio) const {
    return point_at(dial_math::ratio_to_angle(ratio), 0.62 * radius);
}

QPointF DialGeometry::end_stop(double ratio) const {
    return point_at(dial_math::ratio_to_angle(ratio), radius + 5.0);
}

// A logarithmic scale is granted only when both bounds are positive, since the logarithm needs
// that. The first value is stored without a signal.
InstrumentDial::InstrumentDial(const QString& label, double minimum, double maximum, double value, bool log_scale,
                               QWidget* parent)
    : QWidget(parent),
      label_(label),
      minimum_(minimum),
      maximum_(maximum),
      log_(log_scale && minimum > 0.0 && maximum > 0.0) {
    instrument_detail::install_accessibility();
    value_ = dial_math::coerce(value, minimum_, maximum_, integer_);
    setMinimumSize(108, 128);
    setCursor(Qt::PointingHandCursor);
    // Keyboard users reach the dial with Tab and turn it with the arrow and
    // page keys; a click does not take the focus, so mouse use is unchanged.
    setFocusPolicy(Qt::TabFocus);
}

double InstrumentDial::ratio() const {
    return dial_math::value_to_ratio(value_, minimum_, maximum_, log_);
}

void InstrumentDial::setRange(double minimum, double maximum, bool emit_signal) {
    minimum_ = minimum;
    maximum_ = maximum;
    // A later range with positive bounds does not bring the logarithmic scale back.
    if (log_ && !(minimum > 0.0 && maximum > 0.0)) log_ = false;
    // Fits the old value to the new bounds, so 80 becomes 50 on 0..50. setValue also repaints when
    // the value stays, which the dimple needs because its ratio may have moved.
    setValue(value_, emit_signal);
}

void InstrumentDial::setInteger(bool on) {
    integer_ = on;
    // Rounds the present value without emitting valueChanged, even if the value changes.
    setValue(value_, false);
}

void InstrumentDial::setValue(double value, bool emit_signal) {
    const double v = dial_math::coerce(value, minimum_, maximum_, integer_);
    if (std::abs(v - value_) < kSameValue) {
        update();
        return;
    }
    // Stored before the signal, so a slot that reads value_ through the dial sees the new one, and
    // a slot that sets the same value again stops at the test above.
    value_ = v;
    update();
    instrument_detail::notify_value_changed(this);
    if (emit_signal) emit valueChanged(value_);
}

void InstrumentDial::setResolution(Resolution unit_at) {
    // The present value is left as it is; the new resolution counts from the next turn.
    resolution_ = std::move(unit_at);
}

double InstrumentDial::unit() const {
    if (!resolution_) return 0.0;
    // Near zero the unit is asked for a thousandth of the range instead, 0.1 on 0..100, so that it
    // does not shrink towards nothing.
    const double floor = std::abs(maximum_ - minimum_) * 1e-3;
    const double unit = resolution_(std::max(std::abs(value_), floor));
    // 0 stands for "no unit" and makes fine_stepped_value fall back to a tenth of the coarse step.
    return std::isfinite(unit) && unit > 0.0 ? unit : 0.0;
}

void InstrumentDial::_set_turned_value(double value) {
    if (resolution_ && !integer_) {
        // The unit is taken at the value being turned to, not at the present one, as it may vary
        // along the scale.
        const double unit_at = resolution_(std::max(std::abs(value), std::abs(maximum_ - minimum_) * 1e-3));
        // Snapping can pass a bound: 96 with unit 10 becomes 100, and on a dial ending at 96 the
        // clamp brings it back. The bounds are sorted for that clamp because std::clamp requires
        // the lower one first.
        const double snapped = dial_math::snap_to_unit(value, unit_at);
        // The ends of the sweep stay reachable whatever the unit.
        value = std::clamp(snapped, std::min(minimum_, maximum_), std::max(minimum_, maximum_));
    }
    setValue(value, true);
}

void InstrumentDial::setLabel(const QString& label) {
    label_ = label;
    update();
}

QColor InstrumentDial::caption_colour() {
    // The faceplate's label colour, which keeps its contrast in every preset.
    return parse_color(style_token(QStringLiteral("instrument_label")));
}

QFont InstrumentDial::caption_font() const {
    // The nominal size 9, made smaller when a large interface font would not
    // let the caption fit the strip under the knob, never below the smallest
    // interface size (the dial widens for its caption instead, sizeHint).
    QFont font = instrument_detail::instrument_font(9);
    const QRectF strip = DialGeometry::for_size(QSizeF(size())).caption;
    // Goes down half a point at a time; the guard ends the loop after 40 tries whatever the font
    // reports.
    for (int guard = 0; guard < 40 && font.pointSizeF() - 0.5 >= FONT_SIZE_MIN; ++guard) {
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(label_) <= strip.width() - 2.0 && metrics.height() <= strip.height() + 2.0) break;
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    return font;
}

QSize InstrumentDial::sizeHint() const {
    // Wide enough for the caption at the smallest interface size, the
    // smallest it is ever drawn at.
    QFont smallest = instrument_detail::instrument_font(9);
    smallest.setPointSize(FONT_SIZE_MIN);
    // The 4 px exceed the 2 px that caption_font keeps free, so a dial this wide fits its
    // caption's width at the smallest size.
    const int caption = int(std::ceil(QFontMetricsF(smallest).horizontalAdvance(label_))) + 4;
    return QSize(std::max(120, caption), 140);
}
QSize InstrumentDial::minimumSizeHint() const {
    return QSize(108, 128);
}

void InstrumentDial::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const DialGeometry g = DialGeometry::for_size(QSizeF(size()));
    const QPointF c = g.centre;
    const double radius = g.radius;

    // Recess.
    const QRectF recess = g.knob.adjusted(-3, -3, 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(168, 168, 168));
    p.drawEllipse(recess);

    // Shadow.
    QRadialGradient shadow(c, radius + 4.0);
    // Transparent up to 0.82 of the gradient, so the shadow darkens just the rim around the knob.
    shadow.setColorAt(0.82, QColor(0, 0, 0, 0));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 55));
    p.setBrush(shadow);
    p.drawEllipse(recess);

    // Face.
    QRadialGradient face(QPointF(c.x(), c.y() - 0.25 * radius), 1.15 * radius);
    face.setColorAt(0.0, QColor(245, 245, 245));
    face.setColorAt(0.55, QColor(220, 220, 220));
    face.setColorAt(1.0, QColor(186, 186, 186));
    p.setPen(QPen(QColor(150, 150, 150), 1.0));
    p.setBrush(face);
    p.drawEllipse(g.knob);

    // Dimple.
    const double r = g.dimple_radius();
    // Placed by ratio(), so on a logarithmic dial the dimple follows the exponent, matching what a
    // click at that angle selects.
    const QPointF dc = g.dimple_centre(ratio());
    QRadialGradient dimple(QPointF(dc.x() - 0.2 * r, dc.y() - 0.2 * r), 1.4 * r);
    dimple.setColorAt(0.0, Qt::white);
    dimple.setColorAt(0.45, QColor(190, 190, 190));
    dimple.setColorAt(1.0, QColor(120, 120, 120));
    p.setPen(QPen(QColor(130, 130, 130), 0.8));
    p.setBrush(dimple);
    p.drawEllipse(dc, r, r);

    // End stops.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 110, 110));
    for (double end : {0.0, 1.0}) p.drawEllipse(g.end_stop(end), 2.4, 2.4);

    // Keyboard focus ring just outside the recess.
    if (keyboard_focus_ && hasFocus()) {
        QPen ring(instrument_detail::focus_colour(this), 1.5, Qt::DotLine);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(recess.adjusted(-1.5, -1.5, 1.5, 1.5));
    }

    // Caption.
    if (!label_.isEmpty()) {
        p.setPen(caption_colour());
        p.setFont(caption_font());
        p.drawText(g.caption, Qt::AlignHCenter | Qt::AlignVCenter, label_);
    }
}

void InstrumentDial::_apply_position(QPointF pos) {
    const DialGeometry g = DialGeometry::for_size(QSizeF(size()));
    const auto r = dial_math::ratio_at_offset(pos.x() - g.centre.x(), pos.y() - g.centre.y());
    // The value holds still while a drag crosses the middle of the knob.
    if (!r) return;
    _set_turned_value(dial_math::ratio_to_value(*r, minimum_, maximum_, log_));
}

void InstrumentDial::_step(int direction, bool fine) {
    if (fine)
        _set_turned_value(dial_math::fine_stepped_value(value_, minimum_, maximum_, log_, integer_, direction, unit()));
    else
        _set_turned_value(dial_math::stepped_value(value_, minimum_, maximum_, log_, integer_, direction));
}

void InstrumentDial::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The dial turns to the pointer at once; a drag does not start from the old position.
        _apply_position(event->position());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void InstrumentDial::mouseMoveEvent(QMouseEvent* event) {
    // Tests buttons(), the ones held down, because button() is empty in a move event.
    if (event->buttons() & Qt::LeftButton) {
        _apply_position(event->position());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void InstrumentDial::wheelEvent(QWheelEvent* event) {
    if (instrument_detail::wheel_scrolls_instead(this)) {
        event->ignore();  // the faceplate scrolls
        return;
    }
    // One event is one step, however large its delta; Ctrl makes it a fine one.
    _step(event->angleDelta().y() > 0 ? 1 : -1, event->modifiers() & Qt::ControlModifier);
    event->accept();
}

void InstrumentDial::keyPressEvent(QKeyEvent* event) {
    // Shift makes the arrow keys fine, whereas the wheel uses Ctrl. The page keys pass no such
    // flag, so Shift leaves their step as it is.
    const bool fine = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Right:
            _step(1, fine);
            event->accept();
            return;
        case Qt::Key_PageUp:
            _step(1);
            event->accept();
            return;
        case Qt::Key_Down:
        case Qt::Key_Left:
            _step(-1, fine);
            event->accept();
            return;
        case Qt::Key_PageDown:
            _step(-1);
            event->accept();
            return;
        default:
            // Other keys go to the base class, which ignores them so that a parent widget can use
            // them.
            QWidget::keyPressEvent(event);
    }
}

// The focus ring shows only when the focus arrived from the keyboard, so
// mouse users see the instrument unchanged.
void InstrumentDial::focusInEvent(QFocusEvent* event) {
    keyboard_focus_ = instrument_detail::is_keyboard_focus(event->reason());
    update();
    QWidget::focusInEvent(event);
}

void InstrumentDial::focusOutEvent(QFocusEvent* event) {
    keyboard_focus_ = false;
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace ondrel
