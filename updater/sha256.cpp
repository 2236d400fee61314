// SHA-256 block functions (portable and SHA-NI), the CPUID choice between them, and the
// buffering of init/update/finish around them.
#include "updater/sha256.h"

#include "runtime/byte_order.h"
#include "updater/cpu_features.h"

constexpr uint32_t sha256_round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t sha256_initial_state[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// ---------------------------------------------------------------------------------------
// Portable block function

namespace {

constexpr uint32_t rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}
constexpr uint32_t big_sigma0(uint32_t x) {
    return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22);
}
constexpr uint32_t big_sigma1(uint32_t x) {
    return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25);
}
constexpr uint32_t small_sigma0(uint32_t x) {
    return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3);
}
constexpr uint32_t small_sigma1(uint32_t x) {
    return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10);
}
constexpr uint32_t choose(uint32_t x, uint32_t y, uint32_t z) {
    return z ^ (x & (y ^ z));
}
constexpr uint32_t majority(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (z & (x | y));
}

// The 64 rounds over one block with a rolling 16-word schedule; the loop is unrolled so
// that the working variables stay in registers and the schedule index is constant.
void compress_portable(uint32_t state[8], const uint8_t* block) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load32_be(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i) {
        if (i >= 16) {
            w[i & 15] +=
                small_sigma1(w[(i - 2) & 15]) + w[(i - 7) & 15] + small_sigma0(w[(i - 15) & 15]);
        }
        const uint32_t t1 =
            h + big_sigma1(e) + choose(e, f, g) + sha256_round_constants[i] + w[i & 15];
        const uint32_t t2 = big_sigma0(a) + majority(a, b, c);
        h = g, g = f, f = e, e = d + t1;
        d = c, c = b, b = a, a = t1 + t2;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

} // namespace

void sha256_blocks_portable(uint32_t state[8], const uint8_t* blocks, size_t count) {
    for (size_t i = 0; i < count; ++i) compress_portable(state, blocks + i * sha256_block_bytes);
}

// ---------------------------------------------------------------------------------------
// SHA-NI block function
//
// The SHA extensions keep the state as two vectors, ABEF and CDGH (A in the top lane), and
// run two rounds per sha256rnds2. Lane shuffles are written as generic vector shuffles, which
// the compiler turns into pshufd, palignr, pblendw and pshufb under the target attribute.

namespace {

typedef int32_t Lanes __attribute__((vector_size(16)));
typedef uint8_t Bytes __attribute__((vector_size(16)));
typedef uint32_t Words __attribute__((vector_size(16)));

#define SHA_NI_TARGET __attribute__((target("sha,sse4.1,ssse3")))

SHA_NI_TARGET inline Lanes load_lanes(const void* p) {
    Lanes v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// The builtins take signed lanes, but SHA-256 adds modulo 2^32: sums are taken unsigned.
SHA_NI_TARGET inline Lanes add(Lanes a, Lanes b) {
    return Lanes(Words(a) + Words(b));
}

// Message words are big-endian: reverse the bytes of each 32-bit lane.
SHA_NI_TARGET inline Lanes load_message(const uint8_t* p) {
    Bytes bytes;
    __builtin_memcpy(&bytes, p, sizeof bytes);
    return Lanes(__builtin_shufflevector(bytes, bytes, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14,
                                         13, 12));
}

// The next four schedule words from the previous sixteen (w0 oldest).
SHA_NI_TARGET inline Lanes next_message(Lanes w0, Lanes w1, Lanes w2, Lanes w3) {
    const Lanes partial = __builtin_ia32_sha256msg1(w0, w1);
    const Lanes w9_to_w12 = __builtin_shufflevector(w2, w3, 1, 2, 3, 4);
    return __builtin_ia32_sha256msg2(add(partial, w9_to_w12), w3);
}

// Four rounds: two with the low pair of message-plus-constant words, two with the high pair.
SHA_NI_TARGET inline void four_rounds(Lanes& abef, Lanes& cdgh, Lanes message, int group) {
    const Lanes input = add(message, load_lanes(sha256_round_constants + 4 * group));
    cdgh = __builtin_ia32_sha256rnds2(cdgh, abef, input);
    abef =
        __builtin_ia32_sha256rnds2(abef, cdgh, __builtin_shufflevector(input, input, 2, 3, 0, 0));
}

SHA_NI_TARGET void compress_sha_ni(Lanes& abef, Lanes& cdgh, const uint8_t* block) {
    const Lanes abef_before = abef, cdgh_before = cdgh;
    Lanes w[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        w[i] = load_message(block + 16 * i);
        four_rounds(abef, cdgh, w[i], i);
    }
#pragma GCC unroll 12
    for (int group = 4; group < 16; ++group) {
        w[group & 3] =
            next_message(w[group & 3], w[(group + 1) & 3], w[(group + 2) & 3], w[(group + 3) & 3]);
        four_rounds(abef, cdgh, w[group & 3], group);
    }
    abef = add(abef, abef_before);
    cdgh = add(cdgh, cdgh_before);
}

} // namespace

SHA_NI_TARGET void sha256_blocks_sha_ni(uint32_t state[8], const uint8_t* blocks, size_t count) {
    const Lanes dcba = load_lanes(state), hgfe = load_lanes(state + 4);
    const Lanes badc = __builtin_shufflevector(dcba, dcba, 1, 0, 3, 2);
    const Lanes efgh = __builtin_shufflevector(hgfe, hgfe, 3, 2, 1, 0);
    Lanes abef = __builtin_shufflevector(efgh, badc, 2, 3, 4, 5);
    Lanes cdgh = __builtin_shufflevector(efgh, badc, 0, 1, 6, 7);
    for (size_t i = 0; i < count; ++i) compress_sha_ni(abef, cdgh, blocks + i * sha256_block_bytes);
    const Lanes feba = __builtin_shufflevector(abef, abef, 3, 2, 1, 0);
    const Lanes dchg = __builtin_shufflevector(cdgh, cdgh, 1, 0, 3, 2);
    const Lanes out_dcba = __builtin_shufflevector(feba, dchg, 0, 1, 6, 7);
    const Lanes out_hgfe = __builtin_shufflevector(feba, dchg, 2, 3, 4, 5);
    __builtin_memcpy(state, &out_dcba, sizeof out_dcba);
    __builtin_memcpy(state + 4, &out_hgfe, sizeof out_hgfe);
}

// ---------------------------------------------------------------------------------------
// Choice by CPUID

bool sha256_has_sha_ni() {
    return cpu_features().sha_ni;
}

namespace {

void sha256_blocks(uint32_t state[8], const uint8_t* blocks, size_t count) {
    if (sha256_has_sha_ni()) {
        sha256_blocks_sha_ni(state, blocks, count);
    } else {
        sha256_blocks_portable(state, blocks, count);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Init, update, finish

void sha256_init(Sha256& hash) {
    for (int i = 0; i < 8; ++i) hash.state[i] = sha256_initial_state[i];
    hash.buffered_bytes = 0;
    hash.total_bytes = 0;
}

// Fills the partial block first, then hashes whole blocks straight from the input, and
// keeps the tail for later.
void sha256_update(Sha256& hash, const uint8_t* data, size_t length) {
    // An empty piece may come with no buffer at all; nothing to copy from it.
    if (length == 0) return;
    hash.total_bytes += length;
    if (hash.buffered_bytes > 0) {
        size_t take = sha256_block_bytes - hash.buffered_bytes;
        if (take > length) take = length;
        __builtin_memcpy(hash.block + hash.buffered_bytes, data, take);
        hash.buffered_bytes += take;
        data += take;
        length -= take;
        if (hash.buffered_bytes < sha256_block_bytes) return;
        sha256_blocks(hash.state, hash.block, 1);
        hash.buffered_bytes = 0;
    }
    const size_t whole_blocks = length / sha256_block_bytes;
    if (whole_blocks > 0) sha256_blocks(hash.state, data, whole_blocks);
    data += whole_blocks * sha256_block_bytes;
    length -= whole_blocks * sha256_block_bytes;
    __builtin_memcpy(hash.block, data, length);
    hash.buffered_bytes = length;
}

// The end marker 0x80, zeros up to 56 bytes into a block, and the length in bits as a
// big-endian 64-bit word.
void sha256_finish(Sha256& hash, uint8_t digest[sha256_bytes]) {
    constexpr size_t length_offset = sha256_block_bytes - 8;
    const uint64_t total_bits = hash.total_bytes * 8;
    size_t used = hash.buffered_bytes;
    hash.block[used++] = 0x80;
    if (used > length_offset) {
        __builtin_memset(hash.block + used, 0, sha256_block_bytes - used);
        sha256_blocks(hash.state, hash.block, 1);
        used = 0;
    }
    __builtin_memset(hash.block + used, 0, length_offset - used);
    store64_be(hash.block + length_offset, total_bits);
    sha256_blocks(hash.state, hash.block, 1);
    for (int i = 0; i < 8; ++i) store32_be(digest + 4 * i, hash.state[i]);
}
