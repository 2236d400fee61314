// Version strings: parsing, ordering and the version file of a tree, as tables.
#include "updater/version.h"

#include <gtest/gtest.h>
#include <string>

#include "tests/support/fake_kernel.h"

namespace {

// A Text carries its own length, so the copy takes exactly that many bytes and never looks for a
// terminating zero.
std::string str(Text t) {
    return std::string(t.data, t.length);
}
// The Text points into the string, which must outlive it. A temporary made from a literal, as in
// txt(text) below, lives until the end of the full expression and so covers the call it is passed
// to.
Text txt(const std::string& s) {
    return Text(s.data(), s.size());
}

// 2^32 - 1, the largest value a version number may have: it must be accepted in all four places,
// and 4294967296 refused in each of them.
constexpr uint32_t u32_max = 4294967295u;

// Only the tests that go through the fake kernel use this fixture. The parsing and ordering tests
// pass plain text and need no reset.
class VersionTest : public ::testing::Test {
  protected:
    void SetUp() override { fake_kernel_reset(); }
};

// Leading zeros are allowed, and a build number is a strict number, which may begin with "+".
TEST(ParseVersion, AcceptsThreeNumbersAndAnOptionalBuild) {
    struct Case {
        std::string text;
        Version version;
    } cases[] = {
        {"1.2.3", {1, 2, 3, 0}},
        {"1.2.3-dirty", {1, 2, 3, 0}},
        {"1.2.3-14", {1, 2, 3, 14}},
        {"1.2.3-14-gabc123-dirty", {1, 2, 3, 14}},
        {"1.2.3-14-", {1, 2, 3, 14}},
        {"1.02.3", {1, 2, 3, 0}},
        {"0.0.0-0", {0, 0, 0, 0}},
        {"1.2.3-+5", {1, 2, 3, 5}},
        {"4294967295.4294967295.4294967295-4294967295", {u32_max, u32_max, u32_max, u32_max}},
    };
    for (const Case& c : cases) {
        // The nines show up any number the parser forgets to write: for "1.2.3-dirty" the build
        // must become 0, not stay 9.
        Version v{9, 9, 9, 9};
        // A refused text ends the test here, because comparing the numbers of a failed parse would
        // say nothing.
        ASSERT_TRUE(parse_version(txt(c.text), v)) << c.text;
        EXPECT_EQ(v.major, c.version.major) << c.text;
        EXPECT_EQ(v.minor, c.version.minor) << c.text;
        EXPECT_EQ(v.patch, c.version.patch) << c.text;
        EXPECT_EQ(v.build, c.version.build) << c.text;
    }
}

// The rest after the numbers must be empty, "-dirty" or "-" and a build number; every
// number must fit 32 bits (2^32 does not). Versions are trimmed before they get here.
TEST(ParseVersion, RefusesEveryOtherForm) {
    const char* cases[] = {
        "",
        "1.2",
        "1.2.3.4",
        "1..3",
        ".1.2",
        "1.2.3.",
        "v1.2.3",
        "+1.2.3",
        "1.+2.3",
        "(unknown)",
        "1.2.3x",
        "1.2.3 ",
        "1.2.3-dirty-5",
        "1.2.3-Dirty",
        "1.2.3-dirtyx",
        "1.2.3-",
        "1.2.3--5",
        "1.2.3-0x5",
        "1.2.3-+",
        "1.2.3-++5",
        "1.2.3-5 6",
        "4294967296.0.0",
        "0.4294967296.0",
        "0.0.4294967296",
        "1.2.3-4294967296",
        "99999999999999999999.0.0",
    };
    for (const char* text : cases) {
        Version v{7, 7, 7, 7};
        EXPECT_FALSE(parse_version(txt(text), v)) << text;
        EXPECT_EQ(v.major, 7u) << "a refused text leaves the version alone: " << text;
    }
}

// The text always carries a build number, even a zero one: {1, 2, 3, 0} becomes "1.2.3-0" and must
// still compare equal to the original.
TEST(ParseVersion, FormattedVersionsParseBackToThemselves) {
    const Version versions[] = {
        {0, 0, 0, 0},
        {1, 2, 3, 0},
        {1, 10, 0, 7},
        {u32_max, 0, 1, u32_max},
    };
    for (const Version& v : versions) {
        const std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                                 std::to_string(v.patch) + "-" + std::to_string(v.build);
        Version parsed{};
        ASSERT_TRUE(parse_version(txt(text), parsed)) << text;
        EXPECT_EQ(compare_versions(parsed, v), 0) << text;
    }
}

// Equal versions go on (the manifests then decide), numbers compare as numbers, and an
// installed version that does not parse is tested first.
TEST(CheckVersionOrder, RefusesOnlyOlderReleasesOfAKnownInstallation) {
    // The build decides only between equal releases: 5 is older than 7 within 1.2.3, yet 1.2.4
    // without a build beats 1.2.3-100. A "-dirty" version has build 0, so build 5 over it is
    // accepted. The pair 1.10.0 and 1.9.9 appears both ways round because a comparison of the
    // texts would order it wrongly.
    struct Case {
        std::string offered, installed;
        VersionOrder order;
    } cases[] = {
        {"1.2.3", "1.2.3", VersionOrder::Accepted},
        {"1.2.3-dirty", "1.2.3", VersionOrder::Accepted},
        {"1.2.3", "1.2.3-dirty", VersionOrder::Accepted},
        {"1.2.3-5-gabc", "1.2.3-7-gdef", VersionOrder::Older},
        {"1.2.3-5-gabc", "1.2.3-dirty", VersionOrder::Accepted},
        {"1.10.0", "1.9.9", VersionOrder::Accepted},
        {"1.9.9", "1.10.0", VersionOrder::Older},
        {"2.0.0", "1.99.99-99", VersionOrder::Accepted},
        {"1.99.99-99", "2.0.0", VersionOrder::Older},
        {"1.2.4", "1.2.3-100", VersionOrder::Accepted},
        {"1.2.3-100", "1.2.4", VersionOrder::Older},
        {"1.3.0", "1.2.9", VersionOrder::Accepted},
        {"1.2.0", "1.2.1", VersionOrder::Older},
        {"1.2.3", "(unknown)", VersionOrder::InstalledUnknown},
        {"not one", "(unknown)", VersionOrder::InstalledUnknown},
        {"not one", "1.2.3", VersionOrder::OfferedNotAVersion},
        {"", "1.2.3", VersionOrder::OfferedNotAVersion},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_version_order(txt(c.offered), txt(c.installed)), c.order)
            << c.offered << " over " << c.installed;
    }
}

// The reasons carry neither a prefix nor a newline. The lines that check_offered_version prints
// add both, so a change of wording here must be repeated in the last test of this file.
TEST(CheckVersionOrder, ReasonsAreTheMessagesOfTheRefusals) {
    EXPECT_EQ(str(version_order_reason(VersionOrder::Accepted)), "");
    EXPECT_EQ(str(version_order_reason(VersionOrder::InstalledUnknown)),
              "the installed version is unknown");
    EXPECT_EQ(str(version_order_reason(VersionOrder::OfferedNotAVersion)),
              "the offered version isn't one");
    EXPECT_EQ(str(version_order_reason(VersionOrder::Older)), "older than the installed one");
}

TEST_F(VersionTest, ReadVersionTrimsTheFileOrSaysUnknown) {
    // With the newline, 63 sevens make a file of 64 bytes, the longest one accepted. The newline
    // counts towards the limit although it is trimmed from the result, and one more seven gives
    // "(unknown)" rather than a shortened version.
    const std::string sevens(63, '7');
    // A missing file and an empty one are separate rows, so `present` decides whether the file is
    // created at all. The blank row ends in a white-space character of several bytes, so trimming
    // only ASCII blanks would fail it.
    struct Case {
        const char* label;
        bool present;
        std::string content, version;
    } cases[] = {
        {"missing", false, "", "(unknown)"},
        {"empty", true, "", "(unknown)"},
        {"blank", true, " \t\r\n\xE3\x80\x80", "(unknown)"},
        {"plain", true, "1.2.3\n", "1.2.3"},
        {"padded", true, "  1.2.3-dirty \r\n", "1.2.3-dirty"},
        {"invalid UTF-8 cut off", true, "1.2.3\n\xFF\xFF", "1.2.3"},
        {"not a version is shown as is", true, "nightly\n", "nightly"},
        {"64 bytes", true, sevens + "\n", sevens},
        {"65 bytes", true, sevens + "7\n", "(unknown)"},
    };
    for (const Case& c : cases) {
        // Every row uses the same path, so without this reset a row with no file could read the
        // content left by an earlier one.
        fake_kernel_reset();
        if (c.present) fake_kernel().files["/mnt/system/version.txt"] = c.content;
        uint8_t buffer[version_file_bytes];
        EXPECT_EQ(str(read_version("/mnt", buffer)), c.version) << c.label;
    }
}

TEST_F(VersionTest, ReadVersionReadsBelowThePrefixAndCountsAnyFailureAsUnknown) {
    fake_kernel().files["/system/version.txt"] = "2.0.0\n";
    // A directory stands where the version file of "/d" would be, so the path exists but can't be
    // read as a file.
    fake_kernel().directories.insert("/d/system/version.txt");
    uint8_t buffer[version_file_bytes];
    EXPECT_EQ(str(read_version("", buffer)), "2.0.0");
    EXPECT_EQ(str(read_version("/d", buffer)), "(unknown)");
    // The same file was read successfully above, so the "(unknown)" that follows can only come
    // from this injected failure.
    fake_fail(KernelCall::read_file, 1, ErrorKind::IoError);
    EXPECT_EQ(str(read_version("", buffer)), "(unknown)");
    // Neither the directory nor the failed read prints anything; the caller learns of them only
    // through the returned text.
    EXPECT_EQ(fake_kernel().console_output, "");
}

// Only the valid UTF-8 prefix counts, and U+FEFF is no white space, so a byte-order mark
// spoils the version.
TEST_F(VersionTest, CheckOfferedVersionPrintsTheReasonOfARefusal) {
    const std::string older = "update: fetched version: older than the installed one\n";
    const std::string unknown = "update: fetched version: the installed version is unknown\n";
    const std::string not_one = "update: fetched version: the offered version isn't one\n";
    // An empty `output` stands for acceptance. In the last row the digit 1 is written as \x31
    // because a hexadecimal escape takes in every hexadecimal digit after it, so a plain 1 would
    // become part of the escape before it.
    struct Case {
        std::string fetched, installed, output;
    } cases[] = {
        {"1.3.0\n", "1.2.0", ""},
        {"1.2.0", "1.2.0-dirty", ""},
        {"1.3.0\n\xFF\xFE", "1.2.0", ""},
        {"1.1.0\n", "1.2.0", older},
        {"1.3.0\n", "(unknown)", unknown},
        {"garbage\n", "1.2.0", not_one},
        {"\xEF\xBB\xBF\x31.3.0\n", "1.2.0", not_one},
    };
    for (const Case& c : cases) {
        fake_kernel_reset();
        // One column checks both results: the call must return true exactly when no line is
        // expected.
        EXPECT_EQ(check_offered_version(txt(c.fetched), txt(c.installed)), c.output.empty())
            << c.fetched;
        EXPECT_EQ(fake_kernel().console_output, c.output) << c.fetched;
    }
}

} // namespace
