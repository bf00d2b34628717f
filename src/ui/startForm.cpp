#include "ui/startForm.h"

#include "settings/notice.h"
#include "settings/utils.h"
#include "ui/activation.h"
#include "ui/driveList.h"

#include <QCheckBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace velcrest {

namespace {

constexpr auto kUser = RegistryRoot::CurrentUser;

// The window's design: labels end at x = 131, controls start at x = 140.
constexpr int kLabelRight = 131;
constexpr int kControlLeft = 140;
constexpr int kControlWidth = 225;
constexpr int kLabelMargin = 6;
constexpr QSize kClientSize(376, 191);

const QString kTargetDriveCaption = QStringLiteral("Target Drive");
const QString kOperationCaption = QStringLiteral("Operation");
const QString kExistingFilesCaption = QStringLiteral("Existing File Processing");

// How far the controls move right of their designed place: not at all, unless the font is
// wider than the design's (Segoe UI is not everywhere) and a caption would be cut off.
int ControlShift(const QFontMetrics& metrics) {
    int widest = 0;
    for (const QString& caption : {kTargetDriveCaption, kOperationCaption, kExistingFilesCaption}) {
        widest = std::max(widest, metrics.horizontalAdvance(caption));
    }
    return std::max(0, kLabelMargin + widest - kLabelRight);
}

} // namespace

OptionBox::OptionBox(std::initializer_list<Option> options, int defaultIndex, QWidget* parent)
    : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    completer()->setCaseSensitivity(Qt::CaseInsensitive);
    completer()->setCompletionMode(QCompleter::InlineCompletion);
    for (const Option& option : options) {
        addItem(option.shown, option.stored);
    }
    setItemIndex(defaultIndex);
}

int OptionBox::ItemIndex() const {
    const QString text = currentText();
    for (int i = 0; !text.isEmpty() && i < count(); ++i) {
        if (itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

void OptionBox::setItemIndex(int index) {
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
    if (currentIndex() < 0) {
        setEditText(QString());
    }
}

QString OptionBox::Value() const {
    const int index = ItemIndex();
    const QString stored = index < 0 ? QString() : itemData(index).toString();
    return stored.isEmpty() ? currentText() : stored;
}

TfrmStart::TfrmStart(QWidget* parent, DriveSources drives)
    : QDialog(parent), drives_(std::move(drives)) {
    setObjectName(QStringLiteral("frmStart"));
    setWindowTitle(QStringLiteral("Copy Source Directories"));
    QFont designFont(QStringLiteral("Segoe UI"));
    designFont.setPixelSize(12);
    setFont(designFont);
    shift_ = ControlShift(fontMetrics());
    setFixedSize(kClientSize + QSize(shift_, 0));
    CreateControls();
    new OncePerShowing(this, [this] { FormActivate(); });
}

void TfrmStart::CreateControls() {
    TargetDrive = new DriveList(drives_, this);
    AddRow(TargetDrive, "TargetDrive", "labelTargetDrive", kTargetDriveCaption, 8);
    connect(TargetDrive, &DriveList::DriveChange, this, &TfrmStart::TargetDriveDriveChange);

    selectOperation = new OptionBox({{QStringLiteral("Copy"), QStringLiteral("Copy")},
                                     {QStringLiteral("Move"), QStringLiteral("Move")},
                                     {QStringLiteral("Test"), QStringLiteral("Test")}},
                                    0, this);
    AddRow(selectOperation, "selectOperation", "labelOperation", kOperationCaption, 50);

    selectProcessing = new OptionBox(
        {{QStringLiteral("Skip All"), QStringLiteral("/SkipAll")},
         {QStringLiteral("Overwrite All"), QStringLiteral("/OverwriteAll")},
         {QStringLiteral("Overwrite Older"), QStringLiteral("/OverwriteOlder")},
         {QStringLiteral("Overwrite Different Size"), QStringLiteral("/OverwriteDiffSize")},
         {QStringLiteral("Rename Copied"), QStringLiteral("/RenameCopied")},
         {QStringLiteral("Rename Destination"), QStringLiteral("/RenameDestination")}},
        2, this);
    AddRow(selectProcessing, "selectProcessing", "labelExistingFiles", kExistingFilesCaption, 90);

    checkCloseTeraCopy = new QCheckBox(QStringLiteral("Close TeraCopy after operation"), this);
    checkCloseTeraCopy->setObjectName(QStringLiteral("checkCloseTeraCopy"));
    checkCloseTeraCopy->setGeometry(kControlLeft + shift_, 125, kControlWidth,
                                    checkCloseTeraCopy->sizeHint().height());

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("CopyDialogButtons"));
    btnCopy = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::AcceptRole);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnCopy->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancel"));
    buttons->setContentsMargins(8, 0, 8, 0);
    const int barHeight = buttons->sizeHint().height() + 16;
    buttons->setGeometry(0, height() - barHeight, width(), barHeight);
    // The dialog closes with Accepted only once the choices are stored. Queued, so that a
    // store error reaches the error report from the event queue rather than through the
    // button's mouse handling, which would be cut short.
    connect(
        btnCopy, &QPushButton::clicked, this,
        [this] {
            CopyDialogButtonsClickOk();
            accept();
        },
        Qt::QueuedConnection);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Places a control with its label, which names it for access keys and screen readers.
void TfrmStart::AddRow(QWidget* control, const char* name, const char* labelName,
                       const QString& caption, int y) {
    control->setObjectName(QLatin1String(name));
    const int rowHeight = control->sizeHint().height();
    control->setGeometry(kControlLeft + shift_, y, kControlWidth, rowHeight);
    auto* label = new QLabel(caption, this);
    label->setObjectName(QLatin1String(labelName));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(0, y, kLabelRight + shift_, rowHeight);
    label->setBuddy(control);
}

void TfrmStart::FormActivate() {
    checkCloseTeraCopy->setChecked(
        ReadSettingBool(kUser, SettingsKey, "CloseTeraCopy", checkCloseTeraCopy->isChecked()));
    const int operation = ReadSettingInteger(kUser, SettingsKey, "OperationIdx", -1);
    if (operation >= 0) {
        selectOperation->setItemIndex(operation);
    }
    const int processing = ReadSettingInteger(kUser, SettingsKey, "ProcessingIdx", -1);
    if (processing >= 0) {
        selectProcessing->setItemIndex(processing);
    }
    if (TargetDrive->count() > 0) {
        const std::string stored = ReadSettingString(kUser, SettingsKey, "TargetDrive", "");
        if (!stored.empty() && DriveExists(stored.substr(0, 1) + ":", drives_)) {
            TargetDrive->setDrive(stored[0]);
        }
    } else {
        btnCopy->setEnabled(false);
        ShowInformation("Unable to copy, no external drives available");
    }
}

void TfrmStart::TargetDriveDriveChange() {
    TargetDrive->Refresh();
    SetDriveState();
}

void TfrmStart::SetDriveState() {
    btnCopy->setEnabled(TargetDrive->count() > 0);
}

void TfrmStart::CopyDialogButtonsClickOk() {
    if (TargetDrive->Drive() != 0) {
        WriteSettingString(kUser, SettingsKey, "TargetDrive", std::string(1, TargetDrive->Drive()));
    }
    WriteSettingString(kUser, SettingsKey, "OperationStr", selectOperation->Value().toStdString());
    WriteSettingInteger(kUser, SettingsKey, "OperationIdx", selectOperation->ItemIndex());
    WriteSettingString(kUser, SettingsKey, "ProcessingStr",
                       selectProcessing->Value().toStdString());
    WriteSettingInteger(kUser, SettingsKey, "ProcessingIdx", selectProcessing->ItemIndex());
    WriteSettingBool(kUser, SettingsKey, "CloseTeraCopy", checkCloseTeraCopy->isChecked());
}

} // namespace velcrest
