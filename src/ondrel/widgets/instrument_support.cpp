/*
 * Makes shared focus and wheel decisions for the painted instruments and exposes them to assistive
 * technology. Once the factory is installed, Qt gets an InstrumentAccessible for a dial, tumbler
 * or gauge. That object stores no value of its own: reads ask the widget each time, and writes go
 * through the widget's own setter. A widget must store its new value before calling
 * notify_value_changed, because the event carries whatever the widget reports at that moment.
 */
#include "ondrel/widgets/instrument_support.h"

#include "ondrel/widgets/circular_gauge.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <algorithm>

#include "ondrel/look/style.h"

namespace ondrel::instrument_detail {

QFont instrument_font(int nominal_size, int weight) {
    return ui_font(nominal_size, weight);
}

// The Active group is named explicitly, so the ring keeps its colour when the window is inactive.
QColor focus_colour(const QWidget* widget) {
    return widget->palette().color(QPalette::Active, QPalette::Highlight);
}

// Focus gained by a mouse click or by activating the window gives false.
bool is_keyboard_focus(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// Climbs from the parent and stops at the window, which is not tested itself. An inner area whose
// content fits does not end the search, so an outer one that can scroll still claims the wheel. A
// null control gives false.
bool wheel_scrolls_instead(const QWidget* control) {
    if (!control || control->hasFocus()) return false;
    for (const QWidget* w = control->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(w);
        if (!area) continue;
        for (const QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
            if (bar && bar->maximum() > bar->minimum()) return true;
    }
    return false;
}

namespace {

// Ten significant digits hide binary rounding noise: 0.1 + 0.2 reads as 0.3.
QString number_text(double value) {
    return QString::number(value, 'g', 10);
}

// Accessible face of an instrument: its name (explicit accessible name,
// otherwise its caption) and its current value through the value interface.
class InstrumentAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    InstrumentAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast moves the pointer to the second base class. Returning plain this through void*
        // would give Qt the address of the wrong base.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            QString name = widget()->accessibleName();
            if (name.isEmpty()) {
                if (auto* dial = qobject_cast<const InstrumentDial*>(widget()))
                    name = dial->label();
                else if (auto* gauge = qobject_cast<const CircularGauge*>(widget()))
                    name = gauge->label();
            }
            return name;
        }
        if (t == QAccessible::Value) return value_text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (qobject_cast<const CircularGauge*>(widget())) {
            s.readOnly = true;
            s.focusable = false;
        }
        return s;
    }

    // The tumbler reports its index, which fits the bounds 0 to count - 1 given below; its wording
    // is available only as text.
    QVariant currentValue() const override {
        if (auto* dial = qobject_cast<const InstrumentDial*>(widget())) return dial->value();
        if (auto* tumbler = qobject_cast<const InstrumentTumbler*>(widget())) return tumbler->currentIndex();
        if (auto* gauge = qobject_cast<const CircularGauge*>(widget())) return gauge->value();
        return {};
    }

    void setCurrentValue(const QVariant& value) override {
        // Assistive technology drives the controls as a user would; the gauge
        // only displays.
        if (auto* dial = qobject_cast<InstrumentDial*>(widget())) {
            // Without the ok check, a variant that is not a number would read as 0 and turn the
            // control there.
            bool ok = false;
            const double v = value.toDouble(&ok);
            if (ok) dial->setValue(v, true);
        } else if (auto* tumbler = qobject_cast<InstrumentTumbler*>(widget())) {
            bool ok = false;
            const int i = value.toInt(&ok);
            if (ok) tumbler->setCurrentIndex(i, true);
        }
    }

    QVariant maximumValue() const override {
        if (auto* dial = qobject_cast<const InstrumentDial*>(widget())) return dial->maximum();
        // An empty tumbler reports 0 instead of -1, so the maximum does not fall below the
        // minimum.
        if (auto* tumbler = qobject_cast<const InstrumentTumbler*>(widget()))
            return std::max(0, int(tumbler->items().size()) - 1);
        if (auto* gauge = qobject_cast<const CircularGauge*>(widget())) return gauge->maximum();
        return {};
    }

    QVariant minimumValue() const override {
        if (auto* dial = qobject_cast<const InstrumentDial*>(widget())) return dial->minimum();
        if (qobject_cast<const InstrumentTumbler*>(widget())) return 0;
        if (auto* gauge = qobject_cast<const CircularGauge*>(widget())) return gauge->minimum();
        return {};
    }

    QVariant minimumStepSize() const override {
        if (auto* dial = qobject_cast<const InstrumentDial*>(widget())) return dial->isInteger() ? 1.0 : 0.0;
        if (qobject_cast<const InstrumentTumbler*>(widget())) return 1;
        return 0.0;
    }

private:
    // The tumbler gives the text in its centre row, not the index. The gauge is rounded to a whole
    // percentage: 42.4 reads as "42%".
    QString value_text() const {
        if (auto* dial = qobject_cast<const InstrumentDial*>(widget())) return number_text(dial->value());
        if (auto* tumbler = qobject_cast<const InstrumentTumbler*>(widget())) return tumbler->shownText();
        if (auto* gauge = qobject_cast<const CircularGauge*>(widget()))
            return QString::number(gauge->value(), 'f', 0) + QLatin1Char('%');
        return {};
    }
};

QAccessibleInterface* instrument_factory(const QString& /*class_name*/, QObject* object) {
    // The widget check is what makes the static_cast below valid. A null result leaves the object
    // to Qt's other factories.
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Only the exact classes: subclasses get asked again under their own name
    // and fall through to here as well, which is what we want.
    if (qobject_cast<InstrumentDial*>(object)) return new InstrumentAccessible(widget, QAccessible::Dial);
    if (qobject_cast<InstrumentTumbler*>(object)) return new InstrumentAccessible(widget, QAccessible::SpinBox);
    if (qobject_cast<CircularGauge*>(object)) return new InstrumentAccessible(widget, QAccessible::ProgressBar);
    return nullptr;
}

}  // namespace

void install_accessibility() {
    // The static is initialised once, so every instrument's constructor can call this without
    // registering the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(instrument_factory);
        return true;
    }();
    (void)installed;
}

void notify_value_changed(QWidget* widget) {
    // Leaves early when no assistive technology is listening, so ordinary value changes do not
    // create accessible interfaces.
    if (!QAccessible::isActive()) return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (!iface) return;
    QVariant value;
    if (auto* v = iface->valueInterface()) value = v->currentValue();
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

}  // namespace ondrel::instrument_detail
