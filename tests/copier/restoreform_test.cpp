// The restore dialog's behaviour, through a recording view and scripted dialogs, over real
// folders: the drives, the versions kept on the chosen one, the count before the question,
// and the restore the user confirmed.
#include "heldwork.h"
#include "sandbox.h"
#include "scripteddialogs.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/restoreForm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
using Control = TfrmRestore::Control;
// Drives the restore form through the calls its window would make and checks what it shows, asks
// and finally hands over as a request; no restore is run. The view keeps the last value given for
// each item, and the scripted dialogs give prepared answers and keep what was asked. Listing and
// counting finish through work posted to a shared queue that the test runs itself, so a test must
// wait with AwaitVersions or PressRestore before it reads their results. The fixture's drives are
// folders in a temporary one, named by their letters.
constexpr auto kUser = RegistryRoot::CurrentUser;

class RecordingRestoreView : public TfrmRestore::View {
public:
    void Enable(Control control, bool on) override { enabled[control] = on; }
    void SetText(Control control, const std::string& text) override { texts[control] = text; }
    void SetDrives(const std::vector<TfrmRestore::DriveItem>& items) override { drives = items; }
    void SelectDrive(int index) override { drive = index; }
    void SetVersions(const std::vector<std::string>& shown) override { versions = shown; }
    void SelectVersion(int index) override { version = index; }
    void SetChecked(Control control, bool checked) override { this->checked[control] = checked; }
    void SetStatus(const std::string& text) override { status = text; }
    void Close(bool confirmed) override { closed = confirmed; }

    std::map<Control, bool> enabled;
    std::map<Control, std::string> texts;
    std::map<Control, bool> checked;
    std::vector<TfrmRestore::DriveItem> drives;
    // -2 is no index of an item, so a selection never made is not taken for the first one.
    int drive = -2;
    std::vector<std::string> versions;
    int version = -2;
    std::string status;
    // Empty while the dialog is open, which keeps that apart from false, closed without
    // confirming.
    std::optional<bool> closed;
};

// The listings of versions run on threads the dialog does not wait for, as a share may hold
// them: one that ends after its test posts to a thread that outlives every test, where it
// finds its dialog gone.
test::WaitingUiThread& LastingUi() {
    // Never deleted: a static object would be destroyed at exit, when a late listing may still
    // post to it.
    static auto* const ui = new test::WaitingUiThread;
    return *ui;
}

// A root with Photos, and two backup drives: E with the latest copies, F with copies and two
// dated folders of kept versions (and a folder that is none of them).
class RestoreForm : public testing::Test {
protected:
    // The members, form included, are already built when this body runs. The settings and folders
    // therefore only need to be there before FormCreate, and the key must be created before its
    // values.
    RestoreForm() {
        store.createSettingsKey();
        WriteSettingString(kUser, SettingsKey, "RootDirectory", Root().string());
        WriteSettingString(kUser, SettingsKey, "TargetDrive", "F");
        // Copies are two hours old while the note in the root gets the present time, so that note
        // counts as newer than its copy on E.
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
        Write(Root() / "Photos" / "note.txt", "edited since");
        Write(Drive('E') / "Photos" / "note.txt", "old note", old);
        Write(Drive('E') / "Photos" / "a.jpg", "photo", old);
        Write(Drive('F') / "Photos" / "a.jpg", "photo", old);
        Write(Versions() / "2026-08-01 203015" / "Photos" / "a.jpg", "kept in August", old);
        Write(Versions() / "2026-09-02 081500" / "Photos" / "b.jpg", "kept in September", old);
        fs::create_directories(Versions() / "notes");
    }

    fs::path Root() const { return dir.path() / "Data"; }
    fs::path Drive(char letter) const { return dir.path() / std::string(1, letter); }
    fs::path Versions() const { return Drive('F') / "Velcrest versions"; }

    static void Write(const fs::path& path, const std::string& bytes,
                      std::optional<fs::file_time_type> time = std::nullopt) {
        fs::create_directories(path.parent_path());
        test::WriteFileBytes(path, bytes);
        if (time) {
            fs::last_write_time(path, *time);
        }
    }

    // Reads driveLetters at each call, so a test can change the drives before the form asks for
    // them.
    std::vector<DriveInfo> Drives() const {
        std::vector<DriveInfo> drives;
        for (const char letter : std::string(driveLetters)) {
            DriveInfo drive;
            drive.letter = letter;
            drive.type = DriveType::Removable;
            drive.root = (Drive(letter) / "").string();
            drive.label = std::string("BACKUP ") + letter;
            drives.push_back(drive);
        }
        return drives;
    }

    // Opens the dialog as its view does, and waits until the chosen drive's versions are in.
    void Open(std::size_t versions) {
        form.FormCreate();
        form.FormShow();
        form.FormActivate();
        AwaitVersions(versions);
    }

    void AwaitVersions(std::size_t versions) {
        // Ends when the count is right or RunPosted returns false, and the ASSERT then shows what
        // did arrive. Only the count is awaited, so a test that changes drives needs different
        // counts, as 3 on F and 1 on E.
        while (view.versions.size() != versions && ui.RunPosted(std::chrono::seconds(10))) {
        }
        ASSERT_EQ(view.versions.size(), versions) << testing::PrintToString(view.versions);
    }

    // Restore, as the user presses it, and the count it waits for.
    void PressRestore() {
        // The click returns with the count still open, because its result has to come through the
        // queue. Until then Restore and the version list are disabled, so neither can be used
        // while the files are counted.
        form.btnRestoreClick();
        EXPECT_EQ(view.status, TfrmRestore::kCounting);
        EXPECT_FALSE(view.enabled[Control::btnRestore]);
        EXPECT_FALSE(view.enabled[Control::selectVersion]);
        while (view.status == TfrmRestore::kCounting && ui.RunPosted()) {
        }
        EXPECT_EQ(view.status, "");
    }

    test::TestStore store;
    test::TempDir dir;
    const char* driveLetters = "EF";
    test::WaitingUiThread& ui = LastingUi();
    test::ScriptedDialogs dialogs;
    RecordingRestoreView view;
    // Declared last, so it is built after the objects it is given and destroyed before them.
    TfrmRestore form{
        view, dialogs, ui, {"Photos"}, [this] { return Drives(); }, TfrmRestore::KeptVersions};
};

TEST_F(RestoreForm, OffersTheStoredDrivesVersionsNewestFirstAndRestoresTheOneChosen) {
    // 3 is the entry for the latest copies and F's two dated folders; notes is not a date and is
    // left out.
    Open(3);
    EXPECT_EQ(view.texts[Control::labelFolders], "Photos, back into " + Root().string());
    ASSERT_EQ(view.drives.size(), 2u);
    EXPECT_EQ(view.drive, 1) << "the drive the backups go to";
    EXPECT_EQ(view.versions, (std::vector<std::string>{TfrmRestore::kLatestCopy,
                                                       "2026-09-02 081500", "2026-08-01 203015"}));
    EXPECT_EQ(view.version, 0);

    form.selectVersionChange(2);
    form.checkReplaceNewerClick(true);
    form.btnPreviewClick();
    ASSERT_EQ(dialogs.previews.size(), 1u);
    const PreviewRequest& preview = dialogs.previews[0];
    EXPECT_EQ(preview.operation, "Restore");
    EXPECT_EQ(preview.existingFileSwitch, "/OverwriteAll");
    EXPECT_EQ(preview.fromVersion, "2026-08-01 203015");
    EXPECT_EQ(preview.target.letter, 'F');
    EXPECT_EQ(preview.rootDirectory, Root().string());

    // The answers are used in order: the first press gets No, the second Yes.
    dialogs.confirmations = {false, true};
    PressRestore();
    ASSERT_EQ(dialogs.asked.size(), 2u);
    const std::string question = dialogs.asked[1];
    // rfind with position 0 only matches at the start, so this checks how the question begins. The
    // August folder holds only a.jpg under Photos and the root lacks it, hence 1 to add.
    EXPECT_EQ(question.rfind("question: Restore Photos from the versions kept in \"2026-08-01 "
                             "203015\" on F: BACKUP F into " +
                                 Root().string() + "?\n\n1 to add, 0 to replace,",
                             0),
              0u)
        << question;
    EXPECT_NE(question.find("newer than their copies are replaced. Nothing is deleted."),
              std::string::npos)
        << question;
    EXPECT_FALSE(view.closed.has_value()) << "No leaves the dialog open";
    EXPECT_TRUE(view.enabled[Control::btnRestore]);

    PressRestore();
    EXPECT_EQ(view.closed, true);
    ASSERT_TRUE(form.Confirmed().has_value());
    const RestoreRequest& request = *form.Confirmed();
    EXPECT_EQ(request.names, std::vector<std::string>{"Photos"});
    EXPECT_EQ(request.drive.letter, 'F');
    EXPECT_EQ(request.fromVersion, "2026-08-01 203015");
    EXPECT_TRUE(request.replaceNewer);
    // Nothing was written by counting.
    EXPECT_FALSE(fs::exists(Root() / "Photos" / "a.jpg"));
}

TEST_F(RestoreForm, AnotherDriveOffersItsOwnVersionsAndTheQuestionTellsWhatStays) {
    Open(3);
    // Picks September on F first, so that index 0 after the change shows the choice was reset: E
    // has no such version.
    form.selectVersionChange(1);
    form.TargetDriveChange(0);
    AwaitVersions(1);
    EXPECT_EQ(view.version, 0);

    dialogs.confirmations = {true};
    PressRestore();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    const std::string question = dialogs.asked[0];
    EXPECT_NE(question.find("from their latest copies on E: BACKUP E into"), std::string::npos)
        << question;
    // E holds two copies: a.jpg, missing from the root, is the 1 to add, and note.txt, older than
    // the root's, is the 1 kept.
    EXPECT_NE(question.find("1 to add, 0 to replace, 0 under a new name, 0 unchanged, 1 kept as "
                            "they are, 0 would fail;"),
              std::string::npos)
        << question;
    EXPECT_NE(question.find("newer than their copies stay as they are. Nothing is deleted."),
              std::string::npos)
        << question;
    ASSERT_TRUE(form.Confirmed().has_value());
    EXPECT_EQ(form.Confirmed()->drive.letter, 'E');
    EXPECT_EQ(form.Confirmed()->fromVersion, "");
    EXPECT_FALSE(form.Confirmed()->replaceNewer);
}

TEST_F(RestoreForm, WhatCannotBeRestoredIsToldAndNothingIsAsked) {
    const struct {
        const char* letters;
        std::vector<std::string> names;
        std::string notice;
    } cases[] = {
        {"", {"Photos"}, "Unable to restore, no external drives available"},
        {"EF",
         {"Music"},
         "There is nothing to restore.\n\"Music\" has no copy on the drive (" +
             (Drive('F') / "Music").string() + "); skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        driveLetters = c.letters;
        test::ScriptedDialogs answers;
        RecordingRestoreView shown;
        TfrmRestore dialog(
            shown, answers, ui, c.names, [this] { return Drives(); }, TfrmRestore::KeptVersions);
        dialog.FormCreate();
        dialog.FormShow();
        dialog.FormActivate();
        dialog.btnRestoreClick();
        // The notice may be there right after the click or come through the queue, so the list is
        // tested before waiting.
        while (answers.notices.empty() && ui.RunPosted(std::chrono::seconds(10))) {
        }
        EXPECT_EQ(answers.notices, std::vector<std::string>{c.notice});
        EXPECT_FALSE(shown.closed.has_value());
        EXPECT_FALSE(dialog.Confirmed().has_value());
        // Without drives the button stays disabled; with them it is enabled again after the
        // notice.
        EXPECT_EQ(shown.enabled[Control::btnRestore], !shown.drives.empty());
    }
}

} // namespace
} // namespace velcrest
