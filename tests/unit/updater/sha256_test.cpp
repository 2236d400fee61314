// SHA-256: every NIST CAVP byte-oriented vector through the public interface and through
// each block function by itself, the constants from the roots of the primes, hashing in
// pieces against hashing at once, and the SHA-NI path against the portable one.
#include "updater/sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/updater/crypto_vectors.h"
#include "tests/unit/updater/prime_roots.h"

namespace {

using BlockFunction = void (*)(uint32_t*, const uint8_t*, size_t);

// Takes the whole message in a single update, the reference that hashing in pieces is compared
// with. The bare pointer lets the empty message go in as a null pointer with length 0.
std::string sha256_hex(const uint8_t* data, size_t length) {
    Sha256 hash;
    sha256_init(hash);
    sha256_update(hash, data, length);
    uint8_t digest[sha256_bytes];
    sha256_finish(hash, digest);
    return hex_text(digest, sizeof digest);
}

std::string sha256_hex(const std::vector<uint8_t>& data) {
    return sha256_hex(data.data(), data.size());
}

// The message padded as FIPS 180-4 §5.1.1 says, hashed with one block function: written
// here again on its own, so that each block function meets the vectors by itself.
std::string hex_with(BlockFunction blocks, const std::vector<uint8_t>& message) {
    std::vector<uint8_t> padded = message;
    // The end marker is added even when the message already fills its blocks. With 55 bytes it
    // makes exactly 56, and the 8 length bytes complete one block. With 56 bytes it makes 57, so
    // the zeros run on to 120 and the result is two blocks.
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) padded.push_back(0);
    const uint64_t bits = uint64_t(message.size()) * 8;
    // The length goes in as bits, highest byte first: a 3-byte message gives seven zero bytes and
    // then 0x18, which is 24.
    for (int i = 7; i >= 0; --i) padded.push_back(uint8_t(bits >> (8 * i)));
    uint32_t state[8];
    // The block function updates the state in place, so it gets a copy and the shared initial
    // table stays as it was for the next message.
    std::memcpy(state, sha256_initial_state, sizeof state);
    blocks(state, padded.data(), padded.size() / 64);
    uint8_t digest[32];
    for (int i = 0; i < 8; ++i) {
        // Each word is written highest byte first whatever the byte order of the machine:
        // 0x01020304 becomes 01 02 03 04.
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(state[i] >> (24 - 8 * j));
    }
    return hex_text(digest, sizeof digest);
}

// The generator comes in by reference, so a second call goes on with its sequence instead of
// repeating it. The tests use fixed seeds, so a failing input comes back on the next run.
std::vector<uint8_t> random_bytes(std::mt19937_64& random, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) b = uint8_t(random());
    return bytes;
}

TEST(Sha256, EveryNistShortAndLongMessageVectorMatches) {
    for (const char* file : {"SHA256ShortMsg.rsp", "SHA256LongMsg.rsp"}) {
        const auto vectors = read_sha_vectors(file);
        // Without this floor an empty or cut-short vector list would let the loop below pass with
        // little or nothing compared.
        ASSERT_GE(vectors.size(), 64u) << file;
        for (const auto& v : vectors) {
            SCOPED_TRACE(std::string(file) + " Len = " + std::to_string(v.length_bits));
            EXPECT_EQ(sha256_hex(v.message), v.digest_hex);
            EXPECT_EQ(hex_with(sha256_blocks_portable, v.message), v.digest_hex);
            // The SHA-NI form may run only after this check, since its instructions fault on a
            // processor that lacks them. Elsewhere the vectors still cover the other two paths.
            if (sha256_has_sha_ni()) {
                EXPECT_EQ(hex_with(sha256_blocks_sha_ni, v.message), v.digest_hex);
            }
        }
    }
}

TEST(Sha256, ConstantsAreTheFractionalPartsOfPrimeRoots) {
    const auto primes = prime_roots::first_primes(64);
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(sha256_round_constants[i], prime_roots::fractional_root_bits(primes[i], 3, 32))
            << "K[" << i << "]";
    }
    // The initial state uses square roots (root 2) of the first eight of the same primes, while
    // the round constants above use cube roots (root 3). For the prime 2 the root is 1.41421...,
    // and the first 32 bits after the point are 0x6a09e667.
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(sha256_initial_state[i], prime_roots::fractional_root_bits(primes[i], 2, 32))
            << "H[" << i << "]";
    }
}

TEST(Sha256, EmptyMessageAndAMillionLettersGiveTheKnownDigests) {
    EXPECT_EQ(sha256_hex(nullptr, 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A million 'a' crosses many 64 KiB buffers when hashed as hash_file does.
    const std::vector<uint8_t> million(1000000, 'a');
    Sha256 hash;
    sha256_init(hash);
    // Sixteen updates: fifteen of 65536 bytes make 983040, and the last takes the 16960 that
    // remain.
    for (size_t at = 0; at < million.size(); at += 65536) {
        sha256_update(hash, million.data() + at, std::min<size_t>(65536, million.size() - at));
    }
    uint8_t digest[sha256_bytes];
    sha256_finish(hash, digest);
    EXPECT_EQ(hex_text(digest, 32),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, HashingInPiecesOfEverySizeFrom1To200EqualsHashingAtOnce) {
    std::mt19937_64 random(256);
    // The 677 bytes are ten blocks and 37 bytes, so a partial block is always left for the finish.
    // Pieces below 64 bytes have to be gathered into blocks across updates, and larger ones can
    // end one block and begin another in a single update.
    const auto message = random_bytes(random, 3 * 200 + 77);
    const std::string whole = sha256_hex(message);
    for (size_t piece = 1; piece <= 200; ++piece) {
        Sha256 hash;
        sha256_init(hash);
        for (size_t at = 0; at < message.size(); at += piece) {
            sha256_update(hash, message.data() + at, std::min(piece, message.size() - at));
        }
        uint8_t digest[sha256_bytes];
        sha256_finish(hash, digest);
        EXPECT_EQ(hex_text(digest, 32), whole) << "pieces of " << piece;
    }
}

TEST(Sha256, LengthsAroundThe64KiBBufferAndBlockEdgesHashAlikeInPieces) {
    std::mt19937_64 random(65536);
    const auto data = random_bytes(random, 2 * 65536 + 200);
    // Padding fits in the last block up to 55 bytes and needs one more from 56; 119 and 120 are
    // the same edge one block later. The lengths near 65536 and 131072 leave a last piece that is
    // one byte short, full, or a single byte.
    for (size_t length :
         {55, 56, 63, 64, 65, 119, 120, 65535, 65536, 65537, 131071, 131072, 131073}) {
        SCOPED_TRACE("length " + std::to_string(length));
        std::vector<uint8_t> message(data.begin(), data.begin() + length);
        const std::string whole = sha256_hex(message);
        EXPECT_EQ(hex_with(sha256_blocks_portable, message), whole);
        Sha256 hash;
        sha256_init(hash);
        // An empty update between pieces changes nothing.
        for (size_t at = 0; at < length; at += 65536) {
            sha256_update(hash, message.data() + at, std::min<size_t>(65536, length - at));
            sha256_update(hash, message.data(), 0);
        }
        uint8_t digest[sha256_bytes];
        sha256_finish(hash, digest);
        EXPECT_EQ(hex_text(digest, 32), whole);
    }
}

TEST(Sha256, ShaNiBlocksEqualPortableBlocksOnRandomInput) {
    if (!sha256_has_sha_ni()) GTEST_SKIP() << "this processor has no SHA extensions";
    std::mt19937_64 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        // From 0 to 39 blocks. With 0, both functions have to leave the state untouched.
        const size_t blocks = random() % 40;
        const auto data = random_bytes(random, blocks * 64);
        uint32_t portable[8], sha_ni[8];
        // Both functions start from the same random state rather than the standard one, as they
        // would in the middle of a long message.
        for (auto& word : portable) word = uint32_t(random());
        std::memcpy(sha_ni, portable, sizeof portable);
        sha256_blocks_portable(portable, data.data(), blocks);
        sha256_blocks_sha_ni(sha_ni, data.data(), blocks);
        ASSERT_EQ(0, std::memcmp(portable, sha_ni, sizeof portable)) << "trial " << trial;
    }
}

TEST(Sha256, ShaNiAndPortablePathsAgreeOnRandomMessageLengths) {
    if (!sha256_has_sha_ni()) GTEST_SKIP() << "this processor has no SHA extensions";
    std::mt19937_64 random(11);
    for (int trial = 0; trial < 100; ++trial) {
        // Lengths from 0 to 4999 go through the padding, so the two forms also meet final blocks
        // made of marker, zeros and length, which whole random blocks hardly ever resemble.
        const auto message = random_bytes(random, random() % 5000);
        EXPECT_EQ(hex_with(sha256_blocks_sha_ni, message),
                  hex_with(sha256_blocks_portable, message))
            << "length " << message.size();
    }
}

} // namespace
