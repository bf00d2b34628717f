/*
 * Turns a run's moment into a folder name and back, and picks the dated folders that the limits
 * remove. Name() writes the text, and FromName() reads it by fixed positions and then has
 * IsRealMoment() refuse dates the calendar lacks. DatedFoldersBeyondLimits() puts each name
 * through FromName(), sorts those that parse and applies both limits to that order. It returns
 * names and deletes nothing itself.
 */
#include "job/versions.h"

#include "job/calendar.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

namespace velcrest {

namespace {

// Used for its length alone, 17 characters; a number suffix starts right after it.
constexpr std::string_view kDatedForm = "0000-00-00 000000";

// The number that `count` digits at `at` stand for; nothing when one is not a digit.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    // The range is not checked here, so callers make sure that `at + count` stays within the text.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// " (2)" and on: a number from 2 without leading zeros, at most six digits.
std::optional<int> NumberSuffix(std::string_view suffix) {
    if (suffix.empty()) {
        // Name() writes no suffix for number 1, so an absent suffix reads as 1 and " (1)" is
        // refused below.
        return 1;
    }
    if (suffix.size() < 4 || suffix.size() > 9 || !suffix.starts_with(" (") ||
        suffix.back() != ')' || suffix[2] == '0') {
        return std::nullopt;
    }
    // Space and brackets take three characters: " (12)" has size 5, which leaves 2 digits from
    // position 2. The six-digit cap keeps the value within an int.
    const auto number = Digits(suffix, 2, suffix.size() - 3);
    return number && *number >= 2 ? number : std::nullopt;
}

bool IsRealMoment(const LocalTime& t) {
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59) {
        return false;
    }
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    // Going to a day count and back moves an impossible date: 31 April returns as 1 May, and 1 is
    // not 31.
    CivilFromDays(
        DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)), year,
        month, day);
    return static_cast<int>(day) == t.day; // the 31st of a month of 30 days moves on
}

// Seconds on the local clock from 1970-01-01: a change of summer time is an hour off, which
// a limit in days does not feel.
std::int64_t ClockSeconds(const LocalTime& t) {
    return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) *
               86400 +
           t.hour * 3600 + t.minute * 60 + t.second;
}

} // namespace

std::string DatedFolder::Name() const {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d%02d%02d", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
    std::string name = text;
    if (number > 1) {
        name += " (" + std::to_string(number) + ")";
    }
    return name;
}

std::optional<DatedFolder> DatedFolder::FromName(std::string_view name) {
    // This comes first because the fixed positions read below, and substr(), need at least 17
    // characters.
    if (name.size() < kDatedForm.size()) {
        return std::nullopt;
    }
    for (const std::size_t at : {4u, 7u}) {
        if (name[at] != '-') {
            return std::nullopt;
        }
    }
    const auto year = Digits(name, 0, 4);
    const auto month = Digits(name, 5, 2);
    const auto day = Digits(name, 8, 2);
    const auto hour = Digits(name, 11, 2);
    const auto minute = Digits(name, 13, 2);
    const auto second = Digits(name, 15, 2);
    const auto number = NumberSuffix(name.substr(kDatedForm.size()));
    if (name[10] != ' ' || !year || !month || !day || !hour || !minute || !second || !number) {
        return std::nullopt;
    }
    const DatedFolder dated{{*year, *month, *day, *hour, *minute, *second}, *number};
    return IsRealMoment(dated.time) ? std::optional(dated) : std::nullopt;
}

std::vector<std::string> DatedFoldersBeyondLimits(const std::vector<std::string>& names,
                                                  const std::string& justMade, LocalTime now,
                                                  VersionLimits limits) {
    std::vector<std::pair<DatedFolder, std::string>> others;
    for (const std::string& name : names) {
        if (name == justMade) {
            continue;
        }
        if (const auto dated = DatedFolder::FromName(name)) {
            others.emplace_back(*dated, name);
        }
    }
    // Oldest first by time, then by number, so " (2)" comes before " (10)", which sorting the
    // names as text would reverse.
    std::sort(others.begin(), others.end());

    // The folder just made takes one of the places the count leaves.
    const std::size_t othersKept =
        limits.count <= 0 ? others.size()
                          : static_cast<std::size_t>(limits.count) - (justMade.empty() ? 0 : 1);
    // With a count of 3, a folder just made and five others, two others are kept and the three
    // oldest go. The min() keeps the unsigned subtraction from wrapping when fewer exist than may
    // stay.
    const std::size_t beyondCount = others.size() - std::min(others.size(), othersKept);
    // Without a day limit nothing is below the smallest value, so no folder counts as too old. A
    // folder exactly `days` days old stays.
    const std::int64_t oldestKept = limits.days <= 0
                                        ? std::numeric_limits<std::int64_t>::min()
                                        : ClockSeconds(now) - std::int64_t{limits.days} * 86400;

    std::vector<std::string> removed;
    for (std::size_t i = 0; i < others.size(); ++i) {
        // Breaking either limit is enough for removal.
        if (i < beyondCount || ClockSeconds(others[i].first.time) < oldestKept) {
            removed.push_back(others[i].second);
        }
    }
    return removed;
}

std::string VersionPath(const DatedFolder& dated, std::string_view folder,
                        std::string_view relativePath) {
    // Held in a variable because the loop's view points into it.
    const std::string datedName = dated.Name();
    std::string path(kVersionsFolder);
    for (const std::string_view name : {std::string_view(datedName), folder, relativePath}) {
        path += '/';
        path += name;
    }
    return path;
}

} // namespace velcrest
