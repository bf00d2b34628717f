/*
 * Builds the job window in code and carries out what form_ asks of it: adding log lines, enabling
 * or focusing a control, changing the title. The constructor makes the log and the button bar,
 * then attaches FormEvents. After that form_ drives the window through the View methods, which
 * turn its UTF-8 text into Qt strings.
 */
#include "ui/qt/processingForm.h"

#include "ui/qt/formEvents.h"
#include "ui/qt/qtText.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velcrest {

namespace {

QDialogButtonBox* CreateButtonBar(QWidget* parent) {
    auto* bar = new QDialogButtonBox(parent);
    bar->setObjectName(QStringLiteral("ProcessingDialogButtons"));
    // A child widget doesn't paint its own background by default, so without this the grey set
    // below would not show.
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(243, 243, 243));
    bar->setPalette(palette);
    bar->setContentsMargins(8, 8, 8, 8);
    return bar;
}

} // namespace

// form_ is handed *this before memoOutput and btnClose are set, so the view methods may be called
// only once the body has made both.
QtProcessingForm::QtProcessingForm(QWidget* parent, UiThread& ui, History* history,
                                   DriveSources drives, std::optional<RestoreRequest> restore)
    : QDialog(parent),
      form_(*this, ui, history, std::move(drives), LaunchProgram, std::move(restore)) {
    setObjectName(QStringLiteral("frmProcessing"));
    setWindowTitle(QString::fromUtf8(form_.Caption()));
    setMinimumSize(640, 480);
    resize(640, 480);

    memoOutput = new QPlainTextEdit(this);
    memoOutput->setObjectName(QStringLiteral("memoOutput"));
    memoOutput->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Thousands of warnings must stay readable.
    memoOutput->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memoOutput->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* buttons = CreateButtonBar(this);
    btnClose = buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::RejectRole);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Close stays disabled until form_ enables it through Enable().
    btnClose->setEnabled(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch of 1 gives the log all the spare height, while the button bar keeps its own.
    layout->addWidget(memoOutput, 1);
    layout->addWidget(buttons);
    new FormEvents<TfrmProcessing>(this, form_);
}

QWidget* QtProcessingForm::Widget(TfrmProcessing::Control control) const {
    // Any control other than btnClose means the log.
    return control == TfrmProcessing::Control::btnClose ? static_cast<QWidget*>(btnClose)
                                                        : memoOutput;
}

void QtProcessingForm::AppendLine(const std::string& line) {
    memoOutput->appendPlainText(FromUtf8(line));
}

void QtProcessingForm::Enable(TfrmProcessing::Control control, bool enabled) {
    Widget(control)->setEnabled(enabled);
}

void QtProcessingForm::Focus(TfrmProcessing::Control control) {
    Widget(control)->setFocus();
}

void QtProcessingForm::SetCaption(const std::string& caption) {
    setWindowTitle(FromUtf8(caption));
}

} // namespace velcrest
