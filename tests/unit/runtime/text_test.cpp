// Text helpers driven as tables: UTF-8 prefixes, trimming, joining and splitting.
#include "runtime/text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string str(Text t) {
    return std::string(t.data, t.length);
}
// The Text borrows the string's bytes, so the string must outlive it.
Text txt(const std::string& s) {
    return Text(s.data(), s.size());
}

std::string prefix_of(const std::string& s) {
    return str(utf8_prefix(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// Everything from the first invalid byte on is lost, even valid text behind it: "ab", FF, "cd"
// keeps "ab". The inputs of eight and nine bytes place an invalid byte or a two-byte character
// right at the edge of an eight-byte step, where a fast path for ASCII has to hand over.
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

// The editor loads files with this decoder and the host kernel checks names with it, so
// the lengths of invalid sequences (the maximal subparts) matter as much as the values.
TEST(DecodeUtf8, GivesTheCharacterOrTheMaximalInvalidSubpart) {
    // An invalid sequence is as long as the part that could still have begun a character. E2 82 is
    // a good start, so 2 bytes; after E0 the byte 80 is not allowed, so E0 alone is invalid and 80
    // is judged anew. A caller that steps on by length therefore never skips a byte that might
    // start a character.
    struct Case {
        std::string in;
        uint32_t code_point;
        size_t length;
        bool valid;
    } cases[] = {
        {"a", 'a', 1, true},
        {"\xC3\xA9", 0xE9, 2, true},
        {"\xE4\xB8\xAD", 0x4E2D, 3, true},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"\x80", replacement_character, 1, false},             // a lone continuation byte
        {"\xC0\xAF", replacement_character, 1, false},         // never a lead byte
        {"\xE2\x82", replacement_character, 2, false},         // cut off by the end
        {"\xE2\x82(", replacement_character, 2, false},        // cut off by another character
        {"\xE0\x80\xAF", replacement_character, 1, false},     // overlong
        {"\xED\xA0\x80", replacement_character, 1, false},     // a surrogate
        {"\xF4\x90\x80\x80", replacement_character, 1, false}, // above U+10FFFF
        {"\xF0\x9F\x98", replacement_character, 3, false},
    };
    for (const Case& c : cases) {
        const Decoded d = decode_utf8(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size());
        EXPECT_EQ(d.code_point, c.code_point) << c.in;
        EXPECT_EQ(d.length, c.length) << c.in;
        EXPECT_EQ(d.valid, c.valid) << c.in;
    }
}

// The encoding written out from RFC 3629's table, independently of the decoder, in
// `length` bytes: more than the code point needs makes an overlong form.
void encode_as(uint32_t c, size_t length, uint8_t* out) {
    if (length == 1) {
        out[0] = static_cast<uint8_t>(c);
        return;
    }
    // Lead byte marks, indexed by the length. The first two entries are only padding, as one byte
    // returns above.
    constexpr uint8_t marks[] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Fills the bytes from the last to the second with six bits each, and what is left of c goes
    // into the lead byte. For U+00E9 in two bytes: 0x29 gives A9, c becomes 3, and the lead is C0
    // | 3 = C3.
    for (size_t i = length - 1; i > 0; i--, c >>= 6)
        out[i] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    out[0] = static_cast<uint8_t>(marks[length] | c);
}

size_t shortest_length(uint32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Goes through all 1114112 values and uses ASSERT, so that a broken decoder stops at its first
// wrong value and does not print a flood of failures.
TEST(DecodeUtf8, EveryScalarValueRoundTripsAndNoSurrogateOrOverlongFormDecodes) {
    for (uint32_t c = 0; c <= 0x10FFFF; c++) {
        uint8_t bytes[4];
        const size_t length = shortest_length(c);
        encode_as(c, length, bytes);
        const Decoded d = decode_utf8(bytes, length);
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        ASSERT_EQ(d.valid, !surrogate) << c;
        // A surrogate's encoding starts with ED, after which A0 to BF are not allowed. Only the
        // lead byte is invalid, hence length 1 and an empty prefix.
        ASSERT_EQ(d.length, surrogate ? 1 : length) << c;
        if (!surrogate) ASSERT_EQ(d.code_point, c);
        ASSERT_EQ(utf8_prefix(bytes, length).length, surrogate ? 0 : length) << c;
        // Encodes the same value again in each longer form. 0x41 in two bytes gives C1 81, and C1
        // never starts a character, so the decoder must refuse it after one byte.
        for (size_t longer = length + 1; longer <= 4; longer++) {
            encode_as(c, longer, bytes);
            const Decoded overlong = decode_utf8(bytes, longer);
            ASSERT_FALSE(overlong.valid) << c << " in " << longer << " bytes";
            ASSERT_EQ(overlong.length, 1) << c << " in " << longer << " bytes";
        }
    }
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtTheEndsOnly) {
    // both is the result of trimming at both ends, start that of trimming the front alone, which
    // leaves white space at the end. The zero-width space U+200B, E2 80 8B, is not white space and
    // stays at both ends.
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
    // Mostly direct neighbours of listed characters, to catch a range that is one too wide: 0x08
    // and 0x0E around the controls, 0x84 and 0x86 around 0x85, U+200B after U+200A, U+3001 after
    // U+3000.
    const uint32_t others[] = {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x200B, 0xFEFF, 0x3001};
    for (uint32_t c : others) EXPECT_FALSE(is_white_space(c)) << c;
}

// The capacity counts bytes. "/system" and "/" fill all 8, so "x" is dropped. "ab" and one
// two-byte character fill 4. After "abc" one byte is free, but half a character must not be
// written, so the result stays at 3 bytes.
TEST(JoinInto, DropsWhatDoesNotFitWithoutSplittingACharacter) {
    char buffer[8];
    EXPECT_EQ(str(join_into(buffer, 4, {"ab", "cde"})), "abcd");
    EXPECT_EQ(str(join_into(buffer, 8, {"/system", "/", "x"})), "/system/");
    EXPECT_EQ(str(join_into(buffer, 4, {"ab", "\xC3\xA9\xC3\xA9"})), "ab\xC3\xA9");
    EXPECT_EQ(str(join_into(buffer, 4, {"abc", "\xC3\xA9"})), "abc"); // é cut by the capacity
    // The form with a pointer and a count accepts null when the count is 0.
    EXPECT_EQ(str(join_into(buffer, 8, nullptr, 0)), "");
    EXPECT_EQ(str(join_into(buffer, 0, {"abc"})), "");
}

// next fills line and returns true for each line, and returns false once none is left.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    LineSplitter lines = split_lines(txt(s));
    Text line;
    while (lines.next(line)) out.push_back(str(line));
    return out;
}

// A line feed ends a line and does not start another, so "b\n" leaves no empty line behind it,
// while "\n" alone is one empty line and empty text has none. A carriage return is removed only
// directly before a line feed: it stays in "a\r" and "a\rb\n".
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
    // With n of 0 there is still one element, so data() points at real storage while the splitter
    // is told that it may fill none.
    std::vector<Text> fields(n == 0 ? 1 : n);
    const size_t count = split_fields(txt(s), ' ', fields.data(), n);
    std::vector<std::string> out;
    for (size_t i = 0; i < count; i++) out.push_back(str(fields[i]));
    return out;
}

// Each blank separates, so two in a row enclose an empty field. Once n - 1 fields are cut, the
// last takes the rest with its blanks, which keeps a file name like "my file name " whole. Empty
// text gives one empty field, unlike split_lines, and n of 0 gives none.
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
    // The colon is at index 32 of 33 bytes. Starting at every offset gives a search by words each
    // possible distance to its target. The starts 33 and 34 lie behind the colon and beyond the
    // end, and both must give the length, which means not found.
    for (size_t from = 0; from <= s.size() + 1; from++) {
        const size_t expected = from <= 32 ? 32 : s.size();
        EXPECT_EQ(find_byte(txt(s), ':', from), expected) << from;
    }
    // Bytes above 0x7F, where a signed char would compare wrongly, and eight of them that differ
    // from the target in a single bit. The target is the ninth byte, just past a full eight-byte
    // word.
    EXPECT_EQ(find_byte(txt("\x80\x80\x80\x80\x80\x80\x80\x80\x81"), 0x81), 8u);
    EXPECT_EQ(find_byte(txt("abc"), 'z'), 3u);
}

TEST(ParseDecimal, AcceptsOnlyDigitsWithinSixtyFourBits) {
    // Starts at a value that no case expects, so a call that returned true without storing its
    // result would be noticed.
    uint64_t v = 7;
    EXPECT_TRUE(parse_decimal("18446744073709551615", v));
    EXPECT_EQ(v, UINT64_MAX);
    EXPECT_TRUE(parse_decimal("0", v));
    EXPECT_EQ(v, 0u);
    // The second entry is UINT64_MAX + 1, which must be refused and not wrap to 0. Signs and
    // leading blanks are not skipped either.
    for (Text bad : {Text(""), Text("18446744073709551616"), Text("1a"), Text("-1"), Text(" 1")}) {
        EXPECT_FALSE(parse_decimal(bad, v)) << str(bad);
    }
}

TEST(TextCompare, EqualityAndAffixes) {
    // A default Text equals empty text: with length 0 the pointers do not matter.
    EXPECT_TRUE(text_equal("", Text()));
    EXPECT_FALSE(text_equal("ab", "abc"));
    EXPECT_TRUE(starts_with("manifest.txt", "manifest"));
    EXPECT_TRUE(ends_with("manifest.txt", ".txt"));
    // The suffix is longer than the text, so the length has to be compared first; otherwise the
    // comparison would start before the text.
    EXPECT_FALSE(ends_with("txt", ".txt"));
    EXPECT_EQ(str(text_slice("abcdef", 2, 3)), "cde");
    EXPECT_EQ(str(text_slice("abcdef", 6)), "");
}

// Upper and lower case differ by 0x20, but so do "@" and "`", "[" and "{", and the second bytes of
// the two accented letters, 89 and A9. Folding must therefore test for A to Z and not just set
// that bit. The trailing blank after "a.old" makes the lengths differ.
TEST(TextCompare, IgnoringCaseFoldsAsciiLettersOnly) {
    EXPECT_TRUE(equal_ignoring_case("Content-Length", "content-length"));
    EXPECT_TRUE(equal_ignoring_case("/EFI/BOOT/BOOTX64.EFI", "/efi/boot/bootx64.efi"));
    EXPECT_TRUE(equal_ignoring_case("", ""));
    EXPECT_FALSE(equal_ignoring_case("a.OLD", "a.old "));
    EXPECT_FALSE(equal_ignoring_case("@[", "`{"));             // the bytes beside the letters stay
    EXPECT_FALSE(equal_ignoring_case("\xC3\x89", "\xC3\xA9")); // É and é are not ASCII
    EXPECT_EQ(fold_ascii('Z'), 'z');
    EXPECT_EQ(fold_ascii(0xC9), 0xC9);
}

} // namespace
