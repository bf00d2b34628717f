#include "settings/utils.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
    velcrest::UseSettingsRegistry(velcrest::OpenPlatformKeyStore());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velcrest"));
    QMessageBox::information(nullptr, QStringLiteral("Velcrest"),
                             QStringLiteral("Velcrest is being built: its main window is not "
                                            "there yet. The settings store is ready."));
    return 0;
}
