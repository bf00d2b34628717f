// The job window's Win32 view: the job runs when the window is first activated, logs into
// the window and then enables its only button.
#include "settings/utils.h"
#include "teststore.h"
#include "ui/win32/processingForm.h"
#include "ui/win32/resource.h"
#include "windriver.h"

#include <gtest/gtest.h>

namespace velcrest {
namespace {

TEST(JobWindow, LogsAFailedCheckThenEnablesAndFocusesClose) {
    test::TestStore store;
    store.createSettingsKey();
    test::OwnerWindow owner;
    test::ModalAnswers answers;
    std::vector<std::string> log;
    answers.Then([&](HWND window) {
        test::WhenEnabled(window, IDCANCEL, [&log, window] {
            log = test::Lines(GetDlgItem(window, IDE_OUTPUT));
            EXPECT_EQ(GetFocus(), GetDlgItem(window, IDCANCEL));
            EXPECT_EQ(test::ItemText(window, IDCANCEL), "&Close");
            RECT frame{};
            GetWindowRect(window, &frame);
            EXPECT_EQ(frame.right - frame.left, 640);
            EXPECT_EQ(frame.bottom - frame.top, 480);
            test::PressButton(window, IDCANCEL);
        });
    });
    Win32ProcessingForm window;
    EXPECT_EQ(window.RunModal(owner.get()), IDCANCEL);
    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Copying..."}));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Validating process configuration",
                       "Error: Missing target drive assignment.",
                       "Error: TeraCpy executable does not exist",
                       "Error: Missing root directory assignment.",
                       "Error: You must define at least one Source Folder location",
                   }));
}

} // namespace
} // namespace velcrest
