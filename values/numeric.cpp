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

// t - trunc(t), exact, with the sign of t: the x87's partial remainder by
// 1, complete for |t| < 2^63 and never rounded (no precision or rounding
// setting applies to it), raising nothing for a finite t.
inline Real fraction_of(Real t) {
    long double r;
    __asm__("fprem" : "=t"(r) : "0"(t.x), "u"(1.0L));
    return r;
}

// floor of a binary64 t, the same value as the software x87's floor
// (soft::floor_binary64), raising no flag whatever the caller's precision
// and rounding direction: t whole (or infinite, or NaN) stays as it is,
// and so does a zero, keeping its sign; |t| < 1 gives -1 or +0; otherwise
// trunc(t) = t - (t - trunc(t)) and, for a negative t with a fraction, one
// less.  Each difference is exact (it has no more significant bits than t,
// itself rounded at the caller's precision), so no setting rounds it.
// Quiet comparisons: a NaN t raises nothing.  Worked out on the x87, so
// that t never goes to the integer registers and back (a store, loads of
// its halves and a binary64 load of two stores: half of the row's time).
Real floor_binary64(Real t) {
    const long double magnitude = __builtin_fabsl(t.x);
    if (__builtin_expect(__builtin_islessequal(1.0L, magnitude) && __builtin_isless(magnitude, 0x1p52L), 1)) {
        const Real fraction = fraction_of(t);
        const Real whole = t - fraction;
        return __builtin_isless(fraction.x, 0.0L) ? whole - Real(1.0L) : whole;
    }
    if (!__builtin_isless(magnitude, 1.0L) || !__builtin_islessgreater(t.x, 0.0L)) return t;  // whole, +-0 or NaN
    return __builtin_isless(t.x, 0.0L) ? Real(-1.0L) : Real(0.0L);
}

}  // namespace

Real round_to_places(const uint32_t* x_words, int32_t places) {
    double x_value;
    std::memcpy(&x_value, x_words, sizeof x_value);
    const Real x = x_value;
    const Real scale = static_cast<long double>(decimal_scale(places));  // exact
    const Real t = x * scale + Real(0.5L);
    // A quiet comparison: a NaN t must not raise invalid here.
    if (__builtin_isgreater(__builtin_fabsl(t.x), largest_binary64)) return x;  // also x = +-inf
    double rounded_t = static_cast<double>(t.x);             // rounded by the caller's setting
    __asm__("" : "+m"(rounded_t));
    return floor_binary64(Real(rounded_t)) / scale;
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

Exact natural_log_of_bits(uint64_t x) {
    const LogResult ln = natural_log_bits(x);
    if (ln.raises == LogException::invalid) divide_for_exception(0.0L, 0.0L);
    if (ln.raises == LogException::zero_divide) divide_for_exception(1.0L, 0.0L);
    return {ln.bits};
}

}  // namespace zv3
