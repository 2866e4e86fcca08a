#pragma once
// Mouse and key events delivered straight to a widget, as a person's pointer and keyboard would
// send them, for the tests of the Hive controls.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace tl::test {

inline void mouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, modifiers);
    QCoreApplication::sendEvent(&widget, &event);
}

inline void press(QWidget& w, QPointF at, Qt::KeyboardModifiers m = Qt::NoModifier) { mouse(w, QEvent::MouseButtonPress, at, m); }
inline void drag(QWidget& w, QPointF at, Qt::KeyboardModifiers m = Qt::NoModifier) { mouse(w, QEvent::MouseMove, at, m); }
inline void release(QWidget& w, QPointF at) { mouse(w, QEvent::MouseButtonRelease, at); }
inline void click(QWidget& w, QPointF at) {
    press(w, at);
    release(w, at);
}

inline void key(QWidget& widget, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &up);
}

}  // namespace tl::test
