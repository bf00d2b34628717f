/*
 * Shows a modal information box over the visible main window, which is found among the top-level
 * windows by its object name.
 */
#include "settings/notice.h"

#include <QApplication>
#include <QMessageBox>

namespace velcrest {

namespace {

// The application's main window, over which notices are centred.
QWidget* MainWindow() {
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->objectName() == QLatin1String("frmMain") && window->isVisible()) {
            return window;
        }
    }
    // Without a visible main window the active one serves; if that is null too, the box has no
    // parent.
    return QApplication::activeWindow();
}

} // namespace

void ShowInformation(const std::string& message) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                    QString::fromStdString(message), QMessageBox::Ok, MainWindow());
    box.exec();
}

} // namespace velcrest
