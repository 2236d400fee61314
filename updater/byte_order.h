// Explicit byte-order loads and stores for the digest and signature code: SHA-2 reads and
// writes big-endian words, Ed25519 encodes little-endian integers. Each helper names the
// order so that no caller depends on the machine's.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t load32_be(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline constexpr uint64_t load64_be(const uint8_t* p) {
    return uint64_t(load32_be(p)) << 32 | load32_be(p + 4);
}

inline constexpr uint64_t load64_le(const uint8_t* p) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) value |= uint64_t(p[i]) << (8 * i);
    return value;
}

inline constexpr void store32_be(uint8_t* p, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) p[i] = uint8_t(value >> (24 - 8 * i));
}

inline constexpr void store64_be(uint8_t* p, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) p[i] = uint8_t(value >> (56 - 8 * i));
}

inline constexpr void store64_le(uint8_t* p, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) p[i] = uint8_t(value >> (8 * i));
}
