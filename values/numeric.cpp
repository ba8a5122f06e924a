#include "values/numeric.h"

#include "values/bits.h"
#include "values/decimal_scale.h"
#include "values/natural_log.h"
#include "values/soft_x87.h"

#include <cfloat>
#include <cstring>

namespace zv3 {
namespace {

constexpr long double largest_binary64 = DBL_MAX;

// The result handed back out of line, under a directed rounding: rounded
// to nearest on its bits.  Never tiny (round_to_places below), so it is
// never subnormal either, and comes back by a binary64 load.
[[gnu::noinline]] Real nearest_of_not_tiny(long double r) {
    const uint64_t bits = nearest_binary64_from_bits(r);
    long double rounded;
    __asm__("fldl %1" : "=t"(rounded) : "m"(bits));
    return rounded;
}

}  // namespace

// t = x * scale + 0.5 rounded by the caller's setting (fimul and fadd of the
// scale and the half, converted exactly: the same steps as loading them
// first); x itself when |t| lies beyond binary64; otherwise floor(t') /
// scale, t' being t stored to binary64 in the caller's direction; the
// result r rounded to nearest binary64.
// Both roundings to binary64 are made only at precision 64.  At 53 or 24
// bits each value already has at most 53 significant bits and lies in the
// normal range or is 0 (t: x * scale is a multiple of 2^-1074, and near -0.5
// a multiple of 2^-65, so |t| is 0 or at least that; r: below), so a store
// would change nothing and raise nothing.
// floor(t') on the x87, raising nothing under any setting: for 1 <= |t'| <=
// 2^63 the partial remainder by 1 (fprem: complete there, exact, under no
// precision or rounding setting) is f = t' - trunc(t'), with the sign of t',
// and w = t' - f, one less where f < 0 (where w > t'), is floor(t'), each
// difference exact (it has no more significant bits than t').  |t| < 1
// takes t' itself when it is whole or +-0, else -1 or +0; |t| >= 2^63 (and
// NaN) is whole already.  The classes are taken on t before its store:
// rounding keeps |t| >= 1 at least 1 and below 2^63 at most 2^63, and the
// small class classifies t' again.  Every comparison is quiet: a NaN raises
// nothing.
// r is never tiny: it is +-0, x (then |x| > DBL_MAX / 10^9), a NaN, or at
// least 1 / 10^9 in magnitude.  So at precision 64 under to-nearest one
// store rounds it as the final rounding does, underflow unmasked or not,
// and the load of the same 8 bytes hands it back; under a directed rounding
// it goes out of line.  The wait after the division takes a trap it raised
// inside the call: below precision 64 no x87 step follows it here.
Real round_to_places(const uint32_t* x_words, int32_t places) {
    static const float half = 0.5f, two_to_63 = 0x1p63f;
    static const double largest = largest_binary64;
    const uint16_t cw = control_word();
    const bool wide = precision_of(cw) == 64;
    const bool directed = rounding_of(cw) != Rounding::to_nearest;
    const unsigned store_t = 1, hand_back = 2;  // the steps the setting takes
    unsigned steps = wide ? store_t | (directed ? 0 : hand_back) : 0;
    __asm__("" : "+r"(steps));  // one copy of the sequence below for every setting
    double spill;
    long double r;
    __asm__(
        "fldl (%[x])\n\t"
        "fimull %[scale]\n\t"
        "fadds %[half]\n\t"                 // t
        "fld %%st(0)\n\t"
        "fabs\n\t"                          // |t| t
        "fld1\n\t"                          // 1 |t| t
        "fucomi %%st(1), %%st\n\t"          // 1 > |t|
        "ja 5f\n\t"
        "flds %[two_to_63]\n\t"             // 2^63 1 |t| t
        "fucomip %%st(2), %%st\n\t"         // 2^63 > |t|
        "jbe 6f\n\t"
        "fstp %%st(1)\n\t"                  // 1 t
        "test %[store_t], %[steps]\n\t"
        "jz 1f\n\t"
        "fxch\n\t"
        "fstpl %[spill]\n\t"
        "fldl %[spill]\n\t"
        "fxch\n"
        "1:\n\t"
        "fld %%st(1)\n\t"                   // t 1 t
        "fprem\n\t"                         // f 1 t
        "fsubr %%st(2), %%st\n\t"           // t - f, 1 t
        "fucomi %%st(2), %%st\n\t"
        "jbe 2f\n\t"
        "fsub %%st(1), %%st\n"              // t - f - 1: one less
        "2:\n\t"
        "fstp %%st(2)\n\t"
        "fstp %%st(0)\n"                    // floor(t')
        "3:\n\t"
        "fidivl %[scale]\n\t"               // r
        "fwait\n"                           // a trap it raised taken here
        "4:\n\t"
        "test %[hand_back], %[steps]\n\t"
        "jz 9f\n\t"
        "fstpl %[spill]\n\t"
        "fldl %[spill]\n\t"
        "jmp 9f\n"
        // |t| < 1
        "5:\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"                  // t
        "test %[store_t], %[steps]\n\t"
        "jz 7f\n\t"
        "fstpl %[spill]\n\t"
        "fldl %[spill]\n"
        "7:\n\t"
        "fld1\n\t"
        "fld %%st(1)\n\t"
        "fabs\n\t"                          // |t'| 1 t'
        "fucomip %%st(1), %%st\n\t"         // |t'| < 1
        "fstp %%st(0)\n\t"                  // t'
        "jae 3b\n\t"                        // +-1
        "fldz\n\t"                          // 0 t'
        "fucomi %%st(1), %%st\n\t"
        "je 8f\n\t"                         // +-0
        "ja 10f\n\t"                        // t' < 0
        "fstp %%st(1)\n\t"                  // +0
        "jmp 3b\n"
        "10:\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        "fld1\n\t"
        "fchs\n\t"                          // -1
        "jmp 3b\n"
        "8:\n\t"
        "fstp %%st(0)\n\t"
        "jmp 3b\n"
        // |t| >= 2^63, or a NaN
        "6:\n\t"
        "fstp %%st(0)\n\t"                  // |t| t
        "fldl %[largest]\n\t"
        "fxch\n\t"
        "fucomip %%st(1), %%st\n\t"         // |t| > largest
        "fstp %%st(0)\n\t"                  // t
        "ja 11f\n\t"
        "test %[store_t], %[steps]\n\t"
        "jz 3b\n\t"
        "fstpl %[spill]\n\t"
        "fldl %[spill]\n\t"
        "jmp 3b\n"
        "11:\n\t"
        "fstp %%st(0)\n\t"
        "fldl (%[x])\n\t"                   // x
        "jmp 4b\n"
        "9:"
        : "=t"(r), [spill] "=m"(spill)
        : [x] "r"(x_words), "m"(*reinterpret_cast<const uint32_t(*)[2]>(x_words)),
          [scale] "m"(decimal_scale(places)), [half] "m"(half), [two_to_63] "m"(two_to_63),
          [largest] "m"(largest), [steps] "r"(steps),
          [store_t] "i"(store_t), [hand_back] "i"(hand_back)
        : "st(1)", "st(2)", "st(3)", "cc");
    if (steps == store_t) return nearest_of_not_tiny(r);  // precision 64, directed
    return r;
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

uint64_t nearest_binary64_from_bits(long double x) {
    soft::Extended e;
    std::memcpy(&e.significand, &x, sizeof e.significand);
    std::memcpy(&e.sign_exponent, reinterpret_cast<const char*>(&x) + 8, sizeof e.sign_exponent);
    soft::Unit unit({extended_precision, Rounding::to_nearest});
    const uint64_t bits = unit.store_nearest(e);
    raise_rounding_flags(unit.flags & flag::overflow, unit.flags & flag::underflow, unit.flags & flag::inexact);
    return bits;
}

void raise_flags(uint16_t flags) {
    if (flags == 0) return;
    // The environment's status word, with the flags and, where one is
    // unmasked, the error summary and busy bits that make the next wait
    // trap as the instruction that raised it would.
    // The fnop first makes the x87's last instruction one of the library's
    // own, as a hardware step would: a handler of the trap finds where the
    // flags were raised in the library, not a step its caller took before.
    Environment environment;
    __asm__ volatile("fnop\n\tfnstenv %0" : "=m"(environment));
    environment.status_word |= flags;
    if (flags & ~environment.control_word & flag::all) environment.status_word |= status::error_summary | status::busy;
    __asm__ volatile("fldenv %0\n\tfwait" : : "m"(environment) : "memory");
}

namespace {

// One x87 division whose result is dropped, for the exception it raises
// (trapping where the caller unmasked it).
void divide_for_exception(long double dividend, long double divisor) {
    long double quotient;
    __asm__ volatile("fdiv %%st(1), %%st" : "=t"(quotient) : "0"(dividend), "u"(divisor));
}

}  // namespace

Loadable natural_log_of_special(uint64_t x) {
    const LogResult ln = natural_log_bits(x);
    if (ln.raises == LogException::invalid) divide_for_exception(0.0L, 0.0L);
    if (ln.raises == LogException::zero_divide) divide_for_exception(1.0L, 0.0L);
    return {ln.bits};
}

}  // namespace zv3
