// A horizontal slider that draws its tick marks itself. The editor style sheet
// gives sliders a groove and a handle of its own, and a styled groove makes
// Qt's style skip the ticks; this slider paints them below the groove, in the
// faceplate's label colour, at every tick interval.
#pragma once

#include <QColor>
#include <QSlider>

#include <vector>

namespace ondrel {

class TickedSlider : public QSlider {
    Q_OBJECT

public:
    explicit TickedSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    // Room for the ticks below the groove.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The x positions (widget coordinates) of the ticks drawn below the groove:
    // one per tick interval from the minimum, and the maximum; empty without
    // ticks below or without an interval.
    std::vector<int> tick_positions() const;
    static QColor tick_colour();

    static constexpr int TICK_ROOM = 10;  // pixels below the groove
    static constexpr int TICK_LENGTH = 5;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Without the focus, a wheel over a scrolling faceplate scrolls it.
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace ondrel
