// The cache of line start states. It only stores the states the scanner hands back; a
// change at line i can only change the states of the lines after it.
#include "editor/highlight_cache.h"

#include "editor/line.h"

void reserve_for_longest(Vector<ColourClass>& classes, const Vector<Line*>& lines, uint64_t first,
                         uint64_t end) {
    uint64_t longest = 0;
    for (uint64_t row = first; row < end && row < lines.length; row++) {
        const uint64_t length = lines.data[row]->code_points.length;
        if (length > longest) longest = length;
    }
    if (classes.capacity < longest) heap_grow(classes, longest - classes.length);
}

void highlight_cache_reset(HighlightCache& cache) {
    if (cache.states.capacity == 0) heap_grow(cache.states, 1);
    cache.states.length = 1;
    cache.states[0] = file_start_state;
}

void highlight_cache_shorten(HighlightCache& cache, uint64_t entries) {
    if (entries < 1) entries = 1;
    if (cache.states.length > entries) cache.states.length = entries;
}

void highlight_cache_extend(HighlightCache& cache, Language language, const Vector<Line*>& lines,
                            uint64_t last, Vector<ColourClass>& classes) {
    if (cache.states.length == 0) highlight_cache_reset(cache);
    if (last >= lines.length) panic();
    // One block for the whole stretch: growing entry by entry would leave every smaller
    // block behind on its class list.
    if (cache.states.capacity < last + 1) {
        heap_grow(cache.states, last + 1 - cache.states.length);
    }
    reserve_for_longest(classes, lines, cache.states.length - 1, last);
    while (cache.states.length < last + 1) {
        const uint64_t i = cache.states.length - 1;
        const HighlightState end =
            highlight_line(language, lines[i]->code_points, cache.states[i], classes);
        vector_push(cache.states, end);
    }
}

void highlight_cache_free(HighlightCache& cache) {
    vector_free(cache.states);
}
