// Scalar arithmetic modulo L: comparison, Barrett reduction of 512-bit hashes (HAC 14.42
// with 64-bit words, so no division at run time), and wNAF recoding.
#include "updater/scalar25519.h"

#include "runtime/byte_order.h"

namespace {

typedef unsigned __int128 Wide;

constexpr size_t wide_words = 2 * scalar_words;
// Barrett works on k + 1 = 5 words.
constexpr size_t barrett_words = scalar_words + 1;

// mu = floor(2^512 / L), by binary long division at compile time.
struct Mu {
    uint64_t word[barrett_words];
};

constexpr bool at_least_order(const uint64_t r[barrett_words]) {
    if (r[4] != 0) return true;
    for (int i = 3; i >= 0; --i) {
        if (r[i] != group_order[i]) return r[i] > group_order[i];
    }
    return true;
}

constexpr void subtract_order(uint64_t r[barrett_words]) {
    uint64_t borrow = 0;
    for (size_t i = 0; i < barrett_words; ++i) {
        const uint64_t l = i < scalar_words ? group_order[i] : 0;
        const Wide difference = Wide(r[i]) - l - borrow;
        r[i] = uint64_t(difference);
        borrow = uint64_t(difference >> 64) & 1;
    }
}

constexpr Mu make_mu() {
    Mu mu{};
    uint64_t remainder[barrett_words] = {};
    for (int bit = 512; bit >= 0; --bit) {
        for (size_t i = barrett_words - 1; i > 0; --i) {
            remainder[i] = remainder[i] << 1 | remainder[i - 1] >> 63;
        }
        remainder[0] = remainder[0] << 1 | (bit == 512 ? 1 : 0);
        if (at_least_order(remainder)) {
            subtract_order(remainder);
            mu.word[bit / 64] |= uint64_t(1) << (bit % 64);
        }
    }
    return mu;
}

constexpr Mu mu = make_mu();

// The `count` product words from word `from` on of a times b (na and nb words).
void multiply_words(uint64_t* out, const uint64_t* a, size_t na, const uint64_t* b, size_t nb) {
    for (size_t i = 0; i < na + nb; ++i) out[i] = 0;
    for (size_t i = 0; i < na; ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < nb; ++j) {
            const Wide t = Wide(a[i]) * b[j] + out[i + j] + carry;
            out[i + j] = uint64_t(t);
            carry = uint64_t(t >> 64);
        }
        out[i + nb] = carry;
    }
}

} // namespace

bool scalar_is_canonical(const uint8_t bytes[scalar_bytes]) {
    for (int i = scalar_words - 1; i >= 0; --i) {
        const uint64_t word = load64_le(bytes + 8 * i);
        if (word != group_order[i]) return word < group_order[i];
    }
    return false;
}

Scalar scalar_from_bytes(const uint8_t bytes[scalar_bytes]) {
    Scalar s{};
    for (size_t i = 0; i < scalar_words; ++i) s.word[i] = load64_le(bytes + 8 * i);
    return s;
}

// q = floor(floor(x / 2^192) mu / 2^320) is at most two below floor(x / L), so x - q L,
// taken modulo 2^320, needs at most two subtractions of L.
Scalar scalar_reduce_wide(const uint8_t bytes[2 * scalar_bytes]) {
    uint64_t x[wide_words];
    for (size_t i = 0; i < wide_words; ++i) x[i] = load64_le(bytes + 8 * i);
    uint64_t q_mu[2 * barrett_words];
    multiply_words(q_mu, x + scalar_words - 1, barrett_words, mu.word, barrett_words);
    const uint64_t* q = q_mu + barrett_words;
    uint64_t q_l[barrett_words + scalar_words];
    multiply_words(q_l, q, barrett_words, group_order, scalar_words);
    uint64_t r[barrett_words];
    uint64_t borrow = 0;
    for (size_t i = 0; i < barrett_words; ++i) {
        const Wide difference = Wide(x[i]) - q_l[i] - borrow;
        r[i] = uint64_t(difference);
        borrow = uint64_t(difference >> 64) & 1;
    }
    while (at_least_order(r)) subtract_order(r);
    return Scalar{.word = {r[0], r[1], r[2], r[3]}};
}

// Walks the bits with a carry instead of subtracting each digit from a copy of s, and skips
// a run of digits that come out zero (zero bits with no carry, one bits with a carry) in one
// step, so the work follows the count of non-zero digits rather than of bits.
size_t scalar_naf(int8_t digits[naf_digits], const Scalar& s, int width) {
    const uint64_t words[scalar_words + 1] = {s.word[0], s.word[1], s.word[2], s.word[3], 0};
    const uint64_t window_mask = (uint64_t(1) << width) - 1, half = uint64_t(1) << (width - 1);
    for (size_t i = 0; i < naf_digits; ++i) digits[i] = 0;
    uint64_t carry = 0;
    size_t used = 0;
    for (size_t at = 0; at < naf_digits;) {
        const size_t word = at / 64, shift = at % 64;
        // The 64 bits from `at` on; past the top word they are zero.
        uint64_t bits = words[word] >> shift;
        if (shift != 0 && word < scalar_words) bits |= words[word + 1] << (64 - shift);
        const uint64_t window = carry + (bits & window_mask);
        if ((window & 1) == 0) {
            const uint64_t run = carry != 0 ? ~bits : bits;
            at += run == 0 ? 64 : size_t(__builtin_ctzll(run));
            continue;
        }
        const int64_t digit =
            window < half ? int64_t(window) : int64_t(window) - (int64_t(1) << width);
        carry = window < half ? 0 : 1;
        digits[at] = int8_t(digit);
        used = at + 1;
        at += size_t(width);
    }
    return used;
}
