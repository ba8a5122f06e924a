#include "reference/model.h"

#include "common/time_separator.h"
#include "common/x87.h"
#include "reference/exact.h"
#include "reference/natural_log_fast_wrong_operands.h"
#include "reference/natural_log_hard_operands.h"

#include <windows.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace model {
namespace {

namespace binary64 = zv3::binary64;
namespace flag = zv3::flag;

uint64_t bits_at(Words w, int k) { return uint64_t{w[k]} | uint64_t{w[k + 1]} << 32; }
int32_t I(Words w, int k) { return static_cast<int32_t>(w[k]); }
int64_t L(Words w, int k) { return static_cast<int64_t>(bits_at(w, k)); }

std::vector<Operand> parse_operands(const char* list) {
    std::vector<Operand> ops;
    for (const char* p = list; *p;) {
        if (*p == ' ') { ++p; continue; }
        Operand op{*p++, 0};
        while (*p >= '0' && *p <= '9') op.word = op.word * 10 + (*p++ - '0');
        ops.push_back(op);
    }
    return ops;
}

Expected real_bits(uint64_t b) { return {b, {}}; }
// x rounded to binary64 by the current rounding direction.
double stored_binary64(long double x) {
    volatile double d = static_cast<double>(x);
    return d;
}

// The bits of x rounded to nearest binary64 whatever the direction; the
// rounded value is never loaded back, which would raise denormal operand
// for a subnormal on a real x87.
uint64_t nearest_binary64_bits(long double x) {
    const uint16_t own = x87::control_word();
    x87::set_control_word(zv3::with_rounding(own, zv3::Rounding::to_nearest));
    uint64_t bits;
    __asm__ volatile("fstl %0" : "=m"(bits) : "t"(x));
    x87::set_control_word(own);
    return bits;
}

Expected real_value(long double x) { return {nearest_binary64_bits(x), {}}; }
Expected integer(int64_t v) { return {static_cast<uint64_t>(v), {}}; }

using Reference = std::function<Expected(Words)>;

using binary64::is_nan;
using binary64::is_signalling;

using Flags = std::function<uint16_t(Words)>;

uint16_t no_flags(Words) { return 0; }

// Invalid when a real operand is a signalling NaN: taking one into an x87
// register, to hand it back or to compute with it, is an invalid operation.
Flags signalling_operand_invalid(const std::vector<Operand>& ops) {
    return [ops](Words w) -> uint16_t {
        for (const Operand& op : ops)
            if (op.type == 'D' && is_signalling(bits_at(w, op.word))) return flag::invalid;
        return 0;
    };
}

// Invalid when a real operand is any NaN: an ordered comparison.
Flags nan_operand_invalid(const std::vector<Operand>& ops) {
    return [ops](Words w) -> uint16_t {
        for (const Operand& op : ops)
            if (op.type == 'D' && is_nan(bits_at(w, op.word))) return flag::invalid;
        return 0;
    };
}

Export row(const char* tag, int words, Kind kind, const char* operands, Reference r,
           Convention c = Convention::callee_pops) {
    return {tag, words, c, kind, parse_operands(operands), std::move(r), no_flags};
}

// One argument back unchanged (a signalling NaN comes back quiet).
Export pass(const char* tag, int words, const char* operand) {
    const Operand op = parse_operands(operand).at(0);
    const int k = op.word;
    switch (op.type) {
    case 'D': {
        Export e = row(tag, words, Kind::real, operand, [k](Words w) {
            return real_bits(binary64::quieted(bits_at(w, k)));
        });
        e.raises = signalling_operand_invalid(e.operands);
        e.hands_back_real = true;
        return e;
    }
    case 'I':
        return row(tag, words, Kind::int32, operand, [k](Words w) { return integer(I(w, k)); });
    default:
        return row(tag, words, Kind::int64, operand, [k](Words w) { return integer(L(w, k)); });
    }
}

Export fixed_int(const char* tag, int words, int32_t v) {
    return row(tag, words, Kind::int32, "", [v](Words) { return integer(v); });
}
Export fixed_real(const char* tag, int words, double v) {
    return row(tag, words, Kind::real, "", [v](Words) { return real_value(v); });
}
// The operands of a row as this x87 takes them: binary64 loads into
// 80-bit registers, where each step runs under the current control word.
struct OnX87 {
    Words w;
    long double D(int k) const {
        const uint64_t bits = bits_at(w, k);
        long double x;
        __asm__ volatile("fldl %1" : "=t"(x) : "m"(bits));  // fldl, never a memory operand of the step
        return x;
    }
    long double R(int k) const { return static_cast<long double>(model::I(w, k)); }  // fild
    int32_t I(int k) const { return model::I(w, k); }
};

// The same operands in the exact x87 (exact.h), for a setting this x87
// does not honour: the row's steps run there instead.
struct ExactReal {
    exact::Number n;
    exact::X87* x87;
};
ExactReal operator+(const ExactReal& a, const ExactReal& b) { return {a.x87->add(a.n, b.n), a.x87}; }
ExactReal operator-(const ExactReal& a, const ExactReal& b) { return {a.x87->subtract(a.n, b.n), a.x87}; }
ExactReal operator*(const ExactReal& a, const ExactReal& b) { return {a.x87->multiply(a.n, b.n), a.x87}; }
ExactReal operator/(const ExactReal& a, const ExactReal& b) { return {a.x87->divide(a.n, b.n), a.x87}; }
// The rows' constants, 10 and 1000, reach here through this x87 but exactly:
// they need no more than 24 bits.
ExactReal operator*(long double a, const ExactReal& b) { return ExactReal{b.x87->constant(a), b.x87} * b; }
ExactReal operator/(const ExactReal& a, long double b) { return a / ExactReal{a.x87->constant(b), a.x87}; }

struct Exactly {
    Words w;
    exact::X87* x87;
    ExactReal D(int k) const { return {x87->load(bits_at(w, k)), x87}; }
    ExactReal R(int k) const { return {x87->load(model::I(w, k)), x87}; }
    int32_t I(int k) const { return model::I(w, k); }
};

long double absolute_value(long double x) { return std::fabs(x); }
ExactReal absolute_value(ExactReal x) {
    x.n.negative = false;
    return x;
}
long double larger_of(long double a, long double b) { return a > b ? a : b; }
long double smaller_of(long double a, long double b) { return a < b ? a : b; }
ExactReal larger_of(const ExactReal& a, const ExactReal& b) { return a.x87->greater(a.n, b.n, true) ? a : b; }
ExactReal smaller_of(const ExactReal& a, const ExactReal& b) { return b.x87->greater(b.n, a.n, true) ? a : b; }

long double round_to_places(long double x, int32_t places) { return model::round_to_places(x, places); }

// The scale m of round-to-places: 10^places, but 1 for places <= 0 and
// 10^9 (not 10^8) for places >= 8.  Written here from the rule, apart from
// the library's values/decimal_scale.h, which it judges.
int32_t decimal_scale(int32_t places) {
    static const int32_t scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    return places <= 0 ? 1 : places >= 8 ? 1000000000 : scales[places];
}

// Rounding to places, step for step: t = x * m + 0.5; x itself when |t|
// lies beyond binary64; else floor of t stored to binary64 in the
// setting's direction, divided by m.
ExactReal round_to_places(const ExactReal& x, int32_t places) {
    exact::X87& x87 = *x.x87;
    const exact::Number m = x87.load(decimal_scale(places));
    // The constants by their bits: no value may pass through this x87 here.
    const exact::Number half = x87.load(binary64::bits_of(0.5)), largest = x87.load(binary64::largest);
    const exact::Number t = x87.add(x87.multiply(x.n, m), half);
    exact::Number magnitude = t;
    magnitude.negative = false;
    if (x87.greater(magnitude, largest, false)) return x;
    const uint64_t stored = x87.store(t, false);
    // floor of the stored binary64, on its value.
    exact::Number whole = x87.load(stored);
    if (whole.kind == exact::Number::finite && whole.exponent < 0) {
        const int fraction_bits = -whole.exponent;
        const exact::Big kept = whole.magnitude.shifted_right(fraction_bits);
        const bool fraction = whole.magnitude.any_below(fraction_bits);
        const exact::Big floor = whole.negative && fraction ? kept.plus(exact::Big(1)) : kept;
        if (floor.is_zero()) {
            whole.kind = exact::Number::zero;  // keeps the sign of t (-0.3 has floor -1, -0 stays -0)
        } else {
            whole.magnitude = floor;
            whole.exponent = 0;
        }
    }
    return {x87.divide(whole, m), &x87};
}

// Whether the current setting is one this x87 honours; the others are
// worked out exactly.
bool on_x87() { return x87::honours(x87::control_word()); }

// A row's real result under the current control word, rounded to nearest
// binary64.
template <class Row>
Expected real_result(const Row& f, Words w) {
    if (on_x87()) return real_value(f(OnX87{w}));
    exact::X87 x87(x87::control_word());
    return real_bits(x87.store(f(Exactly{w, &x87}).n, true));
}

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

// ln x on the x87, under control word 0x037F (precision 64, to nearest):
// fyl2x, or fyl2xp1 on x - 1 (exact there) where x is near 1, both times
// ln 2 from fldln2.  x > 0, finite.
long double x87_log(uint64_t x) {
    double operand;
    std::memcpy(&operand, &x, sizeof operand);
    long double r;
    __asm__ volatile("fldl %1" : "=t"(r) : "m"(operand));
    const long double near_zero = r - 1;
    if (near_zero > -0.25L && near_zero < 0.25L)
        __asm__ volatile("fldln2\n\tfxch\n\tfyl2xp1" : "=t"(r) : "0"(near_zero) : "st(1)");
    else
        __asm__ volatile("fldln2\n\tfxch\n\tfyl2x" : "=t"(r) : "0"(r) : "st(1)");
    return r;
}

// ln x for x > 0, finite, not 1, worked out and judged under 0x037F
// whatever the caller's setting (some x87s round binary64 loads at
// precision 24).
Expected x87_natural_log(uint64_t x) {
    const uint16_t own = x87::control_word();
    x87::set_control_word(zv3::masked_control_word(3, zv3::Rounding::to_nearest));
    const long double r = x87_log(x);
    const uint64_t bits = nearest_binary64_bits(r);
    const double rounded = binary64::value_of(bits);
    // |r - rounded| and the ulp of r's binade, exactly: both are powers of
    // two times at most 64 bits.
    const long double ulp = std::ldexp(1.0L, std::ilogb(r) - 52);
    const long double beyond = std::fabs(r - rounded) / ulp;  // in [0, 1/2]
    Expected e = real_bits(bits);
    if (0.5L - beyond <= 0x1p-8L) {
        e.undecided = true;
        e.other = std::fabs(r) > std::fabs(static_cast<long double>(rounded)) ? bits + 1 : bits - 1;
    }
    x87::set_control_word(own);
    return e;
}

}  // namespace

namespace {

// The operands that carry their results: those nearest a midpoint, and
// those whose logarithm a fast first approximation alone rounds wrong.
template <typename Visit>
void for_each_carried(Visit visit) {
    for (const NaturalLogHardOperand& h : ::natural_log_hard_operands) visit(h);
    for (const NaturalLogHardOperand& h : ::natural_log_fast_wrong_operands) visit(h);
}

}  // namespace

std::vector<uint64_t> natural_log_hard_operands() {
    std::vector<uint64_t> xs;
    for_each_carried([&](const NaturalLogHardOperand& h) { xs.push_back(h.x); });
    return xs;
}

// The hard operands carry their results.  Elsewhere the x87's logarithm r
// is within 2^-61 |ln x| of ln x: Intel documents fyl2x and fyl2xp1 within
// one ulp of their exact results (2^-63 relative), and ln 2 as fldln2 loads
// it adds 2^-64.  That is under 2^-8 of a binary64 ulp of ln x, so r rounds
// to the right binary64 unless it lies within 2^-8 ulp of a midpoint; there
// the result is the rounding of r or its neighbour across the midpoint.
Expected natural_log_reference(uint64_t x) {
    std::optional<uint64_t> carried;
    for_each_carried([&](const NaturalLogHardOperand& h) {
        if (h.x == x) carried = h.ln_x;
    });
    if (carried) return real_bits(*carried);
    if (is_nan(x)) return real_bits(binary64::quieted(x));
    if ((x << 1) == 0) return real_bits(binary64::sign_bit | binary64::infinity);  // -inf
    if (x >> 63) return real_bits(binary64::default_nan);
    if (x == binary64::infinity) return real_bits(x);
    if (x == binary64::one) return real_bits(0);  // ln 1 = +0
    return x87_natural_log(x);
}

namespace {

std::vector<Export> make_exports() {
    const auto cdecl_ = Convention::caller_pops;
    return {
        pass("iiIiIiiiii", 3, "D0"), pass("iIiI1111iI", 3, "D0"), pass("IiiIIiIii1", 4, "D0"),
        pass("IiIiIiiiI1", 5, "D0"), pass("1iIIi11IiI", 5, "D0"), pass("I1Iii1IiII", 5, "D0"),
        pass("11I11i1iii", 7, "D0"), pass("iIiIIIiII1", 7, "D0"), pass("1i1i11ii11", 8, "D0"),
        pass("11I1iIiI1i", 8, "D0"), pass("I1ii1ii1iI", 3, "D1"), pass("ii1iiI11II", 6, "D1"),
        pass("11i1iii1iI", 7, "D1"), pass("iIi1Ii11iI", 9, "D1"), pass("iiiII11IiI", 6, "D2"),
        pass("ii111I1iII", 7, "D2"), pass("i1Iii1iIIi", 5, "D3"), pass("i11IIi11II", 9, "D3"),
        pass("1IiI1111II", 10, "D3"), pass("i1Ii1IIiii", 11, "D4"), pass("1IIiI111I1", 11, "D5"),
        pass("iI11IIi1Ii", 1, "I0"), pass("I1iiiiI111", 3, "I0"), pass("iI11II11II", 3, "I0"),
        pass("i1iii11i1i", 4, "I0"), pass("1IiIIiiIIi", 5, "I4"), pass("iIiI1I1i11", 4, "L0"),
        pass("1iII1IIIiI", 5, "L0"),

        fixed_int("IiiII11i1i", 3, 1), fixed_int("iiIiIi11Ii", 4, 1), fixed_int("ii1i1iIi1i", 5, 1),
        fixed_int("11Ii1IIiii", 5, 1), fixed_int("1III1IIi1I", 5, 1), fixed_int("I1ii1II1I1", 7, 1),
        fixed_int("1I1I11iIiI", 7, 1), fixed_int("1IiIIiI1Ii", 7, 1),
        fixed_int("11iI11iiii", 2, 0), fixed_int("i1i1IiI111", 4, 0), fixed_int("11iiIiIIII", 4, 0),
        fixed_int("111i11I11i", 4, 0), fixed_int("iIIii1Iiii", 4, 0), fixed_int("I1111II11I", 5, 0),
        fixed_int("11ii1i1I11", 5, 0), fixed_int("i11ii1iIii", 5, 0), fixed_int("1iiIiiiiiI", 5, 0),
        fixed_int("iIiIiIII1I", 5, 0), fixed_int("1II1I1iI1i", 6, 0), fixed_int("1i11I11IIi", 6, 0),
        fixed_int("Iii1IiI1I1", 6, 0), fixed_int("I1i1III1I1", 7, 0), fixed_int("iiiii1II1I", 13, 0),
        fixed_int("1IiiIIiIII", 6, 2), fixed_int("II1IiI11iI", 4, 999),
        fixed_real("1IIIii1iiI", 4, 0.0), fixed_real("1i1I1I1I1i", 4, 0.0), fixed_real("11i1111I1I", 4, 0.0),
        fixed_real("I1iiiIiII1", 5, 0.0), fixed_real("1iIIi1i11I", 5, 0.0), fixed_real("111iI1I1ii", 5, 0.0),
        fixed_real("iI11IIiiII", 5, 0.0), fixed_real("11IIII1i1I", 5, 0.0), fixed_real("111I1IiII1", 5, 0.0),
        fixed_real("1iIi1i1III", 6, 0.0), fixed_real("1iii1I11i1", 7, 0.0),
        fixed_real("IiIII1111I", 5, 1000000.0),

        absolute("I1IIIIIII1", 5, "D0", [](auto o) { return absolute_value(o.D(0)); }),
        absolute("1iiIiIII1i", 3, "D0", [](auto o) { return absolute_value(o.D(0)); }),
        absolute("11IIIiI1I1", 7, "D0", [](auto o) { return absolute_value(o.D(0)); }),
        absolute("IIiIIii1I1", 5, "D1", [](auto o) { return absolute_value(o.D(1)); }),
        computed("II11111111", 5, "D0", [](auto o) { return 10.0L * o.D(0); }),
        computed("iiII1iiiIi", 3, "D0", [](auto o) { return 10.0L * o.D(0); }),
        computed("iIiIIi1iI1", 4, "D0 D2", [](auto o) { return (o.D(0) / 1000.0L) * o.D(2); }),
        row("i11II1II11", 2, Kind::int32, "I0",
            [](Words w) { return integer(static_cast<int32_t>(w[0] * 10u)); }),
        row("11111i11ii", 5, Kind::int32, "I0",
            [](Words w) { return integer(static_cast<int32_t>(w[0] - 1u)); }),
        row("1iiiIIii1i", 5, Kind::int32, "I2",
            [](Words w) { return integer(static_cast<int32_t>(w[2] - 1u)); }),
        row("iiIi1iiII1", 4, Kind::int32, "I2",
            [](Words w) { return integer(static_cast<int32_t>(w[2] - 1u)); }),
        row("1iiIiII1iI", 2, Kind::int64, "I0", [](Words w) { return integer(I(w, 0)); }),
        computed("111i1I1Ii1", 6, "I1", [](auto o) { return o.R(1); }),
        computed("iII1iIi1ii", 9, "D3 D5", [](auto o) { return o.D(3) - o.D(5); }),
        computed("iII1ii11ii", 10, "D3 D5", [](auto o) { return o.D(3) - o.D(5); }),
        computed("i1I1I11Iii", 9, "D0 D3 D5", [](auto o) { return o.D(0) - (o.D(3) * o.D(5)); }),
        computed("1i1I1111II", 9, "D0 D2 D5", [](auto o) { return (o.D(2) * o.D(5)) + o.D(0); }),
        computed("1111II1iiI", 9, "D1 D3 D5", [](auto o) { return (o.D(1) - o.D(3)) / o.D(5); }),
        computed("iIIiiI1Ii1", 8, "D1 I3 D4 D6",
             [](auto o) { return (o.D(4) * o.D(1)) + (o.R(3) * o.D(6)); }),
        computed("I11III1iII", 7, "I0 D1 D3 I5",
                 [](auto o) { return (o.D(1) / o.R(0)) / (o.D(3) / o.R(5)); }),
        computed("II111iiIiI", 6, "D0 I2", [](auto o) { return round_to_places(o.D(0), o.I(2)); }),
        computed("i1I1iII1I1", 7, "D0 I2", [](auto o) { return round_to_places(o.D(0), o.I(2)); }),
        computed("I1iii1i1I1", 5, "I1 D2", [](auto o) { return round_to_places(o.D(2), o.I(1)); }),
        computed("IiiI11iiIi", 5, "D1 I3", [](auto o) { return round_to_places(o.D(1), o.I(3)); }),
        computed("I1Iii1i1ii", 7, "I1 D4", [](auto o) { return round_to_places(o.D(4), o.I(1)); }),
        computed("11I1ii1I11", 6, "I0 D4", [](auto o) { return round_to_places(o.D(4), o.I(0)); }),
        compared("iii1ii1IIi", 8, "D0 D2", [](auto o) { return larger_of(o.D(0), o.D(2)); }),
        compared("IIiiii11ii", 8, "D0 D2", [](auto o) { return larger_of(o.D(0), o.D(2)); }),
        compared("111i11ii11", 6, "D2 D4", [](auto o) { return larger_of(o.D(2), o.D(4)); }),
        compared("iIIiIIiI1I", 7, "D0 D2", [](auto o) { return smaller_of(o.D(0), o.D(2)); }),
        compared("1111iIiI1i", 8, "D2 D4", [](auto o) { return smaller_of(o.D(2), o.D(4)); }),
        compared("11IIiIi111", 8, "D1 D5", [](auto o) { return smaller_of(o.D(5), o.D(1)); }),
        [] {
            Export e = row("1IIiI1ii11", 2, Kind::real, "D0", [](Words w) { return natural_log_reference(bits_at(w, 0)); },
                           cdecl_);
            // ln of a signalling NaN or of a number below zero is invalid
            // (-0 is zero), ln of a zero divides by zero.  A quiet NaN and
            // every positive number raise nothing: worked out in integer
            // arithmetic, the logarithm leaves the precision flag alone.
            e.raises = [](Words w) -> uint16_t {
                const uint64_t x = bits_at(w, 0);
                if (is_signalling(x)) return flag::invalid;
                if (is_nan(x)) return 0;
                if ((x << 1) == 0) return flag::zero_divide;
                return x >> 63 ? flag::invalid : 0;
            };
            return e;
        }(),
        row("1Iii111iIi", 0, Kind::real, "", [](Words) { return real_bits(0xC0026BB1BBB55515ull); }, cdecl_),

        row("1iiIII1i1I", 3, Kind::text, "",
            [](Words) { return Expected{0, L"Paused... Remaining Time :"}; }),
        row("11II1i1II1", 7, Kind::int64, "L0 I2 I5",
            [](Words w) { return integer(int64_t{I(w, 2)} + 60 * int64_t{I(w, 5)} - L(w, 0)); }),
        row("iIIiiiI1i1", 1, Kind::text, "I0",
            [](Words w) { return Expected{0, time_text(I(w, 0), regional_time_separator())}; }, cdecl_),
    };
}

}  // namespace

bool Export::reads_word(int w) const {
    for (const Operand& op : operands) {
        const int span = op.type == 'I' ? 1 : 2;
        if (w >= op.word && w < op.word + span) return true;
    }
    return false;
}

std::vector<std::string> Export::near_names() const {
    std::vector<std::string> names;
    for (size_t k = 0; k < tag.size(); ++k) {
        for (char c : {'1', 'I', 'i'}) {
            if (c == tag[k]) continue;
            std::string altered = tag;
            altered[k] = c;
            bool is_other_export = false;
            for (const Export& other : exports()) is_other_export |= other.tag == altered;
            if (!is_other_export) names.push_back(names::prefix + altered);
        }
    }
    const std::string at = "@" + std::to_string(4 * words);
    for (const std::string& decorated : {"_" + name(), name() + at, "_" + name() + at}) names.push_back(decorated);
    return names;
}

const std::vector<Export>& exports() {
    static const std::vector<Export> all = make_exports();
    return all;
}

const Export& find(const std::string& tag) {
    for (const Export& e : exports())
        if (e.tag == tag) return e;
    throw std::runtime_error("no export with tag " + tag);
}

namespace {

// floor of a binary64: the bits below its binary point cleared, and one
// more down where a negative number had any.  The floor of a binary64 is
// exact, so it is worked out with no x87 step that could raise a flag.
double exact_floor(double t) {
    const uint64_t bits = binary64::bits_of(t);
    const int exponent = binary64::biased_exponent(bits) - binary64::bias;
    const bool negative = binary64::is_negative(bits);
    if (exponent >= 52 || (bits << 1) == 0) return t;  // whole, infinite, NaN or zero
    if (exponent < 0) return negative ? -1.0 : 0.0;
    const uint64_t fraction = (uint64_t{1} << (52 - exponent)) - 1;
    if ((bits & fraction) == 0) return t;
    const uint64_t magnitude = (binary64::fraction(bits) | binary64::hidden_bit) >> (52 - exponent);
    // Below 2^53, so the integer converts exactly.
    return negative ? -static_cast<double>(static_cast<int64_t>(magnitude + 1)) : static_cast<double>(magnitude);
}

}  // namespace

long double round_to_places(long double x, int32_t places) {
    // volatile: m is read at run time, so x * m and f / m are real steps even
    // where m is 1 (at precision 24 they round).
    volatile long double m = decimal_scale(places);
    const long double t = x * m + 0.5L;
    // Beyond the binary64 range x is a whole number: it comes back as it is,
    // t never stored.  A quiet comparison: a NaN t raises nothing here.
    if (__builtin_isgreater(std::fabs(t), static_cast<long double>(DBL_MAX))) return x;
    return exact_floor(stored_binary64(t)) / m;
}

std::wstring time_separator(const wchar_t* regional) {
    wchar_t separator[2];
    ::time_separator::for_regional(regional, separator);
    return separator;
}

namespace {

std::wstring& separator_in_use() {
    static std::wstring separator = [] {
        wchar_t read[2];
        ::time_separator::read(read);
        return std::wstring(read);
    }();
    return separator;
}

}  // namespace

const std::wstring& regional_time_separator() { return separator_in_use(); }

void use_time_separator(const std::wstring& separator) { separator_in_use() = separator; }

std::wstring time_text(int32_t seconds, const std::wstring& separator) {
    const int64_t r = ((int64_t{seconds} % 86400) + 86400) % 86400;
    return std::to_wstring(r / 3600) + separator + std::to_wstring(r / 60 % 60) + separator +
           std::to_wstring(r % 60);
}

}  // namespace model
