#pragma once

#include "platform/drives.h"

#include <QComboBox>
#include <QFile>

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>

#include <memory>
#endif

namespace velcrest {

// A drop-down list of the drives that can take a backup: removable, network and unclassified
// drives, in letter order, each with its icon and display name. It reports volumes that
// arrive or go (DriveChange); the list is rebuilt by Refresh.
class DriveList : public QComboBox {
    Q_OBJECT

public:
    explicit DriveList(DriveSources sources, QWidget* parent = nullptr);

    // The letter of the drive shown as selected; 0 while none is.
    char Drive() const;

    // Selects the listed drive with that letter, in either case; any other letter changes
    // nothing.
    void setDrive(char letter);

    // Rebuilds the list from the drives present now and keeps the selected drive selected
    // while it is listed. Otherwise the drive of the current folder is selected when it is
    // listed, else the first.
    void Refresh();

public Q_SLOTS:
    // A volume arrived or went: the system's notification lands here.
    void VolumesChanged();

Q_SIGNALS:
    void DriveChange();

private:
    void WatchVolumes();

    DriveSources sources_;
    QFile mountTable_; // held open: it signals each mount and unmount
#ifdef Q_OS_WIN
    std::unique_ptr<QAbstractNativeEventFilter> deviceChanges_;
#endif
};

} // namespace velcrest
