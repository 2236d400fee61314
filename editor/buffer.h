// The editor's text model: a Buffer holds one file as a list of shared, copy-on-write lines
// of code points. load_file and save_buffer move text between disk and memory byte for
// byte, and the edit primitives below are the only way the text changes; they keep the
// change counters and the highlight cache consistent.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "editor/highlight_cache.h"
#include "editor/mode.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/text.h"

inline constexpr uint64_t MAX_FILE_SIZE = 1572864; // bytes: the largest file that loads
inline constexpr uint64_t TAB_WIDTH = 4;           // columns between tab stops

// One line of text without its line end, one code point per element, so a column is an
// index. A line is held through handles (Line*) that count themselves in `references`;
// while more than one handle holds it, it is never changed. `generation` tells the undo
// history which step made the line (editor/undo.h): a line made before the step being
// recorded belongs to the text that step can restore, so it is never changed either.
struct Line {
    uint32_t references;
    uint32_t generation;
    Vector<uint32_t> code_points;
};

// One stretch of the line list that a change replaced: before it, `old_lines` stood from
// `row` on where `new_count` lines stand after it. A line made within the same step is
// kept as a null handle: an earlier stretch of that step always covers it again.
struct Hunk {
    uint64_t row;
    uint64_t new_count;
    Vector<Line*> old_lines;
};

// The text as it was before a change, kept as the stretches the change replaced, in the
// order it replaced them; the handles are shared with other snapshots and the text.
struct Snapshot {
    Vector<Hunk> hunks;
    uint64_t cursor_row;
    uint64_t cursor_col;
    uint64_t change_id;
    uint64_t bytes;      // the most arena the step can keep in use (editor/undo.h)
    uint32_t generation; // carried by the lines made after the step's first change; 0: none
};

struct Buffer {
    Vector<uint8_t> path; // as the user gave it; handed to the kernel unchanged
    Vector<Line*> lines;  // never empty: an empty text is one empty line
    Vector<Snapshot> undo_stack;
    Vector<Snapshot> redo_stack;
    uint64_t cursor_row = 0;
    uint64_t cursor_col = 0; // may be the line's length only in Insert mode
    uint64_t want_col = 0;   // the display column vertical motions try to keep
    uint64_t top_row = 0;
    uint64_t left_col = 0; // a display column
    uint64_t change_id = 0;
    uint64_t saved_change_id = 0;
    uint64_t next_change_id = 1;
    bool ends_with_newline = true; // saving appends a line feed after the last line
    // The step being recorded for undo (editor/undo.h), while `step_open`; `step_too_large`
    // when the step outgrew the history's room and was given up.
    Snapshot step{};
    bool step_open = false;
    bool step_too_large = false;
};

// A place in the text: a line index and a code point index within it.
struct Position {
    uint64_t row;
    uint64_t col;
};

// Whether set_cursor keeps the remembered display column or takes the new one.
enum class WantColumn : uint8_t { Update, Keep };

// ---------------------------------------------------------------------------------------
// Lines and handles

Line* line_new();                         // a private empty line, held once
Line* line_hold(Line* line);              // one more handle on the line
void line_release(Line* line);            // drops a handle; the last one frees the line
void lines_release(Vector<Line*>& lines); // drops every handle and frees the list
Text buffer_path(const Buffer& buffer);
void snapshot_free(Snapshot& snapshot);
void buffer_free(Buffer& buffer); // the lines, the path, both stacks and the open step

// ---------------------------------------------------------------------------------------
// File access

// The file's text, valid UTF-8: each maximal invalid subpart is replaced by U+FFFD. A
// missing file gives the empty text; one over MAX_FILE_SIZE bytes is refused as TooLarge.
Result<Vector<uint8_t>> load_file(Text path);
Buffer new_buffer(Text path, Text text);
// Writes the whole text and commits it only when all of it was written, so a failed save
// leaves the old file whole. The change counters are the caller's.
[[nodiscard]] ErrorKind save_buffer(const Buffer& buffer);

// ---------------------------------------------------------------------------------------
// Queries

uint64_t first_non_blank(const Buffer& buffer, uint64_t row);
// Terminal cells: a tab reaches the next tab stop, every other code point takes the cells
// of code_point_width (editor/unicode.h), so wide characters take two and combining marks
// none. `n` and the result of column_at_display are code point indexes.
uint64_t width_after(uint64_t width, uint32_t code_point); // the width once it is drawn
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
