// The highlighter state at the start of every line from the first, so that a frame rescans
// only the lines after the first one changed. Edits shorten it; the renderer extends it.
#pragma once

#include <stdint.h>

#include "editor/highlight.h"
#include "runtime/heap.h"

struct Line;

// Entry i is the state at the start of line i; entry 0 is always the file's start state.
struct HighlightCache {
    Vector<HighlightState> states;
};

// Back to the single entry of a file's start.
void highlight_cache_reset(HighlightCache& cache);
// Keeps at most `entries` entries, and never fewer than the first.
void highlight_cache_shorten(HighlightCache& cache, uint64_t entries);
// Scans lines until the cache holds the start state of line `last` (last < lines.length).
// `classes` is scratch space for the scanner, reused from call to call. False when the heap
// has no room for the states or the scratch space; the cache then stays as it was.
bool highlight_cache_extend(HighlightCache& cache, Language language, const Vector<Line*>& lines,
                            uint64_t last, Vector<ColourClass>& classes);
void highlight_cache_free(HighlightCache& cache);

// Gives the scanner's class vector room for the longest of lines first..end - 1 at once:
// grown line by line, it would leave a block of every size between on the heap. False when
// the heap has no room for it.
bool reserve_for_longest(Vector<ColourClass>& classes, const Vector<Line*>& lines, uint64_t first,
                         uint64_t end);
