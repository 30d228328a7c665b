// Shared pieces of the painted instruments: the interface font they paint
// with, the focus ring colour and their accessibility interfaces.
#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace ondrel::instrument_detail {

// The interface font at a nominal size measured against 12 points (weight 50
// normal, 75 bold), read from the current appearance at each call.
QFont instrument_font(int nominal_size, int weight = 50);

// Colour of the keyboard-focus ring: the palette's highlight (the accent).
QColor focus_colour(const QWidget* widget);

// Whether a focus change came from the keyboard (Tab, Backtab, shortcut).
bool is_keyboard_focus(Qt::FocusReason reason);

// Whether a wheel event over the control belongs to the scroll area around it
// rather than to the control: the control has no keyboard focus and an
// enclosing scroll area (within its window) can scroll. A pointer resting on
// a faceplate that the wheel scrolls must not turn whatever passes under it.
bool wheel_scrolls_instead(const QWidget* control);

// Registers the accessibility factory of the three instruments (idempotent).
void install_accessibility();

// Tells assistive technology that the widget's value changed.
void notify_value_changed(QWidget* widget);

}  // namespace ondrel::instrument_detail
