// Field arithmetic modulo 2^255 - 19 held to plain long-hand arithmetic, at the limb bounds
// each operation promises to accept: any overflow in a product sum or a carry shows here.
#include "updater/field25519.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

// Plain numbers of up to 544 bits as little-endian 32-bit words.
constexpr size_t number_words = 17;
using Number = std::array<uint32_t, number_words>;

// Computes v * 2^shift_bits: whole words pick the index and the rest shifts within a word. Limb 4
// has shift 204, so it starts at word 6, shifted by 12. At most 64 + 31 = 95 bits result, which
// four words hold.
Number number_of(uint64_t v, int shift_bits) {
    Number n{};
    const unsigned __int128 shifted = static_cast<unsigned __int128>(v) << (shift_bits % 32);
    for (int i = 0; i < 4 && shift_bits / 32 + i < int(number_words); ++i) {
        n[shift_bits / 32 + i] = uint32_t(shifted >> (32 * i));
    }
    return n;
}

// A carry out of the top word is dropped. The sums here stay far below 544 bits: five limbs at
// their weights come to less than 2^269.
Number add(const Number& a, const Number& b) {
    Number r{};
    uint64_t carry = 0;
    for (size_t i = 0; i < number_words; ++i) {
        carry += uint64_t(a[i]) + b[i];
        r[i] = uint32_t(carry);
        carry >>= 32;
    }
    return r;
}

// a - b for a >= b.
Number subtract(const Number& a, const Number& b) {
    Number r{};
    int64_t borrow = 0;
    for (size_t i = 0; i < number_words; ++i) {
        const int64_t d = int64_t(a[i]) - b[i] - borrow;
        // A negative difference takes 2^32 from the next word: 0 - 1 gives d = -1, borrow 1 and
        // the word 0xffffffff.
        borrow = d < 0;
        r[i] = uint32_t(d + (borrow << 32));
    }
    return r;
}

// The highest differing word decides. Equal numbers count as less or equal, so reduce also
// subtracts when the remainder is exactly p and ends strictly below it.
bool less_or_equal(const Number& a, const Number& b) {
    for (size_t i = number_words; i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i];
    }
    return true;
}

// Schoolbook product cut to 544 bits. Nothing is lost for reduced operands, whose product is below
// 2^510.
Number multiply(const Number& a, const Number& b) {
    Number r{};
    for (size_t i = 0; i < number_words; ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; i + j < number_words; ++j) {
            // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
            const uint64_t t = uint64_t(a[i]) * b[j] + r[i + j] + carry;
            r[i + j] = uint32_t(t);
            carry = t >> 32;
        }
    }
    return r;
}

// 2^255 - 19 in words: the lowest is 2^32 - 19, and the eighth lacks its top bit, which would be
// bit 255.
const Number p = [] {
    Number n{};
    for (int i = 0; i < 8; ++i) n[i] = 0xffffffff;
    n[0] = 0xffffffed;
    n[7] = 0x7fffffff;
    return n;
}();

// x mod p by binary long division.
Number reduce(const Number& x) {
    Number r{};
    for (size_t bit = number_words * 32; bit-- > 0;) {
        for (size_t i = number_words - 1; i > 0; --i) r[i] = r[i] << 1 | r[i - 1] >> 31;
        r[0] = r[0] << 1 | ((x[bit / 32] >> (bit % 32)) & 1);
        // One subtraction per bit is enough: r was below p, so after doubling and adding a bit it
        // is at most 2p - 1.
        if (less_or_equal(p, r)) r = subtract(r, p);
    }
    return r;
}

// The value of the limbs however large they are, reduced.
Number value_of(const FieldElement& a) {
    Number v{};
    for (int i = 0; i < 5; ++i) v = add(v, number_of(a.limb[i], 51 * i));
    return reduce(v);
}

// Reads the encoding back without reducing it, so bytes that stand for a value of p or more differ
// from value_of and fail the comparison.
Number canonical_of(const FieldElement& a) {
    uint8_t bytes[field_bytes];
    fe_to_bytes(bytes, a);
    Number v{};
    for (int i = 0; i < 32; ++i) v[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
    return v;
}

FieldElement random_element(std::mt19937_64& random, uint64_t limb_limit) {
    FieldElement a{};
    for (auto& limb : a.limb) {
        // Half the time the limit itself, so the bound is met exactly.
        limb = random() % 2 ? limb_limit : random() % (limb_limit + 1);
    }
    return a;
}

// Both limits are inclusive, because random_element can return the limit itself.
constexpr uint64_t mul_input_limit = (uint64_t(1) << 54) - 1;
constexpr uint64_t sub_operand_limit = (uint64_t(1) << 53) - 77;

TEST(Field25519, MulAndSqrAreExactForLimbsUpToTheirBound) {
    std::mt19937_64 random(54);
    for (int trial = 0; trial < 300; ++trial) {
        const FieldElement a = random_element(random, mul_input_limit);
        const FieldElement b = random_element(random, mul_input_limit);
        const Number expected = reduce(multiply(value_of(a), value_of(b)));
        const FieldElement product = fe_mul(a, b);
        EXPECT_EQ(canonical_of(product), expected) << "trial " << trial;
        EXPECT_EQ(canonical_of(fe_sqr(a)), reduce(multiply(value_of(a), value_of(a))));
        // Limbs below 2^52 fit both input limits above, so a product can go straight into another
        // fe_mul or fe_sub.
        for (uint64_t limb : product.limb) EXPECT_LT(limb, uint64_t(1) << 52);
    }
}

TEST(Field25519, SubIsExactAndTightForOperandsUpToItsBound) {
    std::mt19937_64 random(53);
    for (int trial = 0; trial < 300; ++trial) {
        const FieldElement a = random_element(random, sub_operand_limit);
        const FieldElement b = random_element(random, sub_operand_limit);
        const FieldElement difference = fe_sub(a, b);
        // Adds p - b instead of subtracting b, because subtract needs its first operand to be the
        // larger. value_of(b) is below p, so that holds.
        const Number expected = reduce(add(value_of(a), subtract(p, value_of(b))));
        EXPECT_EQ(canonical_of(difference), expected) << "trial " << trial;
        for (uint64_t limb : difference.limb) EXPECT_LT(limb, uint64_t(1) << 52);
    }
}

TEST(Field25519, EncodingIsCanonicalAroundP) {
    // p - 1, p, p + 1, 2^255 - 1 and 2p - 1 written as limbs.
    const uint64_t m = limb_mask;
    // The last entry is 2^255 + 19 = p + 38, with its top limb one past 51 bits; it must encode as
    // 38. Likewise p must encode as 0 and 2p - 1 as p - 1.
    const FieldElement values[] = {
        {{m - 19, m, m, m, m}},
        {{m - 18, m, m, m, m}},
        {{m - 17, m, m, m, m}},
        {{m, m, m, m, m}},
        {{2 * m - 37, 2 * m, 2 * m, 2 * m, 2 * m}},
        {{19, 0, 0, 0, uint64_t(1) << 51}},
    };
    for (const auto& v : values) EXPECT_EQ(canonical_of(v), value_of(v));
    // The sign is that of the canonical value: p + 1 is 1, odd; p - 1 is even.
    EXPECT_TRUE(fe_is_zero(FieldElement{.limb = {m - 18, m, m, m, m}}));
    EXPECT_TRUE(fe_is_odd(FieldElement{.limb = {m - 17, m, m, m, m}}));
    EXPECT_FALSE(fe_is_odd(FieldElement{.limb = {m - 19, m, m, m, m}}));
}

TEST(Field25519, InverseAndSquareRootChainsHaveTheirExponents) {
    std::mt19937_64 random(19);
    for (int trial = 0; trial < 20; ++trial) {
        const FieldElement a = random_element(random, limb_mask);
        // Zero has no inverse, so the product below could not be one; its result is pinned
        // separately after the loop.
        if (fe_is_zero(a)) continue;
        EXPECT_TRUE(fe_equal(fe_mul(a, fe_invert(a)), fe_one()));
        // (a^((p - 5) / 8))^8 * a^5 = a^p = a.
        const FieldElement r = fe_pow_p58(a);
        // Two squarings give a^4 and one more factor a^5. With the eighth power of r the exponent
        // is (p - 5) + 5 = p.
        const FieldElement a5 = fe_mul(fe_sqr(fe_sqr(a)), a);
        EXPECT_TRUE(fe_equal(fe_mul(fe_sqr_times(r, 3), a5), a));
    }
    EXPECT_TRUE(fe_is_zero(fe_invert(fe_zero())));
}

} // namespace
