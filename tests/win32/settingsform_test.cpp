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

constexpr auto kUser = RegistryRoot::CurrentUser;

std::string Stored() {
    return ReadSettingString(kUser, SettingsKey, "ExecutablePath", "<absent>");
}

class SettingsDialog : public testing::Test {
protected:
    SettingsDialog() {
        store.createSettingsKey();
        test::WriteFileBytes(copier, "");
    }

    INT_PTR Run() {
        Win32SettingsForm dialog(dialogs);
        const INT_PTR result = dialog.RunModal(owner.get());
        EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Settings"}));
        EXPECT_TRUE(answers.Unexpected().empty());
        return result;
    }

    test::TempDir dir;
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
            test::PressButton(dialog, IDB_EXECUTABLE);
            const HWND edit = GetDlgItem(dialog, IDE_EXECUTABLE);
            EXPECT_EQ(GetFocus(), edit);
            EXPECT_EQ(LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)), IDOK);
            test::PressKey(dialog, VK_RETURN);
        })
        .Then([](HWND picker) { test::PressKey(picker, VK_RETURN); });
    dialogs.whilePicking = [this] {
        MessageBoxW(GetActiveWindow(), L"Choose the copier", L"Select Teracopy Executable",
                    MB_OKCANCEL);
    };
    Win32SettingsForm dialog(dialogs);
    EXPECT_EQ(dialog.RunModal(owner.get()), IDOK);
    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Settings", "Select Teracopy Executable"}));
    EXPECT_EQ(Stored(), copier);
}

TEST_F(SettingsDialog, AMissingCopierLeavesTheBoxEmptyWithACueBannerAndStoresNothing) {
    const std::string gone = (dir.path() / "gone.exe").string();
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", gone);
    answers.Then([](HWND dialog) {
        const HWND edit = GetDlgItem(dialog, IDE_EXECUTABLE);
        EXPECT_EQ(test::Text(edit), "");
        wchar_t banner[256] = {};
        SendMessageW(edit, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(banner), 256);
        EXPECT_EQ(win32::Narrow(banner).rfind("A copier must be chosen", 0), 0u)
            << win32::Narrow(banner);
        test::PressKey(dialog, VK_ESCAPE);
    });
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(Stored(), gone);
}

TEST_F(SettingsDialog, TheBrowseButtonAndF4OpenTheFilePickerAndEscStoresNothing) {
    dialogs.executables = {copier, std::nullopt};
    answers.Then([this](HWND dialog) {
        test::PressButton(dialog, IDB_EXECUTABLE);
        EXPECT_EQ(test::ItemText(dialog, IDE_EXECUTABLE), copier);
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

} // namespace
} // namespace velcrest
