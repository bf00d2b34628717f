#include "app/qt/application.h"
#include "copierrecord.h"
#include "jobfixture.h"
#include "settings/utils.h"
#include "ui/qt/processingForm.h"
#include "ui/qt/qtDialogs.h"
#include "uitest.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace velcrest;
namespace fs = std::filesystem;

namespace {

// Runs `action` once `condition` holds, checking from whichever event loop is running, so
// that it also reaches a modal window opened inside another's activation.
void WhenTrue(std::function<bool()> condition, std::function<void()> action) {
    // The timer has no parent. It polls every 10 ms and deletes itself in the tick that finds the
    // condition true, so whatever both callbacks capture by reference must live until then.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout,
                     [timer, condition = std::move(condition), action = std::move(action)] {
                         if (condition()) {
                             // Stopped before the action runs: an action with an event loop of its
                             // own, such as a QTRY_COMPARE in `whenDone`, would otherwise be
                             // entered again on the next tick. deleteLater() is used because the
                             // timer is still emitting here.
                             timer->stop();
                             timer->deleteLater();
                             action();
                         }
                     });
    timer->start();
}

// A processing window with a history of its own in a temporary folder, and pointers to the two
// widgets the tests read. Both pointers are null if the form has no child of that name.
struct Window {
    // Without a restore request the form copies; with one it restores and uses the restoring
    // captions.
    explicit Window(const test::JobFixture& job,
                    std::optional<RestoreRequest> restore = std::nullopt)
        : form(nullptr, QtUiThread::Instance(), &history, job.drives(), std::move(restore)),
          memo(form.findChild<QPlainTextEdit*>(QStringLiteral("memoOutput"))),
          close(form.findChild<QPushButton*>(QStringLiteral("btnClose"))) {}

    // An empty log gives a list with one empty string, so last() is valid even before the first
    // line.
    QStringList Log() const { return memo->toPlainText().split(u'\n'); }

    // Shows the window modally; once its job has ended and it is the modal window again, runs
    // `whenDone` and closes it with "&Close". Returns the log as it was then.
    QStringList ShowUntilDone(const std::function<void()>& whenDone = {}) {
        // The timer's action fills this local by reference, which works because exec() below keeps
        // this call alive until that action has clicked Close.
        QStringList logged;
        WhenTrue(
            [this] { return QApplication::activeModalWidget() == &form && close->isEnabled(); },
            [&] {
                // Read before `whenDone`, so lines that the hook waits for are missing from the
                // returned log.
                logged = Log();
                if (whenDone) {
                    whenDone();
                }
                close->click();
            });
        // Blocks until the window closes, which is why the closing action had to be planted first.
        result = form.exec();
        return logged;
    }

    // The order of these members matters: the history file lies in the folder, the form keeps a
    // pointer to the history, and the last two pointers are looked up in the form. Destruction
    // runs the other way, so the form goes before its history.
    test::TempDir historyFolder;
    History history{(historyFolder.path() / "history.jsonl").string()};
    QtProcessingForm form;
    QPlainTextEdit* memo;
    QPushButton* close;
    // Neither Rejected (0) nor Accepted (1), so a window that was never run cannot pass for a
    // closed one.
    int result = -1;
};

} // namespace

class ProcessingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // Qt Test calls init() and cleanup() around each row of a data-driven test as well, so no
        // row sees the settings or the copier record of another.
        job = std::make_unique<test::JobFixture>();
        job->storeExample();
    }
    void cleanup() { job.reset(); }

    void isACopyingWindowWithALogAndOneDisabledCloseButton() {
        // Built but never shown: the job starts with showing, so the log is still empty and Close
        // still disabled.
        Window window(*job);
        QCOMPARE(window.form.windowTitle(), QStringLiteral("Copying..."));
        QCOMPARE(window.form.minimumSize(), QSize(640, 480));
        QCOMPARE(window.form.size(), QSize(640, 480));
        QVERIFY(window.memo);
        QVERIFY(window.memo->toPlainText().isEmpty());
        QCOMPARE(window.memo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(window.memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);

        auto* bar =
            window.form.findChild<QDialogButtonBox*>(QStringLiteral("ProcessingDialogButtons"));
        QVERIFY(bar);
        QCOMPARE(bar->buttons().size(), 1);
        QCOMPARE(bar->buttons().front(), window.close);
        // A click on a button with this role makes the box emit rejected(), so the tests below
        // expect Rejected even after a job that ran through.
        QCOMPARE(bar->buttonRole(window.close), QDialogButtonBox::RejectRole);
        QCOMPARE(window.close->text(), QStringLiteral("&Close"));
        QVERIFY(!window.close->isEnabled());
        QCOMPARE(bar->palette().color(QPalette::Window), QColor(243, 243, 243));
    }

    void runsTheJobOnceWhenShownAndClosesWithCancel() {
        Window window(*job);
        // Starts as true so that the check below fails if the hook never runs.
        bool ranAgain = true;
        QStringList logged = window.ShowUntilDone([&] {
            // A window manager activates the window again after a message box over it.
            const QStringList before = window.Log();
            // sendEvent() returns once the form has handled the event, and no event loop runs
            // between the two readings of the log, so a difference would come from the activation
            // itself.
            QEvent activate(QEvent::WindowActivate);
            QApplication::sendEvent(&window.form, &activate);
            ranAgain = window.Log() != before;
        });

        QCOMPARE(window.result, int(QDialog::Rejected));
        QVERIFY(!ranAgain);
        // The job's lines; the copier's end may have added one more by then.
        QVERIFY(logged.size() == 11 || logged.size() == 12);
        // Drops the copier's possible twelfth line, so the exact comparison holds whichever came
        // first.
        logged = logged.mid(0, 11);
        // The list's name is taken from the log line that announces it and expected again in the
        // command line, which ties the file created to the file passed on.
        const QString list = logged[5].mid(QStringLiteral("Creating temporary file: ").size());
        const QString drive = QString::fromStdString(job->targetRoot);
        // The example stores three source folders and Music does not exist, hence one warning, two
        // folders to copy and one skipped.
        QCOMPARE(
            logged,
            (QStringList{
                QStringLiteral("Validating process configuration"),
                QStringLiteral("Target Drive: ") + drive,
                QStringLiteral("TeraCopy Executable: ") + QStringLiteral(VELCREST_RECORDING_COPIER),
                QStringLiteral("Root Path: ") + QString::fromStdString(job->root.string()),
                QStringLiteral("Source folders: 3"),
                QStringLiteral("Creating temporary file: ") + list,
                QStringLiteral("Warning: Path does not exist (") +
                    QString::fromStdString(job->path("Music")) + u')',
                QStringLiteral("Folders to copy: 2"),
                QStringLiteral("Folders skipped: 1"),
                QStringLiteral("Launching TeraCopy"),
                QStringLiteral("TeraCopy command line parameters: Copy *\"") + list +
                    QStringLiteral("\" \"") + drive + QStringLiteral("\" /OverwriteOlder /NoClose"),
            }));
        // The window can close while the copier is still running, so its record is waited for.
        const auto seen = test::AwaitCopierRecord(job->record);
        QVERIFY(seen);
        // One path to a line, each ended by CRLF, the last one too; the missing Music is left out.
        QCOMPARE(seen->listBytes, job->path("Photos") + "\r\n" + job->path("Video") + "\r\n");
        QCOMPARE(job->listFiles().size(), std::size_t(1));
    }

    void followsTheCopierUntilItEnds_data() {
        // Kept as text because it goes into an environment variable; the test turns it into a
        // number only for the history.
        QTest::addColumn<QString>("exitStatus");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("caption");
        QTest::newRow("success") << "0"
                                 << "TeraCopy finished: exit status 0"
                                 << "Copying... finished";
        QTest::newRow("failure") << "3"
                                 << "Error: TeraCopy failed: exit status 3"
                                 << "Copying... failed";
    }

    void followsTheCopierUntilItEnds() {
        QFETCH(QString, exitStatus);
        QFETCH(QString, lastLine);
        QFETCH(QString, caption);
        // Set before the window is shown, since the copier is launched from there and inherits the
        // environment.
        test::SetEnv("VELCREST_RECORD_EXIT", exitStatus.toStdString());
        // A failed QCOMPARE returns from the test at once; the guard still puts the status back to
        // 0 for the tests that follow.
        const auto reset = qScopeGuard([] { test::SetEnv("VELCREST_RECORD_EXIT", "0"); });
        Window window(*job);
        QString shownLast;
        QString shownCaption;
        window.ShowUntilDone([&] {
            // Runs the event loop until the copier's end is logged. A failure here leaves only the
            // lambda, so the values are copied out and compared again after the window has closed;
            // they stay empty in that case.
            QTRY_COMPARE(window.Log().last(), lastLine);
            shownLast = window.Log().last();
            shownCaption = window.form.windowTitle();
        });
        QCOMPARE(shownLast, lastLine);
        QCOMPARE(shownCaption, caption);

        const auto runs = window.history.Runs();
        // Checked before runs[0] is used, as is the exit before it is read.
        QCOMPARE(runs.size(), std::size_t(1));
        QVERIFY(runs[0].exit.has_value());
        QCOMPARE(runs[0].exit->code, exitStatus.toInt());
        QCOMPARE(runs[0].folders, std::int64_t(2));
        QCOMPARE(runs[0].skipped, std::int64_t(1));
        QCOMPARE(runs[0].targetLetter, std::string("E"));
    }

    void aRestoreRunsVelcrestCopyUnderItsOwnCaption_data() {
        QTest::addColumn<QString>("exitStatus");
        QTest::addColumn<QString>("caption");
        QTest::newRow("success") << "0"
                                 << "Restoring... finished";
        QTest::newRow("failure") << "3"
                                 << "Restoring... failed";
    }

    void aRestoreRunsVelcrestCopyUnderItsOwnCaption() {
        // The rows use the same two statuses as for a copy; only the verb in the caption differs.
        QFETCH(QString, exitStatus);
        QFETCH(QString, caption);
        test::SetEnv("VELCREST_RECORD_EXIT", exitStatus.toStdString());
        const auto reset = qScopeGuard([] { test::SetEnv("VELCREST_RECORD_EXIT", "0"); });
        // Only velcrest-copy restores; the one beside the program stands in for it.
        const fs::path beside =
            fs::path(QCoreApplication::applicationDirPath().toStdString()) / "velcrest-copy";
        // Overwriting keeps a file left by an interrupted run from making copy_file() throw. The
        // guard removes the copy again, so other tests do not find a copier there.
        fs::copy_file(VELCREST_RECORDING_COPIER, beside, fs::copy_options::overwrite_existing);
        const auto removeCopier = qScopeGuard([&] { fs::remove(beside); });
        const auto drive = FindDrive('E', job->drives());
        QVERIFY(drive.has_value());
        // The folder's copy on the drive, which the restore brings back.
        fs::create_directories(fs::path(job->targetRoot) / "Photos");

        // The empty version asks for the latest copy, and false keeps files in the root that are
        // newer.
        Window window(*job, RestoreRequest{{"Photos"}, *drive, {}, false});
        QCOMPARE(window.form.windowTitle(), QStringLiteral("Restoring..."));
        QString shownCaption;
        const QStringList logged = window.ShowUntilDone([&] {
            // Waits for any change of caption, not for the expected one, so a wrong ending shows
            // at once and is reported with the log.
            QTRY_VERIFY(window.form.windowTitle() != QStringLiteral("Restoring..."));
            shownCaption = window.form.windowTitle();
        });

        QVERIFY2(shownCaption == caption, qPrintable(logged.join(u'\n')));
        QVERIFY2(
            logged.contains(QString::fromStdString("Restoring from drive: " + job->targetRoot)),
            qPrintable(logged.join(u'\n')));
        const auto seen = test::AwaitCopierRecord(job->record);
        QVERIFY(seen);
        // The first argument is the operation and the third the drive. The list names the folder
        // by the same path that a copy would list as its source.
        QCOMPARE(seen->arguments.front(), std::string("Restore"));
        QCOMPARE(seen->arguments[2], job->targetRoot);
        QCOMPARE(seen->listBytes, job->path("Photos") + "\r\n");
    }

    void aFailedCheckSaysSoInTheCaption() {
        // Overrides the example's drive letter with an empty one, so validation fails and no
        // copier is launched.
        job->store("TargetDrive", "");
        Window window(*job);
        QString shownCaption;
        window.ShowUntilDone([&] { shownCaption = window.form.windowTitle(); });
        QCOMPARE(shownCaption, QStringLiteral("Copying... failed"));
        // The window's job is on record too, with why it stopped.
        const auto runs = window.history.Runs();
        QCOMPARE(runs.size(), std::size_t(1));
        // The history gives the same reason as the log, with "Failed: " where the log line has
        // "Error: ".
        QCOMPARE(OutcomeText(runs[0], {}), std::string("Failed: Missing target drive assignment."));
    }

    void closingEarlyLeavesTheCopierAndItsRecordAlone() {
        test::SetEnv("VELCREST_RECORD_EXIT", "0");
        Window window(*job);
        // With no hook the window closes as soon as Close is enabled, which happens when the
        // launch is done and not when the copier ends.
        window.ShowUntilDone();
        // The window is gone when the copier's end comes: only the history hears of it.
        QTRY_VERIFY(!window.history.Runs().empty() && window.history.Runs()[0].exit.has_value());
        QCOMPARE(window.history.Runs()[0].exit->code, 0);
    }

    void anExceptionGoesToTheErrorReportAndLeavesTheWindowClosable() {
        // The tab makes the second folder name invalid, and the job throws on it.
        job->store("SourceDirectories", "Photos;bad\tname");
        Window window(*job);
        QString caption;
        QString report;
        QString lastLineThen;
        // Planted before ShowUntilDone() blocks. Its own timer cannot fire while the report is up,
        // because the form is not the active modal widget then; the click on OK ends the report
        // and lets it go on.
        WhenTrue(
            [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
            [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                caption = box->windowTitle();
                report = box->text();
                lastLineThen = window.Log().last();
                box->button(QMessageBox::Ok)->click();
            });
        const QStringList logged = window.ShowUntilDone();

        QCOMPARE(caption, QStringLiteral("Velcrest"));
        // The report breaks the line where the log has a single space; the message is otherwise
        // the same.
        QCOMPARE(report, QStringLiteral("Invalid characters in path\r\n[bad\tname]."));
        // The log says what stopped the job before the report comes up.
        const QString stopped = QStringLiteral("Error: Invalid characters in path [bad\tname]");
        QCOMPARE(lastLineThen, stopped);
        QCOMPARE(logged.last(), stopped);
        QVERIFY(logged[logged.size() - 2].startsWith(QStringLiteral("Creating temporary file: ")));
        QCOMPARE(window.result, int(QDialog::Rejected));
    }

    void aFailedCheckEndsTheJobAndEnablesClose() {
        job->store("TargetDrive", "");
        Window window(*job);
        const QStringList logged = window.ShowUntilDone();
        // Five lines where a full job with one missing folder logs eleven; the error comes right
        // after the opening line.
        QCOMPARE(logged.size(), 5);
        QCOMPARE(logged[1], QStringLiteral("Error: Missing target drive assignment."));
    }

    void thousandsOfWarningsCanBeScrolledThrough() {
        QStringList names{QStringLiteral("Photos")};
        // Photos exists and the other 2000 do not. Six lines come first (0 to 5), then the
        // warnings (6 to 2005), then four closing lines, 2010 in all, with the skipped count at
        // index 2007.
        for (int i = 0; i < 2000; ++i) {
            names << QStringLiteral("Missing %1").arg(i);
        }
        job->store("SourceDirectories", names.join(u';').toStdString());
        Window window(*job);
        int scrollRange = 0;
        bool scrollBarShown = false;
        const QStringList logged = window.ShowUntilDone([&] {
            // Read while the window is up: isVisible() is false for a child of a closed window.
            // QPlainTextEdit scrolls by lines and not pixels, so the range is near the line count
            // less one page.
            scrollRange = window.memo->verticalScrollBar()->maximum();
            scrollBarShown = window.memo->verticalScrollBar()->isVisible();
        });
        // The job's lines; the copier's end may have added one more by then.
        QVERIFY(logged.size() == 2010 || logged.size() == 2011);
        QCOMPARE(logged[2007], QStringLiteral("Folders skipped: 2000"));
        QVERIFY(scrollBarShown);
        QVERIFY(scrollRange > 1000);
    }

    void usesTheCopierBesideTheProgramWhenNoneIsStored() {
        const fs::path beside =
            fs::path(QCoreApplication::applicationDirPath().toStdString()) / "velcrest-copy";
        fs::copy_file(VELCREST_RECORDING_COPIER, beside, fs::copy_options::overwrite_existing);
        const auto removeCopier = qScopeGuard([&] { fs::remove(beside); });
        // Replaces the example settings with an empty store; the three values below are then all
        // there is, and no copier is among them.
        job->newStore();
        job->store("TargetDrive", "E");
        job->store("RootDirectory", job->root.string());
        job->store("SourceDirectories", "Video");

        Window window(*job);
        const QStringList logged = window.ShowUntilDone();
        QCOMPARE(logged[2],
                 QStringLiteral("TeraCopy Executable: ") + QString::fromStdString(beside.string()));
        // Not the last line: the copier's end may have come by then.
        const QStringList parameters =
            logged.filter(QStringLiteral("TeraCopy command line parameters: "));
        QCOMPARE(parameters.size(), 1);
        QVERIFY(parameters.front().endsWith(QStringLiteral(" /OverwriteOlder /NoClose")));
        const auto seen = test::AwaitCopierRecord(job->record);
        QVERIFY(seen);
        QCOMPARE(seen->arguments.front(), std::string("Copy"));
    }

private:
    // Outlives each test's Window, which is a local and gone before cleanup() runs.
    std::unique_ptr<test::JobFixture> job;
};

// The application object of the program, so that an exception escaping the window reaches
// its error report.
int main(int argc, char** argv) {
    const test::TempDir runtime;
    // Qt expects the runtime directory to be accessible to its owner alone and warns about other
    // permissions.
    fs::permissions(runtime.path(), fs::perms::owner_all);
    test::SetEnv("XDG_RUNTIME_DIR", runtime.str());
    // Made before the application and destroyed after it, as is the runtime folder, so both cover
    // its whole life.
    const test::Sandbox sandbox;
    Application app(argc, argv);
    ProcessingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "processing_test.moc"
