// Integers modulo L = 2^252 + 27742317777372353535851937790883648493, the order of the
// prime subgroup of edwards25519: the canonical-S check, the reduction of a 512-bit hash,
// and the signed-digit (wNAF) form the double-scalar multiplication walks.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t scalar_bytes = 32;
inline constexpr size_t scalar_words = 4;
// A wNAF of a number below 2^256 has at most 257 digits.
inline constexpr size_t naf_digits = 257;

// L as four little-endian 64-bit words.
inline constexpr uint64_t group_order[scalar_words] = {
    0x5812631a5cf5d3ed,
    0x14def9dea2f79cd6,
    0x0000000000000000,
    0x1000000000000000,
};

struct Scalar {
    uint64_t word[scalar_words];
};

// True when the 32 little-endian bytes are an integer below L.
bool scalar_is_canonical(const uint8_t bytes[scalar_bytes]);
Scalar scalar_from_bytes(const uint8_t bytes[scalar_bytes]);
// A 64-byte little-endian integer reduced modulo L.
Scalar scalar_reduce_wide(const uint8_t bytes[2 * scalar_bytes]);
// Digits d[i] with value sum d[i] 2^i: each zero or odd with |d| < 2^(width - 1), and any
// two non-zero digits at least `width` places apart. Returns the count of digits used.
size_t scalar_naf(int8_t digits[naf_digits], const Scalar& s, int width);
