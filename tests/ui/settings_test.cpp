/*
 * Drives the settings dialog through its widgets and checks both what it shows and what it leaves
 * in the settings store. A test first fills the store and, where it matters, a temporary folder of
 * files and the default copier beside the program. It then opens the form, mostly through
 * RunModal, whose callback plays the user from inside the dialog's own event loop. After closing,
 * the store is read back and compared. The store must be ready before the form is shown, because
 * activation reads it, and the answer to a nested modal window must be arranged before the action
 * that opens that window.
 */
#include "app/qt/application.h"
#include "platform/errors.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/qt/qtDialogs.h"
#include "ui/qt/settingsForm.h"
#include "uitest.h"

#include <QAbstractProxyModel>
#include <QAccessible>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <optional>
#include <tuple>

using namespace velcrest;
namespace fs = std::filesystem;

namespace {

// What a reader sees when no "ExecutablePath" is stored.
const QString kNothing = QStringLiteral("<nothing stored>");

// Passing kNothing as the fallback keeps two cases apart: a value that is absent reads as
// kNothing, while a stored empty path reads as "".
QString StoredPath() {
    return QString::fromStdString(ReadSettingString(RegistryRoot::CurrentUser, SettingsKey,
                                                    "ExecutablePath", kNothing.toStdString()));
}

// Callers create the settings key before they store a path, so this helper does not create it.
void StorePath(const QString& path) {
    WriteSettingString(RegistryRoot::CurrentUser, SettingsKey, "ExecutablePath",
                       path.toStdString());
}

QString DefaultCopierPath() {
    // applicationDirPath() has no trailing slash, so the separator is added here.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velcrest-copy");
}

// The permissions replace those the file was created with, so passing read and write alone gives a
// file that nobody can execute.
void WriteProgram(const fs::path& path, fs::perms perms = fs::perms::owner_all) {
    test::WriteFileBytes(path, "#!/bin/sh\n");
    fs::permissions(path, perms);
}

// The default copier beside this test program, present or absent for as long as this lives.
class DefaultCopier {
public:
    // Removing first makes both cases start alike: a copy left behind by an interrupted run cannot
    // pass for a present copier when `present` is false. Removing a file that does not exist is no
    // error.
    explicit DefaultCopier(bool present) {
        fs::remove(path_);
        if (present) {
            WriteProgram(path_);
        }
    }
    // The file lies in the program's own folder and not in a temporary one, so it has to be
    // removed here or later tests would find a default copier.
    ~DefaultCopier() { fs::remove(path_); }
    DefaultCopier(const DefaultCopier&) = delete;
    DefaultCopier& operator=(const DefaultCopier&) = delete;

private:
    // Set by its initializer before the constructor body runs, which already needs it for the
    // removal.
    fs::path path_ = DefaultCopierPath().toStdString();
};

// A folder with a program, a plain file, a subfolder and names that test the path rules.
class Files {
public:
    // Each entry serves a rule: "notes.txt" lacks the execute bit, "tab\tcopier" is a real program
    // with a control character in its name, "link" leads to a real program, and "dangling" points
    // at "gone", which is not created.
    Files() {
        WriteProgram(dir_.path() / "copier");
        WriteProgram(dir_.path() / "notes.txt", fs::perms::owner_read | fs::perms::owner_write);
        WriteProgram(dir_.path() / "tab\tcopier");
        fs::create_directory(dir_.path() / "sub");
        fs::create_symlink(dir_.path() / "copier", dir_.path() / "link");
        fs::create_symlink(dir_.path() / "gone", dir_.path() / "dangling");
    }

    // With no name this is the folder itself, without a trailing slash. The named path is only put
    // together, not looked up, so path("gone") works for a file that does not exist.
    QString path(const QString& name = {}) const {
        const QString dir = QString::fromStdString(dir_.str());
        return name.isEmpty() ? dir : dir + u'/' + name;
    }

    // The text with "{files}" standing for this folder and "{default}" for the default copier.
    QString expand(QString text) const {
        // The text is taken by value because replace() changes it in place. "{files}/copie?"
        // becomes the folder followed by "/copie?", and text without a placeholder, such as
        // kNothing, comes back unchanged, so the data rows can pass it through here too.
        return text.replace(QStringLiteral("{files}"), path())
            .replace(QStringLiteral("{default}"), DefaultCopierPath());
    }

private:
    test::TempDir dir_;
};

QLineEdit* Edit(QWidget& form) {
    return form.findChild<QLineEdit*>(QStringLiteral("editExecutable"));
}

// Finds the button by its standard role and not by its text, so the tests can check the text
// separately.
QPushButton* Button(QWidget& form, QDialogButtonBox::StandardButton which) {
    return form.findChild<QDialogButtonBox*>(QStringLiteral("SettingsDialogButtons"))
        ->button(which);
}

QCheckBox* KeepBox(QWidget& form) {
    return form.findChild<QCheckBox*>(QStringLiteral("checkKeepVersions"));
}

// Serves both limits; the name is "editKeepDays" or "editKeepCount".
QSpinBox* Limit(QWidget& form, const char* name) {
    return form.findChild<QSpinBox*>(QString::fromUtf8(name));
}

QPlainTextEdit* Patterns(QWidget& form) {
    return form.findChild<QPlainTextEdit*>(QStringLiteral("memoExclude"));
}

// The button sits inside the line edit and is recognised by the object name of its default action,
// so another tool button in the edit is passed over. Null when no button carries that action.
QToolButton* BrowseButton(QWidget& form) {
    const auto buttons = Edit(form)->findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        if (button->defaultAction() != nullptr &&
            button->defaultAction()->objectName() == QLatin1String("actionBrowse")) {
            return button;
        }
    }
    return nullptr;
}

// Shows the dialog modally, as the main window does, and runs `whileOpen` once it has become
// the active window; cancels it afterwards unless `whileOpen` closed it. The modal result.
int RunModal(QtSettingsForm& form, const std::function<void(QtSettingsForm&)>& whileOpen) {
    // The timer is started before exec() but fires inside its loop, since exec() blocks. Capturing
    // by reference is sound for the same reason: `form` and `whileOpen` outlive the exec() call.
    QTimer::singleShot(0, [&] {
        QtSettingsForm* shown = test::WaitForModal<QtSettingsForm>();
        // Waits for activation and not just for visibility, because the form fills in the path
        // when it is activated and key events need a focused window.
        const bool active =
            shown != nullptr && QTest::qWaitFor([&] { return shown->isActiveWindow(); });
        if (active) {
            whileOpen(*shown);
        } else {
            // Records the failure but does not leave the lambda, so the dialog is still closed
            // below.
            QTest::qFail("the dialog did not become the active window", __FILE__, __LINE__);
        }
        // A dialog left open would keep exec() from returning. One that is already closed must not
        // be rejected again, as that would replace an Accepted result.
        if (form.isVisible()) {
            form.reject();
        }
    });
    return form.exec();
}

// Answers the next message box from inside its own loop, however deep in event handling it
// comes up, and keeps its caption and text.
class MessageBoxAnswer : public QObject {
public:
    MessageBoxAnswer() {
        // Polls, because the moment at which a box appears is not known beforehand. The timer
        // keeps firing in the box's nested event loop, so the box can be answered while the code
        // that opened it is still blocked.
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && box->isVisible()) {
                // Stopping before accept() limits each object to one box, so a second box cannot
                // overwrite the text that was kept.
                timer_.stop();
                caption = box->windowTitle();
                text = box->text();
                box->accept();
            }
        });
        timer_.start(10);
    }

    // Empty until a box has been answered, which tests use as the sign that one appeared. A plain
    // string could not tell that from a box without a title.
    std::optional<QString> caption;
    QString text;

private:
    QTimer timer_;
};

// Answers the copier's file picker in the user's place.
class AnsweringDialogs : public QtDialogs {
public:
    using Answer = std::function<std::optional<std::string>(const std::string& folder)>;
    explicit AnsweringDialogs(Answer answer) : answer_(std::move(answer)) {}

    // Hands the folder on unchanged, so a test can check where the picker would have opened. An
    // empty optional stands for a cancelled picker.
    std::optional<std::string> SelectExecutable(const std::string& folder) override {
        return answer_(folder);
    }

private:
    Answer answer_;
};

// A settings store that refuses every write, as one whose file cannot be replaced.
class RefusingStore : public KeyStore {
public:
    // The key appears to exist, and reads find nothing without failing, so code under test gets as
    // far as its first write, and that is where the error arises.
    bool keyExists(RegistryRoot, const std::string&) override { return true; }
    bool createKey(RegistryRoot, const std::string&) override { return true; }
    std::optional<RegistryValue> readValue(RegistryRoot, const std::string&,
                                           const std::string&) override {
        return std::nullopt;
    }
    bool writeValue(RegistryRoot, const std::string&, const std::string& name,
                    const RegistryValue&) override {
        // The value's name goes into the message, which lets tests tell from the box which write
        // failed.
        throw RegistryError("Failed to set data for '" + name + "'");
    }
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Tests declare their store before the form, so the form is destroyed first.
class SettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowAsDrawn() {
        test::TestStore store;
        QWidget main;
        main.setGeometry(40, 60, 500, 400);
        main.show();
        // The main window must be on screen before the dialog opens, or its geometry could still
        // change and the centring check would compare against a stale position.
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QtDialogs dialogs;
        QtSettingsForm form(&main, dialogs);

        RunModal(form, [&](QtSettingsForm& shown) {
            QCOMPARE(shown.windowTitle(), QStringLiteral("Settings"));
            QCOMPARE(shown.size(), QSize(464, 330));
            // manhattanLength() adds the horizontal and vertical distance: 25 across and 10 down
            // make 35 and pass, 25 and 20 make 45 and fail. The allowance leaves room for window
            // frames and placement by the window manager.
            const QPoint offset = shown.geometry().center() - main.geometry().center();
            QVERIFY2(offset.manhattanLength() < 40, "centred over the main window");

            auto* label = shown.findChild<QLabel*>(QStringLiteral("RzLabel1"));
            QVERIFY(label != nullptr);
            QCOMPARE(label->text(), QStringLiteral("TeraCopy Executable"));
            QCOMPARE(label->buddy(), Edit(shown));
            // Asks the accessibility interface, so this checks the name a screen reader would
            // announce for the edit and not just the label drawn above it.
            QCOMPARE(QAccessible::queryAccessibleInterface(Edit(shown))->text(QAccessible::Name),
                     QStringLiteral("TeraCopy Executable"));
            QVERIFY(label->geometry().bottom() < Edit(shown)->geometry().top());
            QVERIFY(BrowseButton(shown) != nullptr);
            QVERIFY(BrowseButton(shown)->isVisible());
            QCOMPARE(shown.focusWidget(), Edit(shown));

            auto* bar = shown.findChild<QDialogButtonBox*>(QStringLiteral("SettingsDialogButtons"));
            QCOMPARE(bar->buttons().size(), 2);
            QCOMPARE(Button(shown, QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
            QCOMPARE(Button(shown, QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
            QVERIFY(Button(shown, QDialogButtonBox::Ok)->isDefault());
            // QRect::bottom() is top plus height minus one, so in a dialog 330 high a bar flush
            // with the lower edge ends at 329.
            QVERIFY2(bar->geometry().top() > Edit(shown)->geometry().bottom() &&
                         bar->geometry().bottom() == shown.height() - 1 &&
                         bar->width() == shown.width(),
                     "the button bar lies along the bottom edge");

            QCOMPARE(KeepBox(shown)->text(),
                     QStringLiteral("&Keep replaced files, in \"Velcrest versions\" on the target "
                                    "drive"));
            // The ampersands mark the access keys D, V and L. Through the buddy set on each label
            // the key moves the focus to the field it names, so text and buddy are checked
            // together.
            for (const auto& [labelName, buddyName, text] :
                 {std::tuple{"labelKeepDays", "editKeepDays", "&Days to keep them (0: no limit)"},
                  std::tuple{"labelKeepCount", "editKeepCount", "&Versions to keep (0: no limit)"},
                  std::tuple{"labelExclude", "memoExclude",
                             "&Leave out (one pattern a line, as node_modules/, *.tmp, "
                             "Thumbs.db)"}}) {
                auto* caption = shown.findChild<QLabel*>(QString::fromUtf8(labelName));
                QVERIFY(caption != nullptr);
                QCOMPARE(caption->text(), QString::fromUtf8(text));
                QCOMPARE(caption->buddy()->objectName(), QString::fromUtf8(buddyName));
                QVERIFY(caption->geometry().top() > Edit(shown)->geometry().bottom());
            }
            QCOMPARE(Limit(shown, "editKeepDays")->maximum(), 9999);
            QCOMPARE(Limit(shown, "editKeepCount")->minimum(), 0);
            // Without this setting Tab would insert a tab character into the patterns, and the tab
            // order checked below would stop there.
            QVERIFY(Patterns(shown)->tabChangesFocus());
            QVERIFY(Patterns(shown)->geometry().bottom() < bar->geometry().top());

            // Tab goes down the dialog, from the copier to the patterns and on to the buttons,
            // past the limits while replaced files are not kept.
            const auto tabbing = [](int presses) {
                // Each press goes to the widget that has the focus at that moment, and the list
                // records where the focus went next. The starting widget is therefore not in the
                // list.
                QList<QWidget*> order;
                for (int i = 0; i < presses; ++i) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    order << QApplication::focusWidget();
                }
                return order;
            };
            // The focus starts in the path edit, as checked above. The disabled limits are
            // skipped, so three presses are enough to reach OK.
            QCOMPARE(tabbing(3), (QList<QWidget*>{KeepBox(shown), Patterns(shown),
                                                  Button(shown, QDialogButtonBox::Ok)}));
            // Space checks the box and so enables both limits, which adds two stops. The box
            // itself is the starting point and not counted, hence four presses.
            KeepBox(shown)->setFocus();
            QTest::keyClick(KeepBox(shown), Qt::Key_Space);
            QCOMPARE(tabbing(4),
                     (QList<QWidget*>{Limit(shown, "editKeepDays"), Limit(shown, "editKeepCount"),
                                      Patterns(shown), Button(shown, QDialogButtonBox::Ok)}));

            const int editWidth = Edit(shown)->width();
            shown.resize(shown.width() + 100, shown.height());
            // The layout may be applied after resize() returns, so the width is polled. The edit
            // has to take up the whole 100 pixels.
            QTRY_COMPARE(Edit(shown)->width(), editWidth + 100);
        });
    }

    // The lower half as the user meets it: stored values shown, the limits following the
    // check box, access keys, a pattern a line, and OK storing it all.
    void keepingReplacedFilesAndLeavingItemsOut() {
        test::TestStore store;
        store.createSettingsKey();
        // "KeepCount" is left out on purpose of the stored values: the dialog must show 0 for it,
        // while the stored 30 days appear as they are.
        WriteSettingBool(RegistryRoot::CurrentUser, SettingsKey, "KeepVersions", true);
        WriteSettingInteger(RegistryRoot::CurrentUser, SettingsKey, "KeepDays", 30);
        WriteSettingString(RegistryRoot::CurrentUser, SettingsKey, "ExcludePatterns",
                           "node_modules/;*.tmp");

        QtDialogs dialogs;
        QtSettingsForm form(nullptr, dialogs);
        const int result = RunModal(form, [&](QtSettingsForm& shown) {
            QVERIFY(KeepBox(shown)->isChecked());
            QCOMPARE(Limit(shown, "editKeepDays")->value(), 30);
            QCOMPARE(Limit(shown, "editKeepCount")->value(), 0);
            // The store holds the patterns in one string parted by semicolons, and the dialog
            // shows them one to a line.
            QCOMPARE(Patterns(shown)->toPlainText(), QStringLiteral("node_modules/\n*.tmp"));
            QVERIFY(Limit(shown, "editKeepDays")->isEnabled());

            // Unchecking has to disable the limits and their labels at once.
            QTest::mouseClick(KeepBox(shown), Qt::LeftButton);
            QVERIFY(!Limit(shown, "editKeepDays")->isEnabled());
            QVERIFY(!Limit(shown, "editKeepCount")->isEnabled());
            QVERIFY(!shown.findChild<QLabel*>(QStringLiteral("labelKeepCount"))->isEnabled());
            // Alt+K goes to whichever widget has the focus and reaches the check box as a
            // shortcut. Such a button shows a short animated press before it toggles, so the state
            // is polled.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::AltModifier);
            QTRY_VERIFY(KeepBox(shown)->isChecked());
            QVERIFY(Limit(shown, "editKeepCount")->isEnabled());

            QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::AltModifier);
            QCOMPARE(shown.focusWidget(), Limit(shown, "editKeepCount"));
            // Typing 12 over the 0 and stepping up once gives 13, the count expected in the store
            // below.
            QTest::keyClicks(Limit(shown, "editKeepCount"), QStringLiteral("12"));
            QTest::keyClick(Limit(shown, "editKeepCount"), Qt::Key_Up);

            QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
            QCOMPARE(shown.focusWidget(), Patterns(shown));
            // Moves the cursor behind the stored patterns, so what follows is added as new lines.
            QTest::keyClick(Patterns(shown), Qt::Key_End, Qt::ControlModifier);
            // Enter starts a new line here; it does not press OK.
            QTest::keyClick(Patterns(shown), Qt::Key_Return);
            QVERIFY(shown.isVisible());
            // The blanks around this pattern and the empty line made by the second Return below
            // must not reach the store: "  Thumbs.db " is saved as "Thumbs.db", and no empty entry
            // appears between it and the next pattern.
            QTest::keyClicks(Patterns(shown), QStringLiteral("  Thumbs.db "));
            QTest::keyClick(Patterns(shown), Qt::Key_Return);
            QTest::keyClick(Patterns(shown), Qt::Key_Return);
            // Keys beyond ASCII, as a keyboard layout sends them: the text without a key code.
            for (const QChar ch : QStringLiteral("Фото/cache/")) {
                QTest::sendKeyEvent(QTest::Click, Patterns(shown), Qt::Key_unknown, QString(ch),
                                    Qt::NoModifier);
            }
            // Leaves the patterns for OK without adding a tab character, which would otherwise
            // show up in the stored text.
            QTest::keyClick(Patterns(shown), Qt::Key_Tab);
            QCOMPARE(shown.focusWidget(), Button(shown, QDialogButtonBox::Ok));
            QTest::keyClick(Button(shown, QDialogButtonBox::Ok), Qt::Key_Space);
        });

        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(ReadSettingBool(RegistryRoot::CurrentUser, SettingsKey, "KeepVersions", false),
                 true);
        // The fallback -1 is outside the range of the limits, so a value that was never written
        // cannot be mistaken for a stored one.
        QCOMPARE(ReadSettingInteger(RegistryRoot::CurrentUser, SettingsKey, "KeepDays", -1), 30);
        QCOMPARE(ReadSettingInteger(RegistryRoot::CurrentUser, SettingsKey, "KeepCount", -1), 13);
        QCOMPARE(ReadSettingString(RegistryRoot::CurrentUser, SettingsKey, "ExcludePatterns", ""),
                 std::string("node_modules/;*.tmp;Thumbs.db;Фото/cache/"));
    }

    void cancelKeepsTheStoredVersionsAndExclusions() {
        test::TestStore store;
        store.createSettingsKey();
        QtDialogs dialogs;
        QtSettingsForm form(nullptr, dialogs);
        const int result = RunModal(form, [&](QtSettingsForm& shown) {
            // With nothing stored, replaced files are not kept, so the limits start out disabled.
            QVERIFY(!KeepBox(shown)->isChecked());
            QVERIFY(!Limit(shown, "editKeepDays")->isEnabled());
            // Both edits below change only the widgets. Cancel has to drop them, so that the store
            // still has no patterns and reads as not keeping versions.
            QTest::mouseClick(KeepBox(shown), Qt::LeftButton);
            QTest::keyClicks(Patterns(shown), QStringLiteral("*.tmp"));
            Button(shown, QDialogButtonBox::Cancel)->click();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        // The fallback text shows that the value is still absent, which an empty fallback could
        // not tell from an empty list that had been written.
        QCOMPARE(ReadSettingString(RegistryRoot::CurrentUser, SettingsKey, "ExcludePatterns",
                                   "<nothing stored>"),
                 std::string("<nothing stored>"));
        QCOMPARE(ReadSettingBool(RegistryRoot::CurrentUser, SettingsKey, "KeepVersions", false),
                 false);
    }

    void activationShowsAUsablePath_data() {
        // A `stored` of kNothing means that no path is written at all, unlike "", which is written
        // as an empty path. `expectedText` is what the edit shows, `expectedStored` what the store
        // holds after Cancel.
        QTest::addColumn<bool>("keyExists");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("defaultPresent");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<QString>("expectedStored");

        // Each dialog is cancelled: what activation stored stays stored.
        QTest::newRow("nothing stored, default copier present")
            << true << kNothing << true << "{default}"
            << "{default}";
        QTest::newRow("nothing stored, default copier absent")
            << true << kNothing << false << "" << kNothing;
        // A stored empty path counts as no choice: the default copier is filled in and saved, just
        // as when the value is absent.
        QTest::newRow("empty path stored, default copier present")
            << true << "" << true << "{default}"
            << "{default}";
        // Without a settings key the default is shown but not saved, so merely opening the dialog
        // creates no value.
        QTest::newRow("no settings key yet, default copier present")
            << false << kNothing << true << "{default}" << kNothing;
        QTest::newRow("existing file elsewhere, default copier present")
            << true << "{files}/copier" << true << "{files}/copier"
            << "{files}/copier";
        // The link is accepted because its target exists, and it stays as the user chose it, not
        // resolved to "copier".
        QTest::newRow("link to an existing file")
            << true << "{files}/link" << false << "{files}/link"
            << "{files}/link";
        // A stored path that cannot be used gives an empty edit. The default does not take its
        // place although it is present, and the old value stays in the store.
        QTest::newRow("file no longer there, default copier present")
            << true << "{files}/gone" << true << ""
            << "{files}/gone";
        QTest::newRow("link whose target is gone") << true << "{files}/dangling" << true << ""
                                                   << "{files}/dangling";
        // "copie?" would match "copier" as a pattern, so this row makes sure the path is looked up
        // literally.
        QTest::newRow("wildcard that would match an existing file")
            << true << "{files}/copie?" << true << ""
            << "{files}/copie?";
        QTest::newRow("control character, though the file exists")
            << true << "{files}/tab\tcopier" << true << ""
            << "{files}/tab\tcopier";
        QTest::newRow("a folder") << true << "{files}/sub" << true << ""
                                  << "{files}/sub";
    }

    void activationShowsAUsablePath() {
        QFETCH(bool, keyExists);
        QFETCH(QString, stored);
        QFETCH(bool, defaultPresent);
        QFETCH(QString, expectedText);
        QFETCH(QString, expectedStored);
        const Files files;
        const DefaultCopier copier(defaultPresent);
        test::TestStore store;
        if (keyExists) {
            store.createSettingsKey();
        }
        // The row without a settings key also has kNothing here, so a path is stored only when the
        // key exists.
        if (stored != kNothing) {
            StorePath(files.expand(stored));
        }

        QtDialogs dialogs;
        QtSettingsForm form(nullptr, dialogs);
        QString shownText;
        const int result = RunModal(form, [&](QtSettingsForm& shown) {
            // The text is copied out while the dialog is open and compared after it has closed, in
            // the body of the test itself.
            shownText = Edit(shown)->text();
            Button(shown, QDialogButtonBox::Cancel)->click();
        });

        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(shownText, files.expand(expectedText));
        QCOMPARE(StoredPath(), files.expand(expectedStored));
    }

    void aMissingCopierLeavesAPlaceholderSayingWhereVelcrestCopyLies() {
        const Files files;
        const DefaultCopier copier(true);
        test::TestStore store;
        store.createSettingsKey();
        // The default copier is present, yet the stored path to a missing file must not be
        // replaced by it. The placeholder just names its folder.
        StorePath(files.path(QStringLiteral("gone")));

        QtDialogs dialogs;
        QtSettingsForm form(nullptr, dialogs);
        QString shownText;
        QString placeholder;
        RunModal(form, [&](QtSettingsForm& shown) {
            shownText = Edit(shown)->text();
            placeholder = Edit(shown)->placeholderText();
            Button(shown, QDialogButtonBox::Cancel)->click();
        });

        QCOMPARE(shownText, QString());
        QCOMPARE(placeholder, QStringLiteral("A copier must be chosen; velcrest-copy lies in ") +
                                  QCoreApplication::applicationDirPath() + u'/');
        QCOMPARE(StoredPath(), files.path(QStringLiteral("gone")));
    }

    void closingStoresOnlyWhatWasConfirmed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("closeBy");
        QTest::addColumn<int>("expectedResult");
        QTest::addColumn<QString>("expectedStored");

        // Kept as int because the column is declared int, and Qt Test refuses a row value of
        // another type, such as the enumeration itself.
        const int ok = QDialog::Accepted;
        const int cancel = QDialog::Rejected;
        QTest::newRow("OK stores the text") << "{files}/other copier"
                                            << "OK" << ok << "{files}/other copier";
        // The empty text must really be written: StoredPath() would give kNothing if the value
        // were absent, and the old path if OK had stored nothing.
        QTest::newRow("OK with an empty box stores it empty") << ""
                                                              << "OK" << ok << "";
        QTest::newRow("OK stores a missing file unchecked") << "{files}/gone"
                                                            << "OK" << ok << "{files}/gone";
        QTest::newRow("OK stores a folder unchecked") << "{files}"
                                                      << "OK" << ok << "{files}";
        QTest::newRow("OK stores blanks and control characters unchanged")
            << " a\tb "
            << "OK" << ok << " a\tb ";
        QTest::newRow("Enter presses OK") << "typed"
                                          << "Enter" << ok << "typed";
        QTest::newRow("Cancel stores nothing") << "typed"
                                               << "Cancel" << cancel << "{files}/copier";
        QTest::newRow("Esc cancels") << "typed"
                                     << "Esc" << cancel << "{files}/copier";
        QTest::newRow("the close box cancels") << "typed"
                                               << "close box" << cancel << "{files}/copier";
    }

    void closingStoresOnlyWhatWasConfirmed() {
        QFETCH(QString, typed);
        QFETCH(QString, closeBy);
        QFETCH(int, expectedResult);
        QFETCH(QString, expectedStored);
        const Files files;
        test::TestStore store;
        store.createSettingsKey();
        // The path in place beforehand is what the cancelling rows expect to find again.
        StorePath(files.path("copier"));

        QtDialogs dialogs;
        QtSettingsForm form(nullptr, dialogs);
        const int result = RunModal(form, [&](QtSettingsForm& shown) {
            // Set directly and not typed, so tabs and blanks arrive exactly as the row gives them.
            // It also replaces the path filled in at activation.
            Edit(shown)->setText(files.expand(typed));
            if (closeBy == QLatin1String("OK")) {
                Button(shown, QDialogButtonBox::Ok)->click();
            } else if (closeBy == QLatin1String("Cancel")) {
                Button(shown, QDialogButtonBox::Cancel)->click();
            } else if (closeBy == QLatin1String("Enter")) {
                QTest::keyClick(Edit(shown), Qt::Key_Return);
            } else if (closeBy == QLatin1String("Esc")) {
                QTest::keyClick(Edit(shown), Qt::Key_Escape);
            } else {
                shown.close();
            }
            // Checked here because RunModal cancels a dialog that is still open, which would let
            // the cancelling rows pass even if their key or button had done nothing.
            QVERIFY(!shown.isVisible());
        });

        QCOMPARE(result, expectedResult);
        QCOMPARE(StoredPath(), files.expand(expectedStored));
    }

    void browse_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("choose");

        QTest::newRow("button, file chosen") << "button" << true;
        QTest::newRow("F4, file chosen") << "F4" << true;
        QTest::newRow("button, cancelled") << "button" << false;
        QTest::newRow("F4, cancelled") << "F4" << false;
    }

    void browse() {
        QFETCH(QString, trigger);
        QFETCH(bool, choose);
        const Files files;
        test::TestStore store;
        store.createSettingsKey();
        // The stored path differs from the one the picker returns, so the final check can tell
        // whether browsing wrote to the store.
        StorePath(files.path("link"));

        int asked = 0;
        std::string openedIn;
        AnsweringDialogs dialogs([&](const std::string& folder) -> std::optional<std::string> {
            // Counted, so that one press opening the picker twice is noticed.
            ++asked;
            openedIn = folder;
            if (!choose) {
                return std::nullopt;
            }
            return files.path("copier").toStdString();
        });
        QtSettingsForm form(nullptr, dialogs);

        QString after;
        RunModal(form, [&](QtSettingsForm& shown) {
            // Distinct text in the edit shows both outcomes: a chosen file replaces it, a
            // cancelled picker leaves it alone.
            Edit(shown)->setText(QStringLiteral("typed before"));
            if (trigger == QLatin1String("F4")) {
                QTest::keyClick(Edit(shown), Qt::Key_F4);
            } else {
                QTest::mouseClick(BrowseButton(shown), Qt::LeftButton);
            }
            after = Edit(shown)->text();
        });

        QCOMPARE(asked, 1);
        // The picker starts in the program's folder, even though the stored path lies in the
        // temporary folder.
        QCOMPARE(QString::fromStdString(openedIn), QCoreApplication::applicationDirPath());
        QCOMPARE(after, choose ? files.path("copier") : QStringLiteral("typed before"));
        // A chosen file goes into the edit alone. RunModal cancels the dialog afterwards, so the
        // stored link must remain.
        QCOMPARE(StoredPath(), files.path("link"));
    }

    void fileDialogListsFoldersAndProgramsOnly() {
        const Files files;
        test::TestStore store;
        store.createSettingsKey();
        StorePath(files.path("link"));

        QtDialogs dialogs;
        QtSettingsForm form(nullptr, dialogs);
        QStringList listed;
        QString picked;
        RunModal(form, [&](QtSettingsForm& shown) {
            // Arranged before F4 opens the file dialog, so that the answer is waiting when the
            // dialog appears.
            test::WhenModalShown<QFileDialog>([&](QFileDialog* dialog) {
                listed = PickInFileDialog(*dialog, files.path(), QStringLiteral("copier"));
                // A check that fails while picking leaves the file dialog open; rejecting it lets
                // the test go on.
                if (dialog->isVisible()) {
                    dialog->reject();
                }
            });
            QTest::keyClick(Edit(shown), Qt::Key_F4);
            // The window manager hands the focus back; the pick stays.
            QApplication::setActiveWindow(&shown);
            // Sent by hand so that the form gets an activation event even when the platform
            // delivers none. Reading the stored path again at this point would replace the pick
            // with "link".
            QEvent activate(QEvent::WindowActivate);
            QApplication::sendEvent(&shown, &activate);
            QTRY_VERIFY(shown.isActiveWindow());
            picked = Edit(shown)->text();
        });

        // The order comes from the dialog's model, so the names are sorted before comparing.
        // "notes.txt" is missing for want of the execute bit and "dangling" for want of a target,
        // while the folder stays listed.
        listed.sort();
        QCOMPARE(listed, (QStringList{QStringLiteral("copier"), QStringLiteral("link"),
                                      QStringLiteral("sub"), QStringLiteral("tab\tcopier")}));
        QCOMPARE(picked, files.path("copier"));
    }

    void laterActivationsKeepWhatTheUserTyped() {
        const Files files;
        const DefaultCopier copier(true);
        test::TestStore store;
        store.createSettingsKey();
        StorePath(files.path("copier"));

        QtDialogs dialogs;
        QtSettingsForm form(nullptr, dialogs);
        QString afterModal;
        RunModal(form, [&](QtSettingsForm& shown) {
            QCOMPARE(Edit(shown)->text(), files.path("copier"));
            // Clearing first makes the typed path stand alone instead of being added to the one
            // loaded at activation.
            Edit(shown)->clear();
            QTest::keyClicks(Edit(shown), QStringLiteral("/typed/by/the/user"));

            // Set up first, because information() blocks until its box is closed.
            test::WhenModalShown<QMessageBox>([](QMessageBox* box) { box->accept(); });
            QMessageBox::information(&shown, QStringLiteral("Note"), QStringLiteral("A modal"));
            // Window managers activate the window again, sometimes twice.
            QApplication::setActiveWindow(&shown);
            QTRY_VERIFY(shown.isActiveWindow());
            QEvent activate(QEvent::WindowActivate);
            // A further activation on top of the one after the message box; neither may put the
            // stored path back over the typed one.
            QApplication::sendEvent(&shown, &activate);
            afterModal = Edit(shown)->text();
        });
        QCOMPARE(afterModal, QStringLiteral("/typed/by/the/user"));
        QCOMPARE(StoredPath(), files.path("copier"));

        // Shown again, the dialog takes the stored path afresh.
        QString shownAgain;
        // The same form object is opened a second time. The typed path was never confirmed, so
        // loading the store afresh has to bring back "copier".
        RunModal(form, [&](QtSettingsForm& shown) { shownAgain = Edit(shown)->text(); });
        QCOMPARE(shownAgain, files.path("copier"));
    }

    void storeErrorsReachTheErrorReport() {
        test::TestStore store;
        store.createSettingsKey();
        // Stores a number under a name that is read as a string, which makes the read fail with a
        // type error instead of finding no value.
        store.writeRaw("ExecutablePath", RegistryDword(1));

        QtDialogs dialogs;
        QtSettingsForm form(nullptr, dialogs);
        const MessageBoxAnswer report;
        form.show();
        // show() returns at once, unlike exec(), so this wait runs the events that activate the
        // form, raise the box and let it be answered.
        QTRY_VERIFY(report.caption.has_value());
        QCOMPARE(*report.caption, QStringLiteral("Velcrest"));
        QCOMPARE(report.text, QStringLiteral("Invalid data type for 'ExecutablePath'"));
        // The failed read leaves the edit empty, and the form is still usable after the report.
        QCOMPARE(Edit(form)->text(), QString());
    }

    void failingWriteOfTheDefaultLeavesItShown() {
        const DefaultCopier copier(true);
        test::TestStore store;
        // Takes the place of the test store and hands over ownership. Reads now find no path, so
        // activation shows the default copier and then fails while trying to save it.
        UseSettingsRegistry(std::make_unique<RefusingStore>());

        QtDialogs dialogs;
        QtSettingsForm form(nullptr, dialogs);
        const MessageBoxAnswer report;
        form.show();
        QTRY_VERIFY(report.caption.has_value());
        QCOMPARE(report.text, QStringLiteral("Failed to set data for 'ExecutablePath'"));
        // The path must survive the failed write, so the user can still see and confirm it.
        QCOMPARE(Edit(form)->text(), DefaultCopierPath());
    }

    void failingWriteOnOkStillCloses() {
        test::TestStore store;
        UseSettingsRegistry(std::make_unique<RefusingStore>());

        QtDialogs dialogs;
        QtSettingsForm form(nullptr, dialogs);
        std::optional<MessageBoxAnswer> report;
        const int result = RunModal(form, [&](QtSettingsForm& shown) {
            Edit(shown)->setText(QStringLiteral("typed"));
            // Created just before the click, so that the box it answers is the one raised by OK.
            // It is built in place because a QObject cannot be copied or moved.
            report.emplace();
            QTest::mouseClick(Button(shown, QDialogButtonBox::Ok), Qt::LeftButton);
        });

        // The error is reported, but it neither keeps the dialog open nor turns the result into a
        // cancel.
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(report->caption.has_value());
        QCOMPARE(report->text, QStringLiteral("Failed to set data for 'ExecutablePath'"));
    }

private:
    // The file dialog as the settings dialog sets it up, starting beside the program.
    static void CheckFileDialogSettings(const QFileDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Teracopy Executable"));
        QCOMPARE(dialog.labelText(QFileDialog::Accept), QStringLiteral("Select"));
        // This filter matches every name, so it is not what keeps plain files out of the list;
        // that is seen in the names read through the proxy model.
        QCOMPARE(dialog.nameFilters(), QStringList{QStringLiteral("Executables (*)")});
        QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
        // Holds only before the folder is changed, so these checks have to run first when picking
        // a file.
        QCOMPARE(dialog.directory().absolutePath(), QCoreApplication::applicationDirPath());
        QVERIFY(dialog.proxyModel() != nullptr);
    }

    // Checks the file dialog, opens the folder in it and picks the named file there as a user
    // does, by its name and the accept button. The names it listed in the folder.
    static QStringList PickInFileDialog(QFileDialog& dialog, const QString& folder,
                                        const QString& name) {
        QStringList listed;
        // QVERIFY leaves its function with a plain return, which a function returning a list does
        // not allow. The lambda returns nothing, so a failed check ends just the lambda and the
        // names gathered so far are still returned.
        [&] {
            CheckFileDialogSettings(dialog);
            QVERIFY(dialog.isModal());
            dialog.setDirectory(folder);
            // QFileSystemModel reads folders in the background, so the list can be empty at first.
            // It is read again until "copier" turns up.
            QVERIFY(QTest::qWaitFor([&] {
                listed = ListedNames(dialog, folder);
                return listed.contains(QLatin1String("copier"));
            }));
            // This is the name edit of Qt's own file dialog, found by the object name Qt gives it.
            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
            // The button keeps its standard role Open even though its label was changed to
            // "Select", so it is looked up by role.
            QPushButton* select =
                dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
            QCOMPARE(select->text(), QStringLiteral("Select"));
            select->click();
        }();
        return listed;
    }

    // The names the file dialog lists in a folder.
    static QStringList ListedNames(QFileDialog& dialog, const QString& folder) {
        auto* files = dialog.findChild<QFileSystemModel*>();
        QAbstractProxyModel* shown = dialog.proxyModel();
        // An empty list here lets the waiting caller simply try again.
        if (files == nullptr || shown == nullptr) {
            return {};
        }
        // The folder is found in the file system model and then mapped to the proxy, because rows
        // must be counted in the proxy to leave out what it filters.
        const QModelIndex parent = shown->mapFromSource(files->index(folder));
        QStringList names;
        for (int row = 0; row < shown->rowCount(parent); ++row) {
            // Column 0 holds the file name.
            names << shown->index(row, 0, parent).data().toString();
        }
        return names;
    }
};

// The test class is defined in this source file, so the code that moc generates for it has to be
// included after the class, as is done below.
VELCREST_QTEST_MAIN_WITH(SettingsTest, velcrest::Application)
#include "settings_test.moc"
