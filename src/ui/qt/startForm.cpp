#include "ui/qt/startForm.h"

#include "ui/qt/formEvents.h"
#include "ui/qt/qtDialogs.h"
#include "ui/qt/qtText.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <initializer_list>

namespace velcrest {

namespace {

using Control = TfrmStart::Control;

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

// The drive list's box: a caption longer than the box ends in "…" instead of being cut off
// mid-word; the open list is wide enough for whole captions.
class DriveBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        if (currentIndex() < 0) {
            option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
            option.currentText = placeholderText();
        }
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        const int iconWidth = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
        option.currentText =
            fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - iconWidth);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

QIcon DriveIcon(const QStyle* style, DriveType type) {
    switch (type) {
    case DriveType::Removable:
        return QIcon::fromTheme(QStringLiteral("drive-removable-media"),
                                style->standardIcon(QStyle::SP_DriveFDIcon));
    case DriveType::Remote:
        return QIcon::fromTheme(QStringLiteral("folder-remote"),
                                style->standardIcon(QStyle::SP_DriveNetIcon));
    default:
        return QIcon::fromTheme(QStringLiteral("drive-harddisk"),
                                style->standardIcon(QStyle::SP_DriveHDIcon));
    }
}

} // namespace

QtStartForm::QtStartForm(QWidget* parent, Dialogs& dialogs, DriveSources drives)
    : QDialog(parent), spaceCheck_(QtUiThread::Instance()),
      form_(*this, dialogs, SystemDrives(drives), &spaceCheck_) {
    setObjectName(QStringLiteral("frmStart"));
    setWindowTitle(QStringLiteral("Copy Source Directories"));
    QFont designFont(QStringLiteral("Segoe UI"));
    designFont.setPixelSize(12);
    setFont(designFont);
    shift_ = ControlShift(fontMetrics());
    setFixedSize(kClientSize + QSize(shift_, 0));
    CreateControls();
    new FormEvents<TfrmStart>(this, form_);
    form_.FormCreate();
    WatchVolumes(drives.mountinfo);
}

void QtStartForm::CreateControls() {
    TargetDrive = new DriveBox(this);
    // Shown while no drive is chosen, as after the chosen one was pulled out.
    TargetDrive->setPlaceholderText(QStringLiteral("Choose the target drive"));
    // Its size hint is then that of its widest caption, icon and all.
    TargetDrive->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    AddRow(TargetDrive, "TargetDrive", "labelTargetDrive", kTargetDriveCaption, 8);
    connect(TargetDrive, &QComboBox::activated, this,
            [this](int index) { form_.TargetDriveChange(index); });

    selectOperation = CreateOptionBox(Control::selectOperation);
    AddRow(selectOperation, "selectOperation", "labelOperation", kOperationCaption, 50);
    selectProcessing = CreateOptionBox(Control::selectProcessing);
    AddRow(selectProcessing, "selectProcessing", "labelExistingFiles", kExistingFilesCaption, 90);

    checkCloseTeraCopy = new QCheckBox(QStringLiteral("Close TeraCopy after operation"), this);
    checkCloseTeraCopy->setObjectName(QStringLiteral("checkCloseTeraCopy"));
    checkCloseTeraCopy->setGeometry(kControlLeft + shift_, 125, kControlWidth,
                                    checkCloseTeraCopy->sizeHint().height());
    connect(checkCloseTeraCopy, &QCheckBox::toggled, this,
            [this](bool checked) { form_.checkCloseTeraCopyClick(checked); });
    // Beside the check box, under the labels: what the dialog is busy with.
    labelStatus = new QLabel(this);
    labelStatus->setObjectName(QStringLiteral("labelStatus"));
    labelStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelStatus->setGeometry(0, checkCloseTeraCopy->y(), kLabelRight + shift_,
                             checkCloseTeraCopy->height());

    auto* buttons = CopyDialogButtons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("CopyDialogButtons"));
    btnCopy = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::AcceptRole);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnCopy->setDefault(true);
    btnPreview = buttons->addButton(QStringLiteral("&Preview"), QDialogButtonBox::ActionRole);
    btnPreview->setObjectName(QStringLiteral("btnPreview"));
    btnPreview->setAutoDefault(false);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancel"));
    buttons->setContentsMargins(8, 0, 8, 0);
    const int barHeight = buttons->sizeHint().height() + 16;
    buttons->setGeometry(0, height() - barHeight, width(), barHeight);
    // Queued, so that a store error reaches the error report from the event queue rather
    // than through the button's mouse handling, which would be cut short.
    connect(
        btnCopy, &QPushButton::clicked, this, [this] { form_.btnCopyClick(); },
        Qt::QueuedConnection);
    connect(
        btnPreview, &QPushButton::clicked, this, [this] { form_.btnPreviewClick(); },
        Qt::QueuedConnection);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QComboBox* QtStartForm::CreateOptionBox(Control box) {
    auto* combo = new QComboBox(this);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    combo->completer()->setCompletionMode(QCompleter::InlineCompletion);
    connect(combo, &QComboBox::editTextChanged, this,
            [this, box](const QString& text) { form_.OptionTextChange(box, Utf8(text)); });
    return combo;
}

// Places a control with its label, which names it for access keys and screen readers.
void QtStartForm::AddRow(QWidget* control, const char* name, const char* labelName,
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

// Linux: /proc/self/mountinfo raises POLLPRI ("exception") once per mount and unmount; a
// file that is not a mount table never does.
void QtStartForm::WatchVolumes(const std::string& mountinfo) {
    mountTable_.setFileName(FromUtf8(mountinfo));
    if (mountTable_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        auto* notifier =
            new QSocketNotifier(mountTable_.handle(), QSocketNotifier::Exception, this);
        connect(notifier, &QSocketNotifier::activated, this,
                [this] { form_.TargetDriveDriveChange(); });
    }
}

QComboBox* QtStartForm::OptionBox(Control box) const {
    return box == Control::selectOperation ? selectOperation : selectProcessing;
}

void QtStartForm::Enable(Control control, bool enabled) {
    switch (control) {
    case Control::TargetDrive:
        TargetDrive->setEnabled(enabled);
        return;
    case Control::selectOperation:
    case Control::selectProcessing:
        OptionBox(control)->setEnabled(enabled);
        return;
    case Control::checkCloseTeraCopy:
        checkCloseTeraCopy->setEnabled(enabled);
        return;
    case Control::btnCopy:
        btnCopy->setEnabled(enabled);
        return;
    case Control::btnPreview:
        btnPreview->setEnabled(enabled);
        return;
    }
}

void QtStartForm::SetDrives(const std::vector<TfrmStart::DriveItem>& drives) {
    const QSignalBlocker quiet(TargetDrive);
    TargetDrive->clear();
    for (const TfrmStart::DriveItem& drive : drives) {
        TargetDrive->addItem(DriveIcon(style(), drive.type), FromUtf8(drive.caption));
        TargetDrive->setItemData(TargetDrive->count() - 1, FromUtf8(drive.root), Qt::ToolTipRole);
    }
    FitDriveBoxToCaptions();
    // The open list is as wide as its longest caption, however narrow the box.
    TargetDrive->view()->setMinimumWidth(TargetDrive->view()->sizeHintForColumn(0) +
                                         TargetDrive->view()->frameWidth() * 2);
}

// The closed box shows a whole caption: the dialog grows as far as the screen allows when
// the box is too narrow for the widest one, the controls below it and the buttons along.
void QtStartForm::FitDriveBoxToCaptions() {
    const QScreen* shownOn = screen();
    const int room = shownOn != nullptr ? shownOn->availableGeometry().width() - width() : 0;
    const int extra = std::min(TargetDrive->sizeHint().width() - TargetDrive->width(), room);
    if (extra <= 0) {
        return;
    }
    setFixedSize(width() + extra, height());
    for (QWidget* control : std::initializer_list<QWidget*>{TargetDrive, selectOperation,
                                                            selectProcessing, checkCloseTeraCopy}) {
        control->resize(control->width() + extra, control->height());
    }
    CopyDialogButtons->resize(width(), CopyDialogButtons->height());
}

void QtStartForm::SelectDrive(int index) {
    const QSignalBlocker quiet(TargetDrive);
    TargetDrive->setCurrentIndex(index);
}

void QtStartForm::SetOptions(Control box, const std::vector<std::string>& shown) {
    QComboBox* combo = OptionBox(box);
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const std::string& text : shown) {
        combo->addItem(FromUtf8(text));
    }
}

void QtStartForm::SelectOption(Control box, int index) {
    QComboBox* combo = OptionBox(box);
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index);
    if (index < 0) {
        combo->setEditText(QString());
    }
}

void QtStartForm::SetChecked(Control control, bool checked) {
    if (control == Control::checkCloseTeraCopy) {
        const QSignalBlocker quiet(checkCloseTeraCopy);
        checkCloseTeraCopy->setChecked(checked);
    }
}

void QtStartForm::SetStatus(const std::string& text) {
    labelStatus->setText(FromUtf8(text));
}

void QtStartForm::Close(bool confirmed) {
    if (confirmed) {
        accept();
    } else {
        reject();
    }
}

} // namespace velcrest
