// "." and the other commands added for vim users, through the whole editor: what "." does
// again (and with which count), that every one of these changes is one step to undo, the
// line commands :N and :s, and keys that mean nothing where they come. What each command
// does to the text is checked against vim in tests/e2e/test_vemmit_vim_peer.py.
#include <gtest/gtest.h>

#include "tests/unit/editor/command_cases.h"

namespace {

// The text after the keys, and after one u that follows them.
struct StepCase {
    std::string text;
    std::string keys;
    std::string after;
    std::string after_undo;
};

void check_steps(const std::vector<StepCase>& cases) {
    for (const StepCase& c : cases) {
        CaseSession s(c.text);
        s.keys(c.keys);
        const std::string where = "text \"" + c.text + "\" keys \"" + c.keys + "\"";
        EXPECT_EQ(joined_lines(s.buffer()), c.after) << where;
        EXPECT_EQ(s.editor().mode, Mode::Normal) << where;
        s.keys("u");
        EXPECT_EQ(joined_lines(s.buffer()), c.after_undo) << where << " then u";
    }
}

TEST(Repeat, DotDoesTheLastChangeAgainAsOneStep) {
    check_steps({
        {"one two three", "cwX\x1bw.", "X X three", "X two three"},
        {"abcdefghij", "2x.", "efghij", "cdefghij"},
        {"ab", "ix\x1b.", "xxab", "xab"},
        {"ab|cd", "Ay\x1bj.", "aby|cdy", "aby|cd"},
        {"a|b|c|d", "dd.", "c|d", "b|c|d"},
        {"a b|c d", "dwj.", "b|d", "b|c d"},
        {"  a|b", "oz\x1b.", "  a|  z|  z|b", "  a|  z|b"},
        {"f(a) g(b)",
         "faci(x\x1b"
         "fb.",
         "f(x) g(x)", "f(x) g(b)"},
        {"abcd", "rxl.", "xxcd", "xbcd"},
        {"a|b|c|d", "J.", "a b c|d", "a b|c|d"},
        {"a|b", ">>j.", "\ta|\tb", "\ta|b"},
        {"foo bar baz", "A \x17\x17X\x1b.", "foo bar X", "foo bar X"},
    });
}

// A count given to "." takes the place of the change's own, and the next "." keeps it.
// A character typed in any script is one key: r and f take it as their target, and "."
// types it again.
TEST(Repeat, TypedCharactersOutsideAsciiAreTargetsAndAreTypedAgain) {
    check_steps({
        {"abc", "2r\xC3\xA9",
         "\xC3\xA9\xC3\xA9"
         "c",
         "abc"},
        {"x\xE6\x97\xA5y\xE6\x97\xA5z", "f\xE6\x97\xA5;x", "x\xE6\x97\xA5yz",
         "x\xE6\x97\xA5y\xE6\x97\xA5z"},
        {"ab", "i\xC3\xA4\x1b.",
         "\xC3\xA4\xC3\xA4"
         "ab",
         "\xC3\xA4"
         "ab"},
    });
}

TEST(Repeat, ACountGivenToDotReplacesTheChangesCount) {
    check_steps({
        {"abcdefghij", "2x3.", "fghij", "cdefghij"},
        {"abcdefghij", "2x3..", "ij", "fghij"},
        {"a b c d e f", "d2w.", "e f", "c d e f"},
        {"a b c d e f", "d2w1.", "d e f", "c d e f"},
    });
}

// Motions, yanks, undo, the command line and Visual mode are no change to repeat: "." still
// repeats the change before them, and before any change it does nothing.
TEST(Repeat, OnlyChangesTypedInNormalModeAreRepeated) {
    check_steps({
        {"abcdef", ".", "abcdef", "abcdef"},
        {"abcdef", "xlyl$0fz.", "cdef", "bcdef"},
        {"abcdef", "xuu.", "bcdef", "abcdef"},
        {"a a|a a", "x:s/a/b/\nj.", " b|aa", " b|a a"},
        {"abcdef", "xvld.", "ef", "def"},
        {"abcdef", "x3fz.", "cdef", "bcdef"},
    });
}

TEST(Undo, EachNewCommandIsOneStep) {
    check_steps({
        {"abc", "3rx", "xxx", "abc"},
        {"a|  b|c", "3J", "a b c", "a|  b|c"},
        {"a|b|c", "3>>", "\ta|\tb|\tc", "a|b|c"},
        {"a|b|c", "Vj>", "\ta|\tb|c", "a|b|c"},
        {"a|b|c", "Vjd", "c", "a|b|c"},
        {"a (b c) d", "fbdi(", "a () d", "a (b c) d"},
        {"a \"b c\" d", "fbda\"", "a d", "a \"b c\" d"},
        {"abc", "sX\x1b", "Xbc", "abc"},
        {"a|b", "SX\x1b", "X|b", "a|b"},
        {"abc", "$2X", "c", "abc"},
        {"foo bar", "A baz\x17\x15x\x1b", "foo barx", "foo bar"},
        {"foo bar", "A baz\x15\x15x\x1b", "x", "foo bar"},
        {"  x|y", "jcc\x1b", "  x|", "  x|y"},
        {"a b a|a", ":%s/a/c/g\n", "c b c|c", "a b a|a"},
        {"ab|cd", "l\x04", "ab|cd", "ab|cd"},
    });
}

// An indentation that nothing was typed after is taken away again at Esc, and Enter moves
// it onto the next line; the whole insertion stays one step.
TEST(Insert, AnUnusedIndentationLeavesNoWhiteSpace) {
    check_steps({
        {"  a", "o\x1b", "  a|", "  a"},
        {"  a", "o\nb\x1b", "  a||  b", "  a"},
        {"  a", "o  \x1b", "  a|    ", "  a"},
        {"  a", "A\n\x1b", "  a|", "  a"},
        {"  a|b", "cc\x1b", "|b", "  a|b"},
        {"  a", "ox\x17\x1b", "  a|  ", "  a"},
    });
}

TEST(LineCommands, ALineNumberGoesToItsFirstNonBlank) {
    CaseSession s("a|  b|c|   ");
    const struct {
        std::string command;
        uint64_t row, col;
    } cases[] = {{"2", 1, 2}, {"0", 0, 0}, {"99", 3, 2}, {"$", 3, 2}, {" 3 ", 2, 0}, {".", 2, 0}};
    for (const auto& c : cases) {
        s.session.command(c.command);
        EXPECT_EQ(s.buffer().cursor_row, c.row) << c.command;
        EXPECT_EQ(s.buffer().cursor_col, c.col) << c.command;
        EXPECT_EQ(s.session.message(), "") << c.command;
    }
}

TEST(LineCommands, SubstituteReplacesLiterallyOverItsRange) {
    const struct {
        std::string text, command, after;
        uint64_t row;
        std::string message;
    } cases[] = {
        {"a.a|a.a", "%s/./-/g", "a-a|a-a", 1, ""},
        {"a a|a a", "s/a/b/", "b a|a a", 0, ""},
        {"a a|a a|a a", "2,3s/a/b/g", "a a|b b|b b", 2, ""},
        {"a a|a a", "%s/a/[&]/", "[a] a|[a] a", 1, ""},
        {"a a", "s/a/\\&\\\\/g", "&\\ &\\", 0, ""},
        {"a/b", "s#/#\\##", "a#b", 0, ""},
        {"aaa", "s/aa/b/g", "ba", 0, ""},
        {"ab", "s/b", "a", 0, ""},
        {"ab|cb", "%s/b//g", "a|c", 1, ""},
        {"ab", "s/z/y/", "ab", 0, "not found: z"},
        {"ab", "5s/a/b/", "ab", 0, "no such lines in this file: :5s/a/b/"},
        {"ab", "s/a/b/q", "ab", 0, "unknown command: :s/a/b/q"},
        {"ab", "s", "ab", 0, "unknown command: :s"},
        {"ab", "s//x/", "ab", 0, "no search yet: / or ?"},
    };
    for (const auto& c : cases) {
        CaseSession s(c.text);
        s.session.command(c.command);
        EXPECT_EQ(joined_lines(s.buffer()), c.after) << c.command;
        EXPECT_EQ(s.buffer().cursor_row, c.row) << c.command;
        EXPECT_EQ(s.session.message(), c.message) << c.command;
    }
}

// The pattern becomes the search's, so n finds it and an empty pattern reuses the last
// search; a substitution that finds nothing records no step.
TEST(LineCommands, SubstituteSharesThePatternWithSearch) {
    CaseSession s("xa|ya|za");
    s.session.command("s/a/b/");
    s.keys("n");
    EXPECT_EQ(s.buffer().cursor_row, 1u);
    s.keys("/z\n");
    s.session.command("s//Q/");
    EXPECT_EQ(joined_lines(s.buffer()), "xb|ya|Qa");
    s.session.command("s/none/x/");
    s.keys("uu");
    EXPECT_EQ(joined_lines(s.buffer()), "xa|ya|za");
    s.keys("u");
    EXPECT_EQ(s.session.message(), "already at the oldest change");
}

// A key with no meaning after an operator, a count, or a key waiting for its target
// cancels all of them and changes nothing: the x after it deletes one character.
TEST(Normal, AKeyWithNoMeaningCancelsWhatIsPending) {
    const std::string keys[] = {"d\x0b", "3\x0b",  "d3Q", "c\x0b", "g\x0b", "f\x1b", "3r\x1b",
                                "r\x80", "di\x0b", "dfQ", ">\x0b", "3>Q",   "y\x01", "ciQ"};
    for (const std::string& k : keys) {
        CaseSession s("abcdef|ghi");
        s.keys(k);
        EXPECT_EQ(s.editor().pending, Pending::None) << k;
        EXPECT_EQ(s.editor().count, 0u) << k;
        EXPECT_EQ(s.editor().mode, Mode::Normal) << k;
        EXPECT_EQ(joined_lines(s.buffer()), "abcdef|ghi") << k;
        s.keys("x");
        EXPECT_EQ(joined_lines(s.buffer()), "bcdef|ghi") << k;
    }
}

} // namespace
