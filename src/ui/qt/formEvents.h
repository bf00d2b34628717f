#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace velcrest {

// Reports a window's showing and its activations to the window's behaviour, which decides
// what an activation means (its handler runs once per showing).
template <typename Form> class FormEvents : public QObject {
public:
    FormEvents(QWidget* window, Form& form) : QObject(window), form_(form) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            form_.FormShow();
        } else if (event->type() == QEvent::WindowActivate) {
            form_.FormActivate();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Form& form_;
};

} // namespace velcrest
