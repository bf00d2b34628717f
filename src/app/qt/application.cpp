#include "app/qt/application.h"

#include "ui/dialogs.h"
#include "ui/qt/qtDialogs.h"

namespace velcrest {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // The title is the application's name. No display name is set: Qt would append it to
    // every window's caption.
    setApplicationName(QStringLiteral("Velcrest"));
    setApplicationVersion(QStringLiteral(VELCREST_VERSION));
    setDesktopFileName(QStringLiteral("velcrest"));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunReportingErrors(QtDialogs::ShowErrorBox,
                       [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace velcrest
