// Rotary instrument knob: one number on a 270-degree sweep, linear or
// logarithmic, optionally whole numbers only. Turned with the mouse, the
// wheel or (for keyboard users) the arrow and Page Up/Down keys; Ctrl with the
// wheel and Shift with the arrow keys turn it finely.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>
#include <optional>

namespace ondrel {

// Angle of the minimum and the angle swept from minimum to maximum, in
// degrees; growing angles turn clockwise on screen (y grows downwards).
inline constexpr double _START_DEG = 225.0;
inline constexpr double _SPAN_DEG = 270.0;

// Height of the caption strip below the knob.
inline constexpr int DIAL_CAPTION_STRIP = 22;

// Pure value mapping of the dial, usable without a widget.
namespace dial_math {

// Integer mode rounds half to even, then the value is clamped with
// max(minimum, min(maximum, x)) (an inverted range always yields minimum).
double coerce(double value, double minimum, double maximum, bool integer);

// Value -> ratio in [0, 1] (a zero span gives 0); ratio -> value clamps the
// ratio to [0, 1] first.
double value_to_ratio(double value, double minimum, double maximum, bool log);
double ratio_to_value(double ratio, double minimum, double maximum, bool log);

// Screen angle (degrees) of a ratio: 225 + ratio * 270.
double ratio_to_angle(double ratio);

// Ratio picked by a pointer at offset (dx, dy) from the knob centre, with
// gap snapping; empty within 2 px of the centre (dx^2 + dy^2 < 4).
std::optional<double> ratio_at_offset(double dx, double dy);

// The value after one wheel/key step in direction +1 or -1.
double stepped_value(double value, double minimum, double maximum, bool log, bool integer, int direction);

// The value rounded to a whole multiple of unit (ties to even); a unit below 1
// is taken as the reciprocal of a whole number, so that 0.7854 stays 0.7854.
double snap_to_unit(double value, double unit);

// The value after one fine step in direction +1 or -1: one unit from the value
// snapped to the unit; without a unit (0) a tenth of a coarse step (integer
// mode: 1).
double fine_stepped_value(double value, double minimum, double maximum, bool log, bool integer, int direction,
                          double unit);

}  // namespace dial_math

// Geometry of the knob for a given widget size.
struct DialGeometry {
    QRectF knob;  // square of side min(w, h - 22) - 8 at ((w - side) / 2, 4)
    QPointF centre;
    double radius = 0.0;
    QRectF caption;  // x = 0, y = knob bottom + 2, full width, 18 high

    static DialGeometry for_size(QSizeF size);
    // Point at distance d from the centre along screen angle theta (degrees).
    QPointF point_at(double theta_deg, double d) const;
    QPointF dimple_centre(double ratio) const;  // 0.62 * radius along the ratio's angle
    double dimple_radius() const { return 0.13 * radius; }
    QPointF end_stop(double ratio) const;  // radius + 5 along the ratio's angle
};

class InstrumentDial : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value NOTIFY valueChanged)

public:
    explicit InstrumentDial(const QString& label = QString(), double minimum = 0.0, double maximum = 1.0,
                            double value = 0.0, bool log_scale = false, QWidget* parent = nullptr);

    double value() const { return value_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    bool isLog() const { return log_; }
    bool isInteger() const { return integer_; }
    QString label() const { return label_; }
    // Position of the current value on the sweep, in [0, 1].
    double ratio() const;

    // Stores both bounds (a log dial stays logarithmic only while both bounds
    // are > 0) and re-applies the current value with setValue(current, emit_signal).
    void setRange(double minimum, double maximum, bool emit_signal = true);
    // Sets whole-number mode and re-applies the current value without a signal.
    void setInteger(bool on);
    // Coerces; a change of less than 1e-12 only repaints. Otherwise stores,
    // repaints and emits valueChanged when emit_signal is true.
    void setValue(double value, bool emit_signal = true);
    // Caption under the knob (empty: nothing drawn); also the accessible name
    // unless one was set explicitly.
    void setLabel(const QString& label);
    // The value of one unit in the last digit of the dial's readout, as a
    // function of the value. With it, every value the user turns to lands on
    // such a unit (the readout then shows the value itself, not a rounding of
    // it) and a fine step moves by one. Without it (the default) values are
    // not rounded and a fine step is a tenth of a coarse one.
    using Resolution = std::function<double(double value)>;
    void setResolution(Resolution unit_at);
    // One unit at the current value (0 without a resolution). Near zero the
    // unit is taken at a thousandth of the range, so that a fine step away
    // from 0 is not lost in the digits of a tiny number.
    double unit() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Colour of the caption: the appearance's label colour (legible on the faceplate).
    static QColor caption_colour();
    // Font of the caption: the interface font at nominal size 9, reduced when
    // needed so that the whole caption fits the strip under the knob.
    QFont caption_font() const;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool keyboard_focus_ = false;  // draws the focus ring
    void _apply_position(QPointF pos);
    void _step(int direction, bool fine = false);
    // Sets a value the user turned to, rounded to the resolution; emits.
    void _set_turned_value(double value);
    Resolution resolution_;

    QString label_;
    double minimum_ = 0.0;
    double maximum_ = 1.0;
    bool log_ = false;
    bool integer_ = false;
    double value_ = 0.0;
};

}  // namespace ondrel
