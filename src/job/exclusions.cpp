/*
 * Turns exclusion patterns into prepared globs once, then tests relative paths against them. The
 * constructor splits its lines with PatternLines, converts each with Comparable and puts the
 * result into named_ (one name, tried at any depth) or anchored_ (a whole path from the listed
 * folder). Excludes sends the item's names through the same Comparable, so both sides follow the
 * same rules for case and dividers. anchoredDepths_ tells it when the last name alone decides and
 * the rest of the path need not be converted.
 */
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
    // A carriage return is cut at the end alone, where CR LF leaves it once PatternLines has split
    // at the line feed.
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The names of a path divided by "/", without empty ones.
std::vector<std::u32string_view> NamesOf(std::u32string_view path) {
    // The names are views into the caller's text, which has to outlive them.
    std::vector<std::u32string_view> names;
    names.reserve(static_cast<std::size_t>(std::count(path.begin(), path.end(), kDivider)) + 1);
    while (!path.empty()) {
        const std::size_t end = std::min(path.find(kDivider), path.size());
        if (end > 0) {
            names.push_back(path.substr(0, end));
        }
        // The last name may have no divider after it: end is then the size, and end + 1 would go
        // past the view, which remove_prefix does not allow.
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
            // After a mismatch the star takes one more character and the rest of the pattern is
            // tried again. With "a*bc" and "abxbc" the first try fails at n = 2; the star then
            // takes "b", then "bx", and "bc" matches from n = 3.
            p = star + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over can stand for nothing, but anything else left means no
    // match.
    while (p < pattern.size() && pattern[p] == U'*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace

// The shape stays Wildcards, its default, unless a cheaper one fits. "*.tmp" becomes StarFirst
// with the literal ".tmp", and a lone "*" StarFirst with an empty literal, which fits any name;
// "a*b", "*a*" and patterns with "?" go to the full search.
Exclusions::Glob::Glob(std::u32string_view pattern) : text(pattern) {
    const std::size_t stars = static_cast<std::size_t>(std::count(text.begin(), text.end(), U'*'));
    const bool questionMarks = text.find(U'?') != std::u32string::npos;
    if (stars == 0 && !questionMarks) {
        shape = Shape::Plain;
    } else if (stars == 1 && !questionMarks && (text.front() == U'*' || text.back() == U'*')) {
        shape = text.front() == U'*' ? Shape::StarFirst : Shape::StarLast;
        literal = text.front() == U'*' ? text.substr(1) : text.substr(0, text.size() - 1);
    }
}

bool Exclusions::Glob::Matches(std::u32string_view name) const {
    switch (shape) {
    case Shape::Plain:
        return name == text;
    case Shape::StarFirst:
        return name.ends_with(literal);
    case Shape::StarLast:
        return name.starts_with(literal);
    case Shape::Wildcards:
        break;
    }
    return MatchesWildcards(text, name);
}

Exclusions::Exclusions(const std::vector<std::string>& patterns, NameRules rules) : rules_(rules) {
    for (const std::string& line : PatternLines(patterns)) {
        const std::u32string text = Comparable(line);
        Pattern pattern;
        pattern.foldersOnly = text.back() == kDivider;
        // For a pattern of dividers alone find_last_not_of gives npos, and npos + 1 wraps to 0:
        // the view is empty, no names come of it and the pattern is dropped below.
        const std::u32string_view withoutEnd =
            std::u32string_view(text).substr(0, text.find_last_not_of(kDivider) + 1);
        // Trailing dividers are gone by now, so "build/" is not anchored, while "/build/" and
        // "./build" are and match at depth 1 alone.
        const bool anchored = withoutEnd.find(kDivider) != std::u32string_view::npos;
        for (const std::u32string_view name : NamesOf(withoutEnd)) {
            if (name != U".") {
                pattern.names.emplace_back(name);
            }
        }
        if (pattern.names.empty()) {
            continue;
        }
        if (!anchored) {
            named_.push_back(std::move(pattern));
            continue;
        }
        const std::size_t depth = pattern.names.size();
        // The depth is an index, so depth + 1 entries are needed: "Photos/cache/" sets entry 2 of
        // at least 3. Taking the maximum keeps a shorter pattern from cutting off the entries of a
        // longer one.
        anchoredDepths_.resize(std::max(anchoredDepths_.size(), depth + 1));
        anchoredDepths_[depth] = true;
        anchored_.push_back(std::move(pattern));
    }
}

std::u32string Exclusions::Comparable(std::string_view text) const {
    // Most names are ASCII: their code points are their bytes.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    std::u32string codePoints =
        ascii ? std::u32string(text.begin(), text.end()) : Utf8ToCodePoints(text);
    if (rules_.backslashDivides) {
        std::replace(codePoints.begin(), codePoints.end(), U'\\', kDivider);
    }
    if (rules_.letterCase == LetterCase::Ignored) {
        return UpperCased(std::move(codePoints));
    }
    return codePoints;
}

// Most items meet only the patterns of a name, and only their own name is read; the whole
// path is read where an anchored pattern has as many names.
bool Exclusions::Excludes(std::string_view relativePath, bool isFolder) const {
    const auto isDivider = [this](char c) {
        return c == '/' || (c == '\\' && rules_.backslashDivides);
    };
    std::size_t depth = 0;
    std::size_t lastStart = 0;
    std::size_t lastEnd = 0;
    // One pass counts the names and marks the last, ignoring repeated and trailing dividers:
    // "Photos//cache/" gives depth 2 and "cache". Looking at bytes is enough, as no byte of a
    // multi-byte UTF-8 character equals a divider.
    for (std::size_t at = 0; at < relativePath.size(); ++at) {
        if (isDivider(relativePath[at])) {
            continue;
        }
        if (at == 0 || isDivider(relativePath[at - 1])) {
            ++depth;
            lastStart = at;
        }
        lastEnd = at + 1;
    }
    const std::string_view last = relativePath.substr(lastStart, lastEnd - lastStart);
    // Returning here also ensures that names.back() below has a name to give.
    if (depth == 0) {
        return false;
    }
    if (depth >= anchoredDepths_.size() || !anchoredDepths_[depth]) {
        return MatchesNamed(Comparable(last), isFolder);
    }
    const std::u32string path = Comparable(relativePath);
    const std::vector<std::u32string_view> names = NamesOf(path);
    return MatchesNamed(names.back(), isFolder) || MatchesAnchored(names, isFolder);
}

bool Exclusions::MatchesNamed(std::u32string_view name, bool isFolder) const {
    return std::any_of(named_.begin(), named_.end(), [&](const Pattern& pattern) {
        return pattern.Applies(isFolder) && pattern.names.front().Matches(name);
    });
}

bool Exclusions::MatchesAnchored(const std::vector<std::u32string_view>& names,
                                 bool isFolder) const {
    return std::any_of(anchored_.begin(), anchored_.end(), [&](const Pattern& pattern) {
        // The sizes are compared first because std::equal reads as many names as the pattern has.
        return pattern.Applies(isFolder) && pattern.names.size() == names.size() &&
               std::equal(pattern.names.begin(), pattern.names.end(), names.begin(),
                          [](const Glob& wanted, std::u32string_view name) {
                              return wanted.Matches(name);
                          });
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
