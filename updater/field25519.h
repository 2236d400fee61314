// Arithmetic modulo p = 2^255 - 19 for Ed25519: five limbs of 51 bits, products summed in
// unsigned 128-bit integers. Everything is constexpr so the base-point table can be built at
// compile time with the same code that runs at verification time.
//
// The limb loops carry an unroll pragma: at -O2 alone they stay loops, and verification runs
// a quarter slower.
//
// Limb bounds: mul, sqr, sub and carry give limbs below 2^52; add gives the sum of its
// inputs' limbs and does not carry. mul and sqr accept limbs below 2^54 (so every product sum
// stays below 2^115 and each carry fits 64 bits); sub accepts a subtrahend with limbs below
// 2^53 - 76 (four times p limb by limb). The point formulas keep to these bounds.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/byte_order.h"

struct FieldElement {
    uint64_t limb[5];
};

inline constexpr uint64_t limb_mask = (uint64_t(1) << 51) - 1;
inline constexpr size_t field_bytes = 32;

namespace field_detail {

typedef unsigned __int128 Wide;

// Carries wide limb sums down to limbs below 2^52, the value unchanged mod p. The carries
// run as two interleaved chains (from limb 0 up and from limb 3 round to limb 0) so that
// fewer of them wait on each other. For inputs below 2^54 every r_i is below 2^115, so each
// carry fits 64 bits, and r4, which holds no terms times 19, stays below 2^111, so 19 times
// its carry does too.
constexpr FieldElement carry_wide(Wide r0, Wide r1, Wide r2, Wide r3, Wide r4) {
    r1 += uint64_t(r0 >> 51);
    r4 += uint64_t(r3 >> 51);
    r2 += uint64_t(r1 >> 51);
    uint64_t l0 = (uint64_t(r0) & limb_mask) + uint64_t(r4 >> 51) * 19;
    uint64_t l3 = (uint64_t(r3) & limb_mask) + uint64_t(r2 >> 51);
    return FieldElement{.limb = {l0 & limb_mask, (uint64_t(r1) & limb_mask) + (l0 >> 51),
                                 uint64_t(r2) & limb_mask, l3 & limb_mask,
                                 (uint64_t(r4) & limb_mask) + (l3 >> 51)}};
}

} // namespace field_detail

// Limbs below 2^63 become limbs below 2^52, the value unchanged mod p.
constexpr FieldElement fe_carry(const FieldElement& a) {
    uint64_t l[5] = {a.limb[0], a.limb[1], a.limb[2], a.limb[3], a.limb[4]};
#pragma GCC unroll 5
    for (int i = 0; i < 4; ++i) {
        l[i + 1] += l[i] >> 51;
        l[i] &= limb_mask;
    }
    const uint64_t top = l[4] >> 51;
    l[4] &= limb_mask;
    const field_detail::Wide low = field_detail::Wide(top) * 19 + l[0];
    l[0] = uint64_t(low) & limb_mask;
    l[1] += uint64_t(low >> 51);
    return FieldElement{.limb = {l[0], l[1], l[2], l[3], l[4]}};
}

constexpr FieldElement fe_small(uint64_t value) {
    return fe_carry(FieldElement{.limb = {value, 0, 0, 0, 0}});
}
constexpr FieldElement fe_zero() {
    return FieldElement{.limb = {0, 0, 0, 0, 0}};
}
constexpr FieldElement fe_one() {
    return FieldElement{.limb = {1, 0, 0, 0, 0}};
}

constexpr FieldElement fe_add(const FieldElement& a, const FieldElement& b) {
    FieldElement r{};
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) r.limb[i] = a.limb[i] + b.limb[i];
    return r;
}

// a - b computed as a + 4p - b, so no limb goes below zero.
constexpr FieldElement fe_sub(const FieldElement& a, const FieldElement& b) {
    constexpr uint64_t four_p_low = 4 * (limb_mask - 18), four_p = 4 * limb_mask;
    FieldElement r{};
    r.limb[0] = a.limb[0] + four_p_low - b.limb[0];
#pragma GCC unroll 5
    for (int i = 1; i < 5; ++i) r.limb[i] = a.limb[i] + four_p - b.limb[i];
    return fe_carry(r);
}

constexpr FieldElement fe_neg(const FieldElement& a) {
    return fe_sub(fe_zero(), a);
}

// Inlined: the point formulas are mostly multiplications, and a call around each one costs
// its register saves and keeps independent products from overlapping.
[[gnu::always_inline]] constexpr FieldElement fe_mul(const FieldElement& a, const FieldElement& b) {
    using field_detail::Wide;
    const uint64_t a0 = a.limb[0], a1 = a.limb[1], a2 = a.limb[2], a3 = a.limb[3], a4 = a.limb[4];
    const uint64_t b0 = b.limb[0], b1 = b.limb[1], b2 = b.limb[2], b3 = b.limb[3], b4 = b.limb[4];
    // Limbs past the fourth wrap around multiplied by 19, since 2^255 = 19 mod p.
    const uint64_t b1_19 = b1 * 19, b2_19 = b2 * 19, b3_19 = b3 * 19, b4_19 = b4 * 19;
    const Wide r0 =
        Wide(a0) * b0 + Wide(a1) * b4_19 + Wide(a2) * b3_19 + Wide(a3) * b2_19 + Wide(a4) * b1_19;
    const Wide r1 =
        Wide(a0) * b1 + Wide(a1) * b0 + Wide(a2) * b4_19 + Wide(a3) * b3_19 + Wide(a4) * b2_19;
    const Wide r2 =
        Wide(a0) * b2 + Wide(a1) * b1 + Wide(a2) * b0 + Wide(a3) * b4_19 + Wide(a4) * b3_19;
    const Wide r3 =
        Wide(a0) * b3 + Wide(a1) * b2 + Wide(a2) * b1 + Wide(a3) * b0 + Wide(a4) * b4_19;
    const Wide r4 = Wide(a0) * b4 + Wide(a1) * b3 + Wide(a2) * b2 + Wide(a3) * b1 + Wide(a4) * b0;
    return field_detail::carry_wide(r0, r1, r2, r3, r4);
}

[[gnu::always_inline]] constexpr FieldElement fe_sqr(const FieldElement& a) {
    using field_detail::Wide;
    const uint64_t a0 = a.limb[0], a1 = a.limb[1], a2 = a.limb[2], a3 = a.limb[3], a4 = a.limb[4];
    const uint64_t a0_2 = a0 * 2, a1_2 = a1 * 2;
    const uint64_t a1_38 = a1 * 38, a2_38 = a2 * 38, a3_38 = a3 * 38, a3_19 = a3 * 19,
                   a4_19 = a4 * 19;
    const Wide r0 = Wide(a0) * a0 + Wide(a1_38) * a4 + Wide(a2_38) * a3;
    const Wide r1 = Wide(a0_2) * a1 + Wide(a2_38) * a4 + Wide(a3_19) * a3;
    const Wide r2 = Wide(a0_2) * a2 + Wide(a1) * a1 + Wide(a3_38) * a4;
    const Wide r3 = Wide(a0_2) * a3 + Wide(a1_2) * a2 + Wide(a4_19) * a4;
    const Wide r4 = Wide(a0_2) * a4 + Wide(a1_2) * a3 + Wide(a2) * a2;
    return field_detail::carry_wide(r0, r1, r2, r3, r4);
}

constexpr FieldElement fe_sqr_times(FieldElement a, int times) {
    for (int i = 0; i < times; ++i) a = fe_sqr(a);
    return a;
}

// z^(2^250 - 1) and z^11, the common part of the inversion and square-root chains.
struct PowerChain {
    FieldElement z_2_250_minus_1;
    FieldElement z_11;
};

// Each eN below is z^(2^N - 1): squaring N times shifts the exponent, multiplying fills it.
constexpr PowerChain fe_power_chain(const FieldElement& z) {
    const FieldElement z2 = fe_sqr(z);
    const FieldElement z9 = fe_mul(fe_sqr_times(z2, 2), z);
    const FieldElement z11 = fe_mul(z9, z2);
    const FieldElement e5 = fe_mul(fe_sqr(z11), z9);
    const FieldElement e10 = fe_mul(fe_sqr_times(e5, 5), e5);
    const FieldElement e20 = fe_mul(fe_sqr_times(e10, 10), e10);
    const FieldElement e40 = fe_mul(fe_sqr_times(e20, 20), e20);
    const FieldElement e50 = fe_mul(fe_sqr_times(e40, 10), e10);
    const FieldElement e100 = fe_mul(fe_sqr_times(e50, 50), e50);
    const FieldElement e200 = fe_mul(fe_sqr_times(e100, 100), e100);
    const FieldElement e250 = fe_mul(fe_sqr_times(e200, 50), e50);
    return PowerChain{e250, z11};
}

// z^(p - 2) = z^(2^255 - 21): the inverse, and 0 for 0.
constexpr FieldElement fe_invert(const FieldElement& z) {
    const PowerChain chain = fe_power_chain(z);
    return fe_mul(fe_sqr_times(chain.z_2_250_minus_1, 5), chain.z_11);
}

// z^((p - 5) / 8) = z^(2^252 - 3), the core of the square root.
constexpr FieldElement fe_pow_p58(const FieldElement& z) {
    const PowerChain chain = fe_power_chain(z);
    return fe_mul(fe_sqr_times(chain.z_2_250_minus_1, 2), z);
}

// The low 255 bits of 32 little-endian bytes; bit 255 is left to the caller.
constexpr FieldElement fe_from_bytes(const uint8_t bytes[field_bytes]) {
    return FieldElement{
        .limb = {load64_le(bytes) & limb_mask, (load64_le(bytes + 6) >> 3) & limb_mask,
                 (load64_le(bytes + 12) >> 6) & limb_mask, (load64_le(bytes + 19) >> 1) & limb_mask,
                 (load64_le(bytes + 24) >> 12) & limb_mask}};
}

// The canonical encoding: the value reduced to [0, p), little-endian, bit 255 clear.
constexpr void fe_to_bytes(uint8_t bytes[field_bytes], const FieldElement& a) {
    FieldElement t = fe_carry(fe_carry(a));
    // q = 1 exactly when t >= p, found by carrying t + 19 through every limb.
    uint64_t q = (t.limb[0] + 19) >> 51;
#pragma GCC unroll 5
    for (int i = 1; i < 5; ++i) q = (t.limb[i] + q) >> 51;
    t.limb[0] += 19 * q;
#pragma GCC unroll 5
    for (int i = 0; i < 4; ++i) {
        t.limb[i + 1] += t.limb[i] >> 51;
        t.limb[i] &= limb_mask;
    }
    t.limb[4] &= limb_mask;
    store64_le(bytes, t.limb[0] | t.limb[1] << 51);
    store64_le(bytes + 8, t.limb[1] >> 13 | t.limb[2] << 38);
    store64_le(bytes + 16, t.limb[2] >> 26 | t.limb[3] << 25);
    store64_le(bytes + 24, t.limb[3] >> 39 | t.limb[4] << 12);
}

constexpr bool fe_is_zero(const FieldElement& a) {
    uint8_t bytes[field_bytes] = {};
    fe_to_bytes(bytes, a);
    uint8_t any = 0;
    for (uint8_t b : bytes) any |= b;
    return any == 0;
}

constexpr bool fe_equal(const FieldElement& a, const FieldElement& b) {
    return fe_is_zero(fe_sub(a, b));
}

// The "sign" of RFC 8032: the lowest bit of the canonical value.
constexpr bool fe_is_odd(const FieldElement& a) {
    uint8_t bytes[field_bytes] = {};
    fe_to_bytes(bytes, a);
    return (bytes[0] & 1) != 0;
}
