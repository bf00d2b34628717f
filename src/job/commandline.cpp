/*
 * Checks the copier's words ignoring letter case and composes its command line in two forms from
 * the same fields, one quoted string and one list of unquoted arguments. Both forms take
 * velcrest-copy's own switches from OwnSwitches, so a switch added there reaches both.
 */
#include "job/commandline.h"

#include "platform/paths.h"

#include <algorithm>

namespace velcrest {

namespace {

// ASCII letters only, whatever the locale; other bytes stay as they are.
char Lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return Lowered(x) == Lowered(y); });
}

} // namespace

bool IsOneOf(const std::string& word, std::span<const std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&word](std::string_view known) { return SameIgnoringCase(word, known); });
}

std::string Enumeration(std::span<const std::string_view> words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The separator goes before each word but the first: three words give "A, B and C", two
        // give "A and B", none an empty text.
        text += i == 0 ? "" : i + 1 == words.size() ? " and " : ", ";
        text += words[i];
    }
    return text;
}

bool IsVelcrestCopy(const std::string& executable) {
    const std::string name = ExtractFileName(executable);
    return SameName(name, "velcrest-copy") || SameName(name, "velcrest-copy.exe");
}

std::string CopierCommandLine::parameters() const {
    std::string line = operation + " *\"" + listFile + "\" \"" + targetRoot + "\" " +
                       existingFileSwitch + " " + closeSwitch;
    for (const OwnSwitch& own : OwnSwitches()) {
        // An empty path leaves the bare name, as in /KeepVersions; empty quotes are not written.
        line += " " + own.name + (own.path.empty() ? "" : "\"" + own.path + "\"");
    }
    return line;
}

std::vector<std::string> CopierCommandLine::arguments() const {
    std::vector<std::string> parts{operation, "*" + listFile, targetRoot, existingFileSwitch,
                                   closeSwitch};
    for (const OwnSwitch& own : OwnSwitches()) {
        parts.push_back(own.name + own.path);
    }
    return parts;
}

std::vector<CopierCommandLine::OwnSwitch> CopierCommandLine::OwnSwitches() const {
    std::vector<OwnSwitch> switches;
    if (keepVersions) {
        switches.push_back({"/KeepVersions", ""});
        // Limits count only with keepVersions set; 0 writes no switch, so 30 days and count 0 give
        // /KeepVersions /KeepDays:30.
        if (limits.days > 0) {
            switches.push_back({"/KeepDays:" + std::to_string(limits.days), ""});
        }
        if (limits.count > 0) {
            switches.push_back({"/KeepCount:" + std::to_string(limits.count), ""});
        }
    }
    if (!excludeFile.empty()) {
        switches.push_back({"/Exclude:", excludeFile});
    }
    if (!fromVersion.empty()) {
        switches.push_back({"/FromVersion:", fromVersion});
    }
    return switches;
}

} // namespace velcrest
