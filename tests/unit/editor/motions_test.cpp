// Motions as pure functions: a text, a cursor, a key and a count give a target and its
// kind. The word motions are checked step by step across blanks, punctuation, line ends
// and empty lines.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "editor/keys.h"
#include "editor/motions.h"
#include "tests/unit/editor/command_cases.h"

namespace {

// A buffer of the lines joined by "|", freed at the end of the scope.
struct TextOf {
    // Owned by this object: the constructor fills it and the destructor gives it back, so a case
    // needs no cleanup of its own, even when an expectation in it fails.
    Buffer buffer;
    // The cursor is written straight into the buffer, with no clamping here, so a case may start
    // one past the last character. `want` is separate from `col` because vertical motions aim for
    // it rather than for the cursor's own column.
    explicit TextOf(const std::string& joined, uint64_t row = 0, uint64_t col = 0,
                    uint64_t want = 0)
        : buffer(buffer_of(file_of(joined))) {
        buffer.cursor_row = row;
        buffer.cursor_col = col;
        buffer.want_col = want;
    }
    ~TextOf() { buffer_free(buffer); }
};

// The numeric cases pin the edges: a line feed (10) is blank but a carriage return (13) is not,
// and neither is the no-break space (0xA0). Beyond ASCII, letters and digits count as word
// characters (0xE9, 0x4E2D, 0x0661), as do the ordinal sign 0xAA, the superscript 0xB2 and the
// micro sign 0xB5, while the dash 0x2014 and the emoji 0x1F600 do not.
TEST(CharClass, BlanksWordsAndEverythingElse) {
    struct Case {
        uint32_t code_point;
        CharClass expected;
    };
    const std::vector<Case> cases = {
        {' ', CharClass::Blank},     {'\t', CharClass::Blank},  {10, CharClass::Blank},
        {'a', CharClass::Word},      {'Z', CharClass::Word},    {'7', CharClass::Word},
        {'_', CharClass::Word},      {'.', CharClass::Other},   {'(', CharClass::Other},
        {13, CharClass::Other},      {0xA0, CharClass::Other},  {0xAA, CharClass::Word},
        {0xA9, CharClass::Other},    {0xB2, CharClass::Word},   {0xE9, CharClass::Word},
        {0x4E2D, CharClass::Word},   {0x0661, CharClass::Word}, {0x2014, CharClass::Other},
        {0x1F600, CharClass::Other}, {0xB5, CharClass::Word},
    };
    for (const Case& c : cases) EXPECT_EQ(char_class(c.code_point), c.expected) << c.code_point;
}

// One step without a count. Rows and columns start at 0, and a column counts code points, not
// bytes: in "héllo wörld" the second word starts at column 6, though é takes two bytes in UTF-8.
struct StepCase {
    std::string text;
    Position from;
    Position expected;
};

// Takes the step function itself, so the three word steps share one loop. The start is passed as
// an argument and the buffer's cursor stays at 0,0, so a step that read the cursor instead would
// fail the cases that start elsewhere.
void check_steps(Position (*step)(const Buffer&, Position), const std::vector<StepCase>& cases) {
    for (const StepCase& c : cases) {
        TextOf t(c.text);
        const Position p = step(t.buffer, c.from);
        EXPECT_EQ(p.row, c.expected.row) << c.text << " from " << c.from.row << "," << c.from.col;
        EXPECT_EQ(p.col, c.expected.col) << c.text << " from " << c.from.row << "," << c.from.col;
    }
}

TEST(WordMotions, ForwardStepGoesToTheNextWordOrPunctuationRun) {
    check_steps(word_forward_step, {
                                       {"foo bar", {0, 0}, {0, 4}},
                                       {"foo bar", {0, 1}, {0, 4}},
                                       {"foo.bar", {0, 0}, {0, 3}},
                                       {"foo.bar", {0, 3}, {0, 4}},
                                       {"a->b", {0, 1}, {0, 3}},
                                       {"foo   \tbar", {0, 3}, {0, 7}},
                                       {"foo|bar", {0, 0}, {1, 0}},
                                       {"foo  |  bar", {0, 0}, {1, 2}},
                                       {"foo||bar", {0, 0}, {1, 0}},
                                       {"||bar", {0, 0}, {1, 0}},
                                       {"bar", {0, 0}, {0, 3}},
                                       {"bar  ", {0, 1}, {0, 5}},
                                       {"bar", {0, 3}, {0, 3}},
                                       {"héllo wörld", {0, 0}, {0, 6}},
                                       // A combining mark is part of its letter's word.
                                       {"he\u0301llo wo\u0308rld", {0, 0}, {0, 7}},
                                       {"e\u0301\u0301 x", {0, 0}, {0, 4}},
                                       {"a.\u0301b", {0, 0}, {0, 1}},
                                       {"a.\u0301b", {0, 1}, {0, 3}},
                                       {"\U0001F1EB\U0001F1F7 x", {0, 0}, {0, 3}},
                                   });
}

TEST(WordMotions, BackStepGoesToTheStartOfThisOrThePreviousWord) {
    check_steps(word_back_step, {
                                    {"foo bar", {0, 5}, {0, 4}},
                                    {"foo bar", {0, 4}, {0, 0}},
                                    {"foo.bar", {0, 4}, {0, 3}},
                                    {"foo.bar", {0, 3}, {0, 0}},
                                    {"foo|bar", {1, 0}, {0, 0}},
                                    {"foo||bar", {2, 0}, {1, 0}},
                                    {"foo  |  bar", {1, 2}, {0, 0}},
                                    {"  foo", {0, 2}, {0, 0}},
                                    {"foo", {0, 0}, {0, 0}},
                                    {"x|  |y", {2, 0}, {0, 0}},
                                    {"he\u0301llo wo\u0308rld", {0, 7}, {0, 0}},
                                    {"a.\u0301b", {0, 3}, {0, 1}},
                                    {"x \U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", {0, 4}, {0, 2}},
                                });
}

TEST(WordMotions, EndStepGoesToTheLastCharacterOfTheNextWord) {
    check_steps(e_step, {
                            {"foo bar", {0, 0}, {0, 2}},
                            {"foo bar", {0, 2}, {0, 6}},
                            {"foo.bar", {0, 0}, {0, 2}},
                            {"foo.bar", {0, 2}, {0, 3}},
                            {"foo|bar", {0, 2}, {1, 2}},
                            {"foo||  bar", {0, 2}, {2, 4}},
                            {"foo", {0, 2}, {0, 3}},
                            {"foo  ", {0, 2}, {0, 5}},
                            {"foo", {0, 3}, {0, 3}},
                            {"a b", {0, 0}, {0, 2}},
                            {"he\u0301llo x", {0, 0}, {0, 5}},
                            {"ae\u0301 b", {0, 0}, {0, 1}},
                            {"a \U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", {0, 0}, {0, 4}},
                        });
}

struct MotionCase {
    std::string text;
    Position cursor;
    // The display column that vertical motions try to keep, which may lie beyond the cursor's
    // line.
    uint64_t want;
    uint8_t key;
    uint64_t n;
    // Whether a count was typed. It matters where n alone is ambiguous: G with n 1 goes to the
    // last line when not given and to the first when given.
    bool given;
    MotionResult expected;
};

constexpr MotionResult exclusive(uint64_t row, uint64_t col) {
    return {true, row, col, false, false};
}
constexpr MotionResult inclusive(uint64_t row, uint64_t col) {
    return {true, row, col, false, true};
}
constexpr MotionResult lines(uint64_t row, uint64_t col) {
    return {true, row, col, true, false};
}
// For keys that are no motion; only is_motion is then compared.
constexpr MotionResult none = {};

// `rows` is the height of the screen including the status row, and only the page motions' cases
// pass their own.
void check_motions(const std::vector<MotionCase>& cases, uint64_t rows = 24) {
    for (const MotionCase& c : cases) {
        TextOf t(c.text, c.cursor.row, c.cursor.col, c.want);
        const MotionResult r = motion(t.buffer, rows, c.key, Count{c.n, c.given});
        const std::string where =
            c.text + " key " + std::to_string(c.key) + " n " + std::to_string(c.n);
        EXPECT_EQ(r.is_motion, c.expected.is_motion) << where;
        // Without a motion on both sides the target means nothing, and a disagreement has already
        // been reported above.
        if (!r.is_motion || !c.expected.is_motion) continue;
        EXPECT_EQ(r.row, c.expected.row) << where;
        EXPECT_EQ(r.col, c.expected.col) << where;
        EXPECT_EQ(r.linewise, c.expected.linewise) << where;
        EXPECT_EQ(r.inclusive, c.expected.inclusive) << where;
    }
}

// Moving right may reach one past the last character, so an exclusive range can take in the whole
// line: in "abcdef" the limit is column 6. `$` stops on the last character instead and is
// inclusive. A count on `^` changes nothing, and on a line of blanks it gives column 0.
TEST(Motion, CharacterMotionsStopAtTheLineEdges) {
    check_motions({
        {"abcdef", {0, 3}, 3, 'h', 1, false, exclusive(0, 2)},
        {"abcdef", {0, 3}, 3, 'h', 2, true, exclusive(0, 1)},
        {"abcdef", {0, 3}, 3, 'h', 9, true, exclusive(0, 0)},
        {"abcdef", {0, 0}, 0, KeyBackspace, 1, false, exclusive(0, 0)},
        {"abcdef", {0, 3}, 3, KeyLeft, 1, false, exclusive(0, 2)},
        {"abcdef", {0, 3}, 3, 'l', 1, false, exclusive(0, 4)},
        {"abcdef", {0, 3}, 3, ' ', 2, true, exclusive(0, 5)},
        {"abcdef", {0, 5}, 5, 'l', 1, false, exclusive(0, 6)}, // one past the end
        {"abcdef", {0, 3}, 3, KeyRight, 100000, true, exclusive(0, 6)},
        {"", {0, 0}, 0, 'l', 1, false, exclusive(0, 0)},
        {"  abc", {0, 4}, 4, '0', 1, false, exclusive(0, 0)},
        {"  abc", {0, 4}, 4, KeyHome, 1, false, exclusive(0, 0)},
        {"  abc", {0, 4}, 4, '^', 5, true, exclusive(0, 2)},
        {"    ", {0, 3}, 3, '^', 1, false, exclusive(0, 0)},
        {"\tx", {0, 0}, 0, '^', 1, false, exclusive(0, 1)},
        {"abc", {0, 0}, 0, '$', 1, false, inclusive(0, 2)},
        {"abc", {0, 0}, 0, KeyEnd, 3, true, inclusive(0, 2)},
        {"", {0, 0}, 0, '$', 1, false, inclusive(0, 0)},
    });
}

// A count repeats the step: in "a b c d", 3w goes through columns 2, 4 and 6. A count far too
// large ends at the edge of the text, which for w and e is one past the last character.
TEST(Motion, WordMotionsTakeCountsAndStopAtTheEndsOfTheText) {
    check_motions({
        {"a b c d", {0, 0}, 0, 'w', 1, false, exclusive(0, 2)},
        {"a b c d", {0, 0}, 0, 'w', 3, true, exclusive(0, 6)},
        {"a b c d", {0, 0}, 0, 'w', 100000, true, exclusive(0, 7)},
        {"a b|c d", {0, 2}, 2, 'w', 2, true, exclusive(1, 2)},
        {"a b c d", {0, 6}, 6, 'b', 2, true, exclusive(0, 2)},
        {"a b|c d", {1, 0}, 0, 'b', 100000, true, exclusive(0, 0)},
        {"a b c d", {0, 0}, 0, 'e', 1, false, inclusive(0, 2)},
        {"ab cd ef", {0, 0}, 0, 'e', 2, true, inclusive(0, 4)},
        {"ab cd|ef", {0, 0}, 0, 'e', 100000, true, inclusive(1, 2)},
    });
}

// The target comes from the wanted column, not the cursor's: from 1,3 with 10 wanted, j lands on
// column 10. A shorter line gives one past its end. Columns are measured on screen, so wanted
// column 2 falls inside a leading tab and lands on the tab itself, index 0. A count for G is a
// line number from 1, held to the last line.
TEST(Motion, VerticalMotionsKeepTheDisplayColumnAndStayInTheText) {
    check_motions({
        {"abcdefghijkl|abcd|abcdefghijkl", {0, 10}, 10, 'j', 1, false, lines(1, 4)},
        {"abcdefghijkl|abcd|abcdefghijkl", {1, 3}, 10, 'j', 1, false, lines(2, 10)},
        {"a|b|c|d", {2, 0}, 0, 'j', 3, true, lines(3, 0)},
        {"a|b|c|d", {1, 0}, 0, 'k', 3, true, lines(0, 0)},
        {"a|b|c|d", {1, 0}, 0, KeyDown, 1, false, lines(2, 0)},
        {"a|b|c|d", {1, 0}, 0, KeyUp, 1, false, lines(0, 0)},
        {"abc||abc", {0, 2}, 2, 'j', 1, false, lines(1, 0)},
        {"\tx|abcdefgh", {1, 5}, 5, 'k', 1, false, lines(0, 2)}, // past the end
        {"abcdefgh|\tx", {0, 2}, 2, 'j', 1, false, lines(1, 0)},
        {"a|b|c", {0, 0}, 0, 'G', 1, false, lines(2, 0)},
        {"a|b|c", {0, 0}, 0, 'G', 2, true, lines(1, 0)},
        {"a|b|c", {0, 0}, 0, 'G', 5, true, lines(2, 0)},
        {"a|b|c", {2, 0}, 0, 'G', 1, true, lines(0, 0)},
    });
}

// With 25 rows a page is 24 lines, so three pages down from row 0 reach row 72 and two up from row
// 50 reach row 2. A screen of one row still pages by one line: from row 5, two pages give row 7.
TEST(Motion, PagesAreTheRowsAboveTheStatusRow) {
    std::string text = "0";
    for (int i = 1; i < 100; i++) text += "|" + std::to_string(i);
    check_motions(
        {
            {text, {0, 0}, 0, KeyPageDown, 1, false, lines(24, 0)},
            {text, {0, 0}, 0, KeyPageDown, 3, true, lines(72, 0)},
            {text, {50, 0}, 0, KeyPageDown, 100000, true, lines(99, 0)},
            {text, {50, 0}, 0, KeyPageUp, 2, true, lines(2, 0)},
            {text, {50, 0}, 0, KeyPageUp, 100000, true, lines(0, 0)},
        },
        25);
    check_motions({{text, {5, 0}, 0, KeyPageDown, 2, true, lines(7, 0)}}, 1);
}

// The digit 1 is refused here although 0 is a motion, and a single g is none either. Zero and
// bytes above ASCII must also be turned down.
TEST(Motion, OtherKeysAreNoMotions) {
    const std::vector<uint8_t> keys = {'x', 'g',    'd',       'i',  ':', '1',
                                       0,   KeyEsc, KeyDelete, 0xC3, 0xFF};
    for (const uint8_t key : keys) {
        check_motions({{"abc", {0, 1}, 1, key, 1, false, none}});
    }
}

} // namespace
