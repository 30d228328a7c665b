#include "ondrel/look/appearance.h"
#include "ondrel/widgets/circular_gauge.h"

#include <QImage>
#include <QPolygonF>
#include <QTemporaryDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace ondrel;
namespace gm = ondrel::gauge_math;

TEST(GaugeMath, RatioAngleAndLabels) {
    EXPECT_DOUBLE_EQ(gm::needle_angle(gm::ratio(0, 0, 100)), -135.0);
    EXPECT_DOUBLE_EQ(gm::needle_angle(gm::ratio(50, 0, 100)), 0.0);
    EXPECT_DOUBLE_EQ(gm::needle_angle(gm::ratio(100, 0, 100)), 135.0);
    EXPECT_DOUBLE_EQ(gm::ratio(7, 7, 7), 0.0);
    QStringList labels;
    for (int i = 0; i <= 50; i += 10) labels << gm::scale_label(i, 0, 100);
    EXPECT_EQ(labels, (QStringList{"0", "20", "40", "60", "80", "100"}));
    // Rounded to whole numbers; a zero span labels everything with the minimum.
    EXPECT_EQ(gm::scale_label(10, 0, 1), "0");
    EXPECT_EQ(gm::scale_label(30, 0, 1), "1");
    for (int i = 0; i <= 50; i += 10) EXPECT_EQ(gm::scale_label(i, 5, 5), "5");
}

TEST(GaugeLayout, FaceplateNeedleAndTexts) {
    const auto g = GaugeLayout::for_size(QSizeF(220, 220));
    EXPECT_EQ(g.face, QRectF(3, 3, 214, 214));
    EXPECT_EQ(g.centre, QPointF(110, 110));
    EXPECT_DOUBLE_EQ(g.radius, 107.0);
    EXPECT_NEAR(g.r, 0.9 * 107.0, 1e-12);
    // Angles from twelve o'clock, clockwise.
    const QPointF up = g.point_at(0, 10), right = g.point_at(90, 10), left_low = g.point_at(-135, 10);
    EXPECT_NEAR(up.x(), 110, 1e-9);
    EXPECT_NEAR(up.y(), 100, 1e-9);
    EXPECT_NEAR(right.x(), 120, 1e-9);
    EXPECT_NEAR(right.y(), 110, 1e-9);
    EXPECT_LT(left_low.x(), 110);
    EXPECT_GT(left_low.y(), 110);
    // At 50 the needle points straight up; tail below the centre.
    const auto n = g.needle(0.0);
    EXPECT_NEAR(n[0].x(), 110, 1e-9);
    EXPECT_NEAR(n[0].y(), 110 - 0.88 * g.r, 1e-9);
    EXPECT_NEAR(n[1].x(), 110 + 0.1 * g.r, 1e-9);  // shoulder at angle + 90
    EXPECT_NEAR(n[2].y(), 110 + 0.22 * g.r, 1e-9);
    EXPECT_NEAR(n[3].x(), 110 - 0.1 * g.r, 1e-9);
    // The middle number sits straight above the centre at 0.62 r.
    EXPECT_EQ(g.number_rect(25).size(), QSizeF(32, 16));
    EXPECT_NEAR(g.number_rect(25).center().y(), 110 - 0.62 * g.r, 1e-9);
    EXPECT_EQ(g.unit_rect(), QRectF(80, 110 + 0.18 * g.r, 60, 18));
    EXPECT_EQ(g.caption_rect(), QRectF(60, 110 + 0.34 * g.r, 100, 16));
    // A non-square widget keeps a centred square face.
    const auto wide = GaugeLayout::for_size(QSizeF(300, 200));
    EXPECT_EQ(wide.face, QRectF(53, 3, 194, 194));
}

TEST(Gauge, ClampsAndEmitsOnlyEffectiveChanges) {
    CircularGauge gauge;
    EXPECT_EQ(gauge.minimumSize(), QSize(180, 180));
    EXPECT_EQ(gauge.sizeHint(), QSize(220, 220));
    EXPECT_EQ(gauge.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(gauge.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(CircularGauge("", 0, 100, 250).value(), 100.0);

    QSignalSpy spy(&gauge, &CircularGauge::valueChanged);
    gauge.setValue(-5);  // already at 0 after clamping
    EXPECT_EQ(spy.count(), 0);
    gauge.setValue(150);
    EXPECT_EQ(gauge.value(), 100.0);
    gauge.setValue(100 - 5e-10);  // within 1e-9
    EXPECT_EQ(gauge.value(), 100.0);
    gauge.setValue(30, false);
    EXPECT_EQ(gauge.value(), 30.0);
    gauge.setValue(40);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toDouble(), 100.0);
    EXPECT_EQ(spy[1][0].toDouble(), 40.0);
}

TEST(Gauge, NeedleIsPaintedWhereTheValuePoints) {
    CircularGauge gauge;
    gauge.resize(220, 220);
    const auto g = GaugeLayout::for_size(QSizeF(220, 220));
    auto is_red = [](QRgb p) { return qRed(p) > 140 && qGreen(p) < 80 && qBlue(p) < 80; };
    const QPointF up = g.point_at(0, 0.6 * g.r);
    const QPointF low_left = g.point_at(-135, 0.6 * g.r);

    gauge.setValue(50, false);
    QImage img = gauge.grab().toImage();
    EXPECT_TRUE(is_red(img.pixel(up.toPoint())));
    EXPECT_FALSE(is_red(img.pixel(low_left.toPoint())));

    gauge.setValue(-20, false);  // pinned at the start of the scale
    img = gauge.grab().toImage();
    EXPECT_FALSE(is_red(img.pixel(up.toPoint())));
    EXPECT_TRUE(is_red(img.pixel(low_left.toPoint())));
}

// Before and after a run the needle rests on the end of the scale: it must
// leave "0" and "100" readable, at every size the gauge takes and with the
// smallest and largest interface font, and the moved labels keep clear of
// the "%" mark and of each other.
TEST(Gauge, NeedleAtEitherEndCoversNoNumber) {
    QTemporaryDir dir;
    for (int font_size : {FONT_SIZE_MIN, FONT_SIZE_MAX}) {
        Appearance look = factory_appearance();
        look.ui_size = font_size;
        save_appearance(look, dir.filePath(QStringLiteral("appearance.json")));
        const QSizeF box = CircularGauge::number_box();
        for (double side : {180.0, 220.0}) {
            SCOPED_TRACE(std::to_string(font_size) + " pt, " + std::to_string(int(side)) + " px");
            const auto g = GaugeLayout::for_size(QSizeF(side, side));
            for (double end : {-135.0, 135.0}) {
                const auto pts = g.needle(end);
                const QPolygonF needle(QList<QPointF>(pts.begin(), pts.end()));
                for (int tick = 0; tick <= 50; tick += 10) {
                    const QRectF label = g.number_rect(tick, box);
                    EXPECT_FALSE(needle.intersects(QPolygonF(label))) << "needle at " << end << ", label " << tick;
                }
            }
            const QRectF zero = g.number_rect(0, box), hundred = g.number_rect(50, box);
            EXPECT_FALSE(zero.intersects(g.unit_rect()));
            EXPECT_FALSE(hundred.intersects(g.unit_rect()));
            if (side >= 220.0) {
                EXPECT_FALSE(zero.intersects(hundred));
            }
            // Still on the dial plate, beside the ends of the scale.
            for (const QRectF& r : {zero, hundred})
                for (const QPointF& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                    EXPECT_LT(std::hypot(corner.x() - g.centre.x(), corner.y() - g.centre.y()), g.r);
            EXPECT_LT(zero.center().x(), g.centre.x());
            EXPECT_GT(hundred.center().x(), g.centre.x());
        }
    }
    load_appearance(dir.filePath(QStringLiteral("missing.json")));
}
