// The help box's table and its drawing. The box is as wide as the longest description
// needs, cut down to the console, and as high as the table, cut down to the text area; rows
// that do not fit are left out, and every text is cut at the box's inner width.
#include "editor/help.h"

#include "editor/utf8.h"
#include "runtime/console.h"

// Order here is the order on screen, and a short console drops rows from the end. Adding or
// removing a row also means changing help_row_count in help.h and max_box_rows, which is that
// count plus two: 29 + 2 = 31.
constexpr HelpRow help_rows[help_row_count] = {
    {"", "normal mode"},
    {"h j k l, arrows", "move"},
    {"w  b  e", "next word, word back, word end"},
    {"0  ^  $", "line start, first character, line end"},
    {"gg  G  5G", "first line, last line, line 5"},
    {"x  dd  D", "delete character, line, rest of line"},
    {"yy  p  P", "copy line, paste after, before"},
    {"d c y + motion", "delete, change, copy: dw  c$  y3j"},
    {"i a  I A  o O", "insert: before, after, line start/end, new line"},
    {"v", "select, then d c y"},
    {"u  Ctrl+R", "undo, redo"},
    {"/text  ?text", "search forward, backward"},
    {"n  N", "next, previous match"},
    {"3j  2dd ...", "a count repeats"},
    {"", ""},
    {"", "insert mode"},
    {"Esc", "back to normal mode"},
    {"", ""},
    {"", "commands"},
    {":w  :q", "save, quit"},
    {":wq  :x", "save and quit"},
    {":q!", "quit without saving"},
    {":wa  :qa  :wqa", "save, quit, both for all files"},
    {":e file", "open another file"},
    {":bn  :bp  :ls", "next, previous file, list them"},
    {":bd", "close this file"},
    {":noh", "stop highlighting matches"},
    {":syntax off  on", "colors for Rust, C, Markdown"},
    {":help  F1", "this box"},
};

namespace {

constexpr Text top_left = "\u250c";
constexpr Text top_right = "\u2510";
constexpr Text bottom_left = "\u2514";
constexpr Text bottom_right = "\u2518";
constexpr Text horizontal = "\u2500";
constexpr Text vertical = "\u2502";
constexpr Text top_title = " vemmit keys ";
constexpr Text bottom_title = " any key closes ";
constexpr Text box_background = "\x1b[48;5;236m";
// Equals the first row's need, 18 for the key column plus 11 for "normal mode", which is why
// help_width can start from it and begin its loop at row 1.
constexpr uint64_t min_box_inner_columns = 29;
constexpr uint64_t max_box_rows = 31;  // the table and its two borders
constexpr uint64_t border_columns = 4; // both borders, and a blank on each side

// The widest row's text: the key column and the longest description.
constexpr uint64_t help_width() {
    uint64_t width = min_box_inner_columns;
    for (uint64_t j = 1; j < help_row_count; j++) {
        const uint64_t w = utf8_characters(help_rows[j].description) + help_key_columns;
        if (w > width) width = w;
    }
    return width;
}
// The longest description has 47 characters, and 47 + 18 = 65. A table edit that changes the
// widest row stops the build here until the number is updated.
static_assert(help_width() == 65);

// Appends by copying, so the caller may reuse the text's storage at once. The room check subtracts
// the length from the capacity, and frame.data is read only after growing, since growth may move
// the block.
void put(Vector<uint8_t>& frame, Text text) {
    if (text.empty()) return;
    if (frame.capacity - frame.length < text.length) heap_grow(frame, text.length);
    __builtin_memcpy(frame.data + frame.length, text.data, text.length);
    frame.length += text.length;
}

void put_repeated(Vector<uint8_t>& frame, Text text, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) put(frame, text);
}

// Terminal rows and columns count from 1. One digits buffer serves both numbers because the row is
// already copied into the frame before the column is formatted.
void put_move(Vector<uint8_t>& frame, uint64_t row, uint64_t column) {
    char digits[decimal_bytes];
    put(frame, "\x1b[");
    put(frame, format_decimal(row, digits));
    put(frame, ";");
    put(frame, format_decimal(column, digits));
    put(frame, "H");
}

constexpr uint64_t row_text_bytes = 128;

// The longest row text: the blank, the keys or their column, the description.
constexpr uint64_t longest_row_text() {
    uint64_t longest = 0;
    for (const HelpRow& row : help_rows) {
        // Keys longer than their column would get no padding in row_text and push the description
        // right, so the larger of the two lengths counts. The present table reaches 1 + 18 + 47 =
        // 66 bytes.
        const uint64_t keys =
            row.keys.length > help_key_columns ? row.keys.length : help_key_columns;
        if (1 + keys + row.description.length > longest)
            longest = 1 + keys + row.description.length;
    }
    return longest;
}
static_assert(longest_row_text() <= row_text_bytes);

// A row's bytes are its characters: the key column and the padding are counted in bytes.
constexpr bool table_is_ascii() {
    for (const HelpRow& row : help_rows) {
        for (size_t i = 0; i < row.keys.length; i++)
            if (row.keys.byte(i) >= 0x80) return false;
        for (size_t i = 0; i < row.description.length; i++) {
            if (row.description.byte(i) >= 0x80) return false;
        }
    }
    return true;
}
// draw_row subtracts a byte length from a width in characters; a multi-byte character could make
// the cut text longer than inner_width and wrap the padding count to a huge number.
static_assert(table_is_ascii());

// A row's text before it is cut: the blank, the keys in their column, the description.
struct RowText {
    char bytes[row_text_bytes];
    uint64_t length;
};

// The appends have no bounds check of their own; they rely on the assertion on longest_row_text,
// so only rows of help_rows may be passed in.
RowText row_text(const HelpRow& row) {
    RowText out = {{}, 0};
    auto add = [&out](Text text) {
        for (size_t i = 0; i < text.length; i++) out.bytes[out.length++] = text.data[i];
    };
    add(" ");
    if (!row.keys.empty()) {
        add(row.keys);
        for (uint64_t k = row.keys.length; k < help_key_columns; k++) add(" ");
    }
    add(row.description);
    return out;
}

void draw_row(Vector<uint8_t>& frame, const HelpRow& row, uint64_t screen_row, uint64_t column,
              uint64_t inner_width) {
    put_move(frame, screen_row, column);
    put(frame, box_background);
    put(frame, vertical);
    const RowText text = row_text(row);
    // The cut text points into the local row text, which must stay alive until the last put has
    // copied from it.
    const Text cut = first_characters(Text(text.bytes, text.length), inner_width);
    if (!row.keys.empty()) {
        // The coloured part is the leading blank and the key column, 19 bytes. In a box with 10
        // inner columns the whole cut text is key part, and the description part is empty.
        const uint64_t key_part =
            cut.length < help_key_columns + 1 ? cut.length : help_key_columns + 1;
        put(frame, "\x1b[96m");
        put(frame, Text(cut.data, key_part));
        // Resets only the foreground; a full reset would also drop the box's background for the
        // rest of the row.
        put(frame, "\x1b[39m");
        put(frame, Text(cut.data + key_part, cut.length - key_part));
    } else {
        put(frame, "\x1b[1m");
        put(frame, cut);
        put(frame, "\x1b[22m");
    }
    // With an inner width of 67, the longest row of 66 bytes gets one blank, and an empty row,
    // which is just its leading blank, gets 66.
    put_repeated(frame, " ", inner_width - cut.length);
    put(frame, vertical);
}

} // namespace

void border_line(Vector<uint8_t>& frame, uint64_t column, uint64_t inner_width, uint64_t row,
                 Text left_corner, Text right_corner, Text title) {
    put_move(frame, row, column);
    put(frame, box_background);
    put(frame, left_corner);
    const uint64_t t = utf8_characters(title);
    // For the bottom title, 16 characters in 67 columns leave 51 lines: 25 on the left and 26 on
    // the right. A title as wide as the box or wider leaves none and is cut to fill it.
    const uint64_t n = t < inner_width ? inner_width - t : 0;
    const uint64_t g = n / 2;
    put_repeated(frame, horizontal, g);
    put(frame, "\x1b[1m");
    put(frame, first_characters(title, inner_width));
    put(frame, "\x1b[22m");
    if (t < inner_width) put_repeated(frame, horizontal, n - g);
    put(frame, right_corner);
}

void draw_help(Vector<uint8_t>& frame, uint64_t rows, uint64_t columns) {
    // Leaves the console's last row free, and keeps at least one row to draw on when the console
    // has one row or none.
    const uint64_t t = rows > 1 ? rows - 1 : 1;
    const uint64_t h = t < max_box_rows ? t : max_box_rows;
    const uint64_t above = (t - h) / 2;
    const uint64_t widest = help_width() + border_columns;
    const uint64_t box_width = columns < widest ? columns : widest;
    const uint64_t inner = box_width >= 2 ? box_width - 2 : 0;
    // At 80 columns the box is 69 wide and starts at column 11 / 2 + 1 = 6, with the odd spare
    // column on the right.
    const uint64_t x = (columns - box_width) / 2 + 1;
    border_line(frame, x, inner, above + 1, top_left, top_right, top_title);
    // With fewer than four rows there is no space between the borders, and at a height of 1 the
    // unsigned h - 2 would wrap and draw the whole table.
    if (rows >= 4) {
        for (uint64_t j = 0; j < h - 2 && j < help_row_count; j++) {
            draw_row(frame, help_rows[j], above + 2 + j, x, inner);
        }
    }
    // On 40 rows, t is 39, h is 31 and above is 4, so the borders are on rows 5 and 35 with the
    // table between. At a height of 1 both borders fall on row 1, and this one, drawn last, is
    // what shows.
    border_line(frame, x, inner, above + h, bottom_left, bottom_right, bottom_title);
}
