/*
 * Builds the copy options dialog and joins its widgets to TfrmStart. The constructor measures the
 * font, fixes the window's size, creates the widgets, and only then lets the form fill them and
 * starts watching for volumes. After that, user actions travel by signal to form_, which answers
 * through the view's setters. Setters that change a widget whose signal also fires for program
 * changes block that signal, so the form does not hear its own changes as user input.
 */
#include "ui/qt/startForm.h"

#include "ui/qt/formEvents.h"
#include "ui/qt/qtDialogs.h"
#include "ui/qt/qtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>

namespace velcrest {

namespace {

using Control = TfrmStart::Control;

// The window's design: labels end at x = 131, controls start at x = 140.
constexpr int kLabelRight = 131;
constexpr int kControlLeft = 140;
constexpr int kControlWidth = 225;
// The width leaves 11 pixels to the right of the controls: 140 + 225 = 365 of 376.
constexpr QSize kClientSize(376, 191);

// The captions are constants because they are used twice: the constructor measures them for the
// shift, and CreateControls shows them. Both must see the same text.
const QString kTargetDriveCaption = QStringLiteral("Target Drive");
const QString kOperationCaption = QStringLiteral("Operation");
const QString kExistingFilesCaption = QStringLiteral("Existing File Processing");

} // namespace

// form_ receives this view while the widget pointers are still null, so nothing may call a setter
// until CreateControls has run. spaceCheck_ is declared before form_ because form_ is given its
// address.
QtStartForm::QtStartForm(QWidget* parent, Dialogs& dialogs, DriveSources drives)
    : QDialog(parent), spaceCheck_(QtUiThread::Instance()),
      form_(*this, dialogs, SystemDrives(drives), &spaceCheck_) {
    setObjectName(QStringLiteral("frmStart"));
    setWindowTitle(QStringLiteral("Copy Source Directories"));
    QFont designFont(QStringLiteral("Segoe UI"));
    // The size is in pixels because the layout's fixed coordinates are too.
    designFont.setPixelSize(12);
    setFont(designFont);
    // Everything right of the labels moves by this amount. With a shift of 20, labels end at 151,
    // controls start at 160 and the window is 396 wide.
    shift_ = ControlShift(fontMetrics(), kLabelRight,
                          {kTargetDriveCaption, kOperationCaption, kExistingFilesCaption});
    // The size must be set before CreateControls, which places the button bar from width() and
    // height().
    setFixedSize(kClientSize + QSize(shift_, 0));
    CreateControls();
    new FormEvents<TfrmStart>(this, form_);
    // This comes after CreateControls, because the form works through setters that use the
    // widgets.
    form_.FormCreate();
    WatchVolumes(this, mountTable_, drives.mountinfo, [this] { form_.TargetDriveDriveChange(); });
}

void QtStartForm::CreateControls() {
    TargetDrive = new DriveBox(this);
    // Shown while no drive is chosen, as after the chosen one was pulled out.
    TargetDrive->setPlaceholderText(QStringLiteral("Choose the target drive"));
    AddRow(TargetDrive, "TargetDrive", "labelTargetDrive", kTargetDriveCaption, 8);
    // The activated signal is sent only when the user picks an entry, so SelectDrive causes no
    // call back into the form.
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
    // Unlike activated, toggled also fires when the program sets the box, which is why SetChecked
    // blocks it.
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
    // Push buttons in a dialog are auto-default unless told otherwise. With that off, Enter
    // presses Copy even while Preview has the focus.
    btnPreview->setAutoDefault(false);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancel"));
    buttons->setContentsMargins(8, 0, 8, 0);
    // The bar is 16 pixels taller than its buttons need. If they need 24, it is 40 high and starts
    // at y = 151 in the 191 pixel window.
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
    // Only rejected is connected. Copy's accept role does not close the dialog by itself; that is
    // left to Close, which the form calls.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QComboBox* QtStartForm::CreateOptionBox(Control box) {
    auto* combo = new QComboBox(this);
    // The box must be made editable first, because a QComboBox has no completer until it has an
    // edit line.
    combo->setEditable(true);
    // Typed text is never added to the list, so the indexes keep matching the options SetOptions
    // was given.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    combo->completer()->setCompletionMode(QCompleter::InlineCompletion);
    // This signal covers both typing and picking an entry, since a pick changes the edit line as
    // well.
    connect(combo, &QComboBox::editTextChanged, this,
            [this, box](const QString& text) { form_.OptionTextChange(box, Utf8(text)); });
    return combo;
}

void QtStartForm::AddRow(QWidget* control, const char* name, const char* labelName,
                         const QString& caption, int y) {
    AddLabelledRow(control, name, labelName, caption, kLabelRight + shift_,
                   QRect(kControlLeft + shift_, y, kControlWidth, 0));
}

// Any value other than selectOperation yields the processing box, so callers must pass one of the
// two option boxes.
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
    TargetDrive->SetDrives(drives);
    // Repeated for each new list, since the captions change with the drives.
    TargetDrive->WidenForCaptions(
        {selectOperation, selectProcessing, checkCloseTeraCopy, CopyDialogButtons});
}

void QtStartForm::SelectDrive(int index) {
    TargetDrive->Select(index);
}

void QtStartForm::SetOptions(Control box, const std::vector<std::string>& shown) {
    QComboBox* combo = OptionBox(box);
    // Clearing the box and adding the first entry to it both change the edit text, which the form
    // would otherwise take for typing.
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
    // Without a chosen entry the edit line is emptied too, so that no earlier text stays in view.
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
    // done() hides the dialog and gives the result to whoever ran it with exec().
    done(confirmed ? Accepted : Rejected);
}

} // namespace velcrest
