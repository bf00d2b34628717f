#include "ui/mainForm.h"

#include "app/application.h"
#include "job/processingForm.h"
#include "platform/copier.h"
#include "platform/paths.h"
#include "settings/notice.h"
#include "settings/utils.h"
#include "ui/activation.h"
#include "ui/settingsForm.h"
#include "ui/startForm.h"

#include <QCloseEvent>
#include <QCollator>
#include <QDesktopServices>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace velcrest {

namespace {

// The maker's addresses and copyright line, in one place.
const char* const kMakerSite = "https://www.quenmoor.example/";
const char* const kDocumentationPage = "https://www.quenmoor.example/velcrest";
const char* const kCopyright = "\u00A9 2025 Quenmoor";

constexpr int kColumnWidth = 250;
constexpr RegistryRoot kRoot = RegistryRoot::CurrentUser;

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

std::string Utf8(const QString& text) {
    return text.toStdString();
}

std::string ReadSetting(const char* name) {
    return ReadSettingString(kRoot, SettingsKey, name, "");
}

// A dropped folder's path as the shell gives it: no trailing separator but for a root.
QString DroppedPath(const QUrl& item) {
    QString path = item.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    return path;
}

// The attributes of a dropped item can be read when it, or a link by its name, exists.
bool AttributesReadable(const QFileInfo& item) {
    return item.exists() || item.isSymLink();
}

QCollator NameOrder() {
    QCollator order;
    order.setCaseSensitivity(Qt::CaseInsensitive);
    return order;
}

} // namespace

bool SelectFolderDialog::Execute() {
    const QString chosen = QFileDialog::getExistingDirectory(owner_, QString(), selectedPathName);
    if (chosen.isEmpty()) {
        return false;
    }
    selectedPathName = chosen;
    return true;
}

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent), RzRegIniFile(SettingsKey), RzSelectFolderDialog(this) {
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
    resize(624, 441);
    setMinimumSize(624, 441);

    RzFormState = new FormState(this, RzRegIniFile);
    new OncePerShowing(this, [this] { FormActivate(); });
    Application::RunReportingErrors([this] {
        RzFormState->FormCreate();
        FormCreate();
    });
}

QAction* TfrmMain::AddToolbarButton(const char* name, const QString& caption) {
    auto* action = RzToolbar->addAction(caption);
    action->setObjectName(QLatin1String(name));
    // A tool button shows the caption without its "&" and gives it no access key: add it.
    action->setShortcut(QKeySequence::mnemonic(caption));
    return action;
}

void TfrmMain::BuildToolbar() {
    RzToolbar = addToolBar(QStringLiteral("Toolbar"));
    RzToolbar->setObjectName(QStringLiteral("RzToolbar"));
    RzToolbar->setMovable(false);
    RzToolbar->setFloatable(false);
    RzToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    RzToolbar->setFixedHeight(29);
    RzToolbar->setContextMenuPolicy(Qt::PreventContextMenu);

    btnStart = AddToolbarButton("btnStart", QStringLiteral("&Start"));
    RzToolbar->addSeparator();
    btnSettings = AddToolbarButton("btnSettings", QStringLiteral("Se&ttings"));
    RzToolbar->addSeparator();
    btnHelp = AddToolbarButton("btnHelp", QStringLiteral("Help"));
    RzToolbar->addSeparator();
    btnClose = AddToolbarButton("btnClose", QStringLiteral("&Close"));

    connect(btnStart, &QAction::triggered, this, &TfrmMain::btnStartClick);
    connect(btnSettings, &QAction::triggered, this, &TfrmMain::btnSettingsClick);
    connect(btnHelp, &QAction::triggered, this, &TfrmMain::btnHelpClick);
    connect(btnClose, &QAction::triggered, this, &TfrmMain::btnCloseClick);
}

QWidget* TfrmMain::BuildRootBand() {
    auto* band = new QWidget;
    band->setFixedHeight(36);
    auto* layout = new QHBoxLayout(band);
    layout->setContentsMargins(10, 0, 10, 0);

    labelRootDirectory = new QLabel(QStringLiteral("Root Directory"), band);
    labelRootDirectory->setObjectName(QStringLiteral("labelRootDirectory"));
    editRootDirectory = new QLineEdit(band);
    editRootDirectory->setObjectName(QStringLiteral("editRootDirectory"));
    editRootDirectory->setAccessibleName(labelRootDirectory->text());
    labelRootDirectory->setBuddy(editRootDirectory);

    auto* browse = new QAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                               QStringLiteral("Choose Root Directory"), editRootDirectory);
    browse->setObjectName(QStringLiteral("editRootDirectoryButton"));
    browse->setToolTip(QStringLiteral("Choose Root Directory (F4)"));
    browse->setShortcut(Qt::Key_F4);
    browse->setShortcutContext(Qt::WidgetShortcut);
    editRootDirectory->addAction(browse, QLineEdit::TrailingPosition);

    layout->addWidget(labelRootDirectory);
    layout->addWidget(editRootDirectory, 1);

    connect(editRootDirectory, &QLineEdit::textChanged, this, &TfrmMain::editRootDirectoryChange);
    connect(browse, &QAction::triggered, this, &TfrmMain::editRootDirectoryButtonClick);
    return band;
}

QWidget* TfrmMain::BuildSourceArea() {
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
    listSourceDirectories->setWrapping(true);
    listSourceDirectories->setResizeMode(QListView::Adjust);
    // Every cell is a grid cell anyway; measuring each name would slow long lists down.
    listSourceDirectories->setUniformItemSizes(true);
    listSourceDirectories->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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
    btnRemoveSourceDirectory->setEnabled(false);
    btnClearSourceDirectories = new QPushButton(QStringLiteral("Clear"), area);
    btnClearSourceDirectories->setObjectName(QStringLiteral("btnClearSourceDirectories"));
    buttons->addSpacing(labelSourceDirectories->sizeHint().height());
    buttons->addWidget(btnAddSourceDirectory);
    buttons->addWidget(btnRemoveSourceDirectory);
    buttons->addWidget(btnClearSourceDirectories);
    buttons->addStretch(1);

    layout->addLayout(listColumn, 1);
    layout->addLayout(buttons);

    connect(listSourceDirectories, &QListWidget::itemSelectionChanged, this,
            &TfrmMain::ActionSourceItemSelectionChangeExecute);
    connect(listSourceDirectories, &QListWidget::itemDoubleClicked, this,
            &TfrmMain::btnRemoveSourceDirectoryClick);
    connect(btnAddSourceDirectory, &QPushButton::clicked, this,
            &TfrmMain::btnAddSourceDirectoryClick);
    connect(btnRemoveSourceDirectory, &QPushButton::clicked, this,
            &TfrmMain::btnRemoveSourceDirectoryClick);
    connect(btnClearSourceDirectories, &QPushButton::clicked, this,
            &TfrmMain::btnClearSourceDirectoriesClick);
    return area;
}

void TfrmMain::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setFixedHeight(22);

    RzStatusPaneCopyright = new QToolButton(bar);
    RzStatusPaneCopyright->setObjectName(QStringLiteral("RzStatusPaneCopyright"));
    RzStatusPaneCopyright->setText(QString::fromUtf8(kCopyright));
    RzStatusPaneCopyright->setToolTip(QString::fromUtf8(kMakerSite));
    RzStatusPaneCopyright->setAutoRaise(true);
    RzStatusPaneCopyright->setCursor(Qt::PointingHandCursor);

    RzStatusPaneVersion = new QLabel(QStringLiteral("V " VELCREST_VERSION), bar);
    RzStatusPaneVersion->setObjectName(QStringLiteral("RzStatusPaneVersion"));
    RzStatusPaneVersion->setAccessibleName(QStringLiteral("Version"));

    RzStatusPaneSpacer = new QWidget(bar);
    RzStatusPaneSpacer->setObjectName(QStringLiteral("RzStatusPaneSpacer"));
    RzStatusPaneSpacer->setFixedWidth(20);

    bar->addWidget(RzStatusPaneCopyright, 1);
    bar->addPermanentWidget(RzStatusPaneVersion);
    bar->addPermanentWidget(RzStatusPaneSpacer);

    connect(RzStatusPaneCopyright, &QToolButton::clicked, this,
            &TfrmMain::RzStatusPaneCopyrightClick);
}

void TfrmMain::FormCreate() {
    RzRegIniFile.setPath(SettingsKey);
    ReadConfiguration();
    UpdateSourceFolderCaption();
}

void TfrmMain::ReadConfiguration() {
    editRootDirectory->setText(FromUtf8(ReadSetting("RootDirectory")));
    const std::string stored = ReadSetting("SourceDirectories");
    if (!stored.empty()) {
        std::vector<std::string> names;
        SplitList(';', stored, &names);
        LoadSorted(names);
    }
}

void TfrmMain::SaveConfiguration() {
    WriteSettingString(kRoot, SettingsKey, "RootDirectory", Utf8(editRootDirectory->text()));
    WriteSettingString(kRoot, SettingsKey, "SourceDirectories", JoinList(ListItems()));
}

void TfrmMain::UpdateSourceFolderCaption() {
    labelSourceDirectories->setText(
        QStringLiteral("Source Folders (%1)").arg(listSourceDirectories->count()));
}

void TfrmMain::setButtonState() {
    const bool hasRoot = !editRootDirectory->text().isEmpty();
    btnAddSourceDirectory->setEnabled(hasRoot);
    btnStart->setEnabled(hasRoot && listSourceDirectories->count() > 0);
}

void TfrmMain::FormActivate() {
    setButtonState();
    const std::string path = ReadSetting("ExecutablePath");
    const std::string defaultPath = DefaultCopierPath();
    if (path.empty() && FileExists(defaultPath, true)) {
        WriteSettingString(kRoot, SettingsKey, "ExecutablePath", defaultPath);
        return;
    }
    if (!IsValidPathChars(path, false) || !FileExists(path, false)) {
        btnSettingsClick();
    }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

void TfrmMain::FormClose() {
    SaveConfiguration();
}

void TfrmMain::FormResize() {
    const int columns = listSourceDirectories->width() / kColumnWidth;
    const int itemHeight = listSourceDirectories->fontMetrics().height() + 4;
    listSourceDirectories->setGridSize(
        QSize(listSourceDirectories->viewport()->width() / std::max(columns, 1), itemHeight));
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == listSourceDirectories->viewport() && event->type() == QEvent::Resize) {
        // The viewport follows the list, so its size is up to date here.
        FormResize();
    } else if (watched == listSourceDirectories) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            ActionSourceItemSelectionChangeExecute();
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void TfrmMain::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        return;
    }
    event->acceptProposedAction();
    // Taken once the drag has ended, so that a notice does not hold up the file manager.
    QMetaObject::invokeMethod(
        this, [this, items = event->mimeData()->urls()] { WMDropFiles(items); },
        Qt::QueuedConnection);
}

void TfrmMain::WMDropFiles(const QList<QUrl>& items) {
    for (const QUrl& item : items) {
        const QString path = DroppedPath(item);
        const QFileInfo info(path);
        if (!AttributesReadable(info)) {
            ShowInformation("Invalid file attributes");
            break;
        }
        if (!info.isDir()) {
            continue;
        }
        if (!LiesDirectlyUnderRoot(Utf8(path))) {
            ShowInformation("Dropped folder(s) do not match Root Directory");
            break;
        }
        const QString name = FromUtf8(ExtractFileName(Utf8(path)));
        if (IndexOf(name) < 0) {
            AddSorted(name);
        }
    }
    UpdateSourceFolderCaption();
    setButtonState();
}

bool TfrmMain::LiesDirectlyUnderRoot(const std::string& path) const {
    const std::string root = IncludeTrailingPathDelimiter(Utf8(editRootDirectory->text()));
    return ExtractFilePath(path) == root && !ExtractFileName(path).empty();
}

void TfrmMain::btnAddSourceDirectoryClick() {
    RzSelectFolderDialog.selectedPathName = editRootDirectory->text();
    if (!RzSelectFolderDialog.Execute()) {
        return;
    }
    const std::string path = Utf8(RzSelectFolderDialog.selectedPathName);
    if (!LiesDirectlyUnderRoot(path)) {
        ShowInformation("Selected folder does not match Root Directory");
        return;
    }
    const QString name = FromUtf8(ExtractFileName(path));
    if (IndexOf(name) >= 0) {
        ShowInformation("Item already exists");
        return;
    }
    AddSorted(name);
    UpdateSourceFolderCaption();
    setButtonState();
}

void TfrmMain::btnRemoveSourceDirectoryClick() {
    Delete(ItemIndex());
    UpdateSourceFolderCaption();
    setButtonState();
}

void TfrmMain::btnClearSourceDirectoriesClick() {
    {
        // Clearing reports no selection change: Remove keeps its state.
        const QSignalBlocker quiet(listSourceDirectories);
        listSourceDirectories->clear();
    }
    UpdateSourceFolderCaption();
    setButtonState();
}

void TfrmMain::ActionSourceItemSelectionChangeExecute() {
    btnRemoveSourceDirectory->setEnabled(ItemIndex() > -1);
}

void TfrmMain::editRootDirectoryChange() {
    setButtonState();
}

void TfrmMain::editRootDirectoryButtonClick() {
    if (RzSelectFolderDialog.Execute()) {
        editRootDirectory->setText(RzSelectFolderDialog.selectedPathName);
    }
}

void TfrmMain::btnStartClick() {
    SaveConfiguration();
    TfrmStart options;
    if (options.exec() == QDialog::Accepted) {
        TfrmProcessing job;
        job.exec();
    }
}

void TfrmMain::btnSettingsClick() {
    TfrmSettings settings;
    settings.exec();
}

void TfrmMain::btnHelpClick() {
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(kDocumentationPage)));
}

void TfrmMain::RzStatusPaneCopyrightClick() {
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(kMakerSite)));
}

void TfrmMain::btnCloseClick() {
    SaveConfiguration();
    RzFormState->SaveState();
    // Ends the message loop without closing the window, so nothing is saved twice.
    QCoreApplication::exit(0);
}

int TfrmMain::IndexOf(const QString& name) const {
    for (int row = 0; row < listSourceDirectories->count(); ++row) {
        if (listSourceDirectories->item(row)->text().compare(name, Qt::CaseInsensitive) == 0) {
            return row;
        }
    }
    return -1;
}

int TfrmMain::ItemIndex() const {
    const QList<QListWidgetItem*> selected = listSourceDirectories->selectedItems();
    return selected.isEmpty() ? -1 : listSourceDirectories->row(selected.first());
}

void TfrmMain::AddSorted(const QString& name) {
    const QCollator order = NameOrder();
    int row = listSourceDirectories->count();
    while (row > 0 && order.compare(listSourceDirectories->item(row - 1)->text(), name) > 0) {
        --row;
    }
    listSourceDirectories->insertItem(row, name);
}

void TfrmMain::LoadSorted(const std::vector<std::string>& names) {
    // A stable sort places each name where inserting them one by one into the empty list
    // would; one insertion of them all keeps long lists quick to load.
    QStringList sorted;
    sorted.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) {
        sorted.append(FromUtf8(name));
    }
    const QCollator order = NameOrder();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const QString& a, const QString& b) { return order.compare(a, b) < 0; });
    listSourceDirectories->addItems(sorted);
}

void TfrmMain::Delete(int index) {
    if (index < 0) {
        return;
    }
    const bool hadSelection = ItemIndex() >= 0;
    const QSignalBlocker quiet(listSourceDirectories);
    delete listSourceDirectories->takeItem(index);
    const int count = listSourceDirectories->count();
    if (count > 0 && hadSelection) {
        listSourceDirectories->setCurrentRow(std::min(index, count - 1));
        ActionSourceItemSelectionChangeExecute();
    }
}

std::vector<std::string> TfrmMain::ListItems() const {
    std::vector<std::string> items;
    for (int row = 0; row < listSourceDirectories->count(); ++row) {
        items.push_back(Utf8(listSourceDirectories->item(row)->text()));
    }
    return items;
}

} // namespace velcrest
