// Line records and their handles.
#include "editor/line.h"

// Counts the handles on heap-allocated lines: a line starts with a count of one, and the release
// that brings it to zero frees its code points, then its block.
Line* line_try_new(uint32_t generation) {
    void* block = heap_alloc(sizeof(Line), alignof(Line));
    if (block == nullptr) return nullptr;
    return new (block) Line{1, generation, Vector<uint32_t>{}};
}

Line* line_new(uint32_t generation) {
    Line* line = line_try_new(generation);
    if (line == nullptr) panic();
    return line;
}

Line* line_hold(Line* line) {
    if (line->references == UINT32_MAX) panic(); // more handles than the arena can hold
    line->references++;
    return line;
}

void line_release(Line* line) {
    // At zero the decrement below would wrap to UINT32_MAX and the line would look held.
    if (line->references == 0) panic();
    if (--line->references != 0) return;
    vector_free(line->code_points);
    heap_free(line, sizeof(Line), alignof(Line));
}

// A line with handles outside the list survives with a lower count.
void lines_release(Vector<Line*>& lines) {
    for (Line* line : lines) line_release(line);
    vector_free(lines);
}
