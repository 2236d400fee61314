// UTF-8 encoding of the code points the editor keeps.
#include "editor/utf8.h"

#include "editor/unicode.h"

size_t utf8_length(uint32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

uint8_t* encode_utf8(uint32_t c, uint8_t* out) {
    const size_t length = utf8_length(c);
    if (length == 1) {
        *out = static_cast<uint8_t>(c);
        return out + 1;
    }
    // The lead byte carries the length in its high bits, each later byte six bits of c.
    constexpr uint8_t lead_marks[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (size_t i = length - 1; i > 0; i--) {
        out[i] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<uint8_t>(lead_marks[length] | c);
    return out + length;
}

Text first_characters(Text text, uint64_t limit) {
    uint64_t count = 0;
    for (size_t i = 0; i < text.length; i++) {
        if (!is_continuation_byte(text.byte(i)) && count++ == limit) return Text(text.data, i);
    }
    return text;
}

size_t without_last_character(const uint8_t* text, size_t length) {
    size_t start = 0;       // of the last character so far
    bool pair_open = false; // the last code point was the first regional indicator of a pair
    for (size_t i = 0; i < length;) {
        const Decoded d = decode_utf8(text + i, length - i);
        const bool regional = is_regional_indicator(d.code_point);
        const bool joins = i > 0 && (extends_character(d.code_point) || (regional && pair_open));
        if (!joins) start = i;
        pair_open = regional && !(joins && pair_open);
        i += d.length;
    }
    return start;
}
