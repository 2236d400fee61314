// The SHA-2 constants from first principles, for the tests that check the tables: the
// first bits of the fractional parts of the square and cube roots of the first primes,
// computed exactly with a small multi-word integer.
#pragma once

#include <cstdint>
#include <vector>

namespace prime_roots {

using Big = std::vector<uint32_t>; // little-endian 32-bit words

inline Big big_of(unsigned __int128 v) {
    Big b;
    for (; v != 0; v >>= 32) b.push_back(static_cast<uint32_t>(v));
    return b;
}

inline Big big_mul(const Big& a, const Big& b) {
    Big r(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.size(); ++j) {
            const uint64_t t = uint64_t(a[i]) * b[j] + r[i + j] + carry;
            r[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        r[i + b.size()] = static_cast<uint32_t>(carry);
    }
    return r;
}

inline bool big_less_or_equal(Big a, Big b) {
    while (!a.empty() && a.back() == 0) a.pop_back();
    while (!b.empty() && b.back() == 0) b.pop_back();
    if (a.size() != b.size()) return a.size() < b.size();
    for (size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i];
    }
    return true;
}

// prime * 2^(bits * root), as a Big.
inline Big scaled(uint64_t prime, int bits, int root) {
    Big b((bits * root) / 32, 0);
    const Big p = big_of(prime);
    b.insert(b.end(), p.begin(), p.end());
    return b;
}

// floor(prime^(1/root) * 2^bits) mod 2^bits: the first `bits` bits after the point.
inline uint64_t fractional_root_bits(uint64_t prime, int root, int bits) {
    const Big target = scaled(prime, bits, root);
    unsigned __int128 x = 0;
    for (int bit = bits + 8; bit >= 0; --bit) {
        const unsigned __int128 candidate = x | (static_cast<unsigned __int128>(1) << bit);
        Big power = big_of(candidate);
        for (int i = 1; i < root; ++i) power = big_mul(power, big_of(candidate));
        if (big_less_or_equal(power, target)) x = candidate;
    }
    return bits == 64 ? static_cast<uint64_t>(x) : static_cast<uint64_t>(x) & ((1ull << bits) - 1);
}

inline std::vector<uint64_t> first_primes(size_t count) {
    std::vector<uint64_t> primes;
    for (uint64_t n = 2; primes.size() < count; ++n) {
        bool prime = true;
        for (uint64_t q : primes) prime = prime && n % q != 0;
        if (prime) primes.push_back(n);
    }
    return primes;
}

} // namespace prime_roots
