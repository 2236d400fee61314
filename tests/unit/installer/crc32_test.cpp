// The GPT's CRC-32: known check values first, then the bitwise code against a table made
// here from the polynomial.
#include "installer/crc32.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Checks crc32 in two ways, against well-known check values and against a table-driven computation
// with the same polynomial; both go through crc_of, which takes the bytes by length, so zero bytes
// count.
uint32_t crc_of(const std::string& s) {
    return crc32(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(Crc32, GivesTheKnownCheckValues) {
    const struct {
        std::string input;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {std::string(32, '\0'), 0x190A55AD},
        {std::string(32, '\xFF'), 0xFF6CAB0B},
    };
    for (const auto& c : cases) EXPECT_EQ(crc_of(c.input), c.crc) << c.input;
}

TEST(Crc32, AgreesWithATableDrivenCrcOverTheWholeEntryArraySize) {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        // The low bit decides, so this is the bit-reversed form that shifts right.
        for (int k = 0; k < 8; k++) c = c & 1 ? crc32_polynomial ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    std::string bytes(16384, '\0');
    // i >> 7 adds one more every 128 bytes, so the pattern doesn't repeat every 256.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 131 + (i >> 7));
    for (size_t length : {1u, 91u, 92u, 512u, 16384u}) {
        uint32_t c = 0xFFFFFFFF;
        // Starts from all ones; the expected value is the complement at the end.
        for (size_t i = 0; i < length; i++) c = table[(c ^ uint8_t(bytes[i])) & 0xFF] ^ (c >> 8);
        EXPECT_EQ(crc_of(bytes.substr(0, length)), ~c) << length;
    }
}

} // namespace
