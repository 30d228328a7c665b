// Synthetic input events delivered straight to a widget.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace instr_test {

// Builds mouse, wheel and key events and sends them synchronously, so the widget has handled an
// event by the time the helper returns. press, move and release share send_mouse and differ in
// which button caused the event and which are still held. Each helper clears the accepted flag
// before sending and returns it afterwards, so true means that a handler accepted the event.
inline bool send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent ev(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    ev.setAccepted(false);
    QApplication::sendEvent(w, &ev);
    return ev.isAccepted();
}

inline bool press(QWidget* w, QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
    return send_mouse(w, QEvent::MouseButtonPress, pos, button, button);
}
inline bool move(QWidget* w, QPointF pos, Qt::MouseButtons held = Qt::LeftButton) {
    return send_mouse(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}
inline bool release(QWidget* w, QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
    return send_mouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

// One wheel event with the given angle deltas (120 = one notch).
inline bool wheel(QWidget* w, int dy, int dx = 0, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF pos(w->width() / 2.0, w->height() / 2.0);
    // The pixel delta stays empty, so a handler has only the angle delta to go by. QPoint takes x
    // first, the reverse of this helper's parameters.
    QWheelEvent ev(pos, w->mapToGlobal(pos), QPoint(), QPoint(dx, dy), Qt::NoButton, modifiers, Qt::NoScrollPhase,
                   false);
    ev.setAccepted(false);
    QApplication::sendEvent(w, &ev);
    return ev.isAccepted();
}

inline bool key(QWidget* w, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent ev(QEvent::KeyPress, k, modifiers);
    ev.setAccepted(false);
    QApplication::sendEvent(w, &ev);
    return ev.isAccepted();
}

}  // namespace instr_test
