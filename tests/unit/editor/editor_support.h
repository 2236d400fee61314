// Helpers for the editor's unit tests: code point vectors on the editor heap made from
// UTF-8 literals, buffers made from file texts, and their text read back.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/highlight_cache.h"
#include "editor/text_file.h"

// UTF-8 (valid) to code points.
inline std::u32string decode(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t c = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; k++) c = (c << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

inline std::string encode(const std::u32string& s) {
    std::string out;
    for (const char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A code point vector on the editor heap; the caller frees it.
inline Vector<uint32_t> points_of(const std::string& utf8) {
    Vector<uint32_t> v;
    for (const char32_t c : decode(utf8)) vector_push(v, static_cast<uint32_t>(c));
    return v;
}

inline std::string utf8_of(const Vector<uint32_t>& v) {
    return encode(std::u32string(v.data, v.data + v.length));
}

inline Text text_of(const std::string& s) {
    return Text(s.data(), s.size());
}

inline Buffer buffer_of(const std::string& text, const std::string& path = "file.txt") {
    return new_buffer(text_of(path), text_of(text));
}

// The lines of a buffer as UTF-8 strings.
inline std::vector<std::string> lines_of(const Buffer& buffer) {
    std::vector<std::string> out;
    for (const Line* line : buffer.lines) out.push_back(utf8_of(line->code_points));
    return out;
}

// A cache that reaches `entries` entries (filled with the file start state).
inline HighlightCache cache_with(uint64_t entries) {
    HighlightCache cache;
    highlight_cache_reset(cache);
    while (cache.states.length < entries) vector_push(cache.states, file_start_state);
    return cache;
}
