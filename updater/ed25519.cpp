// The six verification tests and the double-scalar multiplication [S]B - [k]A behind the
// last one: one run of doublings over both scalars in wNAF form, with the odd multiples of
// B from a table the compiler builds and those of A made per verification.
#include "updater/ed25519.h"

#include "updater/edwards25519.h"
#include "updater/scalar25519.h"
#include "updater/sha512.h"

namespace {

// Window widths: B's table is made once, at compile time, so it can be large.
constexpr int base_window = 8;
constexpr int key_window = 5;
constexpr size_t base_multiples = size_t(1) << (base_window - 2);
constexpr size_t key_multiples = size_t(1) << (key_window - 2);

struct BaseTable {
    AffinePoint odd[base_multiples]; // odd[i] = (2i + 1) B
};

constexpr BaseTable make_base_table() {
    BaseTable table{};
    const ExtendedPoint b = base_point();
    const CachedPoint b2 = cached_of(extended_of(point_double(projective_of(b))));
    ExtendedPoint multiple = b;
    for (size_t i = 0; i < base_multiples; ++i) {
        table.odd[i] = affine_of(multiple);
        multiple = extended_of(point_add(multiple, b2, Sign::Plus));
    }
    return table;
}

constexpr BaseTable base_table = make_base_table();

// odd[i] = (2i + 1) A.
void make_key_table(CachedPoint odd[key_multiples], const ExtendedPoint& a) {
    const CachedPoint a2 = cached_of(extended_of(point_double(projective_of(a))));
    ExtendedPoint multiple = a;
    odd[0] = cached_of(a);
    for (size_t i = 1; i < key_multiples; ++i) {
        multiple = extended_of(point_add(multiple, a2, Sign::Plus));
        odd[i] = cached_of(multiple);
    }
}

// Adds digit times the table's point, with the sign of its term, to the completed point,
// which it first completes to extended coordinates as an addition needs.
template <typename Entry>
CompletedPoint add_digit(const CompletedPoint& sum, const Entry* odd, int digit, Sign term) {
    const bool negative = (digit < 0) != (term == Sign::Minus);
    const int index = (digit < 0 ? -digit : digit) / 2;
    return point_add(extended_of(sum), odd[index], negative ? Sign::Minus : Sign::Plus);
}

// [s]B - [k]A, doubling from the highest non-zero digit of either scalar down.
ProjectivePoint double_scalar_multiply(const Scalar& s, const Scalar& k, const ExtendedPoint& a) {
    int8_t s_digits[naf_digits], k_digits[naf_digits];
    const size_t s_used = scalar_naf(s_digits, s, base_window);
    const size_t k_used = scalar_naf(k_digits, k, key_window);
    CachedPoint key_table[key_multiples];
    make_key_table(key_table, a);

    ProjectivePoint sum = projective_of(neutral_point());
    for (size_t i = s_used > k_used ? s_used : k_used; i-- > 0;) {
        CompletedPoint step = point_double(sum);
        if (s_digits[i] != 0) step = add_digit(step, base_table.odd, s_digits[i], Sign::Plus);
        if (k_digits[i] != 0) step = add_digit(step, key_table, k_digits[i], Sign::Minus);
        sum = projective_of(step);
    }
    return sum;
}

Scalar challenge(const uint8_t r[point_bytes], const uint8_t a[point_bytes], const uint8_t* message,
                 size_t message_length) {
    Sha512 hash;
    sha512_init(hash);
    sha512_update(hash, r, point_bytes);
    sha512_update(hash, a, point_bytes);
    sha512_update(hash, message, message_length);
    uint8_t digest[sha512_bytes];
    sha512_finish(hash, digest);
    return scalar_reduce_wide(digest);
}

} // namespace

Ed25519Check ed25519_check(const uint8_t public_key[ed25519_public_key_bytes],
                           const uint8_t* message, size_t message_length,
                           const uint8_t signature[ed25519_signature_bytes]) {
    const uint8_t* r_bytes = signature;
    const uint8_t* s_bytes = signature + point_bytes;
    ExtendedPoint a{}, r{};
    if (!point_decode(a, public_key)) return Ed25519Check::KeyNotAPoint;
    if (!scalar_is_canonical(s_bytes)) return Ed25519Check::ScalarNotCanonical;
    if (!point_decode(r, r_bytes)) return Ed25519Check::RNotAPoint;
    if (point_has_small_order(r) || point_has_small_order(a)) return Ed25519Check::SmallOrder;
    const Scalar k = challenge(r_bytes, public_key, message, message_length);
    // Test 6 compares the encoding of R' with R's bytes. R decoded strictly, so those bytes
    // are the one encoding of the point R, and encodings of distinct points differ: the
    // encodings are equal exactly when R' is R, which is decided without inverting Z.
    const ProjectivePoint r_prime = double_scalar_multiply(scalar_from_bytes(s_bytes), k, a);
    return point_equal(r_prime, projective_of(r)) ? Ed25519Check::Valid
                                                  : Ed25519Check::EquationFails;
}

bool ed25519_verify(const uint8_t public_key[ed25519_public_key_bytes], const uint8_t* message,
                    size_t message_length, const uint8_t signature[ed25519_signature_bytes]) {
    return ed25519_check(public_key, message, message_length, signature) == Ed25519Check::Valid;
}
