// Ed25519 verifications per second for bench/ed25519_bench.py: the RFC 8032 §7.1
// "SHA(abc)" vector (a 64-byte message) verified over and over; prints "verify N/s".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "updater/ed25519.h"

namespace {

// Takes two digits per step, so "ec17" becomes 0xec, 0x17. An odd last digit is dropped, and
// std::stoul throws when a pair does not start with a number.
std::vector<uint8_t> bytes_of_hex(const char* hex) {
    std::vector<uint8_t> bytes;
    // hex[i] is tested first, so hex[i + 1] is never read beyond the terminator.
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        bytes.push_back(uint8_t(std::stoul(std::string(hex + i, 2), nullptr, 16)));
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    // The vector is decoded before the clock starts, which keeps parsing and allocation out of the
    // rate.
    const auto key =
        bytes_of_hex("ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf");
    const auto message =
        bytes_of_hex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    const auto signature =
        bytes_of_hex("dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
                     "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704");
    int accepted = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        // Key and signature are passed without lengths, so their literals must decode to the full
        // 32 and 64 bytes.
        accepted += ed25519_verify(key.data(), message.data(), message.size(), signature.data());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One refusal is enough to withhold the rate, since refusing can take less work than
    // accepting.
    if (accepted != count) {
        std::fprintf(stderr, "ed25519_speed: the vector was refused\n");
        return 1;
    }
    std::printf("verify %.0f/s\n", count / seconds);
    return 0;
}
