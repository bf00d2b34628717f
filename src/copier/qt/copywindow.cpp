/*
 * Shows a copy job in Qt widgets and passes the user's actions to form_, which decides what they
 * do. Control runs in a circle: the timer, the buttons, Escape and requests to close call form_,
 * and form_ answers through the View overrides, which change the widgets. Those overrides use the
 * widgets and the timer without checking them, so BuildLayout and the timer come before
 * FormCreate.
 */
#include "copier/qt/copywindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

namespace velcrest::copier {

namespace {

// Reads the bytes as UTF-8, so a path in another encoding does not come through unchanged.
QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// Only builds the box: the caller runs it, and a QApplication must exist by then, as for every
// widget.
std::unique_ptr<QMessageBox> CommandLineErrorBox(const std::string& error) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, Text(CopyWindow::kCaption),
                                             Text(CommandLineErrorText(error)), QMessageBox::Close);
    box->setInformativeText(Text(UsageText()));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return box;
}

// form_ receives this window as its view while the widget pointers are still null. The steps below
// therefore keep their order: widgets, timer, then FormCreate.
QtCopyWindow::QtCopyWindow(Request request, QWidget* parent)
    : QWidget(parent), form_(*this, std::move(request)) {
    setObjectName(QStringLiteral("frmCopy"));
    setWindowTitle(Text(CopyWindow::kCaption));
    BuildLayout();
    timer_ = new QTimer(this);
    // Nothing ticks yet; the timer first runs when SetTickInterval starts it.
    connect(timer_, &QTimer::timeout, this, [this] { form_.Tick(); });
    form_.FormCreate();
}

void QtCopyWindow::BuildLayout() {
    auto* layout = new QVBoxLayout(this);
    labelHeader_ = new QLabel(this);
    labelHeader_->setObjectName(QStringLiteral("labelHeader"));
    labelHeader_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progressOverall_ = new QProgressBar(this);
    progressOverall_->setObjectName(QStringLiteral("progressOverall"));
    // Progress is counted in thousandths for a smoother bar, while %p still shows a percentage: a
    // value of 370 reads as 37%.
    progressOverall_->setRange(0, 1000);
    progressOverall_->setFormat(QStringLiteral("%p%"));
    labelAmounts_ = new QLabel(this);
    labelAmounts_->setObjectName(QStringLiteral("labelAmounts"));
    labelCurrentFile_ = new QLabel(this);
    labelCurrentFile_->setObjectName(QStringLiteral("labelCurrentFile"));
    labelCurrentFile_->setMinimumWidth(200);
    // With its size hint ignored, a long path cannot widen the window or stop it from shrinking;
    // the label takes the width it is given, and the path is cut to that.
    labelCurrentFile_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    labelSpeed_ = new QLabel(this);
    labelSpeed_->setObjectName(QStringLiteral("labelSpeed"));
    labelStatus_ = new QLabel(this);
    labelStatus_->setObjectName(QStringLiteral("labelStatus"));
    labelNotes_ = new QLabel(this);
    labelNotes_->setObjectName(QStringLiteral("labelNotes"));
    labelNotes_->setWordWrap(true);

    tabIssues_ = new QTabWidget(this);
    tabIssues_->setObjectName(QStringLiteral("tabIssues"));
    // The loop goes over the addresses of the two fields, so it fills the members themselves. The
    // block limit makes a pane drop its oldest lines once it is full, which bounds its memory
    // however many issues a run has.
    for (QPlainTextEdit** memo : {&memoFailed_, &memoSkipped_}) {
        *memo = new QPlainTextEdit(this);
        (*memo)->setReadOnly(true);
        // A reason is read whole: a long path wraps within the pane, anywhere if it must.
        (*memo)->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        (*memo)->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        (*memo)->setMaximumBlockCount(static_cast<int>(CopyWindow::kShownIssues) + 1);
    }
    memoFailed_->setObjectName(QStringLiteral("memoFailed"));
    memoSkipped_->setObjectName(QStringLiteral("memoSkipped"));
    // The titles stay empty until SetIssueCaption sets them. The failed pane is added first, so it
    // is the one in front at the start.
    tabIssues_->addTab(memoFailed_, QString());
    tabIssues_->addTab(memoSkipped_, QString());

    btnPause_ = new QPushButton(this);
    btnPause_->setObjectName(QStringLiteral("btnPause"));
    btnCancel_ = new QPushButton(this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    connect(btnPause_, &QPushButton::clicked, this, [this] { form_.btnPauseClick(); });
    connect(btnCancel_, &QPushButton::clicked, this, [this] { form_.btnCancelClick(); });
    // Made without a parent; addLayout below hands it to the window's layout, which then owns it.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnPause_);
    buttons->addWidget(btnCancel_);

    layout->addWidget(labelHeader_);
    layout->addWidget(progressOverall_);
    layout->addWidget(labelAmounts_);
    layout->addWidget(labelCurrentFile_);
    layout->addWidget(labelSpeed_);
    layout->addWidget(labelStatus_);
    layout->addWidget(labelNotes_);
    // The only row with a stretch factor, so the issue panes take the height that is left over.
    layout->addWidget(tabIssues_, 1);
    layout->addLayout(buttons);
    resize(640, 420);
}

// SetText, Show, Enable and Focus use the result without a null check, so a new Item needs its own
// case here.
QWidget* QtCopyWindow::Widget(CopyWindow::Item item) const {
    switch (item) {
    case CopyWindow::Item::labelHeader:
        return labelHeader_;
    case CopyWindow::Item::labelAmounts:
        return labelAmounts_;
    case CopyWindow::Item::labelCurrentFile:
        return labelCurrentFile_;
    case CopyWindow::Item::labelSpeed:
        return labelSpeed_;
    case CopyWindow::Item::labelStatus:
        return labelStatus_;
    case CopyWindow::Item::labelNotes:
        return labelNotes_;
    case CopyWindow::Item::btnPause:
        return btnPause_;
    case CopyWindow::Item::btnCancel:
        return btnCancel_;
    }
    return nullptr;
}

QPlainTextEdit* QtCopyWindow::Memo(IssueKind kind) const {
    return kind == IssueKind::Failed ? memoFailed_ : memoSkipped_;
}

// The current file's path is kept whole, since each change of width cuts it anew. Of the other
// items, the cast picks out the buttons, and what remains must be a QLabel for the static_cast to
// hold.
void QtCopyWindow::SetText(CopyWindow::Item item, const std::string& text) {
    if (item == CopyWindow::Item::labelCurrentFile) {
        currentFile_ = Text(text);
        ShowCurrentFile();
    } else if (auto* button = qobject_cast<QPushButton*>(Widget(item)); button != nullptr) {
        button->setText(Text(text));
    } else {
        static_cast<QLabel*>(Widget(item))->setText(Text(text));
    }
}

// A long path loses its middle to fit the label; the whole path is its tooltip.
void QtCopyWindow::ShowCurrentFile() {
    // The cut depends on the label's font and present width, so it is right only until the next
    // resize.
    labelCurrentFile_->setText(labelCurrentFile_->fontMetrics().elidedText(
        currentFile_, Qt::ElideMiddle, labelCurrentFile_->width()));
    labelCurrentFile_->setToolTip(currentFile_);
}

void QtCopyWindow::Show(CopyWindow::Item item, bool visible) {
    Widget(item)->setVisible(visible);
}

void QtCopyWindow::Enable(CopyWindow::Item item, bool enabled) {
    Widget(item)->setEnabled(enabled);
}

void QtCopyWindow::Focus(CopyWindow::Item item) {
    Widget(item)->setFocus();
}

void QtCopyWindow::SetProgress(int permille) {
    progressOverall_->setValue(permille);
}

void QtCopyWindow::AppendIssue(IssueKind kind, const std::string& line) {
    Memo(kind)->appendPlainText(Text(line));
}

// The tab is found by its pane, so captions do not depend on the order of the tabs.
void QtCopyWindow::SetIssueCaption(IssueKind kind, const std::string& caption) {
    tabIssues_->setTabText(tabIssues_->indexOf(Memo(kind)), Text(caption));
}

void QtCopyWindow::ShowIssues(IssueKind kind) {
    tabIssues_->setCurrentWidget(Memo(kind));
}

// Starting a timer that already runs restarts it with the new interval, so this also serves to
// change the pace.
void QtCopyWindow::SetTickInterval(int milliseconds) {
    timer_->start(milliseconds);
}

// This too leads to closeEvent, so the window goes only if CloseQuery agrees at that moment.
void QtCopyWindow::Close() {
    close();
}

void QtCopyWindow::keyPressEvent(QKeyEvent* event) {
    // Buttons in a plain window take only Space; Enter presses the focused one too.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button != nullptr) {
            if (button->isEnabled()) {
                // click() emits clicked, so Enter takes the same path as the mouse. On a disabled
                // button the key is used up without effect.
                button->click();
            }
            return;
        }
    }
    if (event->key() == Qt::Key_Escape) {
        form_.EscapePressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A new width changes how much of the path fits, so it is cut again from the whole path in
// currentFile_.
void QtCopyWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ShowCurrentFile();
}

// Asked for the user's close as well as for Close(); ignoring the event keeps the window open.
void QtCopyWindow::closeEvent(QCloseEvent* event) {
    if (form_.CloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace velcrest::copier
