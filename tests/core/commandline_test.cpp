#include "app/commandTail.h"
#include "job/commandline.h"

#include <gtest/gtest.h>

namespace velcrest {
namespace {

struct CommandLineCase {
    CopierCommandLine parts;
    std::string parameters;
};

TEST(CopierCommandLine, ComposesTheFivePartsWithOnlyTheFormatsQuotes) {
    const std::vector<CommandLineCase> cases = {
        {{"Copy", "C:\\Temp\\tmp5A1.tmp", "E:\\", "/OverwriteOlder", "/NoClose"},
         "Copy *\"C:\\Temp\\tmp5A1.tmp\" \"E:\\\" /OverwriteOlder /NoClose"},
        {{"Move", "/tmp/tmpAb12Cd.tmp", "/media/ann/My Stick/", "/SkipAll", "/Close"},
         "Move *\"/tmp/tmpAb12Cd.tmp\" \"/media/ann/My Stick/\" /SkipAll /Close"},
        // Values go in as stored: nothing trimmed, case-folded or escaped.
        {{" test ", "/tmp/a \"b\".tmp", "e:\\", "", "/NoClose"},
         " test  *\"/tmp/a \"b\".tmp\" \"e:\\\"  /NoClose"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.parts.parameters(), c.parameters);
    }
}

TEST(CopierCommandLine, ArgumentsAreTheSamePartsWithoutQuotes) {
    const CopierCommandLine parts{"Copy", "/tmp/my list.tmp", "/media/ann/My Stick/",
                                  "/OverwriteOlder", "/NoClose"};
    EXPECT_EQ(parts.arguments(),
              (std::vector<std::string>{"Copy", "*/tmp/my list.tmp", "/media/ann/My Stick/",
                                        "/OverwriteOlder", "/NoClose"}));
}

TEST(ArgumentsAfterProgramName, AreTheRestOfTheLineAsWritten) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"velcrest", ""},
        {"velcrest   ", ""},
        {"velcrest --run --when-mounted", "--run --when-mounted"},
        {"\"C:\\Program Files\\Velcrest\\velcrest.com\" --run", "--run"},
        {"\"C:\\My Tools\\velcrest\"\t \"a b\"  c", "\"a b\"  c"},
        {"\"unclosed name --run", ""},
        {"velcrest\t\"a \\\"quoted\\\" word\"", "\"a \\\"quoted\\\" word\""},
        {"", ""},
    };
    for (const auto& [line, rest] : cases) {
        EXPECT_EQ(ArgumentsAfterProgramName(line), rest) << line;
    }
}

} // namespace
} // namespace velcrest
