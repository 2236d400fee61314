// The cache of line start states. It only stores the states the scanner hands back; a
// change at line i can only change the states of the lines after it.
#include "editor/highlight_cache.h"

#include "editor/line.h"
#include "editor/room.h"

namespace {

constexpr uint64_t reset_cache_states = 4096; // kept by a reset: a screen of most files

// The states and the scanner's scratch space are taken only while the frame's room stays
// free beside them, so drawing never takes the room the next frame needs.
template <typename T>
bool grows_with_room(Vector<T>& vector, uint64_t additional) {
    HeapNeed need;
    need_growth(need, vector, additional);
    return has_room(need) && heap_try_grow(vector, additional);
}

} // namespace

bool reserve_for_longest(Vector<ColourClass>& classes, const Vector<Line*>& lines, uint64_t first,
                         uint64_t end) {
    uint64_t longest = 0;
    for (uint64_t row = first; row < end && row < lines.length; row++) {
        const uint64_t length = lines.data[row]->code_points.length;
        if (length > longest) longest = length;
    }
    if (classes.capacity >= longest) return true;
    return grows_with_room(classes, longest - classes.length);
}

// The states of a long file take a large block; a new start gives it back, so that what
// one buffer's cache held serves the next buffer's text.
void highlight_cache_reset(HighlightCache& cache) {
    if (cache.states.capacity > reset_cache_states) vector_free(cache.states);
    if (cache.states.capacity == 0) heap_grow(cache.states, 1);
    cache.states.length = 1;
    cache.states[0] = file_start_state;
}

void highlight_cache_shorten(HighlightCache& cache, uint64_t entries) {
    if (entries < 1) entries = 1;
    if (cache.states.length > entries) cache.states.length = entries;
}

bool highlight_cache_extend(HighlightCache& cache, Language language, const Vector<Line*>& lines,
                            uint64_t last, Vector<ColourClass>& classes) {
    if (cache.states.length == 0) highlight_cache_reset(cache);
    if (last >= lines.length) panic();
    // One block for the whole stretch: growing entry by entry would leave every smaller
    // block behind on its class list.
    if (cache.states.capacity < last + 1 &&
        !grows_with_room(cache.states, last + 1 - cache.states.length)) {
        return false;
    }
    if (!reserve_for_longest(classes, lines, cache.states.length - 1, last)) return false;
    while (cache.states.length < last + 1) {
        const uint64_t i = cache.states.length - 1;
        const HighlightState end =
            highlight_line(language, lines[i]->code_points, cache.states[i], classes);
        vector_push(cache.states, end);
    }
    return true;
}

void highlight_cache_free(HighlightCache& cache) {
    vector_free(cache.states);
}
