#include "ui/qt/settingsForm.h"

#include "ui/qt/formEvents.h"
#include "ui/qt/qtText.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace velcrest {

namespace {

const QEvent::Type kOkPressed = static_cast<QEvent::Type>(QEvent::registerEventType());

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
    browse->setShortcutContext(Qt::WidgetShortcut);
    connect(browse, &QAction::triggered, this, [this] { form_.editExecutableButtonClick(); });
    connect(editExecutable, &QLineEdit::textChanged, this,
            [this](const QString& text) { form_.editExecutableChange(Utf8(text)); });

    // Sent as an event of its own, so that a store error reaches the error report straight
    // away instead of unwinding through the button box's signal.
    connect(SettingsDialogButtons, &QDialogButtonBox::accepted, this, [this] {
        QEvent pressed(kOkPressed);
        QCoreApplication::sendEvent(this, &pressed);
    });
    connect(SettingsDialogButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    LayOut();
    new FormEvents<TfrmSettings>(this, form_);
    form_.FormCreate();
}

void QtSettingsForm::LayOut() {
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

void QtSettingsForm::SetText(TfrmSettings::Control, const std::string& text) {
    const QSignalBlocker quiet(editExecutable);
    editExecutable->setText(FromUtf8(text));
}

void QtSettingsForm::SetPlaceholder(TfrmSettings::Control, const std::string& text) {
    editExecutable->setPlaceholderText(FromUtf8(text));
}

void QtSettingsForm::Focus(TfrmSettings::Control) {
    editExecutable->setFocus(Qt::OtherFocusReason);
    editExecutable->selectAll();
}

void QtSettingsForm::Close(bool confirmed) {
    if (confirmed) {
        accept();
    } else {
        reject();
    }
}

bool QtSettingsForm::event(QEvent* event) {
    if (event->type() == kOkPressed) {
        form_.btnOkClick();
        return true;
    }
    return QDialog::event(event);
}

} // namespace velcrest
