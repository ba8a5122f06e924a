// Numeric primitives shared by the computed exports.
//
// Operands and results are x87 register values: every step runs at the
// precision the calling thread's control word selects, with the x87
// exponent range.  The export rounds the final result to binary64.
#pragma once

#include <cstdint>

namespace zv3 {

// x rounded half up (towards +infinity) at a decimal scale: places <= 0
// rounds to a whole number, 1..7 to that many places, and 8 or more to nine
// places.  A finite x never becomes infinite: when x * scale overflows
// binary64, x has no digits below that place and comes back unchanged.
long double round_to_places(long double x, int32_t places);

// a when a > b, otherwise b: equal operands and NaNs give the second one.
inline long double larger_of(long double a, long double b) { return a > b ? a : b; }

// a when a < b, otherwise b: equal operands and NaNs give the second one.
inline long double smaller_of(long double a, long double b) { return a < b ? a : b; }

// ln x with the x87 unit: ln 0 = -inf, ln of a negative = NaN, ln +inf = +inf.
inline long double natural_log(long double x) {
    long double r;
    __asm__("fldln2\n\t"
            "fxch\n\t"
            "fyl2x"
            : "=t"(r)
            : "0"(x)
            : "st(1)");
    return r;
}

}  // namespace zv3
