#include "app/formState.h"

#include "app/application.h"
#include "app/regIniFile.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace velcrest {

FormState::FormState(QWidget* window, RegIniFile& store)
    : QObject(window), window_(window), store_(store),
      section_(window->objectName().toStdString() + "FormState") {
    window->installEventFilter(this);
}

void FormState::FormCreate() {
    // Qt leaves an unplaced window to the window manager, so the flag decides nothing here;
    // reading it opens the store, which creates the settings key on a first run.
    (void)store_.ReadBool(section_, "Saved", false);
}

std::int32_t FormState::ReadInteger(const char* name, std::int32_t defaultValue) {
    return store_.ReadInteger(section_, name, defaultValue);
}

void FormState::RestoreState() {
    const QRect current = window_->geometry();
    const int left = ReadInteger("Left", current.left());
    const int top = ReadInteger("Top", current.top());
    const int right = ReadInteger("Right", left + current.width());
    const int bottom = ReadInteger("Bottom", top + current.height());

    const QRect normal(QPoint(left, top), QSize(right - left, bottom - top));
    if (QGuiApplication::screenAt(normal.topLeft()) == nullptr) {
        // Moved with its frame, whose corner goes to the desktop's origin.
        window_->resize(normal.size());
        window_->move(0, 0);
    } else if (normal != current) {
        // Without a record the window manager keeps choosing where the window goes.
        window_->setGeometry(normal);
    }
    if (store_.ReadBool(section_, "Maximized", false)) {
        window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
    }
}

void FormState::SaveState() {
    const bool maximized = window_->isMaximized();
    const QRect normal =
        maximized || window_->isFullScreen() ? window_->normalGeometry() : window_->geometry();
    try {
        store_.WriteBool(section_, "Maximized", maximized);
        store_.WriteInteger(section_, "Left", normal.left());
        store_.WriteInteger(section_, "Top", normal.top());
        store_.WriteInteger(section_, "Right", normal.left() + normal.width());
        store_.WriteInteger(section_, "Bottom", normal.top() + normal.height());
        store_.WriteBool(section_, "Saved", true);
    } catch (const std::exception& error) {
        Application::ShowError(QString::fromUtf8(error.what()));
    }
}

bool FormState::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && !event->spontaneous() && !restored_) {
        restored_ = true;
        Application::RunReportingErrors([this] { RestoreState(); });
    } else if (event->type() == QEvent::Close) {
        SaveState();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velcrest
