// The frame composer: whole frames for small screens, and the rules of the text rows
// (tabs, control characters, colours, matches, selection, clipping), the status row (with
// the blanks that fill it when the right text is dropped), the command line, the help box,
// the cursor and scrolling.
#include "editor/render.h"

#include "editor/unicode.h"

#include <gtest/gtest.h>
#include <string>

#include "tests/unit/editor/editor_support.h"

namespace {

// SGR 7 turns reverse video on and the empty SGR resets all attributes. The frame start hides the
// cursor and moves it to the top left corner, so row 0 begins right after these bytes.
const std::string status_on = "\x1b[7m";
const std::string status_off = "\x1b[m";
const std::string frame_start = "\x1b[?25l\x1b[H";

// A screen over one buffer, with everything the composer reads at its plainest.
struct Screen {
    Buffer buffer;
    HighlightCache cache;
    Vector<uint32_t> pattern;
    // The input points at the three members above, so a Screen has to stay where it was built: a
    // copy's input would still read the members of the first one.
    FrameInput input;

    Screen(const std::string& text, const std::string& path, uint64_t rows, uint64_t columns)
        : buffer(buffer_of(text, path)), cache(cache_with(1)),
          pattern(), input{&buffer,
                           &cache,
                           language_of_path(text_of(path)),
                           true,
                           Mode::Normal,
                           {0, 0},
                           &pattern,
                           false,
                           Text(),
                           0,
                           1,
                           false,
                           ':',
                           Text(),
                           false,
                           Text(),
                           rows,
                           columns} {
        buffer.disk.exists = true; // a file that was read, not a new one
    }
    ~Screen() {
        vector_free(pattern);
        highlight_cache_free(cache);
        buffer_free(buffer);
    }

    // Scrolls, extends the cache and composes, as the renderer does before each key.
    std::string frame() {
        // Scrolling comes first because it may change top_row, and top_row decides how far the
        // cache must reach.
        scroll_to_cursor(buffer, input.rows, input.columns);
        extend_cache_for_screen(cache, buffer, input.language, input.syntax_colours_on, input.rows);
        return composed();
    }

    // Composes with the scroll position as it is.
    std::string composed() {
        // The bytes are copied into the string before the vector is freed, so the result outlives
        // it.
        Vector<uint8_t> out;
        compose_frame(input, out);
        std::string bytes(reinterpret_cast<char*>(out.data), out.length);
        vector_free(out);
        return bytes;
    }

    // The bytes of text row s (from 0), up to and including its "\r\n".
    std::string row(size_t s) { return row_of(frame(), s); }

    // It skips the frame's opening bytes, then one "\r\n" for each earlier row. The row asked for
    // must exist: a failed find returns npos, and npos + 2 wraps to 1, which would quietly give
    // the wrong bytes. It is static so that a test can cut several rows from one composed frame.
    static std::string row_of(const std::string& f, size_t s) {
        size_t start = frame_start.size();
        for (size_t i = 0; i < s; i++) start = f.find("\r\n", start) + 2;
        return f.substr(start, f.find("\r\n", start) + 2 - start);
    }

    // The status row: from the reverse video on to its end.
    std::string status() {
        const std::string f = frame();
        const size_t start = f.find(status_on);
        // The end is searched for from the start of the status row, since the same reset sequence
        // also closes the ~ rows above it.
        return f.substr(start, f.find(status_off, start) + status_off.size() - start);
    }
};

TEST(ComposeFrame, DrawsAWholeSmallScreen) {
    // Five rows leave four for text: two lines, then two ~ rows past the end of the buffer. The
    // left text has 18 characters and the right one 13, so 40 - 18 - 13 = 9 blanks lie between
    // them.
    Screen s("a\nb\n", "notes.txt", 5, 40);
    const std::string right = "F1 help  1:1 ";
    const std::string left = " NORMAL  notes.txt";
    EXPECT_EQ(s.frame(), frame_start + "a\x1b[K\r\n" + "b\x1b[K\r\n" + "\x1b[34m~\x1b[m\x1b[K\r\n" +
                             "\x1b[34m~\x1b[m\x1b[K\r\n" + status_on + left +
                             std::string(40 - left.size() - right.size(), ' ') + right +
                             status_off + "\x1b[1;1H\x1b[?25h");
}

// n acute accents, a combining mark.
std::string accents(int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += "\u0301";
    return out;
}

TEST(ComposeFrame, DrawsCharactersAsCells) {
    const struct {
        const char* name;
        std::string line;
        uint64_t left_col, columns;
        std::string row;
    } cases[] = {
        {"a tab at column 2 is two blanks", "ab\tc", 0, 20, "ab  c\x1b[K\r\n"},
        {"a carriage return shows as ?", "x\r", 0, 20, "x?\x1b[K\r\n"},
        {"C0, DEL and C1 controls", "\x01\x7f\xc2\x9f", 0, 20, "???\x1b[K\r\n"},
        {"wide and multi-byte characters", "中é", 0, 20, "中é\x1b[K\r\n"},
        {"a wide character takes two cells", "中x", 0, 3, "中x\r\n"},
        {"an emoji takes two cells", "a😀", 0, 3, "a😀\r\n"},
        {"a tab after a wide character", "日\tx", 0, 20, "日  x\x1b[K\r\n"},
        {"a wide character cut by the right edge", "ab中", 0, 3, "ab>\r\n"},
        {"a wide character cut by the left edge", "中x", 1, 5, "<x\x1b[K\r\n"},
        {"one column, a wide character", "中", 0, 1, ">\r\n"},
        {"a combining mark joins its base", "e\u0301x", 0, 2, "e\u0301x\r\n"},
        {"a mark with no base on the row is not sent", "\u0301a", 0, 20, "a\x1b[K\r\n"},
        {"a mark whose base is cut off", "ae\u0301x", 2, 5, "x\x1b[K\r\n"},
        {"a mark after a placeholder", "ab中\u0301", 0, 3, "ab>\r\n"},
        {"at most 30 marks go onto one cell", "e" + accents(31) + "x" + accents(2), 0, 2,
         "e" + accents(30) + "x" + accents(2) + "\r\n"},
        {"format characters and variation selectors are not sent", "a\u200db\ufe0f\u00adc", 0, 3,
         "abc\r\n"},
        {"exactly the width: no erase", "abcd", 0, 4, "abcd\r\n"},
        {"clipped on both sides", "abcdef", 2, 3, "cde\r\n"},
        {"a tab cut by the left edge", "\tx", 2, 5, "  x\x1b[K\r\n"},
        {"scrolled past the line's end", "ab", 5, 5, "\x1b[K\r\n"},
        {"a flag takes two cells", "\U0001F1EB\U0001F1F7x", 0, 3, "\U0001F1EB\U0001F1F7x\r\n"},
        {"two flags and an odd indicator", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1FA", 0,
         6, "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1FA\r\n"},
        {"a flag cut by the right edge", "ab\U0001F1EB\U0001F1F7", 0, 3, "ab>\r\n"},
        {"a flag cut by the left edge", "\U0001F1EB\U0001F1F7x", 1, 5, "<x\x1b[K\r\n"},
    };
    for (const auto& c : cases) {
        Screen s(c.line, "t.txt", 5, c.columns);
        s.buffer.left_col = c.left_col;
        EXPECT_EQ(Screen::row_of(s.composed(), 0), c.row) << c.name;
    }
}

// The cells a drawn text row fills: its glyphs' widths, escape sequences left out.
uint64_t cells_of_row(const std::string& row) {
    uint64_t cells = 0;
    CellWalk walk;
    const std::u32string points = decode(row);
    for (size_t i = 0; i < points.size(); i++) {
        if (points[i] == 0x1b) {
            while (i < points.size() && !(points[i] >= '@' && points[i] <= '~' && points[i] != '['))
                i++;
        } else if (points[i] != '\r' && points[i] != '\n') {
            cells += walk_cells(walk, points[i]);
        }
    }
    return cells;
}

TEST(ComposeFrame, EveryRowFillsExactlyTheVisibleCellsOfItsLine) {
    // Japanese, Korean, emoji (one with a joiner and a variation selector), accents made
    // of combining marks, tabs, invalid UTF-8, a lone mark, an unassigned code point.
    const std::string text = "日本語のテキスト\tです\n"
                             "한국어 텍스트\n"
                             "emoji 😀👍🏽 👨\u200d👩\u200d👧 ❤\ufe0f!\n"
                             "cafe\u0301 a\u0308\u0304 n\u0303o\n"
                             "\t中\tx\t\xff\xfe end\n"
                             "\u0301lone mark \U000E0080 \U0003FFFD\n"
                             "flags \U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1FA!\n";
    Buffer widths = buffer_of(text);
    for (uint64_t columns = 1; columns <= 24; columns++) {
        for (uint64_t left = 0; left <= 24; left++) {
            Screen s(text, "t.txt", 8, columns);
            s.buffer.left_col = left;
            const std::string f = s.composed();
            for (size_t row = 0; row < widths.lines.length; row++) {
                const uint64_t width = display_width(widths, row, UINT64_MAX);
                const uint64_t visible = width > left ? width - left : 0;
                EXPECT_EQ(cells_of_row(Screen::row_of(f, row)),
                          visible < columns ? visible : columns)
                    << "row " << row << " columns " << columns << " left " << left;
            }
        }
    }
    buffer_free(widths);
}

TEST(ComposeFrame, ColoursChangeOnlyWhereTheAttributesChange) {
    Screen s("fn x() {}\n", "main.rs", 5, 40);
    // Each sequence begins with 0, which clears what was set before, so a change needs no separate
    // step to switch the old colour off.
    EXPECT_EQ(s.row(0), "\x1b[0;38;2;198;120;221mfn\x1b[0m x() {}\x1b[K\r\n");
    s.input.syntax_colours_on = false;
    EXPECT_EQ(s.row(0), "fn x() {}\x1b[K\r\n");
}

TEST(ComposeFrame, ALineEndingInColourResetsTheAttributes) {
    Screen s("x // note\n", "main.c", 5, 40);
    // The reset comes before the erase, so the blank rest of the row is not erased with the
    // comment's attributes still on.
    EXPECT_EQ(s.row(0), "x \x1b[0;38;2;127;132;142m// note\x1b[m\x1b[K\r\n");
}

TEST(ComposeFrame, MatchesSelectionAndTheirMix) {
    Screen s("let abab = 1;\n", "main.rs", 5, 40);
    // The screen's destructor frees this vector.
    s.pattern = points_of("ab");
    s.input.highlight_matches = true;
    // Overlapping occurrences are all marked; a match hides the syntax colour.
    EXPECT_EQ(s.row(0), "\x1b[0;38;2;198;120;221mlet\x1b[0m \x1b[0;30;103mabab\x1b[0m = "
                        "\x1b[0;38;2;209;154;102m1\x1b[0m;\x1b[K\r\n");
    // Selected, the match shows the selection's background and the syntax colour. A change
    // of the attributes writes a sequence even when its bytes come out the same.
    s.input.mode = Mode::Visual;
    // The matches lie on columns 4-5 and 6-7. From anchor 6 to cursor 12, both included, the
    // selection covers the second match and the rest of the line, so the first match keeps its own
    // background. The sequence appears twice around the second "ab" because leaving a match is a
    // change of attributes even inside the selection.
    s.input.visual_anchor = {0, 6};
    s.buffer.cursor_col = 12;
    EXPECT_EQ(s.row(0),
              "\x1b[0;38;2;198;120;221mlet\x1b[0m "
              "\x1b[0;30;103mab\x1b[0;48;2;62;68;81mab\x1b[0;48;2;62;68;81m = "
              "\x1b[0;38;2;209;154;102;48;2;62;68;81m1\x1b[0;48;2;62;68;81m;\x1b[m\x1b[K\r\n");
    s.input.highlight_matches = false;
    s.input.visual_anchor = {0, 12};
    s.buffer.cursor_col = 12; // anchor and cursor on one character
    EXPECT_NE(s.row(0).find("\x1b[0;48;2;62;68;81m;\x1b[m"), std::string::npos);
}

TEST(ComposeFrame, SelectionRunsAcrossLinesInTextOrder) {
    Screen s("ab\ncd\nef\n", "t.txt", 5, 40);
    s.input.mode = Mode::Visual;
    // In text order the selection runs from row 0, column 1 to row 2, column 0, both included. It
    // takes b, all of the middle line and e. Row 2 needs no reset before its erase, since f has
    // already gone back to plain attributes.
    s.input.visual_anchor = {2, 0}; // after the cursor: the two are put in order
    s.buffer.cursor_row = 0;
    s.buffer.cursor_col = 1;
    const std::string sel = "\x1b[0;48;2;62;68;81m";
    EXPECT_EQ(s.row(0), "a" + sel + "b\x1b[m\x1b[K\r\n");
    EXPECT_EQ(s.row(1), sel + "cd\x1b[m\x1b[K\r\n");
    EXPECT_EQ(s.row(2), sel + "e\x1b[0mf\x1b[K\r\n");
}

// A linewise selection (V) takes the whole of every line between the anchor and the
// cursor, whatever their columns; the lines outside it are drawn plain.
TEST(ComposeFrame, ALinewiseSelectionTakesWholeLines) {
    Screen s("ab\ncd\nef\n", "t.txt", 5, 40);
    s.input.mode = Mode::Visual;
    s.input.visual_linewise = true;
    s.input.visual_anchor = {1, 1};
    s.buffer.cursor_row = 0;
    s.buffer.cursor_col = 1;
    const std::string sel = "\x1b[0;48;2;62;68;81m";
    EXPECT_EQ(s.row(0), sel + "ab\x1b[m\x1b[K\r\n");
    EXPECT_EQ(s.row(1), sel + "cd\x1b[m\x1b[K\r\n");
    EXPECT_EQ(s.row(2), "ef\x1b[K\r\n");
}

TEST(StatusLine, ShowsModeBuffersPathChangesMessageAndPosition) {
    // The left and right texts are 13 cells each here, so 26 columns fit both with no blank
    // between them. At 25 the right text is dropped whole rather than cut, and 12 blanks fill the
    // row. The index counts from 0 but is shown from 1, so index 1 of 2 reads [2/2]. With 17
    // columns two cells remain for the message, which holds two é although they take four bytes.
    const struct {
        const char* name;
        Mode mode;
        uint64_t index, count;
        bool changed;
        std::string message;
        uint64_t columns;
        std::string status;
    } cases[] = {
        {"the plain case", Mode::Normal, 0, 1, false, "", 30,
         " NORMAL  a.rs" + std::string(4, ' ') + "F1 help  1:1 "},
        {"two files, the second current", Mode::Insert, 1, 2, false, "", 40,
         " INSERT  [2/2] a.rs" + std::string(8, ' ') + "F1 help  1:1 "},
        {"unsaved changes and a message", Mode::Visual, 0, 1, true, "3 lines written", 50,
         " VISUAL  a.rs [+]  3 lines written" + std::string(3, ' ') + "F1 help  1:1 "},
        {"the texts exactly fit", Mode::Normal, 0, 1, false, "", 26,
         " NORMAL  a.rs" + std::string("F1 help  1:1 ")},
        {"one column short: the right text goes and blanks fill the row", Mode::Normal, 0, 1, false,
         "", 25, " NORMAL  a.rs" + std::string(12, ' ')},
        {"a message of 100 characters on 80 columns", Mode::Normal, 0, 1, false,
         std::string(100, 'm'), 80, " NORMAL  a.rs  " + std::string(65, 'm')},
        {"cut inside a multi-byte message", Mode::Normal, 0, 1, false, "ééééé", 17,
         " NORMAL  a.rs  éé"},
    };
    for (const auto& c : cases) {
        Screen s("x\n", "a.rs", 24, c.columns);
        s.input.mode = c.mode;
        s.input.buffer_index = c.index;
        s.input.buffer_count = c.count;
        // This marks the buffer as changed without touching its text, which is enough for the [+].
        if (c.changed) bump_change(s.buffer);
        s.input.message = text_of(c.message);
        EXPECT_EQ(s.status(), status_on + c.status + status_off) << c.name;
    }
}

TEST(StatusLine, MeasuresTheLeftTextInCells) {
    const struct {
        const char* name;
        std::string path;
        uint64_t columns;
        std::string status;
    } cases[] = {
        {"wide characters in the path", "日本.txt", 34, " NORMAL  日本.txt    F1 help  1:1 "},
        {"a mark takes no cell", "e\u0301.txt", 31, " NORMAL  e\u0301.txt    F1 help  1:1 "},
        {"cut before a wide character that would cross the edge", "ab日本", 14, " NORMAL  ab日 "},
        {"a flag takes two cells", "\U0001F1EB\U0001F1F7.txt", 34,
         " NORMAL  \U0001F1EB\U0001F1F7.txt      F1 help  1:1 "},
    };
    for (const auto& c : cases) {
        Screen s("x\n", c.path, 24, c.columns);
        EXPECT_EQ(s.status(), status_on + c.status + status_off) << c.name;
    }
}

TEST(StatusLine, ShowsControlCharactersOfThePathAsMarks) {
    // An ESC, a bell, DEL and a C1 control in a file name never reach the terminal.
    Screen s("x\n", "a\x1b[2Jb\x07\x7f\xc2\x9bz.rs", 24, 40);
    const std::string status = s.status();
    // Without its ESC the rest of the sequence, [2J, is ordinary text. The C1 control is two bytes
    // but one code point, so together with the bell and DEL it makes three marks, not four.
    EXPECT_NE(status.find(" NORMAL  a?[2Jb???z.rs "), std::string::npos) << status;
    EXPECT_EQ(status.find('\x07'), std::string::npos);
    EXPECT_EQ(status.find("\xc2\x9b"), std::string::npos);
}

TEST(StatusLine, CountsTheCursorInCodePoints) {
    Screen s("\t\tabc\nxy\n", "t.txt", 24, 40);
    s.buffer.cursor_row = 0;
    // Code point 3 is b, shown as column 4. On screen two tabs take 8 cells and a the ninth, so b
    // is on display column 9, and the terminal counts from 1, which gives 10.
    s.buffer.cursor_col = 3;
    EXPECT_NE(s.status().find("F1 help  1:4 "), std::string::npos);
    const std::string f = s.frame();
    const std::string cursor = "\x1b[1;10H\x1b[?25h"; // the display column is 9
    EXPECT_EQ(f.substr(f.size() - cursor.size()), cursor);
}

TEST(ComposeFrame, ShowsTheCommandLineInsteadOfTheStatusLine) {
    Screen s("x\n", "a.rs", 4, 40);
    s.input.command_line_open = true;
    s.input.command_prompt = '/';
    s.input.command_text = "ab c";
    const std::string f = s.frame();
    EXPECT_EQ(f.find(status_on), std::string::npos);
    // The prompt and four characters fill columns 1 to 5 of the last row, so the cursor goes to
    // column 6, where the next character would appear.
    const std::string tail = "/ab c\x1b[K\x1b[4;6H\x1b[?25h";
    EXPECT_EQ(f.substr(f.size() - tail.size()), tail);
}

// The cursor stands after the typed text in cells; a text too long for the row shows its end,
// dropping whole characters from the front.
TEST(ComposeFrame, TheCommandLineIsMeasuredInCells) {
    const struct {
        std::string text;
        uint64_t columns;
        std::string tail;
    } cases[] = {
        {"e \u65e5\u672c", 20, ":e \u65e5\u672c\x1b[K\x1b[4;8H"},
        {"e\u0301\U0001F1EB\U0001F1F7", 20, ":e\u0301\U0001F1EB\U0001F1F7\x1b[K\x1b[4;5H"},
        {"abcdefgh", 10, ":abcdefgh\x1b[K\x1b[4;10H"},
        {"abcdefghijkl", 10, ":efghijkl\x1b[K\x1b[4;10H"},
        {"\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e", 10, ":\u8a9e\u65e5\u672c\u8a9e\x1b[K\x1b[4;10H"},
        {"\u65e5\u672c\u8a9ea", 7, ":\u672c\u8a9ea\x1b[K\x1b[4;7H"},
        {"ae\u0301\u0323bcdefgh", 9, ":bcdefgh\x1b[K\x1b[4;9H"},
    };
    for (const auto& c : cases) {
        Screen s("x\n", "a.rs", 4, c.columns);
        s.input.command_line_open = true;
        s.input.command_prompt = ':';
        s.input.command_text = text_of(c.text);
        const std::string f = s.frame();
        const std::string tail = c.tail + "\x1b[?25h";
        EXPECT_EQ(f.substr(f.size() - tail.size()), tail) << c.text;
    }
}

TEST(ComposeFrame, LeavesTheCursorHiddenUnderTheHelpBox) {
    Screen s("x\n", "a.rs", 4, 40);
    s.input.help_visible = true;
    s.input.help_box = "[help box]";
    const std::string f = s.frame();
    // The box text is 10 bytes and the reset 3, so the last 13 bytes show that nothing follows it.
    // The cursor was hidden at the start of the frame, and without the show sequence it stays so.
    EXPECT_EQ(f.substr(f.size() - 13), "[help box]\x1b[m");
    EXPECT_EQ(f.find("\x1b[?25h"), std::string::npos);
}

TEST(Scrolling, KeepsTheCursorOnScreen) {
    // One row is the status row, so five rows show four lines: a cursor on row 7 needs top_row 7 -
    // 3 = 4. Scrolling moves just far enough. On the wide line, code point 4 covers display
    // columns 8 and 9, so 9 columns need left_col 1 to show both cells, and a view that starts at
    // 9 must go back to 8. With one screen column both cells cannot fit, and the view starts at
    // the character's first cell.
    const struct {
        const char* name;
        uint64_t rows, columns, cursor_row, cursor_col, top_row, left_col;
        uint64_t want_top, want_left, screen_row, screen_col;
    } cases[] = {
        {"no scroll needed", 5, 10, 2, 3, 0, 0, 0, 0, 3, 4},
        {"down past the last row", 5, 10, 7, 0, 0, 0, 4, 0, 4, 1},
        {"up above the first row", 5, 10, 1, 0, 3, 0, 1, 0, 1, 1},
        {"to the end of a long line", 5, 10, 9, 19, 0, 0, 6, 10, 4, 10},
        {"back to the line's start", 5, 10, 9, 0, 6, 10, 6, 0, 4, 1},
        {"one row: the text has one", 1, 10, 3, 0, 0, 0, 3, 0, 1, 1},
        // Line 10 is wide characters, two cells each: the one under the cursor shows whole.
        {"onto a wide character at the right edge", 5, 9, 10, 4, 8, 0, 8, 1, 3, 8},
        {"to the last wide character", 5, 10, 10, 9, 8, 0, 8, 10, 3, 9},
        {"back onto a wide character cut by the left edge", 5, 10, 10, 4, 8, 9, 8, 8, 3, 1},
        {"a wide character on a screen of one column", 5, 1, 10, 2, 8, 0, 8, 4, 3, 1},
    };
    std::string text;
    // These lines are rows 0 to 9, so the wide line added after them is row 10.
    for (int i = 0; i < 10; i++) text += "0123456789abcdefghij\n";
    text += "日本語のテキストです\n";
    for (const auto& c : cases) {
        Screen s(text, "t.txt", c.rows, c.columns);
        s.buffer.cursor_row = c.cursor_row;
        s.buffer.cursor_col = c.cursor_col;
        s.buffer.top_row = c.top_row;
        s.buffer.left_col = c.left_col;
        // Composing the frame also scrolls the buffer, so top_row and left_col are read after it.
        const std::string f = s.frame();
        EXPECT_EQ(s.buffer.top_row, c.want_top) << c.name;
        EXPECT_EQ(s.buffer.left_col, c.want_left) << c.name;
        const std::string cursor = "\x1b[" + std::to_string(c.screen_row) + ";" +
                                   std::to_string(c.screen_col) + "H\x1b[?25h";
        EXPECT_EQ(f.substr(f.size() - cursor.size()), cursor) << c.name;
    }
}

TEST(ExtendCacheForScreen, ReachesTheLastLineOnScreenOnlyWhenColoursShow) {
    // Five rows show four lines, so the cache needs top + 4 entries, but no more than the buffer
    // has lines: top 28 would need 32 and stops at 30. With colours off, or for a .txt path, the
    // cache keeps the single entry it began with.
    const struct {
        const char* path;
        bool colours;
        uint64_t top, entries;
    } cases[] = {
        {"a.rs", true, 0, 4},  {"a.rs", true, 20, 24}, {"a.rs", true, 28, 30},
        {"a.rs", false, 0, 1}, {"a.txt", true, 0, 1},
    };
    std::string text;
    for (int i = 0; i < 30; i++) text += "let x = 1;\n";
    for (const auto& c : cases) {
        Buffer b = buffer_of(text, c.path);
        b.top_row = c.top;
        HighlightCache cache = cache_with(1);
        extend_cache_for_screen(cache, b, language_of_path(text_of(std::string(c.path))), c.colours,
                                5);
        EXPECT_EQ(cache.states.length, c.entries) << c.path << " " << c.top;
        highlight_cache_free(cache);
        buffer_free(b);
    }
}

} // namespace
