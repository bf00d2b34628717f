// Work posted to the user-interface thread: it runs there, in order, from any thread, also
// inside a modal window's loop; once the queue is closed, nothing more runs and what waited
// is freed.
#include "ui/win32/uiThread.h"
#include "windriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace velcrest {
namespace {

// Handles messages until the condition holds or a few seconds have passed.
bool PumpUntil(const std::function<bool()>& condition) {
    const DWORD start = GetTickCount();
    while (!condition() && GetTickCount() - start < 5000) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        test::Pump();
    }
    return condition();
}

TEST(UiThread, TasksFromOtherThreadsRunOnItInTheOrderPosted) {
    Win32UiThread ui;
    std::vector<int> ran;
    std::vector<DWORD> threads;
    std::thread poster([&] {
        for (int i = 0; i < 200; ++i) {
            ui.Post([&, i] {
                ran.push_back(i);
                threads.push_back(GetCurrentThreadId());
            });
        }
    });
    poster.join();
    EXPECT_TRUE(ran.empty()) << "a task runs only when the loop comes to it";
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == 200; })) << ran.size();
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(ran[i], i);
        EXPECT_EQ(threads[i], GetCurrentThreadId());
    }
}

TEST(UiThread, TasksRunInsideAModalWindowsLoop) {
    Win32UiThread ui;
    test::OwnerWindow owner;
    test::ModalAnswers answers;
    bool boxWasOpen = false;
    answers.Then([&](HWND box) {
        // The task closes the box: the box returns only once its loop has run it.
        std::thread([&ui, &boxWasOpen, box] {
            ui.Post([&boxWasOpen, box] {
                boxWasOpen = IsWindowVisible(box) != 0;
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            });
        }).join();
    });
    MessageBoxW(owner.get(), L"Waiting for the task", L"Information", MB_OK);
    EXPECT_TRUE(boxWasOpen);
    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Information"}));
}

TEST(UiThread, OnceClosedNothingRunsAndWaitingTasksAreFreed) {
    auto ui = std::make_unique<Win32UiThread>();
    const auto token = std::make_shared<int>(0);
    bool ran = false;
    ui->Post([token, &ran] { ran = true; });
    ui->Close();
    ui->Post([token, &ran] { ran = true; });
    EXPECT_EQ(token.use_count(), 1) << "nothing holds the tasks";
    test::Pump();
    EXPECT_FALSE(ran);

    // Nor when it goes without being closed first.
    auto other = std::make_unique<Win32UiThread>();
    other->Post([token, &ran] { ran = true; });
    EXPECT_EQ(token.use_count(), 2);
    other.reset();
    EXPECT_EQ(token.use_count(), 1);
    test::Pump();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace velcrest
