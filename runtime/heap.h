// The editor's heap: size classes over one fixed arena that the program owns, never given
// back to the kernel. Blocks carry no header; whoever frees a block gives its size and
// alignment again. The arena is cut into chunks: a chunk serves the blocks of one small
// class, and a large block takes a run of whole chunks, so memory freed in any class serves
// any later request once its chunks are empty again.
#pragma once

#include <new>
#include <stddef.h>
#include <stdint.h>
#include <type_traits>

#include "runtime/panic.h"

inline constexpr size_t heap_class_count = 48; // 16 bytes (class 0) to 2^51 bytes (class 47)
inline constexpr size_t heap_min_block_bytes = 16;
inline constexpr size_t heap_max_alignment_bytes = 4096;
inline constexpr size_t heap_chunk_bytes = 65536;   // blocks this large or larger take whole chunks
inline constexpr size_t heap_slab_class_count = 12; // 16 bytes to 32 KiB share chunks

struct HeapChunk; // one record per chunk, kept at the start of the arena

struct Heap {
    uint8_t* base; // the caller's arena; 4096-byte alignment wastes nothing of it
    size_t size;
    // Set up at the first request.
    bool ready = false;
    uint8_t* chunks = nullptr; // the first chunk
    uint32_t chunk_count = 0;
    HeapChunk* table = nullptr;
    uint32_t partial[heap_slab_class_count] = {}; // a chunk with free blocks per class; 0: none
    uint32_t lowest_free = 0;                     // no free chunk below it
    size_t used = 0;                              // bytes of the chunks in use, the table's too
    size_t peak = 0;                              // the most `used` has been
};

// The program's own heap over the arena it owns; every Vector lives there.
Heap& program_heap();

void* heap_alloc_in(Heap& heap, size_t size, size_t alignment);
void heap_free_in(Heap& heap, void* block, size_t size, size_t alignment);
void* heap_alloc(size_t size, size_t alignment); // in the program's heap
void heap_free(void* block, size_t size, size_t alignment);

// The class index of a request, or heap_class_count when no class can serve it.
size_t heap_class_of(size_t size, size_t alignment);
// What the block of a request really holds: its class's bytes; 0 when none can serve it.
size_t heap_block_bytes(size_t size, size_t alignment);

// What a command is about to ask for, gathered before it asks: requests of any size and
// count. The heap answers whether it can serve all of them, in any order.
struct HeapNeed {
    uint64_t blocks[heap_slab_class_count] = {}; // small blocks by class
    uint64_t run_chunks = 0;                     // the chunks of the large blocks
    bool impossible = false;                     // a request no class can serve
};
void heap_need_add(HeapNeed& need, size_t size, size_t alignment, uint64_t count = 1);
bool heap_can_serve_in(Heap& heap, const HeapNeed& need);
bool heap_can_serve(const HeapNeed& need); // in the program's heap

// A growable array on the heap. Laid out as capacity, data, length (64 bits each). Its
// elements must be trivially copyable: growing moves them as bytes.
template <typename T>
struct Vector {
    static_assert(std::is_trivially_copyable_v<T>);
    uint64_t capacity = 0;
    T* data = nullptr;
    uint64_t length = 0;

    T& operator[](size_t i) {
        if (i >= length) panic();
        return data[i];
    }
    const T& operator[](size_t i) const {
        if (i >= length) panic();
        return data[i];
    }
    T* begin() { return data; }
    T* end() { return data + length; }
    const T* begin() const { return data; }
    const T* end() const { return data + length; }
};

// Makes room for at least `additional` more elements: false, with nothing changed, when the
// heap cannot. An overflowing size is a fault of the caller and panics.
[[nodiscard]] bool heap_try_grow_bytes(uint64_t& capacity, void*& data, uint64_t length,
                                       uint64_t additional, size_t element_bytes, size_t alignment);
// The same for the capacity a growth would choose, as a request to gather beforehand.
void heap_need_growth(HeapNeed& need, uint64_t capacity, uint64_t length, uint64_t additional,
                      size_t element_bytes, size_t alignment);

template <typename T>
[[nodiscard]] bool heap_try_grow(Vector<T>& vector, uint64_t additional) {
    void* data = vector.data;
    const bool grown = heap_try_grow_bytes(vector.capacity, data, vector.length, additional,
                                           sizeof(T), alignof(T));
    vector.data = static_cast<T*>(data);
    return grown;
}

// heap_try_grow for callers that have made sure of the room: running out panics.
template <typename T>
void heap_grow(Vector<T>& vector, uint64_t additional) {
    if (!heap_try_grow(vector, additional)) panic();
}

template <typename T>
void need_growth(HeapNeed& need, const Vector<T>& vector, uint64_t additional) {
    heap_need_growth(need, vector.capacity, vector.length, additional, sizeof(T), alignof(T));
}

template <typename T>
void vector_push(Vector<T>& vector, const T& value) {
    if (vector.length == vector.capacity) heap_grow(vector, 1);
    vector.data[vector.length++] = value;
}

// Gives the vector's block back to the heap and leaves it empty.
template <typename T>
void vector_free(Vector<T>& vector) {
    if (vector.capacity != 0) heap_free(vector.data, vector.capacity * sizeof(T), alignof(T));
    vector = Vector<T>{};
}
