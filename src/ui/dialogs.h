#pragma once

#include "job/previewRequest.h"
#include "job/restoreRequest.h"

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velcrest {

// Every notice, picker, modal window and web address the windows open, as one service that
// each toolkit implements once: the windows' behaviour asks and gets the answer back, and
// tests give the answers in advance instead of opening windows. Modal windows come up
// centred over the main window.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal notice captioned "Information" with the information icon and one OK button;
    // returns when the user has closed it.
    virtual void ShowInformation(const std::string& text) = 0;

    // An error message box captioned "Velcrest" showing the text as given.
    virtual void ShowError(const std::string& text) = 0;

    // The folder picker, opening at `startAt` when that names a folder: the chosen folder's
    // full path, or nothing when the user cancelled.
    virtual std::optional<std::string> SelectFolder(const std::string& startAt) = 0;

    // The file picker for the copier's executable, opening in `folder` when it is not empty:
    // the chosen file's full path, or nothing when the user cancelled.
    virtual std::optional<std::string> SelectExecutable(const std::string& folder) = 0;

    // The copy options dialog, shown modally; true when the user confirmed with Copy.
    virtual bool RunStart() = 0;

    // The preview of a job, shown modally until the user closes it.
    virtual void RunPreview(const PreviewRequest& request) = 0;

    // A question captioned "Velcrest" with the warning icon and the buttons Yes and No, No
    // the default: true when the user answered Yes.
    virtual bool Confirm(const std::string& text) = 0;

    // The restore dialog for these folders, shown modally: the restore the user confirmed, or
    // nothing when they cancelled.
    virtual std::optional<RestoreRequest> RunRestore(const std::vector<std::string>& names) = 0;

    // The copy job window, shown modally until the user closes it: it runs the stored backup,
    // or the restore when one is given.
    virtual void RunProcessing(const std::optional<RestoreRequest>& restore) = 0;

    // The settings dialog, shown modally until the user closes it.
    virtual void RunSettings() = 0;

    // The history of backups, shown modally until the user closes it.
    virtual void RunHistory() = 0;

    // Opens a web address in the user's default handler; false when nothing could open it.
    virtual bool OpenUrl(const std::string& url) = 0;

    // At start, when the settings cannot be read: true when the user chose to set the file
    // aside and start afresh, false for Quit.
    virtual bool AskSetAsideSettings(const std::string& problem) = 0;
};

// Work for the user-interface thread. A task posted from any thread runs there later, in
// the order posted; once the program has left its message loop, tasks are dropped.
class UiThread {
public:
    virtual ~UiThread() = default;
    virtual void Post(std::function<void()> task) = 0;
};

// The default error report's text: the message, with a full stop added when its last
// character has a code above that of the full stop.
std::string ErrorReportText(const std::string& message);

// Runs one step; an exception that escapes it is handed to `report` as the default error
// report's text, and the caller carries on. The toolkits' event loops wrap every handler in
// it.
template <typename Report, typename Step> void RunReportingErrors(Report&& report, Step&& step) {
    try {
        step();
    } catch (const std::exception& error) {
        report(ErrorReportText(error.what()));
    } catch (...) {
        report(ErrorReportText("Unknown error"));
    }
}

// The same, shown in the default error report of `dialogs`.
template <typename Step> void RunReportingErrors(Dialogs& dialogs, Step&& step) {
    RunReportingErrors([&](const std::string& text) { dialogs.ShowError(text); },
                       std::forward<Step>(step));
}

} // namespace velcrest
