// The whole road on a real removable volume: the main window, Start, the copy options
// dialog, the job window and the copier. The volume is an ext4 image mounted through a loop
// device and marked removable. That needs root, and the test keeps it to a mount namespace
// of its own, so that nothing of it reaches the machine's mounts.
#include "copierrecord.h"
#include "drivefixture.h"
#include "mainwindow.h"
#include "mountns.h"
#include "startdialog.h"
#include "teststore.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace velcrest;
using namespace velcrest::test;

namespace fs = std::filesystem;

namespace {

// Entered before main, while the process has one thread.
const std::string cannotMount = EnterPrivateMountNamespace();

// Runs a command without a shell; its error output when it fails.
std::optional<QString> Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return program + u' ' + arguments.join(u' ') + u": " +
               QString::fromLocal8Bit(process.readAllStandardError());
    }
    return std::nullopt;
}

QString Str(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// An ext4 image labelled VELCREST, mounted through a loop device on a folder of that name,
// its block device reporting itself removable.
class RemovableVolume {
public:
    explicit RemovableVolume(const fs::path& dir) : mountPoint_(dir / "VELCREST") {
        const fs::path image = dir / "stick.img";
        const fs::path removable = dir / "removable";
        fs::create_directory(mountPoint_);
        WriteFileBytes(removable, "1\n");
        WriteFileBytes(image, "");
        fs::resize_file(image, 16 << 20);
        failure_ = Run("mkfs.ext4", {"-q", "-F", "-L", "VELCREST", Str(image)});
        if (!failure_) {
            failure_ = Mount({"-o", "loop", Str(image), Str(mountPoint_)}, mountPoint_);
        }
        if (!failure_) {
            const fs::path flag = RemovableFlag();
            failure_ = Mount({"--bind", Str(removable), Str(flag)}, flag);
        }
    }

    ~RemovableVolume() {
        // Lazily: the copier may still hold the volume for a moment.
        for (auto target = mounted_.rbegin(); target != mounted_.rend(); ++target) {
            (void)Run("umount", {"-l", Str(*target)});
        }
    }

    const std::optional<QString>& failure() const { return failure_; }
    const fs::path& mountPoint() const { return mountPoint_; }

private:
    std::optional<QString> Mount(const QStringList& arguments, const fs::path& target) {
        auto failure = Run("mount", arguments);
        if (!failure) {
            mounted_.push_back(target);
        }
        return failure;
    }

    fs::path RemovableFlag() const {
        struct stat info {};
        ::stat(mountPoint_.c_str(), &info);
        return fs::path("/sys/dev/block") /
               (std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev))) /
               "removable";
    }

    fs::path mountPoint_;
    std::optional<QString> failure_;
    std::vector<fs::path> mounted_;
};

// The drive table the test's windows read: the machine's own lines for the root filesystem
// and for the test's volume, nothing else the machine has mounted. A share or a stick of the
// machine's own is neither offered nor written to.
DriveSources DrivesOfTheTest(DriveFixture& table, const fs::path& volume) {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id;
        std::string parent;
        std::string device;
        std::string root;
        std::string mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        if (mountPoint == "/" || mountPoint == volume.string()) {
            table.addRawLine(line);
        }
    }
    DriveSources sources = table.sources();
    // Where the volume's disk says it is removable.
    sources.sysDevBlock = "/sys/dev/block";
    return sources;
}

// Picks the volume in the copy options dialog, asks the copier to close when done and
// confirms, as the user does, or picks it in the restore dialog and restores; waits for the
// job to end in the job window and closes it.
void AnswerTheRoad(QDialog* dialog, const fs::path& mountPoint, QStringList* log) {
    if (dialog->objectName() == QLatin1String("frmProcessing")) {
        auto* close = Child<QPushButton>(dialog, "btnClose");
        if (QTest::qWaitFor([&] { return close->isEnabled(); })) {
            *log = Child<QPlainTextEdit>(dialog, "memoOutput")->toPlainText().split(u'\n');
            log->prepend(dialog->windowTitle());
        }
        close->click();
        return;
    }
    auto* drives = Child<QComboBox>(dialog, "TargetDrive");
    const QString stick = QStringLiteral("VELCREST");
    const int index = drives->findText(stick, Qt::MatchContains);
    if (index < 0) {
        qWarning("the volume %s is not offered among the drives", qPrintable(Str(mountPoint)));
        dialog->reject();
        return;
    }
    Pick(drives, index);
    if (dialog->objectName() == QLatin1String("frmRestore")) {
        QTest::mouseClick(Child<QPushButton>(dialog, "btnRestore"), Qt::LeftButton);
        return;
    }
    QTest::mouseClick(Child<QCheckBox>(dialog, "checkCloseTeraCopy"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(dialog, "btnCopy"), Qt::LeftButton);
}

// Presses the main window's toolbar button and answers the dialog it opens, then the job
// window; returns the job window's caption, then what it logged.
QStringList PressAndAnswer(QtMainForm& window, const char* button, const QString& dialog,
                           const fs::path& volume) {
    QStringList log;
    ShownDialogs dialogs([&](QDialog* shown) { AnswerTheRoad(shown, volume, &log); });
    Child<QAction>(&window, button)->trigger();
    if (dialogs.windows() != QStringList{dialog, "velcrest::QtProcessingForm"}) {
        qWarning("dialogs shown: %s", qPrintable(dialogs.windows().join(u", ")));
    }
    return log;
}

// The main window with a root of two folders, both listed.
class Road {
public:
    Road() : data(dir.path() / "data") {
        for (const char* name : {"Photos", "Music"}) {
            fs::create_directories(data / name / "inner");
            WriteFileBytes(data / name / "inner" / "file.bin", std::string(name) + " bytes");
        }
    }

    // Starts a job with the copier given and returns the job window's caption, then what it
    // logged.
    QStringList StartJob(const fs::path& volume, const fs::path& copier) {
        StoreSetting("ExecutablePath", RegistryString(copier.string()));
        auto window = ShowMainWindow(DrivesOfTheTest(drives, volume));
        auto* root = Child<QLineEdit>(window.get(), "editRootDirectory");
        QTest::mouseClick(root, Qt::LeftButton);
        QTest::keyClicks(root, Str(data));
        for (const char* name : {"Photos", "Music"}) {
            AnswerFolderDialog(Str(data / name));
            Child<QPushButton>(window.get(), "btnAddSourceDirectory")->click();
        }
        return PressAndAnswer(*window, "btnStart", "velcrest::QtStartForm", volume);
    }

    // Restores the folders the stored configuration lists with Restore in a main window of
    // its own; returns the job window's caption, then what it logged.
    QStringList RestoreJob(const fs::path& volume) {
        DriveFixture table;
        auto window = ShowMainWindow(DrivesOfTheTest(table, volume));
        return PressAndAnswer(*window, "btnRestore", "velcrest::QtRestoreForm", volume);
    }

    TestStore store;
    TempDir dir;
    fs::path data;
    DriveFixture drives;
};

} // namespace

class MainRoadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        if (!cannotMount.empty()) {
            QSKIP(cannotMount.c_str());
        }
    }

    void theJobHandsTheVolumeToTheCopier() {
        Road road;
        RemovableVolume volume(road.dir.path());
        QVERIFY2(!volume.failure(), qPrintable(volume.failure().value_or(QString())));
        const fs::path record = road.dir.path() / "copier-record";
        SetEnv("VELCREST_RECORD", record.string());

        const QStringList log = road.StartJob(volume.mountPoint(), VELCREST_RECORDING_COPIER);

        const auto seen = AwaitCopierRecord(record);
        QVERIFY2(seen.has_value(), qPrintable(log.join(u'\n')));
        const std::string target = volume.mountPoint().string() + "/";
        QCOMPARE(seen->arguments.size(), std::size_t(5));
        QCOMPARE(seen->arguments[0], std::string("Copy"));
        QCOMPARE(seen->arguments[1].front(), '*');
        QCOMPARE(seen->arguments[2], target);
        QCOMPARE(seen->arguments[4], std::string("/Close"));
        QCOMPARE(seen->listBytes, (road.data / "Music").string() + "\r\n" +
                                      (road.data / "Photos").string() + "\r\n");
        QVERIFY2(log.contains(QString::fromStdString("Target Drive: " + target)),
                 qPrintable(log.join(u'\n')));
    }

    void velcrestCopyPutsTheFoldersOnTheVolume() {
        Road road;
        RemovableVolume volume(road.dir.path());
        QVERIFY2(!volume.failure(), qPrintable(volume.failure().value_or(QString())));

        const QStringList log = road.StartJob(volume.mountPoint(), VELCREST_COPY);

        for (const char* name : {"Photos", "Music"}) {
            const fs::path copied = volume.mountPoint() / name / "inner" / "file.bin";
            QTRY_VERIFY2_WITH_TIMEOUT(fs::exists(copied), qPrintable(log.join(u'\n')), 30000);
            QCOMPARE(ReadFileBytes(copied), std::string(name) + " bytes");
        }
    }

    void aFileLostFromTheRootComesBackFromTheVolume() {
        Road road;
        RemovableVolume volume(road.dir.path());
        QVERIFY2(!volume.failure(), qPrintable(volume.failure().value_or(QString())));
        const QStringList backup = road.StartJob(volume.mountPoint(), VELCREST_COPY);
        for (const char* name : {"Photos", "Music"}) {
            const fs::path copied = volume.mountPoint() / name / "inner" / "file.bin";
            QTRY_VERIFY2_WITH_TIMEOUT(fs::exists(copied), qPrintable(backup.join(u'\n')), 30000);
        }
        const fs::path lost = road.data / "Photos" / "inner" / "file.bin";
        fs::remove(lost);

        const QStringList log = road.RestoreJob(volume.mountPoint());

        QVERIFY2(!log.isEmpty() && log.front().startsWith(u"Restoring..."),
                 qPrintable(log.join(u'\n')));
        QTRY_VERIFY2_WITH_TIMEOUT(fs::exists(lost), qPrintable(log.join(u'\n')), 30000);
        QCOMPARE(ReadFileBytes(lost), std::string("Photos bytes"));
    }
};

VELCREST_QTEST_MAIN(MainRoadTest)
#include "mainroad_test.moc"
