#pragma once

#include "platform/drives.h"
#include "ui/dialogs.h"

class QWidget;

namespace velcrest {

class History;

// Posts work to the application's event loop, from any thread. One for the whole process,
// never destroyed: a copier's watcher thread may post its news while the program ends.
class QtUiThread : public UiThread {
public:
    static QtUiThread& Instance();
    void Post(std::function<void()> task) override;

private:
    QtUiThread() = default;
};

// The notices, pickers and modal windows of the Qt program. Each window is made afresh for
// each showing, centred over the main window, and destroyed when it closes.
class QtDialogs : public Dialogs {
public:
    // The job window records its runs in `history` when one is given. The drive table the
    // copy options and restore dialogs and the job read; tests give fixtures.
    explicit QtDialogs(History* history = nullptr, DriveSources drives = {});

    void ShowInformation(const std::string& text) override;
    void ShowError(const std::string& text) override;
    std::optional<std::string> SelectFolder(const std::string& startAt) override;
    std::optional<std::string> SelectExecutable(const std::string& folder) override;
    bool RunStart() override;
    void RunPreview(const PreviewRequest& request) override;
    bool Confirm(const std::string& text) override;
    std::optional<RestoreRequest> RunRestore(const std::vector<std::string>& names) override;
    void RunProcessing(const std::optional<RestoreRequest>& restore) override;
    void RunSettings() override;
    void RunHistory() override;
    bool OpenUrl(const std::string& url) override;
    bool AskSetAsideSettings(const std::string& problem) override;

    // The window that modal windows are centred over: the main window while it is shown.
    static QWidget* MainWindow();

    // The error message box captioned "Velcrest", over the active window.
    static void ShowErrorBox(const std::string& text);

private:
    History* history_;
    DriveSources drives_;
};

} // namespace velcrest
