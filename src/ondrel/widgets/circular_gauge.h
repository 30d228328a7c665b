// Analogue round meter with a 0..100 scale, a red needle and a "%" mark.
// Display only: it takes no mouse, wheel or key input.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <array>

namespace ondrel {

// Needle angles in degrees, measured from twelve o'clock, clockwise.
inline constexpr double _MIN_ANGLE = -135.0;
inline constexpr double _MAX_ANGLE = 135.0;

namespace gauge_math {
// max(minimum, min(maximum, value)).
double clamp(double value, double minimum, double maximum);
// (value - minimum) / (maximum - minimum), 0 for a zero span.
double ratio(double value, double minimum, double maximum);
// -135 + ratio * 270.
double needle_angle(double ratio);
// Scale number of tick i (0..50) as shown: fixed point, no decimals.
QString scale_label(int tick, double minimum, double maximum);
}  // namespace gauge_math

// Geometry of the gauge for a given widget size.
struct GaugeLayout {
    QRectF face;  // square of side min(w, h) - 6, centred
    QPointF centre;
    double radius = 0.0;  // face radius
    QRectF plate;         // face inset by 0.1 * radius
    double r = 0.0;       // plate radius

    static GaugeLayout for_size(QSizeF size);
    // (centre.x + d sin a, centre.y - d cos a), a in degrees.
    QPointF point_at(double angle_deg, double d) const;
    // The box of a scale number: `box` (at least 32 x 16) centred on the
    // point at 0.62 r on the tick's ray; the two end numbers, where the
    // needle rests before and after a run, slid off the ray towards the foot
    // of the dial until the needle lying on that ray clears them.
    QRectF number_rect(int tick, QSizeF box = QSizeF(32.0, 16.0)) const;
    QRectF unit_rect() const;  // "%" mark
    QRectF caption_rect() const;
    // Needle outline: tip, left shoulder, tail, right shoulder.
    std::array<QPointF, 4> needle(double angle_deg) const;
};

class CircularGauge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value NOTIFY valueChanged)

public:
    explicit CircularGauge(const QString& label = QString(), double minimum = 0.0, double maximum = 100.0,
                           double value = 0.0, QWidget* parent = nullptr);

    // Size of the boxes of the scale numbers in the font they are drawn in.
    static QSizeF number_box();

    double value() const { return value_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    QString label() const { return label_; }

    // Clamps; a change of less than 1e-9 only repaints. Otherwise stores,
    // repaints and emits valueChanged when emit_signal is true.
    void setValue(double value, bool emit_signal = true);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    double minimum_ = 0.0;
    double maximum_ = 100.0;
    double value_ = 0.0;
};

}  // namespace ondrel
