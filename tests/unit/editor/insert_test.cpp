// Insert mode: typed text, Enter with the indentation before the cursor, Tab, Backspace and
// Delete across line ends, the cursor keys, and Esc; then typed and pasted text through
// the main loop, including the bytes of characters outside ASCII.
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "editor/editor.h"
#include "tests/unit/editor/command_cases.h"

namespace {

constexpr Mode N = Mode::Normal;
constexpr Mode I = Mode::Insert;

TEST(Insert, TypedCharactersGoInAtTheCursor) {
    check_cases({
        {"abc", 0, 1, "ixy", "axybc", 0, 3, "", I},
        {"abc", 0, 1, "ixy\x1b", "axybc", 0, 2, "", N},
        {"abc", 0, 2, "a!", "abc!", 0, 4, "", I},
        {"", 0, 0, "i ~", " ~", 0, 2, "", I},
        {"ab", 0, 1, "i\t", "a\tb", 0, 2, "", I},
        {"abc", 0, 1, "i\x01\x0d\xC3\xFF\x91", "abc", 0, 1, "", I},
    });
}

TEST(Insert, EnterKeepsTheIndentationBeforeTheCursor) {
    check_cases({
        {"    foo", 0, 6, "i\n", "    fo|    o", 1, 4, "", I},
        {"    foo", 0, 2, "i\n", "  |    foo", 1, 2, "", I},
        {"    ", 0, 0, "A\n", "    |", 1, 0, "", I},
        {"\t x", 0, 2, "a\n", "\t x|\t ", 1, 2, "", I},
        {"abc", 0, 0, "i\n", "|abc", 1, 0, "", I},
        {"abc", 0, 0, "A\n\n", "abc||", 2, 0, "", I},
    });
}

TEST(Insert, BackspaceAndDeleteJoinLinesAtTheirEnds) {
    check_cases({
        {"abc", 0, 2, "i\x7f", "ac", 0, 1, "", I},
        {"ab|cd", 1, 0, "i\x7f", "abcd", 0, 2, "", I},
        {"0|1|2|3|ab|cd", 5, 0, "i\x7f", "0|1|2|3|abcd", 4, 2, "", I},
        {"abc", 0, 0, "i\x7f", "abc", 0, 0, "", I},
        {"abc", 0, 1, "i\x86", "ac", 0, 1, "", I},
        {"ab|cd", 0, 1, "A\x86", "abcd", 0, 2, "", I},
        {"ab|cd", 1, 1, "A\x86", "ab|cd", 1, 2, "", I},
        {"abc", 0, 0, "xA\x7f\x1b", "b", 0, 0, "c:a", N}, // the register is not touched
    });
}

TEST(Insert, CursorKeysMoveWithinInsertMode) {
    check_cases({
        {"abc", 0, 1, "i\x83\x83\x83", "abc", 0, 3, "", I},
        {"abc", 0, 1, "i\x82\x82", "abc", 0, 0, "", I},
        {"abc|de", 0, 2, "A\x81", "abc|de", 1, 2, "", I},
        {"abc|de", 1, 0, "i\x80\x85", "abc|de", 0, 2, "", I},
        {"abc", 0, 2, "i\x84", "abc", 0, 0, "", I},
        {"a|b|c", 0, 0, "i\x88", "a|b|c", 2, 0, "", I},
        {"a|b|c", 2, 0, "i\x87x", "xa|b|c", 0, 1, "", I},
        {"abc", 0, 1, "ihjkl", "ahjklbc", 0, 5, "", I},
    });
}

TEST(Insert, TheDisplayColumnFollowsEveryKeyButVerticalMoves) {
    CaseSession s("abcdef|ab|abcdefgh");
    s.keys("Ax");
    EXPECT_EQ(s.buffer().want_col, 7u);
    s.keys("\x81");
    EXPECT_EQ(s.buffer().cursor_col, 2u) << "Insert mode may stand after the last character";
    EXPECT_EQ(s.buffer().want_col, 7u) << "a vertical move keeps the column it aims for";
    s.keys("\x81");
    EXPECT_EQ(s.buffer().cursor_col, 7u);
    s.keys("\x80\t");
    EXPECT_EQ(s.buffer().want_col, 4u);
    s.keys("\x1b");
    EXPECT_EQ(s.buffer().cursor_col, 2u);
    EXPECT_EQ(s.buffer().want_col, 2u) << "Esc moves the cursor back, and the column with it";
}

// The continuation bytes of a character outside ASCII share their values with special
// keys: 0x86 is Delete, 0x82 Left, 0x80 Up. Inside a character they are no keys; where
// they continue nothing they are.
TEST(Insert, CharactersOutsideAsciiAreTypedWhole) {
    check_cases({
        {"abc", 0, 1,
         "i\xC4\x86"
         "x",
         "a\xC4\x86"
         "xbc",
         0, 3, "", I}, // Ć
        {"abc", 0, 1,
         "i\xE2\x82\xAC"
         "x",
         "a\xE2\x82\xAC"
         "xbc",
         0, 3, "", I}, // €
        {"abc", 0, 1,
         "i\xF0\x9F\x98\x80"
         "x",
         "a\xF0\x9F\x98\x80xbc", 0, 3, "", I},
        {"abc", 0, 1, "i\xC3\x90\x1b",
         "a\xC3\x90"
         "bc",
         0, 1, "", N},                             // Ð holds the resize byte
        {"abc", 0, 1, "i\x86", "ac", 0, 1, "", I}, // a lone 0x86 is Delete
        {"a|bc", 1, 1, "i\xC3\xA9\x80",
         "a|b\xC3\xA9"
         "c",
         0, 1, "", I}, // Up after a whole é
        {"abc", 0, 1,
         "i\xC3"
         "x\x86",
         "axc", 0, 2, "", I}, // a lead byte cut short
        {"abc", 0, 1,
         "i\xE2\x82"
         "x",
         "axbc", 0, 2, "", I}, // cut after two of three bytes
        {"abc", 0, 1,
         "i\xED\xA0\x80"
         "x",
         "axbc", 0, 2, "", I}, // a surrogate is no character
        {"abc", 0, 1,
         "i\xC0\xAF"
         "x\xFF",
         "axbc", 0, 2, "", I}, // an overlong form, a stray byte
        {"abc", 0, 1,
         "i\xC2\x85"
         "x",
         "axbc", 0, 2, "", I}, // a C1 control is not typed
        // Backspace and Delete take a base with its combining marks, and a flag, whole.
        {"ae\xCC\x81\xCC\xA3"
         "b",
         0, 4, "i\x7f", "ab", 0, 1, "", I},
        {"ae\xCC\x81"
         "b",
         0, 1, "i\x86", "ab", 0, 1, "", I},
        {"a\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"
         "b",
         0, 3, "i\x7f", "ab", 0, 1, "", I},
    });
}

TEST(Insert, ACutCharacterChangesNothingAndKeepsAPendingCommand) {
    CaseSession s("one two three");
    s.keys("d\xE2\x82"
           "w");
    EXPECT_EQ(joined_lines(s.buffer()), "two three") << "the w still completes dw";
}

// Runs the editor on the input; the frames drawn are counted by their start.
struct LoopRun {
    int64_t status;
    size_t frames;
};

LoopRun run_loop(const std::string& input, const std::set<size_t>& pauses) {
    fake_kernel().console_input = input;
    fake_kernel().console_pauses = pauses;
    int64_t status = -1;
    const int64_t exited = status_of_exit([&] { status = editor_run(text_of("t.txt")); });
    size_t frames = 0;
    const std::string& out = fake_kernel().console_output;
    for (size_t at = out.find("\x1b[?25l"); at != std::string::npos;
         at = out.find("\x1b[?25l", at + 1)) {
        frames++;
    }
    return {exited == -1000 ? status : exited, frames};
}

TEST(Insert, APasteArrivingAtOnceIsTypedAndDrawnOnceItHasArrived) {
    std::string pasted;
    for (int i = 0; i < 300; i++) pasted += "line " + std::to_string(i) + " (x) {y} ~\n";
    files({{"t.txt", "first\n"}});
    const std::string input = "O" + pasted + "\x1b:wq\n";
    // The user types O, the paste arrives in one piece, then the user types Esc and :wq.
    const size_t after_paste = 1 + pasted.size();
    const std::set<size_t> pauses = {
        0, 1, after_paste, after_paste + 1, after_paste + 2, after_paste + 3, after_paste + 4};
    const LoopRun run = run_loop(input, pauses);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fake_kernel().files["t.txt"], pasted + "\nfirst\n");
    EXPECT_EQ(run.frames, 7u) << "one frame per pause, none during the paste";
}

TEST(Insert, TypeaheadWithCharactersOutsideAsciiIsTypedInOrder) {
    files({{"t.txt", "zz\n"}});
    const std::string pasted = "caf\xC3\xA9 \xE2\x82\xAC 5 \xC4\x86iao \xF0\x9F\x98\x80!";
    // Esc is the last key of the paste; the user then types :wq.
    const LoopRun run = run_loop("i" + pasted + "\x1b:wq\n", {1 + pasted.size() + 1});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fake_kernel().files["t.txt"], pasted + "zz\n");
    EXPECT_EQ(run.frames, 1u) << "the input paused once";
}

} // namespace
