// UTF-8 decoding with replacement and encoding. Valid sequences follow RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF.
#include "editor/utf8.h"

Decoded decode_utf8_sequence(const uint8_t* p, size_t available) {
    const uint8_t lead = p[0];
    if (lead < 0x80) return {lead, 1, true};
    size_t length;
    uint8_t low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;  // no overlong forms
        if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return {replacement_character, 1, false};
    }
    uint32_t c = lead & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        const uint8_t lower = i == 1 ? low : 0x80;
        const uint8_t upper = i == 1 ? high : 0xBF;
        if (i >= available || p[i] < lower || p[i] > upper) {
            return {replacement_character, i, false};
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    return {c, length, true};
}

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
    while (length > 0 && is_continuation_byte(text[length - 1])) length--;
    return length > 0 ? length - 1 : 0;
}
