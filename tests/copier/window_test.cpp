/*
 * Drives the copy window the way a user does, with real files in a temporary folder, and checks
 * its texts, buttons, exit status and the files at the target. Before each test a new tree of two
 * files is made; the test then builds a request, shows the window, starts it and polls until the
 * state it expects appears. Tests that must catch the job midway press Pause before Start, so the
 * job stops before the first file and the outcome does not depend on the speed of the disk. Checks
 * that a window stays open wait a fixed time instead, since there is no event to poll for.
 */
#include "copier/qt/copywindow.h"
#include "trees.h"
#include "uitest.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>

using namespace velcrest::copier;
using namespace velcrest::test;

// Qt Test runs each private slot as a test, except init. The class stands in a .cpp file, so the
// code moc generates for Q_OBJECT has to be included after it, at the end.
class CopyWindowTest : public QObject {
    Q_OBJECT

private:
    // Assigning a new folder in init drops the one of the test before; src_ and dst_ point into it
    // and are set along with it.
    std::unique_ptr<TempDir> temp_;
    fs::path src_;
    fs::path dst_;

    Request MakeRequest(bool closeWhenDone, ExistingMode existing = ExistingMode::OverwriteOlder) {
        Request request;
        request.job.operation = Operation::Copy;
        // The list names the one folder Photos, so the copies are expected in Photos below the
        // target and not directly in it.
        request.job.listFile =
            WriteList(temp_->path() / "tmpList.tmp", {(src_ / "Photos").string()}).string();
        // The trailing slash makes the target a folder to copy into.
        request.job.target = dst_.string() + "/";
        request.job.existing = existing;
        request.closeWhenDone = closeWhenDone;
        return request;
    }

    // Looks a widget up by its type and object name, so renaming one in the window breaks the
    // tests here. A missing widget ends the whole test program with its name, which tells more
    // than a crash on a null pointer would.
    template <typename T> static T* Part(QtCopyWindow& window, const char* name) {
        T* part = window.findChild<T*>(QString::fromLatin1(name));
        if (part == nullptr) {
            qFatal("the window has no %s", name);
        }
        return part;
    }

    static QString Status(QtCopyWindow& window) {
        return Part<QLabel>(window, "labelStatus")->text();
    }

private Q_SLOTS:
    // Called by Qt Test before every test function, so no test sees files that another one left.
    void init() {
        temp_ = std::make_unique<TempDir>();
        src_ = temp_->path() / "src";
        dst_ = temp_->path() / "dst";
        MakeFile(src_ / "Photos" / "a.txt", "a");
        // With the one byte of a.txt this makes 100001 bytes, and 100001 / 1024 = 97.66, which the
        // window shows as 97.7 KiB.
        MakeFile(src_ / "Photos" / "sub" / "b.bin", Bytes(100000, 1));
        fs::create_directories(dst_);
    }

    void closesItselfWhenEveryFileSucceededWithClose() {
        QtCopyWindow window(MakeRequest(true));
        window.show();
        window.Start();
        QTRY_VERIFY(window.Finished());
        // The window closes some time after the job is finished, so this has to be polled as well.
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(window.ExitStatus(), 0);
        // The bar counts to 1000 and not to 100, so a full bar is 1000.
        QCOMPARE(Part<QProgressBar>(window, "progressOverall")->value(), 1000);
        QCOMPARE(Status(window), QStringLiteral("Done: 2 files copied."));
        QCOMPARE(Part<QLabel>(window, "labelAmounts")->text(),
                 QString::fromUtf8("2 of 2 files \xC2\xB7 97.7 KiB of 97.7 KiB"));
        QCOMPARE(ReadFileBytes(dst_ / "Photos" / "a.txt"), std::string("a"));
    }

    void staysOpenWithTheFailedFilesListedOnErrors() {
        // A folder stands where the file a.txt has to go, so that file fails while b.bin is
        // copied: one copied, one failed.
        fs::create_directories(dst_ / "Photos" / "a.txt");
        QtCopyWindow window(MakeRequest(true, ExistingMode::OverwriteAll));
        window.show();
        window.Start();
        QTRY_VERIFY(window.Finished());
        // Runs the event loop for a while, so that a window about to close itself would have done
        // so before the next check.
        QTest::qWait(50);
        QVERIFY(window.isVisible());
        QCOMPARE(window.ExitStatus(), 1);
        QCOMPARE(Status(window), QStringLiteral("Finished with errors: 1 file copied, 1 failed."));
        const QString failed = Part<QPlainTextEdit>(window, "memoFailed")->toPlainText();
        QVERIFY2(failed.startsWith(QString::fromStdString((src_ / "Photos" / "a.txt").string())),
                 qPrintable(failed));
        QVERIFY(failed.contains(QStringLiteral("A folder of the same name is in the way")));
        auto* tabs = Part<QTabWidget>(window, "tabIssues");
        QCOMPARE(tabs->tabText(0), QStringLiteral("Failed (1)"));
        QCOMPARE(tabs->currentIndex(), 0);
        // The Cancel button turns into Close when the job ends, hence the object name that no
        // longer fits its text.
        auto* close = Part<QPushButton>(window, "btnCancel");
        QCOMPARE(close->text(), QStringLiteral("&Close"));
        QVERIFY(!Part<QPushButton>(window, "btnPause")->isEnabled());
        close->click();
        QVERIFY(!window.isVisible());
    }

    void aLongFailureIsShownWholeWithinThePane() {
        // A folder name of 150 characters makes the path in the message too long for one line of
        // the pane.
        const std::string deep(150, 'd');
        MakeFile(src_ / "Photos" / deep / "report.txt", "r");
        fs::create_directories(dst_ / "Photos" / deep / "report.txt");
        QtCopyWindow window(MakeRequest(false, ExistingMode::OverwriteAll));
        window.show();
        window.Start();
        QTRY_VERIFY(window.Finished());
        auto* failed = Part<QPlainTextEdit>(window, "memoFailed");
        // The line count below comes from the text's layout, so the pane has to be on the screen
        // first.
        QTRY_VERIFY(failed->isVisible());
        const QString reason = QStringLiteral("A folder of the same name is in the way");
        QVERIFY2(failed->toPlainText().contains(reason), qPrintable(failed->toPlainText()));
        // One block means that the failure is a single paragraph. More than one line within it
        // means that it is wrapped, and a scroll range of 0 means that nothing reaches past the
        // right edge.
        QCOMPARE(failed->document()->blockCount(), 1);
        QVERIFY(failed->document()->firstBlock().layout()->lineCount() > 1);
        QCOMPARE(failed->horizontalScrollBar()->maximum(), 0);
    }

    void noCloseKeepsTheWindowOpenAfterSuccess() {
        QtCopyWindow window(MakeRequest(false));
        window.show();
        window.Start();
        QTRY_VERIFY(window.Finished());
        // As there is no event for staying open, the test gives the window time to close before it
        // looks.
        QTest::qWait(50);
        QVERIFY(window.isVisible());
        QCOMPARE(window.ExitStatus(), 0);
    }

    void pauseHoldsTheJobUntilResumed() {
        QtCopyWindow window(MakeRequest(false));
        window.show();
        auto* pause = Part<QPushButton>(window, "btnPause");
        // Pressed before the start, so the job comes up paused and has not copied anything yet.
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("&Resume"));
        window.Start();
        QTRY_VERIFY(Status(window).startsWith(QStringLiteral("Paused 0%")));
        // The totals are known while the job is held: the files are counted before the first one
        // is copied.
        QCOMPARE(Part<QLabel>(window, "labelAmounts")->text(),
                 QString::fromUtf8("0 of 2 files \xC2\xB7 0 B of 97.7 KiB"));
        QVERIFY(!fs::exists(dst_ / "Photos" / "a.txt"));
        pause->click();
        QTRY_VERIFY(window.Finished());
        QCOMPARE(window.ExitStatus(), 0);
        QVERIFY(fs::exists(dst_ / "Photos" / "sub" / "b.bin"));
    }

    void cancelStopsTheJob() {
        QtCopyWindow window(MakeRequest(false));
        window.show();
        Part<QPushButton>(window, "btnPause")->click();
        window.Start();
        QTRY_VERIFY(Status(window).startsWith(QStringLiteral("Paused")));
        Part<QPushButton>(window, "btnCancel")->click();
        QTRY_VERIFY(window.Finished());
        // The job was held before its first file, so the count is exactly 0. A cancelled job gives
        // exit status 1, as one with failed files does.
        QCOMPARE(Status(window), QStringLiteral("Cancelled: 0 files copied."));
        QCOMPARE(window.ExitStatus(), 1);
        QVERIFY(window.isVisible());
        QVERIFY(!fs::exists(dst_ / "Photos" / "a.txt"));
    }

    void cancelLetsTheWindowBeClosedAndKeepsTheBarWhereItStopped() {
        // Replaces the file of 100000 bytes from init with one of 4 MiB.
        MakeFile(src_ / "Photos" / "sub" / "b.bin", Bytes(4 * 1024 * 1024, 1));
        QtCopyWindow window(MakeRequest(false));
        window.show();
        auto* pause = Part<QPushButton>(window, "btnPause");
        auto* cancel = Part<QPushButton>(window, "btnCancel");
        pause->click();
        window.Start();
        QTRY_VERIFY(Status(window).startsWith(QStringLiteral("Paused")));
        cancel->click();
        QTRY_VERIFY(window.Finished());
        QVERIFY(Status(window).startsWith(QStringLiteral("Cancelled: ")));
        QCOMPARE(cancel->text(), QStringLiteral("&Close"));
        QVERIFY(cancel->isEnabled());
        QVERIFY(!pause->isEnabled());
        // Cancelling must not fill the bar as the end of a whole job does.
        QVERIFY(Part<QProgressBar>(window, "progressOverall")->value() < 1000);
        QVERIFY(window.isVisible());
        cancel->click();
        QVERIFY(!window.isVisible());
    }

    void escapeClosesAFinishedWindowOnly() {
        QtCopyWindow window(MakeRequest(false));
        window.show();
        Part<QPushButton>(window, "btnPause")->click();
        window.Start();
        QTRY_VERIFY(Status(window).startsWith(QStringLiteral("Paused")));
        // Escape has no effect while the job is held: the window stays and the job is not
        // cancelled. The same key closes the window once the job is finished.
        QTest::keyClick(&window, Qt::Key_Escape);
        QTest::qWait(100);
        QVERIFY(window.isVisible());
        QVERIFY(!window.Finished());
        Part<QPushButton>(window, "btnPause")->click();
        QTRY_VERIFY(window.Finished());
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
    }

    void enterPressesTheFocusedButton() {
        QtCopyWindow window(MakeRequest(false));
        window.show();
        auto* pause = Part<QPushButton>(window, "btnPause");
        pause->setFocus();
        // Qt tells the Return key from the Enter key of the number pad, so the test presses both.
        QTest::keyClick(pause, Qt::Key_Return);
        QCOMPARE(pause->text(), QStringLiteral("&Resume"));
        window.Start();
        QTRY_VERIFY(Status(window).startsWith(QStringLiteral("Paused")));
        QTest::keyClick(pause, Qt::Key_Enter);
        QTRY_VERIFY(window.Finished());
        auto* close = Part<QPushButton>(window, "btnCancel");
        // The focus was on Pause, which is disabled at the end. It has to move to Close, or the
        // next Return would press nothing.
        QVERIFY(close->hasFocus());
        QTest::keyClick(close, Qt::Key_Return);
        QVERIFY(!window.isVisible());
    }

    // A finished window left open ends on a termination signal, as a running one does.
    void aSignalClosesAFinishedWindow() {
        QtCopyWindow window(MakeRequest(false));
        window.show();
        window.Start();
        QTRY_VERIFY(window.Finished());
        QVERIFY(window.isVisible());
        // The job is over by now, so the signal only closes the window and the exit status stays
        // 0.
        window.control().CancelFromSignal();
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(window.ExitStatus(), 0);
    }

    void aHistoryThatCannotBeWrittenIsANoteAndTheJobStillSucceeds() {
        // A folder at the path given for the history file makes writing to it fail.
        const fs::path folder = temp_->path() / "history is a folder";
        fs::create_directories(folder);
        // The destructor removes the variables even when a failed check returns from the test
        // early; otherwise the tests that follow would run with them. It is declared before the
        // window and so outlives it.
        struct AskedForTheRecord {
            explicit AskedForTheRecord(const fs::path& history) {
                qputenv("VELCREST_HISTORY", QByteArray::fromStdString(history.string()));
                qputenv("VELCREST_RUN", "20261214T093400Z-0badcafe");
            }
            ~AskedForTheRecord() {
                qunsetenv("VELCREST_HISTORY");
                qunsetenv("VELCREST_RUN");
            }
        } asked(folder);
        QtCopyWindow window(MakeRequest(false));
        window.show();
        window.Start();
        QTRY_VERIFY(window.Finished());
        QCOMPARE(window.ExitStatus(), 0);
        QCOMPARE(Status(window), QStringLiteral("Done: 2 files copied."));
        // The failed record shows up only in this label; the status line and the exit status are
        // those of a job that succeeded.
        auto* notes = Part<QLabel>(window, "labelNotes");
        QVERIFY(notes->isVisible());
        QVERIFY2(notes->text().startsWith(
                     QStringLiteral("This run could not be added to the history of backups (")),
                 qPrintable(notes->text()));
        QVERIFY(window.isVisible());
    }

    void aWrongCommandLineIsShownWithTheUsage() {
        // The box is built but not run, so its texts can be read without anyone pressing a button.
        const std::unique_ptr<QMessageBox> box = CommandLineErrorBox("unknown switch '/Bogus'");
        QCOMPARE(box->windowTitle(), QStringLiteral("Velcrest Copy"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QVERIFY2(box->text().contains(QStringLiteral("unknown switch '/Bogus'")),
                 qPrintable(box->text()));
        QVERIFY(box->informativeText().startsWith(QStringLiteral("Usage: velcrest-copy")));
    }

    void closingWhileRunningCancelsAndThenCloses() {
        QtCopyWindow window(MakeRequest(false));
        window.show();
        Part<QPushButton>(window, "btnPause")->click();
        window.Start();
        QTRY_VERIFY(Status(window).startsWith(QStringLiteral("Paused")));
        // The first close only cancels. The window goes away once the job has ended, which is why
        // its disappearance is polled for and Finished holds right after.
        window.close();
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(window.Finished());
        QCOMPARE(window.ExitStatus(), 1);
    }
};

VELCREST_QTEST_MAIN(CopyWindowTest)
#include "window_test.moc"
