// Text helpers: UTF-8 validity, White_Space trimming, joining into fixed buffers and
// splitting the kernel's line- and blank-separated answers.
#include "runtime/text.h"

#include "runtime/panic.h"
#include "runtime/white_space_table.h"

namespace {

constexpr uint64_t high_bits = 0x8080808080808080ull;

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// Decodes the character at `at`; `length` receives its byte count. A byte that starts no
// valid sequence stands for itself, one byte long.
uint32_t decode_at(Text text, size_t at, size_t& length) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data) + at;
    const Decoded d = decode_utf8(p, text.length - at);
    length = d.valid ? d.length : 1;
    return d.valid ? d.code_point : p[0];
}

// The start of the character that ends just before `end`.
size_t previous_start(Text text, size_t end) {
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (text.byte(start) & 0xC0) == 0x80) start--;
    return start;
}

} // namespace

bool text_equal(Text a, Text b) {
    return a.length == b.length &&
           (a.length == 0 || __builtin_memcmp(a.data, b.data, a.length) == 0);
}

bool equal_ignoring_case(Text a, Text b) {
    if (a.length != b.length) return false;
    for (size_t i = 0; i < a.length; i++) {
        if (fold_ascii(a.byte(i)) != fold_ascii(b.byte(i))) return false;
    }
    return true;
}

bool starts_with(Text text, Text prefix) {
    return text.length >= prefix.length && text_equal(Text(text.data, prefix.length), prefix);
}

bool ends_with(Text text, Text suffix) {
    return text.length >= suffix.length &&
           text_equal(Text(text.data + text.length - suffix.length, suffix.length), suffix);
}

Text text_slice(Text text, size_t start, size_t count) {
    if (start > text.length) panic();
    const size_t rest = text.length - start;
    return Text(text.data + start, count < rest ? count : rest);
}

size_t find_byte(Text text, uint8_t byte, size_t from) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data);
    size_t i = from;
    // Sixteen bytes at a time with SSE2, which every x86-64 processor has: compare all of
    // them with the byte and take the first set bit of the mask.
    typedef char Bytes16 __attribute__((vector_size(16)));
    const Bytes16 pattern = Bytes16{} + static_cast<char>(byte);
    for (; i + 16 <= text.length; i += 16) {
        Bytes16 chunk;
        __builtin_memcpy(&chunk, p + i, sizeof chunk);
        const int mask = __builtin_ia32_pmovmskb128(chunk == pattern);
        if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    for (; i < text.length; i++) {
        if (p[i] == byte) return i;
    }
    return text.length;
}

// Each length is spelled out rather than looped over: whole files are decoded through here.
Decoded decode_utf8_sequence(const uint8_t* p, size_t available) {
    constexpr Decoded invalid_lead = {replacement_character, 1, false};
    const auto continues = [&](size_t i) { return i < available && (p[i] & 0xC0) == 0x80; };
    const uint32_t lead = p[0];
    if (lead < 0x80) return {lead, 1, true};
    if (lead < 0xC2) return invalid_lead; // a continuation byte, or an overlong two-byte form
    if (lead < 0xE0) {
        if (!continues(1)) return invalid_lead;
        return {(lead & 0x1F) << 6 | (p[1] & 0x3Fu), 2, true};
    }
    // The allowed range of the second byte: no overlong forms, no surrogates, nothing above
    // U+10FFFF.
    const uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (lead > 0xF4 || available < 2 || p[1] < low || p[1] > high) return invalid_lead;
    if (!continues(2)) return {replacement_character, 2, false};
    if (lead < 0xF0) {
        return {(lead & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu), 3, true};
    }
    if (!continues(3)) return {replacement_character, 3, false};
    return {(lead & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu), 4,
            true};
}

Text utf8_prefix(const uint8_t* bytes, size_t length) {
    size_t i = 0;
    while (i < length) {
        // Runs of ASCII are checked eight bytes at a time.
        if (i + 8 <= length && (load64(bytes + i) & high_bits) == 0) {
            i += 8;
            continue;
        }
        const Decoded d = decode_utf8(bytes + i, length - i);
        if (!d.valid) break;
        i += d.length;
    }
    return text_of(bytes, i);
}

bool is_white_space(uint32_t c) {
    for (const WhiteSpaceRange& range : white_space_ranges) {
        if (c < range.first) return false;
        if (c <= range.last) return true;
    }
    return false;
}

Text trim_start(Text text) {
    size_t start = 0;
    while (start < text.length) {
        size_t n;
        if (!is_white_space(decode_at(text, start, n))) break;
        start += n;
    }
    return Text(text.data + start, text.length - start);
}

Text trim_white_space(Text text) {
    text = trim_start(text);
    size_t end = text.length;
    while (end > 0) {
        const size_t start = previous_start(text, end);
        size_t n;
        const uint32_t c = decode_at(text, start, n);
        if (start + n != end || !is_white_space(c)) break;
        end = start;
    }
    return Text(text.data, end);
}

Text join_into(char* buffer, size_t capacity, const Text* pieces, size_t count) {
    size_t used = 0;
    for (size_t i = 0; i < count && used < capacity; i++) {
        const size_t room = capacity - used;
        const size_t n = pieces[i].length < room ? pieces[i].length : room;
        if (n != 0) __builtin_memcpy(buffer + used, pieces[i].data, n);
        used += n;
    }
    return utf8_prefix(reinterpret_cast<const uint8_t*>(buffer), used);
}

bool LineSplitter::next(Text& line) {
    if (rest.length == 0) return false;
    const size_t end = find_byte(rest, '\n');
    if (end == rest.length) {
        line = rest;
        rest = Text(rest.data + rest.length, 0);
        return true;
    }
    size_t line_end = end;
    if (line_end > 0 && rest.byte(line_end - 1) == '\r') line_end--;
    line = Text(rest.data, line_end);
    rest = Text(rest.data + end + 1, rest.length - end - 1);
    return true;
}

size_t split_fields(Text text, uint8_t separator, Text* fields, size_t max_fields) {
    if (max_fields == 0) return 0;
    size_t count = 0;
    size_t start = 0;
    while (count + 1 < max_fields) {
        const size_t end = find_byte(text, separator, start);
        if (end == text.length) break;
        fields[count++] = Text(text.data + start, end - start);
        start = end + 1;
    }
    fields[count++] = Text(text.data + start, text.length - start);
    return count;
}

bool parse_decimal(Text text, uint64_t& value) {
    if (text.length == 0) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < text.length; i++) {
        const uint8_t c = text.byte(i);
        if (c < '0' || c > '9') return false;
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v))
            return false;
    }
    value = v;
    return true;
}
