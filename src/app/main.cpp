/*
 * Installs the platform's key store as the settings store, then starts the Qt application, shows
 * one message box and exits with 0 once it is closed.
 */
#include "app/application.h"
#include "settings/utils.h"

#include <QMessageBox>

int main(int argc, char** argv) {
    velcrest::UseSettingsRegistry(velcrest::OpenPlatformKeyStore());
    velcrest::Application app(argc, argv);
    QMessageBox::information(nullptr, QStringLiteral("Velcrest"),
                             QStringLiteral("Velcrest is being built: its main window is not "
                                            "there yet. The settings store is ready."));
    return 0;
}
