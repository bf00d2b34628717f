/*
 * Checks that a notice blocks its caller until it is closed, carries the expected caption, text,
 * icon and single button, and sits over the main window. The handler is registered first, because
 * the call that shows the notice does not return until the handler has clicked OK.
 */
#include "settings/notice.h"
#include "uitest.h"

#include <QAbstractButton>
#include <QMainWindow>

using namespace velcrest;

class NoticeTest : public QObject {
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
        QList<QAbstractButton*> buttons;
        QPoint offset;
        // Values are copied out while the box is open and compared after the call. Finding
        // returned still false here shows that the call is waiting on the box.
        test::WhenModalShown<QMessageBox>([&](QMessageBox* box) {
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->buttons();
            offset = box->geometry().center() - main.geometry().center();
            QVERIFY(!returned);
            box->button(QMessageBox::Ok)->click();
        });
        ShowInformation("Item already exists");
        returned = true;

        QCOMPARE(caption, QStringLiteral("Information"));
        QCOMPARE(text, QStringLiteral("Item already exists"));
        QCOMPARE(icon, QMessageBox::Information);
        QCOMPARE(buttons.size(), 1);
        QVERIFY2(offset.manhattanLength() < 40, "the notice is centred over the main window");
    }
};

VELCREST_QTEST_MAIN(NoticeTest)
#include "notice_test.moc"
