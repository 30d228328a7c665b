// Rotary instrument knob: one number on a 270-degree sweep, linear or
// logarithmic, optionally whole numbers only. Turned with the mouse, the
// wheel or (for keyboard users) the arrow and Page Up/Down keys.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QColor>
#include <QFont>
#include <QWidget>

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
    void _step(int direction);

    QString label_;
    double minimum_ = 0.0;
    double maximum_ = 1.0;
    bool log_ = false;
    bool integer_ = false;
    double value_ = 0.0;
};

}  // namespace ondrel
