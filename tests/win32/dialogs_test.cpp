// The dialogs service of the Windows program: its notices, the default error report, the
// question about damaged settings and the system's file dialog.
#include "platform/keystore.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/win32/dialog.h"
#include "ui/win32/startForm.h"
#include "ui/win32/win32Dialogs.h"
#include "windriver.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velcrest {
namespace {

using test::Text;

// Each test queues its answers before the call that opens a modal window, since that call returns
// only after the window has closed. The queued lambda checks the window while it is up and posts
// the command that ends it.
class DialogsService : public testing::Test {
protected:
    DialogsService() {
        dialogs.SetMainWindow(main.get());
        win32::SetErrorReport([this](const std::string& text) { dialogs.ShowError(text); });
    }

    // Fails a test that queued an answer no window took, or that met a window it had no answer
    // for.
    ~DialogsService() override {
        EXPECT_EQ(answers.Unused(), 0u);
        EXPECT_TRUE(answers.Unexpected().empty());
    }

    // Members are built in this order and destroyed in reverse, so the owner window outlives the
    // service that is given its handle.
    test::OwnerWindow main;
    Win32Dialogs dialogs{test::Ui()};
    test::ModalAnswers answers;
};

TEST_F(DialogsService, ANoticeIsAnInformationBoxCentredOverTheMainWindow) {
    SetWindowPos(main.get(), nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    answers.Then([this](HWND box) {
        EXPECT_EQ(Text(box), "Information");
        EXPECT_EQ(test::MessageText(box), "Item already exists");
        const POINT box_ = test::Centre(box);
        const POINT over = test::Centre(main.get());
        // A difference of up to 2 pixels on each axis passes: centres at 300 and 302 do, 300 and
        // 303 do not.
        EXPECT_LE(std::abs(box_.x - over.x), 2);
        EXPECT_LE(std::abs(box_.y - over.y), 2);
        // Posted, not sent, so the lambda returns before the box handles the command and closes.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    dialogs.ShowInformation("Item already exists");
}

TEST_F(DialogsService, AnExceptionInAHandlerIsReportedAndTheWindowCarriesOn) {
    test::TestStore store;
    store.createSettingsKey();
    // Stores text under a name whose read is expected to fail, which raises the error that the
    // second answer checks.
    store.writeRaw("OperationIdx", RegistryString("one"));
    answers
        .Then([](HWND dialog) {
            EXPECT_EQ(Text(dialog), "Copy Source Directories");
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        })
        .Then([](HWND report) {
            EXPECT_EQ(Text(report), "Velcrest");
            EXPECT_EQ(test::MessageText(report), "Failed to get data for 'OperationIdx'");
            PostMessageW(report, WM_COMMAND, IDOK, 0);
        });
    Win32StartForm dialog(test::Ui(), dialogs, [] { return std::vector<DriveInfo>{}; });
    // IDCANCEL shows that the dialog ended through its own Cancel, not through the exception.
    EXPECT_EQ(dialog.RunModal(main.get()), IDCANCEL);
}

TEST_F(DialogsService, TheRestoreDialogOpensOverTheMainWindowAndCancelRestoresNothing) {
    test::TestStore store;
    store.createSettingsKey();
    answers.Then([this](HWND dialog) {
        EXPECT_EQ(Text(dialog), "Restore Folders");
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), main.get());
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(dialogs.RunRestore({"Photos"}), std::nullopt);
}

TEST_F(DialogsService, DamagedSettingsAskToSetThemAsideOrQuit) {
    const struct {
        int button;
        bool setAside;
    } cases[] = {{IDCANCEL, false}, {100, true}};
    for (const auto& each : cases) {
        // Capturing the loop variable by reference works because the question is answered within
        // the same pass.
        answers.Then([&](HWND question) {
            EXPECT_EQ(Text(question), "Velcrest");
            PostMessageW(question, WM_COMMAND, static_cast<WPARAM>(each.button), 0);
        });
        EXPECT_EQ(dialogs.AskSetAsideSettings("The settings file cannot be read."), each.setAside);
    }
}

TEST_F(DialogsService, TheCopierPickerIsTheSystemFileDialogWithItsTitle) {
    answers.Then([](HWND picker) {
        EXPECT_EQ(Text(picker), "Select Teracopy Executable");
        PostMessageW(picker, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(dialogs.SelectExecutable("C:\\windows"), std::nullopt);
}

} // namespace
} // namespace velcrest
