#include "app/application.h"

#include <QMessageBox>

namespace velcrest {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Velcrest"));
    setApplicationDisplayName(QStringLiteral("Velcrest"));
    setApplicationVersion(QStringLiteral(VELCREST_VERSION));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(std::runtime_error("Unknown error"));
    }
    return false;
}

QString Application::ReportText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') {
        return message + u'.';
    }
    return message;
}

void Application::ShowException(const std::exception& error) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Velcrest"),
                    ReportText(QString::fromUtf8(error.what())), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

} // namespace velcrest
