/*
 * Declares the main window as both a Qt window and the view that form_ drives. User input enters
 * through Qt's event handlers and signals and goes to form_, which answers through the View and
 * placement overrides. The private Build methods create the widgets that those overrides work on,
 * so they run in the constructor before form_ is started.
 */
#pragma once

#include "ui/mainForm.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolBar;
class QToolButton;

namespace velcrest {

class Dialogs;

// The main window's Qt view: it shows what TfrmMain decides and reports what the user does.
class QtMainForm : public QMainWindow, public TfrmMain::View {
    Q_OBJECT

public:
    // Without a history, form_ is given a null pointer.
    explicit QtMainForm(Dialogs& dialogs, History* history = nullptr);

    TfrmMain& form() { return form_; }

    // TfrmMain::View
    void Enable(TfrmMain::Control control, bool enabled) override;
    void SetText(TfrmMain::Control control, const std::string& text) override;
    void SetItems(const std::vector<std::string>& names) override;
    void InsertItem(int row, const std::string& name) override;
    void RemoveItem(int row) override;
    void SelectItem(int row) override;
    void SetColumns(int columns) override;
    void QuitApplication() override;

    // PlacementWindow
    WindowRect NormalRect() override;
    bool IsMaximized() override;
    void SetNormalRect(const WindowRect& rect) override;
    void PlaceAtOrigin(int width, int height) override;
    void Maximize() override;
    bool OnScreen(int x, int y) override;
    int PixelsPerInch() override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolbar();
    QAction* AddToolbarButton(const char* name, const QString& caption);
    QWidget* BuildRootBand();
    QWidget* BuildSourceArea();
    void BuildStatusBar();
    void PressButtonsWithEnter();
    void ReportSelection();
    QWidget* Widget(TfrmMain::Control control) const;

    // Built before the pointers below get their initial null, so its constructor must not call the
    // view; the first such calls belong in FormCreate.
    TfrmMain form_;
    // Kept at 1 or more by SetColumns, which divides by it.
    int columns_ = 1;

    // Qt's parent-child tree owns these objects and deletes them with the window; the pointers are
    // null until the Build methods have run.
    QToolBar* RzToolbar = nullptr;
    QAction* btnStart = nullptr;
    QAction* btnRestore = nullptr;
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
    QToolButton* RzStatusPaneLastRun = nullptr;
    QLabel* RzStatusPaneVersion = nullptr;
    QWidget* RzStatusPaneSpacer = nullptr;
};

} // namespace velcrest
