// velcrest-copy.exe's window, driven in this process: the program's own template, buttons
// and keys through the dialog manager, the job on real files in a temporary folder.
#include "builtprogram.h"
#include "copier/copywindow.h"
#include "endings.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "trees.h"
#include "ui/win32/copyWindow.h"
#include "ui/win32/copyWindowResource.h"
#include "windriver.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
using copier::ExistingMode;
using copier::Request;
using copier::Win32CopyWindow;

class CopyWindowTest : public testing::Test {
protected:
    CopyWindowTest() {
        test::MakeFile(src / "Photos" / "a.txt", "a");
        test::MakeFile(src / "Photos" / "sub" / "b.bin", test::Bytes(100000, 1));
        fs::create_directories(dst);
    }

    Request MakeRequest(bool closeWhenDone, ExistingMode existing = ExistingMode::OverwriteOlder) {
        Request request;
        request.job.listFile =
            test::Utf8(test::WriteList(temp.path() / "tmpList.tmp", {test::Utf8(src / "Photos")}));
        request.job.target = test::Utf8(dst) + "\\";
        request.job.existing = existing;
        request.closeWhenDone = closeWhenDone;
        return request;
    }

    // The window's messages handled as the program's loop does, until `done` holds or the
    // window is gone. The limit only stops a job that hangs: Wine is slow on a loaded machine.
    static bool PumpUntil(Win32CopyWindow& window, const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!done() && window.Handle() != nullptr && std::chrono::steady_clock::now() < limit) {
            const HWND dialog = window.Handle();
            test::Pump([dialog](MSG& msg) { return IsDialogMessageW(dialog, &msg) != 0; });
            Sleep(5);
        }
        return done();
    }

    static std::string Status(const Win32CopyWindow& window) {
        return test::ItemText(window.Handle(), IDT_COPY_STATUS);
    }

    static int Bar(const Win32CopyWindow& window) {
        return static_cast<int>(
            SendDlgItemMessageW(window.Handle(), IDP_COPY_PROGRESS, PBM_GETPOS, 0, 0));
    }

    static bool Visible(const Win32CopyWindow& window, int id) {
        return IsWindowVisible(GetDlgItem(window.Handle(), id)) != 0;
    }

    // A window whose job is held paused before it starts, as a user pauses at once.
    void StartPaused(Win32CopyWindow& window) {
        const HWND dialog = window.Create();
        ShowWindow(dialog, SW_SHOWNORMAL);
        test::PressButton(dialog, IDB_COPY_PAUSE);
        EXPECT_EQ(test::ItemText(dialog, IDB_COPY_PAUSE), "&Resume");
        window.Start();
        ASSERT_TRUE(PumpUntil(window, [&] { return Status(window).starts_with("Paused 0%"); }))
            << Status(window);
    }

    const test::TempDir temp;
    const fs::path src = temp.path() / "src";
    const fs::path dst = temp.path() / "dst";
};

// velcrest-copy.exe started with a wrong command line and no --no-window: a message box
// says what is wrong, with the usage, and the program ends with status 2 once it is read.
TEST(CopyProgram, AWrongCommandLineIsToldInAMessageBoxAndEndsWithStatusTwo) {
    SetEnvironmentVariableW(L"VELCREST_COPY_NO_WINDOW", nullptr);
    std::wstring commandLine =
        L"\"" + win32::Widen(test::BuiltProgram(VELCREST_COPY_PROGRAM)) + L"\" Copy /Frobnicate";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
        << GetLastError();
    CloseHandle(process.hThread);

    HWND box = nullptr;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (box == nullptr && std::chrono::steady_clock::now() < limit &&
           WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
        box = FindWindowW(L"#32770", win32::Widen(copier::CopyWindow::kCaption).c_str());
    }
    std::string text;
    if (box != nullptr) {
        constexpr int kMessageText = 0xFFFF;
        text = test::ItemText(box, kMessageText);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    if (!ended) {
        TerminateProcess(process.hProcess, 99);
    }
    CloseHandle(process.hProcess);

    ASSERT_NE(box, nullptr) << "no message box came";
    EXPECT_TRUE(ended);
    EXPECT_EQ(status, 2u);
    EXPECT_NE(text.find("/Frobnicate"), std::string::npos) << text;
    EXPECT_NE(text.find("Usage: velcrest-copy"), std::string::npos) << text;
}

TEST_F(CopyWindowTest, OpensAtItsDesignSizeScaledToTheDpiWithItsFirstTexts) {
    Win32CopyWindow window(MakeRequest(false));
    const HWND dialog = window.Create();
    EXPECT_EQ(test::Text(dialog), "Velcrest Copy");
    EXPECT_EQ(test::ItemText(dialog, IDT_COPY_HEADER), "Copying to " + test::Utf8(dst) + "\\");
    EXPECT_EQ(Status(window), "Counting the files...");
    EXPECT_EQ(test::ItemText(dialog, IDB_COPY_PAUSE), "&Pause");
    EXPECT_EQ(test::ItemText(dialog, IDB_COPY_CANCEL), "&Cancel");
    EXPECT_FALSE(Visible(window, IDT_COPY_NOTES));
    const UINT dpi = GetDpiForWindow(dialog);
    RECT frame{};
    GetWindowRect(dialog, &frame);
    EXPECT_EQ(frame.right - frame.left, MulDiv(640, static_cast<int>(dpi), 96));
    EXPECT_EQ(frame.bottom - frame.top, MulDiv(420, static_cast<int>(dpi), 96));
    // The failed files' pane lies within the tabs' page.
    RECT tabs{};
    RECT pane{};
    GetWindowRect(GetDlgItem(dialog, IDC_COPY_ISSUES), &tabs);
    GetWindowRect(GetDlgItem(dialog, IDE_COPY_FAILED), &pane);
    EXPECT_GT(pane.top, tabs.top);
    EXPECT_LE(pane.bottom, tabs.bottom);
}

// Moved onto a monitor of a quarter more DPI (Wine has one monitor: the system's message is
// sent as Windows sends it), the window takes the size the system suggests and its controls
// grow with it: their sizes and their margins by a quarter. (The screen here holds no window
// of twice the size.)
TEST_F(CopyWindowTest, FollowsAMoveToAMonitorOfAnotherDpi) {
    Win32CopyWindow window(MakeRequest(false));
    const HWND dialog = window.Create();
    const auto placeOf = [dialog](int id) {
        RECT client{};
        GetClientRect(dialog, &client);
        RECT item{};
        GetWindowRect(GetDlgItem(dialog, id), &item);
        MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&item), 2);
        // Width, height, and the margins to the client's right and bottom edges.
        return std::array<long, 4>{item.right - item.left, item.bottom - item.top,
                                   client.right - item.right, client.bottom - item.bottom};
    };
    const std::array<long, 4> before = placeOf(IDB_COPY_CANCEL);
    const UINT dpi = GetDpiForWindow(dialog);
    RECT frame{};
    GetWindowRect(dialog, &frame);
    const auto grow = [](long length) { return length * 5 / 4; };
    RECT suggested{frame.left, frame.top, frame.left + grow(frame.right - frame.left),
                   frame.top + grow(frame.bottom - frame.top)};

    SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(grow(dpi), grow(dpi)),
                 reinterpret_cast<LPARAM>(&suggested));

    RECT after{};
    GetWindowRect(dialog, &after);
    EXPECT_EQ(after.right - after.left, suggested.right - suggested.left);
    EXPECT_EQ(after.bottom - after.top, suggested.bottom - suggested.top);
    const std::array<long, 4> grown = placeOf(IDB_COPY_CANCEL);
    for (std::size_t i = 0; i < grown.size(); ++i) {
        EXPECT_NEAR(grown[i], grow(before[i]), 2) << "measure " << i;
    }
}

class Endings : public CopyWindowTest, public testing::WithParamInterface<test::Ending> {};

// /Close closes the window only when every file succeeded; a finished one is closed with Enter
// on its focused Close button.
TEST_P(Endings, CloseTheWindowOnlyWhenAskedAndEverythingSucceeded) {
    const test::Ending& ending = GetParam();
    if (ending.aFileFails) {
        fs::create_directories(dst / "Photos" / "a.txt");
    }
    Win32CopyWindow window(MakeRequest(ending.closeWhenDone, ExistingMode::OverwriteAll));
    const HWND dialog = window.Create();
    ShowWindow(dialog, SW_SHOWNORMAL);
    window.Start();
    ASSERT_TRUE(PumpUntil(window, [&] { return window.Finished(); }));
    EXPECT_EQ(window.ExitStatus(), ending.aFileFails ? 1 : 0);
    if (ending.closes) {
        EXPECT_EQ(window.Handle(), nullptr);
        return;
    }
    ASSERT_NE(window.Handle(), nullptr);
    EXPECT_EQ(Status(window), ending.status);
    EXPECT_EQ(Bar(window), 1000);
    EXPECT_EQ(test::ItemText(dialog, IDB_COPY_CANCEL), "&Close");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDB_COPY_PAUSE)));
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDB_COPY_CANCEL));
    EXPECT_FALSE(Visible(window, IDT_COPY_CURRENT_FILE));
    EXPECT_FALSE(Visible(window, IDT_COPY_SPEED));
    if (ending.aFileFails) {
        EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_COPY_ISSUES, TCM_GETCURSEL, 0, 0), 0);
        EXPECT_TRUE(Visible(window, IDE_COPY_FAILED));
        const std::vector<std::string> failed = test::Lines(GetDlgItem(dialog, IDE_COPY_FAILED));
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_NE(failed[0].find("A folder of the same name is in the way"), std::string::npos)
            << failed[0];
        // The other tab, chosen with the keyboard, shows its own pane.
        SendMessageW(dialog, WM_NEXTDLGCTL,
                     reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_COPY_ISSUES)), TRUE);
        test::PressKey(dialog, VK_RIGHT);
        EXPECT_TRUE(Visible(window, IDE_COPY_SKIPPED));
        EXPECT_FALSE(Visible(window, IDE_COPY_FAILED));
        SendMessageW(dialog, WM_NEXTDLGCTL,
                     reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDB_COPY_CANCEL)), TRUE);
    }
    test::PressKey(dialog, VK_RETURN);
    EXPECT_EQ(window.Handle(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, Endings, testing::ValuesIn(test::CopyWindowEndings()),
                         test::EndingName);

// Esc leaves a running job alone; Cancel stops it, the bar stays where it got, and Esc then
// closes the window.
TEST_F(CopyWindowTest, PauseEscapeAndCancel) {
    Win32CopyWindow window(MakeRequest(false));
    StartPaused(window);
    EXPECT_FALSE(fs::exists(dst / "Photos" / "a.txt"));
    test::PressKey(window.Handle(), VK_ESCAPE);
    ASSERT_NE(window.Handle(), nullptr);
    EXPECT_FALSE(window.Finished());

    test::PressButton(window.Handle(), IDB_COPY_CANCEL);
    ASSERT_TRUE(PumpUntil(window, [&] { return window.Finished(); }));
    EXPECT_EQ(Status(window), "Cancelled: 0 files copied.");
    EXPECT_LT(Bar(window), 1000);
    EXPECT_EQ(window.ExitStatus(), 1);
    EXPECT_FALSE(fs::exists(dst / "Photos" / "a.txt"));
    test::PressKey(window.Handle(), VK_ESCAPE);
    EXPECT_EQ(window.Handle(), nullptr);
}

TEST_F(CopyWindowTest, ResumeLetsAPausedJobFinish) {
    Win32CopyWindow window(MakeRequest(false));
    StartPaused(window);
    test::PressButton(window.Handle(), IDB_COPY_PAUSE);
    EXPECT_EQ(test::ItemText(window.Handle(), IDB_COPY_PAUSE), "&Pause");
    ASSERT_TRUE(PumpUntil(window, [&] { return window.Finished(); }));
    EXPECT_EQ(window.ExitStatus(), 0) << Status(window);
    EXPECT_EQ(test::ReadFileBytes(dst / "Photos" / "sub" / "b.bin"), test::Bytes(100000, 1));
}

// The close box of a running job cancels it; the window goes once the job has stopped.
TEST_F(CopyWindowTest, TheCloseBoxCancelsARunningJobAndClosesOnceItStopped) {
    Win32CopyWindow window(MakeRequest(false));
    StartPaused(window);
    SendMessageW(window.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(window.control().Cancelled());
    ASSERT_TRUE(PumpUntil(window, [&] { return window.Handle() == nullptr; }));
    EXPECT_TRUE(window.Finished());
    EXPECT_EQ(window.ExitStatus(), 1);
    EXPECT_FALSE(fs::exists(dst / "Photos" / "a.txt"));
}

// The user logging off: the session may end, and the job has stopped, its end known, before
// the program is ended with it.
TEST_F(CopyWindowTest, TheSessionEndingStopsTheJobBeforeTheProgramEnds) {
    Win32CopyWindow window(MakeRequest(false));
    StartPaused(window);
    EXPECT_NE(SendMessageW(window.Handle(), WM_QUERYENDSESSION, 0, 0), 0);
    SendMessageW(window.Handle(), WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(window.Finished());
    EXPECT_EQ(window.ExitStatus(), 1);
    EXPECT_EQ(window.Handle(), nullptr);
}

} // namespace
} // namespace velcrest
