// Composing a frame: text rows with their colours, search matches and selection, the
// status row or the command line, then the help box or the cursor. Attribute sequences are
// written only where the attributes change, and the cursor stays hidden while the frame is
// drawn, so the terminal never shows half of it.
#include "editor/render.h"

#include "editor/room.h"
#include "editor/unicode.h"
#include "editor/utf8.h"
#include "runtime/console.h"

namespace {

// ---------------------------------------------------------------------------------------
// Writing into the frame

void put(Vector<uint8_t>& frame, Text text) {
    if (text.empty()) return;
    if (frame.capacity < frame.length + text.length) heap_grow(frame, text.length);
    __builtin_memcpy(frame.data + frame.length, text.data, text.length);
    frame.length += text.length;
}

void put_byte(Vector<uint8_t>& frame, uint8_t byte) {
    vector_push(frame, byte);
}

void put_repeated(Vector<uint8_t>& frame, uint8_t byte, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) put_byte(frame, byte);
}

void put_decimal(Vector<uint8_t>& frame, uint64_t n) {
    char digits[decimal_bytes];
    put(frame, format_decimal(n, digits));
}

void put_code_point(Vector<uint8_t>& frame, uint32_t c) {
    uint8_t bytes[4];
    put(frame, text_of(bytes, static_cast<size_t>(encode_utf8(c, bytes) - bytes)));
}

// The longest start of a UTF-8 text that fits in `limit` terminal cells, and its cells.
struct CellCut {
    Text text;
    uint64_t cells;
};

CellCut cut_to_cells(Text text, uint64_t limit) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data);
    uint64_t cells = 0;
    size_t i = 0;
    CellWalk walk;
    while (i < text.length) {
        const Decoded d = decode_utf8(p + i, text.length - i);
        const uint64_t w = walk_cells(walk, d.code_point);
        if (cells + w > limit) break;
        cells += w;
        i += d.length;
    }
    return {Text(text.data, i), cells};
}

// ---------------------------------------------------------------------------------------
// Text rows

struct Attributes {
    bool selected;
    bool match;
    ColourClass colour;
};

bool same(Attributes a, Attributes b) {
    return a.selected == b.selected && a.match == b.match && a.colour == b.colour;
}

// A match shows in yellow, and hides the syntax colour, unless it is selected: the
// selection's background then wins and the syntax colour shows again.
void put_attributes(Vector<uint8_t>& frame, Attributes a) {
    put(frame, "\x1b[0");
    if (a.match && !a.selected) {
        put(frame, match_sgr);
    } else {
        if (a.colour != ColourClass::Plain) {
            put(frame, ";");
            put(frame, colour_class_sgr[static_cast<size_t>(a.colour)]);
        }
        if (a.selected) put(frame, selection_sgr);
    }
    put(frame, "m");
}

bool is_control(uint32_t c) {
    return c < 32 || (c >= 127 && c <= 159);
}

// A tab is drawn as blanks; other control characters (C0, DEL and C1) as "?".
void put_glyph(Vector<uint8_t>& frame, uint32_t c) {
    if (c == '\t') {
        put_byte(frame, ' ');
    } else if (is_control(c)) {
        put_byte(frame, '?');
    } else if (is_raw_byte(c)) {
        put_code_point(frame, replacement_character);
    } else {
        put_code_point(frame, c);
    }
}

bool shows_matches(const FrameInput& in) {
    return in.highlight_matches && in.search_pattern != nullptr && in.search_pattern->length != 0;
}

// One flag per code point: set where the search pattern occurs (overlapping occurrences too).
bool mark_matches(const Vector<uint32_t>& pattern, const Vector<uint32_t>& line,
                  Vector<uint8_t>& flags) {
    if (flags.capacity < line.length) {
        HeapNeed need;
        need_growth(need, flags, line.length - flags.length);
        if (!has_room(need) || !heap_try_grow(flags, line.length - flags.length)) return false;
    }
    flags.length = line.length;
    for (uint64_t i = 0; i < line.length; i++) flags.data[i] = 0;
    for (uint64_t j = 0; j + pattern.length <= line.length; j++) {
        uint64_t k = 0;
        while (k < pattern.length && line.data[j + k] == pattern.data[k]) k++;
        if (k < pattern.length) continue;
        for (k = 0; k < pattern.length; k++) flags.data[j + k] = 1;
    }
    return true;
}

bool before_or_at(Position a, Position b) {
    return !position_before(b, a);
}

// In Visual mode, between the anchor and the cursor in text order, both ends included.
bool is_selected(const FrameInput& in, uint64_t row, uint64_t col) {
    if (in.mode != Mode::Visual) return false;
    const Position cursor = {in.buffer->cursor_row, in.buffer->cursor_col};
    if (in.visual_linewise) {
        const uint64_t a = in.visual_anchor.row, c = cursor.row;
        return a < c ? a <= row && row <= c : c <= row && row <= a;
    }
    Position start = in.visual_anchor;
    Position end = cursor;
    if (before_or_at(end, start)) start = cursor, end = in.visual_anchor;
    const Position here = {row, col};
    return before_or_at(start, here) && before_or_at(here, end);
}

bool shows_colours(const FrameInput& in) {
    return in.language != Language::None && in.syntax_colours_on;
}

// The scratch space of the text rows, reused from line to line. Classes and match flags
// are made only when colours and matches are shown: for a very long line each is a large
// block.
struct RowScratch {
    Vector<ColourClass> classes;
    Vector<uint8_t> matches;
};

// Where the text row stands while it is drawn: the display column reached, the attributes
// last written, and whether the glyph of the previous code point was drawn whole (a
// combining mark after it joins it; anywhere else it would join a cell not its own), with
// the marks sent onto it so far.
struct RowPen {
    uint64_t x;
    Attributes shown;
    bool base_drawn;
    uint32_t marks;
    CellWalk walk;
};

// The most combining marks sent onto one cell: no text stacks more (the stream-safe limit),
// terminals keep fewer, and a line of nothing but marks on one base must not make a frame
// the size of the file.
constexpr uint32_t marks_per_cell_max = 30;

void put_cell(Vector<uint8_t>& frame, RowPen& pen, Attributes a, uint32_t glyph) {
    if (!same(a, pen.shown)) {
        put_attributes(frame, a);
        pen.shown = a;
    }
    put_glyph(frame, glyph);
}

// One code point at the pen's column. A character is drawn only where all its cells are
// on the screen; a wide one cut by the left or right edge shows a one-cell placeholder in
// its visible cell instead, so a row never holds more cells than the screen is wide.
void draw_code_point(const FrameInput& in, RowPen& pen, uint32_t c, Attributes a,
                     Vector<uint8_t>& frame) {
    const uint64_t left = in.buffer->left_col;
    const uint64_t right = left + in.columns;
    const uint64_t next = width_after(pen.walk, pen.x, c);
    if (next == pen.x) { // zero width, or the second half of a flag
        if (pen.base_drawn && !is_invisible(c) && pen.marks < marks_per_cell_max) {
            put_code_point(frame, c);
            pen.marks++;
        }
        return;
    }
    const bool whole = pen.x >= left && next <= right;
    if (whole && c != '\t') {
        put_cell(frame, pen, a, c);
    } else {
        for (uint64_t x = pen.x; x < next; x++) {
            if (x < left || x >= right) continue;
            uint32_t glyph = '\t'; // drawn as a blank
            if (c != '\t') glyph = pen.x < left ? cut_left_placeholder : cut_right_placeholder;
            put_cell(frame, pen, a, glyph);
        }
    }
    pen.base_drawn = whole && c != '\t' && !is_control(c);
    pen.marks = 0;
    pen.x = next;
}

void draw_line(const FrameInput& in, uint64_t row, RowScratch& scratch, Vector<uint8_t>& frame) {
    const Vector<uint32_t>& line = in.buffer->lines[row]->code_points;
    const bool colours = shows_colours(in);
    const bool matches =
        shows_matches(in) && mark_matches(*in.search_pattern, line, scratch.matches);
    if (colours) (void)highlight_line(in.language, line, in.cache->states[row], scratch.classes);
    const uint64_t left = in.buffer->left_col;
    RowPen pen = {0, {false, false, ColourClass::Plain}, false, 0, CellWalk{}};
    for (uint64_t i = 0; i < line.length; i++) {
        const Attributes a = {is_selected(in, row, i), matches && scratch.matches.data[i] != 0,
                              colours ? scratch.classes.data[i] : ColourClass::Plain};
        draw_code_point(in, pen, line.data[i], a, frame);
    }
    if (!same(pen.shown, {false, false, ColourClass::Plain})) put(frame, "\x1b[m");
    const uint64_t used = pen.x > left ? pen.x - left : 0;
    if (used < in.columns) put(frame, "\x1b[K");
    put(frame, "\r\n");
}

// ---------------------------------------------------------------------------------------
// The status row

// The left text: mode, buffer number when there are several, path, changes, message.
void put_left_text(const FrameInput& in, Vector<uint8_t>& text) {
    put(text, mode_labels[static_cast<size_t>(in.mode)]);
    put(text, " ");
    if (in.buffer_count >= 2) {
        put(text, "[");
        put_decimal(text, in.buffer_index + 1);
        put(text, "/");
        put_decimal(text, in.buffer_count);
        put(text, "] ");
    }
    put(text, buffer_path(*in.buffer));
    if (has_unsaved_changes(*in.buffer)) put(text, " [+]");
    if (!in.buffer->disk.exists) put(text, " [new]");
    if (in.buffer->not_utf8) put(text, " [not UTF-8]");
    if (in.buffer->line_ends == LineEnds::CarriageReturnLineFeed) put(text, " [CRLF]");
    if (!in.message.empty()) {
        put(text, "  ");
        put(text, in.message);
    }
}

// A file name can hold any byte; control characters among them would reach the terminal as
// commands (an ESC could redraw or retitle the screen), so they are shown as "?", as in the
// text rows. C1 controls arrive as two bytes (0xC2 0x80 to 0xC2 0x9F).
void show_controls_as_marks(Vector<uint8_t>& text) {
    uint64_t to = 0;
    for (uint64_t from = 0; from < text.length; from++) {
        const uint8_t b = text.data[from];
        if (b < 0x20 || b == 0x7F) {
            text.data[to++] = '?';
        } else if (b == 0xC2 && from + 1 < text.length && text.data[from + 1] >= 0x80 &&
                   text.data[from + 1] <= 0x9F) {
            text.data[to++] = '?';
            from++;
        } else {
            text.data[to++] = b;
        }
    }
    text.length = to;
}

void put_right_text(const FrameInput& in, Vector<uint8_t>& text) {
    put(text, "F1 help  ");
    put_decimal(text, in.buffer->cursor_row + 1);
    put(text, ":");
    put_decimal(text, in.buffer->cursor_col + 1);
    put(text, " ");
}

// In reverse video across the whole row, measured in terminal cells. When the two texts do
// not fit together the right one is dropped and the left one cut at the screen edge; a left text
// shorter than the row is then followed by blanks too, so nothing of an earlier frame stays on the
// row.
void put_status_line(const FrameInput& in, Vector<uint8_t>& frame) {
    Vector<uint8_t> left;
    Vector<uint8_t> right;
    put_left_text(in, left);
    show_controls_as_marks(left);
    put_right_text(in, right);
    const Text left_text = text_of(left.data, left.length);
    const uint64_t lc = cut_to_cells(left_text, UINT64_MAX).cells;
    const uint64_t rc = right.length;
    const uint64_t c = in.columns;
    const CellCut shown = cut_to_cells(left_text, c);
    put(frame, "\x1b[7m");
    put(frame, shown.text);
    if (lc + rc <= c) {
        put_repeated(frame, ' ', c - lc - rc);
        put(frame, text_of(right.data, right.length));
    } else {
        put_repeated(frame, ' ', c - shown.cells); // a wide character cut leaves one cell
    }
    put(frame, "\x1b[m");
    vector_free(left);
    vector_free(right);
}

// The part of the typed text the command line shows: all of it when it fits, otherwise its
// end, so that the cursor after it stays on the screen. Characters are dropped from the
// front whole, with their combining marks.
CellCut command_line_view(const FrameInput& in) {
    const Text text = in.command_text;
    const uint64_t room = in.columns > 2 ? in.columns - 2 : 0; // the prompt and the cursor
    uint64_t cells = cut_to_cells(text, UINT64_MAX).cells;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data);
    size_t start = 0;
    CellWalk walk;
    while (cells > room && start < text.length) {
        const Decoded d = decode_utf8(p + start, text.length - start);
        const uint64_t w = walk_cells(walk, d.code_point);
        cells = cells > w ? cells - w : 0;
        start += d.length;
    }
    while (start < text.length) {
        const Decoded d = decode_utf8(p + start, text.length - start);
        if (!extends_character(d.code_point)) break;
        start += d.length;
    }
    return {text_slice(text, start), cells};
}

void put_command_line(const FrameInput& in, Vector<uint8_t>& frame) {
    put_byte(frame, in.command_prompt);
    put(frame, command_line_view(in).text);
    put(frame, "\x1b[K");
}

void put_cursor(const FrameInput& in, Vector<uint8_t>& frame) {
    const Buffer& b = *in.buffer;
    uint64_t row = in.rows;
    uint64_t column = command_line_view(in).cells + 2;
    if (!in.command_line_open) {
        row = b.cursor_row - b.top_row + 1;
        column = display_width(b, b.cursor_row, b.cursor_col) - b.left_col + 1;
    }
    put(frame, "\x1b[");
    put_decimal(frame, row);
    put(frame, ";");
    put_decimal(frame, column);
    put(frame, "H\x1b[?25h");
}

// The cells of the character under the cursor: 1 past the end of the line and on a tab
// (the cursor stands on its first cell) or a zero-width character.
uint64_t cursor_cells(const Buffer& buffer) {
    const Vector<uint32_t>& line = buffer.lines[buffer.cursor_row]->code_points;
    const uint64_t col = buffer.cursor_col;
    if (col >= line.length || line.data[col] == '\t') return 1;
    const uint64_t end = character_end(line.data, line.length, col);
    CellWalk walk;
    uint64_t cells = 0;
    for (uint64_t i = col; i < end; i++) cells += walk_cells(walk, line.data[i]);
    return cells == 2 ? 2 : 1;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Interface

uint64_t text_rows(uint64_t rows) {
    return rows > 1 ? rows - 1 : 1;
}

void scroll_to_cursor(Buffer& buffer, uint64_t rows, uint64_t columns) {
    const uint64_t t = text_rows(rows);
    if (buffer.cursor_row < buffer.top_row) {
        buffer.top_row = buffer.cursor_row;
    } else if (buffer.cursor_row >= buffer.top_row + t) {
        buffer.top_row = buffer.cursor_row - t + 1;
    }
    // The character under the cursor is brought wholly into view: a wide one would
    // otherwise show as a placeholder with the cursor on it.
    const uint64_t x = display_width(buffer, buffer.cursor_row, buffer.cursor_col);
    const uint64_t wide = cursor_cells(buffer) == 2 && columns >= 2 ? 1 : 0;
    if (x < buffer.left_col) {
        buffer.left_col = x;
    } else if (x + wide >= buffer.left_col + columns) {
        buffer.left_col = x + wide - columns + 1;
    }
}

bool extend_cache_for_screen(HighlightCache& cache, const Buffer& buffer, Language language,
                             bool syntax_colours_on, uint64_t rows) {
    if (language == Language::None || !syntax_colours_on) return true;
    const uint64_t end = buffer.top_row + text_rows(rows);
    const uint64_t last = (buffer.lines.length < end ? buffer.lines.length : end) - 1;
    Vector<ColourClass> classes;
    const bool extended = highlight_cache_extend(cache, language, buffer.lines, last, classes);
    vector_free(classes);
    return extended;
}

// Colours and matches need scratch space as long as the lines shown; when the heap has no
// room for it, the frame goes without them.
void compose_frame(const FrameInput& input, Vector<uint8_t>& frame) {
    FrameInput in = input;
    put(frame, "\x1b[?25l\x1b[H");
    RowScratch scratch;
    const uint64_t t = text_rows(in.rows);
    const uint64_t top = in.buffer->top_row;
    if (shows_colours(in) &&
        !reserve_for_longest(scratch.classes, in.buffer->lines, top, top + t)) {
        in.syntax_colours_on = false;
    }
    for (uint64_t s = 0; s < t; s++) {
        const uint64_t m = in.buffer->top_row + s;
        if (m >= in.buffer->lines.length) {
            put(frame, past_end_row);
        } else {
            draw_line(in, m, scratch, frame);
        }
    }
    vector_free(scratch.classes);
    vector_free(scratch.matches);
    if (in.command_line_open) {
        put_command_line(in, frame);
    } else {
        put_status_line(in, frame);
    }
    if (in.help_visible) {
        put(frame, in.help_box);
        put(frame, "\x1b[m");
        return;
    }
    put_cursor(in, frame);
}
