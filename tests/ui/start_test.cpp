/*
 * Checks the start dialog against an invented drive table and a settings store of its own, so that
 * the real drives and settings of the computer stay out of it. A test prepares a Machine, builds
 * the dialog on its drive sources, opens it, acts as the user would and reads the stored values
 * back. Building the dialog lists the drives and selects one; stored choices are applied only when
 * the window is activated, so tests of restored values wait for that. A change to the drive table
 * reaches an open dialog through VolumesChanged.
 */
#include "app/qt/application.h"
#include "drivefixture.h"
#include "platform/errors.h"
#include "platform/posix/regfile.h"
#include "refusingstore.h"
#include "settings/utils.h"
#include "startdialog.h"
#include "teststore.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>

#include <fstream>

using namespace velcrest;
using namespace velcrest::test;

namespace {

constexpr auto kUser = RegistryRoot::CurrentUser;
// The values Copy writes, in the order it writes them. Tests that expect nothing to be stored go
// through this list, so a new choice has to be added here too.
const char* const kChoices[] = {"TargetDrive",   "OperationStr",  "OperationIdx",
                                "ProcessingStr", "ProcessingIdx", "CloseTeraCopy"};

// The UUID follows from the label: adding a stick again under the same label brings back the same
// disk, and two different sticks need different labels.
FixtureDisk Stick(const std::string& label) {
    return {.removable = true, .usb = true, .uuid = label + "-UUID", .label = label};
}

// A settings store and a drive table of their own: a fixed root and /home to begin with.
struct Machine {
    TestStore store;
    DriveFixture drives;

    // Letters are given in the order of adding, from C on: the root is C and /home is D, so the
    // first volume a test adds becomes E. The expected letters in the tests rest on this.
    Machine() {
        store.createSettingsKey();
        drives.addVolume("/", "ext4");
        drives.addVolume("/home", "ext4");
    }
};

// Empty if the value is absent. The result keeps its registry type, so a comparison also tells the
// string "1" from the number 1.
std::optional<RegistryValue> Stored(const char* name) {
    return SettingsRegistry().readValue(kUser, SettingsKey, name);
}

// The default cannot be mistaken for a stored empty string, which some tests expect.
QString StoredText(const char* name) {
    return QString::fromStdString(ReadSettingString(kUser, SettingsKey, name, "<absent>"));
}

// Makes the current folder another for as long as it lives.
class CurrentFolder {
public:
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow. Declare this after a temporary folder it enters, so that the folder is left before
    // it is deleted.
    explicit CurrentFolder(const QString& folder) : previous_(QDir::currentPath()) {
        QDir::setCurrent(folder);
    }
    ~CurrentFolder() { QDir::setCurrent(previous_); }

private:
    QString previous_;
};

// Shows the dialog modally, as the main window does, and lets its activation run.
bool ShowAndActivate(QtStartForm& dialog) {
    // Unlike exec(), open() returns at once and the test can go on. The result is false if the
    // window does not become active in time, so callers have to check it.
    dialog.open();
    return QTest::qWaitFor([&] { return dialog.isActiveWindow(); });
}

// What a window manager does when a window gets the focus back.
void ActivateAgain(QWidget& window) {
    // A window that is already active gets no new activation event from the system, so one is sent
    // directly; sendEvent returns after the dialog has handled it.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&window, &activate);
    QApplication::setActiveWindow(&window);
}

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the table of
// rows for the test of the same name. Each run builds its own Machine, so no stored value or drive
// carries over.
class StartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsTheDesignedWindow() {
        Machine machine;
        machine.drives.addVolume("/media/ann/STICK", "vfat", Stick("STICK"));
        StartDialog dialog(machine.drives.sources());

        QCOMPARE(dialog.windowTitle(), QStringLiteral("Copy Source Directories"));
        // As designed, unless the platform's font is wider than Segoe UI: then everything
        // right of the labels moves over by the same amount so that no caption is cut off.
        const int shift = TargetDrive(dialog)->x() - 140;
        QVERIFY(shift >= 0);
        QCOMPARE(dialog.size(), QSize(376 + shift, 191));
        // y is the top of the control, not of the label.
        struct Row {
            const char* label;
            const char* control;
            QString caption;
            int y;
        };
        for (const Row& row :
             {Row{"labelTargetDrive", "TargetDrive", "Target Drive", 8},
              Row{"labelOperation", "selectOperation", "Operation", 50},
              Row{"labelExistingFiles", "selectProcessing", "Existing File Processing", 90}}) {
            auto* label = dialog.findChild<QLabel*>(QLatin1String(row.label));
            auto* control = dialog.findChild<QWidget*>(QLatin1String(row.control));
            QVERIFY(label != nullptr && control != nullptr);
            QCOMPARE(label->text(), row.caption);
            // QRect::right() is the last column inside the rectangle, hence the 1. The label ends
            // 9 pixels before its control, which starts at 140 + shift.
            QCOMPARE(label->geometry().right() + 1, 131 + shift);
            QVERIFY(label->alignment() & Qt::AlignRight);
            // The text needs less room than the label has, so the caption is not cut off.
            QVERIFY(label->sizeHint().width() < label->width());
            QCOMPARE(control->geometry().topLeft(), QPoint(140 + shift, row.y));
            QCOMPARE(control->width(), 225);
            // The label names its control: for access keys and for screen readers.
            QCOMPARE(label->buddy(), control);
            const auto relations =
                QAccessible::queryAccessibleInterface(control)->relations(QAccessible::Label);
            QVERIFY(std::any_of(relations.begin(), relations.end(), [&](const auto& relation) {
                return relation.first->object() == label;
            }));
        }
        QCheckBox* check = CloseCheck(dialog);
        QCOMPARE(check->text(), QStringLiteral("Close TeraCopy after operation"));
        QCOMPARE(check->geometry().topLeft(), QPoint(140 + shift, 125));
        QVERIFY(!check->isChecked());

        QCOMPARE(Button(dialog, "btnCopy")->text(), QStringLiteral("&Copy"));
        QVERIFY(Button(dialog, "btnCopy")->isDefault());
        QVERIFY(Button(dialog, "btnCopy")->isEnabled());
        QCOMPARE(Button(dialog, "btnCancel")->text(), QStringLiteral("Cancel"));
        // The last row of a window 191 pixels high is 190, so the buttons reach down to the lower
        // edge.
        QCOMPARE(
            dialog.findChild<QWidget*>(QStringLiteral("CopyDialogButtons"))->geometry().bottom(),
            190);

        QVERIFY(!TargetDrive(dialog)->isEditable());
        const QStringList operations = {"Copy", "Move", "Test"};
        const QStringList modes = {"Skip All",        "Overwrite All",
                                   "Overwrite Older", "Overwrite Different Size",
                                   "Rename Copied",   "Rename Destination"};
        // Goes with modes by position: entry 3 shows "Overwrite Different Size" and is stored as
        // "/OverwriteDiffSize".
        const QStringList switches = {"/SkipAll",           "/OverwriteAll", "/OverwriteOlder",
                                      "/OverwriteDiffSize", "/RenameCopied", "/RenameDestination"};
        struct Options {
            const char* box;
            QStringList shown;
            QStringList stored;
            int index;
        };
        // For the operation, the shown text is also the stored one, so the same list serves twice.
        // The defaults are Copy, index 0, and Overwrite Older, index 2.
        for (const Options& expected : {Options{"selectOperation", operations, operations, 0},
                                        Options{"selectProcessing", modes, switches, 2}}) {
            QComboBox* box = Box(dialog, expected.box);
            // The widget holds only the shown texts; the stored ones have to be read from the
            // form's own option box.
            const OptionBox& rule = QLatin1String(expected.box) == QLatin1String("selectOperation")
                                        ? dialog.form().selectOperation()
                                        : dialog.form().selectProcessing();
            QVERIFY(box->isEditable());
            QCOMPARE(box->count(), expected.shown.size());
            for (int i = 0; i < box->count(); ++i) {
                QCOMPARE(box->itemText(i), expected.shown[i]);
                QCOMPARE(QLatin1String(rule.Options()[i].stored), expected.stored[i]);
            }
            QCOMPARE(rule.ItemIndex(), expected.index);
            QCOMPARE(box->currentText(), expected.shown[expected.index]);
        }
    }

    void theClosedBoxShowsTheWholeCaptionOfALongName() {
        Machine machine;
        // There is no label here, so the caption is taken from the last folder of the mount point.
        machine.drives.addVolume("/media/ann/Family photos and videos, 2010 to 2024", "exfat",
                                 {.usb = true});
        StartDialog dialog(machine.drives.sources());

        QComboBox* box = TargetDrive(dialog);
        QCOMPARE(box->currentText(), QStringLiteral("E: Family photos and videos, 2010 to 2024"));
        // The widget's own way to fill a style option is protected, so the parts that matter for
        // the layout are set by hand.
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.currentText = box->currentText();
        option.currentIcon = box->itemIcon(0);
        option.iconSize = box->iconSize();
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, box);
        // The icon and 4 pixels beside it share the field with the text, so only the rest of the
        // width counts.
        QVERIFY2(box->fontMetrics().horizontalAdvance(box->currentText()) <=
                     field.width() - box->iconSize().width() - 4,
                 "the caption is cut short");
        // The dialog grew; the boxes below and the buttons went along.
        QVERIFY(dialog.width() > 376 + box->x() - 140);
        QCOMPARE(Box(dialog, "selectOperation")->width(), box->width());
        QCOMPARE(Box(dialog, "selectProcessing")->width(), box->width());
        QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("CopyDialogButtons"))->width(),
                 dialog.width());
    }

    void listsRemovableNetworkAndUnknownDrivesInLetterOrder() {
        Machine machine;
        // The blanks around the label must not show up in the caption.
        machine.drives.addVolume("/media/ann/STICK", "vfat", Stick("  STICK  "));
        machine.drives.addMount("/mnt/nas", "nfs4", "nas:/backup");
        machine.drives.addVolume("/data", "ext4");
        machine.drives.addVolume("/media/cdrom", "iso9660",
                                 {.removable = true, .cdrom = true, .partition = false});
        // The source of this mount is a pool name, not a device, so its kind cannot be told; such
        // a drive is offered.
        machine.drives.addMount("/tank", "zfs", "tank");
        // Not marked removable, but on USB, which is enough to be offered. Without a label it is
        // named after its folder.
        machine.drives.addVolume("/media/ann/Passport", "exfat", {.usb = true});
        StartDialog dialog(machine.drives.sources());

        QComboBox* list = TargetDrive(dialog);
        // D is /home, G /data and H the CD-ROM: fixed disks and optical drives are not offered.
        QCOMPARE(Listed(dialog), QStringLiteral("E: STICK, F: nas, I: tank, J: Passport"));
        for (int i = 0; i < list->count(); ++i) {
            QVERIFY(!list->itemIcon(i).isNull());
        }
        // Entry 1 is the share; its tooltip gives the full mount point, which the caption leaves
        // out.
        QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/mnt/nas/"));
    }

    void selectsTheCurrentFoldersDriveAtCreation_data() {
        QTest::addColumn<bool>("onListedDrive");
        QTest::addColumn<char>("selected");
        // When the current folder is on a drive that is not offered, the first offered one, E, is
        // selected instead.
        QTest::newRow("current folder on a listed drive") << true << 'F';
        QTest::newRow("current folder on a fixed disk") << false << 'E';
    }
    void selectsTheCurrentFoldersDriveAtCreation() {
        QFETCH(bool, onListedDrive);
        QFETCH(char, selected);
        Machine machine;
        const TempDir stickFolder;
        std::filesystem::create_directory(stickFolder.path() / "Backup");
        machine.drives.addVolume("/media/ann/First", "vfat", Stick("First"));
        // The second volume sits on a real folder, because the process has to be able to change
        // into it.
        machine.drives.addVolume(stickFolder.str(), "vfat", Stick("Second"));
        // In this drive table the home folder lies on a fixed disk, which the list leaves out.
        const CurrentFolder current(onListedDrive
                                        ? QString::fromStdString(stickFolder.str() + "/Backup")
                                        : QDir::homePath());
        StartDialog dialog(machine.drives.sources());
        QCOMPARE(SelectedDrive(dialog), selected);
    }

    void restoresTheStoredTargetDrive_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<char>("selected");
        // Case and anything after the letter do not matter: "f" and "F:\" both select F. A letter
        // that is not offered, and an empty value, leave the selection at E.
        QTest::newRow("lower-case letter") << "f" << 'F';
        QTest::newRow("letter, colon and backslash") << "F:\\" << 'F';
        QTest::newRow("a fixed disk") << "D" << 'E';
        QTest::newRow("the root filesystem") << "C" << 'E';
        QTest::newRow("a drive that is not there") << "Q" << 'E';
        QTest::newRow("empty") << "" << 'E';
    }
    void restoresTheStoredTargetDrive() {
        QFETCH(QString, stored);
        QFETCH(char, selected);
        Machine machine;
        machine.drives.addVolume("/media/ann/First", "vfat", Stick("First"));
        machine.drives.addVolume("/media/ann/Second", "vfat", Stick("Second"));
        machine.store.writeRaw("TargetDrive", RegistryString(stored.toStdString()));
        StartDialog dialog(machine.drives.sources());
        // The stored letter has no effect before activation; this is still the selection made at
        // creation.
        QCOMPARE(SelectedDrive(dialog), 'E');

        QVERIFY(ShowAndActivate(dialog));
        QCOMPARE(SelectedDrive(dialog), selected);
        QCOMPARE(TargetDrive(dialog)->currentText(),
                 selected == 'E' ? QStringLiteral("E: First") : QStringLiteral("F: Second"));
    }

    void restoresTheStoredOptions_data() {
        QTest::addColumn<int>("operationIdx"); // -99: not stored
        QTest::addColumn<int>("processingIdx");
        QTest::addColumn<int>("close"); // -99: not stored, else 0 or 1
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("processing");
        QTest::addColumn<bool>("checked");
        QTest::newRow("nothing stored") << -99 << -99 << -99 << "Copy"
                                        << "Overwrite Older" << false;
        QTest::newRow("1, 5 and closing") << 1 << 5 << 1 << "Move"
                                          << "Rename Destination" << true;
        // A negative index counts as not stored and leaves the defaults in place.
        QTest::newRow("negative indexes") << -1 << -4 << 0 << "Copy"
                                          << "Overwrite Older" << false;
        // Too large is treated differently from negative: 7 is beyond the three operations and 6
        // beyond the six modes, whose last index is 5, and both boxes end up empty.
        QTest::newRow("out of range") << 7 << 6 << 0 << ""
                                      << "" << false;
    }
    void restoresTheStoredOptions() {
        QFETCH(int, operationIdx);
        QFETCH(int, processingIdx);
        QFETCH(int, close);
        QFETCH(QString, operation);
        QFETCH(QString, processing);
        QFETCH(bool, checked);
        Machine machine;
        machine.drives.addVolume("/media/ann/STICK", "vfat", Stick("STICK"));
        const std::pair<const char*, int> stored[] = {{"OperationIdx", operationIdx},
                                                      {"ProcessingIdx", processingIdx},
                                                      {"CloseTeraCopy", close}};
        for (const auto& [name, value] : stored) {
            if (value != -99) {
                // A registry number is unsigned, so -4 is stored as 4294967292 and has to be read
                // back as negative.
                machine.store.writeRaw(name, RegistryDword(static_cast<std::uint32_t>(value)));
            }
        }
        StartDialog dialog(machine.drives.sources());
        QVERIFY(ShowAndActivate(dialog));

        QCOMPARE(Box(dialog, "selectOperation")->currentText(), operation);
        QCOMPARE(Box(dialog, "selectProcessing")->currentText(), processing);
        QCOMPARE(CloseCheck(dialog)->isChecked(), checked);

        // Copy stores what the boxes show: an empty box gives an empty value and -1.
        PressCopy(dialog);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(StoredText("OperationStr"), operation);
        // With -99 as the default, an absent value cannot pass for a stored -1.
        QCOMPARE(ReadSettingInteger(kUser, SettingsKey, "OperationIdx", -99),
                 operation.isEmpty() ? -1 : Box(dialog, "selectOperation")->currentIndex());
        QCOMPARE(ReadSettingInteger(kUser, SettingsKey, "ProcessingIdx", -99),
                 processing.isEmpty() ? -1 : Box(dialog, "selectProcessing")->currentIndex());
        // The stored value is a switch such as "/OverwriteOlder" and not the shown text, so only
        // emptiness is compared here.
        QCOMPARE(StoredText("ProcessingStr").isEmpty(), processing.isEmpty());
    }

    void storesTheValueOfTypedText_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("index");
        // Typed text is matched with the options regardless of case, and the option's own spelling
        // is stored: "move" gives "Move" and 1.
        QTest::newRow("move in lower case") << "selectOperation"
                                            << "move"
                                            << "Move" << 1;
        QTest::newRow("TEST in capitals") << "selectOperation"
                                          << "TEST"
                                          << "Test" << 2;
        // Text that matches no option is stored as typed, with -1 as its index.
        QTest::newRow("a word that names no option") << "selectOperation"
                                                     << "Frobnicate"
                                                     << "Frobnicate" << -1;
        QTest::newRow("a mode by its text") << "selectProcessing"
                                            << "overwrite different size"
                                            << "/OverwriteDiffSize" << 3;
        // Only the shown texts are matched. "/SkipAll" is the stored form of option 0, yet typing
        // it gives -1 and the text itself.
        QTest::newRow("a switch typed as such") << "selectProcessing"
                                                << "/SkipAll"
                                                << "/SkipAll" << -1;
    }
    void storesTheValueOfTypedText() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, value);
        QFETCH(int, index);
        Machine machine;
        machine.drives.addVolume("/media/ann/STICK", "vfat", Stick("STICK"));
        StartDialog dialog(machine.drives.sources());
        QVERIFY(ShowAndActivate(dialog));

        QLineEdit* edit = Box(dialog, box.toLatin1().constData())->lineEdit();
        // The box starts with its default text, which has to go first, or the keys would be added
        // to it. Key events take the same path as a user's typing.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, typed);
        PressCopy(dialog);

        const bool operation = box == QStringLiteral("selectOperation");
        QCOMPARE(StoredText(operation ? "OperationStr" : "ProcessingStr"), value);
        QCOMPARE(ReadSettingInteger(kUser, SettingsKey,
                                    operation ? "OperationIdx" : "ProcessingIdx", -99),
                 index);
    }

    void copyStoresEveryChoiceAndClosesWithOk() {
        Machine machine;
        machine.drives.addVolume("/media/ann/First", "vfat", Stick("First"));
        machine.drives.addVolume("/media/ann/Second", "vfat", Stick("Second"));
        StartDialog dialog(machine.drives.sources());
        QVERIFY(ShowAndActivate(dialog));

        // Each choice differs from its default: F and not E, 2 and not 0, 4 and not 2, and a
        // checked box. A stored default would therefore be noticed.
        ChooseDrive(dialog, 1);
        Pick(Box(dialog, "selectOperation"), 2);
        Pick(Box(dialog, "selectProcessing"), 4);
        QTest::mouseClick(CloseCheck(dialog), Qt::LeftButton);
        PressCopy(dialog);

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(Stored("TargetDrive"), RegistryString("F"));
        QCOMPARE(Stored("OperationStr"), RegistryString("Test"));
        QCOMPARE(Stored("OperationIdx"), RegistryDword(2));
        QCOMPARE(Stored("ProcessingStr"), RegistryString("/RenameCopied"));
        QCOMPARE(Stored("ProcessingIdx"), RegistryDword(4));
        QCOMPARE(Stored("CloseTeraCopy"), RegistryDword(1));
    }

    void cancelEscAndTheCloseBoxStoreNothing_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("Cancel") << 0;
        QTest::newRow("Esc") << 1;
        QTest::newRow("close box") << 2;
    }
    void cancelEscAndTheCloseBoxStoreNothing() {
        QFETCH(int, way);
        Machine machine;
        machine.drives.addVolume("/media/ann/STICK", "vfat", Stick("STICK"));
        StartDialog dialog(machine.drives.sources());
        QVERIFY(ShowAndActivate(dialog));
        // Two choices are changed before leaving, so there is something that could wrongly be
        // stored.
        QTest::mouseClick(CloseCheck(dialog), Qt::LeftButton);
        Pick(Box(dialog, "selectOperation"), 1);

        switch (way) {
        case 0:
            QTest::mouseClick(Button(dialog, "btnCancel"), Qt::LeftButton);
            break;
        case 1:
            QTest::keyClick(&dialog, Qt::Key_Escape);
            break;
        default:
            QVERIFY(dialog.close());
        }
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        // The values must be absent, not merely empty or at their defaults.
        for (const char* name : kChoices) {
            QVERIFY2(!Stored(name), name);
        }
    }

    void accessKeysAndEnterPressCopy_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Alt+C") << int(Qt::Key_C) << int(Qt::AltModifier);
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    }
    void accessKeysAndEnterPressCopy() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Machine machine;
        machine.drives.addVolume("/media/ann/STICK", "vfat", Stick("STICK"));
        StartDialog dialog(machine.drives.sources());
        QVERIFY(ShowAndActivate(dialog));

        // The key goes to the widget with the focus, as from a real keyboard, and not straight to
        // the button. The dialog has to pass it on to Copy.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
        // An access key can press its button with a short animation, so the dialog may close a
        // little later than the key event.
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(Stored("TargetDrive"), RegistryString("E"));
    }

    void previewShowsTheChosenJobOverTheDialogAndStoresNothing() {
        Machine machine;
        const TempDir root;
        const TempDir stick;
        std::filesystem::create_directories(root.path() / "Photos");
        // One file of one byte, which gives the counts and the "1 B" expected below.
        std::ofstream(root.path() / "Photos" / "a.txt") << "a";
        WriteSettingString(kUser, SettingsKey, "RootDirectory", root.str());
        WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos");
        machine.drives.addVolume(stick.str(), "vfat", Stick("STICK"));
        StartDialog dialog(machine.drives.sources());
        QVERIFY(ShowAndActivate(dialog));
        ChooseDrive(dialog, 0);
        // Move is chosen because it would also delete the source file, which makes an accidental
        // start show up on both sides.
        Pick(Box(dialog, "selectOperation"), 1);
        QCOMPARE(Button(dialog, "btnPreview")->text(), QStringLiteral("&Preview"));

        QString total;
        QString grid;
        // Answered from inside the preview's own modal loop, once it has read the folders.
        QTimer poll;
        // The click on Preview does not return while the preview is open, so this timer has to
        // read and close it from within. Each tick gives up quietly until the preview is the
        // active modal window and its total is there.
        connect(&poll, &QTimer::timeout, [&] {
            auto* preview = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            auto* label = preview != nullptr && preview->objectName() == u"frmPreview"
                              ? preview->findChild<QLabel*>(QStringLiteral("labelTotal"))
                              : nullptr;
            if (label == nullptr || !label->text().startsWith(u"Total:")) {
                return;
            }
            // Stopped before the preview is closed, so that no later tick looks for it again.
            poll.stop();
            total = label->text();
            auto* table = preview->findChild<QTableWidget*>(QStringLiteral("gridFolders"));
            // Cells 0, 1 and 4 of the first row, joined by blanks, give the "Photos 1 1" compared
            // below.
            grid = table->item(0, 0)->text() + u' ' + table->item(0, 1)->text() + u' ' +
                   table->item(0, 4)->text();
            preview->findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
        });
        // Started before the click, which would otherwise block with nobody to close the preview.
        poll.start(10);
        QTest::mouseClick(Button(dialog, "btnPreview"), Qt::LeftButton);
        QTRY_VERIFY(!total.isEmpty());

        QCOMPARE(grid, QStringLiteral("Photos 1 1"));
        // The single file is counted twice, as one to add on the stick and, because of Move, as
        // one to remove from the source.
        QCOMPARE(total, QStringLiteral("Total: 1 to add, 0 to replace, 0 under a new name, 1 to "
                                       "remove from the source, 0 unchanged, 0 skipped, 0 "
                                       "would fail; 1 B to write."));
        // Closing the preview must lead back to the start dialog, still open and modal.
        QTRY_COMPARE(QApplication::activeModalWidget(), &dialog);
        QVERIFY(dialog.isVisible());
        // The source file is still there and the stick still empty, so the preview only read.
        QVERIFY(std::filesystem::exists(root.path() / "Photos" / "a.txt"));
        QVERIFY(std::filesystem::is_empty(stick.path()));
        for (const char* name : kChoices) {
            QVERIFY2(!Stored(name), name);
        }
    }

    void withOnlyFixedDisksTheNoticeComesOnceAndCopyFollowsTheVolumes() {
        Machine machine;
        MessageBoxes boxes;
        StartDialog dialog(machine.drives.sources());
        QCOMPARE(TargetDrive(dialog)->count(), 0);
        // A null character stands for no selected drive.
        QCOMPARE(SelectedDrive(dialog), '\0');
        dialog.open(); // its activation brings up a message box
        QTRY_COMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].caption, QStringLiteral("Information"));
        QCOMPARE(boxes.seen[0].text,
                 QStringLiteral("Unable to copy, no external drives available"));
        QVERIFY(dialog.isVisible());
        QPushButton* copy = Button(dialog, "btnCopy");
        QVERIFY(!copy->isEnabled());
        // Preview needs a drive as much as Copy does; Cancel has to work without one.
        QVERIFY(!Button(dialog, "btnPreview")->isEnabled());
        QVERIFY(Button(dialog, "btnCancel")->isEnabled());

        // The window manager hands the focus back; Enter cannot press a disabled Copy.
        ActivateAgain(dialog);
        ActivateAgain(dialog);
        QTest::keyClick(&dialog, Qt::Key_Return);
        QVERIFY(dialog.isVisible());

        // A stick that arrives is offered, but Copy waits until the user chooses it.
        machine.drives.addVolume("/media/ann/STICK", "vfat", Stick("STICK"));
        // The fixture only changes the table; the dialog rebuilds its list when it is told about
        // it.
        VolumesChanged(dialog);
        QCOMPARE(Listed(dialog), QStringLiteral("E: STICK"));
        QCOMPARE(SelectedDrive(dialog), '\0');
        QCOMPARE(TargetDrive(dialog)->currentIndex(), -1);
        QVERIFY(!copy->isEnabled());
        ChooseDrive(dialog, 0);
        QCOMPARE(SelectedDrive(dialog), 'E');
        QVERIFY(copy->isEnabled());

        machine.drives.removeMount("/media/ann/STICK");
        VolumesChanged(dialog);
        // Losing the last drive empties the list and disables Copy again, without a second notice.
        QCOMPARE(TargetDrive(dialog)->count(), 0);
        QCOMPARE(SelectedDrive(dialog), '\0');
        QVERIFY(!copy->isEnabled());
        QCOMPARE(boxes.seen.size(), 1);
    }

    void aVolumeArrivingWhileTheNoticeIsOpenIsOfferedNotChosen() {
        Machine machine;
        // The callback is set up before the dialog exists, so it reaches the dialog through this
        // pointer, which has to be set before open() can bring up the box.
        QtStartForm* dialogSeen = nullptr;
        // Starts as true so that the check below fails if the callback never ran.
        bool enabledWhileOpen = true;
        // The callback runs while the notice is up, so the dialog rebuilds its list in the middle
        // of its own activation.
        MessageBoxes boxes([&] {
            machine.drives.addVolume("/media/ann/STICK", "vfat", Stick("STICK"));
            VolumesChanged(*dialogSeen);
            enabledWhileOpen = Button(*dialogSeen, "btnCopy")->isEnabled();
        });
        StartDialog dialog(machine.drives.sources());
        dialogSeen = &dialog;
        dialog.open(); // its activation brings up a message box
        QTRY_COMPARE(boxes.seen.size(), 1);
        QVERIFY(!enabledWhileOpen);
        QCOMPARE(Listed(dialog), QStringLiteral("E: STICK"));
        QVERIFY(!Button(dialog, "btnCopy")->isEnabled());
        QCOMPARE(SelectedDrive(dialog), '\0');
    }

    void aRebuildKeepsTheChosenDriveAndNeverChoosesAnother() {
        Machine machine;
        machine.drives.addVolume("/media/ann/First", "vfat", Stick("First"));
        machine.drives.addVolume("/media/ann/Second", "vfat", Stick("Second"));
        StartDialog dialog(machine.drives.sources());
        QVERIFY(ShowAndActivate(dialog));
        QComboBox* list = TargetDrive(dialog);
        ChooseDrive(dialog, 1);
        QCOMPARE(list->currentText(), QStringLiteral("F: Second"));

        // A share is added after the chosen stick, so the list is rebuilt around a selection that
        // has to stay on F.
        machine.drives.addMount("/mnt/nas", "nfs4", "nas:/backup");
        VolumesChanged(dialog);
        QCOMPARE(Listed(dialog), QStringLiteral("E: First, F: Second, G: nas"));
        QCOMPARE(list->currentText(), QStringLiteral("F: Second"));

        // The chosen stick is pulled out: no other drive takes its place.
        machine.drives.removeMount("/media/ann/Second");
        VolumesChanged(dialog);
        // The remaining drives keep their letters: nas stays G although F is now free.
        QCOMPARE(Listed(dialog), QStringLiteral("E: First, G: nas"));
        QCOMPARE(list->currentIndex(), -1);
        QCOMPARE(SelectedDrive(dialog), '\0');
        QVERIFY(!Button(dialog, "btnCopy")->isEnabled());
        // Copy is disabled, so the press has no effect and no drive is stored.
        PressCopy(dialog);
        QVERIFY(dialog.isVisible());
        QVERIFY(!Stored("TargetDrive"));

        // Nor does it when it comes back: the user chooses.
        machine.drives.addVolume("/media/ann/Second", "vfat", Stick("Second"));
        VolumesChanged(dialog);
        QCOMPARE(list->currentIndex(), -1);
        // Second is back in its old place, F at index 1, so index 2 is the share again.
        ChooseDrive(dialog, 2);
        QCOMPARE(list->currentText(), QStringLiteral("G: nas"));
        PressCopy(dialog);
        QCOMPARE(Stored("TargetDrive"), RegistryString("G"));
    }

    void aStoreErrorDuringActivationEndsItAtThatStep() {
        Machine machine; // no drive to offer, yet no notice: the error ends the handler first
        machine.store.writeRaw("CloseTeraCopy", RegistryDword(1));
        // A string where a number is expected makes reading this value fail. "12" is not
        // converted.
        machine.store.writeRaw("OperationIdx", RegistryString("12"));
        machine.store.writeRaw("ProcessingIdx", RegistryDword(5));
        machine.store.writeRaw("TargetDrive", RegistryString("F"));
        MessageBoxes boxes;
        StartDialog dialog(machine.drives.sources());
        dialog.open(); // its activation brings up a message box
        QTRY_COMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].caption, QStringLiteral("Velcrest"));
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Failed to get data for 'OperationIdx'"));
        QVERIFY(dialog.isVisible());
        // The check box was restored before the error, while the mode after it keeps its default
        // although 5 is stored. This fixes the order in which activation reads the values.
        QVERIFY(CloseCheck(dialog)->isChecked());
        QCOMPARE(Box(dialog, "selectProcessing")->currentText(), QStringLiteral("Overwrite Older"));

        // With no drive to choose, Copy cannot be pressed and the stored choices stay.
        QVERIFY(!Button(dialog, "btnCopy")->isEnabled());
        PressCopy(dialog);
        QVERIFY(dialog.isVisible());
        // The stored F and the unreadable "12" are left as they were; activation repairs or
        // overwrites nothing.
        QCOMPARE(Stored("TargetDrive"), RegistryString("F"));
        QCOMPARE(Stored("OperationIdx"), RegistryString("12"));
        QCOMPARE(boxes.seen.size(), 1);
    }

    void aStoreErrorDuringCopyIsReportedAndTheDialogStaysOpen() {
        Machine machine;
        machine.drives.addVolume("/media/ann/STICK", "vfat", Stick("STICK"));
        const TempDir folder;
        const std::string file = (folder.path() / "Marlowind.reg").string();
        // A file-backed store whose writes to this one value are refused. The values before it in
        // the writing order still get through.
        auto store = std::make_unique<RefusingWrites>(std::make_unique<RegFileStore>(file),
                                                      RefusingWrites::Value("ProcessingStr"));
        // The key has to be created while the test still owns the store. After the next line
        // Stored() reads from this store and no longer from the one in Machine.
        store->createKey(kUser, SettingsKey);
        UseSettingsRegistry(std::move(store));
        MessageBoxes boxes;
        StartDialog dialog(machine.drives.sources());
        QVERIFY(ShowAndActivate(dialog));
        // Checked so that a write of CloseTeraCopy would leave a 1 behind.
        QTest::mouseClick(CloseCheck(dialog), Qt::LeftButton);

        PressCopy(dialog);
        QTRY_COMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].caption, QStringLiteral("Velcrest"));
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Failed to set data for 'ProcessingStr'"));
        // The choices were not all stored, so no job may start from them.
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.result() != QDialog::Accepted);
        // Writing stops at the refused value and nothing is rolled back: the three values before
        // it remain, and the two after it are never written.
        QCOMPARE(Stored("TargetDrive"), RegistryString("E"));
        QCOMPARE(Stored("OperationStr"), RegistryString("Copy"));
        QCOMPARE(Stored("OperationIdx"), RegistryDword(0));
        QVERIFY(!Stored("ProcessingStr"));
        QVERIFY(!Stored("ProcessingIdx"));
        QVERIFY(!Stored("CloseTeraCopy"));
    }
};

VELCREST_QTEST_MAIN_WITH(StartTest, velcrest::Application)

#include "start_test.moc"
