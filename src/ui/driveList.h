#pragma once

#include "platform/drives.h"

#include <functional>
#include <string>
#include <vector>

namespace velcrest {

// The drives that can take a backup: removable, network and unclassified drives, in letter
// order. It keeps which one is selected. A selection is made by the user, by the stored
// target drive, or once when the list is first built; a drive that arrives later never takes
// it by itself, so a backup cannot silently go to another drive.
class DriveList {
public:
    // Reads the drives present now: the system's drive table, or a fixture in tests.
    using Lister = std::function<std::vector<DriveInfo>()>;

    explicit DriveList(Lister lister);

    // Builds the list from the drives present now and selects the drive of the current folder
    // when it is listed, else the first one.
    void Build();

    // Rebuilds the list from the drives present now. The selected drive stays selected while
    // it is listed; when it has gone, none is.
    void Refresh();

    const std::vector<DriveInfo>& Items() const { return items_; }
    int ItemIndex() const { return itemIndex_; }

    // The letter of the selected drive; 0 while none is.
    char Drive() const;

    // The selected drive, or nothing while none is.
    const DriveInfo* Selected() const;

    // Selects the listed drive with that letter, in either case; any other letter changes
    // nothing.
    void setDrive(char letter);

    // Selects the drive at that place in the list, or none for -1.
    void setItemIndex(int index);

    // True when a drive with that letter is present now, listed or not.
    bool Exists(char letter) const;

private:
    // Lists the backup targets among the drives present now; returns all of them.
    std::vector<DriveInfo> ReadItems();
    int IndexOf(char letter) const;

    Lister lister_;
    std::vector<DriveInfo> items_;
    int itemIndex_ = -1;
};

// The system's drive table, read from these sources.
DriveList::Lister SystemDrives(DriveSources sources = {});

} // namespace velcrest
