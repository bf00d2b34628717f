/*
 * Filters a window's events to call the handler at its first activation after a show that the
 * window system did not cause.
 */
#include "ui/activation.h"

#include <QEvent>
#include <QWidget>

namespace velcrest {

OncePerShowing::OncePerShowing(QWidget* window, std::function<void()> handler)
    : QObject(window), handler_(std::move(handler)) {
    window->installEventFilter(this);
}

bool OncePerShowing::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        armed_ = true;
    } else if (event->type() == QEvent::WindowActivate && armed_) {
        // Disarmed first, as the handler may itself cause another activation.
        armed_ = false;
        handler_();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velcrest
