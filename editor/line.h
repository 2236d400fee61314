// One line of text and the handles that share it. Lines are shared between a buffer and the
// steps of its undo history and copied before they are written, so a handle counts itself
// in the line and the last one to go frees it.
#pragma once

#include <stdint.h>

#include "runtime/heap.h"

// One line of text without its line end, one code point per element, so a column is an
// index. A line is held through handles (Line*) that count themselves in `references`;
// while more than one handle holds it, it is never changed. `generation` tells the undo
// history which step made the line (editor/history.h): a line made before the step being
// recorded belongs to the text that step can restore, so it is never changed either.
struct Line {
    uint32_t references;
    uint32_t generation;
    Vector<uint32_t> code_points;
};

Line* line_new(uint32_t generation);      // a private empty line, held once
Line* line_try_new(uint32_t generation);  // the same, or null when the heap has no room
Line* line_hold(Line* line);              // one more handle on the line
void line_release(Line* line);            // drops a handle; the last one frees the line
void lines_release(Vector<Line*>& lines); // drops every handle and frees the list
