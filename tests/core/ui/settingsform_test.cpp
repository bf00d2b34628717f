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
#include <functional>
#include <map>
#include <ostream>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
// The store and the form's settings are read and written under this one root, so a test and the
// dialog it opens look at the same values.
constexpr auto kUser = RegistryRoot::CurrentUser;
// Passed as the fallback when a string is read, so a value that is absent can be told from one
// stored as an empty string.
const std::string kNothing = "<nothing stored>";

using Control = TfrmSettings::Control;

// Stands in for the dialog's window and keeps the last value the form gave each control. Nothing
// is reset between calls, so a test that opens several forms on one view has to clear what it
// wants to check anew.
class RecordingView : public TfrmSettings::View {
public:
    // Both branches are std::string lvalues, so the assignment lands in whichever is chosen. The
    // map is indexed only for the other controls, so texts never gains an entry for
    // editExecutable.
    void SetText(Control control, const std::string& value) override {
        (control == Control::editExecutable ? text : texts[control]) = value;
    }
    void SetChecked(Control control, bool value) override { checked[control] = value; }
    void Enable(Control control, bool value) override { enabled[control] = value; }
    // The control is ignored: the last placeholder set on any control is the one kept.
    void SetPlaceholder(Control, const std::string& value) override { placeholder = value; }
    void Focus(Control control) override {
        ++focused;
        focusedOn = control;
    }
    void Close(bool confirmed) override { closed = confirmed; }

    std::string text; // of the executable's box
    std::map<Control, std::string> texts;
    std::map<Control, bool> checked;
    std::map<Control, bool> enabled;
    std::string placeholder;
    int focused = 0;
    std::optional<Control> focusedOn;
    // Empty until Close is called, then holds the confirmed flag. Comparing it with true therefore
    // fails both for a dialog still open and for one that was cancelled.
    std::optional<bool> closed;
};

std::string StoredPath() {
    return ReadSettingString(kUser, SettingsKey, "ExecutablePath", kNothing);
}

// The default copier, present or absent for as long as this lives. It lies beside the test
// program, where the tests that run at once in other processes look for it too: they take
// turns.
class DefaultCopier {
public:
    // Members are initialised before this body runs, so the turn is already held when the file is
    // touched. The file is removed even when it is wanted, so that one left by an earlier run
    // cannot make the "absent" case find a copier.
    explicit DefaultCopier(bool present) {
        std::error_code ignored;
        fs::remove(path_, ignored);
        if (present) {
            fs::create_directories(path_.parent_path(), ignored);
            test::WriteFileBytes(path_, "copier");
        }
    }
    // The body runs before the members are destroyed, so the file is gone before the turn is given
    // up. The error_code overload keeps a failed removal from throwing out of the destructor,
    // which would end the program.
    ~DefaultCopier() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    DefaultCopier(const DefaultCopier&) = delete;
    DefaultCopier& operator=(const DefaultCopier&) = delete;

private:
    // Must stay declared before turn_, which is constructed from it.
    fs::path path_ = DefaultCopierPath();
    test::SharedPathTurn turn_{path_};
};

// GoogleTest builds a new fixture for each test, so the folder, store, view and scripted answers
// start fresh. Within one test they are shared by all the forms opened, which is why the tests
// with case tables reset parts of them.
class SettingsForm : public testing::Test {
protected:
    SettingsForm() {
        fs::create_directory(files.path() / "sub");
        test::WriteFileBytes(files.path() / "copier.exe", "copier");
    }

    std::string file(const std::string& name) const { return (files.path() / name).string(); }

    // Made, shown and activated as the main window does.
    TfrmSettings& Open() {
        // Replaces any form from an earlier call, so each call starts with a dialog that has
        // loaded nothing yet. The view is not cleared here.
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
    // Declared last and so destroyed first, while the view and dialogs it was built with still
    // exist.
    std::optional<TfrmSettings> form;
};

// The default is offered only when the stored path is absent or empty, and is written back only if
// the settings key exists. A stored path that cannot be used leaves the box empty but stays in the
// store untouched.
TEST_F(SettingsForm, ActivationShowsAUsablePathOrOffersTheDefault) {
    struct Case {
        const char* name;
        bool keyExists;
        // Unset means no value is written at all; an empty string means an empty value is written.
        std::optional<std::string> stored;
        bool defaultPresent;
        std::string shown;
        std::string storedAfter;
    };
    const std::string copier = file("copier.exe");
    const std::string defaultPath = DefaultCopierPath();
    // The unusable paths are close to a usable one: "copier.ex?" would match the existing
    // copier.exe if it were taken as a pattern, and the control character is a tab after that
    // file's full path. Both must still be refused.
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
        // Every case needs its own store: "no settings key yet" follows cases that stored a path
        // and still expects to find nothing.
        test::TestStore fresh;
        if (c.keyExists) {
            fresh.createSettingsKey();
        }
        if (c.stored) {
            WriteSettingString(kUser, SettingsKey, "ExecutablePath", *c.stored);
        }
        // Has to be a named object made before Open, because activation looks for the file; a
        // temporary would remove it again at the end of this statement.
        const DefaultCopier present(c.defaultPresent);
        // The view outlives the case, so a path shown by the previous one must not be left where
        // an empty box is expected.
        view.text.clear();
        Open();
        EXPECT_EQ(view.text, c.shown);
        // The form's own idea of the text must agree with what it told the view.
        EXPECT_EQ(form->ExecutableText(), c.shown);
        EXPECT_EQ(StoredPath(), c.storedAfter);
    }
}

// The placeholder depends on whether the default exists, not on the stored path: the last case
// gets the long text although its copier is usable.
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
        // Neighbouring cases expect different texts, so a placeholder left over from the case
        // before would be noticed.
        EXPECT_EQ(view.placeholder, c.placeholder);
        EXPECT_EQ(StoredPath(), c.stored);
    }
}

// OK does not judge the path. An empty text, a folder, a name with a tab and a missing file are
// all stored unchanged, spaces included, although activation would not show them as usable.
TEST_F(SettingsForm, OkStoresTheTextAsItStandsAndClosesFirst) {
    store.createSettingsKey();
    // Each element is a std::string so that the braced list has one deducible type.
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
    // One answer for each click: the first is a cancelled picker, the second a chosen file.
    dialogs.executables = {std::nullopt, file("copier.exe")};
    form->editExecutableButtonClick();
    EXPECT_EQ(form->ExecutableText(), "typed before");
    // A cancelled picker must leave the focus alone as well as the text.
    EXPECT_EQ(view.focused, 0);
    form->editExecutableButtonClick();
    EXPECT_EQ(view.text, file("copier.exe"));
    // The chosen path is where the user goes on: typing replaces it, Enter presses OK.
    EXPECT_EQ(view.focused, 1);
    EXPECT_EQ(form->ExecutableText(), file("copier.exe"));
    // Both clicks start in the same folder; the text already in the box does not change where the
    // picker opens.
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"file picker in " + ProgramFilesFolder(),
                                                       "file picker in " + ProgramFilesFolder()}));
    // Nothing is stored before OK.
    EXPECT_EQ(StoredPath(), kNothing);
}

TEST_F(SettingsForm, LaterActivationsKeepWhatTheUserTyped) {
    store.createSettingsKey();
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", file("copier.exe"));
    Open().editExecutableChange("typed");
    // Activation without a preceding FormShow must not load again, or the user's typing would be
    // lost whenever the dialog regains activation.
    form->FormActivate();
    EXPECT_EQ(form->ExecutableText(), "typed");
    // Shown again, it takes the stored path afresh.
    form->FormShow();
    form->FormActivate();
    EXPECT_EQ(form->ExecutableText(), file("copier.exe"));
}

TEST_F(SettingsForm, AStoredValueOfTheWrongTypeEndsTheActivation) {
    store.createSettingsKey();
    // A number where a string belongs. The error is passed on to the caller rather than treated as
    // "nothing stored", which would have offered the default.
    store.writeRaw("ExecutablePath", RegistryDword(1));
    // The steps of Open are spelled out so that only FormActivate may throw: the store is read
    // there, not on creation or showing.
    form.emplace(view, dialogs);
    form->FormCreate();
    form->FormShow();
    EXPECT_THROW(form->FormActivate(), RegistryError);
    EXPECT_EQ(view.text, "");
}

// What the lower half of the dialog shows of the store, and whether its limits can be edited.
struct VersionsShown {
    bool keep;
    std::string days;
    std::string count;
    // One pattern a line, as the memo shows them, not the separated form in the store.
    std::string patterns;

    bool operator==(const VersionsShown&) const = default;
};

// Lets GoogleTest print readable values when a comparison fails.
std::ostream& operator<<(std::ostream& out, const VersionsShown& shown) {
    return out << (shown.keep ? "kept" : "not kept") << ", " << shown.days << " days, "
               << shown.count << " versions, patterns [" << shown.patterns << "]";
}

VersionsShown Shown(const RecordingView& view) {
    // at() throws for a control the form never set, so a missing update fails the test instead of
    // passing as an empty or false value.
    return {view.checked.at(Control::checkKeepVersions), view.texts.at(Control::editKeepDays),
            view.texts.at(Control::editKeepCount), view.texts.at(Control::memoExclude)};
}

// Takes patterns in their stored form: one string separated by semicolons, with quotes around a
// pattern that itself contains one.
void StoreVersions(bool keep, std::int32_t days, std::int32_t count, const std::string& patterns) {
    WriteSettingBool(kUser, SettingsKey, "KeepVersions", keep);
    WriteSettingInteger(kUser, SettingsKey, "KeepDays", days);
    WriteSettingInteger(kUser, SettingsKey, "KeepCount", count);
    WriteSettingString(kUser, SettingsKey, "ExcludePatterns", patterns);
}

TEST_F(SettingsForm, ActivationShowsWhetherReplacedFilesAreKeptAndWhatIsLeftOut) {
    struct Case {
        const char* name;
        // A function rather than values, so that it writes only once the case's fresh store and
        // key exist.
        std::function<void()> store;
        VersionsShown shown;
    };
    // Stored values are tidied for display: -4 days becomes 0 and 123456 versions becomes 9999,
    // the ends of the allowed range. In " ;  *.bak ;" the blank entries are dropped and the spaces
    // trimmed, which leaves one line.
    const std::vector<Case> cases = {
        {"nothing stored", [] {}, {false, "0", "0", ""}},
        {"kept with limits and patterns",
         [] { StoreVersions(true, 30, 5, "node_modules/;*.tmp;Thumbs.db"); },
         {true, "30", "5", "node_modules/\n*.tmp\nThumbs.db"}},
        {"limits kept while versions are not",
         [] { StoreVersions(false, 7, 3, ""); },
         {false, "7", "3", ""}},
        {"a pattern with the list's separator",
         [] { StoreVersions(true, 0, 0, "\"a;b.txt\";c"); },
         {true, "0", "0", "a;b.txt\nc"}},
        {"limits out of range",
         [] { StoreVersions(true, -4, 123456, ""); },
         {true, "0", "9999", ""}},
        {"blank patterns",
         [] { StoreVersions(false, 0, 0, " ;  *.bak ;"); },
         {false, "0", "0", "*.bak"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestStore fresh;
        fresh.createSettingsKey();
        c.store();
        // Empties the maps, so at() cannot find a value shown in the previous case.
        view = {};
        Open();
        EXPECT_EQ(Shown(view), c.shown);
        EXPECT_EQ(form->KeepVersions(), c.shown.keep);
        EXPECT_EQ(view.enabled.at(Control::editKeepDays), c.shown.keep);
        EXPECT_EQ(view.enabled.at(Control::editKeepCount), c.shown.keep);
    }
}

TEST_F(SettingsForm, TheLimitsCanBeEditedWhileReplacedFilesAreKept) {
    store.createSettingsKey();
    Open();
    EXPECT_FALSE(view.enabled.at(Control::editKeepDays));
    form->checkKeepVersionsClick(true);
    EXPECT_TRUE(view.enabled.at(Control::editKeepDays));
    EXPECT_TRUE(view.enabled.at(Control::editKeepCount));
    form->checkKeepVersionsClick(false);
    EXPECT_FALSE(view.enabled.at(Control::editKeepDays));
    EXPECT_FALSE(view.enabled.at(Control::editKeepCount));
    // The fallback is the opposite of the last click: had that click been stored, this would read
    // false.
    EXPECT_EQ(ReadSettingBool(kUser, SettingsKey, "KeepVersions", true), true) << "nothing stored";
}

TEST_F(SettingsForm, OkStoresWhetherReplacedFilesAreKeptTheLimitsAndOnePatternALine) {
    store.createSettingsKey();
    Open().checkKeepVersionsClick(true);
    form->editKeepDaysChange("30");
    form->editKeepCountChange("12");
    // Mixes both line endings with blank lines and stray spaces. The empty line and the lone tab
    // vanish, "*.tmp " loses its space, and "a;b.txt" is quoted in the store so that its semicolon
    // is not read as a separator.
    form->memoExcludeChange("  node_modules/\r\n\r\n*.tmp \na;b.txt\n\t\nThumbs.db");
    form->btnOkClick();
    EXPECT_EQ(view.closed, true);
    // The fallbacks here differ from the expected values, so a value that was never written cannot
    // pass.
    EXPECT_EQ(ReadSettingBool(kUser, SettingsKey, "KeepVersions", false), true);
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "KeepDays", -1), 30);
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "KeepCount", -1), 12);
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "ExcludePatterns", kNothing),
              "node_modules/;*.tmp;\"a;b.txt\";Thumbs.db");

    // Shown again, the dialog shows what it stored.
    view = {};
    // A new form reads the store back, so the quoted pattern has to come out again as a single
    // line without quotes.
    Open();
    EXPECT_EQ(Shown(view),
              (VersionsShown{true, "30", "12", "node_modules/\n*.tmp\na;b.txt\nThumbs.db"}));
}

// Settings from before these values existed read as "not kept, nothing left out".
TEST_F(SettingsForm, OkOnOlderSettingsStoresWhatChangesNothing) {
    store.createSettingsKey();
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", file("copier.exe"));
    Open().btnOkClick();
    EXPECT_EQ(StoredPath(), file("copier.exe"));
    // OK writes all the values even if none was touched; the fallbacks true, -1 and kNothing would
    // show up if one were left out.
    EXPECT_EQ(ReadSettingBool(kUser, SettingsKey, "KeepVersions", true), false);
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "KeepDays", -1), 0);
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "KeepCount", -1), 0);
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "ExcludePatterns", kNothing), "");
}

// Only whole numbers from 0 to 9999 pass. Unlike a pattern, a limit is not trimmed, so " 5" is
// refused, and 99999999999, too large for 32 bits, gets the same notice as any other bad value.
TEST_F(SettingsForm, ALimitThatIsNoWholeNumberKeepsTheDialogOpenUntilItIsMended) {
    const std::string notice = " to keep replaced files must be a whole number from 0 (no "
                               "limit) to 9999";
    struct Case {
        std::string days;
        std::string count;
        std::string said;
        Control focused;
    };
    const std::vector<Case> cases = {
        {"", "3", "The number of days" + notice, Control::editKeepDays},
        {"abc", "3", "The number of days" + notice, Control::editKeepDays},
        {"-1", "3", "The number of days" + notice, Control::editKeepDays},
        {"10000", "3", "The number of days" + notice, Control::editKeepDays},
        {"1.5", "3", "The number of days" + notice, Control::editKeepDays},
        {" 5", "3", "The number of days" + notice, Control::editKeepDays},
        {"5", "", "The number of versions" + notice, Control::editKeepCount},
        {"5", "99999999999", "The number of versions" + notice, Control::editKeepCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days + " days, " + c.count + " versions");
        test::TestStore fresh;
        fresh.createSettingsKey();
        view = {};
        // The notices are compared as a whole list, so those of earlier cases must go; exactly one
        // is expected per refused OK.
        dialogs.notices.clear();
        // The limits are complained about only while replaced files are kept, so the box has to be
        // ticked first.
        Open().checkKeepVersionsClick(true);
        form->editExecutableChange(file("copier.exe"));
        form->editKeepDaysChange(c.days);
        form->editKeepCountChange(c.count);
        form->btnOkClick();
        EXPECT_EQ(dialogs.notices, std::vector<std::string>{c.said});
        EXPECT_EQ(view.focusedOn, c.focused);
        EXPECT_FALSE(view.closed.has_value());
        // In most cases the count "3" is valid and still must not be stored: both limits are
        // checked before anything is written.
        EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "KeepCount", -1), -1) << "nothing stored";

        // The same form goes on after the refusal. The new values are the two ends of the range,
        // which must both be accepted.
        form->editKeepDaysChange("9999");
        form->editKeepCountChange("0");
        form->btnOkClick();
        EXPECT_EQ(view.closed, true);
        EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "KeepDays", -1), 9999);
        // The path typed before the refused OK has survived it and is stored by the second one.
        EXPECT_EQ(StoredPath(), file("copier.exe"));
    }
}

// A box that cannot be edited is not complained about, and its value stays as stored.
TEST_F(SettingsForm, WhileReplacedFilesAreNotKeptALimitThatIsNoNumberStaysAsStored) {
    store.createSettingsKey();
    StoreVersions(true, 14, 2, "");
    // Typed while the box can still be edited; unticking afterwards is what makes the bad text
    // harmless to OK.
    Open().editKeepDaysChange("x");
    form->checkKeepVersionsClick(false);
    form->btnOkClick();
    EXPECT_TRUE(dialogs.notices.empty());
    EXPECT_EQ(view.closed, true);
    EXPECT_EQ(ReadSettingBool(kUser, SettingsKey, "KeepVersions", true), false);
    // The "x" neither blocks OK nor turns into 0: the 14 from before remains.
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "KeepDays", -1), 14);
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "KeepCount", -1), 2);
}

TEST_F(SettingsForm, AStoredLimitOfTheWrongTypeEndsTheActivation) {
    store.createSettingsKey();
    // The digits would convert to a valid limit, but the value's type counts: a string is an error
    // here, not a number.
    store.writeRaw("KeepDays", RegistryString("30"));
    form.emplace(view, dialogs);
    form->FormCreate();
    form->FormShow();
    EXPECT_THROW(form->FormActivate(), RegistryError);
}

} // namespace
} // namespace velcrest
