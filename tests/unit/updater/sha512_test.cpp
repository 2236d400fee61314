// SHA-512: every NIST CAVP byte-oriented vector through the public interface and through
// each compiled form of the block function, the constants from the roots of the primes,
// and hashing in pieces against hashing at once.
#include "updater/sha512.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/updater/crypto_vectors.h"
#include "tests/unit/updater/prime_roots.h"

namespace {

using BlockFunction = void (*)(uint64_t*, const uint8_t*, size_t);

// One update with the whole message. An empty vector passes length 0, and its data pointer may
// then be null.
std::string sha512_hex(const std::vector<uint8_t>& data) {
    Sha512 hash;
    sha512_init(hash);
    sha512_update(hash, data.data(), data.size());
    uint8_t digest[sha512_bytes];
    sha512_finish(hash, digest);
    return hex_text(digest, sizeof digest);
}

// FIPS 180-4 §5.1.2 padding written here again, so that each form of the block function
// meets the vectors by itself.
std::string hex_with(BlockFunction blocks, const std::vector<uint8_t>& message) {
    std::vector<uint8_t> padded = message;
    // The length field takes 16 bytes, so the zeros stop at 112 of 128. A 111-byte message fits
    // one block exactly; a 112-byte one is filled up to 240 and takes two.
    padded.push_back(0x80);
    while (padded.size() % 128 != 112) padded.push_back(0);
    // The length needs the 128-bit type because the loop below shifts by up to 120 bits, which is
    // undefined for a 64-bit value. For lengths a vector can hold, the leading bytes simply come
    // out as zero.
    const unsigned __int128 bits = static_cast<unsigned __int128>(message.size()) * 8;
    for (int i = 15; i >= 0; --i) padded.push_back(uint8_t(bits >> (8 * i)));
    uint64_t state[8];
    // The copy keeps the shared initial table intact, since the block function writes its result
    // over the state it is given.
    std::memcpy(state, sha512_initial_state, sizeof state);
    blocks(state, padded.data(), padded.size() / 128);
    uint8_t digest[64];
    for (int i = 0; i < 8; ++i) {
        // The shifts run from 56 down to 0, so each 64-bit word gives its highest byte first on
        // any machine.
        for (int j = 0; j < 8; ++j) digest[8 * i + j] = uint8_t(state[i] >> (56 - 8 * j));
    }
    return hex_text(digest, sizeof digest);
}

// Keeps the low byte of each generator output. The generator is advanced for the caller, so
// successive calls with the same one give different bytes.
std::vector<uint8_t> random_bytes(std::mt19937_64& random, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) b = uint8_t(random());
    return bytes;
}

TEST(Sha512, EveryNistShortAndLongMessageVectorMatches) {
    for (const char* file : {"SHA512ShortMsg.rsp", "SHA512LongMsg.rsp"}) {
        const auto vectors = read_sha_vectors(file);
        // A list that came back empty or too short must stop the test here, or the loop would pass
        // without comparing enough.
        ASSERT_GE(vectors.size(), 128u) << file;
        for (const auto& v : vectors) {
            SCOPED_TRACE(std::string(file) + " Len = " + std::to_string(v.length_bits));
            EXPECT_EQ(sha512_hex(v.message), v.digest_hex);
            EXPECT_EQ(hex_with(sha512_blocks_baseline, v.message), v.digest_hex);
            // The AVX2 form is called only behind this check, as a processor without these
            // instructions would fault on them.
            if (sha512_has_avx2_bmi2()) {
                EXPECT_EQ(hex_with(sha512_blocks_avx2_bmi2, v.message), v.digest_hex);
            }
        }
    }
}

TEST(Sha512, ConstantsAreTheFractionalPartsOfPrimeRoots) {
    const auto primes = prime_roots::first_primes(80);
    // Eighty rounds need the primes from 2 to 409. All 64 bits after the point are compared, so
    // one wrong low bit in a table entry fails the test and the message names its index.
    for (size_t i = 0; i < 80; ++i) {
        EXPECT_EQ(sha512_round_constants[i], prime_roots::fractional_root_bits(primes[i], 3, 64))
            << "K[" << i << "]";
    }
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(sha512_initial_state[i], prime_roots::fractional_root_bits(primes[i], 2, 64))
            << "H[" << i << "]";
    }
}

TEST(Sha512, EmptyMessageAndAMillionLettersGiveTheKnownDigests) {
    EXPECT_EQ(sha512_hex({}), "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
                              "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
    // The million bytes go in as one update: 7812 whole blocks and 64 bytes left over for the
    // finish.
    EXPECT_EQ(sha512_hex(std::vector<uint8_t>(1000000, 'a')),
              "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
              "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");
}

TEST(Sha512, HashingInPiecesOfEverySizeFrom1To200EqualsHashingAtOnce) {
    std::mt19937_64 random(512);
    // The 731 bytes are five blocks and 91 bytes. Pieces of 1 to 127 bytes must be collected until
    // a block is full, while pieces of 200 go in as three full ones and a last of 131.
    const auto message = random_bytes(random, 3 * 200 + 131);
    const std::string whole = sha512_hex(message);
    for (size_t piece = 1; piece <= 200; ++piece) {
        Sha512 hash;
        sha512_init(hash);
        for (size_t at = 0; at < message.size(); at += piece) {
            sha512_update(hash, message.data() + at, std::min(piece, message.size() - at));
        }
        uint8_t digest[sha512_bytes];
        sha512_finish(hash, digest);
        EXPECT_EQ(hex_text(digest, 64), whole) << "pieces of " << piece;
    }
}

TEST(Sha512, LengthsAroundBlockEdgesAndTheLengthFieldHashAlikeBothWays) {
    std::mt19937_64 random(128);
    const auto data = random_bytes(random, 65536 + 300);
    // 111 and 112 lie on either side of the point where padding needs another block, and 239 and
    // 240 do the same one block later. The padding inside the public interface is thus compared
    // with the one written out in hex_with.
    for (size_t length : {111, 112, 113, 127, 128, 129, 239, 240, 255, 256, 65535, 65536, 65537}) {
        std::vector<uint8_t> message(data.begin(), data.begin() + length);
        EXPECT_EQ(sha512_hex(message), hex_with(sha512_blocks_baseline, message)) << length;
    }
}

TEST(Sha512, BothCompiledFormsAgreeOnRandomBlocks) {
    if (!sha512_has_avx2_bmi2()) GTEST_SKIP() << "this processor has no AVX2 with BMI2";
    std::mt19937_64 random(5);
    for (int trial = 0; trial < 200; ++trial) {
        // From 0 to 19 blocks, so the case with no block at all, where the state must not change,
        // is drawn too.
        const size_t blocks = random() % 20;
        const auto data = random_bytes(random, blocks * 128);
        uint64_t baseline[8], avx[8];
        // A random state, copied to both sides, checks the functions on chaining values other than
        // the standard start. The state is compared whole afterwards.
        for (auto& word : baseline) word = random();
        std::memcpy(avx, baseline, sizeof baseline);
        sha512_blocks_baseline(baseline, data.data(), blocks);
        sha512_blocks_avx2_bmi2(avx, data.data(), blocks);
        ASSERT_EQ(0, std::memcmp(baseline, avx, sizeof avx)) << "trial " << trial;
    }
}

} // namespace
