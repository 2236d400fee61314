// Property lookups: a binary search over sorted inclusive ranges. ASCII, which is nearly
// every character of source code, is answered before the search.
#include "editor/unicode.h"

#include <stddef.h>

#include "editor/unicode_tables.h"
#include "editor/width_tables.h"

namespace {

template <size_t count>
bool in_ranges(const CodePointRange (&ranges)[count], uint32_t c) {
    size_t low = 0;
    size_t high = count;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (c < ranges[middle].first) {
            high = middle;
        } else if (c > ranges[middle].last) {
            low = middle + 1;
        } else {
            return true;
        }
    }
    return false;
}

bool is_ascii_letter(uint32_t c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

} // namespace

bool is_alphabetic(uint32_t c) {
    if (c < 0x80) return is_ascii_letter(c);
    return in_ranges(alphabetic_ranges, c);
}

bool is_numeric(uint32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return in_ranges(numeric_ranges, c);
}

bool is_uppercase(uint32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return in_ranges(uppercase_ranges, c);
}

uint32_t code_point_width(uint32_t c) {
    // Below the combining diacritical marks only the soft hyphen takes no cell.
    if (c < 0x300) return c == 0xAD ? 0 : 1;
    if (in_ranges(zero_width_ranges, c)) return 0;
    return in_ranges(wide_ranges, c) ? 2 : 1;
}

bool is_invisible(uint32_t c) {
    if (c < 0x300) return c == 0xAD;
    return in_ranges(invisible_ranges, c);
}
