#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velcrest::test {

// How a copy window's job ends, for the window's behaviour and for each of its views: with
// or without /Close, with or without a file that fails, whether the window closes itself
// and what it says.
struct Ending {
    std::string name;
    bool closeWhenDone;
    bool aFileFails;
    bool closes;
    std::string status;
};

inline void PrintTo(const Ending& ending, std::ostream* os) {
    *os << ending.name;
}

inline std::vector<Ending> CopyWindowEndings() {
    return {
        {"CloseAndSuccess", true, false, true, "Done: 2 files copied."},
        {"CloseAndAFailure", true, true, false, "Finished with errors: 1 file copied, 1 failed."},
        {"NoCloseAndSuccess", false, false, false, "Done: 2 files copied."}};
}

inline std::string EndingName(const testing::TestParamInfo<Ending>& info) {
    return info.param.name;
}

} // namespace velcrest::test
