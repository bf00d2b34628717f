// The settings dialog's behaviour: what it shows, offers and stores.
#include "platform/copier.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "sandbox.h"
#include "scripteddialogs.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/settingsForm.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
constexpr auto kUser = RegistryRoot::CurrentUser;
const std::string kNothing = "<nothing stored>";

class RecordingView : public TfrmSettings::View {
public:
    void SetText(TfrmSettings::Control, const std::string& value) override { text = value; }
    void SetPlaceholder(TfrmSettings::Control, const std::string& value) override {
        placeholder = value;
    }
    void Focus(TfrmSettings::Control) override { ++focused; }
    void Close(bool confirmed) override { closed = confirmed; }

    std::string text;
    std::string placeholder;
    int focused = 0;
    std::optional<bool> closed;
};

std::string StoredPath() {
    return ReadSettingString(kUser, SettingsKey, "ExecutablePath", kNothing);
}

// The default copier, present or absent for as long as this lives.
class DefaultCopier {
public:
    explicit DefaultCopier(bool present) {
        std::error_code ignored;
        fs::remove(path_, ignored);
        if (present) {
            fs::create_directories(path_.parent_path(), ignored);
            test::WriteFileBytes(path_, "copier");
        }
    }
    ~DefaultCopier() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    DefaultCopier(const DefaultCopier&) = delete;
    DefaultCopier& operator=(const DefaultCopier&) = delete;

private:
    fs::path path_ = DefaultCopierPath();
};

class SettingsForm : public testing::Test {
protected:
    SettingsForm() {
        fs::create_directory(files.path() / "sub");
        test::WriteFileBytes(files.path() / "copier.exe", "copier");
    }

    std::string file(const std::string& name) const { return (files.path() / name).string(); }

    // Made, shown and activated as the main window does.
    TfrmSettings& Open() {
        form.emplace(view, dialogs);
        form->FormCreate();
        form->FormShow();
        form->FormActivate();
        return *form;
    }

    test::TempDir files;
    test::TestStore store;
    RecordingView view;
    test::ScriptedDialogs dialogs;
    std::optional<TfrmSettings> form;
};

TEST_F(SettingsForm, ActivationShowsAUsablePathOrOffersTheDefault) {
    struct Case {
        const char* name;
        bool keyExists;
        std::optional<std::string> stored;
        bool defaultPresent;
        std::string shown;
        std::string storedAfter;
    };
    const std::string copier = file("copier.exe");
    const std::string defaultPath = DefaultCopierPath();
    const std::vector<Case> cases = {
        {"nothing stored, default present", true, {}, true, defaultPath, defaultPath},
        {"nothing stored, no default", true, {}, false, "", kNothing},
        {"empty, default present", true, "", true, defaultPath, defaultPath},
        {"no settings key yet", false, {}, true, defaultPath, kNothing},
        {"a file elsewhere", true, copier, true, copier, copier},
        {"a file no longer there", true, file("gone.exe"), true, "", file("gone.exe")},
        {"a wildcard", true, file("copier.ex?"), true, "", file("copier.ex?")},
        {"a control character", true, copier + "\t", true, "", copier + "\t"},
        {"a folder", true, file("sub"), true, "", file("sub")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestStore fresh;
        if (c.keyExists) {
            fresh.createSettingsKey();
        }
        if (c.stored) {
            WriteSettingString(kUser, SettingsKey, "ExecutablePath", *c.stored);
        }
        const DefaultCopier present(c.defaultPresent);
        view.text.clear();
        Open();
        EXPECT_EQ(view.text, c.shown);
        EXPECT_EQ(form->ExecutableText(), c.shown);
        EXPECT_EQ(StoredPath(), c.storedAfter);
    }
}

TEST_F(SettingsForm, AnEmptyBoxSaysACopierMustBeChosenAndWhereTheDefaultLies) {
    const std::string defaultPath = DefaultCopierPath();
    const std::string whereItLies = "A copier must be chosen; " + ExtractFileName(defaultPath) +
                                    " lies in " + ExtractFilePath(defaultPath);
    struct Case {
        const char* name;
        std::string stored;
        bool defaultPresent;
        std::string placeholder;
    };
    const std::vector<Case> cases = {
        {"a copier no longer there, default present", file("gone.exe"), true, whereItLies},
        {"a copier no longer there, no default", file("gone.exe"), false,
         "A copier must be chosen"},
        {"a copier that exists", file("copier.exe"), true, whereItLies},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestStore fresh;
        fresh.createSettingsKey();
        WriteSettingString(kUser, SettingsKey, "ExecutablePath", c.stored);
        const DefaultCopier present(c.defaultPresent);
        Open();
        EXPECT_EQ(view.placeholder, c.placeholder);
        EXPECT_EQ(StoredPath(), c.stored);
    }
}

TEST_F(SettingsForm, OkStoresTheTextAsItStandsAndClosesFirst) {
    store.createSettingsKey();
    for (const std::string& typed :
         {std::string(), file("sub"), std::string(" a\tb "), file("gone")}) {
        Open().editExecutableChange(typed);
        form->btnOkClick();
        EXPECT_EQ(view.closed, true);
        EXPECT_EQ(StoredPath(), typed);
    }
}

TEST_F(SettingsForm, BrowsingReplacesTheTextOnlyWhenAFileIsChosen) {
    store.createSettingsKey();
    Open().editExecutableChange("typed before");
    dialogs.executables = {std::nullopt, file("copier.exe")};
    form->editExecutableButtonClick();
    EXPECT_EQ(form->ExecutableText(), "typed before");
    EXPECT_EQ(view.focused, 0);
    form->editExecutableButtonClick();
    EXPECT_EQ(view.text, file("copier.exe"));
    // The chosen path is where the user goes on: typing replaces it, Enter presses OK.
    EXPECT_EQ(view.focused, 1);
    EXPECT_EQ(form->ExecutableText(), file("copier.exe"));
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"file picker in " + ProgramFilesFolder(),
                                                       "file picker in " + ProgramFilesFolder()}));
    // Nothing is stored before OK.
    EXPECT_EQ(StoredPath(), kNothing);
}

TEST_F(SettingsForm, LaterActivationsKeepWhatTheUserTyped) {
    store.createSettingsKey();
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", file("copier.exe"));
    Open().editExecutableChange("typed");
    form->FormActivate();
    EXPECT_EQ(form->ExecutableText(), "typed");
    // Shown again, it takes the stored path afresh.
    form->FormShow();
    form->FormActivate();
    EXPECT_EQ(form->ExecutableText(), file("copier.exe"));
}

TEST_F(SettingsForm, AStoredValueOfTheWrongTypeEndsTheActivation) {
    store.createSettingsKey();
    store.writeRaw("ExecutablePath", RegistryDword(1));
    form.emplace(view, dialogs);
    form->FormCreate();
    form->FormShow();
    EXPECT_THROW(form->FormActivate(), RegistryError);
    EXPECT_EQ(view.text, "");
}

} // namespace
} // namespace velcrest
