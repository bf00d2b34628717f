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

    bool empty() const { return named_.empty() && anchored_.empty(); }

    // Whether the item at `relativePath` is left out: its names from the listed folder down,
    // divided by "/" (the listed folder itself is never left out). Only the item itself is
    // looked at: a walk does not enter a folder that is left out, and so leaves out all of it.
    bool Excludes(std::string_view relativePath, bool isFolder) const;

private:
    // One name of a pattern, with the shape of its wildcards: most patterns are a plain name,
    // or a star before or after one, which need no search.
    struct Glob {
        enum class Shape { Plain, StarFirst, StarLast, Wildcards };
        std::u32string text;
        std::u32string literal; // the text without its star, for the shapes with one
        Shape shape = Shape::Wildcards;

        explicit Glob(std::u32string_view pattern);
        bool Matches(std::u32string_view name) const;
    };

    struct Pattern {
        std::vector<Glob> names; // one name, or the path's names when anchored
        bool foldersOnly = false;

        bool Applies(bool isFolder) const { return isFolder || !foldersOnly; }
    };

    std::u32string Comparable(std::string_view text) const;
    bool MatchesNamed(std::u32string_view name, bool isFolder) const;
    bool MatchesAnchored(const std::vector<std::u32string_view>& names, bool isFolder) const;

    std::vector<Pattern> named_;    // a name alone, matched at any depth
    std::vector<Pattern> anchored_; // a path from the listed folder
    // Whether an anchored pattern has as many names as the index.
    std::vector<bool> anchoredDepths_;
    NameRules rules_;
};

// The patterns of the given lines: a line may hold several, one a line (LF or CR LF); the
// blanks around each and blank lines go.
std::vector<std::string> PatternLines(const std::vector<std::string>& lines);

} // namespace velcrest
