/*
 * Checks how the bytes of a list file become paths, one per line, in UTF-8. The table feeds
 * DecodeListFile directly with different encodings and line ends, the next test gives it bytes it
 * must refuse, and the last goes through ReadListFile and real files. Refusals in both functions
 * arrive as ListFileError.
 */
#include "copier/listfile.h"
#include "sandbox.h"
#include "trees.h"

#include <gtest/gtest.h>

using namespace velcrest::copier;

namespace {

// One row of the table. The name becomes part of the test's name, so it must be unique and hold no
// spaces or punctuation.
struct Decoding {
    std::string name;
    std::string bytes;
    std::vector<std::string> lines;
};

// Short names in test listings.
void PrintTo(const Decoding& c, std::ostream* os) {
    *os << c.name;
}

class ListFileDecoding : public testing::TestWithParam<Decoding> {};

TEST_P(ListFileDecoding, GivesTheLines) {
    EXPECT_EQ(DecodeListFile(GetParam().bytes), GetParam().lines);
}

// "/Fotos/Grüße ✓" in UTF-16LE: ü is FC 00, ß DF 00, ✓ 13 27.
const std::string kUtf16 =
    std::string("\xFF\xFE", 2) +
    std::string("/\0F\0o\0t\0o\0s\0/\0G\0r\0\xFC\0\xDF\0e\0 \0\x13\x27\r\0\n\0"
                "/\0b\0",
                36);

// Some literals are split before an "e" because a hex escape takes in every hex digit that
// follows: "\x9Fe" would be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListFileDecoding,
    testing::Values(
        Decoding{"CrLf", "/data/Photos\r\n/data/Video\r\n", {"/data/Photos", "/data/Video"}},
        Decoding{"Lf", "/data/Photos\n/data/Video", {"/data/Photos", "/data/Video"}},
        Decoding{"Utf8Bom",
                 "\xEF\xBB\xBF/data/Gr\xC3\xBC\xC3\x9F"
                 "e\r\n",
                 {"/data/Gr\xC3\xBC\xC3\x9F"
                  "e"}},
        Decoding{"Utf16LeBom",
                 kUtf16,
                 {"/Fotos/Gr\xC3\xBC\xC3\x9F"
                  "e \xE2\x9C\x93",
                  "/b"}},
        Decoding{"BlankLinesDropped", "\r\n/a\r\n\r\n\n/b\r\n", {"/a", "/b"}},
        // Names keep their spaces; other bytes read as the system reads narrow text.
        Decoding{"NarrowText",
                 " /a \r\n/b\xFF\r\n",
                 {" /a ", "/b" + velcrest::test::ThisSystem().narrowByteFF}},
        Decoding{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

TEST(ListFile, RejectsWhatCannotBeAListOfPaths) {
    // After the two-byte mark come three bytes, which leaves half a UTF-16 unit. The next line has
    // whole units but the big-endian mark. Lengths are given because the literals contain zero
    // bytes.
    EXPECT_THROW(DecodeListFile(std::string("\xFF\xFE/\0a", 5)), ListFileError);
    EXPECT_THROW(DecodeListFile(std::string("\xFE\xFF\0/\0a", 6)), ListFileError);
}

TEST(ListFile, ReadsAFileAndNamesItWhenItCannot) {
    const velcrest::test::TempDir dir;
    const auto path = dir.path() / "tmp1.tmp";
    velcrest::test::WriteFileBytes(path, "/x/One\r\n/x/Two\r\n");
    EXPECT_EQ(ReadListFile(path.string()), (std::vector<std::string>{"/x/One", "/x/Two"}));
    // Caught by hand, since the message must name both the file and the system's reason.
    try {
        ReadListFile((dir.path() / "missing.tmp").string());
        FAIL() << "a missing list file was read";
    } catch (const ListFileError& error) {
        EXPECT_NE(std::string(error.what()).find("missing.tmp"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find(velcrest::test::ThisSystem().missing),
                  std::string::npos);
    }
    // A folder exists but cannot be read as a list.
    EXPECT_THROW(ReadListFile(dir.str()), ListFileError);
}

} // namespace
