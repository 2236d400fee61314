// The editor's heap: a size-class allocator over one fixed 64 MiB arena, never given back.
// Blocks carry no header; whoever frees a block gives its size and alignment again.
#pragma once

#include <new>
#include <stddef.h>
#include <stdint.h>
#include <type_traits>

#include "runtime/frame.h"

// The largest file the editor loads needs up to 22.5 MiB of arena once shown and edited
// when it is 1.5 MiB of line feeds or one 1.5 MiB line, and about 45 MiB when it is 786432
// lines of one character (a handle, a 32-byte record and a 16-byte block each). 64 MiB
// holds every shape with its bounded undo history.
inline constexpr size_t heap_bytes = 67108864;
inline constexpr size_t heap_class_count = 48; // 16 bytes (class 0) to 2^51 bytes (class 47)
inline constexpr size_t heap_min_block_bytes = 16;
inline constexpr size_t heap_max_alignment_bytes = 4096;

struct Heap {
    uint8_t* base;
    size_t size;
    void* free_heads[heap_class_count];
    size_t used;
};

// The heap over a caller's arena; the editor's own is `editor_heap`.
void* heap_alloc_in(Heap& heap, size_t size, size_t alignment);
void heap_free_in(Heap& heap, void* block, size_t size, size_t alignment);
// The class index of a request, or heap_class_count when no class can serve it.
size_t heap_class_of(size_t size, size_t alignment);

Heap& editor_heap();
void* heap_alloc(size_t size, size_t alignment);
void heap_free(void* block, size_t size, size_t alignment);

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

// Makes room for at least `additional` more elements; panics when the heap cannot.
void heap_grow_bytes(uint64_t& capacity, void*& data, uint64_t length, uint64_t additional,
                     size_t element_bytes, size_t alignment);

template <typename T>
void heap_grow(Vector<T>& vector, uint64_t additional) {
    void* data = vector.data;
    heap_grow_bytes(vector.capacity, data, vector.length, additional, sizeof(T), alignof(T));
    vector.data = static_cast<T*>(data);
}

template <typename T>
void vector_push(Vector<T>& vector, const T& value) {
    if (vector.length == vector.capacity) heap_grow(vector, 1);
    vector.data[vector.length++] = value;
}

// Gives the vector's block back to its class list and leaves it empty.
template <typename T>
void vector_free(Vector<T>& vector) {
    if (vector.capacity != 0) heap_free(vector.data, vector.capacity * sizeof(T), alignof(T));
    vector = Vector<T>{};
}
