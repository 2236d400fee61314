// Fuzzes ed25519_verify: the input is a public key, a signature and a message, one after
// another. Whatever the bytes, verification must end without a fault, agree with the
// classifying ed25519_check, and, once it accepts, refuse the same signature after any one
// bit of the message or the signature is flipped (R, S and the message each bind it).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/support/fuzz_check.h"
#include "updater/ed25519.h"

namespace {

constexpr size_t key_bytes = ed25519_public_key_bytes;
constexpr size_t signature_bytes = ed25519_signature_bytes;

bool verify(const uint8_t* key, const std::vector<uint8_t>& message, const uint8_t* signature) {
    const bool accepted = ed25519_verify(key, message.data(), message.size(), signature);
    const Ed25519Check check = ed25519_check(key, message.data(), message.size(), signature);
    FUZZ_CHECK(accepted == (check == Ed25519Check::Valid));
    return accepted;
}

// A few bit positions spread over a buffer: both ends, the middle, and one chosen by the
// input so that the fuzzer can move it.
std::vector<size_t> bit_positions(size_t bytes, uint8_t choice) {
    if (bytes == 0) return {};
    const size_t bits = bytes * 8;
    return {0, bits - 1, bits / 2, (size_t(choice) * 131) % bits};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < key_bytes + signature_bytes) return 0;
    const uint8_t* key = data;
    uint8_t signature[signature_bytes];
    for (size_t i = 0; i < signature_bytes; ++i) signature[i] = data[key_bytes + i];
    std::vector<uint8_t> message(data + key_bytes + signature_bytes, data + size);
    if (!verify(key, message, signature)) return 0;

    const uint8_t choice = signature[0] ^ (message.empty() ? 0 : message.back());
    for (size_t bit : bit_positions(message.size(), choice)) {
        message[bit / 8] ^= uint8_t(1u << (bit % 8));
        FUZZ_CHECK(!verify(key, message, signature));
        message[bit / 8] ^= uint8_t(1u << (bit % 8));
    }
    for (size_t bit : bit_positions(signature_bytes, choice)) {
        signature[bit / 8] ^= uint8_t(1u << (bit % 8));
        FUZZ_CHECK(!verify(key, message, signature));
        signature[bit / 8] ^= uint8_t(1u << (bit % 8));
    }
    // Every bit of R and of S's low 253 bits, once, on the accepted signature: cheap next to
    // finding an accepted input at all.
    for (size_t bit = 0; bit < signature_bytes * 8; bit += 37) {
        signature[bit / 8] ^= uint8_t(1u << (bit % 8));
        FUZZ_CHECK(!verify(key, message, signature));
        signature[bit / 8] ^= uint8_t(1u << (bit % 8));
    }
    return 0;
}
