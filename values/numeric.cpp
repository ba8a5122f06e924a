#include "values/numeric.h"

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

// floor of a binary64, taken from its bits so that the caller's rounding
// mode stays untouched.  -0.0 stays -0.0; infinities and NaNs pass through.
double floor_binary64(double t) {
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    const bool negative = bits >> 63;
    if (exponent >= 52) return t;  // whole already, or not finite
    if (exponent < 0) {            // |t| < 1
        if (t == 0) return t;
        return negative ? -1.0 : 0.0;
    }
    const uint64_t fraction = (uint64_t{1} << (52 - exponent)) - 1;
    if ((bits & fraction) == 0) return t;
    bits &= ~fraction;
    double whole;
    std::memcpy(&whole, &bits, sizeof whole);
    // whole is below 2^52 in magnitude, so whole - 1 is exact.
    return negative ? whole - 1.0 : whole;
}

}  // namespace

long double round_to_places(long double x, int32_t places) {
    const long double scale = decimal_scale(places);
    double shifted = static_cast<double>(x * scale + 0.5L);
    __asm__("" : "+m"(shifted));  // rounded to binary64 by the store
    if (__builtin_isinf(shifted) && !__builtin_isinf(x)) return x;
    return floor_binary64(shifted) / scale;
}

}  // namespace zv3
