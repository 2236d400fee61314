// Commands on characters as the user sees them (a letter with its combining marks, a flag
// of two regional indicators), and the column that vertical moves aim for after each kind
// of command. The same cases run against vim in tests/e2e/test_vemmit_vim_cells.py.
#include <gtest/gtest.h>
#include <string>

#include "tests/unit/editor/command_cases.h"

namespace {

constexpr Mode N = Mode::Normal;
constexpr Mode I = Mode::Insert;

const std::string acute = "\u0301";
const std::string dot_below = "\u0323";
const std::string flag = "\U0001F1EB\U0001F1F7";

TEST(WholeCharacters, CommandsTakeALetterWithItsMarksAndAFlagAsOne) {
    const std::string e = "e" + acute + dot_below;
    check_cases({
        {"a" + e + "b", 0, 1, "x", "ab", 0, 1, "c:" + e, N},
        {"a" + e + "b", 0, 0, "2x", "b", 0, 0, "c:a" + e, N},
        {"a" + flag + "b", 0, 1, "x", "ab", 0, 1, "c:" + flag, N},
        {"a" + e + "b", 0, 0, "l", "a" + e + "b", 0, 1, "", N},
        {"a" + e + "b", 0, 0, "ll", "a" + e + "b", 0, 4, "", N},
        {"a" + e + "b", 0, 4, "h", "a" + e + "b", 0, 1, "", N},
        {"a" + e + "b", 0, 0, "$", "a" + e + "b", 0, 4, "", N},
        {"ab" + e, 0, 0, "$", "ab" + e, 0, 2, "", N}, // the last character's base
        {"x h" + e + "llo y", 0, 2, "de", "x  y", 0, 2, "c:h" + e + "llo", N},
        {"x h" + e + "llo y", 0, 2, "dw", "x y", 0, 2, "c:h" + e + "llo ", N},
        {"x h" + e + "llo y", 0, 10, "db", "x y", 0, 2, "c:h" + e + "llo ", N},
        {"a" + e, 0, 0, "a!\x1b", "a!" + e, 0, 1, "", N},
        {"a" + e, 0, 1, "a!\x1b", "a" + e + "!", 0, 4, "", N},
        {"a" + flag + "b", 0, 0, "ylp", "aa" + flag + "b", 0, 1, "c:a", N},
        {"a" + flag + "b", 0, 1, "ylp", "a" + flag + flag + "b", 0, 3, "c:" + flag, N},
        {"ab", 0, 0, "i" + acute + "\x1b", acute + "ab", 0, 0, "", N},
        {"ab", 0, 1, "a" + acute + "\x1b", "ab" + acute, 0, 1, "", N}, // typed onto b
    });
}

// The cursor is never left inside a character, whatever put it there.
TEST(WholeCharacters, TheCursorStandsOnTheBaseOfItsCharacter) {
    CaseSession s("a" + flag + "e" + acute + "|xxxxxxxx");
    s.keys("jlllllk");
    EXPECT_EQ(s.buffer().cursor_col, 3u) << "column 5 of the top line is the accent's e";
    set_cursor(s.buffer(), Mode::Normal, 0, 2, WantColumn::Update);
    EXPECT_EQ(s.buffer().cursor_col, 1u) << "the second half of the flag";
}

// The character a key types, as the commands that take one read it: printable ASCII, and
// a character outside ASCII decoded from its bytes; controls and special keys type none.
TEST(TypedCharacter, IsTheCharacterOfThePrintableKeysAndOfKeyCharacter) {
    const struct {
        std::string bytes;
        uint8_t key; // the key the bytes give
        uint32_t character;
    } cases[] = {
        {"a", 'a', 'a'},
        {"~", '~', '~'},
        {"\xC3\xA9", KeyCharacter, 0xE9},
        {"\xE6\x97\xA5", KeyCharacter, 0x65E5},
        {"\xF0\x9F\x87\xAB", KeyCharacter, 0x1F1EB},
        {"\xCC\x81", KeyCharacter, 0x301},
        {"\xC2\x85", KeyCharacter, 0}, // a C1 control
        {"\t", '\t', 0},
        {"\x80", KeyUp, 0},
        {"\x7f", KeyBackspace, 0},
    };
    for (const auto& c : cases) {
        CaseSession s("x");
        s.keys(":" + c.bytes); // on the command line, where every key is taken as typed
        EXPECT_EQ(typed_character(s.editor(), c.key), c.character) << c.bytes;
    }
}

// Vertical moves aim for the column the cursor had after the last other command that moved
// it, changed the text or ended an operator.
TEST(WantedColumn, FollowsTheCursorAfterEveryCommandButVerticalMoves) {
    const std::string two_long = "abcdefghij|ab|abcdefghij";
    const std::string three = "abcdefghij|abc|abcdefghij";
    check_cases({
        {"abcdef|abcdef", 0, 0,
         "lllix\x1b"
         "jx",
         "abcxdef|abcef", 1, 3, "c:d", N},
        {"one two three|abcdefghijklmnop", 0, 0, "wyePjx", "one twotwo three|abcdefhijklmnop", 1, 6,
         "c:g", N},
        {two_long, 0, 0, "8ljxjx", "abcdefghij|a|bcdefghij", 2, 0, "c:a", N},
        {"abcdefghij|abcdefghij", 0, 0, "5lvhhyjx", "abcdefghij|abcefghij", 1, 3, "c:d", N},
        {two_long, 0, 0, "8ljddx", "abcdefghij|bcdefghij", 1, 0, "c:a", N},
        {two_long, 0, 0, "8ljyyjx", "abcdefghij|ab|acdefghij", 2, 1, "c:b", N},
        {two_long, 0, 0, "8lj\x1bjx", "abcdefghij|ab|abcdefghj", 2, 8, "c:i", N},
        {two_long, 0, 0, "8ljdljx", "abcdefghij|a|bcdefghij", 2, 0, "c:a", N},
        {three, 0, 0, "8ljAx\x1bjx", "abcdefghij|abcx|abcefghij", 2, 3, "c:d", N},
        {three, 0, 0, "8lji\x1bjx", "abcdefghij|abc|acdefghij", 2, 1, "c:b", N},
        {three, 0, 0, "8ljhi\x1bjx", "abcdefghij|abc|bcdefghij", 2, 0, "c:a", N},
        {two_long, 0, 0, "8ljdhjx", "abcdefghij|b|bcdefghij", 2, 0, "c:a", N},
        // After "$" vertical moves go to the end of every line, until another command.
        {three, 0, 0, "$jjx", "abcdefghij|abc|abcdefghi", 2, 8, "c:j", N},
        {three, 0, 0, "$jhkx", "acdefghij|abc|abcdefghij", 0, 1, "c:b", N},
        {three, 0, 0, "\x85jjx", "abcdefghij|abc|abcdefghi", 2, 8, "c:j", N},
        // In Insert mode too a vertical move keeps the column, and typing sets it.
        {three, 0, 0, "8li\x81\x81x", "abcdefghij|abc|abcdefghxij", 2, 9, "", I},
        {three, 0, 0, "8ljax\x81y", "abcdefghij|abcx|abcdyefghij", 2, 5, "", I},
    });
}

} // namespace
