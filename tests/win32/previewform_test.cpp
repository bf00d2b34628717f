// The preview window's Win32 view over real folders: a row per listed folder, the total, the
// drive's space and the notices; Cancel while the reading hangs; Close.
#include "heldwork.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "ui/win32/previewForm.h"
#include "ui/win32/resource.h"
#include "ui/win32/win32Dialogs.h"
#include "windriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
using test::Text;
using Table = std::vector<std::vector<std::string>>;

// Reads the list view as text: a row of strings for each item, each with as many cells as
// TfrmPreview::Columns() has. An empty list gives an empty table.
Table Cells(HWND list) {
    Table rows;
    const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        rows.emplace_back();
        for (std::size_t column = 0; column < TfrmPreview::Columns().size(); ++column) {
            rows.back().push_back(test::ListText(list, row, static_cast<int>(column)));
        }
    }
    return rows;
}

bool Enabled(HWND window, int id) {
    return IsWindowEnabled(GetDlgItem(window, id)) != FALSE;
}

// The source root and the target drive are both temporary folders, so the window reads real files
// while the texts it shows speak of a drive E:.
class PreviewWindow : public testing::Test {
protected:
    PreviewWindow() {
        dialogs.SetMainWindow(main.get());
        fs::create_directories(root.path() / "Photos" / "2024");
        // The sizes matter: 5 bytes here and 3 bytes in the subfolder make the 8 B expected for
        // Photos. Each temporary stream closes at the end of its statement, so the bytes are on
        // disk before a window reads them.
        std::ofstream(root.path() / "Photos" / "a.jpg") << "12345";
        std::ofstream(root.path() / "Photos" / "2024" / "b.jpg") << "123";
        fs::create_directories(root.path() / "Music");
    }

    // Runs for every test of the fixture while the members still exist, so a step that was queued
    // but not used, or a window that was not expected, fails the test.
    ~PreviewWindow() override {
        EXPECT_EQ(answers.Unused(), 0u);
        EXPECT_TRUE(answers.Unexpected().empty());
    }

    // "Gone" is named here but not created, which gives the notice about a missing path. The
    // backslash makes the temporary folder's path end as a drive's root does.
    PreviewRequest Request() const {
        DriveInfo target;
        target.letter = 'E';
        target.type = DriveType::Removable;
        target.root = win32::Narrow(drive.path().wstring()) + "\\";
        return {win32::Narrow(root.path().wstring()),
                {"Photos", "Music", "Gone"},
                target,
                "Copy",
                "/OverwriteOlder"};
    }

    test::TempDir root;
    test::TempDir drive;
    test::OwnerWindow main;
    test::TestDialogs dialogs;
    test::ModalAnswers answers;
};

TEST_F(PreviewWindow, ShowsEachFolderTheTotalTheSpaceAndWhatItCouldNotRead) {
    Table shown;
    std::string total;
    std::string space;
    std::vector<std::string> notices;
    // The step is queued before RunPreview because it runs inside that call's modal loop. The
    // locals it fills by reference outlive the window.
    answers.Then([&](HWND window) {
        EXPECT_EQ(Text(window), "Preview");
        // The Cancel button going grey is the sign that the reading has ended. The window handle
        // is captured by value, since this outer step has returned by the time the inner one runs.
        test::When([window] { return !Enabled(window, IDB_PREVIEW_CANCEL); },
                   [&, window] {
                       shown = Cells(GetDlgItem(window, IDL_PREVIEW_FOLDERS));
                       total = test::ItemText(window, IDT_PREVIEW_TOTAL);
                       space = test::ItemText(window, IDT_PREVIEW_SPACE);
                       notices = test::Lines(GetDlgItem(window, IDE_PREVIEW_NOTICES));
                       EXPECT_EQ(GetFocus(), GetDlgItem(window, IDCANCEL));
                       test::PressButton(window, IDCANCEL);
                   });
    });
    dialogs.RunPreview(Request());

    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Preview"}));
    // Photos counts files in subfolders too: a.jpg and 2024\b.jpg are the 2 to add. Music is empty
    // yet has its row, and Gone has none.
    EXPECT_EQ(shown, (Table{{"Photos", "2", "0", "0", "0", "0", "0", "0", "8 B"},
                            {"Music", "0", "0", "0", "0", "0", "0", "0", "0 B"}}));
    EXPECT_EQ(total, "Total: 2 to add, 0 to replace, 0 under a new name, 0 to remove from the "
                     "source, 0 unchanged, 0 skipped, 0 would fail; 8 B to write.");
    // Only the beginning is compared, because the free space that follows depends on the machine.
    EXPECT_EQ(space.rfind("It fits on E:, which has ", 0), 0u) << space;
    EXPECT_EQ(notices,
              std::vector<std::string>{"Path does not exist (" +
                                       win32::Narrow((root.path() / "Gone").wstring()) + ")"});
    // A preview leaves the target as it was.
    EXPECT_TRUE(fs::is_empty(drive.path()));
}

TEST_F(PreviewWindow, CancelStopsTheReadingAtOnceWhileItHangs) {
    // Shared between the wait and the reading's function, so the gate lives as long as either
    // still holds it.
    const auto share = std::make_shared<test::Gate>();
    std::string reading;
    std::string cancelled;
    // Starts as true, so the test fails if the step that reads the button does not run.
    bool cancelEnabledAfter = true;
    answers.Then([&](HWND window) {
        test::When([share] { return share->Entered(); },
                   [&, window] {
                       reading = test::ItemText(window, IDT_PREVIEW_TOTAL);
                       EXPECT_TRUE(Enabled(window, IDB_PREVIEW_CANCEL));
                       test::PressButton(window, IDB_PREVIEW_CANCEL);
                       cancelled = test::ItemText(window, IDT_PREVIEW_TOTAL);
                       cancelEnabledAfter = Enabled(window, IDB_PREVIEW_CANCEL);
                       test::PressButton(window, IDCANCEL);
                   });
    });
    {
        Win32PreviewForm window(test::Ui(), Request(),
                                [share](const copier::Job& job, copier::Control& control,
                                        copier::ProgressBoard& board, copier::Observer& observer) {
                                    share->Enter();
                                    return JobPreview::RunEngine(job, control, board, observer);
                                });
        window.RunModal(main.get());
    }
    // Opened only after the window is gone, so both texts above were taken while the reading was
    // still held.
    share->Open();

    EXPECT_EQ(reading, TfrmPreview::kReading);
    EXPECT_EQ(cancelled, TfrmPreview::kCancelled);
    EXPECT_FALSE(cancelEnabledAfter);
    EXPECT_TRUE(fs::is_empty(drive.path()));
}

} // namespace
} // namespace velcrest
