#pragma once

// Helpers for the tests that drive the main window: answering its notices and dialogs,
// reading and writing the store, showing the window as start-up does.

#include "drivefixture.h"
#include "platform/keystore.h"
#include "settings/utils.h"
#include "ui/qt/mainForm.h"
#include "ui/qt/qtDialogs.h"
#include "uitest.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velcrest::test {

// Answers every dialog shown while it lives, once it is the modal window on top, and keeps
// what each one showed: a message box with OK (a question with Yes), another dialog by the answer
// given or else with Cancel. Folder dialogs are left to AnswerFolderDialog.
class ShownDialogs : public QObject {
public:
    struct Shown {
        QString className;
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    using Answer = std::function<void(QDialog*)>;

    explicit ShownDialogs(Answer answer = {}) : answer_(std::move(answer)) {
        qApp->installEventFilter(this);
    }
    ~ShownDialogs() override { qApp->removeEventFilter(this); }

    // The texts of the message boxes, in order.
    QStringList texts() const {
        QStringList all;
        for (const Shown& dialog : shown) {
            if (dialog.className == QLatin1String("QMessageBox")) {
                all << dialog.text;
            }
        }
        return all;
    }

    // The classes of the other dialogs, in order.
    QStringList windows() const {
        QStringList all;
        for (const Shown& dialog : shown) {
            if (dialog.className != QLatin1String("QMessageBox")) {
                all << dialog.className;
            }
        }
        return all;
    }

    QList<Shown> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog != nullptr && !qobject_cast<QFileDialog*>(dialog) &&
            event->type() == QEvent::Show && !event->spontaneous()) {
            Shown seen{QString::fromLatin1(dialog->metaObject()->className()),
                       dialog->windowTitle(),
                       {},
                       {}};
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                seen.text = box->text();
                seen.icon = box->icon();
            }
            shown.append(seen);
            AnswerOnTop(dialog);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void AnswerOnTop(QPointer<QDialog> dialog) {
        QTimer::singleShot(1, this, [this, dialog] {
            if (dialog.isNull() || !dialog->isVisible()) {
                return;
            }
            if (QApplication::activeModalWidget() != dialog) {
                AnswerOnTop(dialog);
            } else if (auto* box = qobject_cast<QMessageBox*>(dialog.data())) {
                // A question is answered Yes.
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                (ok != nullptr ? ok : box->button(QMessageBox::Yes))->click();
            } else if (answer_) {
                answer_(dialog);
            } else {
                dialog->reject();
            }
        });
    }

    Answer answer_;
};

// Answers the next folder dialog with the folder given, or cancels it; keeps the folder the
// dialog opened at.
inline void AnswerFolderDialog(std::optional<QString> folder, QString* openedAt = nullptr) {
    WhenModalShown<QFileDialog>([folder, openedAt](QFileDialog* dialog) {
        if (openedAt != nullptr) {
            *openedAt = dialog->directory().absolutePath();
        }
        if (folder) {
            dialog->selectFile(*folder);
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
    });
}

// The program's own dialogs service, made before the window that uses it, over a drive table
// of the test's own: by default one without a drive to back up to, so that no drive the
// machine happens to have is offered, let alone written to.
struct ProgramDialogs {
    explicit ProgramDialogs(std::optional<DriveSources> drives)
        : dialogs(nullptr, drives.value_or(noDrives.sources())) {}

    DriveFixture noDrives;
    QtDialogs dialogs;
};

// The main window as the program makes it.
class MainWindow : private ProgramDialogs, public QtMainForm {
public:
    explicit MainWindow(std::optional<DriveSources> drives = std::nullopt)
        : ProgramDialogs(std::move(drives)), QtMainForm(dialogs) {}
};

inline constexpr RegistryRoot kUser = RegistryRoot::CurrentUser;

inline std::string RecordKey() {
    return std::string(SettingsKey) + "\\frmMainFormState";
}

inline std::optional<RegistryValue> StoredSetting(const std::string& name) {
    return SettingsRegistry().readValue(kUser, SettingsKey, name);
}

inline std::optional<RegistryValue> StoredRecord(const std::string& name) {
    return SettingsRegistry().readValue(kUser, RecordKey(), name);
}

inline void StoreRecord(const std::string& name, const RegistryValue& value) {
    SettingsRegistry().createKey(kUser, RecordKey());
    SettingsRegistry().writeValue(kUser, RecordKey(), name, value);
}

inline void StoreSetting(const std::string& name, const RegistryValue& value) {
    SettingsRegistry().createKey(kUser, SettingsKey);
    SettingsRegistry().writeValue(kUser, SettingsKey, name, value);
}

// A copier that exists, so that the first activation opens no settings dialog.
inline void ConfigureCopier() {
    StoreSetting("ExecutablePath",
                 RegistryString(QCoreApplication::applicationFilePath().toStdString()));
}

// The main window, shown and active, as start-up leaves it.
inline std::unique_ptr<MainWindow> ShowMainWindow(std::optional<DriveSources> drives = {}) {
    auto window = std::make_unique<MainWindow>(std::move(drives));
    window->show();
    if (!QTest::qWaitFor([&] { return window->isActiveWindow(); })) {
        qWarning("the main window did not become active");
    }
    return window;
}

// Makes the window active again, as a window manager does when a dialog over it closes
// (the offscreen platform does not).
inline bool Reactivate(QWidget* window) {
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(window);
    return QTest::qWaitFor([&] { return window->isActiveWindow(); });
}

template <typename T> T* Child(QObject* parent, const char* name) {
    T* child = parent->findChild<T*>(QLatin1String(name));
    if (child == nullptr) {
        qFatal("no child named %s", name);
    }
    return child;
}

} // namespace velcrest::test
