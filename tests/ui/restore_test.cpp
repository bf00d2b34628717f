// The restore dialog's Qt view over a drive table and kept versions of the test's own, with
// real folders in the root and on the drive.
#include "drivefixture.h"
#include "heldwork.h"
#include "scripteddialogs.h"
#include "startdialog.h"
#include "teststore.h"
#include "ui/qt/restoreForm.h"

#include <QAccessible>
#include <QLabel>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

using namespace velcrest;
using namespace velcrest::test;
namespace fs = std::filesystem;

namespace {

// Machine creates only Photos, so Music can show later that counting a restore creates no folder.
const std::vector<std::string> kNames = {"Photos", "Music", "Video"};
// Year first and zero-padded, so the order of the text is the order of the dates. The same strings
// serve as folder names and as entries in the version list.
const QString kOlder = QStringLiteral("2026-07-01 101010");
const QString kNewer = QStringLiteral("2026-08-01 203015");

// A root with its folders, and two sticks holding their copies: STICK with two dated folders
// of kept versions, BACKUP with none. The drive table lists the fixed disks too, which are
// no place for copies.
struct Machine {
    TestStore store;
    DriveFixture drives;
    TempDir root;
    TempDir stick;
    TempDir backup;
    // Dated folder names by drive root. A drive with no entry has no kept versions.
    std::map<std::string, std::vector<std::string>> versions;

    Machine() {
        store.createSettingsKey();
        // The dialog takes its root from this setting; the caption test expects to find the path
        // in the folders label.
        store.writeRaw("RootDirectory", RegistryString(root.str()));
        for (const TempDir* side : {&root, &stick, &backup}) {
            fs::create_directories(side->path() / "Photos");
            // Five bytes in the root and on both sticks, but three in the kept versions below, so
            // the latest copy and a dated one differ in size. The temporary stream is closed at
            // the end of the statement.
            std::ofstream(side->path() / "Photos" / "a.jpg") << "12345";
        }
        drives.addVolume("/", "ext4");
        drives.addVolume("/home", "ext4");
        drives.addVolume(stick.str(), "vfat",
                         {.removable = true, .usb = true, .uuid = "STICK-UUID", .label = "STICK"});
        // This one is USB but not removable, and the LATE stick of a later test is removable but
        // not marked as USB; the dialog lists both.
        drives.addVolume(backup.str(), "exfat", {.usb = true, .label = "BACKUP"});
        // In no order: the dialog shows them newest first.
        versions[stick.str() + "/"] = {kOlder.toStdString(), kNewer.toStdString()};
        for (const QString& version : {kOlder, kNewer}) {
            const fs::path kept = stick.path() / "Velcrest versions" / version.toStdString();
            fs::create_directories(kept / "Photos");
            std::ofstream(kept / "Photos" / "a.jpg") << "123";
        }
    }

    // The lister carries its own copy of the map, so it does not depend on the machine's lifetime
    // and does not see later changes to `versions`. An unknown root yields an empty list, which
    // the dialog shows as "Latest copy" alone.
    TfrmRestore::VersionLister Versions() const {
        return [kept = versions](const DriveInfo& drive) {
            const auto found = kept.find(drive.root);
            return found != kept.end() ? found->second : std::vector<std::string>{};
        };
    }
};

// The dialog as the main window makes it, over the machine's drives and kept versions.
class RestoreDialog : public QtRestoreForm {
public:
    // Real counting is the default; a test that needs to look at the dialog in the middle of a
    // count passes HeldAt() instead.
    RestoreDialog(Dialogs& dialogs, const Machine& machine,
                  JobPreview::Engine engine = JobPreview::RunEngine)
        : QtRestoreForm(nullptr, dialogs, kNames, machine.drives.sources(), machine.Versions(),
                        std::move(engine)) {}
};

// Null unless a child has both this object name and this type. A base class such as QWidget also
// matches, which the layout check uses to treat unlike controls alike.
template <typename T> T* Child(QWidget& window, const char* name) {
    return window.findChild<T*>(QLatin1String(name));
}

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

// Shows the dialog modally, as the main window does, and lets its activation run.
bool ShowAndActivate(QDialog& dialog) {
    // open() returns at once, unlike exec(), so the test itself can act on the dialog. The wait
    // runs the event loop until the window is active.
    dialog.open();
    return QTest::qWaitFor([&] { return dialog.isActiveWindow(); });
}

// The drive's place in the list, by its label.
int DriveIndex(RestoreDialog& dialog, const QString& label) {
    const QStringList drives = Items(Child<QComboBox>(dialog, "TargetDrive"));
    for (int i = 0; i < drives.size(); ++i) {
        // A substring match, since an entry holds more than the label. The first match wins; -1
        // means that no entry has it.
        if (drives[i].contains(label)) {
            return i;
        }
    }
    return -1;
}

// The dialog's choices once the versions on the selected drive were read.
bool VersionsListed(RestoreDialog& dialog, const QStringList& expected) {
    // Waits because the versions are read after the drive is picked, not during it. The lists must
    // match exactly, order included.
    return QTest::qWaitFor(
        [&] { return Items(Child<QComboBox>(dialog, "selectVersion")) == expected; });
}

// Presses Restore as the user does and lets its handler, which runs from the event queue,
// run; the restore is counted first, on a thread of its own: this returns once it was.
void PressRestore(RestoreDialog& dialog) {
    QTest::mouseClick(Child<QPushButton>(dialog, "btnRestore"), Qt::LeftButton);
    // Needed before the wait: until the queued handler has run, the status is still empty from
    // before, and the wait would end before counting had begun.
    QCoreApplication::sendPostedEvents();
    const auto* status = Child<QLabel>(dialog, "labelStatus");
    // The status text is there only while the count runs, so an empty one marks its end. The limit
    // is 30 seconds.
    if (!QTest::qWaitFor([status] { return status->text().isEmpty(); }, 30000)) {
        // Records the failure without leaving the calling test, which goes on to its own checks.
        QTest::qFail("the restore was still being counted", __FILE__, __LINE__);
    }
}

// The engine's reading, held up until the drive answers.
JobPreview::Engine HeldAt(const std::shared_ptr<Gate>& drive) {
    // The engine shares ownership of the gate, so the gate lives as long as either the test or the
    // engine still holds it.
    return [drive](const copier::Job& job, copier::Control& control, copier::ProgressBoard& board,
                   copier::Observer& observer) {
        // Blocks the counting thread until the test calls Open(); the real engine runs after that,
        // so the numbers are genuine.
        drive->Enter();
        return JobPreview::RunEngine(job, control, board, observer);
    };
}

} // namespace

// The tests share no state: each declares its machine, its scripted dialogs and then the dialog,
// in that order, so the dialog is destroyed before the things it refers to.
class RestoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsTheDesignedWindow() {
        Machine machine;
        ScriptedDialogs dialogs;
        RestoreDialog dialog(dialogs, machine);
        // Shown first because the geometry checks below need a finished layout.
        QVERIFY(ShowAndActivate(dialog));

        QCOMPARE(dialog.windowTitle(), QStringLiteral("Restore Folders"));
        QCOMPARE(
            Child<QLabel>(dialog, "labelFolders")->text(),
            QString::fromStdString("Photos, Music and Video, back into " + machine.root.str()));
        struct Row {
            const char* label;
            const char* control;
            QString caption;
        };
        // One pass for each label and its control: the caption, the buddy link, the label standing
        // to the left, and room for its whole text.
        for (const Row& row : {Row{"labelTargetDrive", "TargetDrive", "&From drive:"},
                               Row{"labelVersion", "selectVersion", "&Version:"}}) {
            auto* label = Child<QLabel>(dialog, row.label);
            auto* box = Child<QComboBox>(dialog, row.control);
            QVERIFY(label != nullptr && box != nullptr);
            QCOMPARE(label->text(), row.caption);
            QVERIFY(!box->isEditable());
            // The label names its control: for access keys and for screen readers.
            QCOMPARE(label->buddy(), box);
            QVERIFY(label->geometry().right() < box->x());
            QVERIFY(label->sizeHint().width() <= label->width());
            // Asks the accessibility interface which objects label the box. Each relation pairs an
            // interface with its kind, and one of them has to be this very label.
            const auto relations =
                QAccessible::queryAccessibleInterface(box)->relations(QAccessible::Label);
            QVERIFY(std::any_of(relations.begin(), relations.end(), [&](const auto& relation) {
                return relation.first->object() == label;
            }));
        }
        auto* check = Child<QCheckBox>(dialog, "checkReplaceNewer");
        QCOMPARE(check->text(),
                 QStringLiteral("Replace files in the root that are &newer than their copies"));
        QVERIFY(check->sizeHint().width() <= check->width());
        QVERIFY(!check->isChecked());
        // The default button is the one that Enter presses.
        QVERIFY(Child<QPushButton>(dialog, "btnRestore")->isDefault());
        QCOMPARE(Child<QPushButton>(dialog, "btnRestore")->text(), QStringLiteral("&Restore"));
        QCOMPARE(Child<QPushButton>(dialog, "btnPreview")->text(), QStringLiteral("&Preview"));
        QCOMPARE(Child<QPushButton>(dialog, "btnCancel")->text(), QStringLiteral("Cancel"));
        QCOMPARE(Child<QLabel>(dialog, "labelStatus")->text(), QString());
        // Top to bottom, each below the one before and inside the window.
        int bottom = 0;
        for (const char* name : {"labelFolders", "TargetDrive", "selectVersion",
                                 "checkReplaceNewer", "labelStatus", "RestoreDialogButtons"}) {
            // Compares each widget with the bottom of the one before. QRect::bottom() is the last
            // row inside the rectangle: a widget at 10 that is 20 high ends at 29, and one
            // directly under it starts at 30 and passes.
            const QRect place = Child<QWidget>(dialog, name)->geometry();
            QVERIFY2(place.top() >= bottom, name);
            QVERIFY2(dialog.rect().contains(place), name);
            bottom = place.bottom();
        }
    }

    void tabGoesThroughTheChoicesTopToBottom() {
        Machine machine;
        ScriptedDialogs dialogs;
        RestoreDialog dialog(dialogs, machine);
        QVERIFY(ShowAndActivate(dialog));
        // Gives the walk a fixed start; five Tab presses then add five names to this first one,
        // six in all.
        Child<QComboBox>(dialog, "TargetDrive")->setFocus();
        QStringList order{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < 5; ++i) {
            // Sent to whichever widget has the focus now, so each press carries on from where the
            // last one led.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"TargetDrive", "selectVersion", "checkReplaceNewer",
                                     "btnPreview", "btnRestore", "btnCancel"}));
    }

    void listsTheDrivesAndTheVersionsOnTheChosenOne() {
        Machine machine;
        ScriptedDialogs dialogs;
        RestoreDialog dialog(dialogs, machine);
        QVERIFY(ShowAndActivate(dialog));
        auto* drives = Child<QComboBox>(dialog, "TargetDrive");
        // Two of the four volumes: the fixed disks "/" and "/home" are left out.
        QCOMPARE(drives->count(), 2);
        QVERIFY(DriveIndex(dialog, "STICK") >= 0);
        QVERIFY(DriveIndex(dialog, "BACKUP") >= 0);

        Pick(drives, DriveIndex(dialog, "STICK"));
        // "Latest copy" comes first and is selected; the dated folders follow newest first,
        // although the machine lists the older one first.
        QVERIFY(VersionsListed(dialog, {"Latest copy", kNewer, kOlder}));
        QCOMPARE(Child<QComboBox>(dialog, "selectVersion")->currentIndex(), 0);

        Pick(drives, DriveIndex(dialog, "BACKUP"));
        // Picking another drive replaces the list, so none of the stick's dates remain.
        QVERIFY(VersionsListed(dialog, {"Latest copy"}));
    }

    void aStickThatArrivesIsListed() {
        Machine machine;
        ScriptedDialogs dialogs;
        RestoreDialog dialog(dialogs, machine);
        QVERIFY(ShowAndActivate(dialog));
        const TempDir late;
        // Added after the dialog was made. The handler is called directly, in place of a notice
        // from the system, and has to read the drive table again to get from two entries to three.
        machine.drives.addVolume(late.str(), "vfat", {.removable = true, .label = "LATE"});
        dialog.form().TargetDriveDriveChange();
        QCOMPARE(Child<QComboBox>(dialog, "TargetDrive")->count(), 3);
        QVERIFY(DriveIndex(dialog, "LATE") >= 0);
    }

    void theConfirmedRestoreCarriesTheChoices_data() {
        // An index into the version list: 0 is "Latest copy", 1 the newer date and 2 the older, so
        // the second row expects kOlder. For the latest copy the request's version is empty.
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("fromVersion");
        QTest::newRow("the latest copy, newer files kept") << 0 << false << QString();
        QTest::newRow("a dated folder, newer files replaced") << 2 << true << kOlder;
    }

    void theConfirmedRestoreCarriesTheChoices() {
        QFETCH(int, version);
        QFETCH(bool, tick);
        QFETCH(QString, fromVersion);
        Machine machine;
        ScriptedDialogs dialogs;
        // The scripted answer to the one question that Restore asks: yes.
        dialogs.confirmations = {true};
        RestoreDialog dialog(dialogs, machine);
        QVERIFY(ShowAndActivate(dialog));
        Pick(Child<QComboBox>(dialog, "TargetDrive"), DriveIndex(dialog, "STICK"));
        // The dated entries must be there before one is picked by its index.
        QVERIFY(VersionsListed(dialog, {"Latest copy", kNewer, kOlder}));
        Pick(Child<QComboBox>(dialog, "selectVersion"), version);
        if (tick) {
            QTest::mouseClick(Child<QCheckBox>(dialog, "checkReplaceNewer"), Qt::LeftButton);
        }

        PressRestore(dialog);

        // Exactly one question for one press, asked as a question and not as another kind of
        // message.
        QCOMPARE(dialogs.asked.size(), std::size_t(1));
        QVERIFY2(dialogs.asked.front().starts_with("question: "), dialogs.asked.front().c_str());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The form keeps the request after the dialog has closed, which is when a caller reads it.
        const std::optional<RestoreRequest>& request = dialog.form().Confirmed();
        QVERIFY(request.has_value());
        QCOMPARE(request->names, kNames);
        QCOMPARE(QString::fromStdString(request->drive.root),
                 QString::fromStdString(machine.stick.str() + "/"));
        QCOMPARE(QString::fromStdString(request->fromVersion), fromVersion);
        QCOMPARE(request->replaceNewer, tick);
        // Counting reads; it writes nothing, here or on the drive.
        QVERIFY(!fs::exists(machine.root.path() / "Music"));
    }

    void theChoicesWaitWhileTheRestoreIsCounted() {
        Machine machine;
        ScriptedDialogs dialogs;
        const auto drive = std::make_shared<Gate>();
        // No confirmation is scripted in this test, and the question that comes after the count is
        // taken as answered with No.
        RestoreDialog dialog(dialogs, machine, HeldAt(drive));
        QVERIFY(ShowAndActivate(dialog));
        QTest::mouseClick(Child<QPushButton>(dialog, "btnRestore"), Qt::LeftButton);
        // Once the gate is entered the count stands still until Open(), so the checks that follow
        // cannot race with its end.
        QTRY_VERIFY(drive->Entered());

        QCOMPARE(Child<QLabel>(dialog, "labelStatus")->text(),
                 QString::fromUtf8(TfrmRestore::kCounting));
        for (const char* name :
             {"TargetDrive", "selectVersion", "checkReplaceNewer", "btnPreview", "btnRestore"}) {
            QVERIFY2(!Child<QWidget>(dialog, name)->isEnabled(), name);
        }
        // Cancel alone stays usable, so the user can leave while a slow drive is being read.
        QVERIFY(Child<QPushButton>(dialog, "btnCancel")->isEnabled());
        // The question comes only when the count is complete.
        QVERIFY(dialogs.asked.empty());

        // No: the dialog stays, with its choices, and nothing is confirmed.
        drive->Open();
        QTRY_COMPARE(dialogs.asked.size(), std::size_t(1));
        // Waited for as well, because the question is recorded before the controls are enabled
        // again.
        QTRY_VERIFY(Child<QPushButton>(dialog, "btnRestore")->isEnabled());
        QCOMPARE(Child<QLabel>(dialog, "labelStatus")->text(), QString());
        QVERIFY(Child<QComboBox>(dialog, "TargetDrive")->isEnabled());
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.form().Confirmed().has_value());
    }

    void previewShowsWhatTheRestoreWouldDo() {
        Machine machine;
        ScriptedDialogs dialogs;
        RestoreDialog dialog(dialogs, machine);
        QVERIFY(ShowAndActivate(dialog));
        Pick(Child<QComboBox>(dialog, "TargetDrive"), DriveIndex(dialog, "BACKUP"));
        QTest::mouseClick(Child<QPushButton>(dialog, "btnPreview"), Qt::LeftButton);
        // The preview is worked out in the background like the count, so its arrival is awaited.
        // It carries the chosen drive as its target.
        QTRY_COMPARE(dialogs.previews.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(dialogs.previews.front().target.root),
                 QString::fromStdString(machine.backup.str() + "/"));
        QVERIFY(dialog.isVisible());
        // A preview confirms nothing, and the dialog stays open for the real decision.
        QVERIFY(!dialog.form().Confirmed().has_value());
    }

    void cancelEscapeAndTheCloseBoxRestoreNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("the close box") << "close";
    }

    void cancelEscapeAndTheCloseBoxRestoreNothing() {
        QFETCH(QString, how);
        Machine machine;
        ScriptedDialogs dialogs;
        // A yes is scripted although no question is expected: if one were asked, it would be
        // accepted and show up as a confirmed restore.
        dialogs.confirmations = {true};
        RestoreDialog dialog(dialogs, machine);
        QVERIFY(ShowAndActivate(dialog));
        if (how == u"Cancel") {
            QTest::mouseClick(Child<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
        } else if (how == u"Esc") {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            dialog.close();
        }
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // None of the three ways out asks anything first; each one simply rejects the dialog.
        QVERIFY(dialogs.asked.empty());
        QVERIFY(!dialog.form().Confirmed().has_value());
    }

    void theProgramsServiceReturnsTheConfirmedRestore_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No, then Cancel") << false;
    }

    void theProgramsServiceReturnsTheConfirmedRestore() {
        QFETCH(bool, yes);
        Machine machine;
        // The real dialog service here, not the scripted one, so the question is an actual message
        // box and RunRestore() runs its own modal loop.
        QtDialogs dialogs(nullptr, machine.drives.sources());
        // Plays the user from whichever modal loop runs: Restore, the answer to the question,
        // and Esc once the dialog takes input again after No.
        QString question;
        // The timer ticks many times while the dialog is up; this keeps Restore from being pressed
        // again after the answer No.
        bool pressed = false;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // Looked for first, because the box lies over the dialog and is the active modal
            // widget while it is open.
            if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->isVisible()) {
                question = box->text();
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            } else if (auto* dialog = qobject_cast<QtRestoreForm*>(modal); dialog != nullptr) {
                auto* restore = Child<QPushButton>(*dialog, "btnRestore");
                if (!pressed && dialog->isActiveWindow()) {
                    pressed = true;
                    // Alt+R is the access key of "&Restore", so the shortcut is tested along with
                    // the button.
                    QTest::keyClick(dialog, Qt::Key_R, Qt::AltModifier);
                } else if (!question.isEmpty() && restore->isEnabled()) {
                    // Reached after No: the question has been seen and the button is enabled
                    // again, so the dialog takes the Esc.
                    QTest::keyClick(dialog, Qt::Key_Escape);
                }
            }
        });
        // Started before RunRestore(), which does not return until this timer has seen the dialog
        // closed.
        user.start(10);

        const std::optional<RestoreRequest> request = dialogs.RunRestore({"Photos"});

        // Without this check the second row could pass with no question asked, since it expects no
        // request anyway.
        QVERIFY(!question.isEmpty());
        QCOMPARE(request.has_value(), yes);
        if (yes) {
            QCOMPARE(request->names, std::vector<std::string>{"Photos"});
            // No drive was picked by hand, so this shows that the dialog came up with one already
            // selected.
            QVERIFY(!request->drive.root.empty());
        }
    }
};

VELCREST_QTEST_MAIN(RestoreTest)
#include "restore_test.moc"
