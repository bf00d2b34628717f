#include "ui/settingsForm.h"

#include "platform/copier.h"
#include "platform/paths.h"
#include "settings/utils.h"
#include "ui/activation.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QVBoxLayout>

namespace velcrest {

namespace {

constexpr const char* kExecutablePath = "ExecutablePath";

// Lets the file dialog list folders and the files that may be run, and nothing else.
class ExecutableFilesOnly : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        // A file dialog's proxy always stands over its file system model.
        const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }
};

// Runs a handler as an event sent to it, so that an error the handler raises reaches the
// application's error report straight away instead of unwinding through the Qt code that
// emitted the signal, which would leave that code's state half updated.
class EventHandler : public QObject {
public:
    EventHandler(std::function<void()> handler, QObject* parent)
        : QObject(parent), handler_(std::move(handler)) {}

    void run() {
        QEvent request(QEvent::User);
        QCoreApplication::sendEvent(this, &request);
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) {
            return QObject::event(event);
        }
        handler_();
        return true;
    }

private:
    std::function<void()> handler_;
};

bool ExecuteModally(QFileDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

TfrmSettings::TfrmSettings(QWidget* parent)
    : QDialog(parent), RzLabel1(new QLabel(QStringLiteral("TeraCopy Executable"), this)),
      editExecutable(new QLineEdit(this)),
      SettingsDialogButtons(
          new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)),
      runFileDialog_(ExecuteModally) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    RzLabel1->setObjectName(QStringLiteral("RzLabel1"));
    RzLabel1->setBuddy(editExecutable);
    editExecutable->setObjectName(QStringLiteral("editExecutable"));
    SettingsDialogButtons->setObjectName(QStringLiteral("SettingsDialogButtons"));
    SettingsDialogButtons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    SettingsDialogButtons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));

    QAction* browse = editExecutable->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                                QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("actionBrowse"));
    browse->setText(QStringLiteral("Browse"));
    browse->setToolTip(QStringLiteral("Browse (F4)"));
    browse->setShortcut(Qt::Key_F4);
    browse->setShortcutContext(Qt::WidgetShortcut);
    connect(browse, &QAction::triggered, this, &TfrmSettings::editExecutableButtonClick);

    // The result is set first and the text stored after: when the store refuses the write, the
    // error is reported and the dialog closes as confirmed all the same.
    auto* clickOk = new EventHandler([this] { SettingsDialogButtonsClickOk(); }, this);
    connect(SettingsDialogButtons, &QDialogButtonBox::accepted, this, [this, clickOk] {
        accept();
        clickOk->run();
    });
    connect(SettingsDialogButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    new OncePerShowing(this, [this] { FormActivate(); });

    LayOut();
    FormCreate();
}

void TfrmSettings::setFileDialogRunner(FileDialogRunner runner) {
    runFileDialog_ = std::move(runner);
}

void TfrmSettings::LayOut() {
    auto* fields = new QVBoxLayout;
    fields->setContentsMargins(8, 10, 14, 0);
    fields->setSpacing(4);
    RzLabel1->setContentsMargins(2, 0, 0, 0);
    fields->addWidget(RzLabel1);
    fields->addWidget(editExecutable);
    fields->addStretch();

    SettingsDialogButtons->setContentsMargins(8, 6, 8, 8);

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addLayout(fields);
    form->addWidget(SettingsDialogButtons);
    resize(464, 111);
}

void TfrmSettings::FormCreate() {
    fileDialogFolder_ = QString::fromStdString(ProgramFilesFolder());
}

void TfrmSettings::FormActivate() {
    const std::string stored =
        ReadSettingString(RegistryRoot::CurrentUser, SettingsKey, kExecutablePath, "");
    if (stored.empty()) {
        const std::string defaultPath = DefaultCopierPath();
        if (FileExists(defaultPath, true)) {
            editExecutable->setText(QString::fromStdString(defaultPath));
            WriteSettingString(RegistryRoot::CurrentUser, SettingsKey, kExecutablePath,
                               defaultPath);
        }
    } else if (IsValidPathChars(stored, false) && FileExists(stored, true)) {
        editExecutable->setText(QString::fromStdString(stored));
    }
}

void TfrmSettings::ConfigureFileOpenDialog(QFileDialog& dialog) const {
    dialog.setObjectName(QStringLiteral("FileOpenDialog"));
    dialog.setWindowTitle(QStringLiteral("Select Teracopy Executable"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    if (*CopierFileMask != '\0') {
        dialog.setNameFilter(QStringLiteral("Executables (%1)").arg(QLatin1String(CopierFileMask)));
    } else {
        // Only Qt's own dialog can be told to list programs by their permissions.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilter(QStringLiteral("Executables (*)"));
        dialog.setProxyModel(new ExecutableFilesOnly(&dialog));
    }
    if (!fileDialogFolder_.isEmpty()) {
        dialog.setDirectory(fileDialogFolder_);
    }
}

void TfrmSettings::editExecutableButtonClick() {
    QFileDialog FileOpenDialog(this);
    ConfigureFileOpenDialog(FileOpenDialog);
    if (runFileDialog_(FileOpenDialog) && !FileOpenDialog.selectedFiles().isEmpty()) {
        editExecutable->setText(QDir::toNativeSeparators(FileOpenDialog.selectedFiles().first()));
    }
}

void TfrmSettings::SettingsDialogButtonsClickOk() {
    WriteSettingString(RegistryRoot::CurrentUser, SettingsKey, kExecutablePath,
                       editExecutable->text().toStdString());
}

} // namespace velcrest
