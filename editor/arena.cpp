// The arena is zeroed static storage and the heap's descriptor is initialised data, so
// nothing runs before the first allocation.
#include "editor/arena.h"

#include "runtime/heap.h"

namespace {

alignas(4096) uint8_t editor_arena[editor_arena_bytes];
Heap editor_heap = {editor_arena, editor_arena_bytes};

} // namespace

Heap& program_heap() {
    return editor_heap;
}
