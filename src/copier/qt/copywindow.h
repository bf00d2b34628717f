/*
 * Declares the window that joins Qt to the copier's form: a QWidget towards Qt, and a
 * CopyWindow::View towards the form it holds. The public calls at the top forward to form_, and
 * form_ reaches the widgets through the overrides.
 */
#pragma once

#include "copier/copywindow.h"

#include <QWidget>

#include <memory>
#include <string>

// Pointers need no more than these names, but code that destroys the box from CommandLineErrorBox
// must include <QMessageBox> itself.
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

namespace velcrest::copier {

// A command line that velcrest-copy cannot run, with the usage, in a message box.
std::unique_ptr<QMessageBox> CommandLineErrorBox(const std::string& error);

// The copier's window in Qt.
class QtCopyWindow : public QWidget, public CopyWindow::View {
    Q_OBJECT

public:
    explicit QtCopyWindow(Request request, QWidget* parent = nullptr);

    // The constructor does not start the job, so a caller can show the window and connect signals
    // to control() first.
    void Start() { form_.Start(); }
    bool Finished() const { return form_.Finished(); }
    int ExitStatus() const { return form_.ExitStatus(); }
    // Refers into form_, so it is valid only as long as this window.
    Control& control() { return form_.control(); }

    // CopyWindow::View
    void SetText(CopyWindow::Item item, const std::string& text) override;
    void Show(CopyWindow::Item item, bool visible) override;
    void Enable(CopyWindow::Item item, bool enabled) override;
    void Focus(CopyWindow::Item item) override;
    void SetProgress(int permille) override;
    void AppendIssue(IssueKind kind, const std::string& line) override;
    void SetIssueCaption(IssueKind kind, const std::string& caption) override;
    void ShowIssues(IssueKind kind) override;
    void SetTickInterval(int milliseconds) override;
    void Close() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildLayout();
    QWidget* Widget(CopyWindow::Item item) const;
    QPlainTextEdit* Memo(IssueKind kind) const;
    void ShowCurrentFile();

    // These pointers own nothing: the widgets and the timer are descendants of this window, and Qt
    // deletes them with it.
    QLabel* labelHeader_ = nullptr;
    QProgressBar* progressOverall_ = nullptr;
    QLabel* labelAmounts_ = nullptr;
    QLabel* labelCurrentFile_ = nullptr;
    QLabel* labelSpeed_ = nullptr;
    QLabel* labelStatus_ = nullptr;
    QLabel* labelNotes_ = nullptr;
    QTabWidget* tabIssues_ = nullptr;
    QPlainTextEdit* memoFailed_ = nullptr;
    QPlainTextEdit* memoSkipped_ = nullptr;
    QPushButton* btnPause_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QTimer* timer_ = nullptr;
    // The whole path; the label itself may hold only a shortened one.
    QString currentFile_;
    // Made last, gone first: the job has stopped before the widgets go.
    CopyWindow form_;
};

} // namespace velcrest::copier
