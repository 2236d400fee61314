// The renderer as a pure core: editor states in, the exact bytes of the frame out.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "editor/message.h"
#include "editor/screen.h"
#include "tests/unit/editor/editor_session.h"

namespace {

// Hides the cursor and moves it to the top left. Nothing here clears the screen, so old content
// goes only because each row is overwritten or ends with an erase.
const std::string frame_start = "\x1b[?25l\x1b[H";
// A screen row below the last line of the buffer.
const std::string tilde_row = "\x1b[34m~\x1b[m\x1b[K\r\n";
// The leading 0 resets every attribute first, so each style replaces the one before it instead of
// adding to it.
const std::string keyword = "\x1b[0;38;2;198;120;221m";
const std::string selection = "\x1b[0;48;2;62;68;81m";
const std::string match = "\x1b[0;30;103m";

// The status row has neither an erase nor a line feed, so `text` must already be exactly as wide
// as the screen.
std::string status(const std::string& text) {
    return "\x1b[7m" + text + "\x1b[m";
}

// The end of a frame. Row and column count from 1 here, while the buffer's positions count from 0;
// the cursor hidden by frame_start is shown again.
std::string cursor_at(int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H\x1b[?25h";
}

std::string keys(std::initializer_list<uint8_t> list) {
    return std::string(list.begin(), list.end());
}

// One editor state and the exact bytes expected for it.
struct FrameCase {
    const char* what;
    // Counts the status row too: 3 rows leave 2 for text.
    uint64_t rows;
    uint64_t columns;
    std::string text;  // of the file "t"
    std::string typed; // keys given before the frame
    std::string frame;
};

TEST(Screen, DrawsTheWholeFrameOfASmallScreen) {
    const std::vector<FrameCase> cases = {
        {"a tab at column 2 is two blanks and the cursor on it stands at its first cell", 3, 12,
         "ab\tc\n", keys({KeyRight, KeyRight}),
         frame_start + "ab  c\x1b[K\r\n" + tilde_row + status(" NORMAL  t  ") + cursor_at(1, 3)},
        {"a carriage return, other C0 controls, DEL and C1 controls show as question marks", 2, 20,
         "\x01\x7f\xc2\x85x\r", "",
         frame_start + "???x?\x1b[K\r\n" + status(" NORMAL  t          ") + cursor_at(1, 1)},
        {"CR LF line ends are no characters, and the status row says how lines end", 3, 20,
         "a\r\nb\r\n", "",
         frame_start + "a\x1b[K\r\nb\x1b[K\r\n" + status(" NORMAL  t [CRLF]   ") + cursor_at(1, 1)},
        {"each byte of no character shows the replacement character", 2, 24,
         "a\xff"
         "b\xe2\x82\n",
         "",
         frame_start +
             "a\xef\xbf\xbd"
             "b\xef\xbf\xbd\xef\xbf\xbd\x1b[K\r\n" +
             status(" NORMAL  t [not UTF-8]  ") + cursor_at(1, 1)},
        {"a file that does not exist yet is new", 2, 20, "", "",
         frame_start + "\x1b[K\r\n" + status(" NORMAL  u [new]    ") + cursor_at(1, 1)},
        {"a line exactly as wide as the screen gets no erase", 3, 4, "abcd\n", "",
         frame_start + "abcd\r\n" + tilde_row + status(" NOR") + cursor_at(1, 1)},
        {"a tab that reaches past the right edge is cut there", 2, 6, "abcde\tf\n", "",
         frame_start + "abcde \r\n" + status(" NORMA") + cursor_at(1, 1)},
        {"the status texts apart with blanks between them when both fit", 2, 30, "\n", "",
         frame_start + "\x1b[K\r\n" + status(" NORMAL  t       F1 help  1:1 ") + cursor_at(1, 1)},
        {"the status texts side by side when they fit exactly", 2, 23, "\n", "",
         frame_start + "\x1b[K\r\n" + status(" NORMAL  tF1 help  1:1 ") + cursor_at(1, 1)},
        {"a one-row screen still has one text row", 1, 12, "a\nb\n", "",
         frame_start + "a\x1b[K\r\n" + status(" NORMAL  t  ") + cursor_at(1, 1)},
        {"the command line replaces the status row and holds the cursor", 3, 12, "a\n", ":wq",
         frame_start + "a\x1b[K\r\n" + tilde_row + ":wq\x1b[K" + cursor_at(3, 4)},
        {"a command line longer than the row shows its end, the cursor after it", 2, 8, "a\n",
         ":e abcdefgh", frame_start + "a\x1b[K\r\n" + ":cdefgh\x1b[K" + cursor_at(2, 8)},
    };
    for (const FrameCase& c : cases) {
        files({{"t", c.text}});
        EditorSession session(c.text.empty() ? "u" : "t", c.rows, c.columns);
        session.type(c.typed);
        EXPECT_EQ(session.frame(), c.frame) << c.what;
    }
}

// The status row when the two texts do not fit together: the right one is dropped, the
// left one cut at the edge, and a shorter left text padded to the end of the row, so no
// character of an earlier frame stays visible there.
TEST(Screen, StatusRowIsAlwaysFilledToTheEdge) {
    struct Case {
        uint64_t columns;
        std::string row;
    };
    // The left text is 9 + 10 = 19 characters: 20 columns add one blank, 19 fit exactly, and 12
    // keep three letters of the name. The right text would need 19 + 13 = 32 columns.
    const std::vector<Case> cases = {
        {20, status(" NORMAL  abcdef.txt ")},
        {19, status(" NORMAL  abcdef.txt")},
        {12, status(" NORMAL  abc")},
        {0, status("")},
    };
    for (const Case& c : cases) {
        files({{"abcdef.txt", "\n"}});
        EditorSession session("abcdef.txt", 2, c.columns);
        const std::string frame = session.frame();
        // The row includes the escape sequences on both sides, so a status text that is longer or
        // shorter does not match.
        EXPECT_NE(frame.find(c.row), std::string::npos) << c.columns << ": " << frame;
    }
}

TEST(Screen, StatusLineNamesTheBufferItsChangesAndTheMessage) {
    files({{"a.txt", "one\n"}, {"b.txt", "two\n"}});
    EditorSession session("a.txt b.txt");
    session.command("bn");
    session.change();
    set_message(session.editor.message, {"hello"});
    const std::string expected = " NORMAL  [2/2] b.txt [+]  hello";
    const std::string right = "F1 help  1:1 ";
    // The left text has 31 characters and the right one 13, which leaves 36 blanks of the 80
    // columns.
    EXPECT_NE(session.frame().find(
                  status(expected + std::string(80 - expected.size() - right.size(), ' ') + right)),
              std::string::npos);
}

TEST(Screen, LongMessageCutsTheLeftTextAndDropsTheRightOne) {
    files({{"a.txt", "\n"}});
    EditorSession session("a.txt");
    const std::string message(100, 'm');
    set_message(session.editor.message, {text_of(message)});
    // The part before the message takes 16 columns, so 64 of its 100 letters remain.
    const std::string left = " NORMAL  a.txt  " + message;
    // With the cursor sequence joined to the row, the search also proves that nothing is written
    // after the cut text.
    EXPECT_NE(session.frame().find(status(left.substr(0, 80)) + cursor_at(1, 1)),
              std::string::npos);
}

TEST(Screen, RustKeywordsAreColouredUnlessSyntaxIsOff) {
    files({{"main.rs", "fn main() {}\n"}});
    EditorSession session("main.rs", 3, 40);
    // The 7 bytes after the colour are "fn", the four-byte reset and the blank: the colour ends
    // with the word.
    EXPECT_EQ(session.frame().substr(frame_start.size(), keyword.size() + 7),
              keyword + "fn\x1b[0m ");
    session.command("syntax off");
    // 12 characters of text, 3 bytes of erase and 2 of line end. The text follows frame_start
    // directly, so no colour sequence comes before it.
    EXPECT_EQ(session.frame().substr(frame_start.size(), 17), "fn main() {}\x1b[K\r\n");
}

TEST(Screen, SelectionWinsOverAMatchAndAMatchHidesTheColour) {
    files({{"t.rs", "fn fn\n"}});
    EditorSession session("t.rs", 2, 20);
    Editor& editor = session.editor;
    editor.search_pattern = points_of("n");
    editor.highlight_matches = true;
    editor.mode = Mode::Visual;
    // The anchor stays on column 0 and the key moves the cursor to column 1. Both ends belong to
    // the selection, so it covers "fn".
    editor.visual_anchor = {0, 0};
    session.type(keys({KeyRight}));
    // f and n selected (n also a match: the selection and its syntax colour show), then a
    // plain blank, f in its keyword colour and n a match in yellow.
    const std::string selected_keyword = "\x1b[0;38;2;198;120;221;48;2;62;68;81m";
    EXPECT_EQ(session.frame().substr(0, 80),
              (frame_start + selected_keyword + "f" + selected_keyword + "n\x1b[0m " + keyword +
               "f" + match + "n\x1b[m\x1b[K\r\n")
                  .substr(0, 80));
    vector_free(editor.search_pattern);
}

TEST(Screen, ScrollsToKeepTheCursorOnScreen) {
    std::string text;
    // 40 short lines and one of 101 characters, more than the 23 text rows and 80 columns of the
    // screen.
    for (int i = 1; i <= 40; i++) text += "line " + std::to_string(i) + "\n";
    text += std::string(100, 'x') + "y\n";
    files({{"t", text}});
    EditorSession session("t");
    session.type(keys({KeyPageDown}));
    std::string frame = session.frame();
    // The cursor went from row 0 to row 23; to show it on the last of 23 text rows, the view
    // starts at 23 - 22 = 1.
    EXPECT_EQ(current_buffer(session.editor).top_row, 1u);
    EXPECT_EQ(frame.substr(frame_start.size(), 6), "line 2");
    EXPECT_NE(frame.find(cursor_at(23, 1)), std::string::npos);
    session.type(keys({KeyPageDown, KeyEnd}));
    frame = session.frame();
    // The cursor stands on the "y" at column 100, which the last of 80 cells shows when the view
    // starts at 100 - 79 = 21.
    EXPECT_EQ(current_buffer(session.editor).left_col, 21u);
    EXPECT_NE(frame.find(std::string(79, 'x') + "y\r\n\x1b[7m"), std::string::npos);
    EXPECT_NE(frame.find(cursor_at(23, 80)), std::string::npos);
    // Two pages up from row 40 pass through row 17 and stop at row 0.
    session.type(keys({KeyPageUp, KeyPageUp, KeyHome}));
    frame = session.frame();
    EXPECT_EQ(current_buffer(session.editor).top_row, 0u);
    EXPECT_EQ(current_buffer(session.editor).left_col, 0u);
    EXPECT_NE(frame.find(cursor_at(1, 1)), std::string::npos);
}

TEST(Screen, RenderWritesOneFrameWithOneConsolePrint) {
    files({{"t", "a\n"}});
    EditorSession session("t");
    const std::string expected = session.frame();
    // Both records are emptied after the expected frame is taken, so that only what render prints
    // is compared and counted.
    fake_kernel().console_output.clear();
    fake_kernel().console_writes.clear();
    render(session.editor);
    EXPECT_EQ(fake_kernel().console_output, expected);
    EXPECT_EQ(fake_kernel().console_writes.size(), 1u);
}

} // namespace
