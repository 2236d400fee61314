// SHA-256 (FIPS 180-4): the incremental state and its init, update and finish. The block
// function has a portable form and one built on the x86 SHA extensions; the faster one is
// chosen at run time with CPUID, and both stay callable so tests can hold them to each other.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t sha256_bytes = 32;
inline constexpr size_t sha256_block_bytes = 64;

struct Sha256 {
    uint32_t state[8];
    uint8_t block[sha256_block_bytes];
    size_t buffered_bytes;
    uint64_t total_bytes;
};

void sha256_init(Sha256& hash);
void sha256_update(Sha256& hash, const uint8_t* data, size_t length);
void sha256_finish(Sha256& hash, uint8_t digest[sha256_bytes]);

// The compression function over `count` consecutive 64-byte blocks.
void sha256_blocks_portable(uint32_t state[8], const uint8_t* blocks, size_t count);
// Only valid where sha256_has_sha_ni() is true.
void sha256_blocks_sha_ni(uint32_t state[8], const uint8_t* blocks, size_t count);
// SHA extensions plus the SSSE3 and SSE4.1 shuffles that the SHA-NI path uses.
bool sha256_has_sha_ni();

// The round constants and initial chaining words, exposed so a test can derive them again
// from the cube and square roots of the first primes.
extern const uint32_t sha256_round_constants[64];
extern const uint32_t sha256_initial_state[8];
