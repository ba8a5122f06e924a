#include "reference/evaluators.h"

#include "reference/natural_log_fast_wrong_operands.h"
#include "reference/natural_log_hard_operands.h"

#include <cfloat>
#include <cstring>
#include <optional>

namespace model {
namespace evaluators {

namespace flag = zv3::flag;

using binary64::is_nan;
using binary64::is_signalling;

namespace {

// "D0 I2" as operands.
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

}  // namespace

uint64_t nearest_binary64_bits(long double x) {
    const uint16_t own = x87::control_word();
    x87::set_control_word(zv3::with_rounding(own, zv3::Rounding::to_nearest));
    uint64_t bits;
    __asm__ volatile("fstl %0" : "=m"(bits) : "t"(x));
    x87::set_control_word(own);
    return bits;
}

bool ThisX87::beyond_binary64(long double t) const {
    return __builtin_isgreater(std::fabs(t), static_cast<long double>(DBL_MAX));
}

int32_t decimal_scale(int32_t places) {
    static const int32_t scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    return places <= 0 ? 1 : places >= 8 ? 1000000000 : scales[places];
}

// The bits below the binary point cleared, and one more down where a
// negative number had any.
uint64_t floor_of_binary64(uint64_t bits) {
    const int exponent = binary64::biased_exponent(bits) - binary64::bias;
    const bool negative = binary64::is_negative(bits);
    if (exponent >= 52 || (bits << 1) == 0) return bits;  // whole, infinite, NaN or zero
    if (exponent < 0) return binary64::bits_of(negative ? -1.0 : 0.0);
    const uint64_t fraction = (uint64_t{1} << (52 - exponent)) - 1;
    if ((bits & fraction) == 0) return bits;
    const uint64_t magnitude = (binary64::fraction(bits) | binary64::hidden_bit) >> (52 - exponent);
    // Below 2^53, so the integer converts exactly.
    return binary64::bits_of(negative ? -static_cast<double>(static_cast<int64_t>(magnitude + 1))
                                      : static_cast<double>(magnitude));
}

bool on_x87() { return x87::honours(x87::control_word()); }

Flags signalling_operand_invalid(const std::vector<Operand>& ops) {
    return [ops](Words w) -> uint16_t {
        for (const Operand& op : ops)
            if (op.type == 'D' && is_signalling(bits_at(w, op.word))) return flag::invalid;
        return 0;
    };
}

Flags nan_operand_invalid(const std::vector<Operand>& ops) {
    return [ops](Words w) -> uint16_t {
        for (const Operand& op : ops)
            if (op.type == 'D' && is_nan(bits_at(w, op.word))) return flag::invalid;
        return 0;
    };
}

namespace {
uint16_t no_flags(Words) { return 0; }
}  // namespace

Export row(const char* tag, int words, Kind kind, const char* operands, Reference r, Convention c) {
    return {tag, words, c, kind, parse_operands(operands), std::move(r), no_flags};
}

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
        return row(tag, words, Kind::int32, operand, [k](Words w) { return integer(int32_at(w, k)); });
    default:
        return row(tag, words, Kind::int64, operand, [k](Words w) { return integer(int64_at(w, k)); });
    }
}

Export fixed_int(const char* tag, int words, int32_t v) {
    return row(tag, words, Kind::int32, "", [v](Words) { return integer(v); });
}
Export fixed_real(const char* tag, int words, double v) {
    return row(tag, words, Kind::real, "", [v](Words) { return real_value(v); });
}

Export natural_log_row(const char* tag, int words, Convention convention) {
    Export e = row(tag, words, Kind::real, "D0", [](Words w) { return natural_log_reference(bits_at(w, 0)); },
                   convention);
    // ln of a signalling NaN or of a number below zero is invalid (-0 is
    // zero), ln of a zero divides by zero.  A quiet NaN and every positive
    // number raise nothing: worked out in integer arithmetic, the logarithm
    // leaves the precision flag alone.
    e.raises = [](Words w) -> uint16_t {
        const uint64_t x = bits_at(w, 0);
        if (is_signalling(x)) return flag::invalid;
        if (is_nan(x)) return 0;
        if ((x << 1) == 0) return flag::zero_divide;
        return x >> 63 ? flag::invalid : 0;
    };
    return e;
}

namespace {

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
    x87::set_control_word(zv3::masked_control_word(zv3::extended_precision, zv3::Rounding::to_nearest));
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

// The operands that carry their results: those nearest a midpoint, and
// those whose logarithm a fast first approximation alone rounds wrong.
template <typename Visit>
void for_each_carried(Visit visit) {
    for (const NaturalLogHardOperand& h : ::natural_log_hard_operands) visit(h);
    for (const NaturalLogHardOperand& h : ::natural_log_fast_wrong_operands) visit(h);
}

}  // namespace
}  // namespace evaluators

std::vector<uint64_t> natural_log_hard_operands() {
    std::vector<uint64_t> xs;
    evaluators::for_each_carried([&](const NaturalLogHardOperand& h) { xs.push_back(h.x); });
    return xs;
}

// The hard operands carry their results.  Elsewhere the x87's logarithm r
// is within 2^-61 |ln x| of ln x: Intel documents fyl2x and fyl2xp1 within
// one ulp of their exact results (2^-63 relative), and ln 2 as fldln2 loads
// it adds 2^-64.  That is under 2^-8 of a binary64 ulp of ln x, so r rounds
// to the right binary64 unless it lies within 2^-8 ulp of a midpoint; there
// the result is the rounding of r or its neighbour across the midpoint.
Expected natural_log_reference(uint64_t x) {
    namespace binary64 = zv3::binary64;
    using evaluators::real_bits;
    std::optional<uint64_t> carried;
    evaluators::for_each_carried([&](const NaturalLogHardOperand& h) {
        if (h.x == x) carried = h.ln_x;
    });
    if (carried) return real_bits(*carried);
    if (binary64::is_nan(x)) return real_bits(binary64::quieted(x));
    if ((x << 1) == 0) return real_bits(binary64::sign_bit | binary64::infinity);  // -inf
    if (x >> 63) return real_bits(binary64::default_nan);
    if (x == binary64::infinity) return real_bits(x);
    if (x == binary64::one) return real_bits(0);  // ln 1 = +0
    return evaluators::x87_natural_log(x);
}

}  // namespace model
