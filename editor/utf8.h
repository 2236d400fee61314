// UTF-8 (RFC 3629) between file bytes and the code points of lines: decoding with
// replacement characters (runtime/text.h), as files are read, and encoding, as they are
// written and drawn; and the byte-level questions the editor asks of UTF-8 texts (where
// characters start, how many a text holds).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/text.h"

// The bytes a code point takes in UTF-8.
size_t utf8_length(uint32_t code_point);

// Writes the code point's utf8_length bytes at `out` and returns the position after them.
uint8_t* encode_utf8(uint32_t code_point, uint8_t* out);

// ---------------------------------------------------------------------------------------
// Bytes of UTF-8 texts

inline constexpr bool is_continuation_byte(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// The continuation bytes that follow a lead byte of a well-formed sequence; 0 for a byte
// that leads nothing.
inline constexpr uint8_t continuations_after(uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return 1;
    if (byte >= 0xE0 && byte <= 0xEF) return 2;
    if (byte >= 0xF0 && byte <= 0xF4) return 3;
    return 0;
}

// Characters (not bytes) of a UTF-8 text.
inline constexpr uint64_t utf8_characters(Text text) {
    uint64_t count = 0;
    for (size_t i = 0; i < text.length; i++) count += !is_continuation_byte(text.byte(i));
    return count;
}

// The text cut after at most `limit` characters.
Text first_characters(Text text, uint64_t limit);

// The length of the text without its last character: all the bytes of a base with its
// combining marks, or of a flag.
size_t without_last_character(const uint8_t* text, size_t length);
