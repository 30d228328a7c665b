/*
 * Checks what a screen reader or similar tool gets from three instrument widgets through Qt's
 * accessibility interfaces. Each test builds a widget, asks QAccessible for its interface,
 * compares role, name and value text, then writes through the value interface and looks at the
 * effect on the widget itself. The tests create widgets but no QApplication, so one must exist
 * before they run.
 */
#include "ondrel/settings/app_config.h"
#include "ondrel/widgets/circular_gauge.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ondrel;

TEST(InstrumentAccessibility, DialHasNameRoleAndDrivableValue) {
    InstrumentDial dial(QStringLiteral("Sampling frequency"), 1000, 192000, 48000, true);
    // Qt's accessibility cache owns the returned interface, so the test must not delete it.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&dial);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Dial);
    EXPECT_EQ(iface->text(QAccessible::Name), "Sampling frequency");
    EXPECT_EQ(iface->text(QAccessible::Value), "48000");
    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toDouble(), 48000.0);
    EXPECT_EQ(value->minimumValue().toDouble(), 1000.0);
    EXPECT_EQ(value->maximumValue().toDouble(), 192000.0);
    EXPECT_TRUE(iface->state().focusable);

    // Assistive technology sets the value like a user: coerced, with a signal.
    QSignalSpy spy(&dial, &InstrumentDial::valueChanged);
    // 500000 lies above the dial's maximum of 192000 and is cut to it, and the change is signalled
    // once.
    value->setCurrentValue(500000.0);
    EXPECT_EQ(dial.value(), 192000.0);
    EXPECT_EQ(spy.count(), 1);

    // An explicit accessible name wins over the caption.
    dial.setAccessibleName(QStringLiteral("Sampling frequency dial"));
    // The interface obtained before the name changed reports the new one, so it reads the widget
    // at each query.
    EXPECT_EQ(iface->text(QAccessible::Name), "Sampling frequency dial");
}

TEST(InstrumentAccessibility, TumblerReportsItsTextAndIndex) {
    InstrumentTumbler tumbler(sample_count_items());
    tumbler.setAccessibleName(QStringLiteral("Number of samples"));
    tumbler.setCurrentText("4096", false);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&tumbler);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::SpinBox);
    EXPECT_EQ(iface->text(QAccessible::Name), "Number of samples");
    EXPECT_EQ(iface->text(QAccessible::Value), "4096");
    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(value, nullptr);
    // The number is the item's index and the text is the item: 4096 is fifth in 256, 512, 1024,
    // 2048, 4096, hence 4. Eleven items give the range 0 to 10.
    EXPECT_EQ(value->currentValue().toInt(), 4);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 10);
    QSignalSpy spy(&tumbler, &InstrumentTumbler::indexChanged);
    // Index 6 is 256 doubled six times, 16384.
    value->setCurrentValue(6);
    EXPECT_EQ(tumbler.currentText(), "16384");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(iface->text(QAccessible::Value), "16384");
}

TEST(InstrumentAccessibility, GaugeIsAReadOnlyProgressBar) {
    CircularGauge gauge;
    gauge.setAccessibleName(QStringLiteral("The percentage (%) synthesized signal"));
    gauge.setValue(40, false);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&gauge);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ProgressBar);
    EXPECT_EQ(iface->text(QAccessible::Name), "The percentage (%) synthesized signal");
    // The text carries the percent sign, while the numeric value below is the plain 40.
    EXPECT_EQ(iface->text(QAccessible::Value), "40%");
    EXPECT_TRUE(iface->state().readOnly);
    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toDouble(), 40.0);
    EXPECT_EQ(value->maximumValue().toDouble(), 100.0);
    value->setCurrentValue(90.0);  // display only
    EXPECT_EQ(gauge.value(), 40.0);
}
