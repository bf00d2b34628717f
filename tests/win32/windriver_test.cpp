// The driver of these tests itself: keys reach the window they are meant for whatever window
// is in front, and a modal window that nothing closes fails its test instead of holding the
// suite.
#include "teststore.h"
#include "ui/win32/resource.h"
#include "ui/win32/settingsForm.h"
#include "windriver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

namespace velcrest {
namespace {

// A window of another thread, with a message queue of its own as another program has,
// brought in front: this thread is left with no active window and no focus.
class WindowInFront {
public:
    WindowInFront() {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, ready] {
            threadId_ = GetCurrentThreadId();
            window_ = CreateWindowExW(0, L"STATIC", L"Another program", WS_OVERLAPPEDWINDOW, 0, 0,
                                      200, 100, nullptr, nullptr, nullptr, nullptr);
            ShowWindow(window_, SW_SHOWNORMAL);
            SetForegroundWindow(window_);
            SetEvent(ready);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                DispatchMessageW(&message);
            }
            DestroyWindow(window_);
        });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
        // This thread hears that it lost the foreground.
        test::Pump();
    }

    ~WindowInFront() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }

private:
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::thread thread_;
};

class Driver : public testing::Test {
protected:
    Driver() { store.createSettingsKey(); }

    test::TestStore store;
    test::TestDialogs dialogs;
    test::OwnerWindow owner;
    test::ModalAnswers answers;
};

TEST_F(Driver, AKeyReachesTheDialogWhileAnotherProgramsWindowIsInFront) {
    const test::ModalWatch::Deadline shortly(3000);
    answers.Then([](HWND dialog) {
        const WindowInFront other;
        EXPECT_EQ(GetFocus(), nullptr) << "the other window did not take the foreground";
        test::PressKey(dialog, VK_ESCAPE);
    });
    Win32SettingsForm dialog(dialogs);
    EXPECT_EQ(dialog.RunModal(owner.get()), IDCANCEL);
}

TEST_F(Driver, AModalThatNothingClosesFailsItsTestWithinSecondsNamingWhatItShows) {
    const test::ModalWatch::Deadline shortly(1000);
    answers.Then([](HWND) {});
    const DWORD start = GetTickCount();
    INT_PTR result = 0;
    EXPECT_NONFATAL_FAILURE(
        {
            Win32SettingsForm dialog(dialogs);
            result = dialog.RunModal(owner.get());
        },
        "A modal window stayed open 1 s with nothing closing it: \"Settings\" showing "
        "\"TeraCopy Executable\"");
    EXPECT_EQ(result, IDABORT);
    EXPECT_LT(GetTickCount() - start, 5000u);
}

} // namespace
} // namespace velcrest
