#include "values/numeric.h"

#include <cfloat>
#include <cstring>

namespace zv3 {
namespace {

// The decimal scale for a number of places.  Eight places or more use 10^9.
long double decimal_scale(int32_t places) {
    static const long double scale[] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L, 1e9L};
    if (places <= 0) return scale[0];
    if (places >= 8) return scale[8];
    return scale[places];
}

constexpr long double largest_binary64 = DBL_MAX;

// floor of a binary64, worked out on its bits: no x87 step, so neither the
// caller's precision nor its rounding direction plays a part.  -0.0 stays
// -0.0; infinities and NaNs pass through.
double floor_binary64(double t) {
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    const bool negative = bits >> 63;
    if (exponent >= 52 || (bits << 1) == 0) return t;  // whole already, zero, or not finite
    uint64_t whole = 0;                                 // |t| < 1 unless set below
    bool fraction = true;
    if (exponent >= 0) {
        const uint64_t significand = (bits & ((uint64_t{1} << 52) - 1)) | uint64_t{1} << 52;
        whole = significand >> (52 - exponent);
        fraction = (significand & ((uint64_t{1} << (52 - exponent)) - 1)) != 0;
    }
    if (negative && fraction) whole += 1;
    // |whole| <= 2^52: the integer load is exact.
    return static_cast<double>(negative ? -static_cast<int64_t>(whole) : static_cast<int64_t>(whole));
}

}  // namespace

Real round_to_places(Real x, int32_t places) {
    const Real scale = decimal_scale(places);
    const Real t = x * scale + Real(0.5L);
    // A quiet comparison: a NaN t must not raise invalid here.
    if (__builtin_isgreater(__builtin_fabsl(t.x), largest_binary64)) return x;  // also x = +-inf
    double rounded_t = static_cast<double>(t.x);             // rounded by the caller's setting
    __asm__("" : "+m"(rounded_t));
    return Real(floor_binary64(rounded_t)) / scale;
}

namespace {

// Raises the flags of a rounding done in integer code the way a store to
// binary64 raises them (trapping where the caller unmasked them): one x87
// store of a value whose rounding raises exactly those flags.
void store_to_binary64(const long double& value) {
    double sink;
    __asm__ volatile("fldt %1\n\tfstpl %0" : "=m"(sink) : "m"(value));
}

void raise_rounding_flags(bool overflow, bool underflow, bool inexact) {
    static const long double twice_largest = 2 * largest_binary64;  // overflow and inexact
    static const long double tiny_inexact = 0x1.8p-1075L;           // underflow and inexact
    static const long double inexact_only = 1 + 0x1p-60L;           // inexact
    if (overflow) store_to_binary64(twice_largest);
    else if (underflow) store_to_binary64(tiny_inexact);
    else if (inexact) store_to_binary64(inexact_only);
}

}  // namespace

double nearest_binary64_from_bits(long double x) {
    uint64_t significand;
    uint16_t sign_exponent;
    std::memcpy(&significand, &x, sizeof significand);
    std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&x) + 8, sizeof sign_exponent);
    const uint64_t sign = static_cast<uint64_t>(sign_exponent >> 15) << 63;
    const int biased = sign_exponent & 0x7fff;
    uint64_t bits;
    if (biased == 0x7fff) {  // infinity, or a NaN keeping the top of its payload
        bits = sign | uint64_t{0x7ff} << 52 | ((significand << 1) >> 12);
    } else if (significand == 0) {
        bits = sign;
    } else {
        // x = significand * 2^(exponent - 63), with bit 63 of the significand set.
        int exponent = (biased == 0 ? 1 : biased) - 16383;
        while ((significand >> 63) == 0) {
            significand <<= 1;
            --exponent;
        }
        // Keep 53 bits, or fewer where the result is a binary64 subnormal.
        const bool tiny = exponent < -1022;
        const int drop = tiny ? 11 + (-1022 - exponent) : 11;
        uint64_t kept;
        bool inexact = true;
        if (drop > 64) {
            kept = 0;  // below half the smallest subnormal
        } else if (drop == 64) {
            kept = significand > (uint64_t{1} << 63) ? 1 : 0;  // a tie goes to even, 0
        } else {
            kept = significand >> drop;
            const uint64_t rest = significand & ((uint64_t{1} << drop) - 1);
            const uint64_t half = uint64_t{1} << (drop - 1);
            inexact = rest != 0;
            if (rest > half || (rest == half && (kept & 1))) ++kept;
        }
        bool overflow = false;
        if (!tiny) {
            if (kept >> 53) {  // rounding carried into a new bit
                kept >>= 1;
                ++exponent;
            }
            overflow = exponent > 1023;
            bits = overflow ? sign | uint64_t{0x7ff} << 52
                            : sign | uint64_t(exponent + 1023) << 52 | (kept & ((uint64_t{1} << 52) - 1));
        } else {
            bits = sign | kept;  // a subnormal, or the smallest normal after a carry
        }
        // Underflow as the x87 judges tininess: after rounding to 53 bits
        // with the exponent unbounded, so a value that rounds up to the
        // smallest normal is not tiny.
        const bool rounds_up_to_normal =
            exponent == -1023 && significand >> 11 == (uint64_t{1} << 53) - 1 && (significand & 0x7FF) >= 0x400;
        const bool underflow = tiny && inexact && !rounds_up_to_normal;
        raise_rounding_flags(overflow, underflow, inexact);
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace zv3
