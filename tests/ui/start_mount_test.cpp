/*
 * Runs the start dialog against real kernel mounts: a loop device made to look removable, a small
 * loop volume and a FUSE mount that nobody serves. Before Qt starts, main prepares the mount
 * namespace and keeps the failure text, if there is one, for initTestCase to act on. The tests
 * then set up their mounts, a settings store and a dialog, in that order, so that C++ destroys the
 * dialog before the mounts it looks at. A failed check returns from a test at once, so clean-up
 * hangs on destructors and not on the last lines of a test.
 */
#include "app/qt/application.h"
#include "loopvolume.h"
#include "mountns.h"
#include "settings/utils.h"
#include "startdialog.h"
#include "teststore.h"

#include <QProcess>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace velcrest;
using namespace velcrest::test;

namespace {

// Written once by main before the tests run; empty means that mounting works.
std::string cannotMount;

// Undoes the steps of a test, last first, also when it fails half-way.
class Undo {
public:
    ~Undo() {
        // The loop device is added before the mounts that need it, so going backwards unmounts the
        // file system, then the bind mount, and detaches the device at the end.
        for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
            (*step)();
        }
    }
    // Steps run after the locals declared below the Undo object are gone, so a step must capture
    // what it needs by value.
    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> steps_;
};

// Runs a system tool; its output, or a failure of the running test.
QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // A program that cannot start, crashes, exits with another code than 0 or needs more than 30
    // seconds counts as failed.
    const bool ran = process.waitForFinished(30000) &&
                     process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ran) {
        // This marks the test as failed but does not leave it: the caller goes on with whatever
        // was printed, and must check a result it depends on.
        QTest::qFail(qPrintable(program + u' ' + arguments.join(u' ') + u": " +
                                QString::fromLocal8Bit(process.readAllStandardError())),
                     __FILE__, __LINE__);
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

bool Mount(const std::string& source, const std::string& target, const char* type,
           unsigned long flags, const std::string& options = {}) {
    if (::mount(source.c_str(), target.c_str(), type, flags,
                options.empty() ? nullptr : options.c_str()) == 0) {
        return true;
    }
    qWarning("mount %s on %s: %s", source.c_str(), target.c_str(), std::strerror(errno));
    return false;
}

// Answers the next message box with that button, once it is up, and keeps its text.
void AnswerNextBox(QMessageBox::StandardButton button, QString* text) {
    // Arm this before the action that opens the box, because that action blocks in the box's own
    // event loop, where the timer then fires. It tries again every 10 ms until a box is visible,
    // so text must stay alive until then.
    QTimer::singleShot(10, [button, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            AnswerNextBox(button, text);
            return;
        }
        *text = box->text();
        box->button(button)->click();
    });
}

} // namespace

class StartMountTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // A skip or a failure in initTestCase keeps Qt Test from running the tests below. Without
        // root the tests are skipped; root that still cannot mount is a failure.
        if (::geteuid() != 0) {
            QSKIP(cannotMount.c_str());
        }
        QVERIFY2(cannotMount.empty(), cannotMount.c_str());
    }

    // A loop device that reports itself removable stands in for a USB stick: it is mounted,
    // unmounted and mounted again while the dialog is open, which learns of each change from
    // the system alone.
    void aStickArrivesAndLeavesWhileTheDialogIsOpen() {
        // Declared before Undo, so the folder is deleted after everything mounted inside it is
        // gone.
        const TempDir dir;
        Undo undo;
        const QString image = QString::fromStdString((dir.path() / "stick.img").string());
        const std::string mountPoint = (dir.path() / "VelcrestStick").string();
        std::filesystem::create_directory(mountPoint);
        Run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("8M"), image});
        Run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image});
        const QString loop = Run(QStringLiteral("losetup"),
                                 {QStringLiteral("--find"), QStringLiteral("--show"), image});
        QVERIFY(!loop.isEmpty());
        undo.add([loop] {
            QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
        });
        struct stat device {};
        QVERIFY(::stat(loop.toLocal8Bit().constData(), &device) == 0);
        // The device numbers lead to its sysfs entry: device 7:0 gives
        // /sys/dev/block/7:0/removable.
        const std::string removable = "/sys/dev/block/" + std::to_string(major(device.st_rdev)) +
                                      ":" + std::to_string(minor(device.st_rdev)) + "/removable";
        const std::string saysRemovable = (dir.path() / "removable").string();
        WriteFileBytes(saysRemovable, "1\n");
        // The sysfs attribute cannot be written, so a file holding 1 is bound over it, before the
        // dialog reads the drives. A bind mount ignores the file system type, hence the null
        // pointer.
        QVERIFY(Mount(saysRemovable, removable, nullptr, MS_BIND));
        undo.add([removable] { ::umount2(removable.c_str(), MNT_DETACH); });

        TestStore store;
        store.createSettingsKey();
        MessageBoxes boxes;
        StartDialog dialog; // on the system's own drive table
        QComboBox* list = TargetDrive(dialog);
        QPushButton* copy = Button(dialog, "btnCopy");
        // The machine may have drives of its own to offer. Then one is already selected and Copy
        // is enabled; otherwise the notice comes up and Copy stays disabled.
        const bool noneBefore = list->count() == 0;
        dialog.open();
        if (noneBefore) {
            QTRY_COMPARE(boxes.seen.size(), 1);
            QVERIFY(!copy->isEnabled());
        }

        QVERIFY(Mount(loop.toStdString(), mountPoint, "ext4", 0));
        undo.add([mountPoint] { ::umount2(mountPoint.c_str(), MNT_DETACH); });
        QTRY_VERIFY(Listed(dialog).contains(QStringLiteral(": VelcrestStick")));
        const int index = list->findText(QStringLiteral("VelcrestStick"), Qt::MatchContains);
        const char letter = dialog.form().TargetDrive().Items()[index].letter;
        // An arriving stick is offered; it is chosen by the user, never by itself.
        QCOMPARE(copy->isEnabled(), !noneBefore);
        ChooseDrive(dialog, index);
        QCOMPARE(SelectedDrive(dialog), letter);
        QVERIFY(copy->isEnabled());

        // Without MNT_DETACH the unmount fails as busy if anything, the dialog included, still
        // holds the stick open.
        QCOMPARE(::umount2(mountPoint.c_str(), 0), 0);
        QTRY_VERIFY(!Listed(dialog).contains(QStringLiteral(": VelcrestStick")));
        QCOMPARE(SelectedDrive(dialog), '\0');
        QVERIFY(!copy->isEnabled());

        QVERIFY(Mount(loop.toStdString(), mountPoint, "ext4", 0));
        // The stick must come back under its former letter, yet unselected.
        QTRY_VERIFY(Listed(dialog).contains(QChar::fromLatin1(letter) + u": VelcrestStick"));
        QVERIFY(!copy->isEnabled());
        ChooseDrive(dialog, list->findText(QStringLiteral("VelcrestStick"), Qt::MatchContains));
        QVERIFY(copy->isEnabled());
        const char shown = SelectedDrive(dialog);
        QCOMPARE(shown, letter);
        PressCopy(dialog);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(ReadSettingString(RegistryRoot::CurrentUser, SettingsKey, "TargetDrive", ""),
                 std::string(1, shown));
        // Pulling the stick out must not bring up the notice a second time.
        QCOMPARE(boxes.seen.size(), noneBefore ? 1 : 0);
    }

    // A job larger than the stick's free space: Copy asks whether to start it anyway and says
    // how much is missing. No keeps the dialog open with nothing stored; Yes starts the job.
    void aJobThatDoesNotFitOnTheStickAsksBeforeItStarts() {
        const TempDir dir;
        LoopVolume stick(dir.path(), "SmallStick");
        QVERIFY2(stick.failure().empty(), stick.failure().c_str());
        struct statvfs volume {};
        QCOMPARE(::statvfs(stick.mountPoint().c_str(), &volume), 0);
        // Multiplied in 64 bits; f_bavail counts blocks of f_frsize bytes.
        const std::uint64_t free = std::uint64_t{volume.f_bavail} * volume.f_frsize;
        const std::uint64_t missing = 3 << 20;
        // Sparse: the size is what the job would write, whatever the disk holds.
        const auto root = dir.path() / "Root";
        std::filesystem::create_directories(root / "Photos");
        WriteFileBytes(root / "Photos" / "small.jpg", "12345");
        WriteFileBytes(root / "Photos" / "big.raw", "");
        // Together with the 5 bytes of small.jpg the job is exactly free + missing. With 6,000,000
        // bytes free, big.raw gets 9,145,723 and the job 9,145,728, which is 3,145,728 too many.
        std::filesystem::resize_file(root / "Photos" / "big.raw", free + missing - 5);

        TestStore store;
        store.createSettingsKey();
        WriteSettingString(RegistryRoot::CurrentUser, SettingsKey, "RootDirectory", root.string());
        WriteSettingString(RegistryRoot::CurrentUser, SettingsKey, "SourceDirectories", "Photos");
        StartDialog dialog;
        dialog.open();
        QTRY_VERIFY(dialog.isActiveWindow());
        const int index =
            TargetDrive(dialog)->findText(QStringLiteral(": SmallStick"), Qt::MatchContains);
        QVERIFY(index >= 0);
        ChooseDrive(dialog, index);
        const char letter = SelectedDrive(dialog);

        QString asked;
        // Armed first, since PressCopy returns only after the box has been answered.
        AnswerNextBox(QMessageBox::No, &asked);
        PressCopy(dialog);
        QCOMPARE(asked, QString::fromStdString(
                            NotEnoughSpaceText(SpaceNeed{free + missing, free}, letter)));
        // The text above comes from the program's own function; this literal checks the amount
        // independently, as 3 << 20 bytes are 3.0 MB.
        QVERIFY(asked.contains(QStringLiteral(": 3.0 MB more is needed.")));
        QVERIFY(dialog.isVisible());
        QCOMPARE(ReadSettingString(RegistryRoot::CurrentUser, SettingsKey, "TargetDrive", ""),
                 std::string());
        QVERIFY(Button(dialog, "btnCopy")->isEnabled());

        // Otherwise the text of the first question would satisfy the check below.
        asked.clear();
        AnswerNextBox(QMessageBox::Yes, &asked);
        PressCopy(dialog);
        QVERIFY(!asked.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(ReadSettingString(RegistryRoot::CurrentUser, SettingsKey, "TargetDrive", ""),
                 std::string(1, letter));
        // Accepting the dialog stores the choices but copies nothing yet.
        QVERIFY(std::filesystem::is_empty(stick.mountPoint()) ||
                !std::filesystem::exists(stick.mountPoint() / "Photos"));
    }

    // A FUSE connection that no one serves: every request to it waits, as on a share whose
    // server has gone away. The dialog must open and list it all the same.
    void aNetworkShareThatDoesNotAnswerIsListedWithoutWaitingForIt() {
        const TempDir dir;
        Undo undo;
        const std::string mountPoint = (dir.path() / "NasBackup").string();
        std::filesystem::create_directory(mountPoint);
        const int connection = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        QVERIFY2(connection >= 0, std::strerror(errno));
        undo.add([connection] { ::close(connection); });
        // The fd option ties the mount to the descriptor opened above, from which nobody reads
        // requests. The type makes the mount table show it as sshfs.
        QVERIFY(Mount("backup@nas:/srv", mountPoint, "fuse.sshfs", MS_NOSUID | MS_NODEV,
                      "fd=" + std::to_string(connection) + ",rootmode=40000,user_id=0,group_id=0"));
        undo.add([mountPoint] { ::umount2(mountPoint.c_str(), MNT_DETACH); });

        TestStore store;
        store.createSettingsKey();
        MessageBoxes boxes;
        StartDialog dialog;
        // Checked before opening: building the dialog already fills the list, and a query to the
        // share would hang here.
        QVERIFY(Listed(dialog).contains(QStringLiteral(": NasBackup")));
        dialog.open();
        QTRY_VERIFY(dialog.isActiveWindow());
        QVERIFY(Button(dialog, "btnCopy")->isEnabled());
        QVERIFY(boxes.seen.isEmpty());
    }
};

int main(int argc, char** argv) {
    // A mount namespace belongs to the calling thread and is inherited by threads it starts, so
    // this comes before Qt starts any.
    cannotMount = EnterPrivateMountNamespace();
    return RunQtTest<Application, StartMountTest>(argc, argv);
}

#include "start_mount_test.moc"
