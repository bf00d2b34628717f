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

} // namespace
} // namespace velcrest
