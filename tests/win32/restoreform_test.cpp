// The restore dialog's Win32 view over a drive table and kept versions that the test controls,
// the drives being folders of its own.
#include "job/versions.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/win32/controls.h"
#include "ui/win32/resource.h"
#include "ui/win32/restoreForm.h"
#include "windriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
using test::Text;
constexpr auto kUser = RegistryRoot::CurrentUser;

// The texts come in the box's own order, so a position in the result is also the index that
// test::Pick takes for that box.
std::vector<std::string> Items(HWND dialog, int id) {
    const win32::ComboBox box(GetDlgItem(dialog, id));
    std::vector<std::string> items;
    for (int i = 0; i < box.Count(); ++i) {
        items.push_back(box.ItemText(i));
    }
    return items;
}

// The part about free space is cut off, which leaves the letter and the name to compare, such as
// "R: STICK" for the drive named "STICK (R:)".
std::vector<std::string> DriveCaptions(HWND dialog) {
    return test::WithoutSpace(test::ComboExItems(GetDlgItem(dialog, IDC_RESTORE_DRIVE)));
}

// A control that does not exist reads as disabled too, because IsWindowEnabled gives FALSE for a
// null handle.
bool Enabled(HWND dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

// The version box once the drive's kept versions have been read, off the user-interface
// thread.
void WhenVersionsListed(HWND dialog, std::size_t count, std::function<void()> step) {
    // The number of entries is the only sign used, and it includes the entry for the latest copy:
    // two kept versions make 3. A change from one drive to another can be seen only if their
    // counts differ, as R's 3 and S's 2 do.
    test::When([dialog, count] { return Items(dialog, IDC_RESTORE_VERSION).size() == count; },
               std::move(step));
}

std::string Str(const fs::path& path) {
    return win32::Narrow(path.wstring());
}

// The drives are folders of the test's own: R holds the folders' copies and a dated folder
// of versions kept, S nothing.
class RestoreDialog : public testing::Test {
protected:
    // Builds the same two folders under the root and on the stick. Those under the root stay
    // empty, so whatever is restored counts as a file to add.
    RestoreDialog() {
        for (const char* name : {"Photos", "Music"}) {
            fs::create_directories(dir.path() / "Root" / name);
            fs::create_directories(dir.path() / "Stick" / name);
        }
        test::WriteFileBytes(dir.path() / "Stick" / "Photos" / "a.jpg", "12345");
        // Of the versions in the table below, only this one exists on disk, so a test that counts
        // files of a kept version has to choose it.
        const fs::path kept = dir.path() / "Stick" / kVersionsFolder / "2026-08-01 203015";
        fs::create_directories(kept / "Photos");
        test::WriteFileBytes(kept / "Photos" / "a.jpg", "1234");
        fs::create_directories(dir.path() / "Share");
        store.createSettingsKey();
        WriteSettingString(kUser, SettingsKey, "RootDirectory", RootPath());
        WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos;Music");
    }

    std::string RootPath() const { return Str(dir.path() / "Root"); }

    // Makes a drive of the given letter whose root is a folder of the test's own. The backslash is
    // added because a drive's root ends in one.
    DriveInfo At(const char* folder, char letter, DriveType type, const std::string& name) const {
        DriveInfo drive = test::ADrive(letter, type, name);
        drive.root = Str(dir.path() / folder) + "\\";
        return drive;
    }

    // Blocks until the dialog closes, so the answers must be queued before the call. It then keeps
    // what was confirmed, as the form is gone after the return, and checks that each queued answer
    // was used and no other window came up.
    INT_PTR Run(std::vector<std::string> names = {"Photos", "Music"}) {
        // The drives are read from `present` anew at each call, so a test can change them while
        // the dialog is open.
        Win32RestoreForm dialog(
            test::Ui(), dialogs, std::move(names), [this] { return present; },
            [this](const DriveInfo& drive) { return versions[drive.letter]; });
        const INT_PTR result = dialog.RunModal(owner.get());
        confirmed = dialog.form().Confirmed();
        EXPECT_EQ(answers.Unused(), 0u);
        // front() is evaluated only when the expectation fails, which is when the list has an
        // element.
        EXPECT_TRUE(answers.Unexpected().empty()) << answers.Unexpected().front();
        return result;
    }

    // Declared first because `present` is initialised through At(), which reads it.
    const test::TempDir dir;
    // C: is a fixed drive and is not offered as a backup, so in the dialog's box R is at index 0
    // and S at index 1.
    std::vector<DriveInfo> present{At("System", 'C', DriveType::Fixed, "System (C:)"),
                                   At("Stick", 'R', DriveType::Removable, "STICK (R:)"),
                                   At("Share", 'S', DriveType::Remote, "Share (S:)")};
    // Listed oldest first on purpose: the dialog is expected to show the newest version first.
    std::map<char, std::vector<std::string>> versions{
        {'R', {"2026-08-01 203015", "2026-09-12 081500"}}, {'S', {"2026-07-30 120000"}}};
    test::TestStore store;
    test::TestDialogs dialogs;
    test::OwnerWindow owner;
    test::ModalAnswers answers;
    std::optional<RestoreRequest> confirmed;
};

TEST_F(RestoreDialog, ShowsTheFoldersTheBackupDrivesAndTheDrivesVersions) {
    answers.Then([this](HWND dialog) {
        EXPECT_EQ(Text(dialog), TfrmRestore::kCaption);
        EXPECT_EQ(test::ItemText(dialog, IDT_RESTORE_FOLDERS),
                  "Photos and Music, back into " + RootPath());
        EXPECT_EQ(DriveCaptions(dialog), (std::vector<std::string>{"R: STICK", "S: Share"}));
        // The first backup drive is selected from the start, so its versions are read without a
        // choice by the user.
        EXPECT_EQ(SendMessageW(GetDlgItem(dialog, IDC_RESTORE_DRIVE), CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDX_REPLACE_NEWER), BST_UNCHECKED);
        EXPECT_EQ(test::ItemText(dialog, IDOK), "&Restore");
        EXPECT_EQ(test::ItemText(dialog, IDB_RESTORE_PREVIEW), "&Preview");
        EXPECT_EQ(test::ItemText(dialog, IDX_REPLACE_NEWER),
                  "Replace files in the root that are &newer than their copies");
        WhenVersionsListed(dialog, 3, [dialog] {
            EXPECT_EQ(Items(dialog, IDC_RESTORE_VERSION),
                      (std::vector<std::string>{TfrmRestore::kLatestCopy, "2026-09-12 081500",
                                                "2026-08-01 203015"}));
            EXPECT_EQ(test::ItemText(dialog, IDC_RESTORE_VERSION), TfrmRestore::kLatestCopy);
            // Index 1 is S, whose one version makes a list of 2. The wait that follows therefore
            // cannot be met by R's list of 3 still standing there.
            test::Pick(dialog, IDC_RESTORE_DRIVE, 1);
            WhenVersionsListed(dialog, 2, [dialog] {
                EXPECT_EQ(
                    Items(dialog, IDC_RESTORE_VERSION),
                    (std::vector<std::string>{TfrmRestore::kLatestCopy, "2026-07-30 120000"}));
                test::PressButton(dialog, IDCANCEL);
            });
        });
    });
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(confirmed, std::nullopt);
}

// The choices reach the form through the controls' own notifications; Restore asks, and Yes
// closes the dialog with the request.
TEST_F(RestoreDialog, TheChosenDriveVersionAndBoxReachTheConfirmedRestore) {
    std::string question;
    answers
        .Then([](HWND dialog) {
            test::Pick(dialog, IDC_RESTORE_DRIVE, 0);
            WhenVersionsListed(dialog, 3, [dialog] {
                // The entries are the latest copy at 0, "2026-09-12 081500" at 1 and "2026-08-01
                // 203015" at 2, so this picks the oldest, the one that has files.
                test::Pick(dialog, IDC_RESTORE_VERSION, 2);
                test::PressButton(dialog, IDX_REPLACE_NEWER);
                test::PressButton(dialog, IDOK);
            });
        })
        .Then([&question](HWND box) {
            EXPECT_EQ(Text(box), "Velcrest");
            question = test::MessageText(box);
            // Posted rather than sent, so this step returns before the box acts on it and closes.
            // IDYES in wParam stands for a press of Yes.
            PostMessageW(box, WM_COMMAND, IDYES, 0);
        });
    EXPECT_EQ(Run(), IDOK);
    // Counted from the chosen version: its one file comes back into the empty folder.
    EXPECT_NE(question.find("\"2026-08-01 203015\""), std::string::npos) << question;
    EXPECT_NE(question.find("1 to add"), std::string::npos) << question;
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_EQ(confirmed->names, (std::vector<std::string>{"Photos", "Music"}));
    EXPECT_EQ(confirmed->drive.letter, 'R');
    EXPECT_EQ(confirmed->fromVersion, "2026-08-01 203015");
    EXPECT_TRUE(confirmed->replaceNewer);
}

// No to the question leaves the dialog open with its choices usable again; Esc, Cancel and
// the close box then close it with nothing confirmed.
TEST_F(RestoreDialog, NoKeepsTheDialogOpenAndEachWayOutConfirmsNothing) {
    // Each way out is paired with the action that performs it, and the name goes into the trace to
    // tell which one failed.
    const struct {
        const char* way;
        std::function<void(HWND)> close;
    } cases[] = {
        {"Esc", [](HWND dialog) { test::PressKey(dialog, VK_ESCAPE); }},
        {"Cancel", [](HWND dialog) { test::PressButton(dialog, IDCANCEL); }},
        {"close box", [](HWND dialog) { SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.way);
        bool answered = false;
        bool usable = false;
        // Queued again in each pass, since every pass opens a dialog and a question of its own and
        // Run expects none to be left over.
        answers
            .Then([&](HWND dialog) {
                WhenVersionsListed(dialog, 3, [&, dialog] {
                    // Enter presses the default button, Restore, which brings up the question
                    // handled by the second answer.
                    test::PressKey(dialog, VK_RETURN);
                    // Both conditions are needed: the dialog is also enabled before the question
                    // opens, and after the answer it stays disabled until the box has gone.
                    test::When([&answered, dialog] { return answered && IsWindowEnabled(dialog); },
                               [&, dialog] {
                                   // The controls are checked one by one because an enabled dialog
                                   // window says nothing about the state of its children.
                                   usable = Enabled(dialog, IDOK) &&
                                            Enabled(dialog, IDC_RESTORE_DRIVE) &&
                                            Enabled(dialog, IDC_RESTORE_VERSION) &&
                                            Enabled(dialog, IDX_REPLACE_NEWER);
                                   each.close(dialog);
                               });
                });
            })
            .Then([&answered](HWND box) {
                PostMessageW(box, WM_COMMAND, IDNO, 0);
                answered = true;
            });
        EXPECT_EQ(Run(), IDCANCEL);
        EXPECT_TRUE(usable);
        EXPECT_EQ(confirmed, std::nullopt);
    }
}

TEST_F(RestoreDialog, TabGoesDownTheDialogAndTheAccessKeysReachTheirControls) {
    answers.Then([](HWND dialog) {
        // With TRUE as the last argument, the message takes the handle of the control to focus.
        // Starting from Cancel, the last in the order, the first Tab wraps round to the drive box.
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDCANCEL)),
                     TRUE);
        std::vector<int> order;
        for (int step = 0; step < 6; ++step) {
            test::PressKey(dialog, VK_TAB);
            // The drive box is an extended combo box, whose focus lies in an inner combo box. So
            // the parent's ID is looked at first, and for the other controls the focused window's
            // own ID is taken.
            order.push_back(GetDlgCtrlID(GetAncestor(GetFocus(), GA_PARENT)) == IDC_RESTORE_DRIVE
                                ? IDC_RESTORE_DRIVE
                                : GetDlgCtrlID(GetFocus()));
        }
        EXPECT_EQ(order,
                  (std::vector<int>{IDC_RESTORE_DRIVE, IDC_RESTORE_VERSION, IDX_REPLACE_NEWER,
                                    IDB_RESTORE_PREVIEW, IDOK, IDCANCEL}));
        // Access keys are worked out by IsDialogMessageW, so the key messages have to pass through
        // it; the final true holds Alt down.
        const auto pressAlt = [dialog](UINT key) {
            test::PressKey(
                dialog, [dialog](MSG& msg) { return IsDialogMessageW(dialog, &msg) != 0; }, key,
                true);
        };
        pressAlt('V');
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_RESTORE_VERSION));
        // V only moved the focus to its box, but the access key of a check box also presses it,
        // hence the test of its state.
        pressAlt('N');
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDX_REPLACE_NEWER), BST_CHECKED);
        test::PressButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(Run(), IDCANCEL);
}

TEST_F(RestoreDialog, VolumesArrivingAndGoingRefreshTheDrives) {
    // Leaves only the fixed drive C:, so the dialog opens with no backup drive and shows the
    // notice named below.
    present.resize(1);
    const auto afterTheNotice = [this](HWND dialog) {
        const HWND drives = GetDlgItem(dialog, IDC_RESTORE_DRIVE);
        EXPECT_FALSE(Enabled(dialog, IDOK));
        // The table changes before the broadcast, because the dialog reads the drives again while
        // handling it. The captions are checked without a wait, so the refresh must be complete
        // when the broadcast returns.
        present.push_back(At("Stick", 'R', DriveType::Removable, "STICK (R:)"));
        test::BroadcastVolumeChange(DBT_DEVICEARRIVAL);
        EXPECT_EQ(DriveCaptions(dialog), (std::vector<std::string>{"R: STICK"}));
        test::Pick(dialog, IDC_RESTORE_DRIVE, 0);
        WhenVersionsListed(dialog, 3, [this, dialog, drives] {
            EXPECT_TRUE(Enabled(dialog, IDOK));
            // Takes R away again after it was chosen: the box must end up empty and Restore
            // disabled, with no stale choice left to confirm.
            present.pop_back();
            test::BroadcastVolumeChange(DBT_DEVICEREMOVECOMPLETE);
            EXPECT_EQ(SendMessageW(drives, CB_GETCOUNT, 0, 0), 0);
            EXPECT_FALSE(Enabled(dialog, IDOK));
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        });
    };
    answers.ThenAfterNotice("Unable to restore, no external drives available", afterTheNotice);
    EXPECT_EQ(Run(), IDCANCEL);
}

TEST_F(RestoreDialog, PreviewOpensOverTheDialogAndConfirmsNothing) {
    std::string owner;
    std::vector<std::string> shown;
    answers
        .Then([](HWND dialog) {
            WhenVersionsListed(dialog, 3, [dialog] {
                test::PressButton(dialog, IDB_RESTORE_PREVIEW);
                // The preview lies over the dialog and does not replace it, so the dialog must
                // still be visible before Cancel ends it.
                EXPECT_TRUE(IsWindowVisible(dialog));
                test::PressButton(dialog, IDCANCEL);
            });
        })
        .Then([&owner, &shown](HWND preview) {
            EXPECT_EQ(Text(preview), "Preview");
            // Read as text while the dialog still exists; it is compared after both windows have
            // closed.
            owner = Text(GetWindow(preview, GW_OWNER));
            test::When(
                [preview] { return !IsWindowEnabled(GetDlgItem(preview, IDB_PREVIEW_CANCEL)); },
                [&shown, preview] {
                    const HWND list = GetDlgItem(preview, IDL_PREVIEW_FOLDERS);
                    // Takes the first row's name and its number of files to add, then the first 16
                    // characters of the total, exactly "Total: 1 to add,".
                    shown = {test::ListText(list, 0, 0), test::ListText(list, 0, 1),
                             test::ItemText(preview, IDT_PREVIEW_TOTAL).substr(0, 16)};
                    test::PressButton(preview, IDCANCEL);
                });
        });
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(owner, TfrmRestore::kCaption);
    // No version was picked, so the preview counts the latest copy: Photos holds one file there
    // and the root's folder is empty, which makes 1 to add.
    EXPECT_EQ(shown, (std::vector<std::string>{"Photos", "1", "Total: 1 to add,"}))
        << "the latest copy's one file";
    EXPECT_EQ(confirmed, std::nullopt);
}

} // namespace
} // namespace velcrest
