// The operators d, c and y over motions and whole lines, x and D, paste and open line, as
// tables of (text, cursor, keys) and (text, cursor, register, mode) after them. Texts are
// lines joined by "|"; registers are "c:" text or "l:" lines joined by "|".
#include <gtest/gtest.h>

#include "tests/unit/editor/command_cases.h"

namespace {

constexpr Mode N = Mode::Normal;
constexpr Mode I = Mode::Insert;

TEST(Operators, DeleteTakesTheRangeOfACharwiseMotion) {
    check_cases({
        {"foo bar baz", 0, 0, "dw", "bar baz", 0, 0, "c:foo ", N},
        {"foo bar baz", 0, 0, "2dw", "baz", 0, 0, "c:foo bar ", N},
        {"foo bar baz", 0, 0, "d2w", "baz", 0, 0, "c:foo bar ", N},
        {"foo bar baz", 0, 0, "d9w", "", 0, 0, "c:foo bar baz", N},
        {"foo bar|baz", 0, 4, "dw", "foo |baz", 0, 3, "c:bar", N},
        {"foo bar  |  baz", 0, 4, "dw", "foo |  baz", 0, 3, "c:bar  ", N},
        {"foo|||bar", 1, 0, "dw", "foo||bar", 1, 0, "l:", N},
        {"foo|bar", 1, 0, "db", "bar", 0, 0, "l:foo", N},
        {"foo bar", 0, 4, "dw", "foo ", 0, 3, "c:bar", N},
        {"foo.bar", 0, 0, "dw", ".bar", 0, 0, "c:foo", N},
        {"foo bar", 0, 4, "db", "bar", 0, 0, "c:foo ", N},
        {"foo bar", 0, 0, "de", " bar", 0, 0, "c:foo", N},
        {"foo bar", 0, 4, "de", "foo ", 0, 3, "c:bar", N},
        {"abc def", 0, 1, "d$", "a", 0, 0, "c:bc def", N},
        {"abc|def", 0, 1, "d$", "a|def", 0, 0, "c:bc", N},
        {"  abc", 0, 4, "d0", "c", 0, 0, "c:  ab", N},
        {"  abc", 0, 4, "d^", "  c", 0, 2, "c:ab", N},
        {"abcdef", 0, 2, "dl", "abdef", 0, 2, "c:c", N},
        {"abcdef", 0, 5, "dl", "abcde", 0, 4, "c:f", N},
        {"abcdef", 0, 2, "3dh", "cdef", 0, 0, "c:ab", N},
        {"abcdef", 0, 2, "d3l", "abf", 0, 2, "c:cde", N},
    });
}

// The end of the text has no line break after it, so an inclusive range that reaches it
// holds no line feed: the register gets exactly what was removed.
TEST(Operators, AnInclusiveRangeAtTheEndOfTheTextTakesNoLineBreak) {
    check_cases({
        {"foo bar", 0, 6, "de", "foo ba", 0, 5, "c:r", N},
        {"foo bar", 0, 6, "ye", "foo bar", 0, 6, "c:r", N},
        {"a|", 1, 0, "d$", "a|", 1, 0, "", N},
        {"a|", 1, 0, "vy", "a|", 1, 0, "c:", N},
    });
}

// A Visual selection ending on an empty line takes its line break; a motion's range never
// takes one, so d$ and c$ there change nothing.
TEST(Operators, OnlyAVisualEndOnAnEmptyLineTakesItsLineBreak) {
    check_cases({
        {"||x", 0, 0, "d$", "||x", 0, 0, "", N},
        {"a||x", 0, 0,
         "yl"
         "jd$",
         "a||x", 1, 0, "c:a", N},
        {"||x", 0, 0, "c$", "||x", 0, 0, "c:", I},
        {"a||b", 1, 0, "vd", "a|b", 1, 0, "c:\n", N},
    });
}

// On an empty line d of nothing leaves even the register as it was.
TEST(Operators, AnEmptyRangeChangesNothingButStillFillsTheRegister) {
    check_cases({
        {"abc", 0, 0, "dh", "abc", 0, 0, "c:", N},
        {"abc", 0, 0, "d0", "abc", 0, 0, "c:", N},
        {"", 0, 0, "D", "", 0, 0, "", N},
        {"", 0, 0, "C", "", 0, 0, "c:", I},
        {"a|", 0, 0,
         "ylj"
         "D",
         "a|", 1, 0, "c:a", N},
    });
    CaseSession s("abc");
    const uint64_t before = s.buffer().change_id;
    s.keys("dh");
    s.keys("y0");
    EXPECT_EQ(s.buffer().change_id, before) << "nothing changed, so nothing counts as a change";
    s.keys("x");
    EXPECT_NE(s.buffer().change_id, before);
}

TEST(Operators, DeleteTakesWholeLinesForAVerticalMotion) {
    // The range runs from the cursor line to the line the motion reaches, both included, whichever
    // comes first. A motion that is cut short still counts: 5dk on row 3 takes rows 0 to 3, and dj
    // on the last row takes that row alone. Deleting every line leaves one empty line, and
    // deleting the last lines moves the cursor up to the line that is now last.
    check_cases({
        {"a|b|c|d", 1, 0, "dj", "a|d", 1, 0, "l:b|c", N},
        {"a|b|c|d", 1, 0, "dk", "c|d", 0, 0, "l:a|b", N},
        {"a|b|c|d", 3, 0, "5dk", "", 0, 0, "l:a|b|c|d", N},
        {"a|b|c|d", 1, 0, "dG", "a", 0, 0, "l:b|c|d", N},
        {"a|b|c|d", 2, 0, "d1G", "d", 0, 0, "l:a|b|c", N},
        {"a|b|c|d", 0, 0, "d\x81", "c|d", 0, 0, "l:a|b", N},
        {"a|b|c|d", 3, 0, "dj", "a|b|c", 2, 0, "l:d", N},
    });
}

TEST(Operators, DoubledOperatorsTakeCountLines) {
    check_cases({
        {"a|b|c", 1, 0, "dd", "a|c", 1, 0, "l:b", N},
        {"a|b|c", 2, 0, "dd", "a|b", 1, 0, "l:c", N},
        {"only", 0, 2, "dd", "", 0, 0, "l:only", N},
        {"a|b|c", 1, 0, "5dd", "a", 0, 0, "l:b|c", N},
        {"a|  b|c", 0, 0, "dd", "  b|c", 0, 2, "l:a", N},
        {"a|b|c", 0, 0, "d3d", "", 0, 0, "l:a|b|c", N},
        {"a|b|c|d|e", 0, 0, "2d2d", "", 0, 0, "l:a|b|c|d|e", N},
        {"a|b|c", 1, 0, "yy", "a|b|c", 1, 0, "l:b", N},
        {"a|b|c", 0, 0, "10yy", "a|b|c", 0, 0, "l:a|b|c", N},
        {"a|b|c", 1, 0, "cc", "a||c", 1, 0, "l:b", I},
        {"a|  b|c", 1, 3, "cc", "a|  |c", 1, 2, "l:  b", I},
        {"a|b|c", 0, 0, "2cc", "|c", 0, 0, "l:a|b", I},
    });
}

TEST(Operators, ChangeDeletesAndEntersInsertMode) {
    check_cases({
        {"foo bar", 0, 0, "cw", " bar", 0, 0, "c:foo", I},
        {"foo bar", 0, 2, "cw", "fo bar", 0, 2, "c:o", I},
        {"let x = 5;", 0, 4, "cw", "let  = 5;", 0, 4, "c:x", I},
        {"ab cd ef", 0, 1, "2cw", "a ef", 0, 1, "c:b cd", I},
        {"foo  bar", 0, 3, "cw", "foobar", 0, 3, "c:  ", I},
        {"foo bar baz", 0, 0, "2cw", " baz", 0, 0, "c:foo bar", I},
        {"foo.bar", 0, 0, "cw", ".bar", 0, 0, "c:foo", I},
        {"foo|bar", 0, 2, "cw", "fo|bar", 0, 2, "c:o", I},
        {"foo bar", 0, 4, "c$", "foo ", 0, 4, "c:bar", I},
        {"foo bar", 0, 4, "cb", "bar", 0, 0, "c:foo ", I},
        {"a|b|c", 0, 0, "cj", "|c", 0, 0, "l:a|b", I},
        {"foo bar", 0, 4, "C", "foo ", 0, 4, "c:bar", I},
        {"foo bar", 0, 4, "3C", "foo ", 0, 4, "c:bar", I},
    });
}

TEST(Operators, YankCopiesAndMovesToTheStartOfTheRange) {
    // The cursor goes to whichever end comes first, so backward motions move it and forward ones
    // do not. For whole lines it changes row but keeps its column: yk from row 1, column 1 ends on
    // row 0, column 1.
    check_cases({
        {"foo bar", 0, 0, "yw", "foo bar", 0, 0, "c:foo ", N},
        {"foo bar", 0, 5, "yb", "foo bar", 0, 4, "c:b", N},
        {"foo bar", 0, 4, "y$", "foo bar", 0, 4, "c:bar", N},
        {"foo bar", 0, 4, "y0", "foo bar", 0, 0, "c:foo ", N},
        {"foo bar", 0, 0, "y2e", "foo bar", 0, 0, "c:foo bar", N},
        {"a|b|c", 1, 0, "yk", "a|b|c", 0, 0, "l:a|b", N},
        {"a|b|c", 1, 0, "yj", "a|b|c", 1, 0, "l:b|c", N},
        {"abc|de", 0, 2, "yj", "abc|de", 0, 2, "l:abc|de", N},
        {"abc|de", 1, 1, "yk", "abc|de", 0, 1, "l:abc|de", N},
        {"a|b|c", 2, 0, "ygg", "a|b|c", 2, 0, "", N}, // g alone is no motion
    });
}

TEST(Operators, XAndDDeleteToTheEndOfTheLineAtMost) {
    // Unlike dh on column 0, x on an empty line leaves the register alone: in "xjx" the second x
    // finds nothing and the register still holds the first "a". Counts past the end of the line
    // take just the rest of it and never the line break.
    check_cases({
        {"abc", 0, 1, "x", "ac", 0, 1, "c:b", N},
        {"abc", 0, 2, "x", "ab", 0, 1, "c:c", N},
        {"abcdef", 0, 2, "3x", "abf", 0, 2, "c:cde", N},
        {"abcdef", 0, 2, "99x", "ab", 0, 1, "c:cdef", N},
        {"abcdef", 0, 2, "99999999x", "ab", 0, 1, "c:cdef", N},
        {"abc", 0, 1, "\x86", "ac", 0, 1, "c:b", N},
        {"|x", 0, 0, "x", "|x", 0, 0, "", N},
        {"abc||x", 0, 0, "xjx", "bc||x", 1, 0, "c:a", N},
        {"abc def", 0, 2, "D", "ab", 0, 1, "c:c def", N},
        {"abc", 0, 1, "5D", "a", 0, 0, "c:bc", N},
        {"abc|def", 0, 0, "D", "|def", 0, 0, "c:abc", N},
    });
}

TEST(Paste, CharwiseTextGoesAfterOrBeforeTheCursorAndEndsOnItsLastCharacter) {
    check_cases({
        {"abc", 0, 0, "xp", "bac", 0, 1, "c:a", N},
        {"abc|x", 0, 0, "y$j3p", "abc|xabcabcabc", 1, 9, "c:abc", N},
        {"abc", 0, 1, "ylP", "abbc", 0, 1, "c:b", N},
        {"abc", 0, 0, "ylP", "aabc", 0, 0, "c:a", N},
        {"ab|", 0, 0, "yljp", "ab|a", 1, 0, "c:a", N},
        {"ab|", 0, 0, "yljP", "ab|a", 1, 0, "c:a", N},
        {"ab|cd", 0, 1, "dwP", "ba|cd", 0, 0, "c:b", N},
        {"ab|cd", 0, 1, "dwp", "ab|cd", 0, 1, "c:b", N},
        {"abc", 0, 0, "dhp", "abc", 0, 0, "c:", N},
    });
}

TEST(Paste, LinesGoBelowOrAboveTheCursorLine) {
    // The cursor goes to the first non-blank character of the first pasted line, however many
    // copies follow. ddp on a single line gives "|only" because dd leaves an empty line behind and
    // p goes below it. In the last case the register holds one empty line, which is still a line
    // to paste.
    check_cases({
        {"a|b|c", 0, 0, "yyp", "a|a|b|c", 1, 0, "l:a", N},
        {"a|b|c", 2, 0, "yyp", "a|b|c|c", 3, 0, "l:c", N},
        {"a|b", 1, 0, "yy2P", "a|b|b|b", 1, 0, "l:b", N},
        {"a|b", 0, 0, "yyP", "a|a|b", 0, 0, "l:a", N},
        {"  a|b", 0, 0, "yyjp", "  a|b|  a", 2, 2, "l:  a", N},
        {"a|b|c", 0, 0, "2yyGp", "a|b|c|a|b", 3, 0, "l:a|b", N},
        {"a|b", 0, 0, "yy3p", "a|a|a|a|b", 1, 0, "l:a", N},
        {"a|b", 1, 0, "2yy2p", "a|b|b|b", 2, 0, "l:b", N},
        {"only", 0, 0, "ddp", "|only", 1, 0, "l:only", N},
        {"|x", 0, 0, "yyjp", "|x|", 2, 0, "l:", N},
    });
}

TEST(Paste, AnEmptyRegisterShowsAMessage) {
    // A register that was never filled gives the message. One that was filled with nothing, as by
    // dh on column 0, is not this case.
    CaseSession s("abc");
    s.keys("p");
    EXPECT_EQ(s.session.message(), "nothing yanked yet");
    EXPECT_EQ(joined_lines(s.buffer()), "abc");
    s.keys("P");
    EXPECT_EQ(s.session.message(), "nothing yanked yet");
    EXPECT_EQ(s.buffer().change_id, 0u);
}

// 100000 copies of a register of 200 code points need 80 MB, far more than the arena: the
// paste is refused and the text stays as it was.
TEST(Paste, APasteLargerThanTheHeapIsRefusedAndTheTextKept) {
    const std::string line(200, 'a');
    CaseSession s(line + "|b");
    s.keys("y$");
    s.keys("999999p");
    EXPECT_EQ(s.session.message(), "not enough memory to paste");
    EXPECT_EQ(joined_lines(s.buffer()), line + "|b");
    // This repeats the refusal with a register of whole lines. The 3p that follows shows that the
    // register and the editor still work after it: 2 + 3 = 5 lines.
    s.keys("yy");
    s.keys("999999p");
    EXPECT_EQ(s.session.message(), "not enough memory to paste");
    EXPECT_EQ(s.buffer().lines.length, 2u);
    s.keys("3p");
    EXPECT_EQ(s.buffer().lines.length, 5u);
}

TEST(Paste, ALargeCountOfLinesIsOneInsertion) {
    CaseSession s("x|y");
    s.keys("yy");
    s.keys("20000p");
    // The 20000 copies fill rows 1 to 20000 and push y from row 1 to row 20001. The cursor is on
    // the first copy, so dG then removes the copies and y together and leaves row 0.
    ASSERT_EQ(s.buffer().lines.length, 20002u);
    EXPECT_EQ(utf8_of(s.buffer().lines[20000]->code_points), "x");
    EXPECT_EQ(utf8_of(s.buffer().lines[20001]->code_points), "y");
    EXPECT_EQ(s.buffer().cursor_row, 1u);
    s.keys("dG");
    EXPECT_EQ(joined_lines(s.buffer()), "x");
}

TEST(OpenLine, StartsANewLineWithTheIndentationInInsertMode) {
    // The indentation is copied whole even when the cursor stands inside it, as on column 1 of "
    // abc", and the cursor goes after it. A line of nothing but blanks passes on no indentation.
    // The count in 3o opens one line, not three.
    check_cases({
        {"abc", 0, 1, "o", "abc|", 1, 0, "", I},
        {"  abc", 0, 1, "o", "  abc|  ", 1, 2, "", I},
        {"\t abc", 0, 0, "O", "\t |\t abc", 0, 2, "", I},
        {"    ", 0, 0, "o", "    |", 1, 0, "", I},
        {"a|b", 1, 0, "O", "a||b", 1, 0, "", I},
        {"a", 0, 0, "3o", "a|", 1, 0, "", I},
        {"a|b", 1, 0, "o", "a|b|", 2, 0, "", I},
    });
}

} // namespace
