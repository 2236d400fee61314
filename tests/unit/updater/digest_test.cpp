// Digest text and comparison as tables, and hash_file over the fake kernel: contents of
// every size class, a missing file, a directory, failing reads, and the handle always closed.
#include "updater/digest.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/fake_kernel.h"
#include "tests/unit/updater/crypto_vectors.h"

namespace {

// Checks the updater's digest functions: digest_hex writes bytes as text, digest_matches compares
// a computed text with a manifest's, and hash_file digests a file of the fake kernel through a
// caller's buffer. The expected values are these two constants or a reference computed in one go
// with the Sha256 functions. A hash_file result has a kind (Digest, Missing or Error) that must be
// checked before its text is used. The file tests also count reads and closes and look for handles
// left open.
const std::string empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string upper(std::string s) {
    // The cast matters: std::toupper is undefined for a negative char.
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The Text borrows the string's memory, so the string must stay alive and unchanged while the Text
// is in use.
Text text_of(const std::string& s) {
    return Text(s.data(), s.size());
}

TEST(DigestHex, WritesLowercaseDigitsHighNibbleFirst) {
    uint8_t bytes[sha256_bytes];
    // Gives 00, 11, 22 up to ff, so each hexadecimal digit appears in both halves of a byte. From
    // byte 16 on one is added: 0x110 + 1 is cut to 0x11.
    for (size_t i = 0; i < sha256_bytes; ++i) bytes[i] = uint8_t(i * 0x11 + (i >> 4));
    char out[digest_text_bytes];
    const Text hex = digest_hex(bytes, out);
    // The result points into the caller's buffer, so the second digest_hex call below overwrites
    // the text of the first.
    EXPECT_EQ(hex.data, out);
    EXPECT_EQ(std::string(hex.data, hex.length), hex_text(bytes, sizeof bytes));
    EXPECT_EQ(std::string(hex.data, 4), "0011");
    // 0x0f next to 0xf0 would show swapped halves, which the doubled digits above cannot. The
    // bytes not listed are zero.
    const uint8_t extremes[sha256_bytes] = {0x00, 0xff, 0x0f, 0xf0, 0xa5};
    EXPECT_EQ(std::string(digest_hex(extremes, out).data, 10), "00ff0ff0a5");
}

TEST(DigestMatches, OnlyTheSameDigestOf64CharactersMatchesWithLettersFolded) {
    std::string mixed = abc_digest;
    for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = char(std::toupper(mixed[i]));
    std::string one_changed = abc_digest;
    // Picks a digit that surely differs from the present one. The last and the first position are
    // each tried, so a comparison that misses either end fails.
    one_changed[63] = one_changed[63] == '0' ? '1' : '0';
    std::string first_changed = abc_digest;
    first_changed[0] = 'c';
    std::string with_space = abc_digest;
    with_space[10] = ' ';
    // 'G' folds to 'g', neither of which is a digit of any digest.
    std::string not_hex = abc_digest;
    not_hex[5] = 'G';
    struct Row {
        const char* what;
        std::string manifest;
        bool matches;
    };
    const Row rows[] = {
        {"the same text", abc_digest, true},
        {"uppercase", upper(abc_digest), true},
        {"mixed case", mixed, true},
        {"63 characters", abc_digest.substr(0, 63), false},
        {"65 characters", abc_digest + "0", false},
        {"65 characters ending in a line feed", abc_digest + "\n", false},
        {"empty", "", false},
        {"the last digit differs", one_changed, false},
        {"the first digit differs", first_changed, false},
        {"a blank inside", with_space, false},
        {"a letter that is not hexadecimal", not_hex, false},
        {"another digest", empty_digest, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(digest_matches(text_of(abc_digest), text_of(row.manifest)), row.matches)
            << row.what;
    }
    // A computed text that is not 64 bytes long matches nothing, not even itself.
    const std::string short_text = abc_digest.substr(0, 63);
    EXPECT_FALSE(digest_matches(text_of(short_text), text_of(short_text)));
}

class HashFileTest : public ::testing::Test {
  protected:
    void SetUp() override { fake_kernel_reset(); }

    // The capacity may be set lower than the buffer to force more reads, but must not exceed its
    // 65536 bytes.
    FileDigest hash(const std::string& path, size_t capacity = sizeof buffer_) {
        return hash_file(text_of(path), buffer_, capacity);
    }

    uint8_t buffer_[65536];
};

TEST_F(HashFileTest, ContentsHashToTheirSha256AsLowercaseText) {
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937_64 random(3);
    // 196625 bytes: three full buffers and 17 more, so the digest has to carry over between reads
    // and take in a short last piece. The reference below is computed with a single update.
    std::string big(3 * 65536 + 17, '\0');
    for (auto& c : big) c = char(random());
    Sha256 reference;
    sha256_init(reference);
    sha256_update(reference, reinterpret_cast<const uint8_t*>(big.data()), big.size());
    uint8_t digest[sha256_bytes];
    sha256_finish(reference, digest);
    struct Row {
        const char* what;
        std::string content;
        std::string expected;
    };
    const Row rows[] = {
        {"the empty file: the digest of the empty message", "", empty_digest},
        {"abc", "abc", abc_digest},
        {"three and a bit buffers' worth", big, hex_text(digest, sizeof digest)},
    };
    for (const auto& row : rows) {
        fake_kernel().files["/system/file"] = row.content;
        const FileDigest got = hash("/system/file");
        // Stops the test at once, as there is no digest text to compare for the other kinds.
        ASSERT_EQ(got.kind, FileDigestKind::Digest) << row.what;
        EXPECT_EQ(got.error, no_error) << row.what;
        const Text text = file_digest_text(got);
        EXPECT_EQ(std::string(text.data, text.length), row.expected) << row.what;
        EXPECT_TRUE(fake_kernel().handles.empty()) << row.what;
    }
}

TEST_F(HashFileTest, ReadsInPiecesOfTheCapacityItIsGiven) {
    fake_kernel().files["/f"] = std::string(1000, 'x');
    const FileDigest whole = hash("/f");
    // The counter runs on through the test, so the second hash is measured as a difference.
    const int reads_before = fake_calls(KernelCall::read);
    const FileDigest in_pieces = hash("/f", 7);
    // 1000 bytes in pieces of 7 is 143 reads, and one more that returns 0.
    EXPECT_EQ(fake_calls(KernelCall::read) - reads_before, 144);
    ASSERT_EQ(in_pieces.kind, FileDigestKind::Digest);
    EXPECT_EQ(std::string(in_pieces.hex, 64), std::string(whole.hex, 64));
}

// Missing is an answer of its own with no error set, so a caller can tell an absent file from one
// that it could not read.
TEST_F(HashFileTest, AMissingFileIsMissingNotAnError) {
    const FileDigest got = hash("/system/nothing-here");
    EXPECT_EQ(got.kind, FileDigestKind::Missing);
    EXPECT_EQ(got.error, no_error);
    EXPECT_EQ(fake_calls(KernelCall::read), 0);
}

TEST_F(HashFileTest, OpenFailuresOtherThanNotFoundAreErrorsOfTheirKind) {
    fake_kernel().directories.insert("/system");
    FileDigest got = hash("/system");
    EXPECT_EQ(got.kind, FileDigestKind::Error);
    EXPECT_EQ(got.error, ErrorKind::IsADirectory);

    fake_kernel().files["/f"] = "content";
    fake_fail(KernelCall::open, 1, ErrorKind::NotPermitted);
    got = hash("/f");
    EXPECT_EQ(got.kind, FileDigestKind::Error);
    EXPECT_EQ(got.error, ErrorKind::NotPermitted);
}

TEST_F(HashFileTest, AFailingReadIsAnErrorAndTheHandleIsStillClosed) {
    fake_kernel().files["/f"] = std::string(200000, 'y');
    // 200000 bytes take three full reads of 65536 and a fourth of 3392. The failures hit the
    // first, a middle and the short piece; even after three good reads the result is an error and
    // not the digest of a part.
    for (int nth : {1, 2, 4}) {
        // Drops faults left from the round before, so only the one armed next can fire.
        fake_kernel().faults.clear();
        fake_fail(KernelCall::read, nth, ErrorKind::IoError);
        const int closes_before = fake_calls(KernelCall::close);
        const FileDigest got = hash("/f");
        EXPECT_EQ(got.kind, FileDigestKind::Error) << "read " << nth;
        EXPECT_EQ(got.error, ErrorKind::IoError) << "read " << nth;
        EXPECT_EQ(fake_calls(KernelCall::close) - closes_before, 1) << "read " << nth;
        EXPECT_TRUE(fake_kernel().handles.empty()) << "read " << nth;
    }
}

// Every byte was read before the close, so its failure changes nothing about the digest.
TEST_F(HashFileTest, AFailingCloseAfterAFullReadKeepsTheDigest) {
    fake_kernel().files["/f"] = "abc";
    // Here the file was only read. In a copy, a failed close may mean lost data and is treated as
    // a failure.
    fake_fail(KernelCall::close, 1, ErrorKind::IoError);
    const FileDigest got = hash("/f");
    ASSERT_EQ(got.kind, FileDigestKind::Digest);
    EXPECT_EQ(std::string(got.hex, 64), abc_digest);
}

// A buffer of no bytes would read nothing and pass every file off as empty: that is a fault
// of the caller, and stops the program.
TEST_F(HashFileTest, AZeroCapacityIsAnInternalFault) {
    fake_kernel().files["/f"] = "abc";
    // The call is run through status_of_exit because it ends the program; 101 is the exit status
    // expected for such a fault.
    EXPECT_EQ(status_of_exit([&] { (void)hash("/f", 0); }), 101);
    EXPECT_EQ(fake_calls(KernelCall::open), 0);
}

} // namespace
