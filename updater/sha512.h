// SHA-512 (FIPS 180-4): the incremental state and its init, update and finish. Only the
// Ed25519 verifier uses it, to hash R, A and the message. Two block functions, chosen at
// run time with CPUID: one for the x86-64 baseline, and one for AVX2 with BMI2 that runs
// the message schedules of two blocks in one set of vectors (and rorx in the rounds); tests
// hold the two to each other.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t sha512_bytes = 64;
inline constexpr size_t sha512_block_bytes = 128;

struct Sha512 {
    uint64_t state[8];
    uint8_t block[sha512_block_bytes];
    size_t buffered_bytes;
    // The length is kept in bytes; FIPS 180-4 wants it in bits as a 128-bit number, whose
    // top bits come from this count's top three bits.
    uint64_t total_bytes;
};

void sha512_init(Sha512& hash);
void sha512_update(Sha512& hash, const uint8_t* data, size_t length);
void sha512_finish(Sha512& hash, uint8_t digest[sha512_bytes]);

// The compression function over `count` consecutive 128-byte blocks, in the form this
// processor runs best, and each form by itself.
void sha512_blocks(uint64_t state[8], const uint8_t* blocks, size_t count);
void sha512_blocks_baseline(uint64_t state[8], const uint8_t* blocks, size_t count);
// Only valid where sha512_has_avx2_bmi2() is true.
void sha512_blocks_avx2_bmi2(uint64_t state[8], const uint8_t* blocks, size_t count);
bool sha512_has_avx2_bmi2();

// Exposed so a test can derive them again from the cube and square roots of the primes.
extern const uint64_t sha512_round_constants[80];
extern const uint64_t sha512_initial_state[8];
