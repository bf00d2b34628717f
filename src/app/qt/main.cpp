#include "app/qt/application.h"
#include "app/startup.h"
#include "app/unattended.h"
#include "job/history.h"
#include "platform/console.h"
#include "settings/utils.h"
#include "ui/qt/mainForm.h"
#include "ui/qt/qtDialogs.h"

#include <QIcon>

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler qtMessages = nullptr;

// Qt aborts when it finds no display to show windows on; say what to do instead.
void ExplainMissingDisplay(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type != QtFatalMsg) {
        qtMessages(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n\n%s", qUtf8Printable(message),
                 "Velcrest is a desktop program and could not open a window: no display was "
                 "found.\nStart it from a desktop session, over SSH with X forwarding (ssh -X), "
                 "or in a virtual display:\n    xvfb-run -a velcrest\n");
    std::exit(EXIT_FAILURE);
}

} // namespace

int main(int argc, char** argv) {
    // --run and the like need no display.
    if (const auto status = velcrest::RunCommandLine(
            {argv, argv + argc}, velcrest::StandardOutput(), velcrest::StandardError())) {
        return *status;
    }
    velcrest::UseSettingsRegistry(velcrest::OpenPlatformKeyStore());

    qtMessages = qInstallMessageHandler(ExplainMissingDisplay);
    velcrest::Application app(argc, argv);
    qInstallMessageHandler(qtMessages);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/velcrest/velcrest.png")));

    velcrest::History history;
    velcrest::QtDialogs dialogs(&history);
    if (!velcrest::SettingsUsableAtStart(velcrest::SettingsRegistry(), dialogs)) {
        return EXIT_FAILURE;
    }
    velcrest::QtMainForm frmMain(dialogs, &history);
    frmMain.show();
    // Desktops activate a new window themselves; a display without a window manager does not.
    frmMain.activateWindow();
    const int status = velcrest::Application::exec();
    // Copiers still running go on by themselves; what became of them is not known here.
    velcrest::PendingRuns::RecordOutcomesLost(history);
    return status;
}
