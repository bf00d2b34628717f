// The Qt program's notices and its question about damaged settings.
#include "ui/qt/qtDialogs.h"
#include "uitest.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QPushButton>

using namespace velcrest;

// Each test registers its callback with WhenModalShown before it opens the box, because the call
// that opens it returns only once the box is closed. The callback copies what the later
// comparisons need into locals, as the box may be gone by then, and clicks a button to end the
// call.
class DialogsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsAModalInformationNoticeAndReturnsWhenClosed() {
        QMainWindow main;
        main.setObjectName(QStringLiteral("frmMain"));
        main.setGeometry(300, 200, 640, 480);
        main.show();

        bool returned = false;
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Only the number of these pointers is used after the call, when the buttons may no longer
        // exist.
        QList<QAbstractButton*> buttons;
        QPoint offset;
        test::WhenModalShown<QMessageBox>([&](QMessageBox* box) {
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->buttons();
            offset = box->geometry().center() - main.geometry().center();
            // Still false here, as ShowInformation must not return while its box is open.
            QVERIFY(!returned);
            box->button(QMessageBox::Ok)->click();
        });
        QtDialogs().ShowInformation("Item already exists");
        returned = true;

        QCOMPARE(caption, QStringLiteral("Information"));
        QCOMPARE(text, QStringLiteral("Item already exists"));
        QCOMPARE(icon, QMessageBox::Information);
        QCOMPARE(buttons.size(), 1);
        // manhattanLength adds the absolute x and y distances: an offset of (12, -20) gives 32 and
        // passes, (30, 15) gives 45 and fails.
        QVERIFY2(offset.manhattanLength() < 40, "the notice is centred over the main window");
    }

    // Qt Test runs the test of the same name once per row. The button column is an index into
    // box->buttons(); the caption check ties 0 to setting aside and 1 to quitting.
    void theDamagedSettingsQuestionOffersSetAsideAndQuit_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("set aside") << 0 << true;
        QTest::newRow("quit") << 1 << false;
    }

    void theDamagedSettingsQuestionOffersSetAsideAndQuit() {
        QFETCH(int, button);
        QFETCH(bool, setAside);
        QStringList captions;
        QString text;
        test::WhenModalShown<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            for (QAbstractButton* choice : box->buttons()) {
                captions << choice->text();
            }
            box->buttons().at(button)->click();
        });
        QCOMPARE(QtDialogs().AskSetAsideSettings("Settings file x.reg, line 3: unknown value type"),
                 setAside);
        QCOMPARE(captions,
                 (QStringList{QStringLiteral("Set the damaged file aside and start afresh"),
                              QStringLiteral("Quit")}));
        // The problem has to come first; more text may follow it.
        QVERIFY(text.startsWith(QStringLiteral("Settings file x.reg, line 3: unknown value type")));
    }
};

VELCREST_QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
