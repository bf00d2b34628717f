#include "job/processingForm.h"

#include "job/copyjob.h"
#include "ui/activation.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace velcrest {

namespace {

QDialogButtonBox* CreateButtonBar(QWidget* parent) {
    auto* bar = new QDialogButtonBox(parent);
    bar->setObjectName(QStringLiteral("ProcessingDialogButtons"));
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(243, 243, 243));
    bar->setPalette(palette);
    bar->setContentsMargins(8, 8, 8, 8);
    return bar;
}

} // namespace

TfrmProcessing::TfrmProcessing(QWidget* parent, DriveSources drives)
    : QDialog(parent), drives_(std::move(drives)) {
    setObjectName(QStringLiteral("frmProcessing"));
    setWindowTitle(QStringLiteral("Copying..."));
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
    btnClose->setEnabled(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(memoOutput, 1);
    layout->addWidget(buttons);

    new OncePerShowing(this, [this] { FormActivate(); });
}

void TfrmProcessing::AppendLine(const std::string& line) {
    memoOutput->appendPlainText(QString::fromUtf8(line));
}

void TfrmProcessing::FormActivate() {
    // However the job ends, the window can be closed; an exception goes on to the
    // application's error report.
    const auto enableClose = qScopeGuard([this] {
        btnClose->setEnabled(true);
        btnClose->setFocus();
    });
    CopyJob([this](const std::string& line) { AppendLine(line); }, drives_).Run();
}

} // namespace velcrest
