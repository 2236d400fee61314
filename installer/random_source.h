// The installer's pseudo-random numbers: xorshift64 seeded from clock_ticks and
// stirred with the time-stamp counter at every use, so two runs differ even when their
// seeds agree. It makes the GPT's GUIDs, the FAT volume ID and the ext3 UUID.
#pragma once

#include <stdint.h>

struct RandomSource {
    uint64_t state; // never zero: seeded with bit 0 set
};

// 16 bytes as the GPT stores them: a version-4 GUID with the RFC 4122 variant.
struct Guid {
    uint8_t bytes[16];
};

// Marsaglia's xorshift64 with the shift triple 13, 7, 17.
uint64_t xorshift_step(uint64_t x);

// The seed made from clock_ticks: its lowest bit set.
RandomSource seeded_random_source(uint64_t ticks);

// The pure cores, given the counter readings; the others read the counter themselves.
Guid make_guid(RandomSource& random, uint64_t first_tsc, uint64_t second_tsc);
uint32_t make_serial(RandomSource& random, uint64_t tsc);
Guid new_guid(RandomSource& random);
uint32_t new_serial(RandomSource& random);
