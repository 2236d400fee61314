// The Unicode property lookups: known characters of each property, and every code point
// answered the same as a plain sweep over the generated ranges.
#include "editor/unicode.h"

#include <gtest/gtest.h>

#include "editor/unicode_tables.h"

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
}

TEST(Unicode, EveryCodePointMatchesASweepOfTheTables) {
    size_t a = 0, n = 0, u = 0;
    for (uint32_t c = 0; c <= 0x10FFFF; c++) {
        ASSERT_EQ(is_alphabetic(c), swept(alphabetic_ranges, a, c)) << std::hex << c;
        ASSERT_EQ(is_numeric(c), swept(numeric_ranges, n, c)) << std::hex << c;
        ASSERT_EQ(is_uppercase(c), swept(uppercase_ranges, u, c)) << std::hex << c;
    }
}

} // namespace
