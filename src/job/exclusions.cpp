#include "job/exclusions.h"

#include "platform/unicode.h"

#include <algorithm>

namespace velcrest {

namespace {

constexpr char32_t kDivider = U'/';

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The names of a path divided by "/", without empty ones.
std::vector<std::u32string_view> NamesOf(std::u32string_view path) {
    std::vector<std::u32string_view> names;
    while (!path.empty()) {
        const std::size_t end = std::min(path.find(kDivider), path.size());
        if (end > 0) {
            names.push_back(path.substr(0, end));
        }
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return names;
}

// "*" matches any run of characters, "?" one character; nothing else is special. Backtracks
// to the last "*" only, so the time is bounded by the product of the two lengths.
bool MatchesWildcards(std::u32string_view pattern, std::u32string_view name) {
    constexpr std::size_t kNone = std::u32string_view::npos;
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = kNone;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        // A star in the pattern is a wildcard even where the name holds one too.
        if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != kNone) {
            p = star + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace

Exclusions::Exclusions(const std::vector<std::string>& patterns, NameRules rules) : rules_(rules) {
    for (const std::string& line : PatternLines(patterns)) {
        const std::u32string text = Comparable(line);
        Pattern pattern;
        pattern.foldersOnly = text.back() == kDivider;
        const std::u32string_view withoutEnd =
            std::u32string_view(text).substr(0, text.find_last_not_of(kDivider) + 1);
        pattern.anchored = withoutEnd.find(kDivider) != std::u32string_view::npos;
        for (const std::u32string_view name : NamesOf(withoutEnd)) {
            if (name != U".") {
                pattern.names.emplace_back(name);
            }
        }
        if (!pattern.names.empty()) {
            anyAnchored_ = anyAnchored_ || pattern.anchored;
            patterns_.push_back(std::move(pattern));
        }
    }
}

std::u32string Exclusions::Comparable(std::string_view text) const {
    std::u32string codePoints = Utf8ToCodePoints(text);
    if (rules_.backslashDivides) {
        std::replace(codePoints.begin(), codePoints.end(), U'\\', kDivider);
    }
    return rules_.letterCase == LetterCase::Ignored ? UpperCased(std::move(codePoints))
                                                    : codePoints;
}

bool Exclusions::Excludes(std::string_view relativePath, bool isFolder) const {
    if (patterns_.empty()) {
        return false;
    }
    // Without a path among the patterns only the item's own name is needed.
    if (!anyAnchored_) {
        const std::size_t divider =
            relativePath.find_last_of(rules_.backslashDivides ? "/\\" : "/");
        relativePath.remove_prefix(divider == std::string_view::npos ? 0 : divider + 1);
    }
    const std::u32string path = Comparable(relativePath);
    const std::vector<std::u32string_view> names = NamesOf(path);
    if (names.empty()) {
        return false;
    }
    return std::any_of(patterns_.begin(), patterns_.end(), [&](const Pattern& pattern) {
        return (isFolder || !pattern.foldersOnly) && Matches(pattern, names);
    });
}

bool Exclusions::Matches(const Pattern& pattern, const std::vector<std::u32string_view>& names) {
    if (!pattern.anchored) {
        return MatchesWildcards(pattern.names.front(), names.back());
    }
    return pattern.names.size() == names.size() &&
           std::equal(pattern.names.begin(), pattern.names.end(), names.begin(),
                      [](const std::u32string& wanted, std::u32string_view name) {
                          return MatchesWildcards(wanted, name);
                      });
}

std::vector<std::string> PatternLines(const std::vector<std::string>& lines) {
    std::vector<std::string> patterns;
    for (std::string_view text : lines) {
        while (!text.empty()) {
            const std::size_t end = std::min(text.find('\n'), text.size());
            if (const std::string_view pattern = Trimmed(text.substr(0, end)); !pattern.empty()) {
                patterns.emplace_back(pattern);
            }
            text.remove_prefix(std::min(end + 1, text.size()));
        }
    }
    return patterns;
}

} // namespace velcrest
