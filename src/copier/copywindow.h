#pragma once

#include "copier/options.h"
#include "copier/progress.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

namespace velcrest::copier {

class IssueQueue;

// Shows a command line that velcrest-copy cannot run, with the usage: Velcrest starts it
// without a terminal, so a message on standard error alone is seen by nobody.
std::unique_ptr<QMessageBox> CommandLineErrorBox(const std::string& error);

// The copier's window: overall progress by bytes and files, the current file, speed and
// time left, Pause and Cancel, and the failed and skipped files. The job runs on a thread
// of its own; the window looks at its progress a few times a second.
class CopyWindow : public QWidget {
    Q_OBJECT

public:
    explicit CopyWindow(Request request, QWidget* parent = nullptr);
    ~CopyWindow() override;

    // Starts the job; call once.
    void Start();
    bool Finished() const { return finished_; }
    // 0 when every file succeeded; meaningful once finished.
    int ExitStatus() const;
    Control& control() { return control_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildLayout();
    void Tick();
    void ShowProgress(const Progress& progress);
    void ShowIssues();
    void ShowNote(const std::string& note);
    void ShowFinished();
    void btnPauseClick();
    void btnCancelClick();

    Request request_;
    Control control_;
    ProgressBoard board_;
    std::unique_ptr<IssueQueue> issues_;
    RateMeter meter_;
    std::thread worker_;
    std::atomic<bool> workerDone_{false};
    Summary summary_;
    bool finished_ = false;
    bool closeRequested_ = false;
    bool wasPaused_ = false;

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
};

} // namespace velcrest::copier
