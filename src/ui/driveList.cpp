/*
 * Keeps the drives a backup may go to, filtered from what lister_ returns, and an index into them,
 * where -1 means none. Build() and Refresh() both replace items_ through ReadItems() and then
 * settle the index anew, since an old index means nothing in a new list.
 */
#include "ui/driveList.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace velcrest {

namespace {

bool IsBackupTarget(DriveType type) {
    return type == DriveType::Unknown || type == DriveType::Removable || type == DriveType::Remote;
}

std::string CurrentFolder() {
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

} // namespace

DriveList::Lister SystemDrives(DriveSources sources) {
    return [sources = std::move(sources)] { return ListDrives(sources); };
}

DriveList::DriveList(Lister lister) : lister_(std::move(lister)) {}

std::vector<DriveInfo> DriveList::ReadItems() {
    std::vector<DriveInfo> drives = lister_();
    items_.clear();
    for (const DriveInfo& drive : drives) {
        if (IsBackupTarget(drive.type)) {
            items_.push_back(drive);
        }
    }
    return drives;
}

void DriveList::Build() {
    const std::vector<DriveInfo> drives = ReadItems();
    // The first drive is the fallback: setDrive() leaves it when the folder's drive is not listed.
    // With D and E listed, a folder on E gives 1, one on C gives 0.
    itemIndex_ = items_.empty() ? -1 : 0;
    setDrive(DriveOfPath(CurrentFolder(), drives));
}

void DriveList::Refresh() {
    // Taken before ReadItems() replaces the list the index points into: when D goes from D and E,
    // a selected E moves from 1 to 0.
    const char selected = Drive();
    ReadItems();
    itemIndex_ = selected == 0 ? -1 : IndexOf(selected);
}

char DriveList::Drive() const {
    const DriveInfo* drive = Selected();
    return drive == nullptr ? 0 : drive->letter;
}

const DriveInfo* DriveList::Selected() const {
    // The pointer leads into items_, so it must not be kept across a Build() or Refresh().
    return itemIndex_ < 0 ? nullptr : &items_[static_cast<std::size_t>(itemIndex_)];
}

void DriveList::setDrive(char letter) {
    const int index = IndexOf(letter);
    if (index >= 0) {
        itemIndex_ = index;
    }
}

void DriveList::setItemIndex(int index) {
    itemIndex_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
}

bool DriveList::Exists(char letter) const {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    // Asks the lister again, so the answer can differ from items_, which stays as it is.
    const std::vector<DriveInfo> drives = lister_();
    return std::any_of(drives.begin(), drives.end(),
                       [upper](const DriveInfo& drive) { return drive.letter == upper; });
}

int DriveList::IndexOf(char letter) const {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].letter == upper) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace velcrest
