#pragma once

#include "app/formState.h"
#include "app/regIniFile.h"

#include <QMainWindow>
#include <QString>

#include <string>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolBar;
class QToolButton;

namespace velcrest {

// The folder picker shared by Add and the root box's button. A path written to
// `selectedPathName` before Execute is where the picker opens; after OK it holds the chosen
// folder's full path, after Cancel its previous value.
class SelectFolderDialog {
public:
    explicit SelectFolderDialog(QWidget* owner) : owner_(owner) {}

    bool Execute();

    QString selectedPathName;

private:
    QWidget* owner_;
};

// The main window: the root directory, the list of its subfolders to copy, and the toolbar
// that starts a job, opens the settings and the documentation, and ends the program.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ReadConfiguration();
    void SaveConfiguration();
    void UpdateSourceFolderCaption();
    void setButtonState();

    void BuildToolbar();
    QAction* AddToolbarButton(const char* name, const QString& caption);
    QWidget* BuildRootBand();
    QWidget* BuildSourceArea();
    void BuildStatusBar();

    void FormCreate();
    void FormActivate();
    void FormClose();
    void FormResize();
    void WMDropFiles(const QList<QUrl>& items);

    void btnStartClick();
    void btnSettingsClick();
    void btnHelpClick();
    void btnCloseClick();
    void editRootDirectoryChange();
    void editRootDirectoryButtonClick();
    void ActionSourceItemSelectionChangeExecute();
    void btnAddSourceDirectoryClick();
    void btnRemoveSourceDirectoryClick();
    void btnClearSourceDirectoriesClick();
    void RzStatusPaneCopyrightClick();

    // The list: names sorted alphabetically ignoring case.
    int IndexOf(const QString& name) const;
    int ItemIndex() const;
    void AddSorted(const QString& name);
    // Fills the empty list at creation.
    void LoadSorted(const std::vector<std::string>& names);
    void Delete(int index);
    std::vector<std::string> ListItems() const;

    // True when the path names a folder directly under the root text, by the exact,
    // case-sensitive parent test that drops and Add share.
    bool LiesDirectlyUnderRoot(const std::string& path) const;

    RegIniFile RzRegIniFile;
    FormState* RzFormState = nullptr;
    SelectFolderDialog RzSelectFolderDialog;

    QToolBar* RzToolbar = nullptr;
    QAction* btnStart = nullptr;
    QAction* btnSettings = nullptr;
    QAction* btnHelp = nullptr;
    QAction* btnClose = nullptr;
    QLabel* labelRootDirectory = nullptr;
    QLineEdit* editRootDirectory = nullptr;
    QLabel* labelSourceDirectories = nullptr;
    QListWidget* listSourceDirectories = nullptr;
    QPushButton* btnAddSourceDirectory = nullptr;
    QPushButton* btnRemoveSourceDirectory = nullptr;
    QPushButton* btnClearSourceDirectories = nullptr;
    QToolButton* RzStatusPaneCopyright = nullptr;
    QLabel* RzStatusPaneVersion = nullptr;
    QWidget* RzStatusPaneSpacer = nullptr;
};

} // namespace velcrest
