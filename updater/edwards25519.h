// The group of edwards25519 (-x^2 + y^2 = 1 + d x^2 y^2 over GF(2^255 - 19)) in extended
// coordinates: the RFC 8032 point encoding and decoding, doubling, and additions of cached
// and affine points with lazily completed results (Hisil, Wong, Carter and Dawson, 2008).
// constexpr throughout so the base-point table is made by the compiler.
#pragma once

#include <stdint.h>

#include "updater/field25519.h"

// x = X/Z, y = Y/Z, x y = T/Z.
struct ExtendedPoint {
    FieldElement x, y, z, t;
};

// (X : Y : Z) without T: what doubling needs.
struct ProjectivePoint {
    FieldElement x, y, z;
};

// The four factors an addition or doubling ends with: the point is (e f : g h : f g : e h).
// Multiplying them out is left until it is known which coordinates the next step needs.
struct CompletedPoint {
    FieldElement e, f, g, h;
};

// A point prepared as an addend: (Y + X, Y - X, 2Z, 2dT).
struct CachedPoint {
    FieldElement y_plus_x, y_minus_x, z2, t2d;
};

// An affine point prepared as an addend: (y + x, y - x, 2dxy), Z = 1.
struct AffinePoint {
    FieldElement y_plus_x, y_minus_x, xy2d;
};

inline constexpr size_t point_bytes = 32;

// Whether an addition adds its addend or subtracts it.
enum class Sign : uint8_t { Plus, Minus };

namespace edwards_detail {

constexpr FieldElement make_d() {
    return fe_mul(fe_neg(fe_small(121665)), fe_invert(fe_small(121666)));
}

// 2^((p - 1) / 4) = (2^((p - 5) / 8))^2 * 2, a square root of -1.
constexpr FieldElement make_sqrt_minus_one() {
    return fe_mul(fe_sqr(fe_pow_p58(fe_small(2))), fe_small(2));
}

} // namespace edwards_detail

inline constexpr FieldElement curve_d = edwards_detail::make_d();
inline constexpr FieldElement curve_2d = fe_carry(fe_add(curve_d, curve_d));
inline constexpr FieldElement sqrt_minus_one = edwards_detail::make_sqrt_minus_one();

constexpr ExtendedPoint neutral_point() {
    return ExtendedPoint{fe_zero(), fe_one(), fe_one(), fe_zero()};
}

constexpr ProjectivePoint projective_of(const ExtendedPoint& p) {
    return {p.x, p.y, p.z};
}

constexpr ExtendedPoint extended_of(const CompletedPoint& c) {
    return {fe_mul(c.e, c.f), fe_mul(c.g, c.h), fe_mul(c.f, c.g), fe_mul(c.e, c.h)};
}

constexpr ProjectivePoint projective_of(const CompletedPoint& c) {
    return {fe_mul(c.e, c.f), fe_mul(c.g, c.h), fe_mul(c.f, c.g)};
}

constexpr CachedPoint cached_of(const ExtendedPoint& p) {
    return {fe_add(p.y, p.x), fe_sub(p.y, p.x), fe_add(p.z, p.z), fe_mul(p.t, curve_2d)};
}

// 2P for a = -1. The textbook result (E, G - C, -A + B, -A - B) is negated in its second and
// fourth factors, which negates every coordinate and so leaves the point as it is, and lets
// each factor be a single sum or difference of squares.
constexpr CompletedPoint point_double(const ProjectivePoint& p) {
    const FieldElement a = fe_sqr(p.x);
    const FieldElement b = fe_sqr(p.y);
    const FieldElement zz = fe_sqr(p.z);
    const FieldElement c = fe_add(zz, zz);
    const FieldElement a_plus_b = fe_add(a, b);
    const FieldElement g = fe_sub(b, a);
    return {fe_sub(fe_sqr(fe_add(p.x, p.y)), a_plus_b), fe_sub(c, g), g, a_plus_b};
}

// P + Q, or P - Q (the addend's x and T negated).
constexpr CompletedPoint point_add(const ExtendedPoint& p, const CachedPoint& q, Sign sign) {
    const bool subtract = sign == Sign::Minus;
    const FieldElement a = fe_mul(fe_sub(p.y, p.x), subtract ? q.y_plus_x : q.y_minus_x);
    const FieldElement b = fe_mul(fe_add(p.y, p.x), subtract ? q.y_minus_x : q.y_plus_x);
    const FieldElement c = fe_mul(p.t, q.t2d);
    const FieldElement d = fe_mul(p.z, q.z2);
    return {fe_sub(b, a), subtract ? fe_add(d, c) : fe_sub(d, c),
            subtract ? fe_sub(d, c) : fe_add(d, c), fe_add(b, a)};
}

// The same with an affine addend, whose Z = 1 saves a multiplication.
constexpr CompletedPoint point_add(const ExtendedPoint& p, const AffinePoint& q, Sign sign) {
    const bool subtract = sign == Sign::Minus;
    const FieldElement a = fe_mul(fe_sub(p.y, p.x), subtract ? q.y_plus_x : q.y_minus_x);
    const FieldElement b = fe_mul(fe_add(p.y, p.x), subtract ? q.y_minus_x : q.y_plus_x);
    const FieldElement c = fe_mul(p.t, q.xy2d);
    const FieldElement d = fe_add(p.z, p.z);
    return {fe_sub(b, a), subtract ? fe_add(d, c) : fe_sub(d, c),
            subtract ? fe_sub(d, c) : fe_add(d, c), fe_add(b, a)};
}

// RFC 8032 §5.1.2: y with the lowest bit of x in bit 255.
constexpr void point_encode(uint8_t out[point_bytes], const ProjectivePoint& p) {
    const FieldElement z_inverse = fe_invert(p.z);
    const FieldElement x = fe_mul(p.x, z_inverse);
    fe_to_bytes(out, fe_mul(p.y, z_inverse));
    out[31] |= uint8_t(fe_is_odd(x) ? 0x80 : 0);
}

// Whether P and Q are the same point: X1 Z2 = X2 Z1 and Y1 Z2 = Y2 Z1, with no inversion.
// Z is never zero on this curve, so the cross products decide. Both are always compared,
// as an encoding comparison would look at every byte.
constexpr bool point_equal(const ProjectivePoint& p, const ProjectivePoint& q) {
    const bool same_x = fe_equal(fe_mul(p.x, q.z), fe_mul(q.x, p.z));
    const bool same_y = fe_equal(fe_mul(p.y, q.z), fe_mul(q.y, p.z));
    return same_x & same_y;
}

// RFC 8032 §5.1.3, strictly: a y that is not below p is refused, as is x = 0 with the sign
// bit set. x comes from x^2 = (y^2 - 1) / (d y^2 + 1) as u v^3 (u v^7)^((p - 5) / 8).
constexpr bool point_decode(ExtendedPoint& out, const uint8_t in[point_bytes]) {
    const FieldElement y = fe_from_bytes(in);
    uint8_t canonical[point_bytes] = {};
    fe_to_bytes(canonical, y);
    uint8_t differs = uint8_t(canonical[31] ^ (in[31] & 0x7f));
    for (int i = 0; i < 31; ++i) differs |= uint8_t(canonical[i] ^ in[i]);
    if (differs != 0) return false;
    const bool x_odd = (in[31] & 0x80) != 0;

    const FieldElement yy = fe_sqr(y);
    const FieldElement u = fe_sub(yy, fe_one());
    const FieldElement v = fe_add(fe_mul(yy, curve_d), fe_one());
    const FieldElement v3 = fe_mul(fe_sqr(v), v);
    const FieldElement v7 = fe_mul(fe_sqr(v3), v);
    FieldElement x = fe_mul(fe_mul(u, v3), fe_pow_p58(fe_mul(u, v7)));
    const FieldElement vxx = fe_mul(v, fe_sqr(x));
    if (!fe_equal(vxx, u)) {
        if (!fe_equal(vxx, fe_neg(u))) return false;
        x = fe_mul(x, sqrt_minus_one);
    }
    if (fe_is_zero(x) && x_odd) return false;
    if (fe_is_odd(x) != x_odd) x = fe_neg(x);
    out = ExtendedPoint{x, y, fe_one(), fe_mul(x, y)};
    return true;
}

// [8]P is the neutral element (0 : Z : Z) exactly when P lies in the small subgroup.
constexpr bool point_has_small_order(const ExtendedPoint& p) {
    ProjectivePoint q = projective_of(p);
    for (int i = 0; i < 3; ++i) q = projective_of(point_double(q));
    return fe_is_zero(q.x) && fe_equal(q.y, q.z);
}

constexpr AffinePoint affine_of(const ExtendedPoint& p) {
    const FieldElement z_inverse = fe_invert(p.z);
    const FieldElement x = fe_mul(p.x, z_inverse), y = fe_mul(p.y, z_inverse);
    return {fe_add(y, x), fe_sub(y, x), fe_mul(fe_mul(x, y), curve_2d)};
}

// B of RFC 8032: y = 4/5 and x even.
constexpr ExtendedPoint base_point() {
    uint8_t encoding[point_bytes] = {};
    fe_to_bytes(encoding, fe_mul(fe_small(4), fe_invert(fe_small(5))));
    ExtendedPoint b{};
    (void)point_decode(b, encoding); // 4/5 is a valid y: the decoding cannot fail.
    return b;
}
