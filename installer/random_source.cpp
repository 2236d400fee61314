// xorshift64 stirred with the time-stamp counter.
#include "installer/random_source.h"

#include "runtime/byte_order.h"

namespace {

// Bits 63..60 of the first half become 0100: byte 7 carries the version nibble 4.
constexpr uint64_t version_mask = 0xF000000000000000;
constexpr uint64_t version_4 = 0x4000000000000000;
// Bits 7..6 of the second half become 10: byte 8 carries the RFC 4122 variant.
constexpr uint64_t variant_mask = 0xC0;
constexpr uint64_t variant_rfc4122 = 0x80;

uint64_t time_stamp_counter() {
    return __builtin_ia32_rdtsc();
}

} // namespace

uint64_t xorshift_step(uint64_t x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

RandomSource seeded_random_source(uint64_t ticks) {
    return RandomSource{ticks | 1};
}

Guid make_guid(RandomSource& random, uint64_t first_tsc, uint64_t second_tsc) {
    const uint64_t a = xorshift_step(first_tsc ^ random.state);
    const uint64_t b = xorshift_step(second_tsc ^ a);
    random.state = b;
    Guid guid;
    store64_le(guid.bytes, (a & ~version_mask) | version_4);
    store64_le(guid.bytes + 8, (b & ~variant_mask) | variant_rfc4122);
    return guid;
}

uint32_t make_serial(RandomSource& random, uint64_t tsc) {
    random.state = xorshift_step(tsc ^ random.state);
    return static_cast<uint32_t>(random.state);
}

Guid new_guid(RandomSource& random) {
    const uint64_t first = time_stamp_counter();
    return make_guid(random, first, time_stamp_counter());
}

uint32_t new_serial(RandomSource& random) {
    return make_serial(random, time_stamp_counter());
}
