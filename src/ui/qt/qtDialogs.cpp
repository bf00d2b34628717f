/*
 * Shows the program's message boxes, pickers and modal windows, and queues work onto the Qt event
 * loop. A method that shows a dialog builds it on the stack, blocks in exec() and reads the answer
 * before the dialog is destroyed on return. The pickers give nullopt when cancelled, and otherwise
 * a UTF-8 path with native separators. history_ is borrowed and has to outlive this object; it may
 * be null, and then the history window is not shown.
 */
#include "ui/qt/qtDialogs.h"

#include "platform/copier.h"
#include "ui/qt/historyForm.h"
#include "ui/qt/previewForm.h"
#include "ui/qt/processingForm.h"
#include "ui/qt/qtText.h"
#include "ui/qt/restoreForm.h"
#include "ui/qt/settingsForm.h"
#include "ui/qt/startForm.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QUrl>

namespace velcrest {

namespace {

// Lets the file dialog list folders and the files that may be run, and nothing else.
class ExecutableFilesOnly : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        // A file dialog's proxy always stands over its file system model.
        const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        // Folders pass whatever their permissions, so that the user can still walk through them to
        // a program.
        return info.isDir() || info.isExecutable();
    }
};

// The folder picker. Qt's own dialog reads double quotes in a typed name as marks around
// several names ("a" "b"), with no way to write a quote itself: a name typed as it stands
// that names a folder, quotes and all, is taken as that folder.
class FolderDialog : public QFileDialog {
public:
    FolderDialog(QWidget* parent, const QString& startAt) : QFileDialog(parent) {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
        setDirectory(startAt);
    }

    // The chosen folder; empty unless accepted.
    QString chosen() const {
        if (!typed_.isEmpty()) {
            return typed_;
        }
        // value(0) gives an empty string when nothing is selected, which SelectFolder treats as no
        // choice.
        return selectedFiles().value(0);
    }

    // Tries the typed text as one literal name before Qt parses it. With the dialog in /home and
    // my "old" files typed, asTyped is /home/my "old" files; if that folder exists it is kept in
    // typed_ and chosen() prefers it. An absolute path typed in ignores the dialog's directory.
    // When the name field can't be found, text is empty and Qt's handling applies.
    void accept() override {
        const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString text = name != nullptr ? name->text() : QString();
        const QFileInfo asTyped(directory(), text);
        if (text.contains(u'"') && asTyped.isDir()) {
            typed_ = asTyped.absoluteFilePath();
            // Calling QDialog's version closes the dialog as accepted without QFileDialog
            // splitting the name at its quotes.
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    QString typed_;
};

void ConfigureFileOpenDialog(QFileDialog& dialog, const std::string& folder) {
    dialog.setObjectName(QStringLiteral("FileOpenDialog"));
    dialog.setWindowTitle(QStringLiteral("Select Teracopy Executable"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    // With a file mask the dialog filters by name; with an empty one a program can't be told by
    // its name, so the proxy filters by permission instead.
    if (*CopierFileMask != '\0') {
        dialog.setNameFilter(QStringLiteral("Executables (%1)").arg(QLatin1String(CopierFileMask)));
    } else {
        // Only Qt's own dialog can be told to list programs by their permissions.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilter(QStringLiteral("Executables (*)"));
        // A proxy model takes effect only on Qt's own dialog, so the option above has to be set
        // first. The dialog is its parent and deletes it.
        dialog.setProxyModel(new ExecutableFilesOnly(&dialog));
    }
    if (!folder.empty()) {
        dialog.setDirectory(FromUtf8(folder));
    }
}

} // namespace

QtUiThread& QtUiThread::Instance() {
    // The static is a pointer, so no destructor runs at exit, and the language makes its first
    // initialisation sound even when several threads arrive together.
    static auto* const instance = new QtUiThread;
    return *instance;
}

void QtUiThread::Post(std::function<void()> task) {
    // The application object outlives every window; without it the loop has ended.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // Queued, so the task runs later on the application object's thread, even when Post is
        // called from that same thread. Callers can't count on it having run when Post returns.
        QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
    }
}

QtDialogs::QtDialogs(History* history, DriveSources drives)
    : history_(history), drives_(std::move(drives)) {}

// Finds the main window by its object name, so renaming "frmMain" breaks the lookup. While that
// window is hidden or absent the active window stands in, which may be null; a dialog then has no
// parent.
QWidget* QtDialogs::MainWindow() {
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->objectName() == QLatin1String("frmMain") && window->isVisible()) {
            return window;
        }
    }
    return QApplication::activeWindow();
}

void QtDialogs::ShowInformation(const std::string& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), FromUtf8(text),
                    QMessageBox::Ok, MainWindow());
    box.exec();
}

void QtDialogs::ShowErrorBox(const std::string& text) {
    // The parent is the active window rather than the main one, so the box comes up over a modal
    // dialog that is already open.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Velcrest"), FromUtf8(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void QtDialogs::ShowError(const std::string& text) {
    ShowErrorBox(text);
}

std::optional<std::string> QtDialogs::SelectFolder(const std::string& startAt) {
    FolderDialog dialog(MainWindow(), FromUtf8(startAt));
    if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty()) {
        return std::nullopt;
    }
    return Utf8(QDir::toNativeSeparators(dialog.chosen()));
}

std::optional<std::string> QtDialogs::SelectExecutable(const std::string& folder) {
    QFileDialog dialog(QApplication::activeWindow());
    ConfigureFileOpenDialog(dialog, folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // first() needs a non-empty list, which the check above ensures.
    return Utf8(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

bool QtDialogs::RunStart() {
    QtStartForm dialog(MainWindow(), *this, drives_);
    return dialog.exec() == QDialog::Accepted;
}

void QtDialogs::RunPreview(const PreviewRequest& request) {
    QtPreviewForm dialog(MainWindow(), QtUiThread::Instance(), request);
    dialog.exec();
}

bool QtDialogs::Confirm(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velcrest"), FromUtf8(text),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    // No is the default, so pressing Enter without reading refuses; closing the box also counts as
    // No.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<RestoreRequest> QtDialogs::RunRestore(const std::vector<std::string>& names) {
    QtRestoreForm dialog(MainWindow(), *this, names, drives_);
    dialog.exec();
    // The answer comes from the form, not from exec()'s result, and has to be read here while the
    // dialog that holds the form still exists.
    return dialog.form().Confirmed();
}

void QtDialogs::RunProcessing(const std::optional<RestoreRequest>& restore) {
    QtProcessingForm dialog(MainWindow(), QtUiThread::Instance(), history_, drives_, restore);
    dialog.exec();
}

void QtDialogs::RunSettings() {
    QtSettingsForm dialog(MainWindow(), *this);
    dialog.exec();
}

void QtDialogs::RunHistory() {
    if (history_ != nullptr) {
        QtHistoryForm dialog(MainWindow(), *this, *history_);
        dialog.exec();
    }
}

bool QtDialogs::OpenUrl(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(FromUtf8(url)));
}

bool QtDialogs::AskSetAsideSettings(const std::string& problem) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velcrest"),
                    FromUtf8(problem + "\n\nVelcrest will not change this file. It can set the "
                                       "file aside (renamed beside itself, nothing is deleted) "
                                       "and start with fresh settings."),
                    QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* setAside = box.addButton(
        QStringLiteral("Set the damaged file aside and start afresh"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
    box.setDefaultButton(setAside);
    box.exec();
    // The buttons are custom, so exec()'s result doesn't identify them and the clicked one is
    // compared instead. Closing the box counts as Quit, its reject button, and gives false.
    return box.clickedButton() == setAside;
}

} // namespace velcrest
