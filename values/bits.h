// binary64 and the x87's 80-bit format at the bit level, and the
// multi-word integer steps that work on their significands: written once
// for the library's integer arithmetic (the logarithm, the software x87,
// the floor of round-to-places) and for the programs that check it.  Plain
// C++, freestanding: 64-bit values are shifted, added, compared and
// multiplied inline by i686 GCC, and nothing here divides them, which
// would call libgcc.
#pragma once

#include <cstdint>

namespace zv3 {

namespace binary64 {

constexpr int fraction_bits = 52;
constexpr int significand_bits = fraction_bits + 1;  // 53, the hidden bit counted
constexpr int bias = 1023;
constexpr int max_biased = 0x7FF;                            // infinities and NaNs
constexpr int max_exponent = bias;                           // the largest normal is below 2^1024
constexpr int min_exponent = 1 - bias;                       // the smallest normal is 2^-1022
constexpr int min_subnormal_exponent = min_exponent - fraction_bits;  // the smallest subnormal is 2^-1074
constexpr uint64_t sign_bit = uint64_t{1} << 63;
constexpr uint64_t fraction_mask = (uint64_t{1} << fraction_bits) - 1;
constexpr uint64_t exponent_mask = uint64_t{max_biased} << fraction_bits;
constexpr uint64_t hidden_bit = uint64_t{1} << fraction_bits;  // a normal number's leading bit, not stored
constexpr uint64_t quiet_bit = uint64_t{1} << 51;               // of a NaN's fraction
constexpr uint64_t infinity = exponent_mask;
constexpr uint64_t one = uint64_t{bias} << fraction_bits;
constexpr uint64_t largest = exponent_mask - 1;                     // DBL_MAX
constexpr uint64_t default_nan = sign_bit | infinity | quiet_bit;  // the x87's "real indefinite"

constexpr uint64_t magnitude(uint64_t bits) { return bits & ~sign_bit; }
constexpr bool is_negative(uint64_t bits) { return bits >> 63; }
constexpr int biased_exponent(uint64_t bits) { return static_cast<int>((bits >> fraction_bits) & max_biased); }
constexpr uint64_t fraction(uint64_t bits) { return bits & fraction_mask; }
constexpr bool is_nan(uint64_t bits) { return magnitude(bits) > infinity; }
constexpr bool is_signalling(uint64_t bits) { return is_nan(bits) && !(bits & quiet_bit); }
constexpr bool is_subnormal(uint64_t bits) { return biased_exponent(bits) == 0 && fraction(bits) != 0; }
// A signalling NaN made quiet, as an x87 load makes it; anything else as is.
constexpr uint64_t quieted(uint64_t bits) { return is_nan(bits) ? bits | quiet_bit : bits; }

constexpr uint64_t bits_of(double d) { return __builtin_bit_cast(uint64_t, d); }
constexpr double value_of(uint64_t bits) { return __builtin_bit_cast(double, bits); }

// A finite binary64's magnitude as an integer times a power of two:
// significand x 2^exponent, the significand below 2^53 (a normal number's
// with its hidden bit written out; a subnormal's, or a zero's, its fraction
// at the subnormals' exponent, -1074).
struct Parts {
    uint64_t significand;
    int exponent;
};
constexpr Parts parts(uint64_t bits) {
    const int biased = biased_exponent(bits);
    if (biased == 0) return {fraction(bits), min_subnormal_exponent};
    return {fraction(bits) | hidden_bit, biased - bias - fraction_bits};
}

// The positive normal binary64 significand x 2^(exponent - 52), from a
// significand of 53 bits with its leading bit set: an exponent in
// [-1022, 1023].  A sum, so a significand of 2^53 (a rounding's carry)
// gives the next binade's first value, 2^(exponent + 1).
constexpr uint64_t normal(int exponent, uint64_t significand) {
    return (static_cast<uint64_t>(exponent + bias - 1) << fraction_bits) + significand;
}

}  // namespace binary64

// The x87's 80-bit format: a 64-bit significand whose leading (integer) bit
// is written out, and a 16-bit word of the sign and the 15-bit exponent.
namespace extended {

constexpr int significand_bits = 64;
constexpr int bias = 16383;
constexpr uint16_t max_biased = 0x7FFF;  // infinities and NaNs
constexpr uint16_t sign_bit = 0x8000;
constexpr int max_exponent = bias;      // numbers lie below 2^16384
constexpr int min_exponent = 1 - bias;  // the smallest normal is 2^-16382
constexpr uint64_t integer_bit = uint64_t{1} << 63;
constexpr uint64_t quiet_bit = uint64_t{1} << 62;  // of a NaN's significand
// The bits below a binary64's 53 in a significand of 64.
constexpr int below_binary64 = significand_bits - binary64::significand_bits;

// An x87 register: the 64-bit significand with its explicit integer bit,
// and the sign with the 15-bit biased exponent, as fstpt writes them.
struct Register {
    uint64_t significand;
    uint16_t sign_exponent;
};

constexpr bool is_negative(Register x) { return x.sign_exponent & sign_bit; }
constexpr int biased_exponent(Register x) { return x.sign_exponent & max_biased; }

// The x87's default NaN, its "real indefinite": the result of an invalid
// operation under a masked invalid exception (negative, quiet, no payload).
constexpr Register default_nan = {integer_bit | quiet_bit, sign_bit | max_biased};

}  // namespace extended

namespace multiword {

// The leading zero bits of a nonzero v, from its 32-bit halves.
constexpr int leading_zeros(uint64_t v) {
    const uint32_t high = static_cast<uint32_t>(v >> 32);
    if (high != 0) return __builtin_clz(high);
    return 32 + __builtin_clz(static_cast<uint32_t>(v));
}

struct U128 {
    uint64_t high, low;
};

// a * b exactly, from four 32-bit products (no sum below reaches 2^64:
// (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1).
constexpr U128 product(uint64_t a, uint64_t b) {
    const uint64_t a0 = static_cast<uint32_t>(a), a1 = a >> 32, b0 = static_cast<uint32_t>(b), b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + static_cast<uint32_t>(p01) + static_cast<uint32_t>(p10);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), middle << 32 | static_cast<uint32_t>(p00)};
}

}  // namespace multiword

// A binary64 in the 80-bit format and back: the two conversions that
// hold the value exactly (an fld and an fstp of it, without their flags).
namespace extended {

// The 80-bit form of a binary64: the significand with its leading bit
// written out, the exponent rebiased (16383 for 1023).  A subnormal is a
// normal number in this format; zeros, infinities and NaNs keep their
// kind, sign and payload (a signalling NaN stays signalling).  Out of
// line: the library's every computed row hands back through it.
[[gnu::noinline]] constexpr Register widened(uint64_t bits) {
    const uint16_t sign = binary64::is_negative(bits) ? sign_bit : 0;
    const int biased = binary64::biased_exponent(bits);
    const uint64_t fraction = binary64::fraction(bits);
    if (biased == binary64::max_biased) return {integer_bit | fraction << below_binary64, static_cast<uint16_t>(sign | max_biased)};
    if (biased == 0) {
        if (fraction == 0) return {0, sign};
        const int n = multiword::leading_zeros(fraction);
        return {fraction << n, static_cast<uint16_t>(sign | (binary64::min_subnormal_exponent + 63 - n + bias))};
    }
    return {integer_bit | fraction << below_binary64, static_cast<uint16_t>(sign | (biased - binary64::bias + bias))};
}

// The binary64 an 80-bit value is, where it is one exactly (the inverse
// of widened): false if binary64 cannot represent it exactly (*bits is
// then unspecified), or it is no value the x87 supports.
constexpr bool narrowed(Register x, uint64_t* bits) {
    const uint64_t sign = is_negative(x) ? binary64::sign_bit : 0;
    const int biased = biased_exponent(x);
    const uint64_t below = (uint64_t{1} << below_binary64) - 1;
    if (biased == max_biased) {  // infinity or NaN
        if ((x.significand & below) != 0) return false;
        *bits = sign | binary64::infinity | ((x.significand >> below_binary64) & binary64::fraction_mask);
        return true;
    }
    if (x.significand == 0) {
        if (biased != 0) return false;
        *bits = sign;
        return true;
    }
    if (!(x.significand & integer_bit)) return false;  // not a normal x87 value
    const int e = biased - bias;
    if (e >= binary64::min_exponent && e <= binary64::max_exponent) {
        if ((x.significand & below) != 0) return false;
        *bits = sign | uint64_t(e + binary64::bias) << binary64::fraction_bits |
                ((x.significand >> below_binary64) & binary64::fraction_mask);
        return true;
    }
    if (e >= binary64::min_subnormal_exponent && e < binary64::min_exponent) {  // a binary64 subnormal
        const int shift = below_binary64 + (binary64::min_exponent - e);
        if ((x.significand & ((uint64_t{1} << shift) - 1)) != 0) return false;
        *bits = sign | (x.significand >> shift);
        return true;
    }
    return false;
}

}  // namespace extended

}  // namespace zv3
