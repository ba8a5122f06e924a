// The machinery the reference's rows (rows.cpp) are written with: a row's
// operands read from a block, worked out on this x87 or in the exact x87
// (exact.h) where this x87 does not honour the caller's setting, the
// rounding of a result to binary64, the flags a rule raises, and the kinds
// of row (handed back, fixed, absolute, compared, computed).  The rows say
// what each export must do; this says how the reference works it out.
// Its arithmetic is its own: only the format's facts (values/bits.h,
// values/x87_setting.h) are the library's.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/x87.h"
#include "reference/exact.h"
#include "reference/model.h"

namespace model {
namespace evaluators {

namespace binary64 = zv3::binary64;

inline uint64_t bits_at(Words w, int k) { return uint64_t{w[k]} | uint64_t{w[k + 1]} << 32; }
inline int32_t int32_at(Words w, int k) { return static_cast<int32_t>(w[k]); }
inline int64_t int64_at(Words w, int k) { return static_cast<int64_t>(bits_at(w, k)); }

inline Expected real_bits(uint64_t b) { return {b, {}}; }
inline Expected integer(int64_t v) { return {static_cast<uint64_t>(v), {}}; }
// x rounded to nearest binary64 whatever the direction; the rounded value
// is never loaded back, which would raise denormal operand for a
// subnormal on a real x87.
uint64_t nearest_binary64_bits(long double x);
inline Expected real_value(long double x) { return {nearest_binary64_bits(x), {}}; }

// This x87's arithmetic: binary64 loads into 80-bit registers, where each
// step runs under the current control word.
struct ThisX87 {
    // A whole number as a value read at run time, so that a step with it is
    // a real step even where it is 1 (at precision 24 x * 1 rounds).
    long double whole(int32_t k) const {
        volatile long double v = k;
        return v;
    }
    long double binary64(uint64_t bits) const {
        long double x;
        __asm__ volatile("fldl %1" : "=t"(x) : "m"(bits));  // fldl, never a memory operand of the step
        return x;
    }
    // |t| beyond binary64's largest, by a quiet comparison: a NaN raises
    // nothing here.
    bool beyond_binary64(long double t) const;
    // t stored to binary64 in the setting's direction, never loaded back.
    uint64_t stored(long double t) const {
        uint64_t bits;
        __asm__ volatile("fstl %0" : "=m"(bits) : "t"(t));
        return bits;
    }
};

// The operands of a row on this x87.
struct OnX87 : ThisX87 {
    Words w;
    explicit OnX87(Words words) : w(words) {}
    long double D(int k) const { return binary64(bits_at(w, k)); }
    long double R(int k) const { return static_cast<long double>(int32_at(w, k)); }  // fild
    int32_t I(int k) const { return int32_at(w, k); }
};

// The same operands in the exact x87, for a setting this x87 does not
// honour: the row's steps run there instead.
struct ExactReal {
    exact::Number n;
    exact::X87* x87;
};
inline ExactReal operator+(const ExactReal& a, const ExactReal& b) { return {a.x87->add(a.n, b.n), a.x87}; }
inline ExactReal operator-(const ExactReal& a, const ExactReal& b) { return {a.x87->subtract(a.n, b.n), a.x87}; }
inline ExactReal operator*(const ExactReal& a, const ExactReal& b) { return {a.x87->multiply(a.n, b.n), a.x87}; }
inline ExactReal operator/(const ExactReal& a, const ExactReal& b) { return {a.x87->divide(a.n, b.n), a.x87}; }
// The rows' constants, 10 and 1000, reach here through this x87 but exactly:
// they need no more than 24 bits.
inline ExactReal operator*(long double a, const ExactReal& b) { return ExactReal{b.x87->constant(a), b.x87} * b; }
inline ExactReal operator/(const ExactReal& a, long double b) { return a / ExactReal{a.x87->constant(b), a.x87}; }

struct Exactly {
    Words w;
    exact::X87* x87;
    // The constants by their bits or as integers: no value may pass through
    // this x87 here.
    ExactReal whole(int32_t k) const { return {x87->load(k), x87}; }
    ExactReal binary64(uint64_t bits) const { return {x87->load(bits), x87}; }
    bool beyond_binary64(const ExactReal& t) const {
        exact::Number magnitude = t.n;
        magnitude.negative = false;
        return x87->greater(magnitude, x87->load(binary64::largest), false);
    }
    uint64_t stored(const ExactReal& t) const { return x87->store(t.n, false); }
    ExactReal D(int k) const { return binary64(bits_at(w, k)); }
    ExactReal R(int k) const { return {x87->load(int32_at(w, k)), x87}; }
    int32_t I(int k) const { return int32_at(w, k); }
};

inline long double absolute_value(long double x) { return std::fabs(x); }
inline ExactReal absolute_value(ExactReal x) {
    x.n.negative = false;
    return x;
}
inline long double larger_of(long double a, long double b) { return a > b ? a : b; }
inline long double smaller_of(long double a, long double b) { return a < b ? a : b; }
inline ExactReal larger_of(const ExactReal& a, const ExactReal& b) { return a.x87->greater(a.n, b.n, true) ? a : b; }
inline ExactReal smaller_of(const ExactReal& a, const ExactReal& b) { return b.x87->greater(b.n, a.n, true) ? a : b; }

// The scale m of round-to-places: 10^places, but 1 for places <= 0 and
// 10^9 (not 10^8) for places >= 8.  Written here from the rule, apart from
// the library's values/decimal_scale.h, which it judges.
int32_t decimal_scale(int32_t places);
// floor of a binary64, on its bits: exact, so no step raises a flag.
uint64_t floor_of_binary64(uint64_t bits);

// Rounding to places, step for step, in an evaluator's arithmetic (this
// x87's or the exact x87's): t = x * m + 0.5; x itself when |t| lies beyond
// binary64; else floor of t stored to binary64 in the setting's direction,
// divided by m.
template <class Arithmetic, class Real>
Real round_to_places(const Arithmetic& a, const Real& x, int32_t places) {
    const Real m = a.whole(decimal_scale(places));
    const Real t = x * m + a.binary64(binary64::bits_of(0.5));
    if (a.beyond_binary64(t)) return x;
    return a.binary64(floor_of_binary64(a.stored(t))) / m;
}

// Whether the current setting is one this x87 honours; the others are
// worked out exactly.
bool on_x87();

// A row's real result under the current control word, rounded to nearest
// binary64.
template <class Row>
Expected real_result(const Row& f, Words w) {
    if (on_x87()) return real_value(f(OnX87{w}));
    exact::X87 x87(x87::control_word());
    return real_bits(x87.store(f(Exactly{w, &x87}).n, true));
}

using Reference = std::function<Expected(Words)>;
using Flags = std::function<uint16_t(Words)>;

// Invalid when a real operand is a signalling NaN: taking one into an x87
// register, to hand it back or to compute with it, is an invalid operation.
Flags signalling_operand_invalid(const std::vector<Operand>& ops);
// Invalid when a real operand is any NaN: an ordered comparison.
Flags nan_operand_invalid(const std::vector<Operand>& ops);

// A row whose result its reference gives, raising no flag.
Export row(const char* tag, int words, Kind kind, const char* operands, Reference r,
           Convention c = Convention::callee_pops);
// One argument back unchanged (a signalling NaN comes back quiet).
Export pass(const char* tag, int words, const char* operand);
Export fixed_int(const char* tag, int words, int32_t v);
Export fixed_real(const char* tag, int words, double v);

// A real result handed back from the operands: exact bits, NaNs included.
// The absolute value raises only for a signalling NaN; larger-of and
// smaller-of compare, so for any NaN.
template <class Row>
Export absolute(const char* tag, int words, const char* operand, Row f) {
    Export e = row(tag, words, Kind::real, operand, [f](Words w) { return real_result(f, w); });
    e.raises = signalling_operand_invalid(e.operands);
    return e;
}
template <class Row>
Export compared(const char* tag, int words, const char* operands, Row f) {
    Export e = row(tag, words, Kind::real, operands, [f](Words w) { return real_result(f, w); });
    e.raises = nan_operand_invalid(e.operands);
    return e;
}

// A real result worked out by arithmetic.  Its flags are those of its
// steps run under the caller's setting, the rounding to nearest binary64
// included: each step is one IEEE 754 operation, on this x87 or exactly,
// and each binary64 operand is taken into the step that uses it, so all
// six flags are the rule's.
template <class Row>
Export computed(const char* tag, int words, const char* operands, Row f) {
    Export e = row(tag, words, Kind::real, operands, [f](Words w) { return real_result(f, w); });
    e.arithmetic = true;
    e.judged = judged_flags;
    e.raises = [f](Words w) -> uint16_t {
        if (!on_x87()) {
            exact::X87 x87(x87::control_word());
            x87.store(f(Exactly{w, &x87}).n, true);
            return x87.flags & judged_flags;
        }
        __asm__ volatile("fnclex" ::: "memory");
        real_value(f(OnX87{w}));
        uint16_t status;
        __asm__ volatile("fnstsw %0" : "=m"(status) : : "memory");
        return status & judged_flags;
    };
    return e;
}

// The natural-log row of D0 under convention, its reference
// natural_log_reference.
Export natural_log_row(const char* tag, int words, Convention convention);

}  // namespace evaluators

// The reference's rows, one for each export (rows.cpp).
std::vector<Export> reference_rows();

}  // namespace model
