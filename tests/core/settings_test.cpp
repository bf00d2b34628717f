/*
 * Checks the typed setting readers and writers against a registry store, and the list codec made
 * of SplitList and JoinList. The fixture supplies a store without the settings key, and a test
 * that wants its writes kept has to call createSettingsKey first. The round-trip tests go through
 * a writer and its matching reader, while the StoredValues cases plant raw bytes so that the
 * readers' type and size checks are reached. The list tests need no store: they compare decoded
 * items or encoded text directly, then run one through the other.
 */
#include "platform/errors.h"
#include "settings/utils.h"
#include "testname.h"
#include "teststore.h"

#include <gtest/gtest.h>

#include <climits>

namespace velcrest {
namespace {

constexpr auto kUser = RegistryRoot::CurrentUser;

// Pairs a type with literal bytes, so a test can plant or expect data that the typed writers would
// not produce, such as text without a terminator.
RegistryValue Raw(std::uint32_t type, std::vector<std::uint8_t> data) {
    return {type, std::move(data)};
}

class SettingsStore : public testing::Test {
protected:
    // New for each test, because gtest builds a fixture object per test. It starts without the
    // settings key, which is what the first test relies on.
    test::TestStore store;
};

TEST_F(SettingsStore, WithoutTheKeyReadersGiveTheirDefaultsAndWritersDropTheValue) {
    WriteSettingString(kUser, SettingsKey, "RootDirectory", "/data");
    WriteSettingInteger(kUser, SettingsKey, "OperationIdx", 2);
    WriteSettingBool(kUser, SettingsKey, "CloseTeraCopy", true);

    // The writes above must not create the key as a side effect.
    EXPECT_FALSE(SettingsRegistry().keyExists(kUser, SettingsKey));
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "RootDirectory", ""), "");
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "ExecutablePath", "default"), "default");
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "OperationIdx", -1), -1);
    // Both defaults are tried, so a reader that gave a fixed answer would fail one of the two.
    EXPECT_TRUE(ReadSettingBool(kUser, SettingsKey, "CloseTeraCopy", true));
    EXPECT_FALSE(ReadSettingBool(kUser, SettingsKey, "CloseTeraCopy", false));
}

TEST_F(SettingsStore, AMissingValueGivesTheDefaultAndAnEmptyOneGivesEmpty) {
    store.createSettingsKey();
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "ExecutablePath", "default"), "default");

    // The default stands in for an absent value only; a stored empty string is an answer of its
    // own.
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", "");
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "ExecutablePath", "default"), "");
}

TEST_F(SettingsStore, StringsRoundTripExactly) {
    store.createSettingsKey();
    // The texts cover quotes, a trailing backslash, control characters, letters outside ASCII, an
    // emoji that takes two UTF-16 units, and a length that would overflow a small fixed buffer.
    const std::vector<std::string> texts = {
        "",
        "C:\\Program Files\\TeraCopy\\TeraCopy.exe",
        "/home/ann/My \"quoted\" data\\",
        "Fotos;Müsik;Видео;日本語;😀",
        "line one\r\nline two\ttabbed",
        std::string(5000, 'x'),
    };
    for (const auto& text : texts) {
        WriteSettingString(kUser, SettingsKey, "RootDirectory", text);
        // The default "?" is none of the texts, so a lost value cannot pass for a round trip, not
        // even for the empty text.
        EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "RootDirectory", "?"), text);
    }
}

TEST_F(SettingsStore, IntegersAndBooleansRoundTripExactly) {
    store.createSettingsKey();
    // INT_MIN and INT_MAX are the ends of the 32-bit range. The default 99 is not among the
    // numbers, so it would show up as a mismatch.
    for (const std::int32_t number : {0, 1, -1, 5, 7, INT_MIN, INT_MAX}) {
        WriteSettingInteger(kUser, SettingsKey, "OperationIdx", number);
        EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "OperationIdx", 99), number);
    }
    for (const bool flag : {true, false}) {
        WriteSettingBool(kUser, SettingsKey, "CloseTeraCopy", flag);
        // The default is the opposite of what was stored, so it cannot pass for the stored flag.
        EXPECT_EQ(ReadSettingBool(kUser, SettingsKey, "CloseTeraCopy", !flag), flag);
    }
}

TEST_F(SettingsStore, ValuesAreStoredWithTheRegistryTypesAndBytes) {
    store.createSettingsKey();
    WriteSettingString(kUser, SettingsKey, "TargetDrive", "E");
    WriteSettingInteger(kUser, SettingsKey, "OperationIdx", -1);
    WriteSettingBool(kUser, SettingsKey, "CloseTeraCopy", true);

    auto& registry = SettingsRegistry();
    // Text is stored as UTF-16, low byte first, with its terminator: "E" is 45 00 followed by 00
    // 00. The number -1 is four FF bytes, and true is the 32-bit number 1, also low byte first.
    EXPECT_EQ(registry.readValue(kUser, SettingsKey, "TargetDrive"), Raw(RegSz, {'E', 0, 0, 0}));
    EXPECT_EQ(registry.readValue(kUser, SettingsKey, "OperationIdx"),
              Raw(RegDword, {0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(registry.readValue(kUser, SettingsKey, "CloseTeraCopy"), Raw(RegDword, {1, 0, 0, 0}));
}

TEST_F(SettingsStore, AWriteReplacesAValueOfAnotherType) {
    store.createSettingsKey();
    // Left in place, this text would make the integer read below throw, so the test passes only if
    // the write replaces the type along with the data.
    store.writeRaw("OperationIdx", RegistryString("12"));
    WriteSettingInteger(kUser, SettingsKey, "OperationIdx", 1);
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "OperationIdx", -1), 1);
}

// One planted value, the reader to try on it and the outcome as text, so that the results of three
// different readers can share one comparison.
struct StoredCase {
    const char* what;
    RegistryValue stored;
    enum Reader { String, Integer, Boolean } reader;
    const char* expected; // the value read, or the error's message
    // Decides whether the expected text is compared with a RegistryError's message or with the
    // value read.
    bool fails;

    // gtest finds this by argument-dependent lookup and prints the short description instead of
    // the object's bytes.
    friend void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.what; }
};

class StoredValues : public SettingsStore, public testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValues, AreReadOrRefusedByTheirTypeAndSize) {
    const StoredCase& c = GetParam();
    store.createSettingsKey();
    store.writeRaw("OperationIdx", c.stored);

    // Turns the result of whichever reader the case names into text. Nothing is caught here, so a
    // refusal reaches the caller as the exception itself.
    const auto read = [&]() -> std::string {
        switch (c.reader) {
        case StoredCase::String:
            return ReadSettingString(kUser, SettingsKey, "OperationIdx", "default");
        case StoredCase::Integer:
            return std::to_string(ReadSettingInteger(kUser, SettingsKey, "OperationIdx", -1));
        case StoredCase::Boolean:
            return ReadSettingBool(kUser, SettingsKey, "OperationIdx", false) ? "true" : "false";
        }
        return {};
    };
    if (c.fails) {
        try {
            read();
            // FAIL returns from the test, so the write and read at the end are not reached when an
            // expected error stays out.
            FAIL() << "no error";
        } catch (const RegistryError& error) {
            EXPECT_STREQ(error.what(), c.expected);
        }
    } else {
        EXPECT_EQ(read(), c.expected);
    }
    // The store stays usable after a refused read.
    WriteSettingString(kUser, SettingsKey, "TargetDrive", "F");
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "TargetDrive", ""), "F");
}

// For numbers and flags the size decides which error comes. Data over four bytes does not fit and
// gives "Failed to get data": "12" takes six bytes with its terminator. Data that fits but has
// another type gives "Invalid data type": "5" takes exactly four. The text reader takes plain and
// expandable text, leaves "%T%" unexpanded, and tolerates missing data or a missing terminator.
INSTANTIATE_TEST_SUITE_P(
    Settings, StoredValues,
    testing::Values(
        StoredCase{"one character", RegistryString("5"), StoredCase::Integer,
                   "Invalid data type for 'OperationIdx'", true},
        StoredCase{"two characters", RegistryString("12"), StoredCase::Integer,
                   "Failed to get data for 'OperationIdx'", true},
        StoredCase{"empty string", RegistryString(""), StoredCase::Integer,
                   "Invalid data type for 'OperationIdx'", true},
        StoredCase{"64-bit number", Raw(RegQword, {1, 0, 0, 0, 0, 0, 0, 0}), StoredCase::Integer,
                   "Failed to get data for 'OperationIdx'", true},
        StoredCase{"64-bit flag", Raw(RegQword, {1, 0, 0, 0, 0, 0, 0, 0}), StoredCase::Boolean,
                   "Failed to get data for 'OperationIdx'", true},
        StoredCase{"short binary", Raw(RegBinary, {1, 2}), StoredCase::Integer,
                   "Invalid data type for 'OperationIdx'", true},
        StoredCase{"long binary", Raw(RegBinary, {1, 2, 3, 4, 5}), StoredCase::Integer,
                   "Failed to get data for 'OperationIdx'", true},
        StoredCase{"number as text", RegistryDword(3), StoredCase::String,
                   "Invalid data type for 'OperationIdx'", true},
        StoredCase{"binary as text", Raw(RegBinary, {'a', 0}), StoredCase::String,
                   "Invalid data type for 'OperationIdx'", true},
        StoredCase{"expandable text", Raw(RegExpandSz, {'%', 0, 'T', 0, '%', 0, 0, 0}),
                   StoredCase::String, "%T%", false},
        StoredCase{"text without data", Raw(RegSz, {}), StoredCase::String, "", false},
        StoredCase{"text without terminator", Raw(RegSz, {'a', 0, 'b', 0}), StoredCase::String,
                   "ab", false},
        StoredCase{"seven as flag", RegistryDword(7), StoredCase::Boolean, "true", false},
        StoredCase{"zero as flag", RegistryDword(0), StoredCase::Boolean, "false", false},
        StoredCase{"minus one", RegistryDword(0xFFFFFFFF), StoredCase::Integer, "-1", false}),
    [](const testing::TestParamInfo<StoredCase>& info) { return test::TestName(info.param.what); });

struct SplitCase {
    const char* text;
    std::vector<std::string> items;

    // The quotes make an empty text and outer spaces visible in the test's output.
    friend void PrintTo(const SplitCase& c, std::ostream* out) { *out << "'" << c.text << "'"; }
};

class SplitListCases : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitListCases, DecodeTheText) {
    // Filled beforehand to show that SplitList replaces the old content; for the empty text the
    // list must end up empty.
    std::vector<std::string> list = {"left", "over"};
    SplitList(';', GetParam().text, &list);
    EXPECT_EQ(list, GetParam().items);
}

// Blanks are kept, and each separator ends an item, so ";" gives two empty ones. A quote at the
// start of an item protects separators, and a doubled quote inside stands for one. A closing quote
// ends the item even without a separator, so "ab"cd;e gives three items; an unclosed quote runs to
// the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Settings, SplitListCases,
    testing::Values(SplitCase{"a;b", {"a", "b"}}, SplitCase{";a", {"", "a"}},
                    SplitCase{"a;", {"a", ""}}, SplitCase{"a;;b", {"a", "", "b"}},
                    SplitCase{";", {"", ""}}, SplitCase{" a ; b", {" a ", " b"}}, SplitCase{"", {}},
                    SplitCase{"A;B;C", {"A", "B", "C"}}, SplitCase{"My;Dir", {"My", "Dir"}},
                    SplitCase{"\t;\x01", {"\t", "\x01"}}, SplitCase{"\"a;b\";c", {"a;b", "c"}},
                    SplitCase{"\"say \"\"hi\"\"\"", {"say \"hi\""}},
                    SplitCase{"\"open;end", {"open;end"}},
                    SplitCase{"\"ab\"cd;e", {"ab", "cd", "e"}}, SplitCase{"\"\";x", {"", "x"}}));

TEST(SplitList, WithoutAListIsAnAssertionFailure) {
    try {
        SplitList(';', "a;b", nullptr);
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Assertion failure (utils)");
    }
}

TEST(JoinList, SeparatesTheItemsBySemicolons) {
    EXPECT_EQ(JoinList({"A", "B", "C"}), "A;B;C");
    EXPECT_EQ(JoinList({"A"}), "A");
    EXPECT_EQ(JoinList({}), "");
    EXPECT_EQ(JoinList({""}), "");
}

TEST(JoinList, RoundTripsThroughSplitListExceptForItsKnownLimits) {
    // These mix empty names at the edges with names that need quoting. For example, an empty name,
    // x;y and another empty name are joined as ;"x;y"; and must come back as three items.
    const std::vector<std::vector<std::string>> lists = {
        {"Photos", "Video"},
        {"Same", "Same"},
        {"", "Empty", ""},
        {" spaced "},
        {"", ""},
        {"semi;colon"},
        {"a", "b;c", "d"},
        {";"},
        {";", ""},
        {"\"quoted\""},
        {"\"", "\"\""},
        {"say \"hi\"", "\"open"},
        {"", "x;y", ""},
        {"a\"b", "\"", "", "c"},
        {"\";\""},
    };
    for (const auto& list : lists) {
        std::vector<std::string> decoded;
        SplitList(';', JoinList(list), &decoded);
        EXPECT_EQ(decoded, list) << JoinList(list);
    }
    // A list whose only name is empty is written as the empty text, which holds no names.
    std::vector<std::string> decoded = {"left"};
    SplitList(';', JoinList({""}), &decoded);
    EXPECT_TRUE(decoded.empty());
}

TEST(JoinList, QuotesOnlyTheNamesThatWouldNotSurviveAndKeepsEveryOtherListAsItWas) {
    // Quoting wraps the name and doubles the quotes inside it. The name "quoted", with its own
    // quotes, therefore begins and ends with three: one that wraps and two that stand for one.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"semi;colon"}, "\"semi;colon\""},
        {{"a", "b;c", "d"}, "a;\"b;c\";d"},
        {{"\"quoted\"", "x"}, "\"\"\"quoted\"\"\";x"},
        {{"\"a;b\""}, "\"\"\"a;b\"\"\""},
        // Unchanged: no ";" inside and no leading quote.
        {{"a\"b", "", "end\""}, "a\"b;;end\""},
        {{" \"x", "Folder 1"}, " \"x;Folder 1"},
        {{"", ""}, ";"},
        {{"Fotos", "Müsik", "Видео"}, "Fotos;Müsik;Видео"},
    };
    for (const auto& [list, text] : cases) {
        EXPECT_EQ(JoinList(list), text);
    }
}

} // namespace
} // namespace velcrest
