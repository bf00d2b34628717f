#pragma once

#include "ui/driveList.h"
#include "ui/startForm.h"
#include "uitest.h"

#include <QAbstractButton>
#include <QCheckBox>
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

inline DriveList* TargetDrive(TfrmStart& dialog) {
    return dialog.findChild<DriveList*>(QStringLiteral("TargetDrive"));
}
inline OptionBox* Box(TfrmStart& dialog, const char* name) {
    return dialog.findChild<OptionBox*>(QLatin1String(name));
}
inline QCheckBox* CloseCheck(TfrmStart& dialog) {
    return dialog.findChild<QCheckBox*>(QStringLiteral("checkCloseTeraCopy"));
}
inline QPushButton* Button(TfrmStart& dialog, const char* name) {
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}

// Presses Copy as the user does and lets its handler, which runs from the event queue, run.
inline void PressCopy(TfrmStart& dialog) {
    QTest::mouseClick(Button(dialog, "btnCopy"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
}

// "D:STICK E:Photos": the listed drives as the user sees them, with their letters.
inline QString Listed(DriveList* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items << QChar::fromLatin1(static_cast<char>(list->itemData(i).toInt())) + u':' +
                     list->itemText(i);
    }
    return items.join(u' ');
}

} // namespace velcrest::test
