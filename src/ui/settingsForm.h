#pragma once

#include "ui/activation.h"

#include <string>

namespace velcrest {

class Dialogs;

// The "Settings" dialog: where the copier's executable lies ("ExecutablePath"). It shows the
// stored path when it names an existing file, offers the default copier when nothing is
// stored, and stores the text as it stands on OK; checking it is the job's business.
class TfrmSettings {
public:
    enum class Control { editExecutable };

    // What the dialog's toolkit shows. No setter reports back as if the user had acted.
    class View {
    public:
        virtual ~View() = default;
        virtual void SetText(Control control, const std::string& text) = 0;
        // The hint the box shows while it is empty.
        virtual void SetPlaceholder(Control control, const std::string& text) = 0;
        // Gives the box the keyboard focus with its whole text selected, so that typing
        // replaces it and Enter presses OK.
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
    void btnOkClick();

    const std::string& ExecutableText() const { return executable_; }
    // Where the file dialog opens: the Program Files folder, or empty.
    const std::string& FileDialogFolder() const { return fileDialogFolder_; }

private:
    void SettingsDialogButtonsClickOk();
    void ShowExecutable(const std::string& path);
    void ShowWhereACopierLies(const std::string& defaultPath, bool present);

    View& view_;
    Dialogs& dialogs_;
    OncePerShowing activation_;
    std::string executable_;
    std::string fileDialogFolder_;
};

} // namespace velcrest
