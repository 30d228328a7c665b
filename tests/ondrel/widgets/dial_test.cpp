#include "event_helpers.h"
#include "ondrel/widgets/instrument_dial.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace ondrel;
namespace dm = ondrel::dial_math;

namespace {

QList<double> emitted(const QSignalSpy& spy) {
    QList<double> out;
    for (const auto& args : spy) out << args.at(0).toDouble();
    return out;
}

// A dial of the editors' size hint: knob centre (60, 59), radius 55.
struct DialFixture : ::testing::Test {
    void make(double lo, double hi, double value, bool log = false) {
        dial = std::make_unique<InstrumentDial>(QStringLiteral("Amplitude"), lo, hi, value, log);
        dial->resize(120, 140);
    }
    std::unique_ptr<InstrumentDial> dial;
};

}  // namespace

TEST(DialMath, LinearAndLogMappingRoundTrip) {
    struct Case {
        double lo, hi, value, ratio;
        bool log;
    };
    const Case cases[] = {
        {0.0, 10.0, 5.0, 0.5, false},
        {0.0, 10.0, 0.0, 0.0, false},
        {-5.0, 5.0, 2.5, 0.75, false},
        {1000.0, 192000.0, 1000.0, 0.0, true},
        {1000.0, 192000.0, 192000.0, 1.0, true},
        {1000.0, 192000.0, std::sqrt(1000.0 * 192000.0), 0.5, true},
        {1.0, 1000.0, 10.0, 1.0 / 3.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(dm::value_to_ratio(c.value, c.lo, c.hi, c.log), c.ratio, 1e-12);
        EXPECT_NEAR(dm::ratio_to_value(c.ratio, c.lo, c.hi, c.log), c.value, 1e-9 * std::abs(c.value) + 1e-12);
    }
    // Ratios outside [0, 1] are clamped before mapping back.
    EXPECT_DOUBLE_EQ(dm::ratio_to_value(1.7, 0.0, 10.0, false), 10.0);
    EXPECT_DOUBLE_EQ(dm::ratio_to_value(-0.3, 1000.0, 192000.0, true), 1000.0);
    // A zero span maps every value to the minimum stop.
    EXPECT_EQ(dm::value_to_ratio(3.0, 3.0, 3.0, false), 0.0);
    EXPECT_EQ(dm::value_to_ratio(3.0, 3.0, 3.0, true), 0.0);
    // Angles: minimum at 225 (upper left), middle straight right (360), maximum at 495 (lower left).
    EXPECT_DOUBLE_EQ(dm::ratio_to_angle(0.0), 225.0);
    EXPECT_DOUBLE_EQ(dm::ratio_to_angle(0.5), 360.0);
    EXPECT_DOUBLE_EQ(dm::ratio_to_angle(1.0), 495.0);
}

TEST(DialMath, CoercionRoundsHalfToEvenThenClamps) {
    EXPECT_EQ(dm::coerce(2.5, 0, 10, true), 2.0);
    EXPECT_EQ(dm::coerce(3.5, 0, 10, true), 4.0);
    EXPECT_EQ(dm::coerce(-2.5, -10, 10, true), -2.0);
    EXPECT_EQ(dm::coerce(2.5, 0, 10, false), 2.5);
    EXPECT_EQ(dm::coerce(11.0, 0, 10, false), 10.0);
    EXPECT_EQ(dm::coerce(-1.0, 0, 10, false), 0.0);
    // Inverted range: always the minimum.
    EXPECT_EQ(dm::coerce(5.0, 10, 0, false), 10.0);
    EXPECT_EQ(dm::coerce(-50.0, 10, 0, false), 10.0);
}

TEST(DialMath, PointerAnglesAndGapSnapping) {
    struct Case {
        double dx, dy;
        double ratio;
    };
    const Case cases[] = {
        {30, 0, 0.5},            // straight right: middle of the sweep
        {0, -30, 45.0 / 270.0},  // straight up
        {0, 30, 225.0 / 270.0},  // straight down
        {-30, -30, 0.0},         // upper left: the minimum
        {-30, 30, 1.0},          // lower left: the maximum
        {-30, 0, 0.0},           // exact middle of the gap snaps to the minimum
        {-30, 3, 1.0},           // gap, just below nine o'clock: nearer the maximum
        {-30, -3, 0.0},          // gap, just above nine o'clock: nearer the minimum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        const auto r = dm::ratio_at_offset(c.dx, c.dy);
        ASSERT_TRUE(r.has_value());
        EXPECT_NEAR(*r, c.ratio, 1e-12);
    }
    // Within 2 px of the centre nothing is picked.
    EXPECT_FALSE(dm::ratio_at_offset(1, 1).has_value());
    EXPECT_FALSE(dm::ratio_at_offset(0, 0).has_value());
    EXPECT_TRUE(dm::ratio_at_offset(2, 0).has_value());
}

TEST(DialGeometry, KnobSquareCaptionAndMarks) {
    const auto g = DialGeometry::for_size(QSizeF(120, 140));
    EXPECT_EQ(g.knob, QRectF(5, 4, 110, 110));
    EXPECT_EQ(g.centre, QPointF(60, 59));
    EXPECT_DOUBLE_EQ(g.radius, 55.0);
    EXPECT_EQ(g.caption, QRectF(0, 116, 120, 18));
    // The dimple of the middle value sits straight right at 0.62 radius.
    const QPointF d = g.dimple_centre(0.5);
    EXPECT_NEAR(d.x(), 60 + 0.62 * 55, 1e-9);
    EXPECT_NEAR(d.y(), 59, 1e-9);
    EXPECT_NEAR(g.dimple_radius(), 0.13 * 55, 1e-12);
    // End stops at radius + 5: minimum upper left, maximum lower left.
    const QPointF lo = g.end_stop(0.0), hi = g.end_stop(1.0);
    EXPECT_LT(lo.x(), 60);
    EXPECT_LT(lo.y(), 59);
    EXPECT_LT(hi.x(), 60);
    EXPECT_GT(hi.y(), 59);
    EXPECT_NEAR(std::hypot(lo.x() - 60, lo.y() - 59), 60.0, 1e-9);
    // A wide, short widget: the knob follows the height and is centred horizontally.
    const auto wide = DialGeometry::for_size(QSizeF(300, 130));
    EXPECT_EQ(wide.knob, QRectF((300 - 100) / 2.0, 4, 100, 100));
}

TEST_F(DialFixture, ConstructionCoercesSilentlyAndSetsFlags) {
    make(0, 10, 42);
    EXPECT_EQ(dial->value(), 10.0);
    EXPECT_FALSE(dial->isInteger());
    EXPECT_FALSE(dial->isLog());
    EXPECT_EQ(dial->minimumSize(), QSize(108, 128));
    EXPECT_EQ(dial->sizeHint(), QSize(120, 140));
    EXPECT_EQ(dial->cursor().shape(), Qt::PointingHandCursor);

    EXPECT_TRUE(InstrumentDial("", 1000, 192000, 48000, true).isLog());
    EXPECT_FALSE(InstrumentDial("", 0, 192000, 48000, true).isLog());
    EXPECT_FALSE(InstrumentDial("", -1, 10, 1, true).isLog());
}

TEST_F(DialFixture, SetValueEmitsOnlyEffectiveChangesWithEmitFlag) {
    make(0, 10, 5);
    QSignalSpy spy(dial.get(), &InstrumentDial::valueChanged);
    dial->setValue(5.0 + 5e-13);  // within 1e-12: no change, no signal
    EXPECT_EQ(spy.count(), 0);
    dial->setValue(7.0, false);
    EXPECT_EQ(dial->value(), 7.0);
    EXPECT_EQ(spy.count(), 0);
    dial->setValue(12.0);
    EXPECT_EQ(emitted(spy), QList<double>{10.0});
    dial->setValue(10.0);  // same value again
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(DialFixture, SetRangeClampsWithOrWithoutSignal) {
    make(0, 100, 80);
    QSignalSpy spy(dial.get(), &InstrumentDial::valueChanged);
    dial->setRange(0, 50);
    EXPECT_EQ(dial->value(), 50.0);
    EXPECT_EQ(emitted(spy), QList<double>{50.0});
    dial->setRange(0, 20, false);
    EXPECT_EQ(dial->value(), 20.0);
    EXPECT_EQ(spy.count(), 1);
    dial->setRange(0, 200);  // value still inside: nothing to report
    EXPECT_EQ(dial->value(), 20.0);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(DialFixture, LogFlagIsClearedByNonPositiveBoundAndNeverComesBack) {
    make(1000, 192000, 48000, true);
    ASSERT_TRUE(dial->isLog());
    dial->setRange(2000, 96000, false);
    EXPECT_TRUE(dial->isLog());
    dial->setRange(0, 96000, false);
    EXPECT_FALSE(dial->isLog());
    dial->setRange(1000, 192000, false);
    EXPECT_FALSE(dial->isLog());
    EXPECT_NEAR(dial->ratio(), (48000.0 - 1000.0) / 191000.0, 1e-12);
}

TEST_F(DialFixture, IntegerModeReappliesValueSilently) {
    make(0, 10, 2.5);
    QSignalSpy spy(dial.get(), &InstrumentDial::valueChanged);
    dial->setInteger(true);
    EXPECT_TRUE(dial->isInteger());
    EXPECT_EQ(dial->value(), 2.0);
    dial->setValue(3.5);
    EXPECT_EQ(dial->value(), 4.0);
    EXPECT_EQ(emitted(spy), QList<double>{4.0});
}

TEST_F(DialFixture, PressAndDragApplyThePointer) {
    make(0, 270, 100);
    QSignalSpy spy(dial.get(), &InstrumentDial::valueChanged);
    // Within 2 px of the centre (60, 59): nothing.
    EXPECT_TRUE(instr_test::press(dial.get(), QPointF(61, 60)));
    EXPECT_EQ(dial->value(), 100.0);
    EXPECT_EQ(spy.count(), 0);
    // Straight up: 45 degrees into the sweep.
    EXPECT_TRUE(instr_test::press(dial.get(), QPointF(60, 20)));
    EXPECT_NEAR(dial->value(), 45.0, 1e-9);
    // Dragging with the button held follows the pointer: straight right is the middle.
    EXPECT_TRUE(instr_test::move(dial.get(), QPointF(100, 59)));
    EXPECT_NEAR(dial->value(), 135.0, 1e-9);
    // Gap: straight left snaps to the minimum, a bit below to the maximum.
    instr_test::move(dial.get(), QPointF(20, 59));
    EXPECT_EQ(dial->value(), 0.0);
    instr_test::move(dial.get(), QPointF(20, 63));
    EXPECT_EQ(dial->value(), 270.0);
    ASSERT_EQ(spy.count(), 4);
    // Moves without the left button and other buttons are not the dial's business.
    EXPECT_FALSE(instr_test::move(dial.get(), QPointF(100, 59), Qt::NoButton));
    EXPECT_FALSE(instr_test::press(dial.get(), QPointF(100, 59), Qt::RightButton));
    EXPECT_EQ(dial->value(), 270.0);
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(DialFixture, PressInIntegerModeRounds) {
    make(0, 10, 0);
    dial->setInteger(true);
    instr_test::press(dial.get(), QPointF(60, 20));  // ratio 1/6 -> 1.67 -> 2
    EXPECT_EQ(dial->value(), 2.0);
}

TEST_F(DialFixture, WheelIsOneStepPerEvent) {
    make(0, 1, 0.5);
    QSignalSpy spy(dial.get(), &InstrumentDial::valueChanged);
    EXPECT_TRUE(instr_test::wheel(dial.get(), 120));
    EXPECT_NEAR(dial->value(), 0.52, 1e-12);
    EXPECT_TRUE(instr_test::wheel(dial.get(), 1200));  // a big delta is still one step
    EXPECT_NEAR(dial->value(), 0.54, 1e-12);
    EXPECT_TRUE(instr_test::wheel(dial.get(), -15));
    EXPECT_NEAR(dial->value(), 0.52, 1e-12);
    // A purely horizontal scroll steps down.
    EXPECT_TRUE(instr_test::wheel(dial.get(), 0, 120));
    EXPECT_NEAR(dial->value(), 0.50, 1e-12);
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(DialFixture, WheelStepsInIntegerAndLogModes) {
    make(0, 10000, 500);
    dial->setInteger(true);
    instr_test::wheel(dial.get(), 120);
    EXPECT_EQ(dial->value(), 510.0);
    dial->setRange(0, 100, false);
    dial->setValue(50, false);
    instr_test::wheel(dial.get(), -120);
    EXPECT_EQ(dial->value(), 49.0);

    make(1000, 192000, 48000, true);
    instr_test::wheel(dial.get(), 120);
    const double factor = std::pow(192.0, 0.03);
    EXPECT_NEAR(dial->value(), 48000 * factor, 1e-6);
    EXPECT_NEAR(factor, 1.171, 1e-3);
    instr_test::wheel(dial.get(), -120);
    EXPECT_NEAR(dial->value(), 48000, 1e-6);
    // At the top the step is clamped and nothing is emitted.
    dial->setValue(192000, false);
    QSignalSpy spy(dial.get(), &InstrumentDial::valueChanged);
    instr_test::wheel(dial.get(), 120);
    EXPECT_EQ(dial->value(), 192000.0);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(DialFixture, ArrowAndPageKeysStepLikeTheWheel) {
    make(0, 1, 0.5);
    EXPECT_EQ(dial->focusPolicy(), Qt::TabFocus);
    QSignalSpy spy(dial.get(), &InstrumentDial::valueChanged);
    struct Case {
        int key;
        double expected;
    };
    const Case cases[] = {{Qt::Key_Up, 0.52},   {Qt::Key_Right, 0.54}, {Qt::Key_PageUp, 0.56},
                          {Qt::Key_Down, 0.54}, {Qt::Key_Left, 0.52},  {Qt::Key_PageDown, 0.50}};
    for (const auto& c : cases) {
        EXPECT_TRUE(instr_test::key(dial.get(), c.key));
        EXPECT_NEAR(dial->value(), c.expected, 1e-12);
    }
    EXPECT_EQ(spy.count(), 6);
    EXPECT_FALSE(instr_test::key(dial.get(), Qt::Key_A));
    EXPECT_EQ(spy.count(), 6);
}

// The editors' frequency dial: log 1 to 24000, a readout of 4 significant
// digits (whole numbers from 1000). A coarse wheel step multiplies by 1.35.
TEST_F(DialFixture, CtrlWheelAndShiftArrowsStepByTheReadoutsLastDigit) {
    const auto four_digits = [](double v) {
        return std::fabs(v) >= 1000.0 ? 1.0 : std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 3);
    };
    make(1, 24000, 440, true);
    dial->setResolution(four_digits);
    const struct {
        int key;  // 0: the wheel
        int delta;
        Qt::KeyboardModifiers modifiers;
        double expected;
    } cases[] = {
        {0, 120, Qt::ControlModifier, 440.1},
        {0, -120, Qt::ControlModifier, 440.0},
        {0, -120, Qt::ControlModifier, 439.9},
        {Qt::Key_Up, 0, Qt::ShiftModifier, 440.0},
        {Qt::Key_Right, 0, Qt::ShiftModifier, 440.1},
        {Qt::Key_Down, 0, Qt::ShiftModifier, 440.0},
        {Qt::Key_Left, 0, Qt::ShiftModifier, 439.9},
        // A coarse step lands on the readout's digits too: 439.9 x 1.3532 = 595.3.
        {0, 120, Qt::NoModifier, 595.3},
    };
    for (const auto& c : cases) {
        if (c.key)
            EXPECT_TRUE(instr_test::key(dial.get(), c.key, c.modifiers));
        else
            EXPECT_TRUE(instr_test::wheel(dial.get(), c.delta, 0, c.modifiers));
        EXPECT_DOUBLE_EQ(dial->value(), c.expected);
    }
    // Across a decade the digit follows the readout: 999.9 -> 1000 -> 1001.
    dial->setValue(999.9, false);
    instr_test::wheel(dial.get(), 120, 0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(dial->value(), 1000.0);
    instr_test::wheel(dial.get(), 120, 0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(dial->value(), 1001.0);
    // Page keys stay coarse with Shift.
    instr_test::key(dial.get(), Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(dial->value(), std::round(1001.0 * std::pow(24000.0, 0.03)));

    // Without a readout's resolution a fine step is a tenth of a coarse one;
    // in integer mode it is one.
    make(0, 1, 0.5);
    instr_test::wheel(dial.get(), 120, 0, Qt::ControlModifier);
    EXPECT_NEAR(dial->value(), 0.502, 1e-12);
    make(0, 10000, 500);
    dial->setInteger(true);
    instr_test::key(dial.get(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(dial->value(), 501.0);
}

TEST_F(DialFixture, PaintingPutsTheDimpleAtTheValueAndLeavesAnEmptyCaptionBlank) {
    make(0, 1, 0.5);
    dial->setLabel(QString());
    const QImage img = dial->grab().toImage();
    const auto g = DialGeometry::for_size(QSizeF(dial->size()));
    // The dimple is darker than the face around it; at the mirrored spot there is only face.
    const QPointF d = g.dimple_centre(0.5);
    const QPointF mirror(2 * g.centre.x() - d.x(), d.y());
    const int dimple_grey = qGray(img.pixel(d.toPoint() + QPoint(3, 3)));
    const int face_grey = qGray(img.pixel(mirror.toPoint()));
    EXPECT_LT(dimple_grey, face_grey - 20);
    // Nothing is drawn in the caption strip.
    const QRgb background = img.pixel(0, img.height() - 1);
    for (int y = img.height() - 22; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ASSERT_EQ(img.pixel(x, y), background) << x << "," << y;
    // With a caption, the strip carries text.
    dial->setLabel(QStringLiteral("Amplitude"));
    const QImage labelled = dial->grab().toImage();
    int differing = 0;
    for (int y = img.height() - 22; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) differing += labelled.pixel(x, y) != background;
    EXPECT_GT(differing, 20);
}

TEST(DialFocus, RingOnlyForKeyboardFocus) {
    QWidget window;
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* dial = new InstrumentDial("Amplitude", 0, 1, 0.5, false, &window);
    dial->setGeometry(0, 0, 120, 140);
    other->setGeometry(0, 150, 10, 10);
    window.resize(130, 170);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto g = DialGeometry::for_size(QSizeF(120, 140));
    // A point on the ring just outside the recess, away from the end stops.
    const QPoint on_ring(int(g.centre.x() + g.radius + 4.5), int(g.centre.y()));
    const QRgb plain = dial->grab().toImage().pixel(on_ring);

    dial->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(dial->hasFocus());
    EXPECT_EQ(dial->grab().toImage().pixel(on_ring), plain);

    other->setFocus(Qt::OtherFocusReason);
    dial->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(dial->hasFocus());
    EXPECT_NE(dial->grab().toImage().pixel(on_ring), plain);

    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(dial->grab().toImage().pixel(on_ring), plain);
}
