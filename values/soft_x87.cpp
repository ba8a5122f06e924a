#include "values/soft_x87.h"

#include "values/bits.h"

namespace zv3 {
namespace soft {
namespace {

using extended::integer_bit;
using extended::quiet_bit;  // of an extended NaN
using multiword::leading_zeros;

// A 128-bit significand (high word first) and whether anything nonzero
// was shifted out below it.
struct Wide {
    uint64_t high, low;
    bool sticky;
};

void shift_left(Wide& m, int n) {
    if (n == 0) return;
    if (n >= 64) {
        m.high = m.low << (n - 64);
        m.low = 0;
    } else {
        m.high = m.high << n | m.low >> (64 - n);
        m.low <<= n;
    }
}

void shift_right(Wide& m, int32_t n) {
    if (n <= 0) return;
    if (n >= 128) {
        m.sticky |= (m.high | m.low) != 0;
        m.high = m.low = 0;
    } else if (n >= 64) {
        m.sticky |= m.low != 0 || (n > 64 && (m.high << (128 - n)) != 0);
        m.low = m.high >> (n - 64);
        m.high = 0;
    } else {
        m.sticky |= (m.low << (64 - n)) != 0;
        m.low = m.low >> n | m.high << (64 - n);
        m.high >>= n;
    }
}

// m shifted left until its top bit is set; *exponent follows.  m is not 0.
void normalize(Wide& m, int32_t* exponent) {
    const int n = m.high != 0 ? leading_zeros(m.high) : 64 + leading_zeros(m.low);
    shift_left(m, n);
    *exponent -= n;
}

Wide product(uint64_t a, uint64_t b) {
    const multiword::U128 p = multiword::product(a, b);
    return {p.high, p.low, false};
}

// The formats a value is rounded to: the precision, and the exponents of
// the smallest and largest normal numbers (below the smallest, numbers are
// denormal, with fewer bits).
struct Format {
    int precision;
    int32_t min_exponent, max_exponent;
};
constexpr Format binary64_format = {binary64::significand_bits, binary64::min_exponent, binary64::max_exponent};
Format extended_format(int precision) { return {precision, extended::min_exponent, extended::max_exponent}; }

// Whether rounding in the given direction moves a value away from its
// kept bits: odd says the last kept bit is set, half the bit below it, and
// below any bit further down.
bool round_up(Rounding rounding, bool negative, bool odd, bool half, bool below) {
    switch (rounding) {
    case Rounding::to_nearest: return half && (below || odd);
    case Rounding::down: return negative && (half || below);
    case Rounding::up: return !negative && (half || below);
    case Rounding::towards_zero: break;
    }
    return false;
}

// Whether a value beyond the largest finite one rounds to infinity rather
// than to that largest value: to nearest, or away from zero.  It lies more
// than half a unit beyond, so this is round_up with every bit below set.
bool overflows_to_infinity(Rounding rounding, bool negative) { return round_up(rounding, negative, true, true, true); }

// The sign of an exact zero sum of two numbers of opposite signs (x - x,
// or +0 + -0): -0 when rounding down, +0 otherwise.
bool zero_sum_is_negative(Rounding rounding) { return rounding == Rounding::down; }

// A value as x87 arithmetic sees it.
struct Value {
    enum Kind { zero, finite, infinity, nan, unsupported } kind;
    bool negative;
    int32_t exponent;      // finite: the value is significand x 2^(exponent - 63)
    uint64_t significand;  // finite: normalized; NaN: as stored
    bool denormal;         // an extended denormal (a denormal operand)
};

Value unpack(Extended x) {
    Value v{Value::finite, (x.sign_exponent & extended::sign_bit) != 0, 0, x.significand, false};
    const int32_t biased = x.sign_exponent & extended::max_biased;
    if (biased == extended::max_biased) {
        if (!(x.significand & integer_bit)) v.kind = Value::unsupported;  // pseudo-infinity or pseudo-NaN
        else v.kind = (x.significand << 1) == 0 ? Value::infinity : Value::nan;
    } else if (biased == 0) {
        if (x.significand == 0) {
            v.kind = Value::zero;
        } else {  // a denormal (or a pseudo-denormal), at the smallest exponent
            v.denormal = true;
            v.exponent = 1 - extended::bias;
            const int n = leading_zeros(x.significand);
            v.significand <<= n;
            v.exponent -= n;
        }
    } else if (!(x.significand & integer_bit)) {
        v.kind = Value::unsupported;  // an unnormal
    } else {
        v.exponent = biased - extended::bias;
    }
    return v;
}

uint16_t sign_word(bool negative) { return negative ? extended::sign_bit : 0; }
Extended signed_zero(bool negative) { return {0, sign_word(negative)}; }
Extended signed_infinity(bool negative) {
    return {integer_bit, static_cast<uint16_t>(sign_word(negative) | extended::max_biased)};
}

// The NaN rules of the x87, every one of them here (as SoftFloat keeps its
// in one layer): the default NaN, quieting, which operand's NaN a result
// carries, the encodings the x87 does not support, and a NaN stored to
// binary64.  The arithmetic below only asks whether an operand is a NaN
// and hands the case over.

// The x87's default NaN (values/bits.h): the result of an invalid
// operation that has no NaN operand to carry.
using extended::default_nan;

bool is_signalling(const Value& v) { return v.kind == Value::nan && !(v.significand & quiet_bit); }

// An invalid operation without a NaN operand: the default NaN, invalid.
Extended invalid_operation(uint16_t* flags) {
    *flags |= flag::invalid;
    return default_nan;
}

// A binary64 NaN taken into a register (fld): a signalling one is made
// quiet, with invalid; the payload stays.
Extended loaded_nan(uint64_t bits, Extended x, uint16_t* flags) {
    if (binary64::is_signalling(bits)) {
        *flags |= flag::invalid;
        x.significand |= quiet_bit;
    }
    return x;
}

// The result of an arithmetic step when an operand is a NaN or an encoding
// the x87 does not support: true, with *r set.  An unsupported operand
// gives the default NaN; otherwise the quiet NaN operand over a signalling
// one, else the one with the larger significand (the positive one when
// only their signs differ), made quiet.  Invalid for an unsupported or a
// signalling operand.
bool nan_result(Extended a, const Value& va, Extended b, const Value& vb, uint16_t* flags, Extended* r) {
    if (va.kind == Value::unsupported || vb.kind == Value::unsupported) {
        *r = invalid_operation(flags);
        return true;
    }
    if (va.kind != Value::nan && vb.kind != Value::nan) return false;
    if (is_signalling(va) || is_signalling(vb)) *flags |= flag::invalid;
    *r = a;
    if (va.kind != Value::nan) {
        *r = b;
    } else if (vb.kind == Value::nan) {
        const bool a_quiet = (a.significand & quiet_bit) != 0, b_quiet = (b.significand & quiet_bit) != 0;
        if (a_quiet != b_quiet) *r = a_quiet ? a : b;
        else if (b.significand > a.significand || (b.significand == a.significand && !extended::is_negative(b))) *r = b;
    }
    r->significand |= quiet_bit;
    return true;
}

// A comparison with a NaN or an unsupported operand: true when unordered
// (the comparison is then false).  Invalid for an unsupported or a
// signalling operand, and for any NaN where the comparison signals (fcomi).
bool unordered(const Value& x, const Value& y, bool signalling, uint16_t* flags) {
    const bool unsupported = x.kind == Value::unsupported || y.kind == Value::unsupported;
    const bool nan = x.kind == Value::nan || y.kind == Value::nan;
    if (unsupported || is_signalling(x) || is_signalling(y) || (signalling && nan)) *flags |= flag::invalid;
    return unsupported || nan;
}

// fst of a NaN or an unsupported encoding to binary64: the default NaN
// for an unsupported one (invalid); a NaN keeps its sign and the top of
// its payload, made quiet (invalid where it was signalling).
uint64_t stored_nan(const Value& v, uint16_t* flags) {
    if (v.kind == Value::unsupported || is_signalling(v)) *flags |= flag::invalid;
    if (v.kind == Value::unsupported) return binary64::default_nan;
    const uint64_t sign = uint64_t{v.negative} << 63;
    return sign | binary64::infinity | binary64::quiet_bit | ((v.significand >> extended::below_binary64) & binary64::fraction_mask);
}

// A rounded finite value: kept x 2^(exponent - precision + 1), with kept
// below 2^(precision - 1) only for a denormal (at the smallest exponent);
// or a zero, or an infinity after an overflow.
struct Rounded {
    Value::Kind kind;
    bool negative;
    int32_t exponent;
    uint64_t kept;
};

// The value m x 2^(exponent - 127) (m normalized, sticky below it) rounded
// to the format in the given direction, with the flags a masked x87 raises:
// precision when inexact, underflow when also tiny (below the smallest
// normal after rounding to the precision with an unbounded exponent), and
// overflow with precision beyond the largest finite value.
Rounded round(const Format& f, Rounding rounding, bool negative, int32_t exponent, const Wide& m, uint16_t* flags) {
    auto bit = [&](int i) -> bool {  // bit i of m, 0 <= i < 128
        return (i >= 64 ? m.high >> (i - 64) : m.low >> i) & 1;
    };
    auto any_below = [&](int i) -> bool {  // a nonzero bit below bit i, or the sticky bit
        if (m.sticky) return true;
        if (i >= 128) return (m.high | m.low) != 0;
        if (i > 64) return (m.high << (128 - i)) != 0 || m.low != 0;
        if (i == 64) return m.low != 0;
        return i > 0 && (m.low << (64 - i)) != 0;
    };
    // Keep the top bits of m that the format holds at this exponent.
    const auto kept_at = [&](int drop, bool* half, bool* below) -> uint64_t {  // drop >= 64
        *half = drop <= 128 && bit(drop - 1);
        *below = any_below(drop - 1);
        return drop >= 128 ? 0 : m.high >> (drop - 64);
    };
    const int32_t short_by = exponent < f.min_exponent ? f.min_exponent - exponent : 0;
    const int drop = 128 - f.precision + (short_by > 80 ? 80 : static_cast<int>(short_by));
    bool half, below;
    uint64_t kept = kept_at(drop, &half, &below);
    const uint64_t top = uint64_t{1} << (f.precision - 1);
    Rounded r{Value::finite, negative, short_by > 0 ? f.min_exponent : exponent, kept};
    if (round_up(rounding, negative, kept & 1, half, below)) {
        ++r.kept;
        if (r.kept == 0 || (f.precision < 64 && r.kept == top << 1)) {  // carried into a new bit
            r.kept = top;
            ++r.exponent;
        }
    }
    const bool inexact = half || below;
    bool tiny = short_by > 0;
    if (short_by == 1) {  // tiny unless rounding at the full precision carries up to the smallest normal
        bool unbounded_half, unbounded_below;
        const uint64_t unbounded = kept_at(128 - f.precision, &unbounded_half, &unbounded_below);
        tiny = !(unbounded == (top << 1) - 1 &&
                 round_up(rounding, negative, true, unbounded_half, unbounded_below));
    }
    if (inexact) *flags |= flag::inexact | (tiny ? flag::underflow : 0);
    if (r.kept == 0) {
        r.kind = Value::zero;
    } else if (r.exponent > f.max_exponent) {
        *flags |= flag::overflow | flag::inexact;
        if (overflows_to_infinity(rounding, negative)) {
            r.kind = Value::infinity;
        } else {  // the largest finite value
            r.kept = (top << 1) - 1;
            r.exponent = f.max_exponent;
        }
    }
    return r;
}

Extended pack_extended(int precision, const Rounded& r) {
    if (r.kind == Value::zero) return signed_zero(r.negative);
    if (r.kind == Value::infinity) return signed_infinity(r.negative);
    const uint64_t significand = r.kept << (64 - precision);
    const int32_t biased = (significand & integer_bit) ? r.exponent + extended::bias : 0;
    return {significand, static_cast<uint16_t>(sign_word(r.negative) | biased)};
}

uint64_t pack_binary64(const Rounded& r) {
    const uint64_t sign = uint64_t{r.negative} << 63;
    if (r.kind == Value::zero) return sign;
    if (r.kind == Value::infinity) return sign | binary64::infinity;
    const uint64_t fraction = binary64::fraction(r.kept);
    if (!(r.kept >> binary64::fraction_bits)) return sign | fraction;  // a subnormal
    return sign | static_cast<uint64_t>(r.exponent + binary64::bias) << binary64::fraction_bits | fraction;
}

// A result of the setting's arithmetic, rounded and packed.
[[gnu::noinline]] Extended finish(Setting s, bool negative, int32_t exponent, const Wide& m, uint16_t* flags) {
    return pack_extended(s.precision, round(extended_format(s.precision), s.rounding, negative, exponent, m, flags));
}

// -1, 0 or 1 as a is below, equal to or above b; neither is a NaN.
int order(const Value& a, const Value& b) {
    auto magnitude = [](const Value& a, const Value& b) {  // of |a| against |b|, both nonzero
        if (a.kind != b.kind) return a.kind == Value::infinity ? 1 : -1;
        if (a.kind == Value::infinity) return 0;
        if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
        if (a.significand != b.significand) return a.significand < b.significand ? -1 : 1;
        return 0;
    };
    if (a.kind == Value::zero && b.kind == Value::zero) return 0;
    if (a.kind == Value::zero) return b.negative ? 1 : -1;
    if (b.kind == Value::zero) return a.negative ? -1 : 1;
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    const int m = magnitude(a, b);
    return a.negative ? -m : m;
}

}  // namespace

uint64_t floor_binary64(uint64_t bits) {
    const int exponent = binary64::biased_exponent(bits) - binary64::bias;
    if (exponent >= binary64::fraction_bits || (bits << 1) == 0) return bits;  // whole already, zero, or not finite
    const bool negative = binary64::is_negative(bits);
    if (exponent < 0) return negative ? binary64::sign_bit | binary64::one : 0;  // -1 or +0
    const uint64_t fraction = (uint64_t{1} << (binary64::fraction_bits - exponent)) - 1;
    if ((bits & fraction) == 0) return bits;
    // Adding one unit to a negative whole magnitude may carry into the exponent, as it should.
    return negative ? (bits & ~fraction) + fraction + 1 : bits & ~fraction;
}

Extended Unit::load(uint64_t bits) {
    const Extended x = loaded_nan(bits, extended::widened(bits), &flags);
    if (binary64::is_subnormal(bits)) flags |= flag::denormal;
    return x;
}

Extended Unit::load(int32_t integer) {
    if (integer == 0) return signed_zero(false);
    const uint64_t magnitude = integer < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(integer))
                                           : static_cast<uint64_t>(integer);
    const int n = leading_zeros(magnitude);
    return {magnitude << n, static_cast<uint16_t>(sign_word(integer < 0) | (63 - n + extended::bias))};
}

Extended Unit::add(Extended a, Extended b) { return add_signed(a, b, false); }
Extended Unit::subtract(Extended a, Extended b) { return add_signed(a, b, true); }

Extended Unit::add_signed(Extended a, Extended b, bool negate_b) {
    Value x = unpack(a), y = unpack(b);
    if (Extended r; nan_result(a, x, b, y, &flags, &r)) return r;
    y.negative ^= negate_b;
    if (x.denormal || y.denormal) flags |= flag::denormal;
    if (x.kind == Value::infinity || y.kind == Value::infinity) {
        if (x.kind == y.kind && x.negative != y.negative) return invalid_operation(&flags);  // inf - inf
        return signed_infinity(x.kind == Value::infinity ? x.negative : y.negative);
    }
    const Rounding rounding = setting_.rounding;
    if (x.kind == Value::zero && y.kind == Value::zero)
        return signed_zero(x.negative == y.negative ? x.negative : zero_sum_is_negative(rounding));
    if (x.kind == Value::zero || y.kind == Value::zero) {  // the other one, rounded to the precision
        const Value& v = x.kind == Value::zero ? y : x;
        return finish(setting_, v.negative, v.exponent, Wide{v.significand, 0, false}, &flags);
    }
    // |big| >= |small| by exponent, or by significand at the same exponent.
    const bool swap = y.exponent > x.exponent || (y.exponent == x.exponent && y.significand > x.significand);
    const Value& big = swap ? y : x;
    const Value& small = swap ? x : y;
    Wide m{big.significand, 0, false};
    Wide s{small.significand, 0, false};
    shift_right(s, big.exponent - small.exponent);
    int32_t exponent = big.exponent;
    bool negative = big.negative;
    if (big.negative == small.negative) {
        const uint64_t low = m.low + s.low;
        const uint64_t carry_low = low < m.low;
        const uint64_t high = m.high + s.high + carry_low;
        const bool carry = high < m.high || (high == m.high && carry_low);
        m = {high, low, s.sticky};
        if (carry) {
            shift_right(m, 1);
            m.high |= integer_bit;
            ++exponent;
        }
    } else {
        // With bits of small shifted out, small lies between s and s + 1
        // unit: take one unit more off and keep a sticky rest.
        const uint64_t borrow_in = s.sticky ? 1 : 0;
        const uint64_t low = m.low - s.low - borrow_in;
        const uint64_t borrow = m.low < s.low || (m.low == s.low && borrow_in) ? 1 : 0;
        m = {m.high - s.high - borrow, low, s.sticky};
        if (m.high == 0 && m.low == 0 && !m.sticky) return signed_zero(zero_sum_is_negative(rounding));  // x - x
        normalize(m, &exponent);
    }
    return finish(setting_, negative, exponent, m, &flags);
}

Extended Unit::multiply(Extended a, Extended b) {
    const Value x = unpack(a), y = unpack(b);
    if (Extended r; nan_result(a, x, b, y, &flags, &r)) return r;
    if (x.denormal || y.denormal) flags |= flag::denormal;
    const bool negative = x.negative != y.negative;
    if (x.kind == Value::infinity || y.kind == Value::infinity) {
        if (x.kind == Value::zero || y.kind == Value::zero) return invalid_operation(&flags);  // 0 x inf
        return signed_infinity(negative);
    }
    if (x.kind == Value::zero || y.kind == Value::zero) return signed_zero(negative);
    Wide m = product(x.significand, y.significand);  // in [2^126, 2^128)
    int32_t exponent = x.exponent + y.exponent + 1;
    normalize(m, &exponent);
    return finish(setting_, negative, exponent, m, &flags);
}

Extended Unit::divide(Extended a, Extended b) {
    const Value x = unpack(a), y = unpack(b);
    if (Extended r; nan_result(a, x, b, y, &flags, &r)) return r;
    const bool negative = x.negative != y.negative;
    if ((x.kind == Value::zero && y.kind == Value::zero) || (x.kind == Value::infinity && y.kind == Value::infinity))
        return invalid_operation(&flags);
    if (x.denormal || y.denormal) flags |= flag::denormal;
    if (x.kind == Value::infinity) return signed_infinity(negative);
    if (y.kind == Value::zero) {
        flags |= flag::zero_divide;
        return signed_infinity(negative);
    }
    if (x.kind == Value::zero || y.kind == Value::infinity) return signed_zero(negative);
    // The quotient of the significands, 66 bits of it and a sticky rest,
    // by long division: it lies in [1, 2) once the dividend is doubled
    // where it is the smaller.
    int32_t exponent = x.exponent - y.exponent;
    uint64_t rest = x.significand;
    bool rest_top = false;  // bit 64 of the rest
    if (x.significand < y.significand) {
        rest_top = true;
        rest <<= 1;
        --exponent;
    }
    Wide q{0, 0, false};
    for (int i = 0; i < 66; ++i) {
        if (rest_top || rest >= y.significand) {
            rest -= y.significand;
            if (i < 64) q.high |= integer_bit >> i;
            else q.low |= integer_bit >> (i - 64);
        }
        rest_top = rest >> 63;
        rest <<= 1;
    }
    q.sticky = rest_top || rest != 0;
    return finish(setting_, negative, exponent, q, &flags);
}

bool Unit::compare_greater(Extended a, Extended b, bool signalling) {
    const Value x = unpack(a), y = unpack(b);
    if (unordered(x, y, signalling, &flags)) return false;
    if (x.denormal || y.denormal) flags |= flag::denormal;
    return order(x, y) > 0;
}

namespace {

uint64_t store_rounded(Extended x, Rounding rounding, uint16_t* flags) {
    const Value v = unpack(x);
    const uint64_t sign = uint64_t{v.negative} << 63;
    switch (v.kind) {
    case Value::unsupported:
    case Value::nan:
        return stored_nan(v, flags);
    case Value::infinity:
        return sign | binary64::infinity;
    case Value::zero:
        return sign;
    case Value::finite:
        break;
    }
    return pack_binary64(round(binary64_format, rounding, v.negative, v.exponent, Wide{v.significand, 0, false}, flags));
}

}  // namespace

uint64_t Unit::store(Extended x) { return store_rounded(x, setting_.rounding, &flags); }
uint64_t Unit::store_nearest(Extended x) { return store_rounded(x, Rounding::to_nearest, &flags); }

}  // namespace soft
}  // namespace zv3
