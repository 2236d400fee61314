// UTF-8 (RFC 3629) between file bytes and the code points of lines: decoding with
// replacement characters, as files are read, and encoding, as they are written and drawn.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t replacement_character = 0xFFFD;

struct Decoded {
    uint32_t code_point; // U+FFFD for an invalid sequence
    size_t length;       // bytes used: the sequence, or the maximal invalid subpart
    bool valid;
};

// The character at p (available ≥ 1 bytes), or U+FFFD for the maximal subpart of an invalid
// sequence there: the longest run of bytes that begins a well-formed sequence, or the single
// byte when none does (the Unicode standard's practice for substituting replacement
// characters).
// Loading decodes every byte of a file, so the ASCII case is inline and the rest is not.
Decoded decode_utf8_sequence(const uint8_t* p, size_t available);
inline Decoded decode_utf8(const uint8_t* p, size_t available) {
    if (p[0] < 0x80) return {p[0], 1, true};
    return decode_utf8_sequence(p, available);
}

// The bytes a code point takes in UTF-8.
size_t utf8_length(uint32_t code_point);

// Writes the code point's utf8_length bytes at `out` and returns the position after them.
uint8_t* encode_utf8(uint32_t code_point, uint8_t* out);
