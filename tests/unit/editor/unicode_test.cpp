// The Unicode property lookups and terminal widths: known characters of each property and
// width class, and every code point answered the same as a plain sweep over the generated
// ranges.
#include "editor/unicode.h"

#include <gtest/gtest.h>

#include "editor/unicode_tables.h"
#include "editor/width_tables.h"
#include "tests/unit/editor/editor_support.h"

namespace {

// Whether c is in the ranges, for code points asked in increasing order: `next` is the
// first range that does not end before c.
template <size_t count>
bool swept(const CodePointRange (&ranges)[count], size_t& next, uint32_t c) {
    while (next < count && ranges[next].last < c) next++;
    return next < count && ranges[next].first <= c;
}

template <size_t count>
bool sorted_and_apart(const CodePointRange (&ranges)[count]) {
    for (size_t i = 0; i < count; i++) {
        if (ranges[i].first > ranges[i].last) return false;
        if (i > 0 && ranges[i].first <= ranges[i - 1].last + 1) return false;
    }
    return true;
}

TEST(Unicode, KnownCharactersHaveTheirProperties) {
    struct Case {
        uint32_t c;
        bool alphabetic, numeric, uppercase;
    } cases[] = {
        {'A', true, false, true},        {'z', true, false, false},
        {'5', false, true, false},       {'_', false, false, false},
        {' ', false, false, false},      {0x00B2, false, true, false}, // superscript two (No)
        {0x00C9, true, false, true},                                   // É
        {0x00DF, true, false, false},                                  // ß
        {0x00F7, false, false, false},                                 // ÷
        {0x03A3, true, false, true},                                   // Σ
        {0x0660, false, true, false},                                  // Arabic-Indic zero (Nd)
        {0x2160, true, true, true},     // Roman numeral one (Nl, Other_Uppercase)
        {0x24B6, true, false, true},    // circled A (Other_Alphabetic and Other_Uppercase)
        {0x3000, false, false, false},  // ideographic space
        {0x4E00, true, false, false},   // a CJK ideograph, inside a First/Last range
        {0x9FFF, true, false, false},   // the last of that range
        {0x1D400, true, false, true},   // mathematical bold capital A
        {0x1F600, false, false, false}, // an emoji
        {0x10FFFF, false, false, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(is_alphabetic(k.c), k.alphabetic) << std::hex << k.c;
        EXPECT_EQ(is_numeric(k.c), k.numeric) << std::hex << k.c;
        EXPECT_EQ(is_uppercase(k.c), k.uppercase) << std::hex << k.c;
    }
}

TEST(Unicode, TablesAreSortedAndMerged) {
    EXPECT_TRUE(sorted_and_apart(alphabetic_ranges));
    EXPECT_TRUE(sorted_and_apart(numeric_ranges));
    EXPECT_TRUE(sorted_and_apart(uppercase_ranges));
    EXPECT_TRUE(sorted_and_apart(zero_width_ranges));
    EXPECT_TRUE(sorted_and_apart(wide_ranges));
    EXPECT_TRUE(sorted_and_apart(invisible_ranges));
}

TEST(Unicode, KnownCharactersTakeTheirCells) {
    struct Case {
        uint32_t c;
        uint32_t width;
        bool invisible;
    } cases[] = {
        {'a', 1, false},     {0x00E9, 1, false},   // é, precomposed
        {0x0000, 1, false},  {0x009B, 1, false},   // controls are drawn as "?"
        {0x00AD, 0, true},                         // soft hyphen (default-ignorable Cf)
        {0x0301, 0, false},  {0x20DD, 0, false},   // combining acute (Mn), enclosing circle (Me)
        {0x200D, 0, true},   {0x200B, 0, true},    // zero-width joiner and space
        {0xFE0F, 0, true},   {0xE0100, 0, true},   // variation selectors
        {0xFEFF, 0, true},   {0xE0041, 0, true},   // byte order mark, a tag character
        {0x1100, 2, false},  {0x1160, 1, false},   // Hangul leading consonant; a vowel jamo
        {0xAC00, 2, false},  {0xD7A3, 2, false},   // Hangul syllables
        {0x3042, 2, false},  {0x30A2, 2, false},   // hiragana, katakana
        {0x4E00, 2, false},  {0x9FFF, 2, false},   // CJK ideographs, the last one unassigned
        {0x3000, 2, false},  {0xFF21, 2, false},   // ideographic space, fullwidth A
        {0xFF71, 1, false},                        // halfwidth katakana
        {0x20000, 2, false}, {0x3FFFD, 2, false},  // planes 2 and 3, assigned or not
        {0x1F600, 2, false}, {0x1F44D, 2, false},  // emoji
        {0x1F1E6, 2, false},                       // a regional indicator (emoji presentation)
        {0x2764, 1, false},                        // heavy heart: text presentation by default
        {0x231A, 2, false},                        // watch: emoji presentation
        {0x0378, 1, false},  {0x10FFFF, 1, false}, // unassigned
        {0xFFFD, 1, false},                        // the replacement character
    };
    for (const Case& k : cases) {
        EXPECT_EQ(code_point_width(k.c), k.width) << std::hex << k.c;
        EXPECT_EQ(is_invisible(k.c), k.invisible) << std::hex << k.c;
    }
}

TEST(Unicode, EveryCodePointMatchesASweepOfTheTables) {
    size_t a = 0, n = 0, u = 0, z = 0, w = 0, i = 0;
    for (uint32_t c = 0; c <= 0x10FFFF; c++) {
        ASSERT_EQ(is_alphabetic(c), swept(alphabetic_ranges, a, c)) << std::hex << c;
        ASSERT_EQ(is_numeric(c), swept(numeric_ranges, n, c)) << std::hex << c;
        ASSERT_EQ(is_uppercase(c), swept(uppercase_ranges, u, c)) << std::hex << c;
        const uint32_t width = swept(zero_width_ranges, z, c) ? 0
                               : swept(wide_ranges, w, c)     ? 2
                                                              : 1;
        ASSERT_EQ(code_point_width(c), width) << std::hex << c;
        ASSERT_EQ(is_invisible(c), swept(invisible_ranges, i, c)) << std::hex << c;
    }
}

// Characters as the user sees them, over lines given as UTF-8: where each character that
// begins at a position ends, and where the one holding a position begins.
TEST(Characters, BasesKeepTheirMarksAndRegionalIndicatorsPairOff) {
    const std::string fr = "\U0001F1EB\U0001F1F7"; // a flag: two regional indicators
    const std::string de = "\U0001F1E9\U0001F1EA";
    const struct {
        std::string line;
        std::vector<uint64_t> starts; // of every character, in order
    } cases[] = {
        {"abc", {0, 1, 2}},
        {"e\u0301x", {0, 2}},
        {"e\u0301\u0323\u0304x", {0, 4}},
        {"\u0301a", {0, 1}}, // a mark with nothing before it stands alone
        {fr + de, {0, 2}},
        {fr + de + "\U0001F1FA", {0, 2, 4}},    // an odd one out stands alone
        {fr + "\ufe0f" + de, {0, 3}},           // a flag keeps a selector after it
        {"\U0001F1EB\u0301\U0001F1F7", {0, 2}}, // a mark between parts breaks the pair
        {"a\u200d\u200bb", {0, 2, 3}},          // a joiner joins, a zero-width space not
        {"a\u00adb\u2060c\ufeffd", {0, 1, 2, 3, 4, 5, 6}},
        {"\t\u0301x", {0, 2}},
    };
    for (const auto& c : cases) {
        std::u32string points;
        for (const char32_t p : decode(c.line)) points.push_back(p);
        const uint32_t* data = reinterpret_cast<const uint32_t*>(points.data());
        const uint64_t length = points.size();
        std::vector<uint64_t> starts;
        for (uint64_t at = 0; at < length; at = character_end(data, length, at))
            starts.push_back(at);
        EXPECT_EQ(starts, c.starts) << c.line;
        for (uint64_t i = 0; i < length; i++) {
            uint64_t holder = 0;
            for (const uint64_t start : c.starts) {
                if (start <= i) holder = start;
            }
            EXPECT_EQ(character_start(data, length, i), holder) << c.line << " at " << i;
        }
        EXPECT_EQ(character_end(data, length, length), length);
        EXPECT_EQ(character_start(data, length, length), length);
    }
}

TEST(Characters, AFlagTakesTwoCellsAndALoneIndicatorTwo) {
    const struct {
        std::u32string points;
        uint32_t cells;
    } cases[] = {
        {U"\U0001F1EB\U0001F1F7", 2},
        {U"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 4},
        {U"\U0001F1EB\U0001F1F7\U0001F1E9", 4},
        {U"\U0001F1EB", 2},
        {U"\U0001F1EBx\U0001F1F7", 5},
        {U"\U0001F1EB\u0301\U0001F1F7", 4},
        {U"a\u0301\u4e2d", 3},
    };
    for (const auto& c : cases) {
        CellWalk walk;
        uint32_t cells = 0;
        for (const char32_t p : c.points) cells += walk_cells(walk, p);
        EXPECT_EQ(cells, c.cells) << encode(c.points);
    }
}

} // namespace
