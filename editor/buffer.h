// The editor's text model: a Buffer holds one file as a list of shared, copy-on-write lines
// of code points, with its cursor, its change counters and its undo history. The edit
// primitives below are the only way the text changes; they keep the change counters, the
// history and the highlight cache consistent. Files become buffers in editor/text_file.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "editor/highlight_cache.h"
#include "editor/history.h"
#include "editor/line.h"
#include "editor/mode.h"
#include "editor/unicode.h"
#include "runtime/heap.h"
#include "runtime/text.h"

inline constexpr uint64_t TAB_WIDTH = 4; // columns between tab stops

// A byte of a file that belongs to no UTF-8 character stays in its line as one of the code
// points U+DC80 to U+DCFF, which no UTF-8 text holds (they are surrogates): saving writes
// the byte back as it was, and the screen shows U+FFFD for it.
inline constexpr uint32_t raw_byte_base = 0xDC00;
inline constexpr bool is_raw_byte(uint32_t c) {
    return c >= raw_byte_base + 0x80 && c <= raw_byte_base + 0xFF;
}

// How the file's lines end: each line feed is written back as it was read.
enum class LineEnds : uint8_t { LineFeed, CarriageReturnLineFeed };

// What the file on disk was when the buffer last read or wrote it, to tell whether another
// program changed it since.
struct FileStamp {
    bool exists = false;
    // A symbolic link, which only a host has: stat describes the link and not its file, so
    // the size and time tell nothing of the file and are never compared.
    bool link = false;
    uint64_t size = 0;
    uint64_t mtime = 0; // seconds
};

struct Buffer {
    Vector<uint8_t> path; // as the user gave it; handed to the kernel unchanged
    Vector<Line*> lines;  // never empty: an empty text is one empty line
    History history;
    uint64_t cursor_row = 0;
    uint64_t cursor_col = 0;    // may be the line's length only in Insert mode
    uint64_t want_col = 0;      // the display column vertical motions try to keep
    bool want_col_kept = false; // a vertical move kept want_col during the key being handled
    uint64_t top_row = 0;
    uint64_t left_col = 0; // a display column
    uint64_t change_id = 0;
    uint64_t saved_change_id = 0;
    uint64_t next_change_id = 1;
    bool ends_with_newline = true; // saving appends a line feed after the last line
    LineEnds line_ends = LineEnds::LineFeed;
    bool not_utf8 = false; // the file held bytes of no UTF-8 character when it was read
    FileStamp disk;        // the file as the buffer last read or wrote it
};

// The wanted column after "$": vertical moves then go to the end of every line.
inline constexpr uint64_t want_line_end = UINT64_MAX;

// A place in the text: a line index and a code point index within it.
struct Position {
    uint64_t row;
    uint64_t col;
};

inline bool position_before(Position a, Position b) {
    return a.row < b.row || (a.row == b.row && a.col < b.col);
}
inline bool position_equal(Position a, Position b) {
    return a.row == b.row && a.col == b.col;
}

// Whether set_cursor keeps the remembered display column or takes the new one.
enum class WantColumn : uint8_t { Update, Keep };

// ---------------------------------------------------------------------------------------
// Making and releasing

// The buffer of a file's bytes, split at its line feeds. Bytes of no UTF-8 character become
// raw-byte code points; a text whose every line feed follows a carriage return is split at
// its CR LF pairs and keeps CR LF as its line ends. The first form is false, with nothing
// held, when the heap runs out on the way; the second one panics then.
[[nodiscard]] bool try_new_buffer(Text path, Text text, Buffer& buffer);
Buffer new_buffer(Text path, Text text);
void buffer_free(Buffer& buffer); // the lines, the path and the history
// A private empty line for the buffer, carrying the generation of its history's step.
Line* buffer_line_new(const Buffer& buffer);

// ---------------------------------------------------------------------------------------
// Queries

Text buffer_path(const Buffer& buffer);
inline bool has_unsaved_changes(const Buffer& buffer) {
    return buffer.change_id != buffer.saved_change_id;
}
inline const Vector<uint32_t>& line_points(const Buffer& buffer, uint64_t row) {
    return buffer.lines[row]->code_points;
}
inline uint64_t line_length(const Buffer& buffer, uint64_t row) {
    return buffer.lines[row]->code_points.length;
}
inline uint64_t last_row(const Buffer& buffer) {
    return buffer.lines.length - 1;
}

uint64_t first_non_blank(const Buffer& buffer, uint64_t row);
// Terminal cells: a tab reaches the next tab stop, every other code point takes the cells
// of walk_cells (editor/unicode.h), so wide characters take two, combining marks none, and
// a flag two for its pair. `n` and the result of column_at_display are code point indexes.
// The width once the code point is drawn, the walk going along the line.
uint64_t width_after(CellWalk& walk, uint64_t width, uint32_t code_point);
uint64_t display_width(const Buffer& buffer, uint64_t row, uint64_t n);
// The first code point whose cells reach past display column `want`; the line's length
// when there is none.
uint64_t column_at_display(const Buffer& buffer, uint64_t row, uint64_t want);
// The code points from start up to, not including, end, with 10 for each line break.
Vector<uint32_t> extract_range(const Buffer& buffer, Position start, Position end);

// ---------------------------------------------------------------------------------------
// Cursor

void clamp_cursor(Buffer& buffer, Mode mode);
void set_cursor(Buffer& buffer, Mode mode, uint64_t row, uint64_t col, WantColumn want);

// ---------------------------------------------------------------------------------------
// Edit primitives

void bump_change(Buffer& buffer);
// The line at row, made private (copied if another handle holds it); the cache keeps at
// most row + 1 entries.
Line& line_for_write(Buffer& buffer, HighlightCache& cache, uint64_t row);
// Inserts the handle before line index (index = number of lines appends); the buffer takes
// over the caller's hold on it.
void insert_line(Buffer& buffer, uint64_t index, Line* line);
void remove_lines(Buffer& buffer, uint64_t first, uint64_t last); // inclusive
// Inserts code points at (row, col), col at most the line's length; each 10 starts a new
// line. The cursor ends just after the inserted text.
void insert_text(Buffer& buffer, HighlightCache& cache, uint64_t row, uint64_t col,
                 const uint32_t* text, size_t length);
// Removes start up to, not including, end (start before or equal to end), joining the two
// partial lines; returns what was removed. The cursor ends at start.
Vector<uint32_t> delete_range(Buffer& buffer, HighlightCache& cache, Position start, Position end);

// ---------------------------------------------------------------------------------------
// What the primitives ask of the heap, gathered by a command before it calls them

// The copy line_for_write may make of the line, and the line's growth to `length` code
// points.
void need_line_edit(HeapNeed& need, const Buffer& buffer, uint64_t row, uint64_t length);
// `count` new lines of up to `length` code points each.
void need_line_blocks(HeapNeed& need, uint64_t count, uint64_t length);
// Room in the list of handles for `count` more lines.
void need_lines_room(HeapNeed& need, const Buffer& buffer, uint64_t count);
// What the history keeps of a stretch of `old_count` lines that a change replaces.
void need_stretch(HeapNeed& need, const Buffer& buffer, uint64_t old_count);
// A text of `count` code points, as extract_range and delete_range give it.
void need_code_points(HeapNeed& need, uint64_t count);
// How many code points extract_range gives for the range.
uint64_t range_length(const Buffer& buffer, Position start, Position end);
