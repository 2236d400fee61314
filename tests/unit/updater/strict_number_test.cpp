// The strict unsigned number rule shared by versions, sizes lists and server answers.
#include "updater/strict_number.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::string_literals;

// Hands over the length explicitly, so a NUL byte inside the string reaches the parser instead of
// ending the text early.
Text txt(const std::string& s) {
    return Text(s.data(), s.size());
}

// The parser always writes a uint64_t, and the caller sets the width through the limit. The limit
// itself is still accepted: 4294967295 passes with u32_max and 4294967296 does not.
constexpr uint64_t u32_max = 4294967295u;
constexpr uint64_t u64_max = UINT64_MAX;

TEST(ParseStrictUnsigned, AcceptsAnOptionalPlusAndDigitsWithinTheWidth) {
    struct Case {
        std::string text;
        uint64_t max_value, value;
    } cases[] = {
        {"0", u64_max, 0},
        {"+0", u64_max, 0},
        {"007", u64_max, 7},
        {"+4096", u64_max, 4096},
        {"18446744073709551615", u64_max, u64_max},
        {"+18446744073709551615", u64_max, u64_max},
        {"4294967295", u32_max, u32_max},
    };
    for (const Case& c : cases) {
        // Starts at 1, which no case expects, so a parser that reports success without writing the
        // value is caught, even where 0 is the answer.
        uint64_t value = 1;
        ASSERT_TRUE(parse_strict_unsigned(txt(c.text), c.max_value, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// Among them a NUL byte after a digit and ARABIC-INDIC DIGIT ONE, which is no ASCII digit.
TEST(ParseStrictUnsigned, RefusesEveryOtherText) {
    struct Case {
        std::string text;
        uint64_t max_value;
    } cases[] = {
        {"", u64_max},
        {"+", u64_max},
        {"++1", u64_max},
        {"-1", u64_max},
        {"+-1", u64_max},
        {" 1", u64_max},
        {"1 ", u64_max},
        {"4k", u64_max},
        {"0x10", u64_max},
        {"1e3", u64_max},
        {"1.0", u64_max},
        {"1\0"s, u64_max},
        {"\xD9\xA1", u64_max},
        {"18446744073709551616", u64_max},
        {"99999999999999999999999", u64_max},
        {"4294967296", u32_max},
        {"+4294967296", u32_max},
    };
    for (const Case& c : cases) {
        // Several refused texts begin with good digits, such as "4k" or "1.0". The starting 1234
        // shows whether a partly read number leaks out before the refusal.
        uint64_t value = 1234;
        EXPECT_FALSE(parse_strict_unsigned(txt(c.text), c.max_value, value)) << c.text;
        EXPECT_EQ(value, 1234u) << "a refused text leaves the value alone: " << c.text;
    }
}

} // namespace
