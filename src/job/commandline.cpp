#include "job/commandline.h"

#include <algorithm>

namespace velcrest {

namespace {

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
        text += i == 0 ? "" : i + 1 == words.size() ? " and " : ", ";
        text += words[i];
    }
    return text;
}

std::string CopierCommandLine::parameters() const {
    return operation + " *\"" + listFile + "\" \"" + targetRoot + "\" " + existingFileSwitch + " " +
           closeSwitch;
}

std::vector<std::string> CopierCommandLine::arguments() const {
    return {operation, "*" + listFile, targetRoot, existingFileSwitch, closeSwitch};
}

} // namespace velcrest
