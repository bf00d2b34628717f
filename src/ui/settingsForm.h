#pragma once

#include "ui/activation.h"

#include <optional>
#include <string>

namespace velcrest {

class Dialogs;

// The "Settings" dialog: where the copier's executable lies ("ExecutablePath"). It shows the
// stored path when it names an existing file, offers the default copier when nothing is
// stored, and stores the text as it stands on OK; checking it is the job's business.
// Below it: whether replaced files are kept ("KeepVersions") and for how long ("KeepDays",
// "KeepCount"), and what backups leave out ("ExcludePatterns"), which velcrest-copy applies.
class TfrmSettings {
public:
    enum class Control {
        editExecutable,
        checkKeepVersions,
        editKeepDays,
        editKeepCount,
        memoExclude
    };

    // The largest limit the boxes take, in days and in versions; 0 sets no limit.
    static constexpr int kLargestLimit = 9999;

    // What the dialog's toolkit shows. No setter reports back as if the user had acted.
    class View {
    public:
        virtual ~View() = default;
        // Multi-line text comes with "\n" between lines.
        virtual void SetText(Control control, const std::string& text) = 0;
        virtual void SetChecked(Control control, bool checked) = 0;
        virtual void Enable(Control control, bool enabled) = 0;
        // The hint the box shows while it is empty.
        virtual void SetPlaceholder(Control control, const std::string& text) = 0;
        // Gives the box the keyboard focus with its whole text selected, so that typing
        // replaces it (and in a one-line box Enter presses OK).
        virtual void Focus(Control control) = 0;
        // Closes the dialog, confirmed (OK) or not.
        virtual void Close(bool confirmed) = 0;
    };

    TfrmSettings(View& view, Dialogs& dialogs);

    // Window events, as the view reports them.
    void FormCreate();
    void FormShow();
    void FormActivate();

    // What the user did.
    void editExecutableChange(const std::string& text);
    void editExecutableButtonClick();
    void checkKeepVersionsClick(bool checked);
    void editKeepDaysChange(const std::string& text);
    void editKeepCountChange(const std::string& text);
    void memoExcludeChange(const std::string& text);
    void btnOkClick();

    const std::string& ExecutableText() const { return executable_; }
    bool KeepVersions() const { return keepVersions_; }
    // Where the file dialog opens: the Program Files folder, or empty.
    const std::string& FileDialogFolder() const { return fileDialogFolder_; }

private:
    void SettingsDialogButtonsClickOk();
    void ShowExecutable(const std::string& path);
    void ShowWhereACopierLies(const std::string& defaultPath, bool present);
    void ShowStoredExecutable();
    void ShowStoredVersionsAndExclusions();
    void ShowKeepVersions(bool keep);
    // The limit typed into the box, or nothing, with a notice and the box focused, when it is
    // not a whole number from 0 to kLargestLimit.
    std::optional<int> TypedLimit(Control control, const std::string& text,
                                  const std::string& what);

    View& view_;
    Dialogs& dialogs_;
    OncePerShowing activation_;
    std::string executable_;
    std::string fileDialogFolder_;
    bool keepVersions_ = false;
    std::string keepDays_;
    std::string keepCount_;
    std::string exclude_;
};

} // namespace velcrest
