// Fuzzes the signature file check. Any file whose length is not a whole number of
// signatures is refused; a known good signature (RFC 8032 §7.1 TEST 2) behind any number
// of other 64-byte signatures is found; and no signature file at all makes a changed
// message acceptable.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/support/fuzz_check.h"
#include "updater/manifest.h"

namespace {

constexpr size_t signature_bytes = ed25519_signature_bytes;

// RFC 8032 §7.1 TEST 2: the message is the one byte 0x72.
constexpr uint8_t test_key[update_key_bytes] = {
    0x3d, 0x40, 0x17, 0xc3, 0xe8, 0x43, 0x89, 0x5a, 0x92, 0xb7, 0x0a, 0xa7, 0x4d, 0x1b, 0x7e, 0xbc,
    0x9c, 0x98, 0x2c, 0xcf, 0x2e, 0xc4, 0x96, 0x8c, 0xc0, 0xcd, 0x55, 0xf1, 0x2a, 0xf4, 0x66, 0x0c};
constexpr char test_signature[signature_bytes + 1] =
    "\x92\xa0\x09\xa9\xf0\xd4\xca\xb8\x72\x0e\x82\x0b\x5f\x64\x25\x40"
    "\xa2\xb2\x7b\x54\x16\x50\x3f\x8f\xb3\x76\x22\x23\xeb\xdb\x69\xda"
    "\x08\x5a\xc1\xe4\x3e\x15\x99\x6e\x45\x8f\x36\x13\xd0\xf1\x1d\x8c"
    "\x38\x7b\x2e\xae\xb4\x30\x2a\xee\xb0\x0d\x29\x16\x12\xbb\x0c\x00";
const std::string test_message = "\x72";

Verdict verify(const std::string& message, const std::string& signatures) {
    return verify_manifest_signature(txt(message), txt(signatures), test_key);
}

} // namespace

// Input: one byte that picks the layout, then the signature file, then the message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t layout = data[0];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t file_length =
        rest.size() < signature_file_bytes ? rest.size() : signature_file_bytes;
    const std::string file = rest.substr(0, file_length);
    const std::string message = rest.substr(file_length);
    const std::string good(test_signature, signature_bytes);

    if (file.empty() || file.size() % signature_bytes != 0) {
        FUZZ_CHECK(verify(message, file) == Verdict::Refused);
    }
    // Up to three of the fuzzed signatures in front of the good one: still accepted.
    const size_t in_front = std::min<size_t>(layout % 4, file.size() / signature_bytes);
    const std::string front = file.substr(0, in_front * signature_bytes);
    FUZZ_CHECK(verify(test_message, front + good) == Verdict::Accepted);
    // A stray byte count after whole signatures refuses the file unseen.
    FUZZ_CHECK(verify(test_message, front + good + std::string(1 + layout % 63, '\0')) ==
               Verdict::Refused);
    // The good signature does not cover any other message.
    if (message != test_message) {
        FUZZ_CHECK(verify(message, front + good) == Verdict::Refused);
    }
    return 0;
}
