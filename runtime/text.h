// Texts: UTF-8 byte strings passed as pointer and length, never zero-terminated, and the
// helpers every program uses on them. Nothing here copies a text to inspect it: the
// helpers return sub-ranges of their input.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Text {
    const char* data = nullptr;
    size_t length = 0;

    constexpr Text() = default;
    constexpr Text(const char* bytes, size_t count) : data(bytes), length(count) {}
    // Only string literals and other constants convert implicitly, so a half-filled
    // buffer can never pass for a text by accident.
    template <size_t N>
    consteval Text(const char (&literal)[N]) : data(literal), length(N - 1) {}

    constexpr uint8_t byte(size_t i) const { return static_cast<uint8_t>(data[i]); }
    constexpr bool empty() const { return length == 0; }
};

// Makes a text of raw bytes (a file's content, a buffer a kernel call filled).
inline Text text_of(const uint8_t* bytes, size_t count) {
    return Text(reinterpret_cast<const char*>(bytes), count);
}

bool text_equal(Text a, Text b);
bool starts_with(Text text, Text prefix);
bool ends_with(Text text, Text suffix);
// The bytes from `start` on, at most `count` of them; panics when `start` is past the end.
Text text_slice(Text text, size_t start, size_t count = SIZE_MAX);
// Index of the first `byte` at or after `from`, or text.length when there is none.
size_t find_byte(Text text, uint8_t byte, size_t from = 0);

// ASCII letters in lower case, every other byte as it is: names on FAT, HTTP field names
// and hexadecimal digits compare this way.
constexpr uint8_t fold_ascii(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}
bool equal_ignoring_case(Text a, Text b);

// One UTF-8 character. Valid sequences follow RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF, nothing cut off by the end of the bytes.
inline constexpr uint32_t replacement_character = 0xFFFD;

// Eight bytes, so that it comes back in a register: whole files are decoded through it.
struct Decoded {
    uint32_t code_point; // U+FFFD for an invalid sequence
    uint8_t length;      // bytes used: the sequence, or the maximal invalid subpart
    bool valid;
};

// The character at p (available >= 1 bytes), or U+FFFD for the maximal subpart of an
// invalid sequence there: the longest run of bytes that begins a well-formed sequence, or
// the single byte when none does (the Unicode standard's practice for substituting
// replacement characters). The ASCII case is inline: whole files are decoded byte by byte.
Decoded decode_utf8_sequence(const uint8_t* p, size_t available);
inline Decoded decode_utf8(const uint8_t* p, size_t available) {
    if (p[0] < 0x80) return {p[0], 1, true};
    return decode_utf8_sequence(p, available);
}

// The longest prefix that is valid UTF-8.
Text utf8_prefix(const uint8_t* bytes, size_t length);
inline Text utf8_prefix(Text text) {
    return utf8_prefix(reinterpret_cast<const uint8_t*>(text.data), text.length);
}

// Unicode White_Space removed from both ends, or from the start only. Both expect valid
// UTF-8 and stop at anything that is not a white-space character.
bool is_white_space(uint32_t code_point);
Text trim_white_space(Text text);
Text trim_start(Text text);

// Copies the pieces one after another into the buffer; what does not fit is dropped
// silently, and a character cut by the capacity is dropped with it.
Text join_into(char* buffer, size_t capacity, const Text* pieces, size_t count);
// join_into(buffer, sizeof buffer, {root, "/system/version.txt"})
template <size_t N>
Text join_into(char* buffer, size_t capacity, const Text (&pieces)[N]) {
    return join_into(buffer, capacity, pieces, N);
}

// The lines of a text, in order: `while (lines.next(line))`. A line ends at "\n", a "\r"
// just before it goes with it, and a final "\n" has no empty line after it.
struct LineSplitter {
    Text rest;
    bool next(Text& line);
};
inline LineSplitter split_lines(Text text) {
    return LineSplitter{text};
}

// At most `max_fields` fields separated by single `separator` bytes; the last field
// takes the whole rest of the text. Returns how many fields were stored.
size_t split_fields(Text text, uint8_t separator, Text* fields, size_t max_fields);

// Parses an unsigned decimal of the whole text; false for an empty text, any other byte,
// or a value above UINT64_MAX.
bool parse_decimal(Text text, uint64_t& value);
