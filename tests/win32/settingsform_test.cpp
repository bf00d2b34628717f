// The settings dialog's Win32 view.
#include "platform/copier.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/win32/resource.h"
#include "ui/win32/settingsForm.h"
#include "windriver.h"

#include <gtest/gtest.h>

namespace velcrest {
namespace {

// Drives the settings dialog the way a user would, with key presses and window messages, and
// checks both what it shows and what it leaves in the settings key. A test writes the stored
// values first, then queues in answers one callback for each modal window it expects, and only
// then opens the dialog. Opening blocks until a callback closes the window, so checks inside a
// callback see the live dialog and checks after it see the final settings.
constexpr auto kUser = RegistryRoot::CurrentUser;

// The fallback text tells a value that was never written apart from one that was stored empty.
std::string Stored() {
    return ReadSettingString(kUser, SettingsKey, "ExecutablePath", "<absent>");
}

// Each test gets a fresh settings key and an empty file standing at the copier path. The file has
// to exist because the dialog leaves the box empty for a stored path that is gone, so tests that
// expect the path to be shown would fail without it.
class SettingsDialog : public testing::Test {
protected:
    SettingsDialog() {
        store.createSettingsKey();
        test::WriteFileBytes(copier, "");
    }

    // Accepts exactly one modal window, titled Settings. A test that brings up a second window
    // builds the form itself, since the list of seen titles would then not match.
    INT_PTR Run() {
        Win32SettingsForm dialog(dialogs);
        const INT_PTR result = dialog.RunModal(owner.get());
        EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Settings"}));
        EXPECT_TRUE(answers.Unexpected().empty());
        return result;
    }

    test::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // declaration.
    const std::string copier = (dir.path() / "copier.exe").string();
    test::TestStore store;
    test::TestDialogs dialogs;
    test::OwnerWindow owner;
    test::ModalAnswers answers;
};

TEST_F(SettingsDialog, ShowsTheStoredPathAndOkStoresTheEditedText) {
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", copier);
    answers.Then([this](HWND dialog) {
        EXPECT_EQ(test::ItemText(dialog, IDT_EXECUTABLE), "TeraCopy Executable");
        EXPECT_EQ(test::ItemText(dialog, IDE_EXECUTABLE), copier);
        // The test makes no file of this name, so OK is shown to store the text as it stands,
        // space included and without quotes.
        SetDlgItemTextW(dialog, IDE_EXECUTABLE, L"C:\\Tools\\Copy It.exe");
        test::PressButton(dialog, IDOK);
    });
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(Stored(), "C:\\Tools\\Copy It.exe");
}

TEST_F(SettingsDialog, TypingReplacesTheShownPath) {
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", copier);
    answers.Then([this](HWND dialog) {
        const HWND edit = GetDlgItem(dialog, IDE_EXECUTABLE);
        EXPECT_EQ(GetFocus(), edit);
        DWORD start = 0;
        DWORD end = 0;
        // Both ends of the selection are written through the pointers. From 0 to the text length
        // means the whole path is selected, which is why the first typed character replaces it
        // instead of joining it.
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, static_cast<DWORD>(GetWindowTextLengthW(edit))) << "the whole path";
        test::Type(edit, "C:\\Tools\\Copy It.exe");
        test::PressKey(dialog, VK_RETURN);
    });
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(Stored(), "C:\\Tools\\Copy It.exe");
}

TEST_F(SettingsDialog, AfterBrowsingTheChosenPathHasTheFocusAndEnterPressesOk) {
    dialogs.executables = {copier};
    answers
        .Then([](HWND dialog) {
            // Returns only after the picker has closed, so the second callback runs nested inside
            // this call and the focus checks below see the dialog as the user gets it back.
            test::PressButton(dialog, IDB_EXECUTABLE);
            const HWND edit = GetDlgItem(dialog, IDE_EXECUTABLE);
            EXPECT_EQ(GetFocus(), edit);
            // The low word is the id of the default button. A push button that takes the focus can
            // become the default, and Enter would then open the picker again instead of pressing
            // OK.
            EXPECT_EQ(LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)), IDOK);
            test::PressKey(dialog, VK_RETURN);
        })
        .Then([](HWND picker) { test::PressKey(picker, VK_RETURN); });
    // A real message box takes the place of the file picker, so activation and focus truly leave
    // the dialog and have to be brought back.
    dialogs.whilePicking = [this] {
        MessageBoxW(GetActiveWindow(), L"Choose the copier", L"Select Teracopy Executable",
                    MB_OKCANCEL);
    };
    Win32SettingsForm dialog(dialogs);
    EXPECT_EQ(dialog.RunModal(owner.get()), IDOK);
    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Settings", "Select Teracopy Executable"}));
    EXPECT_EQ(Stored(), copier);
}

// The stored path names a file that was never created. Cancelling must leave that old path in the
// settings, although the box showed nothing.
TEST_F(SettingsDialog, AMissingCopierLeavesTheBoxEmptyWithACueBannerAndStoresNothing) {
    const std::string gone = (dir.path() / "gone.exe").string();
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", gone);
    answers.Then([](HWND dialog) {
        const HWND edit = GetDlgItem(dialog, IDE_EXECUTABLE);
        EXPECT_EQ(test::Text(edit), "");
        wchar_t banner[256] = {};
        SendMessageW(edit, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(banner), 256);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test and the rest of the banner may read as it likes.
        EXPECT_EQ(win32::Narrow(banner).rfind("A copier must be chosen", 0), 0u)
            << win32::Narrow(banner);
        test::PressKey(dialog, VK_ESCAPE);
    });
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(Stored(), gone);
}

TEST_F(SettingsDialog, TheBrowseButtonAndF4OpenTheFilePickerAndEscStoresNothing) {
    // One entry for each opening of the picker: the first chooses the copier, the second is a
    // cancel, which must leave the box as it was.
    dialogs.executables = {copier, std::nullopt};
    answers.Then([this](HWND dialog) {
        test::PressButton(dialog, IDB_EXECUTABLE);
        EXPECT_EQ(test::ItemText(dialog, IDE_EXECUTABLE), copier);
        // With TRUE the first parameter is a window handle, and the dialog manager moves the focus
        // to it. F4 is then pressed with the path box focused.
        SendMessageW(dialog, WM_NEXTDLGCTL,
                     reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDE_EXECUTABLE)), TRUE);
        test::PressKey(dialog, VK_F4);
        EXPECT_EQ(test::ItemText(dialog, IDE_EXECUTABLE), copier) << "cancelled";
        test::PressKey(dialog, VK_ESCAPE);
    });
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(dialogs.asked, std::vector<std::string>(2, "file picker in " + ProgramFilesFolder()));
    EXPECT_EQ(Stored(), "<absent>");
}

// Sends the messages through IsDialogMessageW, because that call is what turns Alt and a letter
// into the matching control's access key.
void PressAccessKey(HWND dialog, UINT key) {
    test::PressKey(
        dialog, [dialog](MSG& msg) { return IsDialogMessageW(dialog, &msg) != 0; }, key, true);
}

// An id without a control also gives false, so a check for greyed items means something only after
// the same items were seen enabled.
bool Enabled(HWND dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

// Caption, box and arrows of both limits, which are enabled and greyed together.
constexpr int kLimitItems[] = {IDT_KEEP_DAYS,  IDE_KEEP_DAYS,  IDU_KEEP_DAYS,
                               IDT_KEEP_COUNT, IDE_KEEP_COUNT, IDU_KEEP_COUNT};

// The lower half as a user meets it with the keyboard: the stored values shown, Alt+K ticking
// and unticking, the limits greyed with their captions and arrows meanwhile, Alt+V and the
// arrow keys on a limit, Alt+L and one pattern a line with Enter, Tab on to OK.
TEST_F(SettingsDialog, KeepingReplacedFilesAndLeavingItemsOutByKeyboard) {
    WriteSettingBool(kUser, SettingsKey, "KeepVersions", true);
    WriteSettingInteger(kUser, SettingsKey, "KeepDays", 30);
    WriteSettingString(kUser, SettingsKey, "ExcludePatterns", "node_modules/;*.tmp");
    answers.Then([](HWND dialog) {
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDX_KEEP_VERSIONS), BST_CHECKED);
        EXPECT_EQ(test::ItemText(dialog, IDE_KEEP_DAYS), "30");
        // No KeepCount was written, so the box shows the default 0, which means no limit.
        EXPECT_EQ(test::ItemText(dialog, IDE_KEEP_COUNT), "0");
        EXPECT_EQ(test::Lines(GetDlgItem(dialog, IDE_EXCLUDE)),
                  (std::vector<std::string>{"node_modules/", "*.tmp"}));
        EXPECT_EQ(test::ItemText(dialog, IDT_EXCLUDE),
                  "&Leave out (one pattern a line, as node_modules/, *.tmp, Thumbs.db)");
        for (const int id : kLimitItems) {
            EXPECT_TRUE(Enabled(dialog, id)) << id;
        }

        PressAccessKey(dialog, 'K');
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDX_KEEP_VERSIONS), BST_UNCHECKED);
        for (const int id : kLimitItems) {
            EXPECT_FALSE(Enabled(dialog, id)) << id;
        }
        PressAccessKey(dialog, 'K');
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDX_KEEP_VERSIONS), BST_CHECKED);
        EXPECT_TRUE(Enabled(dialog, IDE_KEEP_COUNT));

        PressAccessKey(dialog, 'V');
        ASSERT_EQ(GetFocus(), GetDlgItem(dialog, IDE_KEEP_COUNT));
        // Arriving by access key leaves the old text selected: 12 replaces the 0, and the up arrow
        // then makes it 13.
        test::Type(GetFocus(), "12");
        test::PressKey(dialog, VK_UP);
        EXPECT_EQ(test::ItemText(dialog, IDE_KEEP_COUNT), "13");

        PressAccessKey(dialog, 'L');
        const HWND patterns = GetDlgItem(dialog, IDE_EXCLUDE);
        ASSERT_EQ(GetFocus(), patterns);
        const auto end = static_cast<WPARAM>(GetWindowTextLengthW(patterns));
        // Equal start and end put the caret behind the last pattern with nothing selected, so
        // Enter adds a line and replaces no text.
        SendMessageW(patterns, EM_SETSEL, end, static_cast<LPARAM>(end));
        test::PressKey(dialog, VK_RETURN);
        EXPECT_TRUE(IsWindowVisible(dialog)) << "Enter starts a new line in the patterns";
        test::Type(patterns, "  Thumbs.db ");
        test::PressKey(dialog, VK_RETURN);
        test::PressKey(dialog, VK_RETURN);
        test::Type(patterns, "Фото/cache/");
        test::PressKey(dialog, VK_TAB);
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDOK));
        test::PressKey(dialog, VK_RETURN);
    });
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(ReadSettingBool(kUser, SettingsKey, "KeepVersions", false), true);
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "KeepDays", -1), 30);
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "KeepCount", -1), 13);
    // The box held the two stored patterns, "  Thumbs.db ", a blank line and the last pattern.
    // Storing trims the spaces, drops the blank line and joins the rest with semicolons.
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "ExcludePatterns", ""),
              "node_modules/;*.tmp;Thumbs.db;Фото/cache/");
}

// Pasted text gets past the box's digits-only rule: OK then says what a limit must be, and
// the dialog stays open with the box focused until it is mended.
TEST_F(SettingsDialog, ALimitThatIsNoNumberKeepsTheDialogOpenWithANotice) {
    // The limits are greyed while this is off, and a greyed box could not take the focus checked
    // below.
    WriteSettingBool(kUser, SettingsKey, "KeepVersions", true);
    answers
        .Then([](HWND dialog) {
            SetDlgItemTextW(dialog, IDE_KEEP_DAYS, L"");
            test::PressButton(dialog, IDOK);
            EXPECT_TRUE(IsWindowVisible(dialog));
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDE_KEEP_DAYS));
            test::Type(GetFocus(), "7");
            test::PressKey(dialog, VK_RETURN);
        })
        .Then([](HWND notice) {
            EXPECT_EQ(test::MessageText(notice),
                      "The number of days to keep replaced files must be a whole number from 0 "
                      "(no limit) to 9999");
            // Posted, not sent, so the notice handles it from its own message loop once this
            // callback has returned. OK in the dialog then comes back with the box focused.
            PostMessageW(notice, WM_COMMAND, IDOK, 0);
        });
    Win32SettingsForm dialog(dialogs);
    EXPECT_EQ(dialog.RunModal(owner.get()), IDOK);
    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Settings", "Information"}));
    EXPECT_TRUE(answers.Unexpected().empty());
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "KeepDays", -1), 7);
}

} // namespace
} // namespace velcrest
