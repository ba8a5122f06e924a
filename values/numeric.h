// Numeric primitives shared by the computed exports.
//
// A Real is a value in an x87 register.  Every operator below is one x87
// instruction written out, so each step runs at the precision and in the
// rounding direction the calling thread's control word selects, with the
// x87 exponent range.  Written as plain C++ the compiler would fold x * 1
// and x / 1 away, identities that hold only at the register format's own
// precision (at precision 24, x * 1 rounds x to 24 bits).
#pragma once

#include <cstdint>

#include "values/natural_log.h"
#include "values/x87_setting.h"

namespace zv3 {

struct Real {
    long double x;
    Real(long double value) : x(value) {}
};

// st(0) op= st(1), with a in st(0) and b in st(1).
inline Real operator+(Real a, Real b) {
    long double r;
    __asm__("fadd %%st(1), %%st" : "=t"(r) : "0"(a.x), "u"(b.x));
    return r;
}
inline Real operator-(Real a, Real b) {
    long double r;
    __asm__("fsub %%st(1), %%st" : "=t"(r) : "0"(a.x), "u"(b.x));
    return r;
}
inline Real operator*(Real a, Real b) {
    long double r;
    __asm__("fmul %%st(1), %%st" : "=t"(r) : "0"(a.x), "u"(b.x));
    return r;
}
inline Real operator/(Real a, Real b) {
    long double r;
    __asm__("fdiv %%st(1), %%st" : "=t"(r) : "0"(a.x), "u"(b.x));
    return r;
}

// x rounded half up (towards +infinity) at a decimal scale: places <= 0
// rounds to a whole number, 1..7 to that many places, and 8 or more to nine
// places.  A finite x never becomes infinite: when x * scale + 0.5 lies
// beyond the binary64 range, x has no digits below that place and comes
// back unchanged, decided in the register before anything is stored (so no
// overflow is raised and no directed rounding can clamp it).
// x is a binary64 read from its two words (low first) where they lie, so
// that it reaches the x87 by one binary64 load of the caller's own store.
// The result is rounded to nearest binary64 already, as every computed
// real's result is (frame/block.h), with the flags of that rounding.
[[gnu::regparm(2)]] Real round_to_places(const uint32_t* x, int32_t places);

// a > b by fcomi, with a in st(0) and b in st(1): false when unordered,
// and invalid for any NaN.
inline bool greater(Real a, Real b) {
    bool above;
    __asm__("fcomi %%st(1), %%st" : "=@cca"(above) : "t"(a.x), "u"(b.x));
    return above;
}

// a when a > b, otherwise b: equal operands and NaNs give the second one.
inline Real larger_of(Real a, Real b) { return greater(a, b) ? a : b; }

// a when a < b, otherwise b: equal operands and NaNs give the second one.
inline Real smaller_of(Real a, Real b) { return greater(b, a) ? a : b; }

// A binary64 worked out in integer code (its bits).  It reaches st(0) through an 80-bit load of its exact
// extended form, the one load no precision setting and no emulator alters (qemu-i386 rounds a binary64
// load at precision 24), and is handed back without any further rounding or flag.
struct Exact { uint64_t bits; };
// One that is neither subnormal nor a signalling NaN, as every logarithm
// is: a binary64 load hands it back unchanged and raising nothing wherever
// the x87 honours every setting.
struct Loadable { uint64_t bits; };

// ln x correctly rounded to nearest binary64 (values/natural_log.h), the
// same bits under every control word and on every machine.  The x87 is used
// only to raise the rule's exception: zero-divide for +-0, invalid for a
// number below zero or a signalling NaN.
Loadable natural_log_of_special(uint64_t x);
inline Loadable natural_log_of_bits(uint64_t x) {
    if (__builtin_expect(is_ordinary_log_operand(x), 1)) return {natural_log_ordinary(x)};
    return natural_log_of_special(x);
}

// The caller's control word.
inline uint16_t control_word() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

// Whether one store to binary64 rounds as the library's final rounding
// does, flags and traps included: under the to-nearest setting with
// underflow masked.  Where underflow is unmasked a store of a tiny result
// traps even when it is exact, which that rounding does not flag.
inline bool store_rounds_to_nearest() {
    const uint16_t cw = control_word();
    return rounding_of(cw) == Rounding::to_nearest && (cw & flag::underflow) != 0;
}

// The bits of x rounded to the nearest binary64 (ties to even) whatever
// rounding direction the caller selected.  Under the usual to-nearest
// setting one store does it, with the flags IEEE 754 gives that rounding;
// under a directed setting, or with underflow unmasked, the rounding is
// worked out on the register's bits, since the caller's control word is
// never changed.
uint64_t nearest_binary64_from_bits(long double x);

// Raises exception flags (x87 status word bits) in the caller's status
// word as the instructions that raise them would, trapping at once where
// the caller unmasked one: the flags of steps worked out in integer code.
void raise_flags(uint16_t flags);
inline uint64_t nearest_binary64(Real x) {
    if (!store_rounds_to_nearest()) return nearest_binary64_from_bits(x.x);
    uint64_t rounded;
    __asm__("fstl %0" : "=m"(rounded) : "t"(x.x));
    return rounded;
}

}  // namespace zv3
