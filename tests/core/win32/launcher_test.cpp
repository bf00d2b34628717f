/*
 * Starts a recording program through LaunchProgram and compares the command line and list bytes it
 * saw with those the test composed. The return value is the error text, so nullopt means that the
 * start succeeded.
 */
#include "copierrecord.h"
#include "job/commandline.h"
#include "platform/launcher.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "wintest.h"

#include <gtest/gtest.h>

#include <string>

namespace velcrest {
namespace {

TEST(Launcher, TheShellStartsTheProgramWithTheParametersExactlyAsComposed) {
    const test::TempDir dir;
    const std::string list = win32::Narrow((dir.path() / "tmp1A2.tmp").wstring());
    test::WriteFileBytes(dir.path() / "tmp1A2.tmp", "C:\\Data\\Photos\r\n");
    const std::string copier = test::BuiltProgram(VELCREST_RECORDING_COPIER);

    // The last case has double and trailing blanks and a backslash before a quote, which would
    // come out changed if the parameters were split and joined again on the way.
    const std::string cases[] = {
        CopierCommandLine{"Copy", list, "E:\\", "/OverwriteOlder", "/NoClose"}.parameters(),
        CopierCommandLine{"Test", list, "e:\\", "/RenameDestination", "/Close"}.parameters(),
        "Move  *\"" + list + "\" \"Müsik Видео\\\"  trailing  ",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A record for each round, so that an earlier one cannot pass for this one's.
        const auto record = dir.path() / ("record" + std::to_string(i));
        test::SetEnv("VELCREST_RECORD", win32::Narrow(record.wstring()));

        EXPECT_EQ(LaunchProgram({copier, {}, cases[i]}), std::nullopt) << cases[i];

        const auto seen = test::AwaitCopierRecord(record);
        ASSERT_TRUE(seen) << cases[i];
        EXPECT_EQ(seen->commandLine, cases[i]);
        EXPECT_EQ(seen->listBytes, "C:\\Data\\Photos\r\n") << cases[i];
    }
}

TEST(Launcher, AProgramThatCannotBeStartedIsReportedWithTheSystemsReason) {
    const test::TempDir dir;
    const auto failure =
        LaunchProgram({win32::Narrow((dir.path() / "missing.exe").wstring()), {}, "Copy"});
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, win32::SystemMessage(ERROR_FILE_NOT_FOUND));
}

} // namespace
} // namespace velcrest
