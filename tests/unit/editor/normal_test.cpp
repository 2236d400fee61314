// Normal mode: counts and their limit, pending commands and what cancels them, the keys
// that enter other modes, cursor motions with the remembered display column, and keys
// with no binding.
#include <gtest/gtest.h>
#include <string>

#include "editor/normal.h"
#include "tests/unit/editor/command_cases.h"

namespace {

constexpr Mode N = Mode::Normal;
constexpr Mode I = Mode::Insert;
constexpr Mode V = Mode::Visual;

// Twelve lines give two-digit counts room: 10j from row 0 must land on row 10, while a count that
// kept just its first digit would stop on row 1.
const std::string twelve_lines = "a|b|c|d|e|f|g|h|i|j|k|l";

TEST(Normal, MotionsMoveTheCursorWithAndWithoutCounts) {
    // The fields are text, cursor row and column, and keys, then the text, cursor, register and
    // mode expected afterwards. Rows and columns start at 0 but the line number given to G or gg
    // starts at 1, so 2gg lands on row 1. Targets beyond the text are clamped: 5G on three lines
    // stops on row 2, and 2w in "foo bar" finds no second word start and stops on column 6.
    check_cases({
        {"abcdef", 0, 3, "h", "abcdef", 0, 2, "", N},
        {"abcdef", 0, 3, "2h", "abcdef", 0, 1, "", N},
        {"abcdef", 0, 3, "l", "abcdef", 0, 4, "", N},
        {"abcdef", 0, 3, "9l", "abcdef", 0, 5, "", N}, // not past the last character
        {"abcdef", 0, 3, "0", "abcdef", 0, 0, "", N},
        {"abcdef", 0, 3, "$", "abcdef", 0, 5, "", N},
        {"  abc", 0, 4, "^", "  abc", 0, 2, "", N},
        {"foo bar", 0, 0, "w", "foo bar", 0, 4, "", N},
        {"foo bar", 0, 0, "2w", "foo bar", 0, 6, "", N}, // the end of the text, clamped
        {"foo bar", 0, 6, "b", "foo bar", 0, 4, "", N},
        {"foo bar", 0, 0, "e", "foo bar", 0, 2, "", N},
        {"a|b|c|d", 2, 0, "3j", "a|b|c|d", 3, 0, "", N},
        {"a|b|c|d", 1, 0, "3k", "a|b|c|d", 0, 0, "", N},
        {twelve_lines, 0, 0, "10j", twelve_lines, 10, 0, "", N},
        {twelve_lines, 11, 0, "100000k", twelve_lines, 0, 0, "", N},
        {"a|b|c", 0, 0, "5G", "a|b|c", 2, 0, "", N},
        {"a|b|c", 0, 0, "G", "a|b|c", 2, 0, "", N},
        {"a|b|c", 2, 0, "gg", "a|b|c", 0, 0, "", N},
        {"a|b|c", 0, 0, "3gg", "a|b|c", 2, 0, "", N},
        {"a|b|c", 0, 0, "2gg", "a|b|c", 1, 0, "", N},
        {"a|b|c", 2, 0, "1gg", "a|b|c", 0, 0, "", N},
        {"a|b|c", 0, 0, "9gg", "a|b|c", 2, 0, "", N},
        {"abc", 0, 1, "\x82", "abc", 0, 0, "", N},
        {"abc", 0, 1, "\x83", "abc", 0, 2, "", N},
        {"abc", 0, 1, "\x85", "abc", 0, 2, "", N},
        {"abc", 0, 1, "\x84", "abc", 0, 0, "", N},
        {"abc", 0, 1, "\x7f", "abc", 0, 0, "", N},
        {"abc", 0, 1, " ", "abc", 0, 2, "", N},
    });
}

TEST(Normal, VerticalMotionsReturnToTheRememberedColumn) {
    CaseSession s("abcdefghijkl|abcd|abcdefghijkl", 0, 10);
    s.keys("j");
    EXPECT_EQ(s.buffer().cursor_col, 3u) << "the last character of the short line";
    s.keys("j");
    EXPECT_EQ(s.buffer().cursor_col, 10u);
    s.keys("gg");
    EXPECT_EQ(s.buffer().cursor_col, 0u);
    EXPECT_EQ(s.buffer().want_col, 10u) << "gg keeps the remembered column";
    s.keys("j");
    EXPECT_EQ(s.buffer().cursor_col, 3u);
    s.keys("j");
    EXPECT_EQ(s.buffer().cursor_col, 10u);
    s.keys("h");
    EXPECT_EQ(s.buffer().want_col, 9u) << "a sideways motion takes the new column";
    s.keys("G");
    EXPECT_EQ(s.buffer().cursor_col, 0u) << "G goes to the first non-blank";
    EXPECT_EQ(s.buffer().want_col, 0u) << "and that column is the one to keep";
}

TEST(Normal, TabsCountByDisplayColumnForVerticalMoves) {
    // The tab fills display columns 0 to 3 and x sits on 4, so column 5 has no character on that
    // line and the cursor stops on x, code point 1. Moving down again must use the remembered
    // display column 5, not the code point index 1.
    CaseSession s("\tx|abcdefgh", 1, 5);
    s.keys("k");
    EXPECT_EQ(s.buffer().cursor_col, 1u) << "display column 5 is past the end of tab and x";
    s.keys("j");
    EXPECT_EQ(s.buffer().cursor_col, 5u);
}

TEST(Normal, MotionsCountCharactersAndVerticalMovesKeepTheDisplayColumn) {
    // 日本語 (columns 0-5), é with a combining accent (6), ab; then ASCII; then emoji.
    const std::string text = "日本語e\u0301ab|0123456789|😀😀x";
    check_cases({
        {text, 0, 0, "l", text, 0, 1, "", N},
        {text, 0, 0, "3l", text, 0, 3, "", N},
        {text, 0, 3, "l", text, 0, 5, "", N}, // over the accent: it is part of the é
        {text, 0, 5, "h", text, 0, 3, "", N},
        {text, 0, 0, "$", text, 0, 6, "", N},
        {text, 0, 6, "0", text, 0, 0, "", N},
    });
    CaseSession s(text, 0, 2); // 語, display column 4
    s.keys("j");
    EXPECT_EQ(s.buffer().cursor_col, 4u);
    s.keys("j");
    EXPECT_EQ(s.buffer().cursor_col, 2u) << "display column 4 is x after two emoji";
    s.keys("k$");
    s.keys("k");
    EXPECT_EQ(s.buffer().cursor_col, 6u) << "column 9 of the ASCII line is past 日本語é, on b";
    s.keys("k");
    EXPECT_EQ(s.buffer().cursor_col, 6u);
    s.keys("2j");
    EXPECT_EQ(s.buffer().cursor_col, 2u) << "past the end of the emoji line: its last character";
}

TEST(Normal, PageDownMovesTheRowsAboveTheStatusRow) {
    std::string text = "0";
    for (int i = 1; i < 60; i++) text += "|" + std::to_string(i);
    // Of the 25 rows one is the status row, so a page is 24 lines. The first key goes from 0 to
    // 24, the counted one to 24 + 48 = 72, clamped to the last row 59, and the way back is 59 - 24
    // = 35.
    CaseSession s(text, 0, 0, 25);
    s.keys("\x88");
    EXPECT_EQ(s.buffer().cursor_row, 24u);
    s.keys("2\x88");
    EXPECT_EQ(s.buffer().cursor_row, 59u);
    s.keys("\x87");
    EXPECT_EQ(s.buffer().cursor_row, 35u);
}

TEST(Normal, ACountStopsAtItsLimit) {
    CaseSession s("abc");
    s.keys("99999");
    EXPECT_EQ(s.editor().count, 99999u);
    s.keys("9");
    EXPECT_EQ(s.editor().count, MAX_COUNT);
    // So many digits would wrap an unlimited 64-bit number, so the limit has to hold while digits
    // arrive and not just when a command reads the count.
    s.keys("999999999999999999999999");
    EXPECT_EQ(s.editor().count, MAX_COUNT) << "further digits leave it there";
    s.keys("l");
    EXPECT_EQ(s.editor().count, 0u);
    EXPECT_EQ(s.buffer().cursor_col, 2u);
}

TEST(Normal, CountsAndPendingCommandsAreCancelledByAnyOtherKey) {
    // Keys holding a NUL need the explicit length, or the string would end at it. Escape clears a
    // count, so the j after it moves one row and not two. In "gj" the key that cancels g still
    // does its own work, while in "dzx" z has no effect of its own and x deletes as usual.
    check_cases({
        {"a|b|c", 0, 0, "2\x1bj", "a|b|c", 1, 0, "", N},
        {"a|b|c", 0, 0, std::string("2\0j", 3), "a|b|c", 1, 0, "", N},
        {"a|b|c", 0, 0, "d\x1bj", "a|b|c", 1, 0, "", N},
        {"a|b|c", 0, 0, std::string("d\0x", 3), "|b|c", 0, 0, "c:a", N},
        {"a|b|c", 0, 0, "dzx", "|b|c", 0, 0, "c:a", N}, // z is no motion: d is dropped
        {"a|b|c", 0, 0, "gj", "a|b|c", 1, 0, "", N},
        {"a|b|c", 2, 0, "dgg", "a|b|c", 2, 0, "", N}, // d g drops d; the next g waits
        {"a|b|c", 2, 0, "dggg", "a|b|c", 0, 0, "", N},
        {"abcdef", 0, 0, "3d0l", "", 0, 0, "c:abcdef", N}, // the 0 makes the count 30
        {"a b c d e f", 0, 0, "1d3w", "d e f", 0, 0, "c:a b c ", N},
        {twelve_lines, 0, 0, "2d3j", "", 0, 0, "l:a|b|c|d|e|f|g|h|i|j|k|l", N},
        {twelve_lines, 0, 0, "2y1j", twelve_lines, 0, 0, "l:a|b|c|d|e|f|g|h|i|j|k|l", N},
        {"a|b|c", 0, 0, "d2\x1bj", "a|b|c", 1, 0, "", N},
    });
}

TEST(Normal, KeysThatEnterInsertAndVisualMode) {
    // In Insert mode the cursor may stand one past the last character: a on column 2 of "abc"
    // gives column 3, and Escape steps back to 2. After i on column 0 there is nothing to step
    // back over, so it stays.
    check_cases({
        {"abc", 0, 1, "i", "abc", 0, 1, "", I},
        {"abc", 0, 1, "a", "abc", 0, 2, "", I},
        {"abc", 0, 2, "a", "abc", 0, 3, "", I},
        {"", 0, 0, "a", "", 0, 0, "", I},
        {"  abc", 0, 4, "I", "  abc", 0, 2, "", I},
        {"    ", 0, 3, "I", "    ", 0, 0, "", I},
        {"abc", 0, 0, "A", "abc", 0, 3, "", I},
        {"abc", 0, 0, "5A", "abc", 0, 3, "", I},
        {"abc", 0, 1, "v", "abc", 0, 1, "", V},
        {"abc", 0, 2, "a\x1b", "abc", 0, 2, "", N},
        {"abc", 0, 0, "i\x1b", "abc", 0, 0, "", N},
    });
    CaseSession s("abc", 0, 2);
    s.keys("v");
    EXPECT_EQ(s.editor().visual_anchor.row, 0u);
    EXPECT_EQ(s.editor().visual_anchor.col, 2u);
}

TEST(Normal, ColonSlashAndQuestionMarkOpenTheCommandLine) {
    for (const uint8_t prompt : {':', '/', '?'}) {
        CaseSession s("abc");
        // The count typed before the prompt must be gone once the command line opens, or it would
        // leak into a later command.
        s.keys("3");
        s.session.key(prompt);
        EXPECT_TRUE(s.editor().command_line.open);
        EXPECT_EQ(s.editor().command_line.prompt, prompt);
        EXPECT_EQ(s.editor().count, 0u);
        s.session.key(KeyEsc);
    }
}

TEST(Normal, KeysWithoutABindingDoNothing) {
    // The literal spells 13 bytes, so a length of 14 takes in its terminating NUL and tests that
    // as a key too.
    const std::string keys = std::string("\x01\x02\x0d\x7e\xC3\xFF\x89\x8f\x91zZqQ", 14);
    for (const char key : keys) {
        CaseSession s("abc|def", 0, 1);
        // char may be signed, so bytes such as 0xFF are cast to keep their value from 0 to 255.
        s.session.key(static_cast<uint8_t>(key));
        EXPECT_EQ(joined_lines(s.buffer()), "abc|def") << int(static_cast<uint8_t>(key));
        EXPECT_EQ(s.buffer().cursor_row, 0u);
        EXPECT_EQ(s.buffer().cursor_col, 1u);
        EXPECT_EQ(s.editor().mode, Mode::Normal);
        EXPECT_EQ(s.buffer().change_id, 0u);
    }
}

} // namespace
