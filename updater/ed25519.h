// Strict, cofactorless Ed25519 verification (RFC 8032 §5.1.7, pure variant, no context):
// six tests in order, the first that fails decides. Verification sees only public data, so
// it runs in variable time; what it guarantees is an exact answer on every edge case.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t ed25519_public_key_bytes = 32;
inline constexpr size_t ed25519_signature_bytes = 64;

// Which of the six tests refused a signature, in the order they run.
enum class Ed25519Check : uint8_t {
    Valid,
    KeyNotAPoint,       // 1. A does not decode (RFC 8032 §5.1.3)
    ScalarNotCanonical, // 2. S >= L
    RNotAPoint,         // 3. R does not decode
    SmallOrder,         // 4. [8]R or [8]A is the neutral element
    // 5 computes k = SHA-512(R || A || M) mod L and cannot fail.
    EquationFails, // 6. the encoding of [S]B - [k]A differs from R
};

Ed25519Check ed25519_check(const uint8_t public_key[ed25519_public_key_bytes],
                           const uint8_t* message, size_t message_length,
                           const uint8_t signature[ed25519_signature_bytes]);

bool ed25519_verify(const uint8_t public_key[ed25519_public_key_bytes], const uint8_t* message,
                    size_t message_length, const uint8_t signature[ed25519_signature_bytes]);
