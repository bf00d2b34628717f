/*
 * Checks how mounted volumes turn into a table of lettered drives, how a volume keeps its letter,
 * and how a path or a text such as "E:" is matched to a drive. Most tests describe mounts and
 * disks in a DriveFixture and pass its sources() to ListDrives, which reads them and also writes
 * the letters to a record file. That record is the state carried from one listing to the next, so
 * a call whose result is ignored still matters, and the order of mounting, removing and listing
 * decides the letters. LetterMap and DriveOfPath are also tested directly, without a fixture.
 */
#include "drivefixture.h"
#include "platform/drives.h"
#include "platform/posix/lettermap.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
using test::DriveFixture;
using test::FixtureDisk;

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when DriveType grows. The "?" after it covers a value outside the enumeration.
std::string TypeName(DriveType type) {
    switch (type) {
    case DriveType::Unknown:
        return "unknown";
    case DriveType::NoRootDir:
        return "no-root";
    case DriveType::Removable:
        return "removable";
    case DriveType::Fixed:
        return "fixed";
    case DriveType::Remote:
        return "network";
    case DriveType::CdRom:
        return "cdrom";
    case DriveType::RamDisk:
        return "ramdisk";
    }
    return "?";
}

// "D removable /media/ann/STICK/ STICK": one line a drive, so a failure shows the whole table.
std::vector<std::string> Table(const std::vector<DriveInfo>& drives) {
    std::vector<std::string> rows;
    for (const DriveInfo& drive : drives) {
        // The letter is made a string first: a char plus a literal would be pointer arithmetic,
        // not joined text.
        rows.push_back(std::string(1, drive.letter) + " " + TypeName(drive.type) + " " +
                       drive.root + " " + drive.displayName);
    }
    return rows;
}

// More than a query: each call also updates the fixture's letter record, noting which volumes are
// present and which have gone.
std::vector<std::string> Listed(const DriveFixture& fixture) {
    return Table(ListDrives(fixture.sources()));
}

struct TableCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits.
    const char* name;
    std::function<void(DriveFixture&)> mount;
    std::vector<std::string> expected;
};

// googletest finds this by the type's namespace and prints the case's name in a failure, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const TableCase& table, std::ostream* out) {
    *out << table.name;
}

class DriveTable : public testing::TestWithParam<TableCase> {};

TEST_P(DriveTable, ListsTheVolumes) {
    // A new fixture for each case starts with no letter record, so the expected letters depend on
    // the mounts of that case alone.
    DriveFixture fixture;
    GetParam().mount(fixture);
    EXPECT_EQ(Listed(fixture), GetParam().expected);
}

const TableCase kTableCases[] = {
    {"PseudoFilesystemsAreNotDrives",
     [](DriveFixture& f) {
         f.addVolume("/", "ext4");
         f.addMount("/proc", "proc", "proc");
         f.addMount("/sys", "sysfs", "sysfs");
         f.addMount("/dev", "devtmpfs", "udev");
         f.addMount("/dev/pts", "devpts", "devpts");
         f.addMount("/run", "tmpfs", "tmpfs");
         f.addMount("/sys/fs/cgroup", "cgroup2", "cgroup2");
         f.addMount("/var/lib/docker/overlay2/1f/merged", "overlay", "overlay");
         // Added through addVolume as real disks are, unlike the mounts around it, and still not
         // to be listed.
         f.addVolume("/snap/core22/1122", "squashfs");
         f.addMount("/run/user/1000/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse");
         f.addMount("/run/user/1000/doc", "fuse.portal", "portal");
         f.addMount("/tmp/.mount_AppXyz", "fuse.Tool.AppImage", "/home/ann/Tool.AppImage");
         f.addMount("/net", "autofs", "/etc/auto.net");
     },
     {"C fixed / /"}},
    {"EachTypeTakesTheNextLetterInMountOrder",
     [](DriveFixture& f) {
         f.addVolume("/", "ext4");
         f.addVolume("/media/ann/STICK", "vfat", {.removable = true, .usb = true});
         // Not flagged as removable, as USB hard disks often are not. The USB connection alone is
         // enough to make it a removable drive.
         f.addVolume("/media/ann/Passport", "exfat", {.usb = true});
         f.addVolume("/home", "ext4");
         f.addMount("/mnt/nas", "nfs4", "nas:/backup");
         f.addMount("/mnt/share", "cifs", "//server/share");
         f.addMount("/home/ann/remote", "fuse.sshfs", "ann@host:/srv");
         // The type is plain "fuse" and tells nothing, so the network drive has to be recognised
         // by its source, a web address.
         f.addMount("/mnt/dav", "fuse", "https://dav.example.com/");
         // The source names a pool and not a device, so there is no disk to ask and the type stays
         // unknown. The drive is listed all the same.
         f.addMount("/data", "zfs", "tank/data");
         // Flagged both removable and cdrom: cdrom has to win. The file system sits on the whole
         // disc, without a partition.
         f.addVolume("/media/cdrom", "iso9660",
                     {.removable = true, .cdrom = true, .partition = false});
         // A mapped volume takes its type from the disk beneath. This one is on USB and so
         // removable, while /srv/array, mapped without USB, is fixed.
         f.addVolume("/media/ann/Vault", "ext4", {.usb = true, .mapped = true});
         f.addVolume("/media/ann/SD", "exfat", {.sdCard = true});
         // The name begins with "fuse", yet this is a local disk and must be neither dropped nor
         // taken for a network drive.
         f.addVolume("/media/ann/NTFS", "fuseblk", {.removable = true});
         // btrfs reports a device number of its own that belongs to no disk, so the disk has to be
         // found in another way than by that number.
         f.addVolume("/media/ann/Pool", "btrfs", {.usb = true, .ownNumber = true});
         f.addVolume("/srv/array", "ext4", {.mapped = true});
     },
     {"C fixed / /", "D removable /media/ann/STICK/ STICK",
      "E removable /media/ann/Passport/ Passport", "F fixed /home/ home", "G network /mnt/nas/ nas",
      "H network /mnt/share/ share", "I network /home/ann/remote/ remote",
      "J network /mnt/dav/ dav", "K unknown /data/ data", "L cdrom /media/cdrom/ cdrom",
      "M removable /media/ann/Vault/ Vault", "N removable /media/ann/SD/ SD",
      "O removable /media/ann/NTFS/ NTFS", "P removable /media/ann/Pool/ Pool",
      "Q fixed /srv/array/ array"}},
    {"EscapedBlanksAndBackslashesInMountinfo",
     [](DriveFixture& f) {
         f.addVolume("/media/ann/My Stick", "vfat", {.removable = true});
         // In mountinfo, blanks and backslashes in a path are written in octal: \134 is a
         // backslash and \011 a tab. Both must be decoded in the root and in the name.
         f.addRawLine("90 1 0:91 / /mnt/back\\134slash\\011tab rw - nfs srv:/x rw");
         f.addRawLine("not a mountinfo line");
     },
     {"D removable /media/ann/My Stick/ My Stick", "E network /mnt/back\\slash\ttab/ "
                                                   "back\\slash\ttab"}},
    {"LabelsNameTheDrive",
     [](DriveFixture& f) {
         // The label replaces the folder name, here a bare volume id. A volume without one, such
         // as Nameless below, falls back to its folder.
         f.addVolume("/media/ann/1A2B-3C4D", "vfat", {.removable = true, .label = "Holiday 2024"});
         // The slash belongs to the label and must not be taken for a path, which would cut the
         // name to "B".
         f.addVolume("/media/ann/x", "vfat", {.removable = true, .label = "A/B"});
         f.addVolume("/media/ann/Nameless", "vfat", {.removable = true});
     },
     {"D removable /media/ann/1A2B-3C4D/ Holiday 2024", "E removable /media/ann/x/ A/B",
      "F removable /media/ann/Nameless/ Nameless"}},
    {"BindMountsAndASecondMountOfAVolumeAreNotDrives",
     [](DriveFixture& f) {
         const std::string root = f.addVolume("/", "ext4");
         const std::string stick = f.addVolume("/media/a", "vfat", {.removable = true});
         f.addMountOf(stick, "/mnt/b", "vfat");
         // The last argument is the folder inside the volume that is mounted here. The stick is
         // already D by its first mount, so neither this nor the plain second mount above adds a
         // drive.
         f.addMountOf(stick, "/srv/photos", "vfat", "/photos");
         f.addMountOf(root, "/var/www", "ext4", "/srv/www");
     },
     {"C fixed / /", "D removable /media/a/ a"}},
    {"AMountHiddenBeneathAnotherIsNotADrive",
     [](DriveFixture& f) {
         f.addVolume("/media/x", "ext4");
         // Mounted over the ext4 volume at the same folder, which can then no longer be reached by
         // that path. The later mount is the one listed, and the covered one uses up no letter.
         f.addVolume("/media/x", "vfat", {.removable = true});
     },
     {"D removable /media/x/ x"}},
    {"TheRootFilesystemIsCAlsoAsASubvolume",
     [](DriveFixture& f) {
         // The mounted root is /@ and not /, as in a bind mount, but a volume at / has to be C
         // whatever part of it is mounted. The /home line shares its device and is no second
         // drive. The fixture holds no such disk, hence "unknown".
         f.addRawLine("20 1 0:31 /@ / rw - btrfs /dev/nvme9n1p2 rw");
         f.addRawLine("21 20 0:31 /@home /home rw - btrfs /dev/nvme9n1p2 rw");
     },
     {"C unknown / /"}},
    {"WithoutAMountTableThereAreNoDrives",
     [](DriveFixture& f) { fs::remove(f.sources().mountinfo); },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Mounts, DriveTable, testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The UUID is what makes a stick the same volume to the letter record. Sticks mounted with
// different ones count as different volumes.
FixtureDisk Stick(const std::string& uuid) {
    return {.removable = true, .usb = true, .uuid = uuid};
}

TEST(DriveLetters, AVolumeKeepsItsLetterAcrossRunsAndReplugging) {
    DriveFixture fixture;
    fixture.addVolume("/", "ext4");
    fixture.addVolume("/media/ann/A", "vfat", Stick("AAAA-0001"));
    fixture.addMount("/mnt/nas", "nfs4", "nas:/backup");
    ASSERT_EQ(Listed(fixture),
              (std::vector<std::string>{"C fixed / /", "D removable /media/ann/A/ A",
                                        "E network /mnt/nas/ nas"}));

    fixture.removeMount("/media/ann/A");
    fixture.removeMount("/mnt/nas");
    fixture.addVolume("/media/ann/B", "vfat", Stick("BBBB-0002"));
    // D and E look free but stay reserved for the volumes that left, so the new stick gets F.
    EXPECT_EQ(Listed(fixture),
              (std::vector<std::string>{"C fixed / /", "F removable /media/ann/B/ B"}));

    // Back again, A at another folder: known by its UUID; the share by its folder.
    fixture.addVolume("/media/ann/A1", "vfat", Stick("AAAA-0001"));
    // A network share has no UUID, so its mount folder is its identity. It gets E back because it
    // returns to the same folder.
    fixture.addMount("/mnt/nas", "nfs4", "nas:/backup");
    // The table goes by letter and not by mount order: B was mounted before the other two came
    // back and still stands last.
    const std::vector<std::string> expected = {"C fixed / /", "D removable /media/ann/A1/ A1",
                                               "E network /mnt/nas/ nas",
                                               "F removable /media/ann/B/ B"};
    EXPECT_EQ(Listed(fixture), expected);
    EXPECT_EQ(Listed(fixture), expected) << "a second run";
    const std::string map = fixture.letterMap();
    // The 0 marks a volume that is present. One that has gone carries a number from 1 up instead,
    // which tells the order of going.
    EXPECT_NE(map.find("D 0 uuid:AAAA-0001\n"), std::string::npos) << map;
    EXPECT_NE(map.find("E 0 path:/mnt/nas\n"), std::string::npos) << map;
}

bool HasRow(const std::vector<std::string>& table, const std::string& row) {
    return std::find(table.begin(), table.end(), row) != table.end();
}

TEST(DriveLetters, WhenAllAreTakenTheVolumeAbsentLongestGivesUpItsLetter) {
    DriveFixture fixture;
    fixture.addVolume("/", "ext4");
    for (int i = 0; i < 23; ++i) {
        fixture.addVolume("/media/s" + std::to_string(i), "vfat", Stick("S" + std::to_string(i)));
        ListDrives(fixture.sources()); // plugged in one after the other
    }
    // 23 sticks fill D to Z, since C belongs to the root. Stick i gets the letter i places after
    // D: s1 is E, s2 is F, s4 is H, s9 is M and s22 is Z.
    ASSERT_TRUE(HasRow(Listed(fixture), "Z removable /media/s22/ s22"));

    fixture.removeMount("/media/s4"); // H goes first
    // The order of going is noted when a listing finds the volume missing, so each removal needs
    // its own listing. Removed together, s4 and s1 could not be told apart.
    ListDrives(fixture.sources());
    fixture.removeMount("/media/s1"); // then E
    ListDrives(fixture.sources());
    fixture.removeMount("/media/s2"); // then F, seen gone together with a newcomer's coming
    fixture.addVolume("/media/new1", "vfat", Stick("N1"));
    EXPECT_TRUE(HasRow(Listed(fixture), "H removable /media/new1/ new1"));

    // E and F are the letters of absent volumes that are left. s1 went before s2, so E is given
    // away first and F second.
    fixture.addVolume("/media/new2", "vfat", Stick("N2"));
    fixture.addVolume("/media/new3", "vfat", Stick("N3"));
    fixture.addVolume("/media/new4", "vfat", Stick("N4")); // no letter is left for it
    std::vector<std::string> table = Listed(fixture);
    // The root and 23 lettered sticks. The mount without a letter is left out of the table and not
    // shown with a blank one.
    EXPECT_EQ(table.size(), 24u);
    EXPECT_TRUE(HasRow(table, "E removable /media/new2/ new2"));
    EXPECT_TRUE(HasRow(table, "F removable /media/new3/ new3"));
    EXPECT_FALSE(std::any_of(table.begin(), table.end(),
                             [](const std::string& row) { return row.ends_with("new4"); }));

    // When a letter falls free the waiting volume takes it; one that lost its letter comes
    // back as a newcomer and, with none free, goes without.
    fixture.removeMount("/media/s9");
    fixture.addVolume("/media/s4", "vfat", Stick("S4"));
    // s9 held M and is found gone in this same listing. new4 stands before s4 in the mount order,
    // so it takes M. s4 has no claim to H any more, as new1 holds it.
    table = Listed(fixture);
    EXPECT_TRUE(HasRow(table, "M removable /media/new4/ new4"));
    // The blank in front makes this match the whole name "s4".
    EXPECT_FALSE(std::any_of(table.begin(), table.end(),
                             [](const std::string& row) { return row.ends_with(" s4"); }));
}

TEST(DriveLetters, DamagedLinesOfTheRecordArePassedOver) {
    DriveFixture fixture;
    fixture.addVolume("/media/a", "vfat", Stick("AAAA"));
    fixture.addVolume("/media/b", "vfat", Stick("BBBB"));
    // The record is written by hand before any listing has had the chance to create its folder.
    fs::create_directories(fixture.letterMapPath().parent_path());
    // Three lines fail for different reasons: no fields, C given to a volume that is not the root,
    // and an order that is no number. The line ending in a carriage return is good. The second
    // claim on F loses to the first, so BBBB has no letter on record.
    test::WriteFileBytes(fixture.letterMapPath(), "garbage\n"
                                                  "C 0 uuid:BBBB\n"
                                                  "G x uuid:BBBB\n"
                                                  "F 2 uuid:AAAA\r\n"
                                                  "F 0 uuid:BBBB\n"
                                                  "K 1 path:/media/old\\040stick\n");
    // BBBB is treated as new and gets D, the first free letter, while AAAA keeps F although it is
    // mounted first.
    EXPECT_EQ(Listed(fixture),
              (std::vector<std::string>{"D removable /media/b/ b", "F removable /media/a/ a"}));
    // The listing rewrites the record without the damaged lines. AAAA goes from 2 to 0 because it
    // is present again, K is kept for its absent volume, and the \040 is now a plain blank.
    EXPECT_EQ(fixture.letterMap(), "# Drive letters of the volumes seen: letter, order of going (0 "
                                   "while present), volume\n"
                                   "D 0 uuid:BBBB\n"
                                   "F 0 uuid:AAAA\n"
                                   "K 1 path:/media/old stick\n");
}

TEST(DriveLetters, AnOrderOfGoingTooLargeToCountOnIsADamagedLine) {
    // The next volume to go would be numbered past the largest number, that is 0: present.
    LetterMap map = LetterMap::Parse("E 18446744073709551615 uuid:AAAA\n"
                                     "F 0 uuid:BBBB\n");
    std::vector<char> letters;
    // Assign takes the volumes present now and gives back one letter for each. BBBB is not among
    // them, so the same call marks it as gone.
    map.Assign({"uuid:CCCC"}, letters);
    EXPECT_EQ(letters, std::vector<char>{'D'});
    // The line for E is dropped whole, so counting starts afresh and BBBB gets 1. D is the first
    // free letter for CCCC.
    EXPECT_EQ(map.Serialize(), "# Drive letters of the volumes seen: letter, order of going (0 "
                               "while present), volume\n"
                               "D 0 uuid:CCCC\n"
                               "F 1 uuid:BBBB\n");
}

TEST(DriveLetters, ProgramsListingAtOnceGiveEachVolumeItsOwnLetter) {
    // Each child sees one stick of its own (as in different mount namespaces) and they all
    // record their letters in one map.
    constexpr int kChildren = 8;
    std::vector<std::unique_ptr<DriveFixture>> views;
    for (int i = 0; i < kChildren; ++i) {
        views.push_back(std::make_unique<DriveFixture>());
        views.back()->addVolume("/media/s" + std::to_string(i), "vfat", Stick(std::to_string(i)));
    }
    const test::TempDir shared;
    const std::string map = (shared.path() / "drive-letters").string();
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        DriveSources sources = views[i]->sources();
        // Each child keeps its own view of the mounts but shares this record, so reading and
        // rewriting it must not overlap between processes, or one child's letter would be lost.
        sources.letterMap = map;
        const pid_t child = ::fork();
        if (child == 0) {
            // The child leaves through _exit, which runs no destructors or exit handlers, so the
            // fixtures and the shared folder stay in place for the parent. The exit status is how
            // its result reaches the parent.
            const auto drives = ListDrives(sources);
            ::_exit(drives.size() == 1 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<char> letters;
    for (int i = 0; i < kChildren; ++i) {
        // Listed again once all children are done: each stick must get the letter it has on
        // record. Eight sticks are far fewer than the 23 letters, so the absent ones keep theirs
        // and eight different letters must come out.
        DriveSources sources = views[i]->sources();
        sources.letterMap = map;
        const auto drives = ListDrives(sources);
        ASSERT_EQ(drives.size(), 1u);
        letters.insert(drives[0].letter);
    }
    EXPECT_EQ(letters.size(), static_cast<std::size_t>(kChildren)) << test::ReadFileBytes(map);
}

TEST(DriveLetters, TheRecordLivesInTheUsersStateFolder) {
    const test::TempDir home;
    const std::string savedState = std::getenv("XDG_STATE_HOME");
    const std::string savedHome = std::getenv("HOME");
    DriveFixture fixture;
    fixture.addVolume("/media/a", "vfat", Stick("AAAA"));
    DriveSources sources = fixture.sources();
    // An empty path makes ListDrives work out the default place from the environment, which is
    // what this test is about.
    sources.letterMap.clear();

    struct Case {
        // "STATE" stands for a folder inside the temporary home, whose path is known only at run
        // time.
        const char* stateHome;
        fs::path expected;
    };
    for (const Case& c :
         {Case{"", home.path() / ".local/state/Quenmoor/drive-letters"},
          Case{"relative/is/ignored", home.path() / ".local/state/Quenmoor/drive-letters"},
          Case{"STATE", home.path() / "xdg/Quenmoor/drive-letters"}}) {
        // The first two cases expect the same file, so what the first one wrote has to go, or the
        // second would pass without writing anything.
        fs::remove_all(home.path());
        fs::create_directories(home.path());
        test::SetEnv("HOME", home.str());
        const std::string state =
            c.stateHome == std::string("STATE") ? (home.path() / "xdg").string() : c.stateHome;
        test::SetEnv("XDG_STATE_HOME", state);
        ASSERT_EQ(ListDrives(sources).size(), 1u);
        EXPECT_TRUE(fs::exists(c.expected)) << c.expected;
    }
    // The environment belongs to the whole process, so tests that run later would otherwise look
    // in a temporary folder that is gone.
    test::SetEnv("XDG_STATE_HOME", savedState);
    test::SetEnv("HOME", savedHome);
}

TEST(DriveExistsTest, TakesALetterAndAColonOfAPresentDrive) {
    DriveFixture fixture;
    fixture.addVolume("/", "ext4");
    fixture.addVolume("/media/e", "vfat", Stick("EEEE"));
    fixture.addVolume("/media/f", "vfat", Stick("FFFF"));
    // This listing puts D and E on record. Without it the stick at /media/f would be the first one
    // seen and get D.
    ListDrives(fixture.sources());
    fixture.removeMount("/media/e");
    // D is the stick at /media/e, now gone; E is the one at /media/f.
    const std::pair<const char*, bool> cases[] = {
        {"E:", true}, {"e:", true},  {"E:\\", true},     {"\\\\?\\E:\\x", true},
        {"C:", true}, {"D:", false}, {"Q:", false},      {"E", false},
        {"", false},  {"1:", false}, {"\\\\?\\", false}, {"/media/f", false},
    };
    // D still has its line in the record, but its volume is gone, so the answer must follow
    // presence and not the record. The letter may be in either case and may carry a Windows
    // long-path prefix, but the colon is required.
    for (const auto& [text, exists] : cases) {
        EXPECT_EQ(DriveExists(text, fixture.sources()), exists) << text;
    }
}

TEST(DriveOfPathTest, TheDriveWhoseRootIsTheLongestLeadingPart) {
    // A table made by hand, so Unix folders and a Windows root can stand side by side on one
    // system.
    const std::vector<DriveInfo> drives = {
        {'C', DriveType::Fixed, "/", "/", "", ""},
        {'D', DriveType::Removable, "/media/stick/", "stick", "", ""},
        {'E', DriveType::Fixed, "/media/stick/inner/", "inner", "", ""},
        {'F', DriveType::Removable, "F:\\", "USB (F:)", "", ""},
    };
    const std::pair<const char*, char> cases[] = {
        {"/home/ann", 'C'},
        {"/media/stick", 'D'},
        {"/media/stick/x/y", 'D'},
        {"/media/sticks", 'C'},
        {"/media/stick/inner", 'E'},
        {"/media/stick/inner/z", 'E'},
        {"f:\\Backup", 'F'},
        {"F:", 'F'},
        {"G:\\", 0},
        {"relative", 0},
    };
    // "/media/sticks" goes to C because a root must match up to the end of a folder name, yet
    // "/media/stick" matches D without the closing slash. "/media/stick/inner/z" fits C, D and E,
    // and the longest root wins. A letter of 0 means no drive fits.
    for (const auto& [path, letter] : cases) {
        EXPECT_EQ(DriveOfPath(path, drives), letter) << path;
    }
}

} // namespace
} // namespace velcrest
