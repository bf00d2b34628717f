/*
 * Builds the settings dialog and passes edits and button presses to form_, which sets the widgets
 * through the View methods. Each edit is reported as it happens, the limits as decimal text and
 * the exclusions as the whole memo. OK travels as a custom event through event() to btnOkClick,
 * and the dialog is accepted when form_ calls Close(true); Cancel rejects it directly. The
 * constructor makes all the widgets, lays them out and only then calls FormCreate, since the view
 * methods use the widgets without checking them.
 */
#include "ui/qt/settingsForm.h"

#include "ui/qt/formEvents.h"
#include "ui/qt/qtText.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace velcrest {

namespace {

using Control = TfrmSettings::Control;

// Reserved from Qt at startup, so the number can't clash with another registered event type.
const QEvent::Type kOkPressed = static_cast<QEvent::Type>(QEvent::registerEventType());

// The buddy receives the focus when the label's access key is pressed, so it has to exist before
// its label is made. A label without an access key passes nullptr.
QLabel* NewLabel(const char* name, const char* text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setBuddy(buddy);
    return label;
}

} // namespace

QtSettingsForm::QtSettingsForm(QWidget* parent, Dialogs& dialogs)
    : QDialog(parent), form_(*this, dialogs),
      RzLabel1(new QLabel(QStringLiteral("TeraCopy Executable"), this)),
      editExecutable(new QLineEdit(this)),
      SettingsDialogButtons(
          new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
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
    // F4 works only while editExecutable has the focus, so it doesn't open the picker from the
    // other fields.
    browse->setShortcutContext(Qt::WidgetShortcut);
    connect(browse, &QAction::triggered, this, [this] { form_.editExecutableButtonClick(); });
    // textChanged fires for changes made in code too, so SetText has to block it.
    connect(editExecutable, &QLineEdit::textChanged, this,
            [this](const QString& text) { form_.editExecutableChange(Utf8(text)); });

    // Sent as an event of its own, so that a store error reaches the error report straight
    // away instead of unwinding through the button box's signal.
    connect(SettingsDialogButtons, &QDialogButtonBox::accepted, this, [this] {
        // sendEvent delivers at once and returns after event() has handled it, so an event on the
        // stack is enough.
        QEvent pressed(kOkPressed);
        QCoreApplication::sendEvent(this, &pressed);
    });
    connect(SettingsDialogButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Has to come before LayOut, which adds these widgets to the layouts and the tab order.
    CreateVersionsAndExclusions();
    LayOut();
    new FormEvents<TfrmSettings>(this, form_);
    form_.FormCreate();
}

void QtSettingsForm::CreateVersionsAndExclusions() {
    checkKeepVersions = new QCheckBox(
        QStringLiteral("&Keep replaced files, in \"Velcrest versions\" on the target drive"), this);
    checkKeepVersions->setObjectName(QStringLiteral("checkKeepVersions"));
    // clicked, unlike toggled, doesn't fire for setChecked, so SetChecked needs no signal blocker.
    connect(checkKeepVersions, &QCheckBox::clicked, this,
            [this](bool checked) { form_.checkKeepVersionsClick(checked); });

    editKeepDays = CreateLimitBox("editKeepDays", &TfrmSettings::editKeepDaysChange);
    labelKeepDays =
        NewLabel("labelKeepDays", "&Days to keep them (0: no limit)", editKeepDays, this);
    editKeepCount = CreateLimitBox("editKeepCount", &TfrmSettings::editKeepCountChange);
    labelKeepCount =
        NewLabel("labelKeepCount", "&Versions to keep (0: no limit)", editKeepCount, this);

    memoExclude = new QPlainTextEdit(this);
    memoExclude->setObjectName(QStringLiteral("memoExclude"));
    // Enter starts the next pattern; Tab goes on to the next control.
    memoExclude->setTabChangesFocus(true);
    // Without wrapping, each visible line is exactly one pattern.
    memoExclude->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Sends the complete text on every change, not just the line edited.
    connect(memoExclude, &QPlainTextEdit::textChanged, this,
            [this] { form_.memoExcludeChange(Utf8(memoExclude->toPlainText())); });
    labelExclude = NewLabel("labelExclude",
                            "&Leave out (one pattern a line, as node_modules/, *.tmp, Thumbs.db)",
                            memoExclude, this);
    labelOwnCopier =
        NewLabel("labelOwnCopier", "Only velcrest-copy keeps replaced files and leaves items out.",
                 nullptr, this);
    labelOwnCopier->setWordWrap(true);
}

// Serves both limits: the caller names the form_ method that receives the new value. Entering 30
// calls it with "30". The range keeps values between 0, which the captions give as no limit, and
// kLargestLimit.
QSpinBox* QtSettingsForm::CreateLimitBox(const char* name,
                                         void (TfrmSettings::*change)(const std::string&)) {
    auto* box = new QSpinBox(this);
    box->setObjectName(QString::fromUtf8(name));
    box->setRange(0, TfrmSettings::kLargestLimit);
    connect(box, &QSpinBox::valueChanged, this,
            [this, change](int value) { (form_.*change)(std::to_string(value)); });
    return box;
}

void QtSettingsForm::LayOut() {
    auto* fields = new QVBoxLayout;
    fields->setContentsMargins(8, 10, 14, 0);
    fields->setSpacing(4);
    RzLabel1->setContentsMargins(2, 0, 0, 0);
    fields->addWidget(RzLabel1);
    fields->addWidget(editExecutable);
    fields->addSpacing(10);
    fields->addWidget(checkKeepVersions);

    auto* limits = new QGridLayout;
    limits->setContentsMargins(20, 0, 0, 0);
    limits->addWidget(labelKeepDays, 0, 0);
    limits->addWidget(editKeepDays, 0, 1);
    limits->addWidget(labelKeepCount, 1, 0);
    limits->addWidget(editKeepCount, 1, 1);
    // Column 2 is empty and takes the spare width, which keeps the boxes next to their captions.
    limits->setColumnStretch(2, 1);
    fields->addLayout(limits);
    fields->addSpacing(10);
    labelExclude->setContentsMargins(2, 0, 0, 0);
    fields->addWidget(labelExclude);
    // The memo alone stretches, so a taller window shows more patterns.
    fields->addWidget(memoExclude, 1);
    labelOwnCopier->setContentsMargins(2, 0, 0, 0);
    fields->addWidget(labelOwnCopier);

    SettingsDialogButtons->setContentsMargins(8, 6, 8, 8);

    // The outer layout has no margins, so the button bar reaches the window's edges while the
    // fields keep their own padding.
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addLayout(fields);
    form->addWidget(SettingsDialogButtons);
    resize(464, 330);

    // Tab follows creation order by default, and the button box was made before the version and
    // exclusion controls; this chain puts it last.
    QWidget::setTabOrder(editExecutable, checkKeepVersions);
    QWidget::setTabOrder(checkKeepVersions, editKeepDays);
    QWidget::setTabOrder(editKeepDays, editKeepCount);
    QWidget::setTabOrder(editKeepCount, memoExclude);
    QWidget::setTabOrder(memoExclude, SettingsDialogButtons);
}

void QtSettingsForm::SetText(TfrmSettings::Control control, const std::string& text) {
    // Otherwise a text set by form_ would come straight back to it through the change handlers as
    // an edit by the user.
    const QSignalBlocker quiet(Widget(control));
    switch (control) {
    case Control::editExecutable:
        editExecutable->setText(FromUtf8(text));
        return;
    case Control::memoExclude:
        memoExclude->setPlainText(FromUtf8(text));
        return;
    default:
        // Meant for the two limits; any other control reaching here would give a null box. Text
        // that isn't a number becomes 0, and a value outside the box's range is clamped.
        LimitBox(control)->setValue(FromUtf8(text).toInt());
    }
}

// The control is not looked at, because the dialog has a single check box.
void QtSettingsForm::SetChecked(TfrmSettings::Control, bool checked) {
    checkKeepVersions->setChecked(checked);
}

// A limit's caption follows its box.
void QtSettingsForm::Enable(TfrmSettings::Control control, bool enabled) {
    Widget(control)->setEnabled(enabled);
    // Null for controls that aren't limits, so disabling editKeepDays greys its caption too, while
    // memoExclude changes alone.
    if (QSpinBox* box = LimitBox(control)) {
        (box == editKeepDays ? labelKeepDays : labelKeepCount)->setEnabled(enabled);
    }
}

QSpinBox* QtSettingsForm::LimitBox(TfrmSettings::Control control) const {
    return control == Control::editKeepDays    ? editKeepDays
           : control == Control::editKeepCount ? editKeepCount
                                               : nullptr;
}

QWidget* QtSettingsForm::Widget(TfrmSettings::Control control) const {
    switch (control) {
    case Control::editExecutable:
        return editExecutable;
    case Control::checkKeepVersions:
        return checkKeepVersions;
    case Control::memoExclude:
        return memoExclude;
    // Covers the two limits; a control without a widget would give null, which the callers don't
    // check.
    default:
        return LimitBox(control);
    }
}

// Whatever control is named, the placeholder goes to the executable field.
void QtSettingsForm::SetPlaceholder(TfrmSettings::Control, const std::string& text) {
    editExecutable->setPlaceholderText(FromUtf8(text));
}

void QtSettingsForm::Focus(TfrmSettings::Control control) {
    Widget(control)->setFocus(Qt::OtherFocusReason);
    if (control == Control::editExecutable) {
        // Selecting the content lets the user type a replacement straight away; the limit boxes
        // below do the same.
        editExecutable->selectAll();
    } else if (QSpinBox* box = LimitBox(control)) {
        box->selectAll();
    }
}

void QtSettingsForm::Close(bool confirmed) {
    if (confirmed) {
        accept();
    } else {
        reject();
    }
}

// Receives the OK press sent by the constructor's handler. btnOkClick runs directly inside event
// delivery, and returning true marks the event as handled; all other events go on to QDialog,
// which needs them to work.
bool QtSettingsForm::event(QEvent* event) {
    if (event->type() == kOkPressed) {
        form_.btnOkClick();
        return true;
    }
    return QDialog::event(event);
}

} // namespace velcrest
