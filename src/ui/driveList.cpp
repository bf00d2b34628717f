#include "ui/driveList.h"

#include <QDir>
#include <QIcon>
#include <QSocketNotifier>
#include <QStyle>

#include <cctype>

#ifdef Q_OS_WIN
#include <QCoreApplication>

#include <windows.h>

#include <dbt.h> // after windows.h, which it needs
#endif

namespace velcrest {

namespace {

bool IsBackupTarget(DriveType type) {
    return type == DriveType::Unknown || type == DriveType::Removable || type == DriveType::Remote;
}

QIcon DriveIcon(const QStyle* style, DriveType type) {
    switch (type) {
    case DriveType::Removable:
        return QIcon::fromTheme(QStringLiteral("drive-removable-media"),
                                style->standardIcon(QStyle::SP_DriveFDIcon));
    case DriveType::Remote:
        return QIcon::fromTheme(QStringLiteral("folder-remote"),
                                style->standardIcon(QStyle::SP_DriveNetIcon));
    default:
        return QIcon::fromTheme(QStringLiteral("drive-harddisk"),
                                style->standardIcon(QStyle::SP_DriveHDIcon));
    }
}

#ifdef Q_OS_WIN
// Volume arrival and removal reach every top-level window as WM_DEVICECHANGE broadcasts.
class DeviceChangeFilter final : public QAbstractNativeEventFilter {
public:
    explicit DeviceChangeFilter(DriveList* list) : list_(list) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_DEVICECHANGE &&
            (msg->wParam == DBT_DEVICEARRIVAL || msg->wParam == DBT_DEVICEREMOVECOMPLETE) &&
            msg->lParam != 0 &&
            reinterpret_cast<const DEV_BROADCAST_HDR*>(msg->lParam)->dbch_devicetype ==
                DBT_DEVTYP_VOLUME) {
            // Queued: the list is rebuilt outside the window procedure.
            QMetaObject::invokeMethod(list_, &DriveList::VolumesChanged, Qt::QueuedConnection);
        }
        return false;
    }

private:
    DriveList* list_;
};
#endif

} // namespace

DriveList::DriveList(DriveSources sources, QWidget* parent)
    : QComboBox(parent), sources_(std::move(sources)) {
    Refresh();
    WatchVolumes();
}

char DriveList::Drive() const {
    return currentIndex() < 0 ? 0 : static_cast<char>(currentData().toInt());
}

void DriveList::setDrive(char letter) {
    const int index = findData(std::toupper(static_cast<unsigned char>(letter)));
    if (index >= 0) {
        setCurrentIndex(index);
    }
}

void DriveList::Refresh() {
    const char selected = Drive();
    const std::vector<DriveInfo> drives = ListDrives(sources_);
    clear();
    for (const DriveInfo& drive : drives) {
        if (IsBackupTarget(drive.type)) {
            addItem(DriveIcon(style(), drive.type),
                    QString::fromStdString(drive.displayName).trimmed(), int{drive.letter});
            setItemData(count() - 1, QString::fromStdString(drive.root), Qt::ToolTipRole);
        }
    }
    setCurrentIndex(count() > 0 ? 0 : -1);
    setDrive(DriveOfPath(QDir::toNativeSeparators(QDir::currentPath()).toStdString(), drives));
    setDrive(selected);
}

void DriveList::VolumesChanged() {
    Q_EMIT DriveChange();
}

// Linux: /proc/self/mountinfo raises POLLPRI ("exception") once per mount and unmount; a
// file that is not a mount table never does. Windows: the device-change broadcast.
void DriveList::WatchVolumes() {
    mountTable_.setFileName(QString::fromStdString(sources_.mountinfo));
    if (mountTable_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        auto* notifier =
            new QSocketNotifier(mountTable_.handle(), QSocketNotifier::Exception, this);
        connect(notifier, &QSocketNotifier::activated, this, &DriveList::VolumesChanged);
    }
#ifdef Q_OS_WIN
    deviceChanges_ = std::make_unique<DeviceChangeFilter>(this);
    QCoreApplication::instance()->installNativeEventFilter(deviceChanges_.get());
#endif
}

} // namespace velcrest
