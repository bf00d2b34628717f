#pragma once

#include "ui/qt/qtDialogs.h"
#include "ui/qt/startForm.h"
#include "uitest.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <functional>

// Helpers for the tests of the copy options dialog.
namespace velcrest::test {

// Every message box that comes up is recorded and closed with its first button.
class MessageBoxes : public QObject {
public:
    struct Seen {
        QString caption;
        QString text;
    };

    explicit MessageBoxes(std::function<void()> whileOpen = {}) : whileOpen_(std::move(whileOpen)) {
        connect(&poll_, &QTimer::timeout, this, [this] { answer(); });
        poll_.start(5);
    }

    QList<Seen> seen;

private:
    void answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == answering_) {
            return;
        }
        answering_ = box;
        seen.append({box->windowTitle(), box->text()});
        if (whileOpen_) {
            whileOpen_();
        }
        box->buttons().first()->click();
        answering_ = nullptr;
    }

    QTimer poll_;
    std::function<void()> whileOpen_;
    QMessageBox* answering_ = nullptr;
};

// The program's own dialogs service, made before the dialog that uses it.
struct StartDialogs {
    QtDialogs dialogs;
};

// The copy options dialog as the main window makes it, over a drive table.
class StartDialog : private StartDialogs, public QtStartForm {
public:
    explicit StartDialog(DriveSources drives = {}) : QtStartForm(nullptr, dialogs, drives) {}
};

inline QComboBox* TargetDrive(QtStartForm& dialog) {
    return dialog.findChild<QComboBox*>(QStringLiteral("TargetDrive"));
}
inline QComboBox* Box(QtStartForm& dialog, const char* name) {
    return dialog.findChild<QComboBox*>(QLatin1String(name));
}
inline QCheckBox* CloseCheck(QtStartForm& dialog) {
    return dialog.findChild<QCheckBox*>(QStringLiteral("checkCloseTeraCopy"));
}
inline QPushButton* Button(QtStartForm& dialog, const char* name) {
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}

// The letter of the drive the dialog has selected, 0 while none is.
inline char SelectedDrive(QtStartForm& dialog) {
    return dialog.form().TargetDrive().Drive();
}

// Picks the item at that place in the box as the user does: opens its list, goes to the
// item with the arrow keys and presses Enter. The box reports the choice as a user's.
inline void Pick(QComboBox* box, int index) {
    box->showPopup();
    QAbstractItemView* list = box->view();
    if (!QTest::qWaitFor([list] { return list->isVisible(); })) {
        QTest::qFail("the box's list did not open", __FILE__, __LINE__);
        return;
    }
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i) {
        QTest::keyClick(list, Qt::Key_Down);
    }
    QTest::keyClick(list, Qt::Key_Return);
}

// Picks the drive at that place in the list, as the user does.
inline void ChooseDrive(QtStartForm& dialog, int index) {
    Pick(TargetDrive(dialog), index);
}

// A volume arrived or went, as the mount table reports it.
inline void VolumesChanged(QtStartForm& dialog) {
    dialog.form().TargetDriveDriveChange();
}

// Presses Copy as the user does and lets its handler, which runs from the event queue, run.
// A Copy or Move is counted first, on a thread of its own: this returns once it was.
inline void PressCopy(QtStartForm& dialog) {
    QTest::mouseClick(Button(dialog, "btnCopy"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    const auto* status = dialog.findChild<QLabel*>(QStringLiteral("labelStatus"));
    if (!QTest::qWaitFor([status] { return status->text().isEmpty(); }, 30000)) {
        QTest::qFail("the job was still being counted", __FILE__, __LINE__);
    }
}

// "D: STICK, E: Photos": the listed drives as the user sees them.
inline QString Listed(QtStartForm& dialog) {
    QComboBox* list = TargetDrive(dialog);
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items << list->itemText(i);
    }
    return items.join(QStringLiteral(", "));
}

} // namespace velcrest::test
