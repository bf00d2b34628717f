// The copy options dialog's Win32 view over a drive table the test controls.
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/win32/controls.h"
#include "ui/win32/resource.h"
#include "ui/win32/startForm.h"
#include "windriver.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velcrest {
namespace {

using test::Text;
// Runs the copy options dialog against a list of drives that the test can change, and checks the
// choices shown, the choices stored, and the windows that open over it. A test sets up the drives
// and stored settings, queues callbacks in answers in the order the windows will open, and then
// opens the dialog, which blocks until a callback closes it. Callbacks can overlap: one that
// presses a button is still running while the callback for the window opened by that button does
// its work.
constexpr auto kUser = RegistryRoot::CurrentUser;

std::string Stored(const char* name) {
    return ReadSettingString(kUser, SettingsKey, name, "<absent>");
}

// The fixture starts with an empty settings key and three drives, of which only the removable and
// the network one are offered as targets.
class StartDialog : public testing::Test {
protected:
    StartDialog() { store.createSettingsKey(); }

    INT_PTR Run() {
        // The function hands out the current contents of present each time it is called, so a test
        // may add or remove drives while the dialog is open and see the list follow.
        Win32StartForm dialog(test::Ui(), dialogs, [this] { return present; });
        const INT_PTR result = dialog.RunModal(owner.get());
        // A callback left over means that an expected window never opened, so its checks never
        // ran.
        EXPECT_EQ(answers.Unused(), 0u);
        // The message after the check is evaluated only when the check fails, so front is not
        // called on an empty list.
        EXPECT_TRUE(answers.Unexpected().empty()) << answers.Unexpected().front();
        return result;
    }

    // R and S exist in the test's Wine prefix, as removable and network drives.
    std::vector<DriveInfo> present{test::ADrive('C', DriveType::Fixed, "System (C:)"),
                                   test::ADrive('R', DriveType::Removable, "STICK (R:)"),
                                   test::ADrive('S', DriveType::Remote, "Share (S:)")};
    test::TestStore store;
    test::TestDialogs dialogs;
    test::OwnerWindow owner;
    test::ModalAnswers answers;
};

TEST_F(StartDialog, ShowsTheBackupDrivesAndTheStoredChoices) {
    // Stored in lower case on purpose of the check below: it must still select S:.
    WriteSettingString(kUser, SettingsKey, "TargetDrive", "s");
    WriteSettingInteger(kUser, SettingsKey, "OperationIdx", 1);
    WriteSettingInteger(kUser, SettingsKey, "ProcessingIdx", 5);
    WriteSettingBool(kUser, SettingsKey, "CloseTeraCopy", true);
    answers.Then([](HWND dialog) {
        EXPECT_EQ(Text(dialog), "Copy Source Directories");
        const HWND drives = GetDlgItem(dialog, IDC_TARGET_DRIVE);
        EXPECT_EQ(test::WithoutSpace(test::ComboExItems(drives)),
                  (std::vector<std::string>{"R: STICK", "S: Share"}));
        // C: is a fixed drive and is left out, so R: has index 0 and S: index 1.
        EXPECT_EQ(SendMessageW(drives, CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(test::ItemText(dialog, IDC_OPERATION), "Move");
        EXPECT_EQ(test::ItemText(dialog, IDC_PROCESSING), "Rename Destination");
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDX_CLOSE_TERACOPY), BST_CHECKED);
        EXPECT_EQ(test::ItemText(dialog, IDOK), "&Copy");
        test::PressButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(Stored("OperationStr"), "<absent>") << "Cancel stores nothing";
}

TEST_F(StartDialog, TheClosedBoxShowsTheWholeCaptionOfALongName) {
    present = {
        test::ADrive('R', DriveType::Removable, "Family photos and videos, 2010 to 2024 (R:)")};
    answers.Then([](HWND dialog) {
        const HWND drives = GetDlgItem(dialog, IDC_TARGET_DRIVE);
        // The extended combo box is a wrapper around an ordinary one, and GetComboBoxInfo needs
        // the inner control.
        const auto combo = reinterpret_cast<HWND>(SendMessageW(drives, CBEM_GETCOMBOCONTROL, 0, 0));
        COMBOBOXINFO box{};
        // Windows reads the size to recognise the structure, and the call fails if it is not set.
        box.cbSize = sizeof box;
        ASSERT_TRUE(GetComboBoxInfo(combo, &box));
        const std::string caption = test::ComboExItems(drives).front();
        EXPECT_EQ(caption.rfind("R: Family photos and videos, 2010 to 2024", 0), 0u) << caption;
        const int icon = GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForWindow(dialog));
        // The text part of the closed box must hold the measured caption and the small icon beside
        // it, taken at the dialog's own DPI.
        EXPECT_GE(box.rcItem.right - box.rcItem.left,
                  win32::TextMeasure(combo).Width(win32::Widen(caption)) + icon)
            << caption;
        // The buttons went along, inside the dialog.
        RECT client{};
        RECT cancel{};
        GetClientRect(dialog, &client);
        GetWindowRect(GetDlgItem(dialog, IDCANCEL), &cancel);
        // GetWindowRect answers in screen coordinates. Mapping the rectangle as two points brings
        // both corners into the dialog's client area, where they can be compared with client.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&cancel), 2);
        EXPECT_LE(cancel.right, client.right);
        RECT list{};
        GetWindowRect(drives, &list);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&list), 2);
        // Cancel has to stay lined up with the right edge of the widened list; one pixel is
        // allowed for rounding.
        EXPECT_NEAR(cancel.right, list.right, 1);
        test::PressKey(dialog, VK_ESCAPE);
    });
    EXPECT_EQ(Run(), IDCANCEL);
}

TEST_F(StartDialog, EachControlReachesItsHandlerAndCopyStoresTheChoices) {
    answers.Then([](HWND dialog) {
        test::Pick(dialog, IDC_TARGET_DRIVE, 1);
        const HWND operation =
            FindWindowExW(GetDlgItem(dialog, IDC_OPERATION), nullptr, L"Edit", nullptr);
        // Selects all the text, so the typed word replaces the operation shown. It is typed in
        // lower case, yet the stored name is "Move" with index 1.
        SendMessageW(operation, EM_SETSEL, 0, -1);
        test::Type(operation, "move");
        test::Pick(dialog, IDC_PROCESSING, 4);
        EXPECT_EQ(test::ItemText(dialog, IDC_PROCESSING), "Rename Copied");
        test::PressButton(dialog, IDX_CLOSE_TERACOPY);
        test::PressButton(dialog, IDOK);
    });
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(Stored("TargetDrive"), "S");
    EXPECT_EQ(Stored("OperationStr"), "Move");
    // The fallback -9 is no index in the list, so a value that was not stored cannot pass for a
    // choice.
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "OperationIdx", -9), 1);
    // What is stored is the switch, not the caption "Rename Copied" that the box shows.
    EXPECT_EQ(Stored("ProcessingStr"), "/RenameCopied");
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "ProcessingIdx", -9), 4);
    EXPECT_TRUE(ReadSettingBool(kUser, SettingsKey, "CloseTeraCopy", false));
}

TEST_F(StartDialog, VolumesArrivingAndGoingRefreshTheListAndCopy) {
    // Keeps only C:, so the dialog opens with no drive to copy to and first shows a notice.
    present.resize(1);
    const auto afterTheNotice = [this](HWND dialog) {
        const HWND drives = GetDlgItem(dialog, IDC_TARGET_DRIVE);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
        present.push_back(test::ADrive('R', DriveType::Removable, "STICK (R:)"));
        // R: is already in present here, but the message announces a port. The list must stay
        // empty until a volume is announced.
        test::BroadcastVolumeChange(DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT);
        EXPECT_EQ(SendMessageW(drives, CB_GETCOUNT, 0, 0), 0) << "not a volume";
        test::BroadcastVolumeChange(DBT_DEVICEARRIVAL);
        EXPECT_EQ(test::WithoutSpace(test::ComboExItems(drives)),
                  (std::vector<std::string>{"R: STICK"}));
        test::Pick(dialog, IDC_TARGET_DRIVE, 0);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
        // Takes R: away again before the removal is announced, because the dialog reads the drives
        // anew when the message arrives.
        present.pop_back();
        test::BroadcastVolumeChange(DBT_DEVICEREMOVECOMPLETE);
        EXPECT_EQ(SendMessageW(drives, CB_GETCOUNT, 0, 0), 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    };
    answers.ThenAfterNotice("Unable to copy, no external drives available", afterTheNotice);
    EXPECT_EQ(Run(), IDCANCEL);
}

TEST_F(StartDialog, EnterCopiesAndEscCancelsThroughTheDialogManager) {
    const struct {
        UINT key;
        INT_PTR result;
        const char* stored;
    } cases[] = {{VK_ESCAPE, IDCANCEL, "<absent>"}, {VK_RETURN, IDOK, "Copy"}};
    // Escape has to come first: both rounds share one settings key, and the value stored by Enter
    // would make the check for an absent one fail.
    for (const auto& each : cases) {
        answers.Then([&](HWND dialog) { test::PressKey(dialog, each.key); });
        EXPECT_EQ(Run(), each.result);
        EXPECT_EQ(Stored("OperationStr"), each.stored);
    }
}

TEST_F(StartDialog, PreviewOpensOverTheDialogWithTheChoicesAndStoresNothing) {
    const test::TempDir root;
    std::filesystem::create_directories(root.path() / "PreviewedPhotos");
    // Five bytes in one file give the count "1" and the size "5 B" expected in the preview's row.
    test::WriteFileBytes(root.path() / "PreviewedPhotos" / "a.jpg", "12345");
    WriteSettingString(kUser, SettingsKey, "RootDirectory", win32::Narrow(root.path().wstring()));
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "PreviewedPhotos");
    present = {test::ADrive('R', DriveType::Removable, "STICK (R:)")};
    std::vector<std::string> row;
    answers
        .Then([](HWND dialog) {
            test::Pick(dialog, IDC_TARGET_DRIVE, 0);
            EXPECT_EQ(test::ItemText(dialog, IDB_PREVIEW), "&Preview");
            test::PressButton(dialog, IDB_PREVIEW);
            EXPECT_TRUE(IsWindowVisible(dialog));
            // Reached once the preview has closed, and ends the dialog without storing the
            // choices.
            test::PressButton(dialog, IDCANCEL);
        })
        .Then([&row](HWND preview) {
            EXPECT_EQ(Text(preview), "Preview");
            EXPECT_EQ(GetWindow(preview, GW_OWNER),
                      FindWindowW(nullptr, L"Copy Source Directories"));
            // The preview is still counting when it opens. Its greyed cancel button is taken as
            // the sign that the count is over; reading the row earlier could give unfinished
            // numbers.
            test::When(
                [preview] { return !IsWindowEnabled(GetDlgItem(preview, IDB_PREVIEW_CANCEL)); },
                [&row, preview] {
                    const HWND list = GetDlgItem(preview, IDL_PREVIEW_FOLDERS);
                    for (int column = 0; column < 9; ++column) {
                        row.push_back(test::ListText(list, 0, column));
                    }
                    // Closes the preview, which lets the callback of the dialog beneath go on.
                    test::PressButton(preview, IDCANCEL);
                });
        });
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(row, (std::vector<std::string>{"PreviewedPhotos", "1", "0", "0", "0", "0", "0", "0",
                                             "5 B"}));
    EXPECT_EQ(Stored("OperationStr"), "<absent>");
    // The preview only reads: the source folder must not have been made on the target drive.
    EXPECT_FALSE(std::filesystem::exists("R:\\PreviewedPhotos"));
}

// The job's reading plans a file larger than R:'s free space: Copy asks, and No keeps the
// dialog open with nothing stored.
TEST_F(StartDialog, CopyAsksBeforeAJobThatDoesNotFitAndNoKeepsTheDialogOpen) {
    const test::TempDir root;
    std::filesystem::create_directories(root.path() / "Photos");
    WriteSettingString(kUser, SettingsKey, "RootDirectory", win32::Narrow(root.path().wstring()));
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos");
    ULARGE_INTEGER free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"R:\\", &free, nullptr, nullptr));
    // Takes the place of the real reading of the job and reports a single planned file, 1 GiB (1
    // << 30 bytes) larger than the free space just measured. The wide margin keeps the file too
    // big even if the free space grows a little meanwhile.
    const auto tooBig = [bytes = free.QuadPart + (1ull << 30)](const copier::Job&, copier::Control&,
                                                               copier::ProgressBoard&,
                                                               copier::Observer& observer) {
        copier::PlannedFile file;
        file.bytes = bytes;
        observer.OnPlanned(file);
        return copier::Summary{};
    };
    present = {test::ADrive('R', DriveType::Removable, "STICK (R:)")};

    bool answered = false;
    bool copyEnabledAfter = false;
    std::string question;
    answers
        .Then([&](HWND dialog) {
            test::Pick(dialog, IDC_TARGET_DRIVE, 0);
            test::PressButton(dialog, IDOK);
            // A message box disables its owner while it is open, so an enabled dialog after the
            // answer shows that the box is gone. Only then is the state of the Copy button worth
            // reading.
            test::When([&answered, dialog] { return answered && IsWindowEnabled(dialog); },
                       [&copyEnabledAfter, dialog] {
                           copyEnabledAfter = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
                           test::PressButton(dialog, IDCANCEL);
                       });
        })
        .Then([&](HWND box) {
            EXPECT_EQ(Text(box), "Velcrest");
            question = test::MessageText(box);
            // The answer is queued and handled after this callback returns, so setting the flag
            // next does not by itself mean that the box has closed.
            PostMessageW(box, WM_COMMAND, IDNO, 0);
            answered = true;
        });
    Win32StartForm dialog(
        test::Ui(), dialogs, [this] { return present; }, tooBig);
    EXPECT_EQ(dialog.RunModal(owner.get()), IDCANCEL);
    EXPECT_EQ(answers.Unused(), 0u);
    // Only the fixed parts of the question are compared, since the amounts depend on the disk.
    EXPECT_EQ(question.rfind("The job writes ", 0), 0u) << question;
    EXPECT_NE(question.find(" to R:, which has "), std::string::npos) << question;
    // The disk is shared with other programs: its free space may change before the count reads
    // it, so the amount is checked on a volume of the test's own (the Qt suite's loop volume).
    EXPECT_NE(question.find(" more is needed."), std::string::npos) << question;
    EXPECT_TRUE(copyEnabledAfter);
    // The drive was picked and Copy pressed, but answering No must come before anything is stored.
    EXPECT_EQ(Stored("TargetDrive"), "<absent>");
}

} // namespace
} // namespace velcrest
