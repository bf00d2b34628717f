#include "app/application.h"

#include <QMessageBox>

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
    RunReportingErrors([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

QString Application::ReportText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') {
        return message + u'.';
    }
    return message;
}

void Application::ShowException(const std::exception& error) {
    ShowError(ReportText(QString::fromUtf8(error.what())));
}

void Application::ShowError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Velcrest"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

} // namespace velcrest
