// What the fuzz targets share: a check that stops the run with the failed condition, and
// the conversions between fuzz input, texts and strings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/text.h"

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

inline std::string str(Text t) {
    return std::string(t.data, t.length);
}
inline Text txt(const std::string& s) {
    return Text(s.data(), s.size());
}

// True when `inner` is a sub-range of `outer` (an empty text may sit at its very end).
inline bool lies_within(Text inner, Text outer) {
    return inner.data >= outer.data && inner.length <= outer.length &&
           inner.data - outer.data <= static_cast<ptrdiff_t>(outer.length - inner.length);
}

// The lines of a text by the manifest rules, written out plainly as the reference the
// targets hold the parsers to.
inline std::vector<std::string> reference_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        const size_t next = end + 1;
        if (end > start && text[end - 1] == '\r') end--;
        lines.push_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

// The strict unsigned number rule, reference form: "+"?, digits, at most `max_value`.
inline bool reference_unsigned(const std::string& text, uint64_t max_value, uint64_t& value) {
    size_t i = !text.empty() && text[0] == '+' ? 1 : 0;
    if (i == text.size()) return false;
    unsigned __int128 v = 0;
    for (; i < text.size(); i++) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
        if (v > max_value) return false;
    }
    value = static_cast<uint64_t>(v);
    return true;
}
