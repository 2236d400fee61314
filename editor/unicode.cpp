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

namespace {

constexpr uint32_t first_regional_indicator = 0x1F1E6;
constexpr uint32_t last_regional_indicator = 0x1F1FF;

// Zero-width code points that break between characters instead of joining them.
bool is_standalone_zero_width(uint32_t c) {
    return c == 0xAD || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x2060 && c <= 0x2064) ||
           c == 0xFEFF;
}

} // namespace

bool extends_character(uint32_t c) {
    if (c < 0x300) return false;
    return code_point_width(c) == 0 && !is_standalone_zero_width(c);
}

bool is_regional_indicator(uint32_t c) {
    return c >= first_regional_indicator && c <= last_regional_indicator;
}

uint64_t character_end(const uint32_t* points, uint64_t length, uint64_t col) {
    if (col >= length) return col;
    uint64_t i = col + 1;
    if (is_regional_indicator(points[col]) && i < length && is_regional_indicator(points[i])) i++;
    while (i < length && extends_character(points[i])) i++;
    return i;
}

// Regional indicators pair off from the start of their run, so one with an odd number of
// them right before it is the second of a pair.
uint64_t character_start(const uint32_t* points, uint64_t length, uint64_t col) {
    if (col >= length) return col;
    uint64_t j = col;
    while (j > 0 && extends_character(points[j])) j--;
    if (!is_regional_indicator(points[j])) return j;
    uint64_t run = j;
    while (run > 0 && is_regional_indicator(points[run - 1])) run--;
    return (j - run) % 2 == 1 ? j - 1 : j;
}

uint32_t walk_cells(CellWalk& walk, uint32_t c) {
    if (is_regional_indicator(c)) {
        walk.regional_open = !walk.regional_open;
        return walk.regional_open ? 2 : 0;
    }
    walk.regional_open = false;
    return code_point_width(c);
}
