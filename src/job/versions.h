#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velcrest {

// Files that a backup replaces or renames away at the target are kept in a dated folder of
// their own, on the same drive:
//   TARGET/Velcrest versions/2026-08-01 203015/FOLDER/RELATIVE PATH
// one dated folder for each run that kept something. This folder is never a source folder.
inline constexpr std::string_view kVersionsFolder = "Velcrest versions";

// A moment on the clock of the computer that ran the backup, to the second.
struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend auto operator<=>(const LocalTime&, const LocalTime&) = default;
};

// A run's dated folder. Two runs within one second tell theirs apart by a number from 2 on:
// "2026-08-01 203015 (2)".
struct DatedFolder {
    LocalTime time;
    int number = 1;

    std::string Name() const;
    // The folder that the name stands for; nothing for any other name, which is then not one
    // of ours and is left alone.
    static std::optional<DatedFolder> FromName(std::string_view name);

    friend auto operator<=>(const DatedFolder&, const DatedFolder&) = default;
};

// How many versions are kept: dated folders older than `days` days, and beyond the newest
// `count` folders, are removed after a run. 0 sets no limit.
struct VersionLimits {
    int days = 0;
    int count = 0;

    bool operator==(const VersionLimits&) const = default;
};

// The names among `names` (the entries of the versions folder) of the dated folders that
// the limits remove, oldest first, once the run that made `justMade` is over. The folder just
// made is always kept, and counts as the newest; a name that is no dated folder is kept.
std::vector<std::string> DatedFoldersBeyondLimits(const std::vector<std::string>& names,
                                                  const std::string& justMade, LocalTime now,
                                                  VersionLimits limits);

// Where a replaced file is kept, from the target's root, names divided by "/": the versions
// folder, the dated folder, the listed folder's name and the file's path within it.
std::string VersionPath(const DatedFolder& dated, std::string_view folder,
                        std::string_view relativePath);

} // namespace velcrest
