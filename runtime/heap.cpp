// The size-class heap: class i serves blocks of 16 × 2^i bytes. A free block keeps the
// address of the next free block of its class in its first eight bytes; blocks in use
// carry nothing, so a block's size is given again when it is freed.
#include "runtime/heap.h"

namespace {

constexpr size_t max_class_shift = 51; // the largest class is 2^51 bytes
constexpr size_t min_class_shift = 4;  // the smallest is 16 bytes
static_assert(max_class_shift - min_class_shift + 1 == heap_class_count);

constexpr size_t class_bytes(size_t index) {
    return size_t{1} << (index + min_class_shift);
}

// The editor's arena is zeroed static storage and the descriptor is initialised data, so
// nothing runs before the first allocation.
alignas(4096) uint8_t editor_arena[heap_bytes];
Heap editor_heap_descriptor = {editor_arena, heap_bytes, {}, 0};

void* bump(Heap& heap, size_t bytes) {
    const size_t alignment = bytes < heap_max_alignment_bytes ? bytes : heap_max_alignment_bytes;
    const uintptr_t next = reinterpret_cast<uintptr_t>(heap.base) + heap.used;
    const uintptr_t gap = (alignment - next % alignment) % alignment;
    size_t end;
    if (__builtin_add_overflow(heap.used, gap, &end) || __builtin_add_overflow(end, bytes, &end) ||
        end > heap.size) {
        return nullptr;
    }
    void* block = heap.base + heap.used + gap;
    heap.used = end;
    return block;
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

void* heap_alloc_in(Heap& heap, size_t size, size_t alignment) {
    const size_t index = heap_class_of(size, alignment);
    if (index >= heap_class_count) return nullptr;
    if (void* block = heap.free_heads[index]) {
        __builtin_memcpy(&heap.free_heads[index], block, sizeof(void*));
        return block;
    }
    return bump(heap, class_bytes(index));
}

void heap_free_in(Heap& heap, void* block, size_t size, size_t alignment) {
    const size_t index = heap_class_of(size, alignment);
    if (index >= heap_class_count) panic();
    __builtin_memcpy(block, &heap.free_heads[index], sizeof(void*));
    heap.free_heads[index] = block;
}

Heap& editor_heap() {
    return editor_heap_descriptor;
}
void* heap_alloc(size_t size, size_t alignment) {
    return heap_alloc_in(editor_heap_descriptor, size, alignment);
}
void heap_free(void* block, size_t size, size_t alignment) {
    heap_free_in(editor_heap_descriptor, block, size, alignment);
}

void heap_grow_bytes(uint64_t& capacity, void*& data, uint64_t length, uint64_t additional,
                     size_t element_bytes, size_t alignment) {
    uint64_t required;
    if (__builtin_add_overflow(length, additional, &required)) panic();
    const uint64_t minimum = element_bytes == 1 ? 8 : 4;
    uint64_t grown = capacity > UINT64_MAX / 2 ? UINT64_MAX : capacity * 2;
    if (grown < required) grown = required;
    if (grown < minimum) grown = minimum;
    uint64_t bytes;
    if (__builtin_mul_overflow(grown, element_bytes, &bytes) || bytes > INT64_MAX) panic();
    void* block = heap_alloc(bytes, alignment);
    if (block == nullptr) panic();
    if (capacity != 0) {
        __builtin_memcpy(block, data, capacity * element_bytes);
        heap_free(data, capacity * element_bytes, alignment);
    }
    data = block;
    capacity = grown;
}
