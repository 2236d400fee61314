// The size-class heap over small arenas of the test's own, and the vector's growth rules on
// the program heap, which the runtime's tests give an arena of their own.
#include "runtime/heap.h"

#include <gtest/gtest.h>
#include <vector>

#include "tests/support/fake_kernel.h"

namespace {

constexpr size_t program_arena_bytes = 8 * 1048576;
// Page alignment of the arena is what lets blocks inside it be aligned to 4096 bytes.
alignas(4096) uint8_t program_arena[program_arena_bytes];
Heap test_program_heap = {program_arena, program_arena_bytes};

} // namespace

// Stands outside the unnamed namespace because the vector code links against it; inside, it would
// be a different function that only this file sees. All vectors in these tests share this one
// heap, so each test frees what it grows.
Heap& program_heap() {
    return test_program_heap;
}

namespace {

constexpr size_t chunk = heap_chunk_bytes;

// Sixteen chunks: the first holds the heap's table, fifteen serve blocks.
struct SmallHeap {
    // The arena lives inside the object, so each test starts with an untouched heap, and addresses
    // can be checked as whole chunks from its start.
    alignas(4096) uint8_t arena[16 * heap_chunk_bytes];
    Heap heap{arena, sizeof arena};
};

// The class covers the larger of size and alignment, rounded up to a power of two of at least 16,
// and class i holds blocks of 16 << i bytes. So 100 becomes 128, class 3; 8 bytes aligned to 4096
// need class 8. Class 47 holds 2^51 bytes, and anything larger gets heap_class_count, which means
// no class.
TEST(HeapClass, IsTheSmallestPowerOfTwoThatFits) {
    const struct {
        size_t size, alignment, class_index;
    } cases[] = {
        {1, 1, 0},
        {16, 1, 0},
        {17, 1, 1},
        {100, 8, 3},
        {128, 8, 3},
        {129, 8, 4},
        {5000, 8, 9},
        {1, 64, 2},
        {8, 4096, 8},
        {size_t{1} << 51, 1, 47},
        {(size_t{1} << 51) + 1, 1, heap_class_count},
        {1, (size_t{1} << 51) * 2, heap_class_count},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(heap_class_of(c.size, c.alignment), c.class_index)
            << c.size << " " << c.alignment;
    }
}

TEST(HeapAlloc, ServesEachSmallClassAlignedFromAChunkOfItsOwn) {
    SmallHeap h;
    uint8_t* a = static_cast<uint8_t*>(heap_alloc_in(h.heap, 1, 1));
    EXPECT_EQ(a, h.arena + chunk); // after the table
    // used counts whole chunks, not bytes handed out: one for the table and one opened for the
    // 16-byte class, though a single byte was asked for.
    EXPECT_EQ(h.heap.used, 2 * chunk);
    EXPECT_EQ(heap_alloc_in(h.heap, 16, 1), a + 16);
    uint8_t* b = static_cast<uint8_t*>(heap_alloc_in(h.heap, 17, 1));
    EXPECT_EQ(b, h.arena + 2 * chunk);
    EXPECT_EQ(heap_alloc_in(h.heap, 17, 1), b + 32); // a 32-byte class is aligned to 32 bytes
    // 5000 rounds up to 8192 and opens a third block chunk. With the table that makes the four
    // chunks counted below.
    uint8_t* c = static_cast<uint8_t*>(heap_alloc_in(h.heap, 5000, 8));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 4096, 0u);
    EXPECT_EQ(heap_block_bytes(5000, 8), 8192u);
    EXPECT_EQ(h.heap.used, 4 * chunk);
}

// Small classes take chunks from the bottom and large blocks from the top, which keeps the free
// stretch between them in one piece. Three chunks round up to four, so the block starts at 16 - 4
// = 12 and the next single chunk is 11. With the table, used is 1 + 4 + 1.
TEST(HeapAlloc, TakesLargeBlocksFromTheTopAsWholeChunks) {
    SmallHeap h;
    uint8_t* large = static_cast<uint8_t*>(heap_alloc_in(h.heap, 3 * chunk, 8));
    EXPECT_EQ(large, h.arena + 12 * chunk); // four chunks, the top ones
    EXPECT_EQ(heap_block_bytes(3 * chunk, 8), 4 * chunk);
    EXPECT_EQ(heap_alloc_in(h.heap, chunk, 8), h.arena + 11 * chunk);
    EXPECT_EQ(h.heap.used, 6 * chunk);
    EXPECT_EQ(h.heap.peak, 6 * chunk);
}

// Memory freed in one class serves any other once its chunks are empty: the freed stretch
// joins its free neighbours.
TEST(HeapAlloc, EmptyChunksServeAnyClassAgain) {
    SmallHeap h;
    std::vector<void*> small;
    // Exactly fills eight chunks with 32-byte blocks. With the table and the four large chunks, 13
    // of 16 are taken.
    for (size_t i = 0; i < 8 * chunk / 32; i++) small.push_back(heap_alloc_in(h.heap, 32, 8));
    void* large = heap_alloc_in(h.heap, 4 * chunk, 8);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(heap_alloc_in(h.heap, 8 * chunk, 8), nullptr) << "only three chunks are left";
    for (void* block : small) heap_free_in(h.heap, block, 32, 8);
    heap_free_in(h.heap, large, 4 * chunk, 8);
    // Only the table's chunk is left in use, while peak keeps the highest value reached. The
    // refused request for eight chunks did not raise it.
    EXPECT_EQ(h.heap.used, chunk);
    EXPECT_EQ(h.heap.peak, 13 * chunk);
    // Chunks 8 to 15 were the last small chunk, the three never used and the large block. They can
    // serve one request only if all of them were joined. Chunks 1 to 7 then still hold the four
    // asked for next.
    EXPECT_EQ(heap_alloc_in(h.heap, 8 * chunk, 8), h.arena + 8 * chunk);
    EXPECT_NE(heap_alloc_in(h.heap, 4 * chunk, 8), nullptr);
}

// A need adds up chunks per class before anything is allocated. A chunk holds chunk / 16 blocks of
// 16 bytes, so seven times that fills seven chunks and one block more opens an eighth: 8 + 8
// exceeds the fifteen free chunks, 8 + 7 just fits.
TEST(HeapNeed, IsServedWhenOneFreeStretchHoldsAllOfIt) {
    SmallHeap h;
    HeapNeed need;
    heap_need_add(need, 8 * chunk, 8);
    heap_need_add(need, 16, 8, chunk / 16 * 7 + 1); // eight chunks of 16-byte blocks
    EXPECT_FALSE(heap_can_serve_in(h.heap, need)) << "fifteen chunks do not hold sixteen";
    HeapNeed fewer;
    heap_need_add(fewer, 8 * chunk, 8);
    heap_need_add(fewer, 16, 8, chunk / 16 * 7);
    EXPECT_TRUE(heap_can_serve_in(h.heap, fewer));
    void* middle = heap_alloc_in(h.heap, chunk, 8); // fourteen chunks are left
    HeapNeed one;
    heap_need_add(one, chunk, 8);
    EXPECT_TRUE(heap_can_serve_in(h.heap, one));
    // The answer follows the heap's present state: one chunk taken leaves fourteen for a need of
    // fifteen, and freeing it makes the same need fit again.
    EXPECT_FALSE(heap_can_serve_in(h.heap, fewer));
    heap_free_in(h.heap, middle, chunk, 8);
    EXPECT_TRUE(heap_can_serve_in(h.heap, fewer));
    HeapNeed impossible;
    // 2^52 bytes are beyond the largest class, so no arena could serve this need.
    heap_need_add(impossible, size_t{1} << 52, 8);
    EXPECT_FALSE(heap_can_serve_in(h.heap, impossible));
}

// A class's free list is last in, first out: block was freed last and comes back first, then
// other. 130 bytes belong to the 256-byte class and must not take it, while 120 and 65 both round
// to 128. Without the first allocation the chunk would become empty and leave the class, and there
// would be no list to observe.
TEST(HeapAlloc, ReusesTheLastFreedBlockOfTheSameClass) {
    SmallHeap h;
    ASSERT_NE(heap_alloc_in(h.heap, 100, 8), nullptr); // keeps the chunk in use
    void* block = heap_alloc_in(h.heap, 100, 8);
    void* other = heap_alloc_in(h.heap, 100, 8);
    heap_free_in(h.heap, other, 100, 8);
    heap_free_in(h.heap, block, 100, 8);
    EXPECT_NE(heap_alloc_in(h.heap, 130, 8), block);
    EXPECT_EQ(heap_alloc_in(h.heap, 120, 8), block);
    EXPECT_EQ(heap_alloc_in(h.heap, 65, 8), other);
}

TEST(HeapAlloc, WhenExhaustedOnlyFreeListsServe) {
    SmallHeap h;
    ASSERT_NE(heap_alloc_in(h.heap, 16, 8), nullptr); // keeps the chunk in use
    void* small = heap_alloc_in(h.heap, 16, 8);
    // 8 + 4 + 2 chunks, the table's and the one with the small blocks make all sixteen.
    for (const size_t chunks : {8, 4, 2}) {
        ASSERT_NE(heap_alloc_in(h.heap, chunks * chunk, 8), nullptr) << chunks;
    }
    heap_free_in(h.heap, small, 16, 8);
    const size_t used = h.heap.used;
    // A failed request returns null and leaves used as it was. The freed 16-byte block still
    // serves a request of its own class, as the 10 bytes below show.
    EXPECT_EQ(heap_alloc_in(h.heap, 32768, 8), nullptr);
    EXPECT_EQ(h.heap.used, used);
    EXPECT_EQ(heap_alloc_in(h.heap, 10, 8), small);
    EXPECT_EQ(heap_alloc_in(h.heap, size_t{1} << 52, 8), nullptr);
    EXPECT_EQ(h.heap.used, used);
}

// The second argument of heap_grow is the room wanted beyond the length. The new capacity is the
// largest of length plus that room, twice the old capacity and a minimum: 8 for bytes, 4 for the
// larger elements here.
TEST(HeapGrow, FollowsTheGrowthRules) {
    Vector<uint8_t> bytes;
    heap_grow(bytes, 1);
    EXPECT_EQ(bytes.capacity, 8u);
    Vector<uint32_t> points;
    heap_grow(points, 1);
    EXPECT_EQ(points.capacity, 4u);
    for (uint8_t i = 0; i < 8; i++) vector_push(bytes, i);
    EXPECT_EQ(bytes.capacity, 8u);
    uint8_t* before = bytes.data;
    // The ninth byte finds the vector full and doubles it from 8 to 16. The content moves to a new
    // block, so pointers taken earlier no longer belong to the vector.
    vector_push(bytes, uint8_t{8});
    EXPECT_EQ(bytes.capacity, 16u);
    EXPECT_NE(bytes.data, before);
    for (uint8_t i = 0; i < 9; i++) EXPECT_EQ(bytes[i], i);
    bytes.length = 10;
    heap_grow(bytes, 100);
    // 10 + 100 beats twice 16. The capacity stays at 110 although the block behind it has 128
    // bytes.
    EXPECT_EQ(bytes.capacity, 110u);
    vector_free(bytes);
    vector_free(points);
    EXPECT_EQ(bytes.capacity, 0u);
}

TEST(HeapGrow, MovesTheContentEvenWithinOneClass) {
    Vector<uint64_t> v;
    heap_grow(v, 3); // 4 elements, 32 bytes
    v.length = 1;
    v.data[0] = 42;
    uint64_t* old = v.data;
    // 1 + 4 elements are needed and twice the old capacity is 8, so the block doubles. The stored
    // 42 has to be carried along.
    heap_grow(v, 4); // 8 elements, 64 bytes
    EXPECT_NE(v.data, old);
    EXPECT_EQ(v.data[0], 42u);
    vector_free(v);
}

// Three ways to fail, each ending in a panic: 1 + UINT64_MAX wraps to 0 elements; UINT64_MAX / 4
// elements are countable, but their size at 8 bytes each overflows; the last size is valid, but
// the heap has no room for it. The kernel is reset only once, so the three messages add up.
TEST(HeapGrow, PanicsOnOverflowingSizes) {
    fake_kernel_reset();
    EXPECT_EQ(status_of_exit([] {
                  Vector<uint64_t> v;
                  v.length = 1;
                  heap_grow(v, UINT64_MAX);
              }),
              101);
    EXPECT_EQ(status_of_exit([] {
                  Vector<uint64_t> v;
                  heap_grow(v, UINT64_MAX / 4);
              }),
              101);
    EXPECT_EQ(status_of_exit([] {
                  Vector<uint8_t> v;
                  heap_grow(v, program_arena_bytes + 1); // more than the whole arena
              }),
              101);
    EXPECT_EQ(fake_kernel().console_output, "panic\npanic\npanic\n");
}

// The push gives a capacity of 4, so index 1 lies within the allocated block. It is the length
// that bounds the access.
TEST(Vector, IndexOutsideItsLengthPanics) {
    fake_kernel_reset();
    EXPECT_EQ(status_of_exit([] {
                  Vector<uint32_t> v;
                  vector_push(v, 1u);
                  (void)v[1];
              }),
              101);
}

} // namespace
