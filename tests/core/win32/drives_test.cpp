/*
 * Checks ListDrives and DriveExists against each other and against drives whose letters are known
 * beforehand. The expected letters and the label come through Configured, which records a failure
 * and returns a placeholder when a variable is missing. Listed looks one letter up in a fresh
 * listing, and MissingLetter asks Windows directly for a letter that must be absent from it.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

// The drive layer against the system's own drive table. The drive letters come from the
// environment: scripts/test-windows sets up a removable and a network drive in Wine's drive
// settings and names them there.
namespace velcrest {
namespace {

std::string Configured(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0') {
        ADD_FAILURE() << variable << " is not set; scripts/test-windows sets it";
        // Never empty, so that ConfiguredDrive can take the first character.
        return "?";
    }
    return value;
}

char ConfiguredDrive(const char* variable) {
    return Configured(variable)[0];
}

std::optional<DriveInfo> Listed(char letter) {
    const auto drives = ListDrives();
    const auto found = std::find_if(drives.begin(), drives.end(),
                                    [&](const DriveInfo& drive) { return drive.letter == letter; });
    // The entry is copied out, since the listing ends with this function.
    return found == drives.end() ? std::nullopt : std::optional(*found);
}

char MissingLetter() {
    const DWORD present = GetLogicalDrives();
    for (char letter = 'Z'; letter >= 'A'; --letter) {
        // The mask has A in bit 0, so C is bit 2 and Z bit 25. The search runs downwards: with A,
        // C and Z present it returns Y.
        if ((present & (1u << (letter - 'A'))) == 0) {
            return letter;
        }
    }
    ADD_FAILURE() << "every drive letter is taken";
    return '?';
}

TEST(Drives, ConfiguredDrivesExistAndAreTypedRight) {
    const struct {
        char letter;
        DriveType type;
    } cases[] = {
        {ConfiguredDrive("VELCREST_TEST_REMOVABLE_DRIVE"), DriveType::Removable},
        {ConfiguredDrive("VELCREST_TEST_NETWORK_DRIVE"), DriveType::Remote},
        {'C', DriveType::Fixed},
    };
    for (const auto& c : cases) {
        const std::string root = std::string(1, c.letter) + ":\\";
        // Moves the letter by its offset, 'E' - 'A' + 'a' being 'e', which presumes an upper-case
        // letter. Without the backslash, "e:" must pass as well.
        const std::string lower = std::string(1, static_cast<char>(c.letter - 'A' + 'a')) + ":";
        EXPECT_TRUE(DriveExists(root)) << root;
        EXPECT_TRUE(DriveExists(lower)) << lower;
        // The test makes no Data folder on the drive: only the drive behind the prefix counts, not
        // the folder.
        EXPECT_TRUE(DriveExists("\\\\?\\" + root + "Data")) << root;

        const auto drive = Listed(c.letter);
        ASSERT_TRUE(drive.has_value()) << root;
        EXPECT_EQ(drive->type, c.type) << root;
        EXPECT_EQ(drive->root, root);
        // The shell's name, "Label (E:)", without the blank that an empty label leaves.
        const std::string suffix = "(" + root.substr(0, 2) + ")";
        EXPECT_TRUE(drive->displayName.ends_with(suffix)) << drive->displayName;
        EXPECT_NE(drive->displayName.front(), ' ') << drive->displayName;
    }
    const auto removable = Listed(cases[0].letter);
    ASSERT_TRUE(removable.has_value());
    EXPECT_EQ(removable->displayName,
              Configured("VELCREST_TEST_REMOVABLE_LABEL") + " (" + cases[0].letter + ":)");
}

TEST(Drives, AMissingLetterFailsTheDriveTest) {
    const char letter = MissingLetter();
    EXPECT_FALSE(DriveExists(std::string(1, letter) + ":\\"));
    EXPECT_FALSE(Listed(letter).has_value());
    // Each text breaks the form of a root in one place: a missing letter or colon, a digit, a
    // leading backslash, or a second letter.
    for (const char* text : {"", "C", ":", "1:\\", "\\C:\\", "CC:\\"}) {
        EXPECT_FALSE(DriveExists(text)) << text;
    }
}

TEST(Drives, AreListedInLetterOrder) {
    const auto drives = ListDrives();
    ASSERT_FALSE(drives.empty());
    EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end(),
                               [](const auto& a, const auto& b) { return a.letter < b.letter; }));
    for (const auto& drive : drives) {
        EXPECT_TRUE(DriveExists(drive.root)) << drive.root;
    }
}

} // namespace
} // namespace velcrest
