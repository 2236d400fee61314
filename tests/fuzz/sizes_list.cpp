// Fuzzes the sizes list and the strict number rule behind it: the limit found for a path
// must be the reference's (first line of that path whose size parses), every size field
// must parse exactly as the reference rule says, and a formatted number parses back to
// itself.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "runtime/console.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "updater/manifest.h"
#include "updater/strict_number.h"

namespace {

constexpr uint64_t u64_max = std::numeric_limits<uint64_t>::max();
constexpr uint64_t u32_max = std::numeric_limits<uint32_t>::max();

void check_number(const std::string& field) {
    for (const uint64_t max_value : {u64_max, u32_max}) {
        uint64_t expected = 0;
        uint64_t parsed = 12345;
        const bool ok = reference_unsigned(field, max_value, expected);
        FUZZ_CHECK(parse_strict_unsigned(txt(field), max_value, parsed) == ok);
        FUZZ_CHECK(parsed == (ok ? expected : 12345));
        if (!ok) continue;
        char digits[decimal_bytes];
        const std::string formatted = str(format_decimal(parsed, digits));
        for (const std::string& again : {formatted, "+" + formatted}) {
            uint64_t value = 0;
            FUZZ_CHECK(parse_strict_unsigned(txt(again), max_value, value) && value == parsed);
        }
    }
}

// The reference answer for `path`: the first line for it whose size parses.
bool reference_limit(const std::vector<std::string>& lines, const std::string& path,
                     uint64_t& limit) {
    for (const std::string& line : lines) {
        const size_t space = line.find(' ');
        if (space == std::string::npos || line.substr(space + 1) != path) continue;
        if (reference_unsigned(line.substr(0, space), u64_max, limit)) return true;
    }
    return false;
}

void check_limit(Text sizes, const std::vector<std::string>& lines, const std::string& path) {
    uint64_t expected = 0;
    uint64_t limit = 777;
    const bool found = reference_limit(lines, path, expected);
    FUZZ_CHECK(size_limit_for(sizes, txt(path), limit) == found);
    FUZZ_CHECK(limit == (found ? expected : 777));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > sizes_list_bytes) return 0; // a longer list fails to read
    const Text sizes = utf8_prefix(data, size);
    const std::vector<std::string> lines = reference_lines(str(sizes));
    // Each lookup scans the whole list, so only the first lines are looked up.
    const size_t looked_up = lines.size() < 64 ? lines.size() : 64;
    for (size_t i = 0; i < looked_up; i++) {
        const size_t space = lines[i].find(' ');
        if (space == std::string::npos) continue;
        check_number(lines[i].substr(0, space));
        check_limit(sizes, lines, lines[i].substr(space + 1));
        check_limit(sizes, lines, lines[i].substr(space + 1) + "/");
    }
    check_limit(sizes, lines, "/system/kernel.bin");
    return 0;
}
