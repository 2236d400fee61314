// The size-class heap. Class i serves blocks of 16 × 2^i bytes. The arena is cut into
// chunks of 64 KiB, described by a table at its start. A small class takes a chunk at a
// time from the bottom of the arena and hands out its blocks, each aligned to its class; a
// chunk whose blocks are all free again goes back to the pool at once. A large block takes
// a run of whole chunks from the top end of the highest free stretch that holds it. Small
// blocks so gather at the bottom and large ones at the top, and a freed stretch joins its
// free neighbours by itself, because the table marks each chunk free or in use.
#include "runtime/heap.h"

enum class ChunkKind : uint8_t { Free, Table, Slab, RunHead, RunBody };

struct HeapChunk {
    void* free;      // Slab: the first free block; each keeps the next one's address
    uint32_t live;   // Slab: blocks in use
    uint32_t bumped; // Slab: blocks handed out from the chunk's untouched end so far
    uint32_t next;   // Slab: the class's chunks with free blocks, 0 ending the list
    uint32_t prev;
    uint32_t run; // RunHead: chunks in the run
    ChunkKind kind;
    uint8_t class_index;
};
static_assert(sizeof(HeapChunk) == 32);

namespace {

constexpr size_t max_class_shift = 51; // the largest class is 2^51 bytes
constexpr size_t min_class_shift = 4;  // the smallest is 16 bytes
static_assert(max_class_shift - min_class_shift + 1 == heap_class_count);
static_assert(heap_min_block_bytes << heap_slab_class_count == heap_chunk_bytes);

constexpr size_t class_bytes(size_t index) {
    return size_t{1} << (index + min_class_shift);
}

constexpr uint32_t blocks_per_chunk(size_t index) {
    return static_cast<uint32_t>(heap_chunk_bytes / class_bytes(index));
}

// ---------------------------------------------------------------------------------------
// The table

void set_up(Heap& heap) {
    heap.ready = true;
    const uintptr_t start = reinterpret_cast<uintptr_t>(heap.base);
    const uintptr_t gap =
        (heap_max_alignment_bytes - start % heap_max_alignment_bytes) % heap_max_alignment_bytes;
    if (heap.size <= gap) return;
    const size_t count = (heap.size - gap) / heap_chunk_bytes;
    const size_t table_chunks =
        (count * sizeof(HeapChunk) + heap_chunk_bytes - 1) / heap_chunk_bytes;
    if (count > UINT32_MAX || table_chunks >= count) return;
    heap.chunks = heap.base + gap;
    heap.chunk_count = static_cast<uint32_t>(count);
    heap.table = reinterpret_cast<HeapChunk*>(heap.chunks);
    __builtin_memset(heap.table, 0, count * sizeof(HeapChunk));
    for (size_t k = 0; k < table_chunks; k++) heap.table[k].kind = ChunkKind::Table;
    heap.lowest_free = static_cast<uint32_t>(table_chunks);
    heap.used = table_chunks * heap_chunk_bytes;
    heap.peak = heap.used;
}

uint8_t* chunk_address(const Heap& heap, uint32_t k) {
    return heap.chunks + size_t{k} * heap_chunk_bytes;
}

void count_taken(Heap& heap, uint32_t chunks) {
    heap.used += size_t{chunks} * heap_chunk_bytes;
    if (heap.used > heap.peak) heap.peak = heap.used;
}

// The lowest free chunk, taken; 0 when there is none (chunk 0 always holds the table).
uint32_t take_low_chunk(Heap& heap) {
    for (uint32_t k = heap.lowest_free; k < heap.chunk_count; k++) {
        if (heap.table[k].kind != ChunkKind::Free) continue;
        heap.lowest_free = k + 1;
        count_taken(heap, 1);
        return k;
    }
    heap.lowest_free = heap.chunk_count;
    return 0;
}

// The top `count` chunks of the highest free stretch that holds them; 0 when none does.
uint32_t take_high_run(Heap& heap, uint64_t count) {
    uint64_t free_above = 0;
    for (uint32_t k = heap.chunk_count; k-- > heap.lowest_free;) {
        free_above = heap.table[k].kind == ChunkKind::Free ? free_above + 1 : 0;
        if (free_above < count) continue;
        heap.table[k] =
            HeapChunk{nullptr, 0, 0, 0, 0, static_cast<uint32_t>(count), ChunkKind::RunHead, 0};
        for (uint64_t i = 1; i < count; i++) heap.table[k + i].kind = ChunkKind::RunBody;
        count_taken(heap, static_cast<uint32_t>(count));
        return k;
    }
    return 0;
}

void release_chunks(Heap& heap, uint32_t k, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) heap.table[k + i] = HeapChunk{};
    if (k < heap.lowest_free) heap.lowest_free = k;
    heap.used -= size_t{count} * heap_chunk_bytes;
}

// The chunk a block lies in; a block outside the chunks is a fault of the caller.
uint32_t chunk_of(const Heap& heap, const void* block) {
    const uint8_t* at = static_cast<const uint8_t*>(block);
    if (!heap.ready || at < heap.chunks) panic();
    const size_t k = static_cast<size_t>(at - heap.chunks) / heap_chunk_bytes;
    if (k >= heap.chunk_count) panic();
    return static_cast<uint32_t>(k);
}

// ---------------------------------------------------------------------------------------
// Small classes

void link_partial(Heap& heap, size_t index, uint32_t k) {
    HeapChunk& chunk = heap.table[k];
    chunk.prev = 0;
    chunk.next = heap.partial[index];
    if (chunk.next != 0) heap.table[chunk.next].prev = k;
    heap.partial[index] = k;
}

void unlink_partial(Heap& heap, size_t index, uint32_t k) {
    HeapChunk& chunk = heap.table[k];
    if (chunk.prev != 0) {
        heap.table[chunk.prev].next = chunk.next;
    } else {
        heap.partial[index] = chunk.next;
    }
    if (chunk.next != 0) heap.table[chunk.next].prev = chunk.prev;
    chunk.next = chunk.prev = 0;
}

bool is_full(const HeapChunk& chunk, size_t index) {
    return chunk.free == nullptr && chunk.bumped == blocks_per_chunk(index);
}

void* alloc_small(Heap& heap, size_t index) {
    uint32_t k = heap.partial[index];
    if (k == 0) {
        k = take_low_chunk(heap);
        if (k == 0) return nullptr;
        heap.table[k] =
            HeapChunk{nullptr, 0, 0, 0, 0, 0, ChunkKind::Slab, static_cast<uint8_t>(index)};
        link_partial(heap, index, k);
    }
    HeapChunk& chunk = heap.table[k];
    void* block;
    if (chunk.free != nullptr) {
        block = chunk.free;
        __builtin_memcpy(&chunk.free, block, sizeof(void*));
    } else {
        block = chunk_address(heap, k) + size_t{chunk.bumped} * class_bytes(index);
        chunk.bumped++;
    }
    chunk.live++;
    if (is_full(chunk, index)) unlink_partial(heap, index, k);
    return block;
}

void free_small(Heap& heap, void* block, size_t index) {
    const uint32_t k = chunk_of(heap, block);
    HeapChunk& chunk = heap.table[k];
    if (chunk.kind != ChunkKind::Slab || chunk.class_index != index || chunk.live == 0) panic();
    const bool was_full = is_full(chunk, index);
    __builtin_memcpy(block, &chunk.free, sizeof(void*));
    chunk.free = block;
    chunk.live--;
    if (chunk.live == 0) {
        if (!was_full) unlink_partial(heap, index, k);
        release_chunks(heap, k, 1);
    } else if (was_full) {
        link_partial(heap, index, k);
    }
}

// ---------------------------------------------------------------------------------------
// Large blocks

uint64_t run_length(size_t index) {
    return class_bytes(index) / heap_chunk_bytes;
}

void* alloc_large(Heap& heap, size_t index) {
    if (class_bytes(index) > size_t{heap.chunk_count} * heap_chunk_bytes) return nullptr;
    const uint32_t k = take_high_run(heap, run_length(index));
    return k == 0 ? nullptr : chunk_address(heap, k);
}

void free_large(Heap& heap, void* block, size_t index) {
    const uint32_t k = chunk_of(heap, block);
    const HeapChunk& chunk = heap.table[k];
    if (chunk.kind != ChunkKind::RunHead || chunk.run != run_length(index) ||
        block != chunk_address(heap, k)) {
        panic();
    }
    release_chunks(heap, k, chunk.run);
}

// Whether a free stretch holds `run` chunks, and the free chunks a need's small blocks can
// take while its large blocks are still to come: those below the top `run` chunks of the
// highest free stretch that holds them.
struct RoomBelow {
    bool runs_fit;
    uint64_t free_chunks;
};

RoomBelow room_below_runs(const Heap& heap, uint64_t run) {
    uint32_t limit = heap.chunk_count;
    if (run != 0) {
        uint64_t free_above = 0;
        uint32_t k = heap.chunk_count;
        while (free_above < run && k-- > heap.lowest_free) {
            free_above = heap.table[k].kind == ChunkKind::Free ? free_above + 1 : 0;
        }
        if (free_above < run) return {false, 0};
        limit = k;
    }
    uint64_t count = 0;
    for (uint32_t k = heap.lowest_free; k < limit; k++) {
        count += heap.table[k].kind == ChunkKind::Free;
    }
    return {true, count};
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
    uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
    uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

} // namespace

size_t heap_class_of(size_t size, size_t alignment) {
    size_t need = size > alignment ? size : alignment;
    if (need < heap_min_block_bytes) need = heap_min_block_bytes;
    if (need > class_bytes(heap_class_count - 1)) return heap_class_count;
    // The smallest power of two at or above `need`.
    const size_t shift = need == 1 ? 0 : 64 - static_cast<size_t>(__builtin_clzll(need - 1));
    return shift - min_class_shift;
}

size_t heap_block_bytes(size_t size, size_t alignment) {
    const size_t index = heap_class_of(size, alignment);
    return index < heap_class_count ? class_bytes(index) : 0;
}

void* heap_alloc_in(Heap& heap, size_t size, size_t alignment) {
    if (!heap.ready) set_up(heap);
    const size_t index = heap_class_of(size, alignment);
    if (index >= heap_class_count) return nullptr;
    return index < heap_slab_class_count ? alloc_small(heap, index) : alloc_large(heap, index);
}

void heap_free_in(Heap& heap, void* block, size_t size, size_t alignment) {
    const size_t index = heap_class_of(size, alignment);
    if (index >= heap_class_count) panic();
    if (index < heap_slab_class_count) return free_small(heap, block, index);
    free_large(heap, block, index);
}

void* heap_alloc(size_t size, size_t alignment) {
    return heap_alloc_in(program_heap(), size, alignment);
}

void heap_free(void* block, size_t size, size_t alignment) {
    heap_free_in(program_heap(), block, size, alignment);
}

void heap_need_add(HeapNeed& need, size_t size, size_t alignment, uint64_t count) {
    if (count == 0) return;
    const size_t index = heap_class_of(size, alignment);
    if (index >= heap_class_count) {
        need.impossible = true;
    } else if (index < heap_slab_class_count) {
        need.blocks[index] = saturating_add(need.blocks[index], count);
    } else {
        need.run_chunks = saturating_add(need.run_chunks, saturating_mul(count, run_length(index)));
    }
}

// Served in any order: the large blocks fit in the top of the highest free stretch that
// holds them all, where each of them goes (or into a higher stretch), and the small classes,
// which take free chunks from the bottom up, find theirs below. The free blocks of partly
// used chunks are not counted; they are a margin.
bool heap_can_serve_in(Heap& heap, const HeapNeed& need) {
    if (!heap.ready) set_up(heap);
    if (need.impossible) return false;
    uint64_t chunks = 0;
    for (size_t i = 0; i < heap_slab_class_count; i++) {
        const uint64_t per = blocks_per_chunk(i);
        chunks = saturating_add(chunks, need.blocks[i] / per + (need.blocks[i] % per != 0));
    }
    if (need.run_chunks > heap.chunk_count) return false;
    const RoomBelow room = room_below_runs(heap, need.run_chunks);
    return room.runs_fit && room.free_chunks >= chunks;
}

bool heap_can_serve(const HeapNeed& need) {
    return heap_can_serve_in(program_heap(), need);
}

namespace {

// The capacity a growth chooses: twice the old one, what is required, and a minimum.
bool grown_capacity(uint64_t capacity, uint64_t length, uint64_t additional, size_t element_bytes,
                    uint64_t& grown, uint64_t& bytes) {
    uint64_t required;
    if (__builtin_add_overflow(length, additional, &required)) return false;
    const uint64_t minimum = element_bytes == 1 ? 8 : 4;
    grown = capacity > UINT64_MAX / 2 ? UINT64_MAX : capacity * 2;
    if (grown < required) grown = required;
    if (grown < minimum) grown = minimum;
    return !__builtin_mul_overflow(grown, element_bytes, &bytes) && bytes <= INT64_MAX;
}

} // namespace

bool heap_try_grow_bytes(uint64_t& capacity, void*& data, uint64_t length, uint64_t additional,
                         size_t element_bytes, size_t alignment) {
    uint64_t grown, bytes;
    if (!grown_capacity(capacity, length, additional, element_bytes, grown, bytes)) panic();
    void* block = heap_alloc(bytes, alignment);
    if (block == nullptr) return false;
    if (capacity != 0) {
        __builtin_memcpy(block, data, capacity * element_bytes);
        heap_free(data, capacity * element_bytes, alignment);
    }
    data = block;
    capacity = grown;
    return true;
}

void heap_need_growth(HeapNeed& need, uint64_t capacity, uint64_t length, uint64_t additional,
                      size_t element_bytes, size_t alignment) {
    uint64_t required;
    if (__builtin_add_overflow(length, additional, &required)) {
        need.impossible = true;
        return;
    }
    if (required <= capacity) return;
    uint64_t grown, bytes;
    if (!grown_capacity(capacity, length, additional, element_bytes, grown, bytes)) {
        need.impossible = true;
        return;
    }
    heap_need_add(need, bytes, alignment);
}
