// The main window: the root box, the source list and its buttons, drops from the file
// manager, the toolbar, the links, and the activation check of the copier.
#include "job/history.h"
#include "mainwindow.h"
#include "platform/copier.h"
#include "teststore.h"

#include <QAccessible>
#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <filesystem>
#include <set>

using namespace velcrest;
using namespace velcrest::test;

namespace fs = std::filesystem;

// Lets the table of drops() carry a column of this type. The macro has to stand outside any
// namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(QList<QStringList>)

namespace {

// Catches the addresses the window asks the desktop to open, so that no browser starts.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // The handler is called by name through the meta-object system, so `open` has to remain a slot
    // taking one QUrl.
    UrlCatcher() {
        for (const char* scheme : {"http", "https"}) {
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
        }
    }
    // URL handlers are registered for the whole process. Left in place, they would direct a later
    // test's addresses to a destroyed object.
    ~UrlCatcher() override {
        for (const char* scheme : {"http", "https"}) {
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        }
    }

    // The addresses in the order they were requested, which tests rely on when they index into the
    // list.
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// Folders and files under a temporary base: Data with Photos, PHOTOS, Music, Video and a
// file, and Other with Music.
class Tree {
public:
    Tree() {
        // Photos and PHOTOS become two folders only on a case-sensitive file system, and the tests
        // count on that. The last name contains a real line break, which is legal in a POSIX file
        // name but cannot stand in a list with one name per line.
        for (const char* folder : {"Data/Photos", "Data/PHOTOS", "Data/Music", "Data/Video",
                                   "Other/Music", "Data/two\nlines"}) {
            fs::create_directories(dir_.path() / folder);
        }
        WriteFileBytes(dir_.path() / "Data" / "notes.txt", "notes");
    }

    // An empty argument gives the base folder without a trailing slash, the form that replaces
    // "{tree}" in expected notices. The path need not exist: "Data/Gone" is used on purpose as a
    // missing item.
    QString path(const QString& relative) const {
        return relative.isEmpty() ? QString::fromStdString(dir_.str())
                                  : QString::fromStdString(dir_.str()) + u'/' + relative;
    }

private:
    TempDir dir_;
};

// A velcrest-copy that exists, configured as the copier, for as long as it lives: only it
// restores. It is never started here.
class VelcrestCopyConfigured {
public:
    // Create this after the store is installed, so after a Fixture, because it writes into the
    // current settings and replaces the configured copier path. The file is empty but gets execute
    // permission, so it can pass for a program without being one.
    VelcrestCopyConfigured() {
        const fs::path copier = folder_.path() / "velcrest-copy";
        WriteFileBytes(copier, "");
        fs::permissions(copier, fs::perms::owner_all);
        StoreSetting("ExecutablePath", RegistryString(copier.string()));
    }

private:
    TempDir folder_;
};

// The notice for the folder Data/two<line break>lines; "{tree}" stands for the tree's folder.
QString LineBreakNotice() {
    // The notice shows the line break as a question mark, so the name stays on one line. Callers
    // replace "{tree}" with the temporary folder, which differs from run to run.
    return QStringLiteral("The folder \"{tree}/Data/two?lines\" cannot be added: its name holds a "
                          "line break or another character that cannot stand in a line of the "
                          "copier's list file.");
}

// Drops the items on the widget as a file manager does: as addresses and as their text.
void SendDrop(QWidget* window, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QStringList text;
    // An address that is not local has no local file path, so it contributes an empty line to the
    // text.
    for (const QUrl& url : urls) {
        text << url.toLocalFile();
    }
    data.setText(text.join(u'\n'));
    // The events are sent directly, in the order of a real drag: enter, move, drop. A target
    // refuses a drag at the enter event, so that one is checked first; on failure QVERIFY leaves
    // this function but not the calling test, which is still marked as failed.
    const QPoint at = window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    QVERIFY(drop.isAccepted());
    // Delivers whatever the window posted to itself during the drop, so callers can check the list
    // and the notices as soon as this returns.
    QCoreApplication::sendPostedEvents();
}

// Clicks the row, as the user selects a folder in the list.
void ClickRow(QListWidget* list, int row) {
    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the list widget around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

QStringList Items(QListWidget* list) {
    QStringList items;
    for (int row = 0; row < list->count(); ++row) {
        items << list->item(row)->text();
    }
    return items;
}

// The main window with its controls, over a store with a configured copier.
class Fixture {
public:
    // The copier is configured before the window is shown; otherwise the first activation would
    // open the settings dialog in every test that uses this class.
    Fixture() {
        ConfigureCopier();
        window = ShowMainWindow();
        root = Child<QLineEdit>(window.get(), "editRootDirectory");
        list = Child<QListWidget>(window.get(), "listSourceDirectories");
        caption = Child<QLabel>(window.get(), "labelSourceDirectories");
        add = Child<QPushButton>(window.get(), "btnAddSourceDirectory");
        remove = Child<QPushButton>(window.get(), "btnRemoveSourceDirectory");
        clear = Child<QPushButton>(window.get(), "btnClearSourceDirectories");
        start = Child<QAction>(window.get(), "btnStart");
        restore = Child<QAction>(window.get(), "btnRestore");
    }

    // Makes the folder Data of the tree the root.
    void useDataRoot() { root->setText(tree.path("Data")); }

    // Adds the names with the folder dialog, each a folder under the root.
    void addThroughDialog(const QStringList& names) {
        for (const QString& name : names) {
            // The answer has to be arranged before the click, because the click does not return
            // until the modal dialog has closed. The root is read again for each name, so it must
            // be set beforehand, as useDataRoot() does.
            AnswerFolderDialog(root->text() + u'/' + name);
            add->click();
        }
    }

    // The number comes from the list itself, so comparing it with the label checks that the
    // caption kept pace with the rows.
    QString countCaption() const {
        return QStringLiteral("Source Folders (%1)").arg(list->count());
    }

    // The order of these members matters: they are destroyed in reverse, so the window goes first,
    // while the settings store and the folders it refers to still exist. The control pointers
    // below belong to the window and end with it.
    TestStore store;
    Tree tree;
    std::unique_ptr<MainWindow> window;
    QLineEdit* root;
    QListWidget* list;
    QLabel* caption;
    QPushButton* add;
    QPushButton* remove;
    QPushButton* clear;
    QAction* start;
    QAction* restore;
};

// The columns the list shows: the distinct left edges of the items in view.
int VisibleColumns(QListWidget* list) {
    std::set<int> lefts;
    for (int row = 0; row < list->count(); ++row) {
        const QRect rect = list->visualItemRect(list->item(row));
        // An item cut off by the right edge does not count. QRect::right() is the last pixel
        // inside, so in a viewport 530 wide an item ending at 529 counts and one ending at 530
        // does not. Items of one column share a left edge, which the set keeps once.
        if (rect.right() < list->viewport()->width()) {
            lefts.insert(rect.left());
        }
    }
    return static_cast<int>(lefts.size());
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<QList<QStringList>>(); }

    void theWindowShowsItsControlsAndTheVersion() {
        Fixture f;
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Marlowind"));
        QCOMPARE(f.caption->text(), QStringLiteral("Source Folders (0)"));
        QCOMPARE(Child<QLabel>(f.window.get(), "RzStatusPaneVersion")->text(),
                 QStringLiteral("V 1.0.0.8"));
        QStringList captions;
        // Separators are actions too and have no caption of their own, so they are passed over to
        // leave just the buttons.
        for (QAction* action : Child<QToolBar>(f.window.get(), "RzToolbar")->actions()) {
            if (!action->isSeparator()) {
                captions << action->text();
            }
        }
        QCOMPARE(captions, (QStringList{"&Start", "&Restore", "Se&ttings", "Help", "&Close"}));
        // With no root and no folders none of these four has anything to work on. Add needs a
        // root; Start needs a root and at least one folder.
        QVERIFY(!f.remove->isEnabled());
        QVERIFY(!f.add->isEnabled());
        QVERIFY(!f.start->isEnabled());
        QVERIFY(!f.restore->isEnabled());
    }

    void everyControlHasAnAccessibleName() {
        Fixture f;
        const QList<QWidget*> widgets = f.window->findChildren<QWidget*>();
        int named = 0;
        for (QWidget* widget : widgets) {
            // Widgets that cannot take the focus are passed over, except tool buttons, which are
            // clicked by users even when the keyboard focus skips them.
            if (widget->focusPolicy() == Qt::NoFocus && !qobject_cast<QToolButton*>(widget)) {
                continue;
            }
            // isVisibleTo() asks whether a widget would be visible when the window is. The
            // toolbar's extension button is created by Qt itself and is not one of the window's
            // controls.
            if (!widget->isVisibleTo(f.window.get()) || widget->inherits("QToolBarExtension")) {
                continue;
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible != nullptr);
            QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(),
                     qPrintable(widget->objectName() + u' ' + widget->metaObject()->className()));
            ++named;
        }
        // The root box and its button, the list, three buttons, five toolbar buttons and the
        // copyright pane.
        QVERIFY(named >= 12);
        QCOMPARE(QAccessible::queryAccessibleInterface(f.root)->text(QAccessible::Name),
                 QStringLiteral("Root Directory"));
    }

    // The second column is the class of the window the key should open; an empty one marks the key
    // that ends the program instead.
    void theToolbarAccessKeysWork_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("opens");
        QTest::newRow("Alt+S starts") << "btnStart"
                                      << "velcrest::QtStartForm";
        QTest::newRow("Alt+R restores") << "btnRestore"
                                        << "velcrest::QtRestoreForm";
        QTest::newRow("Alt+T opens the settings") << "btnSettings"
                                                  << "velcrest::QtSettingsForm";
        QTest::newRow("Alt+C ends the program") << "btnClose"
                                                << "";
    }

    void theToolbarAccessKeysWork() {
        QFETCH(QString, button);
        QFETCH(QString, opens);
        Fixture f;
        f.useDataRoot();
        f.addThroughDialog({"Photos"});
        QAction* action = Child<QAction>(f.window.get(), qPrintable(button));
        // The key is taken from the caption's mnemonic, so "Se&ttings" gives Alt+T. The row names
        // are labels for the reader and have no influence on the key pressed.
        const QKeyCombination key = QKeySequence::mnemonic(action->text())[0];
        // Held outside the if so that the copier's file still exists when the key is pressed.
        // Restore opens its dialog only with velcrest-copy configured; the other keys work with
        // the fixture's copier.
        std::optional<VelcrestCopyConfigured> restores;
        if (button == u"btnRestore") {
            restores.emplace();
        }
        ShownDialogs dialogs;
        QVERIFY(Reactivate(f.window.get()));
        const auto press = [&] {
            QTest::keyClick(f.window.get(), key.key(), key.keyboardModifiers());
        };
        if (opens.isEmpty()) {
            // Closing ends the message loop, so the key has to be pressed from inside exec().
            // Pressed before it, the quit would be lost and exec() would not return.
            QTimer::singleShot(0, f.window.get(), press);
            QCOMPARE(QApplication::exec(), 0);
        } else {
            press();
            QCOMPARE(dialogs.windows(), QStringList{opens});
        }
    }

    void theLastRunPaneAndCtrlHOpenTheHistory() {
        TestStore store;
        ConfigureCopier();
        const TempDir folder;
        // The history file does not exist yet, which is why the pane below reports no backup. The
        // object is declared before the dialogs and the window because both hold a pointer to it
        // and must be destroyed first.
        History history((folder.path() / "history.jsonl").string());
        QtDialogs dialogs(&history);
        QtMainForm window(dialogs, &history);
        window.show();
        QVERIFY(Reactivate(&window));
        auto* pane = Child<QToolButton>(&window, "RzStatusPaneLastRun");
        QCOMPARE(pane->text(), QStringLiteral("No backup yet"));

        ShownDialogs shown;
        pane->click();
        // The dialog opened by the click took the activation. The window needs it back before a
        // keyboard shortcut can reach it.
        QVERIFY(Reactivate(&window));
        QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(shown.windows(), (QStringList{QStringLiteral("velcrest::QtHistoryForm"),
                                               QStringLiteral("velcrest::QtHistoryForm")}));
    }

    void anEmptyRootDisablesAddAndStartAndRefusesDrops() {
        Fixture f;
        ShownDialogs notices;
        // The folder exists and is valid in itself, so the refusal comes from the empty root
        // alone.
        SendDrop(f.window.get(), {QUrl::fromLocalFile(f.tree.path("Data/Photos"))});
        QCOMPARE(notices.texts(),
                 QStringList{QStringLiteral("Dropped folder(s) do not match Root Directory")});
        QCOMPARE(f.list->count(), 0);
        QVERIFY(!f.add->isEnabled());
        QVERIFY(!f.start->isEnabled());
        QVERIFY(!f.restore->isEnabled());
    }

    // Each inner list is one drop, so a row can hold several drops in sequence. The folders are
    // handled in the order given, and the first one that is refused ends the drop: those before it
    // stay in the list and those after it are not looked at.
    void drops_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QList<QStringList>>("drops");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("notices");
        const QString mismatch = QStringLiteral("Dropped folder(s) do not match Root Directory");
        const QString lineBreak = LineBreakNotice();
        QTest::newRow("a folder of the root") << "Data" << QList<QStringList>{{"Data/Photos"}}
                                              << QStringList{"Photos"} << QStringList{};
        QTest::newRow("the root with a trailing separator")
            << "Data/" << QList<QStringList>{{"Data/Photos"}} << QStringList{"Photos"}
            << QStringList{};
        // A repeated folder is ignored without a notice, whereas choosing it again in the folder
        // dialog reports "Item already exists".
        QTest::newRow("the same folder dropped again")
            << "Data" << QList<QStringList>{{"Data/Photos"}, {"Data/Photos"}}
            << QStringList{"Photos"} << QStringList{};
        QTest::newRow("a folder elsewhere") << "Data" << QList<QStringList>{{"Other/Music"}}
                                            << QStringList{} << QStringList{mismatch};
        // Case counts when the root is compared: "data" is not the existing folder "Data", so its
        // subfolder is turned away.
        QTest::newRow("a root typed in another case")
            << "data" << QList<QStringList>{{"Data/Photos"}} << QStringList{}
            << QStringList{mismatch};
        // Video is already listed when Other/Music is refused, and Data/Music after it is not
        // added, though it would match the root.
        QTest::newRow("three folders, the second elsewhere")
            << "Data" << QList<QStringList>{{"Data/Video", "Other/Music", "Data/Music"}}
            << QStringList{"Video"} << QStringList{mismatch};
        // Files are skipped without a notice and do not stop the drop, so the folders beside them
        // are still added.
        QTest::newRow("files only")
            << "Data" << QList<QStringList>{{"Data/notes.txt"}} << QStringList{} << QStringList{};
        QTest::newRow("files among folders")
            << "Data" << QList<QStringList>{{"Data/notes.txt", "Data/Music", "Data/Photos"}}
            << QStringList{"Music", "Photos"} << QStringList{};
        // Names that differ in case are two folders here.
        QTest::newRow("a folder that differs in case from a listed one")
            << "Data" << QList<QStringList>{{"Data/Photos", "Data/PHOTOS"}}
            << QStringList{"Photos", "PHOTOS"} << QStringList{};
        // Music precedes the refused name and stays; Video follows it and is not added, the same
        // rule as for a mismatch.
        QTest::newRow("a name that holds a line break")
            << "Data" << QList<QStringList>{{"Data/Music", "Data/two\nlines", "Data/Video"}}
            << QStringList{"Music"} << QStringList{lineBreak};
        // An item that no longer exists is an error and not a skipped file: it stops the drop, and
        // Video is left out.
        QTest::newRow("an item that is gone")
            << "Data" << QList<QStringList>{{"Data/Music", "Data/Gone", "Data/Video"}}
            << QStringList{"Music"} << QStringList{"Invalid file attributes"};
        // The trailing separator has to be cut before the name is taken; otherwise the part after
        // the last slash would be empty.
        QTest::newRow("a folder given with a trailing separator")
            << "Data" << QList<QStringList>{{"Data/Music/"}} << QStringList{"Music"}
            << QStringList{};
        QTest::newRow("the filesystem root")
            << "" << QList<QStringList>{{"/"}} << QStringList{} << QStringList{mismatch};
        // Cut at its last separator, "/tmp" leaves an empty parent, which equals the empty root
        // box. The drop must be refused even so, because an empty root matches nothing.
        QTest::newRow("a top-level folder while the root is empty")
            << "" << QList<QStringList>{{"/tmp"}} << QStringList{} << QStringList{mismatch};
    }

    void drops() {
        QFETCH(QString, root);
        QFETCH(QList<QStringList>, drops);
        QFETCH(QStringList, names);
        QFETCH(QStringList, notices);
        Fixture f;
        // An empty root needs its own case, since path() turns an empty argument into the tree's
        // base folder and the box would then not be empty.
        f.root->setText(root.isEmpty() ? QString() : f.tree.path(root));
        ShownDialogs shown;
        for (const QStringList& drop : drops) {
            QList<QUrl> urls;
            for (const QString& item : drop) {
                // Items that start with a slash stand for themselves; the others are taken
                // relative to the tree.
                urls << QUrl::fromLocalFile(item.startsWith(u'/') ? item : f.tree.path(item));
            }
            SendDrop(f.window.get(), urls);
        }
        QCOMPARE(Items(f.list), names);
        QCOMPARE(shown.texts(),
                 notices.replaceInStrings(QStringLiteral("{tree}"), f.tree.path({})));
        QCOMPARE(f.caption->text(), f.countCaption());
        // Start follows the list here because a row that lists any names also has a root; both
        // rows with an empty root expect no names.
        QCOMPARE(f.start->isEnabled(), !names.isEmpty());
    }

    void aDropOnTheRootBoxAddsTheFolderAndLeavesTheRoot() {
        Fixture f;
        f.useDataRoot();
        ShownDialogs shown;
        // A line edit takes dropped text by default and would insert the path that SendDrop also
        // supplies as text. The unchanged root shows that the drop went to the source list
        // instead.
        SendDrop(f.root, {QUrl::fromLocalFile(f.tree.path("Data/Photos"))});
        QCOMPARE(f.root->text(), f.tree.path("Data"));
        QCOMPARE(Items(f.list), QStringList{"Photos"});
        QVERIFY(shown.shown.isEmpty());
    }

    void deleteRemovesTheSelectedFolderAndEnterPressesTheFocusedButton() {
        Fixture f;
        f.useDataRoot();
        f.addThroughDialog({"Music", "Photos", "Video"});
        // The list is sorted, so row 1 is Photos, between Music and Video.
        ClickRow(f.list, 1);
        QTest::keyClick(f.list, Qt::Key_Delete);
        QCOMPARE(Items(f.list), (QStringList{"Music", "Video"}));
        QCOMPARE(f.caption->text(), QStringLiteral("Source Folders (2)"));

        // Return acts on the button that has the focus, so the focus is set first. Its effect is
        // the same as a click: the list is emptied.
        f.clear->setFocus();
        QTest::keyClick(f.clear, Qt::Key_Return);
        QCOMPARE(f.list->count(), 0);
    }

    void aDropOfANonLocalItemHasNoAttributes() {
        Fixture f;
        f.useDataRoot();
        ShownDialogs shown;
        // A remote address has no local path to examine, so it ends in the same notice as an item
        // that is gone, before any comparison with the root.
        SendDrop(f.window.get(), {QUrl(QStringLiteral("sftp://host/Data/Photos"))});
        QCOMPARE(shown.texts(), QStringList{QStringLiteral("Invalid file attributes")});
    }

    // Each row starts with Photos already in the list, so a refused choice leaves exactly that one
    // name. An accepted one is placed by the sort, which is why Music comes first.
    void addThroughTheFolderDialog_data() {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("notices");
        const QString mismatch = QStringLiteral("Selected folder does not match Root Directory");
        QTest::newRow("a folder of the root")
            << "Data/Music" << QStringList{"Music", "Photos"} << QStringList{};
        QTest::newRow("a name listed already")
            << "Data/Photos" << QStringList{"Photos"}
            << QStringList{QStringLiteral("Item already exists")};
        // Duplicates are compared by exact case although sorting ignores it. The two names sort as
        // equal, and the one added first stays ahead.
        QTest::newRow("a name listed in another case, another folder here")
            << "Data/PHOTOS" << QStringList{"Photos", "PHOTOS"} << QStringList{};
        QTest::newRow("a name that holds a line break")
            << "Data/two\nlines" << QStringList{"Photos"} << QStringList{LineBreakNotice()};
        QTest::newRow("a folder outside the root")
            << "Other/Music" << QStringList{"Photos"} << QStringList{mismatch};
        // The chosen folder has to lie directly under the root, so the root itself does not
        // qualify.
        QTest::newRow("the root itself")
            << "Data" << QStringList{"Photos"} << QStringList{mismatch};
        QTest::newRow("the filesystem root")
            << "/" << QStringList{"Photos"} << QStringList{mismatch};
    }

    void addThroughTheFolderDialog() {
        QFETCH(QString, picked);
        QFETCH(QStringList, names);
        QFETCH(QStringList, notices);
        Fixture f;
        f.useDataRoot();
        f.addThroughDialog({"Photos"});

        ShownDialogs shown;
        // Filled in while the click below runs, with the folder the dialog opened at. It has to be
        // the root, so the user starts among the folders that can be added.
        QString openedAt;
        AnswerFolderDialog(picked.startsWith(u'/') ? picked : f.tree.path(picked), &openedAt);
        f.add->click();
        QCOMPARE(openedAt, f.tree.path("Data"));
        QCOMPARE(Items(f.list), names);
        QCOMPARE(shown.texts(),
                 notices.replaceInStrings(QStringLiteral("{tree}"), f.tree.path({})));
        QCOMPARE(f.caption->text(), f.countCaption());
    }

    void aFolderNamedWithDoubleQuotesCanBeTypedInTheFolderDialog() {
        Fixture f;
        // Qt's file dialog treats double quotes in its name box as marks around separate names, so
        // a folder with quotes in its own name is a special case when typed.
        const QString quoted = QStringLiteral("\"double quoted\"");
        fs::create_directory(QString(f.tree.path("Data") + u'/' + quoted).toStdString());
        f.useDataRoot();
        ShownDialogs shown;
        // Set up before the click, because the click blocks in the modal dialog and this code has
        // to run inside it.
        WhenModalShown<QFileDialog>([&](QFileDialog* dialog) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // Into the name box, as the user clicks there, in place of what it shows.
            QTest::mouseClick(name, Qt::LeftButton);
            QTRY_VERIFY(name->hasFocus());
            // Selecting everything first makes the typed name replace the box's contents instead
            // of being added to them.
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, quoted);
            QTest::keyClick(name, Qt::Key_Return);
            if (dialog->isVisible()) {
                // qFail() records the failure and goes on, where QFAIL would return at once and
                // leave the dialog open, with the click below still waiting for it.
                QTest::qFail("the dialog did not take the typed name", __FILE__, __LINE__);
                dialog->reject();
            }
        });
        f.add->click();
        // value(0) yields an empty entry when no message was shown, so building the failure text
        // does not index into an empty list.
        QVERIFY2(shown.shown.isEmpty(), qPrintable(shown.shown.value(0).text));
        QCOMPARE(Items(f.list), QStringList{quoted});
    }

    void addCancelledChangesNothing() {
        Fixture f;
        f.useDataRoot();
        ShownDialogs shown;
        // No folder stands for Cancel. Such a dialog must leave no notice, since nothing was
        // chosen that could be wrong.
        AnswerFolderDialog(std::nullopt);
        f.add->click();
        QCOMPARE(f.list->count(), 0);
        QVERIFY(shown.shown.isEmpty());
    }

    void theListKeepsNamesSortedIgnoringCase() {
        Fixture f;
        f.useDataRoot();
        f.addThroughDialog({"Video", "PHOTOS", "Music"});
        QCOMPARE(Items(f.list), (QStringList{"Music", "PHOTOS", "Video"}));
    }

    void storedNamesLoadSortedWithTheirDuplicates() {
        TestStore store;
        ConfigureCopier();
        StoreSetting("RootDirectory", RegistryString("/srv/data"));
        // Names are separated by semicolons, and quotes protect one inside a name, so this is four
        // entries and "a;b" is a single folder. Loading keeps the second "video", although adding
        // it by dialog or drop would not.
        StoreSetting("SourceDirectories", RegistryString("video;Audio;video;\"a;b\""));
        auto window = ShowMainWindow();
        QCOMPARE(Items(Child<QListWidget>(window.get(), "listSourceDirectories")),
                 (QStringList{"a;b", "Audio", "video", "video"}));
        QCOMPARE(Child<QLabel>(window.get(), "labelSourceDirectories")->text(),
                 QStringLiteral("Source Folders (4)"));
        QCOMPARE(Child<QLineEdit>(window.get(), "editRootDirectory")->text(),
                 QStringLiteral("/srv/data"));
        // Start needs a root text and a listed name. The test creates none of these folders, so
        // this state does not depend on their being there.
        QVERIFY(Child<QAction>(window.get(), "btnStart")->isEnabled());
    }

    // After a removal the selection stays on the same row, which now holds the next item: taking C
    // from row 2 selects D. When the last row is removed, the new last row is selected, so 4
    // becomes 3.
    void remove_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<int>("selectedAfter");
        QTest::newRow("the middle item") << 2 << QStringList{"A", "B", "D", "E"} << 2;
        QTest::newRow("the last item") << 4 << QStringList{"A", "B", "C", "D"} << 3;
        QTest::newRow("nothing selected") << -1 << QStringList{"A", "B", "C", "D", "E"} << -1;
    }

    void remove() {
        QFETCH(int, selected);
        QFETCH(QStringList, remaining);
        QFETCH(int, selectedAfter);
        Fixture f;
        for (const char* name : {"A", "B", "C", "D", "E"}) {
            fs::create_directory(f.tree.path("Data").toStdString() + "/" + name);
        }
        f.useDataRoot();
        // Added out of order on purpose; the list sorts them, so the rows in the table refer to A
        // to E.
        f.addThroughDialog({"E", "C", "A", "D", "B"});
        if (selected >= 0) {
            ClickRow(f.list, selected);
            QVERIFY(f.remove->isEnabled());
        }
        f.remove->click();
        QCOMPARE(Items(f.list), remaining);
        // Qt can have a current item that is not selected, so the current row alone would name a
        // row even when nothing is highlighted. Both conditions have to hold before it counts as
        // the selection.
        QCOMPARE(f.list->currentIndex().isValid() && f.list->currentItem()->isSelected()
                     ? f.list->currentRow()
                     : -1,
                 selectedAfter);
        QCOMPARE(f.remove->isEnabled(), selectedAfter >= 0);
        QCOMPARE(f.caption->text(), f.countCaption());
    }

    void removingTheOnlyItemLeavesRemoveEnabledAndChangesNothingMore() {
        Fixture f;
        f.useDataRoot();
        f.addThroughDialog({"Music"});
        ClickRow(f.list, 0);
        f.remove->click();
        QCOMPARE(f.list->count(), 0);
        // With nothing left to select, the button keeps its enabled state, unlike the case in
        // remove() where nothing was ever selected. The handler must therefore cope with an empty
        // list, which the second click checks.
        QVERIFY(f.remove->isEnabled());
        QVERIFY(!f.start->isEnabled());
        f.remove->click();
        QCOMPARE(f.list->count(), 0);
        QCOMPARE(f.caption->text(), QStringLiteral("Source Folders (0)"));
    }

    void aDoubleClickRemovesTheItem() {
        Fixture f;
        f.useDataRoot();
        f.addThroughDialog({"Music", "Video"});
        // The rectangle is taken before the clicks, while the item still exists; the double click
        // removes it.
        const QRect rect = f.list->visualItemRect(f.list->item(1));
        QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(f.list->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(Items(f.list), QStringList{"Music"});
    }

    void clear() {
        Fixture f;
        f.useDataRoot();
        // Clearing an empty list is allowed and leaves the caption and Start as they were.
        f.clear->click();
        QCOMPARE(f.caption->text(), QStringLiteral("Source Folders (0)"));
        QVERIFY(!f.start->isEnabled());

        f.addThroughDialog({"Music", "Video"});
        QVERIFY(f.start->isEnabled());
        f.clear->click();
        QCOMPARE(f.list->count(), 0);
        QCOMPARE(f.caption->text(), QStringLiteral("Source Folders (0)"));
        QVERIFY(!f.start->isEnabled());
    }

    // The widths are those of the list, not of the window. The expected counts match one column
    // for each full 250 pixels: 749 gives 2, 750 gives 3 and 1000 gives 4, so the middle rows test
    // the exact step.
    void columnsFollowTheListWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("530, near the narrowest") << 530 << 2;
        QTest::newRow("749") << 749 << 2;
        QTest::newRow("750") << 750 << 3;
        QTest::newRow("1000") << 1000 << 4;
    }

    void columnsFollowTheListWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        TestStore store;
        ConfigureCopier();
        QStringList names;
        for (int i = 0; i < 200; ++i) {
            // Three digits with leading zeros give all the names the same length, as in "Folder
            // 007". Two hundred of them are more than the visible columns can hold, so the width
            // decides how many appear.
            names << QStringLiteral("Folder %1").arg(i, 3, 10, QLatin1Char('0'));
        }
        StoreSetting("SourceDirectories", RegistryString(names.join(u';').toStdString()));
        auto window = ShowMainWindow();
        auto* list = Child<QListWidget>(window.get(), "listSourceDirectories");
        // The window is wider than the list by its margins, so that difference is added. With a
        // window 24 wider than its list, a list of 750 needs a window of 774.
        window->resize(width + (window->width() - list->width()), window->height());
        // The layout and the new arrangement of the items arrive with later events, so both checks
        // are retried.
        QTRY_COMPARE(list->width(), width);
        QTRY_COMPARE(VisibleColumns(list), columns);
    }

    void theRootButtonAndF4ChooseTheRoot() {
        Fixture f;
        auto* browse = Child<QAction>(f.window.get(), "editRootDirectoryButton");
        // This answer belongs to the next dialog and is used up by it, so the cancelled dialog
        // further down needs its own.
        AnswerFolderDialog(f.tree.path("Data"));
        browse->trigger();
        QCOMPARE(f.root->text(), f.tree.path("Data"));
        QVERIFY(f.add->isEnabled());

        // Cancel keeps the root; the dialog opens where it was last left.
        QString openedAt;
        AnswerFolderDialog(std::nullopt, &openedAt);
        QVERIFY(Reactivate(f.window.get()));
        f.root->setFocus();
        QTest::keyClick(f.root, Qt::Key_F4);
        QCOMPARE(openedAt, f.tree.path("Data"));
        QCOMPARE(f.root->text(), f.tree.path("Data"));
    }

    void aChangedRootLeavesTheList() {
        Fixture f;
        f.useDataRoot();
        f.addThroughDialog({"Music"});
        // Emptying the root keeps the chosen names, so typing a new one does not lose the
        // selection of folders. Add and Start are blocked until a root is there again.
        f.root->clear();
        QCOMPARE(f.list->count(), 1);
        QVERIFY(!f.add->isEnabled());
        QVERIFY(!f.start->isEnabled());
    }

    // The default copier is taken, and stored, only when the setting is empty and the default file
    // exists. A stored path that leads nowhere opens the settings dialog and is kept as it is,
    // even with the default present, so the user can see and correct it.
    void activation_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("defaultPresent");
        QTest::addColumn<bool>("dialogOpens");
        QTest::addColumn<QString>("storedAfter");
        const QString self = QCoreApplication::applicationFilePath();
        const QString copier = QString::fromStdString(DefaultCopierPath());
        QTest::newRow("empty, default present") << "" << true << false << copier;
        QTest::newRow("empty, no default") << "" << false << true << "";
        QTest::newRow("a missing file") << "/nowhere/copier" << true << true << "/nowhere/copier";
        // The asterisk is a literal file name here; it must not match whichever file happens to be
        // there.
        QTest::newRow("a wildcard") << "*" << false << true << "*";
        QTest::newRow("a control character") << "\x01" << false << true << "\x01";
        // The test program's own path serves as a file that certainly exists.
        QTest::newRow("a present file") << self << false << false << self;
    }

    void activation() {
        QFETCH(QString, stored);
        QFETCH(bool, defaultPresent);
        QFETCH(bool, dialogOpens);
        QFETCH(QString, storedAfter);
        TestStore store;
        // For an empty row nothing is written, so the window meets an absent setting, not one that
        // holds an empty string.
        if (!stored.isEmpty()) {
            StoreSetting("ExecutablePath", RegistryString(stored.toStdString()));
        }
        const fs::path copier = DefaultCopierPath();
        if (defaultPresent) {
            WriteFileBytes(copier, "");
        }
        {
            ShownDialogs dialogs;
            MainWindow window;
            window.show();
            // Either the window becomes active or the settings dialog takes the activation away
            // from it; waiting for the window alone could fail in the rows where the dialog opens.
            QTRY_VERIFY(window.isActiveWindow() || !dialogs.shown.isEmpty());
            QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
            // Activating the window again must not bring the dialog back, so the list below still
            // holds a single entry although the copier is still missing in those rows.
            QVERIFY(Reactivate(&window));
            QCOMPARE(dialogs.windows(),
                     dialogOpens ? QStringList{"velcrest::QtSettingsForm"} : QStringList{});
        }
        std::error_code ignored;
        // The default copier lies at a fixed path outside the temporary folders. Left there, it
        // would change the rows that expect no default. The error code overload keeps a failed
        // removal from throwing.
        fs::remove(copier, ignored);
        const auto value = StoredSetting("ExecutablePath");
        // An absent setting is read as an empty string, which is what the row without a default
        // expects.
        QCOMPARE(value ? QString::fromStdString(StringFromValue("ExecutablePath", *value))
                       : QString(),
                 storedAfter);
    }

    void startCancelledSavesAndOpensNoJobWindow() {
        Fixture f;
        f.useDataRoot();
        f.addThroughDialog({"Video", "Music"});
        // A QPointer turns null when its object is destroyed. It shows that the cancelled dialog
        // was deleted and not merely hidden, where a plain pointer would keep its old address.
        QPointer<QDialog> options;
        ShownDialogs dialogs([&](QDialog* dialog) {
            options = dialog;
            dialog->reject();
        });
        f.start->trigger();
        QCOMPARE(dialogs.windows(), QStringList{QStringLiteral("velcrest::QtStartForm")});
        QVERIFY2(options.isNull(), "the options dialog is released when it closes");
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(StoredSetting("RootDirectory"), RegistryString(f.tree.path("Data").toStdString()));
        // The settings are saved although the dialog was cancelled, and in the list's sorted
        // order, not in the order Video, Music in which the folders were added.
        QCOMPARE(StoredSetting("SourceDirectories"), RegistryString("Music;Video"));
    }

    void restoreOpensTheDialogForTheSelectedFolderOrAll_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("folders");
        QTest::newRow("none selected: all") << -1 << "Music, Photos and Video";
        // Row 1 of the sorted list Music, Photos, Video.
        QTest::newRow("Photos selected") << 1 << "Photos";
    }

    void restoreOpensTheDialogForTheSelectedFolderOrAll() {
        QFETCH(int, selected);
        QFETCH(QString, folders);
        Fixture f;
        // Made after the fixture, because it writes the copier's path into the fixture's store.
        const VelcrestCopyConfigured restores;
        f.useDataRoot();
        f.addThroughDialog({"Video", "Music", "Photos"});
        if (selected >= 0) {
            ClickRow(f.list, selected);
        }
        QString shown;
        ShownDialogs dialogs([&](QDialog* dialog) {
            // The label is read while the dialog is open, since the dialog may be gone once the
            // key press returns. Escape then closes it so that the test can go on.
            shown = Child<QLabel>(dialog, "labelFolders")->text();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QVERIFY(Reactivate(f.window.get()));
        QTest::keyClick(f.window.get(), Qt::Key_R, Qt::AltModifier);
        QCOMPARE(dialogs.windows(), QStringList{QStringLiteral("velcrest::QtRestoreForm")});
        QCOMPARE(shown, folders + QStringLiteral(", back into ") + f.tree.path("Data"));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void restoreWithoutVelcrestCopySaysSoAndOpensNothing() {
        Fixture f;
        f.useDataRoot();
        f.addThroughDialog({"Music"});
        ShownDialogs dialogs;
        // The fixture configures a copier, but not velcrest-copy. The action stays available and
        // explains itself with one notice instead of opening a dialog that could not work.
        f.restore->trigger();
        QCOMPARE(dialogs.windows(), QStringList{});
        QCOMPARE(dialogs.texts().size(), 1);
        // Only the beginning of the notice is compared, so its remaining words can change without
        // breaking the test.
        QVERIFY(dialogs.texts().front().startsWith(u"Restoring needs velcrest-copy, Velcrest's own "
                                                   u"copier, and it is not beside Velcrest"));
    }

    void settingsOpensTheSettingsDialog() {
        Fixture f;
        ShownDialogs dialogs;
        Child<QAction>(f.window.get(), "btnSettings")->trigger();
        QCOMPARE(dialogs.windows(), QStringList{QStringLiteral("velcrest::QtSettingsForm")});
    }

    void dialogsComeUpCentredOverTheMainWindow() {
        Fixture f;
        f.window->setGeometry(60, 40, 900, 600);
        f.useDataRoot();
        f.addThroughDialog({"Music"});
        QList<QPoint> offsets;
        ShownDialogs dialogs([&](QDialog* dialog) {
            // Both rectangles are in screen coordinates, so the difference of their centres is the
            // distance the dialog is off the middle.
            offsets << dialog->geometry().center() - f.window->geometry().center();
            dialog->reject();
        });
        f.start->trigger();
        Child<QAction>(f.window.get(), "btnSettings")->trigger();
        // Checked before the loop, which would pass without testing anything if no dialog had been
        // measured.
        QCOMPARE(offsets.size(), 2);
        for (const QPoint& offset : offsets) {
            // The length is the horizontal plus the vertical distance, so an offset of 10 and -20
            // counts as 30 and passes. The allowance leaves room for window frames and rounding.
            QVERIFY2(offset.manhattanLength() < 40, "centred over the main window");
        }
    }

    void helpAndTheCopyrightPaneOpenTheMakersPages() {
        Fixture f;
        UrlCatcher urls;
        Child<QAction>(f.window.get(), "btnHelp")->trigger();
        Child<QToolButton>(f.window.get(), "RzStatusPaneCopyright")->click();
        // The count is checked before the entries are read; QCOMPARE leaves the test on a
        // mismatch, so the indexing below cannot go past the end.
        QCOMPARE(urls.opened.size(), 2);
        const QUrl documentation = urls.opened[0];
        const QUrl site = urls.opened[1];
        QCOMPARE(documentation.path(), QStringLiteral("/velcrest"));
        QCOMPARE(documentation.scheme(), QStringLiteral("https"));
        // The two hosts are compared with each other, so a move of both pages to another host
        // needs no change here, while a move of one alone fails.
        QCOMPARE(site.host(), documentation.host());
    }
};

// The moc file has to be included after this, because both MainWindowTest and UrlCatcher use
// Q_OBJECT inside a source file and their generated code needs the full class definitions.
VELCREST_QTEST_MAIN(MainWindowTest)
#include "main_test.moc"
