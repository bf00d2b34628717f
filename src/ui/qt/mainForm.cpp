/*
 * Builds the main window from a toolbar, a root folder box, a list of source folders and a status
 * bar, and passes what the user does on to form_. Clicks, shortcuts, typing, drops and resizes
 * become calls of form_'s handlers, and form_ changes the widgets through the View methods. The
 * methods that write to the root box and the list block their signals, so a change made by form_
 * does not come back as if the user had made it. The widgets must exist before FormCreate runs, so
 * the constructor calls it last.
 */
#include "ui/qt/mainForm.h"

#include "ui/dialogs.h"
#include "ui/qt/formEvents.h"
#include "ui/qt/qtText.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace velcrest {

namespace {

// The last run's pane takes the width the status bar leaves it; a text longer than that
// ends in "…" (a long volume label) instead of losing both its ends.
class StatusPaneButton : public QToolButton {
public:
    explicit StatusPaneButton(QWidget* parent) : QToolButton(parent) {
        // Ignoring the width hint keeps a long text from widening the status bar, and with it the
        // window; the pane's width comes from its stretch in BuildStatusBar.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
        // Only the copy in the style option is shortened, so text() keeps the whole caption and a
        // wider pane shows more of it at the next paint. With a margin of 6, a pane 200 pixels
        // wide leaves 188 for the text.
        option.text = fontMetrics().elidedText(text(), Qt::ElideRight, width() - 2 * margin);
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

// A dropped folder's path as the shell gives it: no trailing separator but for a root.
std::string DroppedPath(const QUrl& item) {
    // A URL that is not a local file gives an empty string. "/data/photos/" becomes
    // "/data/photos", while "/" stays because the loop stops at one character.
    QString path = item.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    return Utf8(path);
}

} // namespace

QtMainForm::QtMainForm(Dialogs& dialogs, History* history) : form_(*this, dialogs, history) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Marlowind"));
    setAcceptDrops(true);

    BuildToolbar();
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildRootBand());
    layout->addWidget(BuildSourceArea(), 1);
    setCentralWidget(client);
    BuildStatusBar();
    // Needs the three buttons that BuildSourceArea has created.
    PressButtonsWithEnter();
    resize(624, 441);
    setMinimumSize(624, 441);
    new FormEvents<TfrmMain>(this, form_);

    // Comes last because the View methods that form_ may call use the widget pointers without
    // checking them.
    RunReportingErrors(dialogs, [this] { form_.FormCreate(); });
}

QAction* QtMainForm::AddToolbarButton(const char* name, const QString& caption) {
    auto* action = RzToolbar->addAction(caption);
    action->setObjectName(QLatin1String(name));
    // A tool button shows the caption without its "&" and gives it no access key: add it.
    action->setShortcut(QKeySequence::mnemonic(caption));
    return action;
}

void QtMainForm::BuildToolbar() {
    RzToolbar = addToolBar(QStringLiteral("Toolbar"));
    RzToolbar->setObjectName(QStringLiteral("RzToolbar"));
    RzToolbar->setMovable(false);
    RzToolbar->setFloatable(false);
    RzToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    RzToolbar->setFixedHeight(29);
    // Without this a right click would open the main window's own menu, in which the user could
    // hide the toolbar.
    RzToolbar->setContextMenuPolicy(Qt::PreventContextMenu);

    btnStart = AddToolbarButton("btnStart", QStringLiteral("&Start"));
    RzToolbar->addSeparator();
    btnRestore = AddToolbarButton("btnRestore", QStringLiteral("&Restore"));
    RzToolbar->addSeparator();
    btnSettings = AddToolbarButton("btnSettings", QStringLiteral("Se&ttings"));
    RzToolbar->addSeparator();
    btnHelp = AddToolbarButton("btnHelp", QStringLiteral("Help"));
    RzToolbar->addSeparator();
    btnClose = AddToolbarButton("btnClose", QStringLiteral("&Close"));

    connect(btnStart, &QAction::triggered, this, [this] { form_.btnStartClick(); });
    connect(btnRestore, &QAction::triggered, this, [this] { form_.btnRestoreClick(); });
    connect(btnSettings, &QAction::triggered, this, [this] { form_.btnSettingsClick(); });
    connect(btnHelp, &QAction::triggered, this, [this] { form_.btnHelpClick(); });
    connect(btnClose, &QAction::triggered, this, [this] { form_.btnCloseClick(); });
}

QWidget* QtMainForm::BuildRootBand() {
    auto* band = new QWidget;
    band->setFixedHeight(36);
    auto* layout = new QHBoxLayout(band);
    layout->setContentsMargins(10, 0, 10, 0);

    labelRootDirectory = new QLabel(QStringLiteral("Root Directory"), band);
    labelRootDirectory->setObjectName(QStringLiteral("labelRootDirectory"));
    editRootDirectory = new QLineEdit(band);
    editRootDirectory->setObjectName(QStringLiteral("editRootDirectory"));
    editRootDirectory->setAccessibleName(labelRootDirectory->text());
    // A drop anywhere on the window is a drop of folders, also over the root box, which
    // would otherwise take the dragged text as the root.
    editRootDirectory->setAcceptDrops(false);
    labelRootDirectory->setBuddy(editRootDirectory);

    auto* browse = new QAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                               QStringLiteral("Choose Root Directory"), editRootDirectory);
    browse->setObjectName(QStringLiteral("editRootDirectoryButton"));
    browse->setToolTip(QStringLiteral("Choose Root Directory (F4)"));
    browse->setShortcut(Qt::Key_F4);
    // F4 works only while the root box has the focus; the action has to be added to the box for
    // the shortcut to be heard at all.
    browse->setShortcutContext(Qt::WidgetShortcut);
    editRootDirectory->addAction(browse, QLineEdit::TrailingPosition);

    layout->addWidget(labelRootDirectory);
    layout->addWidget(editRootDirectory, 1);

    // textChanged also fires when code sets the text, so SetText blocks it and only the user's
    // edits arrive here.
    connect(editRootDirectory, &QLineEdit::textChanged, this,
            [this](const QString& text) { form_.editRootDirectoryChange(Utf8(text)); });
    connect(browse, &QAction::triggered, this, [this] { form_.editRootDirectoryButtonClick(); });
    return band;
}

QWidget* QtMainForm::BuildSourceArea() {
    auto* area = new QWidget;
    auto* layout = new QHBoxLayout(area);
    layout->setContentsMargins(10, 0, 10, 10);

    auto* listColumn = new QVBoxLayout;
    labelSourceDirectories = new QLabel(QStringLiteral("Source Directories"), area);
    labelSourceDirectories->setObjectName(QStringLiteral("labelSourceDirectories"));
    listSourceDirectories = new QListWidget(area);
    listSourceDirectories->setObjectName(QStringLiteral("listSourceDirectories"));
    listSourceDirectories->setAccessibleName(QStringLiteral("Source Folders"));
    listSourceDirectories->setSelectionMode(QAbstractItemView::SingleSelection);
    listSourceDirectories->setFlow(QListView::TopToBottom);
    // Names run down the first column and go on at the top of the next one to the right;
    // SetColumns sets how wide such a column is.
    listSourceDirectories->setWrapping(true);
    listSourceDirectories->setResizeMode(QListView::Adjust);
    // Every cell is a grid cell anyway; measuring each name would slow long lists down.
    listSourceDirectories->setUniformItemSizes(true);
    // A scroll bar that came and went would change the viewport's height, and with it how many
    // names fit in a column.
    listSourceDirectories->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Both are watched because they get different events: keys and focus go to the list, while the
    // size of the area that holds the cells is the viewport's.
    listSourceDirectories->installEventFilter(this);
    listSourceDirectories->viewport()->installEventFilter(this);
    labelSourceDirectories->setBuddy(listSourceDirectories);
    listColumn->addWidget(labelSourceDirectories);
    listColumn->addWidget(listSourceDirectories, 1);

    auto* buttons = new QVBoxLayout;
    btnAddSourceDirectory = new QPushButton(QStringLiteral("Add"), area);
    btnAddSourceDirectory->setObjectName(QStringLiteral("btnAddSourceDirectory"));
    btnRemoveSourceDirectory = new QPushButton(QStringLiteral("Remove"), area);
    btnRemoveSourceDirectory->setObjectName(QStringLiteral("btnRemoveSourceDirectory"));
    // Nothing is selected yet; form_ switches the button through Enable.
    btnRemoveSourceDirectory->setEnabled(false);
    btnClearSourceDirectories = new QPushButton(QStringLiteral("Clear"), area);
    btnClearSourceDirectories->setObjectName(QStringLiteral("btnClearSourceDirectories"));
    // Moves the buttons down by the height of the label, so that they start about level with the
    // list and not with its caption.
    buttons->addSpacing(labelSourceDirectories->sizeHint().height());
    buttons->addWidget(btnAddSourceDirectory);
    buttons->addWidget(btnRemoveSourceDirectory);
    buttons->addWidget(btnClearSourceDirectories);
    buttons->addStretch(1);

    layout->addLayout(listColumn, 1);
    layout->addLayout(buttons);

    connect(listSourceDirectories, &QListWidget::itemSelectionChanged, this,
            &QtMainForm::ReportSelection);
    // The first press of the double click has already selected the row and reported it through
    // ReportSelection, so the Remove button's handler can be used without passing a row.
    connect(listSourceDirectories, &QListWidget::itemDoubleClicked, this,
            [this] { form_.btnRemoveSourceDirectoryClick(); });
    connect(btnAddSourceDirectory, &QPushButton::clicked, this,
            [this] { form_.btnAddSourceDirectoryClick(); });
    connect(btnRemoveSourceDirectory, &QPushButton::clicked, this,
            [this] { form_.btnRemoveSourceDirectoryClick(); });
    connect(btnClearSourceDirectories, &QPushButton::clicked, this,
            [this] { form_.btnClearSourceDirectoriesClick(); });
    return area;
}

void QtMainForm::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setFixedHeight(22);

    RzStatusPaneCopyright = new QToolButton(bar);
    RzStatusPaneCopyright->setObjectName(QStringLiteral("RzStatusPaneCopyright"));
    RzStatusPaneCopyright->setText(QString::fromUtf8(TfrmMain::kCopyright));
    RzStatusPaneCopyright->setToolTip(QString::fromUtf8(TfrmMain::kMakerSite));
    RzStatusPaneCopyright->setAutoRaise(true);
    RzStatusPaneCopyright->setCursor(Qt::PointingHandCursor);

    RzStatusPaneLastRun = new StatusPaneButton(bar);
    RzStatusPaneLastRun->setObjectName(QStringLiteral("RzStatusPaneLastRun"));
    RzStatusPaneLastRun->setToolTip(QStringLiteral("Show the history of backups (Ctrl+H)"));
    RzStatusPaneLastRun->setAccessibleName(QStringLiteral("Last backup"));
    RzStatusPaneLastRun->setAutoRaise(true);
    RzStatusPaneLastRun->setCursor(Qt::PointingHandCursor);

    RzStatusPaneVersion = new QLabel(bar);
    RzStatusPaneVersion->setObjectName(QStringLiteral("RzStatusPaneVersion"));
    RzStatusPaneVersion->setAccessibleName(QStringLiteral("Version"));

    RzStatusPaneSpacer = new QWidget(bar);
    RzStatusPaneSpacer->setObjectName(QStringLiteral("RzStatusPaneSpacer"));
    RzStatusPaneSpacer->setFixedWidth(20);

    bar->addWidget(RzStatusPaneCopyright);
    // The stretch gives this pane the width that the others leave; the permanent widgets below
    // stay at the right end.
    bar->addWidget(RzStatusPaneLastRun, 1);
    bar->addPermanentWidget(RzStatusPaneVersion);
    bar->addPermanentWidget(RzStatusPaneSpacer);

    connect(RzStatusPaneCopyright, &QToolButton::clicked, this,
            [this] { form_.RzStatusPaneCopyrightClick(); });
    connect(RzStatusPaneLastRun, &QToolButton::clicked, this,
            [this] { form_.RzStatusPaneLastRunClick(); });
    auto* history = new QAction(this);
    history->setObjectName(QStringLiteral("actionHistory"));
    history->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    // An action's shortcut works only once the action belongs to a widget; added to the window,
    // Ctrl+H is heard wherever the focus is in it.
    addAction(history);
    connect(history, &QAction::triggered, this, [this] { form_.RzStatusPaneLastRunClick(); });
}

// Enter presses the focused button, as it does in a dialog.
void QtMainForm::PressButtonsWithEnter() {
    for (QPushButton* button :
         {btnAddSourceDirectory, btnRemoveSourceDirectory, btnClearSourceDirectories}) {
        // Outside a dialog a push button answers to Space but not to Enter; eventFilter turns the
        // key into a click.
        button->installEventFilter(this);
    }
}

// Finds the widget for a control. The toolbar's entries are actions, not widgets, so they end in
// the default branch and give null; Enable deals with them before it asks here.
QWidget* QtMainForm::Widget(TfrmMain::Control control) const {
    using C = TfrmMain::Control;
    switch (control) {
    case C::editRootDirectory:
        return editRootDirectory;
    case C::labelSourceDirectories:
        return labelSourceDirectories;
    case C::listSourceDirectories:
        return listSourceDirectories;
    case C::btnAddSourceDirectory:
        return btnAddSourceDirectory;
    case C::btnRemoveSourceDirectory:
        return btnRemoveSourceDirectory;
    case C::btnClearSourceDirectories:
        return btnClearSourceDirectories;
    case C::RzStatusPaneCopyright:
        return RzStatusPaneCopyright;
    case C::RzStatusPaneVersion:
        return RzStatusPaneVersion;
    case C::RzStatusPaneLastRun:
        return RzStatusPaneLastRun;
    default:
        return nullptr;
    }
}

void QtMainForm::Enable(TfrmMain::Control control, bool enabled) {
    using C = TfrmMain::Control;
    switch (control) {
    case C::btnStart:
        btnStart->setEnabled(enabled);
        return;
    case C::btnRestore:
        btnRestore->setEnabled(enabled);
        return;
    case C::btnSettings:
        btnSettings->setEnabled(enabled);
        return;
    case C::btnHelp:
        btnHelp->setEnabled(enabled);
        return;
    case C::btnClose:
        btnClose->setEnabled(enabled);
        return;
    default:
        // The pointer is used as it comes, so a new control needs either its own case above or one
        // in Widget.
        Widget(control)->setEnabled(enabled);
    }
}

void QtMainForm::SetText(TfrmMain::Control control, const std::string& text) {
    const QString shown = FromUtf8(text);
    using C = TfrmMain::Control;
    switch (control) {
    case C::editRootDirectory: {
        // Without the blocker setText would emit textChanged and call
        // form_.editRootDirectoryChange from within form_'s own call. The braces around the case
        // keep the blocker's life to this branch.
        const QSignalBlocker quiet(editRootDirectory);
        editRootDirectory->setText(shown);
        return;
    }
    case C::labelSourceDirectories:
        labelSourceDirectories->setText(shown);
        return;
    case C::RzStatusPaneVersion:
        RzStatusPaneVersion->setText(shown);
        return;
    case C::RzStatusPaneLastRun:
        RzStatusPaneLastRun->setText(shown);
        return;
    // The remaining controls keep the text they were built with.
    default:
        return;
    }
}

void QtMainForm::SetItems(const std::vector<std::string>& names) {
    // Clearing a list with a selected row would otherwise report the lost selection to form_ while
    // the list is half rebuilt. The view still redraws, since it follows the model's signals,
    // which are not blocked.
    const QSignalBlocker quiet(listSourceDirectories);
    listSourceDirectories->clear();
    QStringList items;
    items.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) {
        items.append(FromUtf8(name));
    }
    listSourceDirectories->addItems(items);
}

void QtMainForm::InsertItem(int row, const std::string& name) {
    const QSignalBlocker quiet(listSourceDirectories);
    listSourceDirectories->insertItem(row, FromUtf8(name));
}

void QtMainForm::RemoveItem(int row) {
    const QSignalBlocker quiet(listSourceDirectories);
    // takeItem hands the item over to the caller, so it has to be deleted here. For a row out of
    // range it returns null, and the delete does nothing. A selection that moves because of the
    // removal is not reported by this call.
    delete listSourceDirectories->takeItem(row);
}

void QtMainForm::SelectItem(int row) {
    // form_ asked for this row, so the list does not report it back through ReportSelection.
    const QSignalBlocker quiet(listSourceDirectories);
    listSourceDirectories->setCurrentRow(row);
}

// Sets the cell size from the viewport's present width, so it has to be called again after a
// resize for the columns to fill the list.
void QtMainForm::SetColumns(int columns) {
    // At least one column, as the width below is divided by it.
    columns_ = std::max(columns, 1);
    const int itemHeight = listSourceDirectories->fontMetrics().height() + 4;
    // The division rounds down, so the columns never need more than the viewport has: 500 pixels
    // in 3 columns give cells of 166, together 498.
    listSourceDirectories->setGridSize(
        QSize(listSourceDirectories->viewport()->width() / columns_, itemHeight));
}

// closeEvent does not run on this way out, so FormClose is not called either. In Qt 6 quit() would
// first try to close the windows; exit() does not.
void QtMainForm::QuitApplication() {
    // Ends the message loop without closing the window, so nothing is saved twice.
    QCoreApplication::exit(0);
}

WindowRect QtMainForm::NormalRect() {
    // While the window is maximized or full screen, geometry() is the enlarged rectangle;
    // normalGeometry() is the one it returns to.
    const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    // The right and bottom edges lie just past the window. QRect::right() would be one less: with
    // left 100 and width 624 the result is 724, where right() gives 723.
    return {normal.left(), normal.top(), normal.left() + normal.width(),
            normal.top() + normal.height()};
}

bool QtMainForm::IsMaximized() {
    return isMaximized();
}

void QtMainForm::SetNormalRect(const WindowRect& rect) {
    const QRect normal(rect.left, rect.top, rect.width(), rect.height());
    // Without a record the window manager keeps choosing where the window goes.
    if (normal != geometry()) {
        setGeometry(normal);
    }
}

void QtMainForm::PlaceAtOrigin(int width, int height) {
    // Moved with its frame, whose corner goes to the desktop's origin.
    resize(width, height);
    // move() counts the frame, whereas setGeometry() places the area inside it and would push the
    // title bar above the screen's top edge.
    move(0, 0);
}

void QtMainForm::Maximize() {
    // Adds the flag to the present state and does not show the window, as showMaximized() would; a
    // window still hidden opens maximized later.
    setWindowState(windowState() | Qt::WindowMaximized);
}

bool QtMainForm::OnScreen(int x, int y) {
    // A point in a gap between monitors, or on one that is no longer connected, belongs to no
    // screen and gives false.
    return QGuiApplication::screenAt(QPoint(x, y)) != nullptr;
}

int QtMainForm::PixelsPerInch() {
    // Qt places windows in device-independent pixels: the same size on any screen.
    return 96;
}

// Tells form_ the selected row, or -1 for none. The list allows a single selection, so the first
// item is the only one.
void QtMainForm::ReportSelection() {
    const QList<QListWidgetItem*> selected = listSourceDirectories->selectedItems();
    form_.ActionSourceItemSelectionChangeExecute(
        selected.isEmpty() ? -1 : listSourceDirectories->row(selected.first()));
}

void QtMainForm::closeEvent(QCloseEvent* event) {
    // Called before the base class handles the event, while the window still has its place and its
    // contents.
    form_.FormClose();
    QMainWindow::closeEvent(event);
}

bool QtMainForm::eventFilter(QObject* watched, QEvent* event) {
    // This also catches a viewport that changes size while the list does not, as when a vertical
    // scroll bar appears.
    if (watched == listSourceDirectories->viewport() && event->type() == QEvent::Resize) {
        // The viewport follows the list, so its size is up to date here.
        form_.FormResize(listSourceDirectories->width());
    } else if (watched == listSourceDirectories &&
               (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The selection itself may be unchanged; it is reported again so that form_ can respond to
        // the list gaining or losing the focus. The event still goes on to the list.
        ReportSelection();
    } else if (watched == listSourceDirectories && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        form_.btnRemoveSourceDirectoryClick();
        // The key is used up here and does not reach the list.
        return true;
    } else if (auto* button = qobject_cast<QPushButton*>(watched);
               button != nullptr && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return is the main key and Enter the one on the keypad. Other keys go on to the button,
        // so Space works as usual.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            button->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void QtMainForm::dragEnterEvent(QDragEnterEvent* event) {
    // Unless the drag is accepted here, Qt sends neither the moves nor the drop. Text without URLs
    // is refused.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void QtMainForm::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void QtMainForm::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        return;
    }
    event->acceptProposedAction();
    // The paths are copied out now because the MIME data belongs to the drag and may be gone when
    // the queued call runs. The call is tied to this window and is dropped if the window is
    // destroyed first.
    std::vector<std::string> paths;
    for (const QUrl& item : event->mimeData()->urls()) {
        paths.push_back(DroppedPath(item));
    }
    // Taken once the drag has ended, so that a notice does not hold up the file manager.
    QMetaObject::invokeMethod(
        this, [this, paths = std::move(paths)] { form_.WMDropFiles(paths); }, Qt::QueuedConnection);
}

} // namespace velcrest
