#pragma once

#include "app/formState.h"
#include "app/regIniFile.h"
#include "ui/activation.h"

#include <string>
#include <vector>

namespace velcrest {

class Dialogs;
class History;

// The main window, captioned "Marlowind": the root directory, the list of its subfolders to
// copy, and the toolbar that starts a job, opens the settings and the documentation, and
// ends the program. It holds the root text and the sorted names itself and tells its view
// what to show; the view reports what the user did.
class TfrmMain {
public:
    enum class Control {
        btnStart,
        btnRestore,
        btnSettings,
        btnHelp,
        btnClose,
        editRootDirectory,
        labelSourceDirectories,
        listSourceDirectories,
        btnAddSourceDirectory,
        btnRemoveSourceDirectory,
        btnClearSourceDirectories,
        RzStatusPaneCopyright,
        RzStatusPaneVersion,
        RzStatusPaneLastRun,
    };

    // What the window's toolkit shows. No setter reports back as if the user had acted.
    class View : public PlacementWindow {
    public:
        virtual void Enable(Control control, bool enabled) = 0;
        virtual void SetText(Control control, const std::string& text) = 0;

        // The source list, in the order given.
        virtual void SetItems(const std::vector<std::string>& names) = 0;
        virtual void InsertItem(int row, const std::string& name) = 0;
        virtual void RemoveItem(int row) = 0;
        // Selects the row, or nothing for -1.
        virtual void SelectItem(int row) = 0;
        // How many columns share the list's width (0 or 1: one column).
        virtual void SetColumns(int columns) = 0;

        // Ends the message loop without closing the window.
        virtual void QuitApplication() = 0;
    };

    // The maker's addresses.
    static constexpr const char* kMakerSite = "https://www.quenmoor.example/";
    static constexpr const char* kDocumentationPage = "https://www.quenmoor.example/velcrest";
    static constexpr const char* kCopyright = "\u00A9 2025 Quenmoor";

    // The status bar shows the last run of `history`, when one is given.
    TfrmMain(View& view, Dialogs& dialogs, History* history = nullptr);

    // Window events, as the view reports them.
    void FormCreate();   // once, when the window has been built
    void FormShow();     // each time it is shown
    void FormActivate(); // each time it becomes the active window
    void FormClose();    // closed by its frame
    void FormResize(int listWidth);
    void WMDropFiles(const std::vector<std::string>& paths);

    void btnStartClick();
    // Restores the selected folder, or every listed one when none is selected.
    void btnRestoreClick();
    void btnSettingsClick();
    void btnHelpClick();
    void btnCloseClick();
    void editRootDirectoryChange(const std::string& text);
    void editRootDirectoryButtonClick();
    // The list's selection changed by the user, or the list gained or lost the focus.
    void ActionSourceItemSelectionChangeExecute(int selectedRow);
    void btnAddSourceDirectoryClick();
    void btnRemoveSourceDirectoryClick();
    void btnClearSourceDirectoriesClick();
    void RzStatusPaneCopyrightClick();
    void RzStatusPaneLastRunClick();

    const std::string& RootDirectory() const { return rootDirectory_; }
    const std::vector<std::string>& Names() const { return names_; }
    int ItemIndex() const { return itemIndex_; }
    // Whether a placement was saved when the window was created: the view then places the
    // window itself instead of leaving that to the system.
    bool PlacementSaved() const { return placementSaved_; }

private:
    void ReadConfiguration();
    void SaveConfiguration();
    void UpdateSourceFolderCaption();
    void setButtonState();
    void StartFirstActivation();
    void ShowLastRun();
    void OpenAddress(const char* url);

    // The list: names sorted alphabetically ignoring case.
    int IndexOf(const std::string& name) const;
    void AddSorted(const std::string& name);
    void LoadSorted(std::vector<std::string> names);
    void Delete(int index);

    // Why the folder cannot be taken into the list, or empty when it can: it must lie
    // directly under the root and have a name that fits one line of the list file.
    std::string RefusalOf(const std::string& path, const char* mismatch) const;
    bool LiesDirectlyUnderRoot(const std::string& path) const;

    View& view_;
    Dialogs& dialogs_;
    History* history_;
    RegIniFile RzRegIniFile;
    FormState RzFormState;
    OncePerShowing activation_;
    bool activatedOnce_ = false;
    bool placementSaved_ = false;
    bool placementRestored_ = false;

    std::string rootDirectory_;
    std::vector<std::string> names_;
    int itemIndex_ = -1;
    // The folder dialog's selected path: where it opens next.
    std::string selectedPathName_;
};

} // namespace velcrest
