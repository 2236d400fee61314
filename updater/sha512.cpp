// SHA-512: the portable block function, the two-block AVX2 one, the CPUID choice between
// them, and the buffering of init/update/finish around them.
#include "updater/sha512.h"

#include "runtime/byte_order.h"
#include "updater/cpu_features.h"

constexpr uint64_t sha512_round_constants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

constexpr uint64_t sha512_initial_state[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

namespace {

constexpr uint64_t rotr(uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}
constexpr uint64_t big_sigma0(uint64_t x) {
    return rotr(x, 28) ^ rotr(x, 34) ^ rotr(x, 39);
}
constexpr uint64_t big_sigma1(uint64_t x) {
    return rotr(x, 14) ^ rotr(x, 18) ^ rotr(x, 41);
}
constexpr uint64_t choose(uint64_t x, uint64_t y, uint64_t z) {
    return z ^ (x & (y ^ z));
}

typedef uint64_t Pair __attribute__((vector_size(16)));

constexpr Pair rotr_pair(Pair x, int n) {
    return (x >> n) | (x << (64 - n));
}
constexpr Pair small_sigma0(Pair x) {
    return rotr_pair(x, 1) ^ rotr_pair(x, 8) ^ (x >> 7);
}
constexpr Pair small_sigma1(Pair x) {
    return rotr_pair(x, 19) ^ rotr_pair(x, 61) ^ (x >> 6);
}

struct Working {
    uint64_t a, b, c, d, e, f, g, h;
    uint64_t b_xor_c;
};

// Hides a value's origin from the optimiser, so that it cannot reorder the additions around
// it; no instruction comes of it.
[[gnu::always_inline]] inline uint64_t pinned(uint64_t x) {
    __asm__("" : "+r"(x));
    return x;
}

// One round. The next e is d + h + kw + Ch(e, f, g) + Sigma1(e), and Sigma1 takes longest,
// so everything else is summed first and Sigma1 added last; left to itself the compiler adds
// h and kw after Sigma1, which puts two more additions on the chain from one e to the next.
// Maj(a, b, c) is b ^ ((a ^ b) & (b ^ c)), and a ^ b is the next round's b ^ c.
[[gnu::always_inline]] inline void round(Working& v, uint64_t kw) {
    const uint64_t hk = v.h + kw;
    const uint64_t ch = choose(v.e, v.f, v.g);
    const uint64_t s1 = big_sigma1(v.e);
    const uint64_t e_next = pinned(pinned(v.d + hk) + ch) + s1;
    const uint64_t t1 = e_next - v.d;
    const uint64_t a_xor_b = v.a ^ v.b;
    const uint64_t maj = v.b ^ (a_xor_b & v.b_xor_c);
    const uint64_t a_next = pinned(t1 + maj) + big_sigma0(v.a);
    v.b_xor_c = a_xor_b;
    v.h = v.g, v.g = v.f, v.f = v.e, v.e = e_next;
    v.d = v.c, v.c = v.b, v.b = v.a, v.a = a_next;
}

[[gnu::always_inline]] inline void add_working(uint64_t state[8], const Working& v) {
    state[0] += v.a, state[1] += v.b, state[2] += v.c, state[3] += v.d;
    state[4] += v.e, state[5] += v.f, state[6] += v.g, state[7] += v.h;
}

[[gnu::always_inline]] inline Working working_of(const uint64_t state[8]) {
    Working v{state[0], state[1], state[2], state[3], state[4], state[5], state[6], state[7], 0};
    v.b_xor_c = v.b ^ v.c;
    return v;
}

// The schedule runs in 128-bit vectors a pair of words per step, since W[t] and W[t+1] need
// only words at least two places back; vector units work beside the integer rounds. The last
// sixteen words stay in eight registers as a ring of pairs. Unrolled whole so that every
// ring index is a constant.
[[gnu::always_inline]] inline void compress(uint64_t state[8], const uint8_t* block) {
    Pair w[8];
    for (int j = 0; j < 8; ++j)
        w[j] = Pair{load64_be(block + 16 * j), load64_be(block + 16 * j + 8)};
    Working v = working_of(state);
#pragma GCC unroll 40
    for (int r = 0; r < 40; ++r) {
        if (r >= 8) {
            const Pair w7 = __builtin_shufflevector(w[(r - 4) & 7], w[(r - 3) & 7], 1, 2);
            const Pair w15 = __builtin_shufflevector(w[r & 7], w[(r + 1) & 7], 1, 2);
            w[r & 7] += small_sigma1(w[(r - 1) & 7]) + w7 + small_sigma0(w15);
        }
        const Pair k{sha512_round_constants[2 * r], sha512_round_constants[2 * r + 1]};
        const Pair kw_pair = w[r & 7] + k;
        // Through memory: a scalar load of a stored lane is cheaper than a lane extract.
        uint64_t kw[2];
        __builtin_memcpy(kw, &kw_pair, sizeof kw);
        round(v, kw[0]);
        round(v, kw[1]);
    }
    add_working(state, v);
}

// ---------------------------------------------------------------------------------------
// Two blocks at once with AVX2
//
// 256-bit vectors hold the schedule of two blocks side by side, words t and t+1 of the first
// block in the low half and of the second in the high half, so one vector step serves four
// rounds. The first block's rounds run beside the schedule; the second block's words are
// kept with their constants added and its rounds then need no vector work at all.

#define SHA512_AVX2_TARGET __attribute__((target("avx2,bmi2")))

typedef uint64_t Quad __attribute__((vector_size(32)));
typedef uint8_t Bytes __attribute__((vector_size(16)));
typedef uint8_t QuadBytes __attribute__((vector_size(32)));

SHA512_AVX2_TARGET constexpr Quad rotr_quad(Quad x, int n) {
    return (x >> n) | (x << (64 - n));
}
// A turn by a whole byte is one byte shuffle instead of two shifts and an or.
SHA512_AVX2_TARGET inline Quad rotr8_quad(Quad x) {
    const QuadBytes bytes = QuadBytes(x);
    return Quad(__builtin_shufflevector(bytes, bytes, 1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14,
                                        15, 8, 17, 18, 19, 20, 21, 22, 23, 16, 25, 26, 27, 28, 29,
                                        30, 31, 24));
}
SHA512_AVX2_TARGET inline Quad small_sigma0(Quad x) {
    return rotr_quad(x, 1) ^ rotr8_quad(x) ^ (x >> 7);
}
SHA512_AVX2_TARGET constexpr Quad small_sigma1(Quad x) {
    return rotr_quad(x, 19) ^ rotr_quad(x, 61) ^ (x >> 6);
}

// Words j and j + 1 of both blocks, big-endian bytes turned round in each 64-bit lane.
SHA512_AVX2_TARGET inline Quad load_two(const uint8_t* first, const uint8_t* second) {
    Bytes low, high;
    __builtin_memcpy(&low, first, sizeof low);
    __builtin_memcpy(&high, second, sizeof high);
    const QuadBytes both =
        __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    return Quad(__builtin_shufflevector(both, both, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10,
                                        9, 8, 23, 22, 21, 20, 19, 18, 17, 16, 31, 30, 29, 28, 27,
                                        26, 25, 24));
}

// One vector step of the schedule: words t and t + 1 of both blocks from the sixteen before
// them, into ring slot j, which held words t - 16 and t - 15 (the slots are constants once
// the loop around is unrolled).
[[gnu::always_inline]] SHA512_AVX2_TARGET inline void schedule_two(Quad w[8], int j) {
    const Quad w7 = __builtin_shufflevector(w[(j + 4) & 7], w[(j + 5) & 7], 1, 4, 3, 6);
    const Quad w15 = __builtin_shufflevector(w[j], w[(j + 1) & 7], 1, 4, 3, 6);
    w[j] += small_sigma1(w[(j + 7) & 7]) + w7 + small_sigma0(w15);
}

// The round of the AVX2 function, written out with rorx in an order chosen by measurement:
// the compiler's own order of the C round ran these rounds about 6 % slower.
// T1 is summed into h (h + kw + Ch + Sigma1), d + T1 is the next e and T1 + Maj + Sigma0(a)
// the next a, so each value stays in its register as the names move along and the unrolled
// loop needs no moves between rounds.
[[gnu::always_inline]] SHA512_AVX2_TARGET inline void round_bmi2(Working& v, const uint64_t& kw) {
    uint64_t t0, t1, t2;
    __asm__("mov %[f], %[t0]\n\t"
            "rorx $14, %[e], %[t1]\n\t"
            "add %[kw], %[h]\n\t" // h + kw
            "xor %[g], %[t0]\n\t"
            "rorx $18, %[e], %[t2]\n\t"
            "and %[e], %[t0]\n\t"
            "xor %[t2], %[t1]\n\t"
            "rorx $41, %[e], %[t2]\n\t"
            "xor %[g], %[t0]\n\t"  // Ch(e, f, g)
            "xor %[t2], %[t1]\n\t" // Sigma1(e)
            "add %[t0], %[h]\n\t"
            "mov %[a], %[t0]\n\t"
            "add %[t1], %[h]\n\t" // T1
            "xor %[b], %[t0]\n\t" // a ^ b, the next round's b ^ c
            "rorx $28, %[a], %[t1]\n\t"
            "add %[h], %[d]\n\t" // the next e
            "and %[t0], %[bc]\n\t"
            "rorx $34, %[a], %[t2]\n\t"
            "xor %[b], %[bc]\n\t" // Maj(a, b, c)
            "xor %[t2], %[t1]\n\t"
            "rorx $39, %[a], %[t2]\n\t"
            "add %[bc], %[h]\n\t"
            "xor %[t2], %[t1]\n\t" // Sigma0(a)
            "add %[t1], %[h]"      // the next a
            : [h] "+r"(v.h), [d] "+r"(v.d), [bc] "+r"(v.b_xor_c), [t0] "=&r"(t0), [t1] "=&r"(t1),
              [t2] "=&r"(t2)
            : [a] "r"(v.a), [b] "r"(v.b), [e] "r"(v.e), [f] "r"(v.f), [g] "r"(v.g), [kw] "m"(kw)
            : "cc");
    const uint64_t e_next = v.d, a_next = v.h;
    v.b_xor_c = t0;
    v.h = v.g, v.g = v.f, v.f = v.e, v.e = e_next;
    v.d = v.c, v.c = v.b, v.b = v.a, v.a = a_next;
}

// Adds the constants of schedule step `step` and keeps the sums for the rounds.
[[gnu::always_inline]] SHA512_AVX2_TARGET inline void store_kw(uint64_t kw[4], Quad w, int step) {
    Pair k;
    __builtin_memcpy(&k, sha512_round_constants + 2 * step, sizeof k);
    const Quad sum = w + __builtin_shufflevector(k, k, 0, 1, 0, 1);
    __builtin_memcpy(kw, &sum, sizeof sum);
}

// The schedule runs eight steps (sixteen of the first block's rounds) ahead of the rounds,
// so a round never waits for the word just stored, and all 160 rounds take their words from
// memory as an operand of their first addition. The loops run eight steps a pass and are
// not unrolled further: unrolled whole, the code of both blocks would not fit the
// processor's cache of decoded instructions.
[[gnu::always_inline]] SHA512_AVX2_TARGET inline void
compress_two(uint64_t state[8], const uint8_t* first, const uint8_t* second) {
    Quad w[8];
    for (int j = 0; j < 8; ++j) w[j] = load_two(first + 16 * j, second + 16 * j);
    alignas(32) uint64_t kw[40][4];
    Working v = working_of(state);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) store_kw(kw[j], w[j], j);
#pragma GCC unroll 1
    for (int step = 8; step < 40; step += 8) {
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            schedule_two(w, j);
            store_kw(kw[step + j], w[j], step + j);
            round_bmi2(v, kw[step + j - 8][0]);
            round_bmi2(v, kw[step + j - 8][1]);
        }
    }
#pragma GCC unroll 8
    for (int step = 32; step < 40; ++step) {
        round_bmi2(v, kw[step][0]);
        round_bmi2(v, kw[step][1]);
    }
    // The empty asm keeps the compiler from taking the second block's words out of vectors
    // rather than from memory.
    __asm__("" : "+m"(kw));
    add_working(state, v);
    v = working_of(state);
#pragma GCC unroll 1
    for (int step = 0; step < 40; step += 4) {
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) round_bmi2(v, kw[step + j / 2][2 + j % 2]);
    }
    add_working(state, v);
}

} // namespace

void sha512_blocks_baseline(uint64_t state[8], const uint8_t* blocks, size_t count) {
    for (size_t i = 0; i < count; ++i) compress(state, blocks + i * sha512_block_bytes);
}

SHA512_AVX2_TARGET void sha512_blocks_avx2_bmi2(uint64_t state[8], const uint8_t* blocks,
                                                size_t count) {
    for (; count >= 2; count -= 2, blocks += 2 * sha512_block_bytes) {
        compress_two(state, blocks, blocks + sha512_block_bytes);
    }
    if (count == 1) compress(state, blocks);
}

bool sha512_has_avx2_bmi2() {
    return cpu_features().avx2_bmi2;
}

void sha512_blocks(uint64_t state[8], const uint8_t* blocks, size_t count) {
    if (sha512_has_avx2_bmi2()) {
        sha512_blocks_avx2_bmi2(state, blocks, count);
    } else {
        sha512_blocks_baseline(state, blocks, count);
    }
}

void sha512_init(Sha512& hash) {
    for (int i = 0; i < 8; ++i) hash.state[i] = sha512_initial_state[i];
    hash.buffered_bytes = 0;
    hash.total_bytes = 0;
}

// Fills the partial block first, then hashes whole blocks straight from the input, and
// keeps the tail for later.
void sha512_update(Sha512& hash, const uint8_t* data, size_t length) {
    // An empty piece may come with no buffer at all; nothing to copy from it.
    if (length == 0) return;
    hash.total_bytes += length;
    if (hash.buffered_bytes > 0) {
        size_t take = sha512_block_bytes - hash.buffered_bytes;
        if (take > length) take = length;
        __builtin_memcpy(hash.block + hash.buffered_bytes, data, take);
        hash.buffered_bytes += take;
        data += take;
        length -= take;
        if (hash.buffered_bytes < sha512_block_bytes) return;
        sha512_blocks(hash.state, hash.block, 1);
        hash.buffered_bytes = 0;
    }
    const size_t whole_blocks = length / sha512_block_bytes;
    if (whole_blocks > 0) sha512_blocks(hash.state, data, whole_blocks);
    data += whole_blocks * sha512_block_bytes;
    length -= whole_blocks * sha512_block_bytes;
    __builtin_memcpy(hash.block, data, length);
    hash.buffered_bytes = length;
}

// The end marker 0x80, zeros up to 112 bytes into a block, and the length in bits as a
// big-endian 128-bit number.
void sha512_finish(Sha512& hash, uint8_t digest[sha512_bytes]) {
    constexpr size_t length_offset = sha512_block_bytes - 16;
    size_t used = hash.buffered_bytes;
    hash.block[used++] = 0x80;
    if (used > length_offset) {
        __builtin_memset(hash.block + used, 0, sha512_block_bytes - used);
        sha512_blocks(hash.state, hash.block, 1);
        used = 0;
    }
    __builtin_memset(hash.block + used, 0, length_offset - used);
    store64_be(hash.block + length_offset, hash.total_bytes >> 61);
    store64_be(hash.block + length_offset + 8, hash.total_bytes << 3);
    sha512_blocks(hash.state, hash.block, 1);
    for (int i = 0; i < 8; ++i) store64_be(digest + 8 * i, hash.state[i]);
}
