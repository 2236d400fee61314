// Manifest entries, the fetched-release checks and the sizes list, as tables of good and
// bad inputs. Signature acceptance rests on the RFC 8032 §7.1 vectors and on release
// fixtures signed with that RFC's TEST 1 key (tools/make_signed_release.py).
#include "updater/manifest.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_kernel.h"

namespace {

// Copies by length, so a NUL inside the text survives and gtest can compare and print the result.
std::string str(Text t) {
    return std::string(t.data, t.length);
}
// The length goes along explicitly, so bytes such as the NUL in "/a\0b" reach the code under test.
// A plain C string would end there.
Text txt(const std::string& s) {
    return Text(s.data(), s.size());
}

// Binary mode keeps CR LF pairs and raw signature bytes as they are on disk. A file that can't be
// opened records a failure, but the test runs on with an empty string, since a function that
// returns a value can't use ASSERT.
std::string read_repo_file(const std::string& relative) {
    std::ifstream in(std::string(HALVEX_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Takes two digits at a time, so "72" becomes the single byte 0x72 and an empty string stays
// empty. A lone last digit is dropped by the loop's bound.
std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// ---- RFC 8032 §7.1 vectors, read from the RFC's text ----

struct RfcVector {
    // Raw bytes, already decoded from the RFC's hex.
    std::string public_key, message, signature;
};

// The hex lines that follow `label`, up to the first line that is not hex (a blank line,
// the next label or the closing dashes), joined.
std::string hex_after(const std::string& block, const std::string& label) {
    // A label that is not in the block makes find return npos, and substr then throws, so a
    // damaged fixture stops the test instead of giving an empty vector.
    std::istringstream lines(block.substr(block.find(label)));
    std::string line, hex;
    // Drops the rest of the label's own line. This is why a caller can pass "MESSAGE" without what
    // follows it on that line.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos && hex.empty()) continue; // an empty message's gap
        // A blank line ends the value only once some hex was read. For an empty message the blank
        // lines are skipped until the next label, whose capitals are not in the lower-case digit
        // set, so the loop stops with nothing collected.
        if (start == std::string::npos ||
            line.find_first_not_of("0123456789abcdef", start) != std::string::npos) {
            break;
        }
        hex += line.substr(start);
    }
    return hex;
}

// Cuts the text into blocks, each from one "-----TEST " to the next, and keys them by what follows
// on that line: "1", "1024", "SHA(abc)".
std::map<std::string, RfcVector> rfc_vectors() {
    const std::string text = read_repo_file("tests/fixtures/vectors/rfc8032/section_7_1.txt");
    std::map<std::string, RfcVector> vectors;
    for (size_t at = text.find("-----TEST "); at != std::string::npos;) {
        // Searching from at + 1 keeps find from returning the current heading again, which would
        // loop forever.
        const size_t next = text.find("-----TEST ", at + 1);
        // The last block has no successor; passing npos as the count takes everything up to the
        // end of the text.
        const std::string block = text.substr(at, next == std::string::npos ? next : next - at);
        // 10 is the length of "-----TEST ", so the name runs from there to the end of the line.
        const std::string name = block.substr(10, block.find('\n') - 10);
        vectors[name] = {from_hex(hex_after(block, "PUBLIC KEY:")),
                         from_hex(hex_after(block, "MESSAGE")),
                         from_hex(hex_after(block, "SIGNATURE:"))};
        at = next;
    }
    return vectors;
}

struct Key {
    uint8_t bytes[update_key_bytes];
};

Key key_of(const std::string& public_key) {
    Key key{};
    EXPECT_EQ(public_key.size(), update_key_bytes);
    std::copy(public_key.begin(), public_key.end(), key.bytes);
    return key;
}

// ---- Entries ----

using Entries = std::vector<std::pair<std::string, std::string>>;

// Drains the iterator into owned strings. `entry` is filled anew on each step, so both fields are
// copied out before the next call. Order and duplicates are kept, which lets the table below
// compare whole lists.
Entries entries_of(const std::string& manifest) {
    Entries found;
    ManifestEntry entry;
    for (ManifestEntries entries = for_each_entry(txt(manifest)); entries.next(entry);) {
        found.push_back({str(entry.digest), str(entry.path)});
    }
    return found;
}

// A last line without "\n" counts, only a "\r" right before a "\n" goes with it, and only
// U+0020 splits a line.
TEST(ForEachEntry, SplitsEveryLineWithASpaceAtItsFirstSpace) {
    // The first space ends the digest and everything after it is path, further blanks included:
    // "abc /a b  c" gives "abc" and "/a b  c". A leading space therefore gives an empty digest,
    // and a trailing one an empty path; both are still entries. "a\t/x" has no space and is
    // skipped like a heading.
    struct Case {
        std::string manifest;
        Entries entries;
    } cases[] = {
        {"", {}},
        {"\n\n", {}},
        {"abc /x\n", {{"abc", "/x"}}},
        {"abc /x", {{"abc", "/x"}}},
        {"abc /x\r\ndef /y\r\n", {{"abc", "/x"}, {"def", "/y"}}},
        {"Heading\nabc /x\n\nStill-no-space\n", {{"abc", "/x"}}},
        {"abc /a b  c\n", {{"abc", "/a b  c"}}},
        {" /x\n", {{"", "/x"}}},
        {"abc \n", {{"abc", ""}}},
        {"abc /x\r", {{"abc", "/x\r"}}},
        {"a /x\r\r\n", {{"a", "/x\r"}}},
        {"a\t/x\n", {}},
        {"d /same\nd /same\n", {{"d", "/same"}, {"d", "/same"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(entries_of(c.manifest), c.entries) << c.manifest;
}

// With two entries for /a, the first one's digest.
TEST(FindEntryDigest, GivesTheFirstEntryForExactlyThatPath) {
    // "/b" and "/b/" are separate paths here, and the heading has no space, so it can't be found
    // as a path. The line " /empty-digest" is an entry with an empty digest, so being found says
    // nothing about the digest being usable.
    const std::string manifest = "d1 /a\nheading\nd2 /b\nd3 /a\n /empty-digest\nd5 /b/\n";
    struct Case {
        std::string path;
        bool found;
        std::string digest;
    } cases[] = {
        {"/a", true, "d1"},  {"/b", true, "d2"},     {"/empty-digest", true, ""},
        {"/b/", true, "d5"}, {"/A", false, ""},      {"/a ", false, ""},
        {"/", false, ""},    {"heading", false, ""}, {"/c", false, ""},
    };
    for (const Case& c : cases) {
        // A marker that no entry holds: on a miss the output must still read "unset", which shows
        // that the function leaves it alone.
        Text digest("unset");
        EXPECT_EQ(find_entry_digest(txt(manifest), txt(c.path), digest), c.found) << c.path;
        EXPECT_EQ(str(digest), c.found ? c.digest : "unset") << c.path;
    }
}

// ---- System paths ----

TEST(IsValidSystemPath, AcceptsPlainComponentsUpTo200Bytes) {
    // The two long paths are exactly 200 bytes: 1 + 199, and 1 + 99 + 1 + 99. "/..." and
    // "/a..b/..c" pass because only a component that is exactly "." or ".." is refused, not one
    // that merely contains dots.
    const std::string cases[] = {
        "/EFI/BOOT/BOOTX64.EFI",
        "/apps/my-tool_2.bin",
        "/.hidden/x", // a component may begin with "."
        "/system/kernel.bin",
        "/a",
        "/...",
        "/a..b/..c",
        "/" + std::string(199, 'x'),
        "/" + std::string(99, 'a') + "/" + std::string(99, 'b'),
    };
    for (const std::string& path : cases) EXPECT_TRUE(is_valid_system_path(txt(path))) << path;
}

// Among them an accented e, a path of 201 bytes and a component of 100 bytes after one of 99.
TEST(IsValidSystemPath, RefusesEveryOtherPath) {
    // The NUL case needs its explicit length of 4. Without it the string would end at the NUL and
    // become "/a", which is a valid path.
    const std::string cases[] = {
        "",
        "/",
        "//",
        "system/x",
        "/system//x",
        "/system/",
        "/system/../x",
        "/./x",
        "/x/.",
        "/x/..",
        "/..",
        "/system/a b",
        "/system/caf\xC3\xA9",
        "/" + std::string(200, 'x'),
        "/" + std::string(99, 'a') + "/" + std::string(100, 'b'),
        "/a\\b",
        "/a:b",
        "/a+b",
        "/a~",
        "/a\tb",
        "/a\r",
        std::string("/a\0b", 4),
        "\\system\\x",
    };
    for (const std::string& path : cases) EXPECT_FALSE(is_valid_system_path(txt(path))) << path;
}

// An empty path is refused too, and its context is then empty.
TEST(ValidateManifestPaths, GivesTheFirstInvalidPath) {
    // The path is empty both on acceptance and when the offending path is itself empty, so only
    // the verdict tells these apart. In "d /a\rb\n" the CR is not right before the newline, so it
    // stays in the path and makes it invalid.
    struct Case {
        std::string manifest;
        bool accepted;
        std::string path;
    } cases[] = {
        {"", true, ""},
        {"Heading-without-space\n", true, ""},
        {"d /ok\nd /EFI/BOOT/BOOTX64.EFI\r\n", true, ""},
        {"d /ok\nd bad\nd /also bad\n", false, "bad"},
        {"d /ok\nd \n", false, ""},
        {"d /ok\nd /x/\r\n", false, "/x/"},
        {"d /a\rb\n", false, "/a\rb"},
    };
    for (const Case& c : cases) {
        // Checking stops at the first bad path in file order: with "bad" and "/also bad" both
        // present, "bad" is the one given.
        const PathCheck check = validate_manifest_paths(txt(c.manifest));
        EXPECT_EQ(check.verdict, c.accepted ? Verdict::Accepted : Verdict::Refused) << c.manifest;
        EXPECT_EQ(str(check.path), c.path) << c.manifest;
    }
}

// ---- Sizes list ----

// A size that does not parse is skipped; with two blanks the path begins with a blank.
TEST(SizeLimitFor, GivesTheFirstParsingSizeOfThePath) {
    // Lines split as in a manifest, with the size in the digest's place. " 100 /x" thus has an
    // empty size and the path "100 /x", and "100  /x" has the path " /x". A leading "+" parses and
    // a "-" does not. 18446744073709551615 is the largest uint64_t; one more doesn't parse, rather
    // than wrapping to 0.
    struct Case {
        std::string sizes, path;
        bool found;
        uint64_t limit;
    } cases[] = {
        {"+4096 /system/kernel.bin\n", "/system/kernel.bin", true, 4096},
        {"4k /x\n", "/x", false, 0},
        {"4k /x\n100 /x\n", "/x", true, 100},
        {"100 /x\n200 /x\n", "/x", true, 100},
        {"0 /x", "/x", true, 0},
        {"100 /x\r\n", "/x", true, 100},
        {"18446744073709551615 /x\n", "/x", true, 18446744073709551615u},
        {"18446744073709551616 /x\n", "/x", false, 0},
        {"100 /xy\n", "/x", false, 0},
        {"100 /x\n", "/xy", false, 0},
        {"100  /x\n", "/x", false, 0},
        {" 100 /x\n", "/x", false, 0},
        {"-5 /x\n", "/x", false, 0},
        {"5\t/x\n", "/x", false, 0},
        {"/x 5\n", "/x", false, 0},
        {"", "/x", false, 0},
    };
    for (const Case& c : cases) {
        // 77 is no case's limit, so finding it afterwards proves that a miss leaves the output
        // untouched. A limit of 0 is a real result, told from a miss by the return value.
        uint64_t limit = 77;
        EXPECT_EQ(size_limit_for(txt(c.sizes), txt(c.path), limit), c.found) << c.sizes;
        EXPECT_EQ(limit, c.found ? c.limit : 77) << c.sizes;
    }
}

// ---- Signatures ----

class SignatureTest : public ::testing::Test {
  protected:
    // The RFC text is parsed once for a whole suite and shared by its tests. FetchedReleaseTest
    // inherits this pair, so its suite loads and frees its own map through the same static
    // pointer.
    static void SetUpTestSuite() { vectors = new std::map<std::string, RfcVector>(rfc_vectors()); }
    static void TearDownTestSuite() { delete vectors; }
    // A name that is not in the map throws, so a mistyped vector name can't pass as an empty
    // vector.
    static const RfcVector& vector(const std::string& name) { return vectors->at(name); }
    static std::map<std::string, RfcVector>* vectors;
};
std::map<std::string, RfcVector>* SignatureTest::vectors = nullptr;

// Checks the parser above, so that a failing signature test points to the verification and not to
// badly read vectors. ASSERT stops at a wrong key or signature length.
TEST_F(SignatureTest, TheRfcVectorsAreRead) {
    for (const char* name : {"1", "2", "3", "1024", "SHA(abc)"}) {
        ASSERT_EQ(vector(name).public_key.size(), 32u) << name;
        ASSERT_EQ(vector(name).signature.size(), 64u) << name;
    }
    EXPECT_EQ(vector("1").message.size(), 0u);
    EXPECT_EQ(vector("2").message, "\x72");
    // The name is not the length: the RFC's "TEST 1024" carries a message of 1023 bytes.
    EXPECT_EQ(vector("1024").message.size(), 1023u);
}

// The file is a row of 64-byte signatures without separators. One that verifies is enough wherever
// it stands, but the file must consist of whole signatures: with 65 bytes it is refused although
// its first 64 would verify.
TEST_F(SignatureTest, TheFirstVerifyingSignatureOfTheFileAccepts) {
    const RfcVector& signed_one = vector("2");
    const std::string good = signed_one.signature;
    // Real signatures, but of other messages under other keys.
    const std::string other = vector("3").signature;
    const std::string another = vector("1024").signature;
    // 64 + 36 gives 100 bytes, which is one whole signature and part of a second.
    const std::string padding(36, '\0');
    const std::string short_by_one = good.substr(0, 63);
    // A copy with one bit changed in its eleventh byte; `good` itself must stay intact for the
    // other rows.
    std::string flipped = good;
    flipped[10] ^= 1;
    struct Case {
        const char* label;
        std::string file;
        Verdict verdict;
    } cases[] = {
        {"one good", good, Verdict::Accepted},
        {"good second", other + good, Verdict::Accepted},
        {"good third", other + another + good, Verdict::Accepted},
        {"good fourth", other + another + other + good, Verdict::Accepted},
        {"good first of two", good + other, Verdict::Accepted},
        {"none good", other, Verdict::Refused},
        {"four bad", other + another + other + another, Verdict::Refused},
        {"empty", "", Verdict::Refused},
        {"100 bytes, not whole signatures", good + padding, Verdict::Refused},
        {"65 bytes", good + "x", Verdict::Refused},
        {"63 bytes", short_by_one, Verdict::Refused},
        {"a flipped bit", flipped, Verdict::Refused},
    };
    const Key key = key_of(signed_one.public_key);
    for (const Case& c : cases) {
        EXPECT_EQ(verify_manifest_signature(txt(signed_one.message), txt(c.file), key.bytes),
                  c.verdict)
            << c.label;
    }
}

TEST_F(SignatureTest, EveryRfcVectorVerifiesUnderItsKeyOnly) {
    for (const char* name : {"1", "2", "3", "1024", "SHA(abc)"}) {
        const RfcVector& v = vector(name);
        EXPECT_EQ(
            verify_manifest_signature(txt(v.message), txt(v.signature), key_of(v.public_key).bytes),
            Verdict::Accepted)
            << name;
        // Every vector is tried with the key of "1", except "1" itself, which gets the key of "2".
        // No vector is therefore paired with its own key here.
        const RfcVector& other = vector(std::string(name) == "1" ? "2" : "1");
        EXPECT_EQ(verify_manifest_signature(txt(v.message), txt(v.signature),
                                            key_of(other.public_key).bytes),
                  Verdict::Refused)
            << name;
    }
}

// One signature and one key, with only the message varied: a byte added at the end or the start,
// one cut off, one overwritten in the middle, and one bit flipped in the last byte. The middle
// case counts as a change only while byte 500 of the vector is not already a blank.
TEST_F(SignatureTest, AnyChangeToTheSignedBytesRefuses) {
    const RfcVector& v = vector("1024");
    const Key key = key_of(v.public_key);
    std::string last_flipped = v.message;
    last_flipped.back() ^= 0x01;
    const std::string changed[] = {
        v.message + "\n", v.message.substr(0, v.message.size() - 1),
        "\r" + v.message, std::string(v.message).replace(500, 1, 1, ' '),
        last_flipped,
    };
    for (const std::string& message : changed) {
        EXPECT_EQ(verify_manifest_signature(txt(message), txt(v.signature), key.bytes),
                  Verdict::Refused);
    }
}

// ---- Fetched version file ----

// SHA-256 of "abc" and of the empty message (FIPS 180-4 examples).
const std::string abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(CheckFetchedVersion, TheVersionFileMustHaveTheSignedDigest) {
    // Begins with the blank that separates digest and path, so any digest put in front of it makes
    // a complete manifest line.
    const std::string path = " /system/version.txt";
    const std::string line = abc_digest + path + "\n";
    const std::string kernel = "k /system/kernel.bin\n";
    std::string upper = abc_digest;
    // Digits have no upper case and stay as they are; only a to f change.
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    const std::string digits_63 = abc_digest.substr(1);
    // The digest must have exactly 64 hex digits, in either case, and the first entry for the path
    // decides, even when a correct one follows. The whole manifest must also be valid UTF-8,
    // including bytes after the matching line: "\xE2\x82" is a three-byte character without its
    // last byte, and "\xC0\xAF" an overlong form of "/".
    struct Case {
        const char* label;
        std::string manifest, version_file;
        Verdict verdict;
    } cases[] = {
        {"matching", kernel + line, "abc", Verdict::Accepted},
        {"upper-case digest", upper + path, "abc", Verdict::Accepted},
        {"CR LF line", abc_digest + path + "\r\n", "abc", Verdict::Accepted},
        {"empty version file", empty_digest + path, "", Verdict::Accepted},
        {"first entry counts", line + "x" + path, "abc", Verdict::Accepted},
        {"final newline differs", line, "abc\n", Verdict::Refused},
        {"no version entry", kernel, "abc", Verdict::Refused},
        {"empty manifest", "", "", Verdict::Refused},
        {"wrong first entry", "x" + path + "\n" + line, "abc", Verdict::Refused},
        {"63 digits", digits_63 + path, "abc", Verdict::Refused},
        {"65 digits", abc_digest + "0" + path, "abc", Verdict::Refused},
        {"a blank after the path", abc_digest + path + " ", "abc", Verdict::Refused},
        {"invalid UTF-8 after it", line + "\xFF\n", "abc", Verdict::Refused},
        {"incomplete character at the end", line + "\xE2\x82", "abc", Verdict::Refused},
        {"invalid UTF-8 before it", "\xC0\xAF\n" + line, "abc", Verdict::Refused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_fetched_version(txt(c.manifest), txt(c.version_file)), c.verdict)
            << c.label;
    }
}

// ---- The driver's shells ----

struct Fixture {
    // The three files of one release as raw contents, used both to fill the fake kernel and to
    // call the checks directly.
    std::string manifest, signatures, version_file;
};

Fixture signed_release(const std::string& name) {
    const std::string dir = "tests/fixtures/signed-release/" + name + "/";
    return {read_repo_file(dir + "manifest.txt"), read_repo_file(dir + "manifest.sig"),
            read_repo_file(dir + "version.txt")};
}

// Takes the RFC vectors from SignatureTest for its keys. Each test starts on a reset fake kernel,
// since the tests compare the entire console output and would otherwise see lines printed by
// earlier ones.
class FetchedReleaseTest : public SignatureTest {
  protected:
    void SetUp() override { fake_kernel_reset(); }

    // The release key of the fixtures: RFC 8032 §7.1 TEST 1.
    static Key trusted_key() { return key_of(vector("1").public_key); }

    // The root goes in front without a separator, so "" gives "/system/fetched/..." and "/mnt"
    // gives "/mnt/system/fetched/...".
    static void put_fetched(const std::string& root, const Fixture& fixture) {
        fake_kernel().files[root + "/system/fetched/manifest.txt"] = fixture.manifest;
        fake_kernel().files[root + "/system/fetched/manifest.sig"] = fixture.signatures;
        fake_kernel().files[root + "/system/fetched/version.txt"] = fixture.version_file;
    }

    // The buffers are static so that they outlive the call, as tests look at the texts in
    // `release` after it returns. The next call writes to the same buffers, so compare one release
    // before reading another.
    static bool read_fetched(const std::string& root, FetchedRelease& release) {
        static uint8_t manifest[manifest_bytes];
        static uint8_t signatures[signature_file_bytes];
        static uint8_t version[version_file_bytes];
        return read_fetched_release(txt(root), manifest, signatures, version, release);
    }

    // Builds the release from the strings directly, without the fake files, so these tests depend
    // on the checks alone and not on reading.
    static bool check(const Fixture& fixture, const Key& key) {
        const FetchedRelease release{txt(fixture.manifest), txt(fixture.signatures),
                                     txt(fixture.version_file)};
        return check_fetched_release(release, key.bytes);
    }
};

TEST_F(FetchedReleaseTest, ReadsTheThreeFilesBelowTheRoot) {
    const Fixture good = signed_release("good");
    // An empty root is the running system, "/mnt" a mounted target. The reset in each round keeps
    // the first root's files from standing in for the second's.
    for (const std::string root : {"", "/mnt"}) {
        fake_kernel_reset();
        put_fetched(root, good);
        FetchedRelease release;
        ASSERT_TRUE(read_fetched(root, release)) << root;
        EXPECT_EQ(str(release.manifest), good.manifest);
        EXPECT_EQ(str(release.signatures), good.signatures);
        EXPECT_EQ(str(release.version_file), good.version_file);
        EXPECT_EQ(fake_kernel().console_output, "");
    }
}

TEST_F(FetchedReleaseTest, TheFirstFileThatFailsToReadIsReported) {
    const std::string fetched = "/mnt/system/fetched/";
    const std::string long_manifest(16385, 'x'), long_signatures(320, 's'), long_version(65, '1');
    const std::string not_fetched = ": nothing fetched: run 'fetch' on the Halvex system first\n";
    const std::string too_large = ": too large\n";
    // The file to spoil: removed, or else given this content.
    struct Case {
        std::string file;
        bool remove;
        std::string content, message;
        int reads_made;
    } cases[] = {
        {"manifest.txt", true, "", not_fetched, 1},
        {"manifest.sig", true, "", not_fetched, 2},
        {"version.txt", true, "", not_fetched, 3},
        {"manifest.txt", false, long_manifest, too_large, 1},
        {"manifest.sig", false, long_signatures, too_large, 2},
        {"version.txt", false, long_version, too_large, 3},
    };
    for (const Case& c : cases) {
        fake_kernel_reset();
        put_fetched("/mnt", signed_release("good"));
        if (c.remove) {
            fake_kernel().files.erase(fetched + c.file);
        } else {
            fake_kernel().files[fetched + c.file] = c.content;
        }
        FetchedRelease release;
        EXPECT_FALSE(read_fetched("/mnt", release)) << c.file;
        EXPECT_EQ(fake_kernel().console_output, "update: " + fetched + c.file + c.message)
            << c.file;
        EXPECT_EQ(fake_calls(KernelCall::read_file), c.reads_made) << c.file;
    }
}

TEST_F(FetchedReleaseTest, FilesAtTheirLimitsAreRead) {
    // Exactly 16384, 256 and 64 bytes, the far side of the limits tested above. The contents are
    // no real release, which is fine because reading checks sizes and not contents.
    put_fetched("", {std::string(16384, 'm'), std::string(256, 's'), std::string(64, 'v')});
    FetchedRelease release;
    ASSERT_TRUE(read_fetched("", release));
    EXPECT_EQ(release.manifest.length, 16384u);
    EXPECT_EQ(release.signatures.length, 256u);
    EXPECT_EQ(release.version_file.length, 64u);
}

TEST_F(FetchedReleaseTest, OtherReadFailuresPrintTheKindsMessage) {
    put_fetched("", signed_release("good"));
    // The second read is manifest.sig. Its error is neither a missing nor an oversized file, so
    // the line carries the kind's own text instead of the advice to fetch.
    fake_fail(KernelCall::read_file, 2, ErrorKind::IoError);
    FetchedRelease release;
    EXPECT_FALSE(read_fetched("", release));
    EXPECT_EQ(fake_kernel().console_output, "update: /system/fetched/manifest.sig: I/O error\n");
}

TEST_F(FetchedReleaseTest, ASignedReleaseIsAcceptedUnderEitherOfItsSigners) {
    const Fixture good = signed_release("good");
    // The trusted key made the second signature, RFC 8032 TEST 2 the first.
    EXPECT_TRUE(check(good, trusted_key()));
    EXPECT_TRUE(check(good, key_of(vector("2").public_key)));
    EXPECT_EQ(fake_kernel().console_output, "");
}

// Each bad release prints exactly one line, that of the first check it fails. The case with a bad
// path and another release's signature fails two checks and must print only the signature's line,
// so no path from an unsigned manifest is shown.
TEST_F(FetchedReleaseTest, RefusalsComeInTheOrderSignatureVersionPaths) {
    const std::string no_signature =
        "update: fetched manifest: no signature matches a trusted update key, refusing it\n";
    const std::string bad_version =
        "update: fetched version: doesn't match the signed manifest, refusing it\n";
    const std::string bad_path_line =
        "update: /system/../etc/passwd: not a valid system path, refusing the manifest\n";
    const Fixture good = signed_release("good");
    const Fixture bad_path = signed_release("bad-path");
    // Pairs an altered manifest with the signatures made for the unaltered one.
    const auto with_manifest = [&](std::string manifest) {
        return Fixture{std::move(manifest), good.signatures, good.version_file};
    };
    std::string one_byte_changed = good.manifest;
    one_byte_changed[one_byte_changed.find(' ')] = '\t';
    std::string cr_added = good.manifest;
    // Splitting the line would drop this CR and give the same entries, yet the release is refused:
    // the signature covers the bytes, not their parsed meaning.
    cr_added.insert(cr_added.find('\n'), "\r");
    // The first 64 bytes are the signature by the TEST 2 key, which is not the trusted one here.
    const Fixture untrusted_only{good.manifest, good.signatures.substr(0, 64), good.version_file};
    const Fixture unsigned_release{good.manifest, "", good.version_file};
    const Fixture bad_path_other_signature{bad_path.manifest, good.signatures,
                                           bad_path.version_file};
    const Fixture version_changed{good.manifest, good.signatures, good.version_file + "\n"};
    struct Case {
        const char* label;
        Fixture release;
        std::string output;
    } cases[] = {
        {"untrusted signature only", untrusted_only, no_signature},
        {"no signatures", unsigned_release, no_signature},
        {"a blank turned into a tab", with_manifest(one_byte_changed), no_signature},
        {"a CR added", with_manifest(cr_added), no_signature},
        {"a final newline added", with_manifest(good.manifest + "\n"), no_signature},
        {"bad path, other signature", bad_path_other_signature, no_signature},
        {"one more newline in the version", version_changed, bad_version},
        {"no version entry", signed_release("no-version"), bad_version},
        {"not UTF-8 throughout", signed_release("not-utf8"), bad_version},
        {"a path that climbs", bad_path, bad_path_line},
    };
    for (const Case& c : cases) {
        // Clears the console, so each comparison sees the output of its own case only.
        fake_kernel_reset();
        EXPECT_FALSE(check(c.release, trusted_key())) << c.label;
        EXPECT_EQ(fake_kernel().console_output, c.output) << c.label;
    }
}

} // namespace
