// The installer's RandomSource: xorshift64 vectors, the GUID's version and variant bits,
// and how each use moves the state.
#include "installer/random_source.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Pins the generator behind the installer's GUIDs and serials to exact values. make_guid and
// make_serial take the counter readings as arguments, so their results and the state they leave
// can be fixed; new_guid reads the counter itself and is checked for its format bits and for
// variety. The state carries from one use to the next, as the serial test shows by starting where
// the GUID test ends.
std::string hex_of(const Guid& guid) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : guid.bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

TEST(XorshiftStep, GivesMarsagliasSequenceFor13_7_17) {
    // For input 1: the shift left by 13 gives 0x2001, the shift right by 7 gives 0x2041, and the
    // shift left by 17 gives 0x40822041.
    const struct {
        uint64_t in, out;
    } cases[] = {
        {1, 0x40822041},
        {0x40822041, 0x100041060c011441},
        {0x0123456789abcdef, 0x3f2800d6569e01b4},
    };
    for (const auto& c : cases) EXPECT_EQ(xorshift_step(c.in), c.out) << c.in;
}

// Zero is the one state xorshift never leaves: whatever the clock reads, even 0, the
// source must not start there, or every GUID and serial after would be the same.
TEST(SeededRandomSource, NeverStartsWhereTheSequenceStandsStill) {
    for (const uint64_t ticks :
         {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{1} << 63, ~uint64_t{0}}) {
        RandomSource random = seeded_random_source(ticks);
        std::set<uint32_t> serials;
        for (int i = 0; i < 100; i++) serials.insert(make_serial(random, 0));
        EXPECT_EQ(serials.size(), 100u) << ticks;
    }
}

TEST(MakeGuid, TakesBothCounterReadingsAndLeavesTheSecondHalfAsState) {
    RandomSource random{0x1234567};
    const Guid guid = make_guid(random, 0x1111, 0x2222);
    EXPECT_EQ(hex_of(guid), "5ecfc6bdd1464840a6bfe5cdd83094a3");
    // The state's bytes, lowest first, are the GUID's last eight: a6 bf e5 and so on.
    EXPECT_EQ(random.state, 0xa39430d8cde5bfa6u);
}

TEST(MakeSerial, IsTheLowHalfOfTheNextState) {
    RandomSource random{0xa39430d8cde5bfa6};
    EXPECT_EQ(make_serial(random, 0x3333), 0x3117c2ccu);
    EXPECT_EQ(random.state, 0x4ba95e293117c2ccu);
}

TEST(NewGuid, AlwaysReadsAsVersion4WithTheRfc4122Variant) {
    RandomSource random = seeded_random_source(1);
    for (int i = 0; i < 1000; i++) {
        const Guid guid = new_guid(random);
        // The third group is stored little-endian, so its leading digit is in byte 7, not 6.
        EXPECT_EQ(guid.bytes[7] >> 4, 4) << i;      // third group begins with 4
        EXPECT_EQ(guid.bytes[8] & 0xC0, 0x80) << i; // fourth group begins with 8, 9, A or B
    }
    uint64_t a = 0xFFFFFFFFFFFFFFFF;
    for (uint64_t tsc : {uint64_t(0), uint64_t(1), a}) {
        RandomSource r{a};
        const Guid guid = make_guid(r, tsc, ~tsc);
        EXPECT_EQ(guid.bytes[7] >> 4, 4);
        EXPECT_EQ(guid.bytes[8] & 0xC0, 0x80);
    }
}

TEST(NewGuid, DiffersBetweenRunsWithTheSameSeed) {
    std::set<std::string> seen;
    for (int run = 0; run < 100; run++) {
        RandomSource random = seeded_random_source(42);
        seen.insert(hex_of(new_guid(random)));
    }
    // Two runs may read close counter values, so a few repeats are tolerated.
    EXPECT_GT(seen.size(), 90u);
}

} // namespace
