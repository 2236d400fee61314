// Explicit byte-order loads and stores for every disk and wire format the programs touch:
// MBR, GPT, FAT32, ext3 and Ed25519 encodings are little-endian, the JBD2 journal
// superblock and the SHA-2 words big-endian. Each helper names its order so that no caller
// depends on the machine's.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr void store16_le(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

inline constexpr void store32_le(uint8_t* p, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

inline constexpr void store64_le(uint8_t* p, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) p[i] = uint8_t(value >> (8 * i));
}

inline constexpr void store32_be(uint8_t* p, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) p[i] = uint8_t(value >> (24 - 8 * i));
}

inline constexpr void store64_be(uint8_t* p, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) p[i] = uint8_t(value >> (56 - 8 * i));
}

inline constexpr uint16_t load16_le(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

inline constexpr uint32_t load32_le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline constexpr uint64_t load64_le(const uint8_t* p) {
    return uint64_t(load32_le(p)) | uint64_t(load32_le(p + 4)) << 32;
}

inline constexpr uint32_t load32_be(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline constexpr uint64_t load64_be(const uint8_t* p) {
    return uint64_t(load32_be(p)) << 32 | load32_be(p + 4);
}
