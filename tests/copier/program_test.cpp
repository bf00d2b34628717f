// velcrest-copy as a program: its command line, the terminal report, its exit status, and
// what a sudden end or a missing permission leaves behind.
#include "copier/fileops.h"
#include "posix/programs.h"
#include "sandbox.h"
#include "trees.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <set>
#include <sstream>

using namespace velcrest::test;

namespace {

// The macro must be defined when this is compiled and give the path of the program to test.
const std::string kCopier = VELCREST_COPY_PATH;

// True when every folder above the path lets others pass, as "nobody" must.
bool OthersCanReach(const fs::path& path) {
    // Climbs from the parent to just below the root and needs the execute bit for others on each
    // folder. The path itself is not looked at, because OpenTreesToUnprivileged hands it to
    // "nobody" anyway.
    for (fs::path folder = path.parent_path(); !folder.empty() && folder != folder.root_path();
         folder = folder.parent_path()) {
        if ((fs::status(folder).permissions() & fs::perms::others_exec) == fs::perms::none) {
            return false;
        }
    }
    return true;
}

// Gives each test its own temporary folder with a target, a list file naming src/Photos, and a
// copy of the program. The source is not made here: each test fills it before it calls Launch.
class ProgramTest : public testing::Test {
protected:
    ProgramTest() {
        // A copy of the program beside the trees, where an unprivileged user can run it too.
        fs::create_directories(temp.path() / "bin");
        fs::copy_file(kCopier, copier);
        fs::create_directories(dst);
        list = WriteList(temp.path() / "tmpAbc123.tmp", {(src / "Photos").string()}).string();
    }

    // As the job starts it: operation, "*" and the list, the target root with its "/", switches.
    ProcessResult Launch(const std::string& operation,
                         const std::string& existing = "/OverwriteOlder",
                         const ProcessOptions& options = {}) {
        // The unprivileged user may not reach the build folder (a checkout in a 0700 home).
        const std::string& program = options.unprivileged ? copier : kCopier;
        // The unprivileged run takes the copy in the temporary folder, the others the built
        // program itself. The list is one argument with "*" in front, and no shell is involved, so
        // nothing expands it.
        return RunProgram(
            {program, operation, "*" + list, dst.string() + "/", existing, "/NoClose"}, options);
    }

    // Lets the unprivileged user walk and write the trees.
    void OpenTreesToUnprivileged() {
        // GTEST_SKIP leaves only this function, so a test that calls it must ask IsSkipped() and
        // return by itself. Without root there is no change of user and nothing to check.
        if (::geteuid() == 0 && !OthersCanReach(temp.path())) {
            GTEST_SKIP() << "the unprivileged user cannot reach " << temp.str();
        }
        for (const fs::path& root : {temp.path(), src, dst}) {
            GiveToUnprivileged(root.string());
        }
        // The walk yields what is below the folder but not the folder itself, which the loop above
        // has handled. Entries made later keep their owner, so the trees must be complete before
        // this is called.
        for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
            GiveToUnprivileged(entry.path().string());
        }
    }

    // Gives the entry back to root, whose permission bits then bind the unprivileged copier.
    static void KeepForRoot(const fs::path& path) {
        // Must come after OpenTreesToUnprivileged, which would give the entry away again. As
        // owner, "nobody" could change the permission bits; as a stranger it is held by them.
        if (::geteuid() == 0) {
            ASSERT_EQ(::lchown(path.c_str(), 0, 0), 0);
        }
    }

    // Declared first because the paths below are built from it, and members are initialised in
    // this order.
    const TempDir temp;
    const fs::path src = temp.path() / "src";
    const fs::path dst = temp.path() / "dst";
    const std::string copier = (temp.path() / "bin" / "velcrest-copy").string();
    std::string list;
};

TEST_F(ProgramTest, CopiesWithTheLaunchersArgumentsAndReportsOnTheTerminal) {
    MakeFile(src / "Photos" / "a.txt", "a");
    MakeFile(src / "Photos" / "b" / "c.txt", "c");

    const ProcessResult result = Launch("Copy");

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Listing(dst / "Photos"), Listing(src / "Photos"));
    // The whole of standard error is compared, so any extra warning or progress output on a run
    // without errors fails the test.
    EXPECT_EQ(result.err, "Done: 2 files copied.\n");
}

TEST_F(ProgramTest, ExitsWithOneAndNamesEachFailedFile) {
    MakeFile(src / "Photos" / "ok.txt", "ok");
    MakeFile(src / "Photos" / "clash", "file");
    // A folder stands where the file "clash" should go. Even /OverwriteAll must not replace it,
    // and the failure must not keep "ok.txt" from being copied.
    fs::create_directories(dst / "Photos" / "clash");

    const ProcessResult result = Launch("Copy", "/OverwriteAll");

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Failed: " + (src / "Photos" / "clash").string() +
                              ": A folder of the same name is in the way at the target\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Finished with errors: 1 file copied, 1 failed."), std::string::npos);
}

TEST_F(ProgramTest, TestPrintsAChecksumListOnStandardOutput) {
    // An empty file makes the checksum a constant that does not depend on how the test makes its
    // data.
    MakeFile(src / "Photos" / "empty", "");
    ASSERT_EQ(Launch("Copy").exitCode, 0);
    const auto copied = Listing(dst);
    // The operation is written in lower case here and as "Test" in the next test, so both
    // spellings must be accepted.
    const ProcessResult result = Launch("test");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "99aa06d3014798d86001c324468d497f  " + (src / "Photos" / "empty").string() + "\n");
    // Comparing the listings proves that Test left the target as the copy had made it.
    EXPECT_EQ(Listing(dst), copied);
}

TEST_F(ProgramTest, TestExitsWithOneWhenTheCopyDiffers) {
    MakeFile(src / "Photos" / "a.txt", "a");
    ASSERT_EQ(Launch("Copy").exitCode, 0);
    // Both files hold one byte, so their size cannot give the difference away; the contents have
    // to be read.
    MakeFile(dst / "Photos" / "a.txt", "b");
    const ProcessResult result = Launch("Test");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Failed: " + (src / "Photos" / "a.txt").string() +
                              ": The copy differs from the source"),
              std::string::npos)
        << result.err;
}

TEST_F(ProgramTest, PreviewPrintsWhatCopyWouldDoAndWritesNothing) {
    MakeFile(src / "Photos" / "same.txt", "same");
    // This first copy puts "same.txt" at the target, so that the newer source written next counts
    // as a replacement and not as an addition.
    ASSERT_EQ(Launch("Copy").exitCode, 0);
    MakeFile(src / "Photos" / "same.txt", "newer", ThisSystem().plain, {1'700'000'000});
    MakeFile(src / "Photos" / "sub" / "new.txt", "new");
    MakeFile(src / "Photos" / "kept.txt", "kept");
    // The target's time lies after the source's, so /OverwriteOlder has to leave this file alone.
    MakeFile(dst / "Photos" / "kept.txt", "newer at the target", ThisSystem().plain,
             {1'800'000'000});
    const auto before = Listing(dst);

    const ProcessResult result =
        RunProgram({kCopier, "Preview", "*" + list, dst.string() + "/", "/OverwriteOlder"});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Listing(dst), before);
    // The lines are compared as a multiset, so the order in which the files are planned does not
    // matter, while a line too many or too few does.
    std::multiset<std::string> lines;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);) {
        lines.insert(line);
    }
    // The 8 bytes are the 5 of "newer" for same.txt plus the 3 of "new" for sub/new.txt. The
    // skipped kept.txt adds nothing.
    EXPECT_EQ(lines, (std::multiset<std::string>{
                         "> Photos/same.txt", "+ Photos/sub/new.txt",
                         "Preview: 1 to add, 1 to replace, 0 under a new name, 0 to remove from "
                         "the source, 0 unchanged, 1 skipped, 0 would fail; 8 B (8 bytes) to "
                         "write."}))
        << result.out;
    // The reason for a skipped file goes to standard error, so standard output holds just the plan
    // and its totals.
    EXPECT_EQ(result.err, "Skipped: " + (src / "Photos" / "kept.txt").string() +
                              ": The file at the target is as new or newer\n");
}

// A name may hold any byte but NUL and "/": an escape sequence in one must not reach the
// terminal as such.
TEST_F(ProgramTest, ControlBytesInNamesAreQuotedInTheReport) {
    // The name holds an escape sequence, a line break and a bell. Printed raw, it could colour the
    // terminal, split the report line and ring.
    const std::string name = "red\x1b[31mtext\nline\x07.txt";
    MakeFile(src / "Photos" / name, "x");
    // A folder with the same odd name blocks the copy and so forces a failure line that has to
    // print the name.
    fs::create_directories(dst / "Photos" / name);

    const ProcessResult result = Launch("Copy", "/OverwriteAll");

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\x07'), std::string::npos) << result.err;
    // The name must come in the shell's $'...' form, with \e, \n and \a for the three control
    // bytes, so it stays readable and on one line.
    EXPECT_NE(result.err.find("Failed: $'" + (src / "Photos").string() +
                              "/red\\e[31mtext\\nline\\a.txt': A folder"),
              std::string::npos)
        << result.err;
}

// Velcrest's unattended runs log standard output and standard error into one journal: a
// checksum line must never be cut by a failure line, nor the other way round.
TEST_F(ProgramTest, OutputAndErrorsInOneLogAreWholeLines) {
    // Hundreds of lines on both streams give buffered output many chances to be cut in the middle
    // of a line.
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i) {
        MakeFile(src / "Photos" / ("picture number " + std::to_string(i) + ".jpg"), Bytes(100, i));
    }
    ASSERT_EQ(Launch("Copy").exitCode, 0);
    // Every second copy, those with an even number, gets other contents of the same 100 bytes in
    // size. That makes 200 of the 400 files differ.
    for (int i = 0; i < kFiles; i += 2) {
        MakeFile(dst / "Photos" / ("picture number " + std::to_string(i) + ".jpg"),
                 Bytes(100, i + 1));
    }
    ProcessOptions oneLog;
    oneLog.oneLog = true;

    const ProcessResult result = Launch("Test", "/OverwriteOlder", oneLog);

    EXPECT_EQ(result.exitCode, 1);
    // One of the three line forms allowed in the log: 32 hexadecimal digits, two spaces and the
    // path. The failure line and the summary below are the other two, and a line cut or mixed with
    // another matches none of them.
    const std::string checksumLine =
        "^[0-9a-f]{32}  " + (src / "Photos").string() + "/picture number [0-9]+\\.jpg$";
    const std::string failureLine = "^Failed: " + (src / "Photos").string() +
                                    "/picture number [0-9]+\\.jpg: The copy differs from the "
                                    "source$";
    const std::regex line("(" + checksumLine + ")|(" + failureLine +
                          ")|(^Finished with errors: " + std::to_string(kFiles / 2) +
                          " files read, " + std::to_string(kFiles / 2) + " failed\\.$)");
    std::istringstream log(result.out);
    int lines = 0;
    for (std::string text; std::getline(log, text); ++lines) {
        EXPECT_TRUE(std::regex_match(text, line)) << "line " << lines << ": " << text;
    }
    // Every file gives a checksum line, also one whose copy differs, so the log holds 400
    // checksums, 200 failures and 1 summary: 601 lines.
    EXPECT_EQ(lines, kFiles + kFiles / 2 + 1);
}

// A nightly run of a backup that is up to date says so in its summary, and names only what
// was left for another reason.
TEST_F(ProgramTest, UnchangedFilesAreCountedAndOnlyTheOthersNamed) {
    constexpr int kFiles = 50;
    for (int i = 0; i < kFiles; ++i) {
        MakeFile(src / "Photos" / ("f" + std::to_string(i)), Bytes(10 + i, i));
    }
    ASSERT_EQ(Launch("Copy").exitCode, 0);

    const ProcessResult again = Launch("Copy");
    EXPECT_EQ(again.exitCode, 0);
    // The unchanged files appear as a number and not by name; a line for each would make this
    // comparison fail.
    EXPECT_EQ(again.err, "Done: 0 files copied, 50 unchanged.\n");

    // f7 is now newer at the target and f8 newer at the source, so a run that compares times must
    // skip the first and copy the second. The other 48 stay unchanged.
    MakeFile(dst / "Photos" / "f7", "edited at the target", 0644, {1'700'000'000, 0});
    MakeFile(src / "Photos" / "f8", "edited at the source", 0644, {1'700'000'000, 0});
    const std::string f7 = "Skipped: " + (src / "Photos" / "f7").string() + ": ";
    // The order of the two runs matters. The first copies f8, giving 1 copied, 48 unchanged and 1
    // skipped. In the second f8 matches its source again, giving 49 unchanged and 1 skipped; both
    // add up to 50. Even /SkipAll counts an identical file as unchanged and names f7 alone.
    const std::pair<std::string, std::string> runs[] = {
        {"/OverwriteOlder", f7 + "The file at the target is as new or newer\n"
                                 "Done: 1 file copied, 48 unchanged, 1 skipped.\n"},
        {"/SkipAll",
         f7 + "It exists at the target\nDone: 0 files copied, 49 unchanged, 1 skipped.\n"},
    };
    for (const auto& [existing, report] : runs) {
        const ProcessResult result = Launch("Copy", existing);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, report);
    }
}

// Arguments that are wrong in one way, and the message expected for them without the program's
// name in front.
struct Usage {
    std::vector<std::string> args;
    std::string message;
};

TEST(ProgramUsage, AWrongCommandLineExitsWithTwoAndTheUsage) {
    // The cases cover no arguments at all, an unknown switch, a list without its "*", an unknown
    // option, and a switch with an escape byte, which must be quoted as file names are.
    const Usage cases[] = {
        {{}, "the operation is missing (Copy, Move, Test, Restore or Preview)"},
        {{"Copy", "*l", "/t", "/Bogus", "/NoClose"}, "unknown switch '/Bogus'"},
        {{"Copy", "l", "/t"}, "expected the list file as *<path>, found 'l'"},
        {{"--frobnicate", "Copy", "*l", "/t"}, "unknown option '--frobnicate'"},
        {{"Copy", "*l", "/t", "/Over\x1bwrite"}, "unknown switch $'/Over\\ewrite'"},
    };
    for (const Usage& c : cases) {
        std::vector<std::string> argv{kCopier};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult result = RunProgram(argv);
        EXPECT_EQ(result.exitCode, 2) << c.message;
        // rfind with position 0 can match at the start only, so this checks that the message comes
        // first and the usage follows after an empty line. The rest of the usage text may change
        // freely.
        EXPECT_EQ(result.err.rfind("velcrest-copy: " + c.message + "\n\nUsage: velcrest-copy", 0),
                  0u)
            << result.err;
    }
    // Help that was asked for is a success: it goes to standard output with status 0, whereas the
    // usage after a mistake goes to standard error with status 2.
    const ProcessResult help = RunProgram({kCopier, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: velcrest-copy", 0), 0u);
}

// One way to start the program while a display is there, and whether its window is then expected.
// The name appears in the trace of a failing check.
struct Screen {
    std::string name;
    std::vector<std::string> environment; // besides the display
    std::vector<std::string> options;     // before the operation
    // The table expects the terminal for --no-window and for the variable set to 1; with the
    // variable at 0 or empty the window still comes.
    bool window = true;
};

// With a display, velcrest-copy shows its window unless told to stay on the terminal: by
// --no-window, or by Velcrest's unattended runs through the environment.
const Screen kScreens[] = {
    {"a display", {}, {}, true},
    {"--no-window", {}, {"--no-window"}, false},
    {"VELCREST_COPY_NO_WINDOW=1", {"VELCREST_COPY_NO_WINDOW=1"}, {}, false},
    {"VELCREST_COPY_NO_WINDOW=0", {"VELCREST_COPY_NO_WINDOW=0"}, {}, true},
    {"VELCREST_COPY_NO_WINDOW empty", {"VELCREST_COPY_NO_WINDOW="}, {}, true},
};

ProcessOptions WithDisplay(const Screen& screen, int timeoutMs) {
    ProcessOptions options;
    options.extraEnvironment = screen.environment;
    // RunProgram strips the display settings it inherits, so this entry is what gives the program
    // one. Qt's offscreen platform opens windows without a real screen, so the test also runs on a
    // machine that has none.
    options.extraEnvironment.push_back("QT_QPA_PLATFORM=offscreen");
    options.timeoutMs = timeoutMs;
    return options;
}

// Velcrest starts the copier without a terminal: a wrong command line must show where the
// user looks, unless the terminal was asked for.
TEST(ProgramUsage, AWrongCommandLineWithADisplayStaysOnScreenUntilClosed) {
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.name);
        std::vector<std::string> argv{kCopier};
        argv.insert(argv.end(), screen.options.begin(), screen.options.end());
        argv.insert(argv.end(), {"Copy", "*l", "/t", "/Bogus"});

        // A window that waits to be closed never ends by itself, so the test lets it run for 1.5
        // seconds and then has it terminated. On the terminal the program must end within that
        // time.
        const ProcessResult result = RunProgram(argv, WithDisplay(screen, 1500));

        EXPECT_EQ(result.timedOut, screen.window) << "exited with " << result.exitCode;
        // A program ended by the timeout's signal has no exit status and reports -1, whereas the
        // terminal run ends with 2 for a wrong command line.
        EXPECT_EQ(result.exitCode, screen.window ? -1 : 2);
        // The message is written to standard error in both cases, so a log has it even when the
        // window shows it.
        EXPECT_EQ(result.err.rfind("velcrest-copy: unknown switch '/Bogus'\n\nUsage:", 0), 0u)
            << result.err;
    }
}

TEST_F(ProgramTest, WithADisplayTheJobRunsInTheWindowUnlessTheTerminalIsAsked) {
    MakeFile(src / "Photos" / "a.txt", "a");
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.name);
        // Without this the second round would find the copy in place and report it as unchanged
        // instead of copied.
        fs::remove_all(dst / "Photos");
        std::vector<std::string> argv{kCopier};
        argv.insert(argv.end(), screen.options.begin(), screen.options.end());
        // /Close stands here in place of the usual /NoClose: no timeout is set below, so a window
        // that stayed open would make the test wait for ever.
        argv.insert(argv.end(), {"Copy", "*" + list, dst.string() + "/", "/Close"});

        const ProcessResult result = RunProgram(argv, WithDisplay(screen, 0));

        EXPECT_EQ(result.exitCode, 0) << result.err;
        // The window shows the summary; the terminal writes it.
        EXPECT_EQ(result.err.find("Done: 1 file copied.\n") != std::string::npos, !screen.window)
            << result.err;
        EXPECT_EQ(ReadFileBytes(dst / "Photos" / "a.txt"), "a");
    }
}

// A process killed while writing (here by the file-size limit, at a byte count chosen to
// fall inside one file or another) leaves only complete files under their own names.
TEST_F(ProgramTest, AKillWhileWritingLeavesNoPartialFileUnderAFinalName) {
    // The sizes fit the two limits. At 4096 bytes even the 10 KiB files are too large. At 1 MiB
    // those fit and the 3 MiB file is cut off in the middle.
    MakeFile(src / "Photos" / "a.txt", Bytes(10 * 1024, 1));
    MakeFile(src / "Photos" / "b.bin", Bytes(3 * 1024 * 1024, 2));
    MakeFile(src / "Photos" / "c.txt", Bytes(10 * 1024, 3));
    for (const rlim_t limit : {rlim_t{4096}, rlim_t{1024 * 1024}}) {
        // Each limit starts with an empty target, so leftovers of the first kill cannot pass for
        // those of the second.
        fs::remove_all(dst / "Photos");
        ProcessOptions options;
        options.fileSizeLimit = limit;

        const ProcessResult result = Launch("Copy", "/OverwriteAll", options);

        EXPECT_EQ(result.signal, SIGXFSZ) << "limit " << limit << ": " << result.err;
        // A leftover temporary file proves that the kill hit in the middle of writing; without one
        // the checks below would show nothing.
        EXPECT_FALSE(TemporaryLeftovers(dst).empty()) << "the kill came while a file was written";
        for (const auto& entry : fs::directory_iterator(dst / "Photos")) {
            const std::string name = entry.path().filename().string();
            // Temporary files may be incomplete, so they are left out. Any other name must hold
            // exactly the bytes of its source.
            if (!velcrest::copier::IsTemporaryName(name)) {
                EXPECT_EQ(ReadFileBytes(entry.path()), ReadFileBytes(src / "Photos" / name))
                    << "limit " << limit << ": " << name;
            }
        }
    }
}

TEST_F(ProgramTest, AnUnreadableFileIsReportedAndNeverRemovedByMove) {
    MakeFile(src / "Photos" / "ok.txt", "ok");
    // Mode 0000 denies reading even to the owner, so the test also works without root, when the
    // program runs as the current user.
    MakeFile(src / "Photos" / "secret.txt", "secret", 0000);
    OpenTreesToUnprivileged();
    if (IsSkipped()) {
        return;
    }
    // Given back to root, the file cannot be made readable by the unprivileged copier, which is no
    // longer its owner.
    KeepForRoot(src / "Photos" / "secret.txt");
    ProcessOptions unprivileged;
    unprivileged.unprivileged = true;
    const std::string secret = (src / "Photos" / "secret.txt").string();

    const ProcessResult copy = Launch("Copy", "/OverwriteOlder", unprivileged);
    EXPECT_EQ(copy.exitCode, 1) << copy.err;
    EXPECT_NE(copy.err.find("Failed: " + secret + ": Cannot open the file: Permission denied"),
              std::string::npos)
        << copy.err;
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "ok.txt"), "ok");
    EXPECT_FALSE(fs::exists(dst / "Photos" / "secret.txt"));

    // The same trees serve a move: ok.txt goes from the source, while the file that could not be
    // read has to stay there.
    const ProcessResult move = Launch("Move", "/OverwriteAll", unprivileged);
    EXPECT_EQ(move.exitCode, 1) << move.err;
    EXPECT_NE(move.err.find("Failed: " + secret), std::string::npos);
    EXPECT_FALSE(fs::exists(src / "Photos" / "ok.txt"));
    EXPECT_TRUE(fs::exists(secret));
    // Without root the test itself could not read the file either, so it gives the owner the right
    // to read before comparing the contents.
    fs::permissions(secret, fs::perms::owner_read);
    EXPECT_EQ(ReadFileBytes(secret), "secret");
}

TEST_F(ProgramTest, AReadOnlyTargetFolderIsReportedFileByFileAndMoveRemovesNothing) {
    MakeFile(src / "Photos" / "one.txt", "1");
    MakeFile(src / "Photos" / "two.txt", "2");
    fs::create_directories(dst / "Photos");
    OpenTreesToUnprivileged();
    if (IsSkipped()) {
        return;
    }
    // The target folder goes back to root, so "nobody" can neither write in it nor change its
    // mode. The source folder stays with "nobody", so nothing but the copier's own care keeps the
    // move from removing files there.
    KeepForRoot(dst / "Photos");
    fs::permissions(dst / "Photos", static_cast<fs::perms>(0555));
    ProcessOptions unprivileged;
    unprivileged.unprivileged = true;

    // Copy changes nothing on either side here, so Move starts from the same trees.
    for (const char* operation : {"Copy", "Move"}) {
        const ProcessResult result = Launch(operation, "/OverwriteAll", unprivileged);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        for (const char* name : {"one.txt", "two.txt"}) {
            EXPECT_NE(result.err.find("Failed: " + (src / "Photos" / name).string() +
                                      ": Cannot write at the target: Permission denied"),
                      std::string::npos)
                << result.err;
            // Checked after both operations: a move must keep a source whose copy could not be
            // written.
            EXPECT_TRUE(fs::exists(src / "Photos" / name));
        }
    }
    // Neither a finished file nor a temporary one may have got into the folder.
    EXPECT_TRUE(fs::is_empty(dst / "Photos"));
}

} // namespace
