// Ed25519 verification: the RFC 8032 §7.1 vectors, every Wycheproof and edge-case suite case
// held to the six tests, the edge cases of each test, and the pieces underneath (strict
// point decoding, the curve constants, reduction modulo L and the wNAF recoding).
#include "updater/ed25519.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/unit/updater/crypto_vectors.h"
#include "updater/edwards25519.h"
#include "updater/scalar25519.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
    std::string name;
    Bytes key, message, signature;
};

Ed25519Check check(const Case& c) {
    return ed25519_check(c.key.data(), c.message.data(), c.message.size(), c.signature.data());
}

bool verify(const Case& c) {
    return ed25519_verify(c.key.data(), c.message.data(), c.message.size(), c.signature.data());
}

// The five tests of RFC 8032 §7.1 (TEST 1, 2, 3, 1024, SHA(abc)) as the excerpt lays them
// out: labelled blocks of hexadecimal lines.
std::vector<Case> rfc8032_cases() {
    const std::string text = read_vector_file(CRYPTO_VECTORS "rfc8032/section_7_1.txt");
    std::vector<Case> cases;
    size_t at = 0;
    auto field = [&](const std::string& label, size_t from) {
        const size_t start = text.find('\n', text.find(label, from)) + 1;
        std::string hex;
        for (size_t i = start; i < text.size(); ++i) {
            const size_t end = text.find('\n', i);
            const std::string line = text.substr(i, end - i);
            if (!std::regex_match(line, std::regex(" *[0-9a-f]* *"))) break;
            for (char c : line) {
                if (c != ' ') hex += c;
            }
            if (line.find_first_not_of(' ') == std::string::npos && !hex.empty()) break;
            i = end;
        }
        return hex_bytes(hex);
    };
    while ((at = text.find("-----TEST ", at)) != std::string::npos) {
        at += 10;
        Case c;
        c.name = "TEST " + text.substr(at, text.find('\n', at) - at);
        c.key = field("PUBLIC KEY:", at);
        c.message = field("MESSAGE", at);
        c.signature = field("SIGNATURE:", at);
        cases.push_back(c);
    }
    return cases;
}

Bytes flipped(Bytes bytes, size_t bit) {
    bytes[bit / 8] ^= uint8_t(1u << (bit % 8));
    return bytes;
}

// ----------------------------------------------------------------------------------------
// RFC 8032 and the edge cases of the six tests

TEST(Ed25519, Rfc8032Section71VectorsVerify) {
    const auto cases = rfc8032_cases();
    ASSERT_EQ(cases.size(), 5u);
    const std::map<std::string, size_t> message_bytes = {
        {"TEST 1", 0}, {"TEST 2", 1}, {"TEST 3", 2}, {"TEST 1024", 1023}, {"TEST SHA(abc)", 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.key.size(), 32u);
        ASSERT_EQ(c.signature.size(), 64u);
        EXPECT_EQ(c.message.size(), message_bytes.at(c.name));
        EXPECT_EQ(check(c), Ed25519Check::Valid);
        EXPECT_TRUE(verify(c));
    }
}

TEST(Ed25519, OneFlippedBitOfMessageROrSIsRefused) {
    for (const auto& c : rfc8032_cases()) {
        SCOPED_TRACE(c.name);
        for (size_t bit = 0; bit < c.message.size() * 8; bit += 61) {
            Case m = c;
            m.message = flipped(c.message, bit);
            EXPECT_EQ(check(m), Ed25519Check::EquationFails) << "message bit " << bit;
        }
        for (size_t bit = 0; bit < 512; ++bit) {
            Case s = c;
            s.signature = flipped(c.signature, bit);
            EXPECT_FALSE(verify(s)) << "signature bit " << bit;
            // Flipping one of S's low 253 bits keeps it canonical only below L; it is then the
            // equation that refuses. The top three bits put S at 2^253 or more.
            if (bit >= 256 + 253) {
                EXPECT_EQ(check(s), Ed25519Check::ScalarNotCanonical);
            }
        }
    }
}

// S + L is congruent to S, so only the canonical-S test refuses it.
TEST(Ed25519, SPlusLIsRefusedByTheScalarTest) {
    for (const auto& c : rfc8032_cases()) {
        Case plus = c;
        unsigned carry = 0;
        for (size_t i = 0; i < 32; ++i) {
            const unsigned sum =
                plus.signature[32 + i] + uint8_t(group_order[i / 8] >> (8 * (i % 8))) + carry;
            plus.signature[32 + i] = uint8_t(sum);
            carry = sum >> 8;
        }
        ASSERT_EQ(carry, 0u) << c.name << ": S + L must stay below 2^256";
        EXPECT_EQ(check(plus), Ed25519Check::ScalarNotCanonical) << c.name;
    }
}

TEST(Ed25519, EveryRefusalComesFromTheFirstFailingTest) {
    const Case good = rfc8032_cases()[0];
    Bytes neutral(32, 0);
    neutral[0] = 1;
    Bytes y_is_p = hex_bytes("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    Bytes s_is_l(32);
    for (size_t i = 0; i < 32; ++i) s_is_l[i] = uint8_t(group_order[i / 8] >> (8 * (i % 8)));
    auto with = [&](Bytes key, Bytes r, Bytes s) {
        Case c = good;
        c.key = key;
        c.signature = r;
        c.signature.insert(c.signature.end(), s.begin(), s.end());
        return c;
    };
    const Bytes r(good.signature.begin(), good.signature.begin() + 32);
    const Bytes s(good.signature.begin() + 32, good.signature.end());
    struct Row {
        const char* what;
        Case c;
        Ed25519Check expected;
    };
    const Row rows[] = {
        {"key y = p", with(y_is_p, r, s), Ed25519Check::KeyNotAPoint},
        {"key y = p and S = L: the key test runs first", with(y_is_p, r, s_is_l),
         Ed25519Check::KeyNotAPoint},
        {"S = L", with(good.key, r, s_is_l), Ed25519Check::ScalarNotCanonical},
        {"S = L and R not a point: the S test runs first", with(good.key, y_is_p, s_is_l),
         Ed25519Check::ScalarNotCanonical},
        {"R with y = p", with(good.key, y_is_p, s), Ed25519Check::RNotAPoint},
        {"R the neutral element", with(good.key, neutral, s), Ed25519Check::SmallOrder},
        {"A the neutral element", with(neutral, r, s), Ed25519Check::SmallOrder},
        {"the good signature", good, Ed25519Check::Valid},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(check(row.c), row.expected) << row.what;
        EXPECT_EQ(verify(row.c), row.expected == Ed25519Check::Valid) << row.what;
    }
}

// ----------------------------------------------------------------------------------------
// The suites. Their labels follow verifiers with other rules; the expected answer here is
// always the one the six tests give.

// Wycheproof: every case whose signature is 64 bytes long is labelled as the six tests
// decide it, so the label is the expectation. ed25519_verify takes exactly 64 bytes, so a
// signature of another length (truncated, with garbage appended, compressed) never reaches
// it; all of those are labelled invalid. Which test refuses each invalid case is pinned by
// counts derived independently: S >= L (the "SignatureMalleability" cases, S + L, among
// them), R that does not decode, small-order R, and signatures that are simply wrong.
TEST(Ed25519, EveryWycheproofCaseGetsTheAnswerOfTheSixTests) {
    struct Suite {
        const char* file;
        std::map<Ed25519Check, int> expected_counts;
        int wrong_length;
    };
    const Suite suites[] = {
        {"wycheproof/eddsa_test.json",
         {{Ed25519Check::Valid, 84},
          {Ed25519Check::ScalarNotCanonical, 16},
          {Ed25519Check::RNotAPoint, 14},
          {Ed25519Check::SmallOrder, 7},
          {Ed25519Check::EquationFails, 12}},
         12},
        {"wycheproof/ed25519_test_v1.json",
         {{Ed25519Check::Valid, 88},
          {Ed25519Check::ScalarNotCanonical, 17},
          {Ed25519Check::RNotAPoint, 14},
          {Ed25519Check::SmallOrder, 7},
          {Ed25519Check::EquationFails, 12}},
         12},
    };
    for (const auto& suite : suites) {
        const Json root = read_json_vectors(suite.file);
        std::map<Ed25519Check, int> counts;
        int wrong_length = 0, total = 0;
        for (const Json& group : root["testGroups"].items) {
            const Json& key = group.has("publicKey") ? group["publicKey"] : group["key"];
            for (const Json& test : group["tests"].items) {
                total++;
                const std::string id =
                    std::string(suite.file) + " tcId " + std::to_string(int(test["tcId"].number));
                Case c{id, hex_bytes(key["pk"].string), hex_bytes(test["msg"].string),
                       hex_bytes(test["sig"].string)};
                const bool labelled_valid = test["result"].string == "valid";
                if (c.signature.size() != ed25519_signature_bytes) {
                    EXPECT_FALSE(labelled_valid) << id;
                    wrong_length++;
                    continue;
                }
                const Ed25519Check got = check(c);
                counts[got]++;
                EXPECT_EQ(got == Ed25519Check::Valid, labelled_valid)
                    << id << ": " << test["comment"].string;
                EXPECT_EQ(verify(c), labelled_valid) << id;
            }
        }
        EXPECT_EQ(total, int(root["numberOfTests"].number)) << suite.file;
        EXPECT_EQ(counts, suite.expected_counts) << suite.file;
        EXPECT_EQ(wrong_length, suite.wrong_length) << suite.file;
    }
}

// The edge-case suite: its cases carry no labels; each row says what the case is and which test
// decides it. "Cofactored only" marks a signature that satisfies [8][S]B = [8]R + [8][k]A but
// not [S]B = R + [k]A: the cofactorless equation of test 6 refuses it.
TEST(Ed25519, EveryEdgeCaseIsDecidedByTheTestItsRowNames) {
    struct Row {
        const char* what;
        Ed25519Check expected;
    };
    using C = Ed25519Check;
    const std::vector<Row> cases = {
        {"0: small-order A and R, S = 0", C::SmallOrder},
        {"1: small-order A, mixed-order R", C::SmallOrder},
        {"2: mixed-order A, small-order R", C::SmallOrder},
        {"3: mixed-order A and R, equation holds without the cofactor", C::Valid},
        {"4: mixed-order A and R, cofactored only", C::EquationFails},
        {"5: cofactored only", C::EquationFails},
        {"6: S >= L (below 2^253) that would verify once reduced", C::ScalarNotCanonical},
        {"7: S >= 2^253 that would verify once reduced", C::ScalarNotCanonical},
        {"8: R = y -1 with the sign bit set, x = 0", C::RNotAPoint},
        {"9: R = y -1 with the sign bit set, x = 0", C::RNotAPoint},
        {"10: A = y -1 with the sign bit set, x = 0", C::KeyNotAPoint},
        {"11: A = y -1 with the sign bit set, x = 0", C::KeyNotAPoint},
    };
    const std::vector<Row> script_cases = {
        {"0: small-order A and R, cofactored only", C::SmallOrder},
        {"1: small-order A and R", C::SmallOrder},
        {"2: small-order A, cofactored only", C::SmallOrder},
        {"3: small-order A", C::SmallOrder},
        {"4: small-order R, cofactored only", C::SmallOrder},
        {"5: small-order R", C::SmallOrder},
        {"6: cofactored only", C::EquationFails},
        {"7: mixed-order points, equation holds without the cofactor", C::Valid},
        {"8: cofactored only", C::EquationFails},
        {"9: S >= L (below 2^253)", C::ScalarNotCanonical},
        {"10: S >= 2^253", C::ScalarNotCanonical},
        {"11: R with y = p (a non-canonical 0)", C::RNotAPoint},
        {"12: R with y = p (a non-canonical 0)", C::RNotAPoint},
        {"13: small-order A", C::SmallOrder},
        {"14: small-order A, cofactored only", C::SmallOrder},
    };
    const std::pair<const char*, const std::vector<Row>*> files[] = {
        {"ed25519_edge_cases/cases.json", &cases},
        {"ed25519_edge_cases/scripts_cases.json", &script_cases}};
    for (const auto& [file, rows] : files) {
        const Json root = read_json_vectors(file);
        ASSERT_EQ(root.items.size(), rows->size()) << file;
        for (size_t i = 0; i < rows->size(); ++i) {
            const Json& item = root.items[i];
            const Case c{file, hex_bytes(item["pub_key"].string), hex_bytes(item["message"].string),
                         hex_bytes(item["signature"].string)};
            EXPECT_EQ(check(c), (*rows)[i].expected) << file << " case " << (*rows)[i].what;
            EXPECT_EQ(verify(c), (*rows)[i].expected == C::Valid) << file << " case " << i;
        }
    }
}

// ----------------------------------------------------------------------------------------
// Points and constants

Bytes encoding_of(const ProjectivePoint& p) {
    Bytes out(32);
    point_encode(out.data(), p);
    return out;
}

TEST(Edwards25519, ConstantsHaveTheirDefiningProperties) {
    EXPECT_TRUE(fe_equal(fe_sqr(sqrt_minus_one), fe_neg(fe_one())));
    EXPECT_TRUE(fe_equal(fe_mul(curve_d, fe_small(121666)), fe_neg(fe_small(121665))));
    EXPECT_TRUE(fe_equal(curve_2d, fe_add(curve_d, curve_d)));
    // B's encoding, y = 4/5: 0x58 and then 0x66 repeated.
    Bytes b(32, 0x66);
    b[0] = 0x58;
    EXPECT_EQ(encoding_of(projective_of(base_point())), b);
}

TEST(Edwards25519, DecodingRefusesEveryYFromPUpAndXZeroWithTheSignBit) {
    ExtendedPoint point{};
    // y = p + i for i = 0..18 are the 19 encodings at or above p, with either sign bit.
    for (int i = 0; i < 19; ++i) {
        for (uint8_t sign : {0x00, 0x80}) {
            Bytes y(32, 0xff);
            y[0] = uint8_t(0xed + i);
            y[31] = uint8_t(0x7f | sign);
            EXPECT_FALSE(point_decode(point, y.data())) << "y = p + " << i << " sign " << int(sign);
        }
    }
    // x = 0 happens for y = 1 and y = -1; with the sign bit set neither is a point.
    Bytes one(32, 0);
    one[0] = 1;
    EXPECT_TRUE(point_decode(point, one.data()));
    one[31] = 0x80;
    EXPECT_FALSE(point_decode(point, one.data()));
    Bytes minus_one = hex_bytes("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    EXPECT_TRUE(point_decode(point, minus_one.data()));
    minus_one[31] = 0xff;
    EXPECT_FALSE(point_decode(point, minus_one.data()));
    // y = 2 gives x^2 = 3 / (4d + 1), which is not a square: not on the curve.
    Bytes two(32, 0);
    two[0] = 2;
    EXPECT_FALSE(point_decode(point, two.data()));
}

TEST(Edwards25519, DecodingThenEncodingIsTheIdentityOnValidPoints) {
    std::mt19937_64 random(25519);
    int decoded = 0;
    for (int trial = 0; trial < 400; ++trial) {
        Bytes encoding(32);
        for (auto& b : encoding) b = uint8_t(random());
        encoding[31] &= 0x7f;
        if (trial % 2) encoding[31] |= 0x80;
        ExtendedPoint point{};
        if (!point_decode(point, encoding.data())) continue;
        decoded++;
        EXPECT_EQ(encoding_of(projective_of(point)), encoding);
    }
    // About half of all y values are on the curve.
    EXPECT_GT(decoded, 120);
}

// The verifier's last test compares points where it once compared encodings; the two must
// agree on every pair, the same point in other coordinates and its negation (same y, other
// x) included.
TEST(Edwards25519, PointsAreEqualExactlyWhenTheirEncodingsAre) {
    std::mt19937_64 random(8032);
    std::vector<ProjectivePoint> points;
    ExtendedPoint multiple = base_point();
    const CachedPoint b = cached_of(base_point());
    for (int i = 0; i < 6; ++i) {
        const ProjectivePoint p = projective_of(multiple);
        // The same point with every coordinate times a random non-zero factor.
        FieldElement factor = fe_small(random() | 1);
        for (int j = 0; j < 4; ++j) factor = fe_mul(factor, fe_small(random() | 1));
        points.push_back(p);
        points.push_back({fe_mul(p.x, factor), fe_mul(p.y, factor), fe_mul(p.z, factor)});
        points.push_back({fe_neg(p.x), p.y, p.z});
        multiple = extended_of(point_add(multiple, b, Sign::Plus));
    }
    for (const auto& p : points) {
        for (const auto& q : points) {
            EXPECT_EQ(point_equal(p, q), encoding_of(p) == encoding_of(q))
                << hex_text(encoding_of(p).data(), 32) << " "
                << hex_text(encoding_of(q).data(), 32);
        }
    }
}

TEST(Edwards25519, SmallOrderPointsAreTheEightTorsionPoints) {
    // The neutral element, (0, -1), and the points of order 4 and 8, by their encodings.
    const char* torsion[] = {
        "0100000000000000000000000000000000000000000000000000000000000000",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0000000000000000000000000000000000000000000000000000000000000080",
        "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
        "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    };
    for (const char* hex : torsion) {
        ExtendedPoint point{};
        ASSERT_TRUE(point_decode(point, hex_bytes(hex).data())) << hex;
        EXPECT_TRUE(point_has_small_order(point)) << hex;
    }
    EXPECT_FALSE(point_has_small_order(base_point()));
    const auto key = rfc8032_cases()[0].key;
    ExtendedPoint a{};
    ASSERT_TRUE(point_decode(a, key.data()));
    EXPECT_FALSE(point_has_small_order(a));
}

// ----------------------------------------------------------------------------------------
// Scalars

using Wide = unsigned __int128;

// x mod L the slow way: binary long division over the bits of x.
std::array<uint64_t, 4> reference_mod_l(const Bytes& x) {
    std::array<uint64_t, 5> r{};
    auto at_least_l = [&] {
        if (r[4]) return true;
        for (int i = 3; i >= 0; --i) {
            if (r[i] != group_order[i]) return r[i] > group_order[i];
        }
        return true;
    };
    for (size_t bit = x.size() * 8; bit-- > 0;) {
        for (int i = 4; i > 0; --i) r[i] = r[i] << 1 | r[i - 1] >> 63;
        r[0] = r[0] << 1 | ((x[bit / 8] >> (bit % 8)) & 1);
        if (at_least_l()) {
            uint64_t borrow = 0;
            for (int i = 0; i < 5; ++i) {
                const Wide d = Wide(r[i]) - (i < 4 ? group_order[i] : 0) - borrow;
                r[i] = uint64_t(d);
                borrow = uint64_t(d >> 64) & 1;
            }
        }
    }
    return {r[0], r[1], r[2], r[3]};
}

Bytes le_bytes_of_order_times(uint64_t multiple, size_t length) {
    Bytes out(length, 0);
    Wide carry = 0;
    for (size_t i = 0; i < 4; ++i) {
        carry += Wide(group_order[i]) * multiple;
        for (size_t j = 0; j < 8; ++j) out[8 * i + j] = uint8_t(uint64_t(carry) >> (8 * j));
        carry >>= 64;
    }
    for (size_t j = 0; j < 8 && 32 + j < length; ++j)
        out[32 + j] = uint8_t(uint64_t(carry) >> (8 * j));
    return out;
}

TEST(Scalar25519, ReductionOfWideValuesMatchesLongDivision) {
    std::vector<Bytes> inputs = {Bytes(64, 0), Bytes(64, 0xff), le_bytes_of_order_times(1, 64),
                                 le_bytes_of_order_times(2, 64),
                                 le_bytes_of_order_times(0xffffffffffffffff, 64)};
    Bytes l_minus_one = le_bytes_of_order_times(1, 64);
    l_minus_one[0] -= 1;
    inputs.push_back(l_minus_one);
    std::mt19937_64 random(4);
    for (int i = 0; i < 500; ++i) {
        Bytes x(64);
        for (auto& b : x) b = uint8_t(random());
        // Also values just above multiples of 2^252, where the quotient estimate is tight.
        if (i % 5 == 0) x[31] = 0x10, x[30] = 0;
        inputs.push_back(x);
    }
    for (const auto& x : inputs) {
        const Scalar s = scalar_reduce_wide(x.data());
        const auto expected = reference_mod_l(x);
        EXPECT_EQ(std::vector<uint64_t>(s.word, s.word + 4),
                  std::vector<uint64_t>(expected.begin(), expected.end()))
            << hex_text(x.data(), x.size());
    }
}

TEST(Scalar25519, CanonicalMeansBelowL) {
    const Bytes l = le_bytes_of_order_times(1, 32);
    Bytes below = l, above = l;
    below[0] -= 1;
    above[0] += 1;
    struct Row {
        Bytes s;
        bool canonical;
    };
    // 2^252 lies below L (L = 2^252 + a 125-bit number); 2^253 does not.
    const Row rows[] = {
        {Bytes(32, 0), true},
        {below, true},
        {l, false},
        {above, false},
        {Bytes(32, 0xff), false},
        {hex_bytes("0000000000000000000000000000000000000000000000000000000000000010"), true},
        {hex_bytes("0000000000000000000000000000000000000000000000000000000000000020"), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(scalar_is_canonical(row.s.data()), row.canonical) << hex_text(row.s.data(), 32);
    }
}

TEST(Scalar25519, NafDigitsAreSparseOddBoundedAndSumToTheScalar) {
    std::mt19937_64 random(8);
    // The edges first: nothing, every bit (its carry reaches the 257th digit), the top bit
    // alone, and runs of ones and zeros longer than a word.
    const std::vector<Scalar> edges = {
        Scalar{{0, 0, 0, 0}},
        Scalar{{~0ull, ~0ull, ~0ull, ~0ull}},
        Scalar{{0, 0, 0, 1ull << 63}},
        Scalar{{~0ull, 0, 0, 1}},
        Scalar{{1, 0, ~0ull, ~0ull >> 1}},
    };
    for (int width : {5, 8}) {
        for (int trial = 0; trial < 200 + int(edges.size()); ++trial) {
            const Scalar s =
                trial < int(edges.size())
                    ? edges[trial]
                    : Scalar{{random(), random(), random(), random() >> (trial % 2 ? 3 : 0)}};
            int8_t digits[naf_digits];
            const size_t used = scalar_naf(digits, s, width);
            // Sum digits * 2^i back up, in 64-bit words with signed carries.
            std::array<Wide, 6> sum{}; // the top digit's high half lands in a sixth word
            for (size_t i = 0; i < naf_digits; ++i) {
                if (digits[i] == 0) continue;
                EXPECT_LT(i, used);
                EXPECT_EQ(digits[i] & 1, 1) << "digit " << i;
                EXPECT_LT(std::abs(int(digits[i])), 1 << (width - 1));
                for (size_t j = i + 1; j < i + size_t(width) && j < naf_digits; ++j) {
                    EXPECT_EQ(digits[j], 0) << "digits " << i << " and " << j;
                }
                const Wide magnitude = Wide(uint64_t(std::abs(int(digits[i])))) << (i % 64);
                const size_t word = i / 64;
                if (digits[i] > 0) {
                    sum[word] += uint64_t(magnitude);
                    sum[word + 1] += uint64_t(magnitude >> 64);
                } else {
                    sum[word] -= uint64_t(magnitude);
                    sum[word + 1] -= uint64_t(magnitude >> 64);
                }
            }
            uint64_t words[5];
            Wide carry = 0;
            for (int w = 0; w < 5; ++w) {
                const Wide v = sum[w] + carry;
                words[w] = uint64_t(v);
                // Sign-extend the high part, so that borrows carry down as -1.
                carry = Wide(__int128(v) >> 64);
            }
            for (int w = 0; w < 4; ++w) EXPECT_EQ(words[w], s.word[w]) << "word " << w;
            EXPECT_EQ(words[4], 0u);
        }
    }
}

} // namespace
