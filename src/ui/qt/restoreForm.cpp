/*
 * Lays out the restore dialog at fixed pixel positions and links its widgets to form_, which makes
 * the decisions. User actions go from the widget signals to form_'s handlers, and form_ answers
 * through the View methods, which fill and enable the widgets. Construction has a strict order:
 * font, shift, window size, controls, and only then FormCreate and the volume watch, because each
 * step uses what the earlier ones set. Changes made by the program must not come back as user
 * actions, so setters block signals or rely on signals that fire only for the user.
 */
#include "ui/qt/restoreForm.h"

#include "ui/qt/formEvents.h"
#include "ui/qt/qtDialogs.h"
#include "ui/qt/qtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace velcrest {

namespace {

using Control = TfrmRestore::Control;

// The window's design: labels end at x = 91, controls start at x = 100; the folders' line,
// the check box and the status line span the width inside an 11-pixel margin.
constexpr int kMargin = 11;
constexpr int kLabelRight = 91;
constexpr int kControlLeft = 100;
constexpr int kControlWidth = 305;
// The width is the sum of the design's parts: controls from 100, 305 wide, plus the 11-pixel
// margin make 416.
constexpr QSize kClientSize(416, 206);

const QString kDriveCaption = QStringLiteral("&From drive:");
const QString kVersionCaption = QStringLiteral("&Version:");

// A caption as it is drawn, without its access-key mark.
QString Shown(QString caption) {
    return caption.remove(u'&');
}

} // namespace

// form_ gets *this while the widget pointers are still null, so it can use the view only after
// CreateControls. drives is not moved from, since its mountinfo is needed again at the end.
QtRestoreForm::QtRestoreForm(QWidget* parent, Dialogs& dialogs, std::vector<std::string> names,
                             DriveSources drives, TfrmRestore::VersionLister versions,
                             JobPreview::Engine engine)
    : QDialog(parent), form_(*this, dialogs, QtUiThread::Instance(), std::move(names),
                             SystemDrives(drives), std::move(versions), std::move(engine)) {
    setObjectName(QStringLiteral("frmRestore"));
    setWindowTitle(QString::fromUtf8(TfrmRestore::kCaption));
    QFont designFont(QStringLiteral("Segoe UI"));
    designFont.setPixelSize(12);
    setFont(designFont);
    // Measured after setFont, because the result depends on the font in use. Labels, controls and
    // window width all move by the same amount: a shift of 10 ends the labels at 101, starts the
    // controls at 110 and makes the window 426 wide.
    shift_ =
        ControlShift(fontMetrics(), kLabelRight, {Shown(kDriveCaption), Shown(kVersionCaption)});
    // The size has to be fixed before CreateControls, which places widgets from width() and
    // height().
    setFixedSize(kClientSize + QSize(shift_, 0));
    CreateControls();
    new FormEvents<TfrmRestore>(this, form_);
    // Needs all the controls, since form_ may now call any view method.
    form_.FormCreate();
    WatchVolumes(this, mountTable_, drives.mountinfo, [this] { form_.TargetDriveDriveChange(); });
}

// Made top to bottom, which is the order the Tab key goes through them.
void QtRestoreForm::CreateControls() {
    // With no shift this is 416 - 22 = 394 pixels.
    const int fullWidth = width() - 2 * kMargin;
    labelFolders = new QLabel(this);
    labelFolders->setObjectName(QStringLiteral("labelFolders"));
    labelFolders->setWordWrap(true);
    labelFolders->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for two lines; the label wraps, but text beyond the second line is cut off.
    labelFolders->setGeometry(kMargin, 8, fullWidth, 2 * fontMetrics().lineSpacing());

    TargetDrive = new DriveBox(this);
    // Shown while no drive is chosen, as after the chosen one was pulled out.
    TargetDrive->setPlaceholderText(QStringLiteral("Choose the drive that holds the copies"));
    AddLabelledRow(TargetDrive, "TargetDrive", "labelTargetDrive", kDriveCaption,
                   kLabelRight + shift_, QRect(kControlLeft + shift_, 48, kControlWidth, 0));
    // activated fires for the user's choice and not for a change of index made in code, so
    // selecting a drive from form_ doesn't echo back.
    connect(TargetDrive, &QComboBox::activated, this,
            [this](int index) { form_.TargetDriveChange(index); });

    selectVersion = new QComboBox(this);
    AddLabelledRow(selectVersion, "selectVersion", "labelVersion", kVersionCaption,
                   kLabelRight + shift_, QRect(kControlLeft + shift_, 82, kControlWidth, 0));
    connect(selectVersion, &QComboBox::activated, this,
            [this](int index) { form_.selectVersionChange(index); });

    checkReplaceNewer = new QCheckBox(
        QStringLiteral("Replace files in the root that are &newer than their copies"), this);
    checkReplaceNewer->setObjectName(QStringLiteral("checkReplaceNewer"));
    checkReplaceNewer->setGeometry(kMargin, 118, fullWidth, checkReplaceNewer->sizeHint().height());
    // toggled also fires when code changes the box, which is why SetChecked blocks its signals.
    connect(checkReplaceNewer, &QCheckBox::toggled, this,
            [this](bool checked) { form_.checkReplaceNewerClick(checked); });

    labelStatus = new QLabel(this);
    labelStatus->setObjectName(QStringLiteral("labelStatus"));
    labelStatus->setGeometry(kMargin, 144, fullWidth, fontMetrics().height());
    CreateButtons();
}

// In this order on every desktop, Restore the default; Esc and Cancel close the dialog.
void QtRestoreForm::CreateButtons() {
    RestoreDialogButtons = new QWidget(this);
    RestoreDialogButtons->setObjectName(QStringLiteral("RestoreDialogButtons"));
    auto* row = new QHBoxLayout(RestoreDialogButtons);
    row->setContentsMargins(8, 8, 8, 8);
    row->addStretch(1);
    const auto addButton = [&](const QString& caption, const char* name) {
        auto* button = new QPushButton(caption, RestoreDialogButtons);
        button->setObjectName(QLatin1String(name));
        // Push buttons in a dialog are auto-default otherwise, and the one with the focus would
        // take Enter away from Restore.
        button->setAutoDefault(false);
        row->addWidget(button);
        return button;
    };
    btnPreview = addButton(QStringLiteral("&Preview"), "btnPreview");
    btnRestore = addButton(QStringLiteral("&Restore"), "btnRestore");
    btnRestore->setDefault(true);
    QPushButton* btnCancel = addButton(QStringLiteral("Cancel"), "btnCancel");
    // Read after the buttons are added, as they determine the height. A bar 40 high in the
    // 206-pixel window would start at y = 166.
    const int barHeight = RestoreDialogButtons->sizeHint().height();
    RestoreDialogButtons->setGeometry(0, height() - barHeight, width(), barHeight);
    // Queued, so that a question or an error reaches its message box from the event queue
    // rather than through the button's mouse handling, which would be cut short.
    connect(
        btnRestore, &QPushButton::clicked, this, [this] { form_.btnRestoreClick(); },
        Qt::QueuedConnection);
    connect(
        btnPreview, &QPushButton::clicked, this, [this] { form_.btnPreviewClick(); },
        Qt::QueuedConnection);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* QtRestoreForm::Widget(Control control) const {
    switch (control) {
    case Control::labelFolders:
        return labelFolders;
    case Control::TargetDrive:
        return TargetDrive;
    case Control::selectVersion:
        return selectVersion;
    case Control::checkReplaceNewer:
        return checkReplaceNewer;
    case Control::btnPreview:
        return btnPreview;
    case Control::btnRestore:
        return btnRestore;
    }
    // Reached only for a value without a case. Enable uses the result unchecked, so a new control
    // needs its case above.
    return nullptr;
}

void QtRestoreForm::Enable(Control control, bool enabled) {
    Widget(control)->setEnabled(enabled);
}

// Text for any control other than labelFolders is ignored.
void QtRestoreForm::SetText(Control control, const std::string& text) {
    if (control == Control::labelFolders) {
        labelFolders->setText(FromUtf8(text));
    }
}

void QtRestoreForm::SetDrives(const std::vector<TfrmRestore::DriveItem>& drives) {
    TargetDrive->SetDrives(drives);
    TargetDrive->WidenForCaptions(
        {labelFolders, selectVersion, checkReplaceNewer, labelStatus, RestoreDialogButtons});
}

void QtRestoreForm::SelectDrive(int index) {
    TargetDrive->Select(index);
}

// Replaces the whole list. The first entry added to the emptied box becomes current by itself, so
// any other choice needs SelectVersion afterwards, with an index into this same list. An empty
// list leaves nothing selected.
void QtRestoreForm::SetVersions(const std::vector<std::string>& shown) {
    const QSignalBlocker quiet(selectVersion);
    selectVersion->clear();
    for (const std::string& text : shown) {
        selectVersion->addItem(FromUtf8(text));
    }
}

void QtRestoreForm::SelectVersion(int index) {
    const QSignalBlocker quiet(selectVersion);
    selectVersion->setCurrentIndex(index);
}

void QtRestoreForm::SetChecked(Control control, bool checked) {
    if (control == Control::checkReplaceNewer) {
        // Without this, toggled would report form_'s own change to checkReplaceNewerClick as if
        // the user had clicked.
        const QSignalBlocker quiet(checkReplaceNewer);
        checkReplaceNewer->setChecked(checked);
    }
}

void QtRestoreForm::SetStatus(const std::string& text) {
    labelStatus->setText(FromUtf8(text));
}

void QtRestoreForm::Close(bool confirmed) {
    // Ends exec() with the matching result code.
    done(confirmed ? Accepted : Rejected);
}

} // namespace velcrest
