// Bracketed pastes through the main loop's event step: the text goes in at the cursor in
// every mode exactly as pasted (no auto-indent, never run as commands), one paste is one
// undo step, and a paste too large for the arena is refused whole.
#include <gtest/gtest.h>
#include <string>

#include "editor/editor.h"
#include "editor/paste.h"
#include "tests/unit/editor/command_cases.h"

namespace {

constexpr Mode N = Mode::Normal;
constexpr Mode I = Mode::Insert;

const std::string paste_end = "\x1b[201~";

// The terminal sends the start marker, the text and the end marker; the keys after it wait.
void paste(CaseSession& s, const std::string& text, const std::string& after = "") {
    fake_kernel().console_input = text + paste_end + after;
    fake_kernel().console_read = 0;
    editor_event(s.editor(), KeyEvent{KeyEventKind::PasteStart, 0});
}

struct PasteCase {
    const char* name;
    std::string text; // lines joined by "|"
    uint64_t row, col;
    std::string keys; // before the paste
    std::string pasted;
    std::string after;
    uint64_t end_row, end_col;
    Mode mode;
};

TEST(Paste, GoesInAtTheCursorAsPastedInEveryMode) {
    const PasteCase cases[] = {
        {"Insert: indented lines keep their own indentation, no more", "    x", 0, 4, "i",
         "if a:\n    b\n", "    if a:|    b|x", 2, 0, I},
        {"Insert: after typed text", "", 0, 0, "iab", "cd", "abcd", 0, 4, I},
        {"Normal: commands are text", "xy", 0, 1, "", ":q!\ndd", "x:q!|ddy", 1, 1, N},
        {"Normal: on the last pasted character", "abc", 0, 0, "", "12", "12abc", 0, 1, N},
        {"Normal: a pending operator and count are dropped", "abc def", 0, 0, "2d", "X", "Xabc def",
         0, 0, N},
        {"Visual: at the cursor, back in Normal mode", "abc", 0, 0, "vl", "Z", "aZbc", 0, 1, N},
        {"carriage returns are line breaks", "", 0, 0, "i", "a\rb\r\nc\n", "a|b|c|", 3, 0, I},
        {"invalid UTF-8 becomes replacement characters", "", 0, 0, "i", "\xff日", "\xef\xbf\xbd日",
         0, 2, I},
        {"an escape sequence inside the paste is text", "", 0, 0, "i", "\x1b[Aq", "\x1b[Aq", 0, 4,
         I},
        {"an empty paste changes nothing", "abc", 0, 1, "", "", "abc", 0, 1, N},
    };
    for (const PasteCase& c : cases) {
        CaseSession s(c.text, c.row, c.col);
        s.keys(c.keys);
        paste(s, c.pasted);
        EXPECT_EQ(joined_lines(s.buffer()), c.after) << c.name;
        EXPECT_EQ(s.buffer().cursor_row, c.end_row) << c.name;
        EXPECT_EQ(s.buffer().cursor_col, c.end_col) << c.name;
        EXPECT_EQ(s.editor().mode, c.mode) << c.name;
        EXPECT_FALSE(s.editor().quit_requested) << c.name;
        EXPECT_FALSE(s.editor().command_line.open) << c.name;
        EXPECT_EQ(register_of(s.editor().text_register), "") << c.name;
    }
}

TEST(Paste, IsOneUndoStep) {
    CaseSession s("first|last", 1, 0);
    paste(s, "one\ntwo\nthree ");
    EXPECT_EQ(joined_lines(s.buffer()), "first|one|two|three last");
    s.keys("u");
    EXPECT_EQ(joined_lines(s.buffer()), "first|last");
    s.keys("\x12"); // Ctrl+R
    EXPECT_EQ(joined_lines(s.buffer()), "first|one|two|three last");
    // In Insert mode the paste belongs to the insertion, which is one step with it.
    s.keys("uggA!");
    paste(s, "\n  x\n");
    s.keys("\x1b");
    EXPECT_EQ(joined_lines(s.buffer()), "first!|  x||last");
    s.keys("u");
    EXPECT_EQ(joined_lines(s.buffer()), "first|last");
}

TEST(Paste, TheCommandLineTakesTheFirstLineAsTypedTextAndRunsNothing) {
    CaseSession s("abc");
    s.keys(":");
    paste(s, "w out.txt\nq!\n");
    EXPECT_TRUE(s.editor().command_line.open);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.editor().command_line.text.data),
                          s.editor().command_line.text.length),
              "w out.txt");
    EXPECT_FALSE(s.editor().quit_requested);
    EXPECT_EQ(fake_kernel().files.count("out.txt"), 0u);
}

TEST(Paste, WhileHelpIsShownOnlyClosesIt) {
    CaseSession s("abc");
    s.session.key(KeyF1);
    paste(s, "xyz");
    EXPECT_FALSE(s.editor().help_visible);
    EXPECT_EQ(joined_lines(s.buffer()), "abc");
}

TEST(Paste, TooLargeForTheArenaIsRefusedWholeAndTheKeysAfterItStillWork) {
    CaseSession s("abc");
    paste(s, std::string(paste_limit_bytes() + 1, 'x'), "x");
    EXPECT_EQ(s.session.message(), "not enough memory to paste");
    EXPECT_EQ(joined_lines(s.buffer()), "abc");
    EXPECT_EQ(fake_kernel().console_input.substr(fake_kernel().console_read), "x");
    s.session.key(static_cast<uint8_t>('x'));
    EXPECT_EQ(joined_lines(s.buffer()), "bc");
}

// The console reports a resize as the byte 0x90, which is also a UTF-8 continuation byte:
// where no character is being continued it is the resize, never text, and the screen's
// size is asked again after the paste.
TEST(Paste, AResizeDuringThePasteIsNoTextAndIsNotLost) {
    CaseSession s("");
    s.keys("i");
    fake_kernel().rows = 12;
    fake_kernel().columns = 50;
    paste(s, "\x90日\x90本ぐ\x90\n\x90x");
    EXPECT_EQ(joined_lines(s.buffer()), "日本ぐ|x");
    EXPECT_EQ(s.editor().rows, 12u);
    EXPECT_EQ(s.editor().columns, 50u);
}

TEST(Paste, AnEndMarkerWithoutAStartIsNoKey) {
    CaseSession s("abc");
    s.keys("d");
    editor_event(s.editor(), KeyEvent{KeyEventKind::PasteEnd, 0});
    EXPECT_EQ(s.editor().pending, Pending::Operator);
    EXPECT_EQ(joined_lines(s.buffer()), "abc");
}

} // namespace
