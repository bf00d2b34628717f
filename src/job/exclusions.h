#pragma once

#include "platform/paths.h"

#include <string>
#include <string_view>
#include <vector>

namespace velcrest {

// What a backup leaves out of the listed folders, as the user writes it, one pattern a line:
// - a name ("Thumbs.db") leaves out every file and folder of that name, at any depth;
// - "*" stands for any run of characters within a name, "?" for one character ("*.tmp");
// - a trailing "/" names folders alone ("node_modules/", ".cache/");
// - a pattern with a "/" before its end is a path from the listed folder ("Photos/cache/"),
//   and a leading "/" ties a single name to the listed folder ("/build/").
// Names are compared by the given rules (by default this platform's: exactly on Linux,
// ignoring letter case on Windows, where "\" divides a pattern as "/" does).
class Exclusions {
public:
    Exclusions() = default;
    explicit Exclusions(const std::vector<std::string>& patterns,
                        NameRules rules = PlatformNameRules());

    bool empty() const { return patterns_.empty(); }

    // Whether the item at `relativePath` is left out: its names from the listed folder down,
    // divided by "/" (the listed folder itself is never left out). Only the item itself is
    // looked at: a walk does not enter a folder that is left out, and so leaves out all of it.
    bool Excludes(std::string_view relativePath, bool isFolder) const;

private:
    struct Pattern {
        std::vector<std::u32string> names; // one name, or the path's names when anchored
        bool anchored = false;
        bool foldersOnly = false;
    };

    std::u32string Comparable(std::string_view text) const;
    static bool Matches(const Pattern& pattern, const std::vector<std::u32string_view>& names);

    std::vector<Pattern> patterns_;
    NameRules rules_;
    bool anyAnchored_ = false;
};

// The patterns of the given lines: a line may hold several, one a line (LF or CR LF); the
// blanks around each and blank lines go.
std::vector<std::string> PatternLines(const std::vector<std::string>& lines);

} // namespace velcrest
