// The application shell: the main window's placement record, the two ways of shutting down,
// and the default error report.
#include "app/qt/application.h"
#include "mainwindow.h"
#include "platform/errors.h"
#include "platform/posix/regfile.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTimer>

#include <map>

using namespace velcrest;
using namespace velcrest::test;

namespace {

// The settings file of one test, counting every write into the placement record and, when
// asked, failing the write of one of its values.
class WatchedStore final : public KeyStore {
public:
    explicit WatchedStore(std::string path) : file_(std::move(path)) {}

    bool keyExists(RegistryRoot root, const std::string& key) override {
        return file_.keyExists(root, key);
    }
    bool createKey(RegistryRoot root, const std::string& key) override {
        return file_.createKey(root, key);
    }
    std::optional<RegistryValue> readValue(RegistryRoot root, const std::string& key,
                                           const std::string& name) override {
        return file_.readValue(root, key, name);
    }
    // Values under the record's key are counted or failed here; those under another key, such as
    // RootDirectory, go straight to the file. The throw comes before both the count and the file
    // write, so a failing name leaves no count and no stored value behind.
    bool writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                    const RegistryValue& value) override {
        if (key == RecordKey()) {
            if (name == failingName) {
                throw RegistryError("Failed to set data for '" + name + "'");
            }
            ++recordWrites[name];
        }
        return file_.writeValue(root, key, name, value);
    }

    std::map<std::string, int> recordWrites;
    // Name of the record value whose write throws. It starts empty, so none of the record's named
    // values fails until a test sets it.
    std::string failingName;

private:
    RegFileStore file_;
};

// Installs a WatchedStore for as long as it lives.
class Store {
public:
    Store() {
        // The raw pointer has to be taken before the move, because the move leaves `store` empty.
        // It gives tests access to the counters after ownership has gone to the registry, so it
        // must not be used once the registry drops the store.
        auto store = std::make_unique<WatchedStore>((dir_.path() / "Marlowind.reg").string());
        watched = store.get();
        UseSettingsRegistry(std::move(store));
    }
    // The destructor body runs before the members are destroyed, so the store is uninstalled while
    // its temporary folder still exists.
    ~Store() { UseSettingsRegistry(nullptr); }

    WatchedStore* watched;

private:
    TempDir dir_;
};

// The cast keeps a negative coordinate as its two's complement: -1 becomes 4294967295. A window on
// a screen left of the primary one can have such an edge.
RegistryValue Dword(int number) {
    return RegistryDword(static_cast<std::uint32_t>(number));
}

// Right and Bottom are stored as left plus width and top plus height, one more than QRect::right()
// and QRect::bottom(). For QRect(100, 80, 650, 470) that gives 750 and 550, where QRect reports
// 749 and 549.
void StoreRectangle(const QRect& rect) {
    StoreRecord("Left", Dword(rect.left()));
    StoreRecord("Top", Dword(rect.top()));
    StoreRecord("Right", Dword(rect.left() + rect.width()));
    StoreRecord("Bottom", Dword(rect.top() + rect.height()));
}

// What one shutdown left behind: the stored values by name, with absent record values simply
// missing from the map, and how often each record value was written.
struct Placement {
    std::map<std::string, RegistryValue> values;
    std::map<std::string, int> writes;
};

// Shuts a placed window down by one of the two paths and returns what was stored.
Placement ShutDown(bool byCloseButton) {
    Store store;
    ConfigureCopier();
    {
        // The inner scope destroys the window before the record is read, so anything it stored
        // while closing or being destroyed is included, and the store outlives it.
        auto window = ShowMainWindow();
        window->setGeometry(40, 30, 700, 500);
        Child<QLineEdit>(window.get(), "editRootDirectory")->setText(QStringLiteral("/srv"));
        // The shutdown is queued with a zero timer so that it starts inside exec(). A quit
        // requested before the loop runs has no effect, and exec() would then wait forever.
        QTimer::singleShot(0, window.get(), [&] {
            if (byCloseButton) {
                Child<QAction>(window.get(), "btnClose")->trigger();
            } else {
                window->close();
            }
        });
        // Either path has to end the message loop.
        if (QApplication::exec() != 0) {
            // A warning is used because QVERIFY and QCOMPARE return without a value on failure,
            // which does not compile in a function that returns a Placement.
            qWarning("the message loop ended with an error");
        }
    }
    Placement placement;
    // A value that was not stored is left out of the map, so the size check in the calling test
    // notices it.
    for (const char* name :
         {"Left", "Top", "Right", "Bottom", "PixelsPerInch", "Maximized", "Saved"}) {
        if (auto value = StoredRecord(name)) {
            placement.values[name] = *value;
        }
    }
    // This entry is made even when the setting is absent, with an empty value in its place, so the
    // size of the map cannot reveal a missing root. The caller has to compare the value itself.
    placement.values["RootDirectory"] = StoredSetting("RootDirectory").value_or(RegistryValue{});
    placement.writes = store.watched->recordWrites;
    return placement;
}

// Throws its message out of event() for a QEvent::User and handles other events as a plain QObject
// does. Posting such an event lets an exception escape from a handler into the event loop.
class ThrowingObject : public QObject {
public:
    explicit ThrowingObject(std::string message) : message_(std::move(message)) {}

    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            throw std::runtime_error(message_);
        }
        return QObject::event(event);
    }

private:
    std::string message_;
};

} // namespace

class FormStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstRunCreatesTheKeyAndClosingWritesTheWholeRecord() {
        Store store;
        QVERIFY(!SettingsRegistry().keyExists(kUser, SettingsKey));

        // Constructing the window is enough to create the settings key, but the placement record
        // stays unwritten until the window closes, as the absent Saved value shows.
        MainWindow window;
        QVERIFY(SettingsRegistry().keyExists(kUser, SettingsKey));
        QVERIFY(!StoredRecord("Saved"));
        QCOMPARE(Child<QLineEdit>(&window, "editRootDirectory")->text(), QString());
        QCOMPARE(Child<QListWidget>(&window, "listSourceDirectories")->count(), 0);

        // No copier is configured, so the first activation opens the settings dialog once.
        ShownDialogs dialogs;
        window.show();
        QTRY_COMPARE(dialogs.windows(), QStringList{QStringLiteral("velcrest::QtSettingsForm")});
        // The settings dialog has to be gone before the window is closed, since a modal dialog
        // blocks input to the window beneath it.
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(window.size(), QSize(624, 441));

        window.close();
        // The geometry is read after closing; a hidden window still reports its last position and
        // size, so it can be compared with what was stored.
        const QRect placed = window.geometry();
        QCOMPARE(StoredRecord("Left"), Dword(placed.left()));
        QCOMPARE(StoredRecord("Top"), Dword(placed.top()));
        QCOMPARE(StoredRecord("Right"), Dword(placed.left() + placed.width()));
        QCOMPARE(StoredRecord("Bottom"), Dword(placed.top() + placed.height()));
        // The two flags are stored as strings while the edges are numbers, so a comparison against
        // Dword(0) would fail here.
        QCOMPARE(StoredRecord("Maximized"), RegistryString("0"));
        QCOMPARE(StoredRecord("Saved"), RegistryString("1"));
    }

    void aMaximisedRecordOpensMaximisedOverTheSavedRectangle() {
        Store store;
        ConfigureCopier();
        const QRect saved(100, 80, 650, 470);
        StoreRectangle(saved);
        StoreRecord("Maximized", RegistryString("1"));
        StoreRecord("Saved", RegistryString("1"));

        auto window = ShowMainWindow();
        QVERIFY(window->isMaximized());
        // Returning to the normal state exposes the rectangle the maximised window keeps
        // underneath, which has to be the stored one. The check retries because the window system
        // can apply the change later.
        window->showNormal();
        QTRY_COMPARE(window->geometry(), saved);
    }

    void aRecordOffEveryScreenOpensAtTheOriginWithItsSize() {
        Store store;
        ConfigureCopier();
        const QRect screens = QGuiApplication::primaryScreen()->virtualGeometry();
        // The rectangle starts 500 pixels right of and 400 below the far corner of the combined
        // screen area, so no screen shows even a part of it.
        StoreRectangle(QRect(screens.right() + 500, screens.bottom() + 400, 700, 500));

        auto window = ShowMainWindow();
        // The position is checked on the frame, so the title bar is on screen too, while the size
        // is checked on the client area, to which the stored 700 by 500 applies.
        QCOMPARE(window->frameGeometry().topLeft(), QPoint(0, 0));
        QCOMPARE(window->size(), QSize(700, 500));
    }

    // Without Right and Bottom there is no stored size, so the window keeps its initial 624 by
    // 441. Neither is Saved stored here, and the position is applied all the same.
    void aRecordWithOnlyLeftAndTopKeepsTheSize() {
        Store store;
        ConfigureCopier();
        StoreRecord("Left", Dword(120));
        StoreRecord("Top", Dword(90));

        auto window = ShowMainWindow();
        QCOMPARE(window->geometry(), QRect(120, 90, 624, 441));
    }

    // The whole string has to be a number for it to count: "100" gives 100 and "+30" gives 30,
    // while "100px" is not cut down to 100. Anything else falls back to the left edge the window
    // has at that moment, the 37 set by the test below.
    void leftStoredAsAString_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("left");
        QTest::newRow("a decimal number reads as that number") << "100" << 100;
        QTest::newRow("with a sign too") << "+30" << 30;
        QTest::newRow("text reads as the current left edge") << "abc" << 37;
        QTest::newRow("an empty string too") << "" << 37;
        QTest::newRow("a number with trailing text too") << "100px" << 37;
    }

    void leftStoredAsAString() {
        QFETCH(QString, stored);
        QFETCH(int, left);
        Store store;
        ConfigureCopier();
        StoreRecord("Left", RegistryString(stored.toStdString()));
        StoreRecord("Top", Dword(60));

        MainWindow window;
        // Set before show(), because showing applies the record. The left edge 37 is the fallback
        // for unreadable text, and the top edge 50 differs from the stored 60, so a record that
        // was not applied would be noticed.
        window.setGeometry(37, 50, 624, 441);
        window.show();
        QCOMPARE(window.geometry().topLeft(), QPoint(left, 60));

        // A value that is stored as a string stays one.
        window.setGeometry(QRect(QPoint(110, 60), window.size()));
        window.close();
        // The value's type follows what was stored before, not what it holds: "abc" is replaced by
        // the new left edge as text, while Top, stored as a number, remains a number.
        QCOMPARE(StoredRecord("Left"), RegistryString(std::to_string(window.geometry().left())));
        QCOMPARE(StoredRecord("Top"), Dword(60));
    }

    void bothShutdownPathsStoreTheSameRecordOnce() {
        const Placement byButton = ShutDown(true);
        const Placement byFrame = ShutDown(false);

        // The seven record values plus RootDirectory. One missing from the record would make this
        // 7.
        QCOMPARE(byButton.values.size(), std::size_t(8));
        QCOMPARE(byButton.values.at("Left"), Dword(40));
        // The left edge 40 plus the width 700 set in ShutDown.
        QCOMPARE(byButton.values.at("Right"), Dword(740));
        // Qt places windows in device-independent pixels.
        QCOMPARE(byButton.values.at("PixelsPerInch"), Dword(96));
        QCOMPARE(byButton.values.at("RootDirectory"), RegistryString("/srv"));
        QVERIFY(byButton.values == byFrame.values);
        for (const Placement* placement : {&byButton, &byFrame}) {
            // RootDirectory is not among the counted writes because it lies under another key. A
            // count of 2 would mean that closing saved the record twice, once for the action and
            // again for the window's own close.
            QCOMPARE(placement->writes.size(), std::size_t(7));
            for (const auto& [name, count] : placement->writes) {
                QVERIFY2(count == 1, name.c_str());
            }
        }
    }

    void aFailedSaveIsShownAndClosingGoesOn() {
        Store store;
        ConfigureCopier();
        // Set after the store is installed and before the window closes, so the failure strikes in
        // the middle of the save.
        store.watched->failingName = "Left";
        auto window = ShowMainWindow();
        Child<QLineEdit>(window.get(), "editRootDirectory")->setText(QStringLiteral("/srv"));

        ShownDialogs boxes;
        window->close();

        // The text is the exception's own message without an added full stop, unlike the report
        // for exceptions that escape a handler.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Failed to set data for 'Left'")});
        QCOMPARE(boxes.shown.first().icon, QMessageBox::Critical);
        QVERIFY(!window->isVisible());
        // Together these checks fix the order of the save: Maximized is written before Left, while
        // Top and Saved come after it and are skipped. The missing Saved leaves the partial record
        // unmarked, and the root directory is stored in spite of the failure.
        QCOMPARE(StoredRecord("Maximized"), RegistryString("0"));
        QVERIFY(!StoredRecord("Top"));
        QVERIFY(!StoredRecord("Saved"));
        QCOMPARE(StoredSetting("RootDirectory"), RegistryString("/srv"));
    }

    void anUnreadableRecordIsReportedAndTheWindowShownAllTheSame() {
        Store store;
        ConfigureCopier();
        // Two raw bytes are neither a number nor a string, so reading the left edge has to fail
        // with a type error.
        StoreRecord("Left", RegistryValue{RegBinary, {1, 2}});

        // The catcher is created before the window because the record is read while the window is
        // being shown; created later, it would miss the message.
        ShownDialogs boxes;
        auto window = ShowMainWindow();
        QVERIFY(window->isVisible());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().caption, QStringLiteral("Velcrest"));
        QCOMPARE(boxes.shown.first().text, QStringLiteral("Invalid data type for 'Left'"));
    }

    void anErrorWhileCreatingIsReportedAndTheWindowStillMade() {
        Store store;
        ConfigureCopier();
        // The root directory is expected to be a string, so this number makes the loading of the
        // settings fail inside the window's constructor.
        StoreSetting("RootDirectory", Dword(5));

        ShownDialogs boxes;
        MainWindow window;
        QCOMPARE(boxes.texts(),
                 QStringList{QStringLiteral("Invalid data type for 'RootDirectory'")});
        QCOMPARE(window.windowTitle(), QStringLiteral("Marlowind"));
        // This is the label's initial text, not the counted "Source Folders (0)" it has after a
        // normal start. The controls were built, but the loading that updates the caption did not
        // finish.
        QCOMPARE(Child<QLabel>(&window, "labelSourceDirectories")->text(),
                 QStringLiteral("Source Directories"));
    }

    void anExceptionEscapingAHandlerIsReportedAndTheProgramCarriesOn() {
        ThrowingObject thrower("Access denied");
        ShownDialogs boxes;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        // The second event shows that the loop outlives the first exception. Both are posted
        // rather than sent, so the throw happens during event delivery and not inside this
        // function, where it would end the test; Qt takes ownership of posted events.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTRY_COMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown.first().caption, QStringLiteral("Velcrest"));
        QCOMPARE(boxes.shown.first().icon, QMessageBox::Critical);
        QCOMPARE(boxes.shown.first().text, QStringLiteral("Access denied."));
    }

    // The report adds a full stop when the last character's code is above that of the full stop
    // itself. The slash is the very next code, so "C:/" gains one, while the hyphen just below and
    // the exclamation mark do not. An empty message has no last character and stays empty.
    void theReportEndsWithAFullStopAfterCharactersAboveIt_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("report");
        QTest::newRow("letter") << "Disk full"
                                << "Disk full.";
        QTest::newRow("full stop") << "Disk full."
                                   << "Disk full.";
        QTest::newRow("slash, above the full stop") << "C:/"
                                                    << "C:/.";
        QTest::newRow("hyphen, below it") << "Range 1-"
                                          << "Range 1-";
        QTest::newRow("exclamation mark") << "Stop!"
                                          << "Stop!";
        // The last character is a plain "e"; the letters before it check that the text survives
        // the trip through a UTF-8 std::string in both directions.
        QTest::newRow("non-ASCII letter") << "Fehler in Größe"
                                          << "Fehler in Größe.";
        QTest::newRow("empty") << ""
                               << "";
    }

    void theReportEndsWithAFullStopAfterCharactersAboveIt() {
        QFETCH(QString, message);
        QFETCH(QString, report);
        QCOMPARE(QString::fromStdString(ErrorReportText(message.toStdString())), report);
    }
};

// The exception test depends on this application class. A plain QApplication does not catch what
// an event handler throws, and the exception would leave the event loop and end the program.
VELCREST_QTEST_MAIN_WITH(FormStateTest, velcrest::Application)
#include "formstate_test.moc"
