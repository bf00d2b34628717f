#pragma once

#include "platform/drives.h"
#include "ui/dialogs.h"

#include <windows.h>

namespace velcrest {

class History;

// The notices, pickers and modal windows of the Windows program. Each window is made afresh
// for each showing, owned by the main window (which it disables while open), centred over it
// and destroyed when it closes.
class Win32Dialogs : public Dialogs {
public:
    // The job window hears of the copier's end through `ui` and records its runs in
    // `history`, which the history window shows, when one is given. The drive table the copy
    // options and restore dialogs and the job read.
    explicit Win32Dialogs(UiThread& ui, History* history = nullptr, DriveSources drives = {});

    // The window modal windows are centred over and owned by.
    void SetMainWindow(HWND window) { mainWindow_ = window; }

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

private:
    // The window a notice or picker is modal over: the active window of this program.
    HWND Owner() const;
    int MessageBoxOverMain(const std::string& text, const wchar_t* caption, UINT flags) const;

    UiThread& ui_;
    History* history_;
    DriveSources drives_;
    HWND mainWindow_ = nullptr;
};

} // namespace velcrest
