// The settings dialog's Win32 view.
#include "platform/copier.h"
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
