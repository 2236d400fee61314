// Digest throughput driver for bench/digest_bench.py, in MB/s (10^6 bytes per second):
//   digest_speed buffer            SHA-256 (SHA-NI and portable) and SHA-512 over a 256 MiB
//                                  buffer in memory, the median of three passes each
//   digest_speed file-sha256 FILE  hash_file on FILE through the updater's 64 KiB buffer
//   digest_speed file-sha512 FILE  SHA-512 of FILE read the same way
// Each line is "name MB/s"; file runs also print the digest so the script can check it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/kernel.h"
#include "updater/digest.h"
#include "updater/sha256.h"
#include "updater/sha512.h"

namespace {

constexpr size_t buffer_bytes = size_t(256) << 20;
constexpr size_t io_buffer_bytes = 65536;
uint8_t io_buffer[io_buffer_bytes];

template <typename Body>
double median_megabytes_per_second(size_t bytes, Body body) {
    std::vector<double> rates;
    for (int pass = 0; pass < 3; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rates.push_back(double(bytes) / seconds / 1e6);
    }
    std::sort(rates.begin(), rates.end());
    return rates[1];
}

// Keeps the compiler from dropping a digest nobody reads.
volatile uint32_t sink;

int buffer_figures() {
    std::vector<uint8_t> data(buffer_bytes);
    std::mt19937_64 random(1);
    for (size_t i = 0; i < data.size(); i += 8) {
        const uint64_t r = random();
        std::memcpy(&data[i], &r, 8);
    }
    const size_t blocks256 = buffer_bytes / sha256_block_bytes;
    if (sha256_has_sha_ni()) {
        std::printf("sha256_sha_ni %.1f\n", median_megabytes_per_second(buffer_bytes, [&] {
                        uint32_t state[8] = {};
                        sha256_blocks_sha_ni(state, data.data(), blocks256);
                        sink = state[0];
                    }));
    }
    std::printf("sha256_portable %.1f\n", median_megabytes_per_second(buffer_bytes, [&] {
                    uint32_t state[8] = {};
                    sha256_blocks_portable(state, data.data(), blocks256);
                    sink = state[0];
                }));
    std::printf("sha512 %.1f\n", median_megabytes_per_second(buffer_bytes, [&] {
                    Sha512 hash;
                    sha512_init(hash);
                    sha512_update(hash, data.data(), data.size());
                    uint8_t digest[sha512_bytes];
                    sha512_finish(hash, digest);
                    sink = digest[0];
                }));
    return 0;
}

std::string hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

int file_sha256(const char* path) {
    const FileDigest digest = hash_file(Text(path, std::strlen(path)), io_buffer, io_buffer_bytes);
    if (digest.kind != FileDigestKind::Digest) {
        std::fprintf(stderr, "digest_speed: cannot hash %s\n", path);
        return 1;
    }
    std::printf("%.*s\n", int(digest_text_bytes), digest.hex);
    return 0;
}

int file_sha512(const char* path) {
    const Result<uint64_t> handle = kernel::open(Text(path, std::strlen(path)), OpenMode::Read);
    if (!handle.ok()) return 1;
    Sha512 hash;
    sha512_init(hash);
    for (;;) {
        const Result<uint64_t> got = kernel::read(handle.value, io_buffer, io_buffer_bytes);
        if (!got.ok()) return 1;
        if (got.value == 0) break;
        sha512_update(hash, io_buffer, got.value);
    }
    (void)kernel::close(handle.value, Commit::Abandon);
    uint8_t digest[sha512_bytes];
    sha512_finish(hash, digest);
    std::printf("%s\n", hex(digest, sizeof digest).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "buffer" && argc == 2) return buffer_figures();
    if (mode == "file-sha256" && argc == 3) return file_sha256(argv[2]);
    if (mode == "file-sha512" && argc == 3) return file_sha512(argv[2]);
    std::fprintf(stderr, "usage: digest_speed buffer | file-sha256 FILE | file-sha512 FILE\n");
    return 2;
}
