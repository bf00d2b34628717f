#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace velcrest {

// Runs a window's activation handler once per showing: when the window first becomes the
// active window after it was shown. Window managers activate a window again when a modal
// dialog over it closes, sometimes more than once; those activations run nothing.
class OncePerShowing : public QObject {
public:
    OncePerShowing(QWidget* window, std::function<void()> handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> handler_;
    bool armed_ = false;
};

} // namespace velcrest
