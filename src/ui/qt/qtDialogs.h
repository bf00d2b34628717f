#pragma once

#include "platform/drives.h"
#include "ui/dialogs.h"

class QWidget;

namespace velcrest {

// The notices, pickers and modal windows of the Qt program. Each window is made afresh for
// each showing, centred over the main window, and destroyed when it closes.
class QtDialogs : public Dialogs {
public:
    // The drive table the copy options dialog and the job read; tests give fixtures.
    explicit QtDialogs(DriveSources drives = {});

    void ShowInformation(const std::string& text) override;
    void ShowError(const std::string& text) override;
    std::optional<std::string> SelectFolder(const std::string& startAt) override;
    std::optional<std::string> SelectExecutable(const std::string& folder) override;
    bool RunStart() override;
    void RunProcessing() override;
    void RunSettings() override;
    bool OpenUrl(const std::string& url) override;
    bool AskSetAsideSettings(const std::string& problem) override;

    // The window that modal windows are centred over: the main window while it is shown.
    static QWidget* MainWindow();

    // The error message box captioned "Velcrest", over the active window.
    static void ShowErrorBox(const std::string& text);

private:
    DriveSources drives_;
};

} // namespace velcrest
