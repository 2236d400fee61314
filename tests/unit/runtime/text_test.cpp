// Text helpers driven as tables: UTF-8 prefixes, trimming, joining and splitting.
#include "runtime/text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string str(Text t) {
    return std::string(t.data, t.length);
}
Text txt(const std::string& s) {
    return Text(s.data(), s.size());
}

std::string prefix_of(const std::string& s) {
    return str(utf8_prefix(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

TEST(Utf8Prefix, KeepsTheLongestValidPrefix) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain ascii text, longer than eight bytes", "plain ascii text, longer than eight bytes"},
        {"ab\xFF"
         "cd",
         "ab"},
        {"\xFF"
         "abc",
         ""},
        {"a\xE2\x82", "a"},                       // incomplete three-byte sequence
        {"\xED\xA0\x80", ""},                     // a surrogate
        {"\xF4\x90\x80\x80", ""},                 // above U+10FFFF
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"}, // U+10FFFF itself
        {"\xC0\xAF", ""},                         // overlong slash
        {"\xE0\x80\xAF", ""},                     // overlong three-byte form
        {"\xF0\x80\x80\xAF", ""},                 // overlong four-byte form
        {"x\xC2\xA0y\xE3\x80\x80z", "x\xC2\xA0y\xE3\x80\x80z"},
        {"12345678\x80", "12345678"},           // a lone continuation byte after a fast run
        {"1234567\xC3\xA9", "1234567\xC3\xA9"}, // a character across the eight-byte step
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(prefix_of(c.in), c.out) << c.in;
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtTheEndsOnly) {
    struct Case {
        std::string in, both, start;
    } cases[] = {
        {"", "", ""},
        {" \t\n\r\v\f", "", ""},
        {"\xC2\xA0\xE3\x80\x80", "", ""}, // U+00A0, U+3000
        {"\xE3\x80\x80x y\xE3\x80\x80", "x y", "x y\xE3\x80\x80"},
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"}, // U+FEFF is not white space
        {"  -h \t", "-h", "-h \t"},
        {"\xC2\x85"
         "a"
         "\xE2\x80\xA8",
         "a", "a\xE2\x80\xA8"}, // U+0085, U+2028
        {"\xE2\x80\x8A"
         "a"
         "\xE2\x80\xAF",
         "a", "a\xE2\x80\xAF"}, // U+200A, U+202F
        {"\xE1\x9A\x80"
         "a"
         "\xE2\x81\x9F",
         "a", "a\xE2\x81\x9F"}, // U+1680, U+205F
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(trim_white_space(txt(c.in))), c.both) << c.in;
        EXPECT_EQ(str(trim_start(txt(c.in))), c.start) << c.in;
    }
}

TEST(WhiteSpace, MatchesTheListedCharacters) {
    const uint32_t listed[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                               0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                               0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (uint32_t c : listed) EXPECT_TRUE(is_white_space(c)) << c;
    const uint32_t others[] = {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x200B, 0xFEFF, 0x3001};
    for (uint32_t c : others) EXPECT_FALSE(is_white_space(c)) << c;
}

TEST(JoinInto, DropsWhatDoesNotFitWithoutSplittingACharacter) {
    char buffer[8];
    EXPECT_EQ(str(join_into(buffer, 4, {"ab", "cde"})), "abcd");
    EXPECT_EQ(str(join_into(buffer, 8, {"/system", "/", "x"})), "/system/");
    EXPECT_EQ(str(join_into(buffer, 4, {"ab", "\xC3\xA9\xC3\xA9"})), "ab\xC3\xA9");
    EXPECT_EQ(str(join_into(buffer, 4, {"abc", "\xC3\xA9"})), "abc"); // é cut by the capacity
    EXPECT_EQ(str(join_into(buffer, 8, nullptr, 0)), "");
    EXPECT_EQ(str(join_into(buffer, 0, {"abc"})), "");
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    LineSplitter lines = split_lines(txt(s));
    Text line;
    while (lines.next(line)) out.push_back(str(line));
    return out;
}

TEST(SplitLines, EndsLinesAtLineFeeds) {
    using V = std::vector<std::string>;
    EXPECT_EQ(lines_of(""), V{});
    EXPECT_EQ(lines_of("a\r\nb\n"), (V{"a", "b"}));
    EXPECT_EQ(lines_of("a\n\nb"), (V{"a", "", "b"}));
    EXPECT_EQ(lines_of("a\r"), (V{"a\r"}));
    EXPECT_EQ(lines_of("\n"), (V{""}));
    EXPECT_EQ(lines_of("a\rb\n"), (V{"a\rb"}));
    EXPECT_EQ(lines_of("a longer first line\nsecond"), (V{"a longer first line", "second"}));
}

std::vector<std::string> fields_of(const std::string& s, size_t n) {
    std::vector<Text> fields(n == 0 ? 1 : n);
    const size_t count = split_fields(txt(s), ' ', fields.data(), n);
    std::vector<std::string> out;
    for (size_t i = 0; i < count; i++) out.push_back(str(fields[i]));
    return out;
}

TEST(SplitFields, TheLastFieldTakesTheRest) {
    using V = std::vector<std::string>;
    EXPECT_EQ(fields_of("d 0 0 my file name ", 4), (V{"d", "0", "0", "my file name "}));
    EXPECT_EQ(fields_of("a  b", 3), (V{"a", "", "b"}));
    EXPECT_EQ(fields_of("a b", 5), (V{"a", "b"}));
    EXPECT_EQ(fields_of("", 3), (V{""}));
    EXPECT_EQ(fields_of("a b c", 1), (V{"a b c"}));
    EXPECT_EQ(fields_of("a b", 0), V{});
}

TEST(FindByte, FindsTheFirstOccurrenceFromAnyStart) {
    const std::string s = "0123456789abcdef0123456789abcdef:";
    for (size_t from = 0; from <= s.size() + 1; from++) {
        const size_t expected = from <= 32 ? 32 : s.size();
        EXPECT_EQ(find_byte(txt(s), ':', from), expected) << from;
    }
    EXPECT_EQ(find_byte(txt("\x80\x80\x80\x80\x80\x80\x80\x80\x81"), 0x81), 8u);
    EXPECT_EQ(find_byte(txt("abc"), 'z'), 3u);
}

TEST(ParseDecimal, AcceptsOnlyDigitsWithinSixtyFourBits) {
    uint64_t v = 7;
    EXPECT_TRUE(parse_decimal("18446744073709551615", v));
    EXPECT_EQ(v, UINT64_MAX);
    EXPECT_TRUE(parse_decimal("0", v));
    EXPECT_EQ(v, 0u);
    for (Text bad : {Text(""), Text("18446744073709551616"), Text("1a"), Text("-1"), Text(" 1")}) {
        EXPECT_FALSE(parse_decimal(bad, v)) << str(bad);
    }
}

TEST(TextCompare, EqualityAndAffixes) {
    EXPECT_TRUE(text_equal("", Text()));
    EXPECT_FALSE(text_equal("ab", "abc"));
    EXPECT_TRUE(starts_with("manifest.txt", "manifest"));
    EXPECT_TRUE(ends_with("manifest.txt", ".txt"));
    EXPECT_FALSE(ends_with("txt", ".txt"));
    EXPECT_EQ(str(text_slice("abcdef", 2, 3)), "cde");
    EXPECT_EQ(str(text_slice("abcdef", 6)), "");
}

} // namespace
