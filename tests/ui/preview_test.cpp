// The preview window's Qt view over real folders, and Cancel while the reading hangs.
#include "heldwork.h"
#include "ui/qt/previewForm.h"
#include "ui/qt/qtDialogs.h"
#include "uitest.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace velcrest;
using namespace velcrest::test;
namespace fs = std::filesystem;

namespace {

// Photos holds two files of 5 and 3 bytes, one of them a level deeper, and Music is empty. With
// nothing on the drive, both files count as additions: 2 to add and 8 B to write.
struct Folders {
    TempDir root;
    TempDir drive;

    Folders() {
        fs::create_directories(root.path() / "Photos" / "2024");
        std::ofstream(root.path() / "Photos" / "a.jpg") << "12345";
        std::ofstream(root.path() / "Photos" / "2024" / "b.jpg") << "123";
        fs::create_directories(root.path() / "Music");
    }

    PreviewRequest Request() const {
        DriveInfo target;
        // The letter is what the window shows, as in "It fits on E:", while the root is where the
        // copies are looked for, here a temporary folder.
        target.letter = 'E';
        target.type = DriveType::Removable;
        target.root = drive.str() + "/";
        // Gone is never created, so the request also covers a folder that can't be read.
        return {root.str(), {"Photos", "Music", "Gone"}, target, "Copy", "/OverwriteOlder"};
    }
};

template <typename T> T* Child(QWidget& window, const char* name) {
    return window.findChild<T*>(QLatin1String(name));
}

// Each cell must hold an item, since item() returns null for a cell that was never set.
QStringList Row(QTableWidget* grid, int row) {
    QStringList cells;
    for (int column = 0; column < grid->columnCount(); ++column) {
        cells << grid->item(row, column)->text();
    }
    return cells;
}

// The engine's reading, held up until the share answers.
JobPreview::Engine HeldAt(const std::shared_ptr<Gate>& share) {
    // The gate is captured by value as a shared pointer, so it lives as long as the engine does,
    // even after the window is gone. Entering it comes before the real engine runs, so no folder
    // is read until the gate opens.
    return [share](const copier::Job& job, copier::Control& control, copier::ProgressBoard& board,
                   copier::Observer& observer) {
        share->Enter();
        return JobPreview::RunEngine(job, control, board, observer);
    };
}

} // namespace

class PreviewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsEachFolderTheTotalTheSpaceAndWhatItCouldNotRead() {
        const Folders folders;
        QtPreviewForm window(nullptr, QtUiThread::Instance(), folders.Request());
        // open() returns at once, so the test goes on while the folders are read. The wait for
        // "Total:" below runs the event loop until the result is in, and the checks after it rely
        // on that.
        window.open();
        QCOMPARE(window.windowTitle(), QStringLiteral("Preview"));
        auto* total = Child<QLabel>(window, "labelTotal");
        QTRY_VERIFY(total->text().startsWith(u"Total:"));

        auto* grid = Child<QTableWidget>(window, "gridFolders");
        QStringList headers;
        for (int column = 0; column < grid->columnCount(); ++column) {
            headers << grid->horizontalHeaderItem(column)->text();
        }
        QCOMPARE(headers, (QStringList{"Folder", "Add", "Replace", "New name", "Remove",
                                       "Unchanged", "Skip", "Fail", "To write"}));
        // Three folders were requested but only two get a row: the missing one appears in the
        // notices instead.
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(Row(grid, 0), (QStringList{"Photos", "2", "0", "0", "0", "0", "0", "0", "8 B"}));
        QCOMPARE(Row(grid, 1), (QStringList{"Music", "0", "0", "0", "0", "0", "0", "0", "0 B"}));
        QCOMPARE(total->text(), QStringLiteral("Total: 2 to add, 0 to replace, 0 under a new name, "
                                               "0 to remove from the source, 0 unchanged, 0 "
                                               "skipped, 0 would fail; 8 B to write."));
        QVERIFY(
            Child<QLabel>(window, "labelSpace")->text().startsWith(u"It fits on E:, which has "));
        QCOMPARE(Child<QPlainTextEdit>(window, "memoNotices")->toPlainText(),
                 QString::fromStdString("Path does not exist (" +
                                        (folders.root.path() / "Gone").string() + ")"));
        QVERIFY(!Child<QPushButton>(window, "btnCancel")->isEnabled());
        // The preview counts what a copy would do and must leave the drive as empty as it was.
        QVERIFY(fs::is_empty(folders.drive.path()));

        QTest::mouseClick(Child<QPushButton>(window, "btnClose"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    void cancelStopsTheReadingAtOnceWhileItHangs() {
        const Folders folders;
        const auto share = std::make_shared<Gate>();
        {
            QtPreviewForm window(nullptr, QtUiThread::Instance(), folders.Request(), HeldAt(share));
            window.open();
            // Cancel has to meet a reading that is under way, so the click waits until the engine
            // has reached the gate.
            QTRY_VERIFY(share->Entered());
            auto* cancel = Child<QPushButton>(window, "btnCancel");
            QVERIFY(cancel->isEnabled());
            QCOMPARE(Child<QLabel>(window, "labelTotal")->text(),
                     QStringLiteral("Reading the folders and their copies on the drive..."));

            QTest::mouseClick(cancel, Qt::LeftButton);

            // Compared straight after the click with the gate still shut, so the cancelled state
            // can't depend on the reading coming to an end.
            QCOMPARE(Child<QLabel>(window, "labelTotal")->text(),
                     QStringLiteral("Preview cancelled."));
            QVERIFY(!cancel->isEnabled());
            QVERIFY(window.isVisible());
            // Now the held engine runs on after the cancel. The wait lets the event loop deliver
            // anything it still reports, and the unchanged label and empty grid show that a late
            // result is dropped.
            share->Open();
            QTest::qWait(200);
            QCOMPARE(Child<QLabel>(window, "labelTotal")->text(),
                     QStringLiteral("Preview cancelled."));
            QCOMPARE(Child<QTableWidget>(window, "gridFolders")->rowCount(), 0);
        }
    }

    void closingTheWindowWhileTheReadingHangsReturnsAtOnce() {
        const Folders folders;
        const auto share = std::make_shared<Gate>();
        {
            QtPreviewForm window(nullptr, QtUiThread::Instance(), folders.Request(), HeldAt(share));
            window.open();
            QTRY_VERIFY(share->Entered());
            // Escape rejects a dialog. The window must be hidden by the next line, while the
            // engine is still held at the gate.
            QTest::keyClick(&window, Qt::Key_Escape);
            QVERIFY(!window.isVisible());
        }
        // The reading ends on its own once the share answers; nothing is left to show it.
        share->Open();
        // The window was destroyed at the end of the block, before the gate opened. This wait
        // gives the reading time to finish without it while the folders still exist.
        QTest::qWait(200);
    }
};

VELCREST_QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
