#include "reference/exact.h"

#include "values/bits.h"

#include <cstring>
#include <stdexcept>

namespace model {
namespace exact {

// ---- Big --------------------------------------------------------------

Big::Big(uint64_t v) {
    limb_[0] = static_cast<uint32_t>(v);
    limb_[1] = static_cast<uint32_t>(v >> 32);
    size_ = 2;
    trim();
}

void Big::clear(int n) {
    if (n > limbs) throw std::runtime_error("a value beyond the reference's exact range");
    for (int i = 0; i < n; ++i) limb_[i] = 0;
    size_ = n;
}

void Big::trim() {
    while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
}

int Big::bit_length() const {
    if (size_ == 0) return 0;
    return 32 * (size_ - 1) + (32 - __builtin_clz(limb_[size_ - 1]));
}

bool Big::bit(int i) const {
    if (i < 0) return false;
    return (at(i / 32) >> (i % 32)) & 1;
}

bool Big::any_below(int i) const {
    for (int k = 0; k < i / 32 && k < size_; ++k)
        if (limb_[k] != 0) return true;
    return i % 32 != 0 && (at(i / 32) & ((uint32_t{1} << (i % 32)) - 1)) != 0;
}

uint64_t Big::low64() const { return uint64_t{at(0)} | uint64_t{at(1)} << 32; }

Big Big::shifted_left(int n) const {
    if (size_ == 0) return *this;
    const int words = n / 32, bits = n % 32;
    Big r;
    r.clear(size_ + words + 1);
    for (int i = size_ - 1; i >= 0; --i) {
        const uint64_t v = uint64_t{limb_[i]} << bits;
        r.limb_[i + words + 1] |= static_cast<uint32_t>(v >> 32);
        r.limb_[i + words] |= static_cast<uint32_t>(v);
    }
    r.trim();
    return r;
}

Big Big::shifted_right(int n) const {
    const int words = n / 32, bits = n % 32;
    Big r;
    r.clear(size_ > words ? size_ - words : 0);
    for (int i = words; i < size_; ++i) r.limb_[i - words] = static_cast<uint32_t>((uint64_t{at(i + 1)} << 32 | limb_[i]) >> bits);
    r.trim();
    return r;
}

Big Big::plus(const Big& b) const {
    const int n = size_ > b.size_ ? size_ : b.size_;
    Big r;
    r.clear(n + 1);
    uint64_t carry = 0;
    for (int i = 0; i <= n; ++i) {
        carry += uint64_t{at(i)} + b.at(i);
        r.limb_[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    r.trim();
    return r;
}

Big Big::minus(const Big& b) const {
    Big r;
    r.clear(size_);
    int64_t borrow = 0;
    for (int i = 0; i < size_; ++i) {
        int64_t d = int64_t{limb_[i]} - b.at(i) - borrow;
        borrow = d < 0;
        if (d < 0) d += int64_t{1} << 32;
        r.limb_[i] = static_cast<uint32_t>(d);
    }
    r.trim();
    return r;
}

Big Big::times(const Big& b) const {
    Big r;
    r.clear(size_ + b.size_);
    for (int i = 0; i < size_; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < b.size_; ++j) {
            carry += uint64_t{limb_[i]} * b.limb_[j] + r.limb_[i + j];
            r.limb_[i + j] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        r.limb_[i + b.size_] = static_cast<uint32_t>(carry);
    }
    r.trim();
    return r;
}

int Big::compare(const Big& b) const {
    if (size_ != b.size_) return size_ < b.size_ ? -1 : 1;
    for (int i = size_ - 1; i >= 0; --i)
        if (limb_[i] != b.limb_[i]) return limb_[i] < b.limb_[i] ? -1 : 1;
    return 0;
}

// ---- X87 --------------------------------------------------------------

namespace binary64 = zv3::binary64;
namespace flag = zv3::flag;
using zv3::Rounding;

namespace {

using zv3::extended::quiet_bit;  // of a NaN
constexpr int32_t extended_min_exponent = zv3::extended::min_exponent;  // the smallest normal is 2^-16382
constexpr int32_t extended_max_exponent = zv3::extended::max_exponent;  // numbers lie below 2^16384

Number zero_of(bool negative) {
    Number n;
    n.negative = negative;
    return n;
}

Number infinity_of(bool negative) {
    Number n;
    n.kind = Number::infinity;
    n.negative = negative;
    return n;
}

Number default_nan() {
    Number n;
    n.kind = Number::nan;
    n.negative = true;
    n.significand = zv3::extended::default_nan.significand;
    return n;
}

bool is_signalling(const Number& n) { return n.kind == Number::nan && !(n.significand & quiet_bit); }

// The exponent of the leading bit: a finite nonzero n lies in [2^e, 2^(e+1)).
int32_t leading_exponent(const Number& n) { return n.exponent + n.magnitude.bit_length() - 1; }

bool is_extended_denormal(const Number& n) {
    return n.kind == Number::finite && leading_exponent(n) < extended_min_exponent;
}

// -1, 0 or 1 as |a| is below, equal to or above |b|, both finite.
int compare_magnitudes(const Number& a, const Number& b) {
    const int32_t e = a.exponent < b.exponent ? a.exponent : b.exponent;
    return a.magnitude.shifted_left(a.exponent - e).compare(b.magnitude.shifted_left(b.exponent - e));
}

}  // namespace

X87::X87(uint16_t control_word)
    : precision_(zv3::precision_of(control_word)), rounding_(zv3::rounding_of(control_word)) {}

Number X87::load(uint64_t bits) {
    const bool negative = binary64::is_negative(bits);
    const int biased = binary64::biased_exponent(bits);
    const uint64_t fraction = binary64::fraction(bits);
    if (biased == binary64::max_biased) {
        if (fraction == 0) return infinity_of(negative);
        if (!(fraction & binary64::quiet_bit)) flags |= flag::invalid;
        Number n;
        n.kind = Number::nan;
        n.negative = negative;
        n.significand = zv3::extended::integer_bit | quiet_bit | fraction << zv3::extended::below_binary64;
        return n;
    }
    if (biased == 0 && fraction == 0) return zero_of(negative);
    if (biased == 0) flags |= flag::denormal;
    const binary64::Parts parts = binary64::parts(bits);
    Number n;
    n.kind = Number::finite;
    n.negative = negative;
    n.magnitude = Big(parts.significand);
    n.exponent = parts.exponent;
    return n;
}

Number X87::load(int32_t integer) {
    if (integer == 0) return zero_of(false);
    Number n;
    n.kind = Number::finite;
    n.negative = integer < 0;
    n.magnitude = Big(integer < 0 ? uint64_t{0} - static_cast<uint64_t>(int64_t{integer}) : uint64_t(integer));
    return n;
}

Number X87::constant(long double value) {
    unsigned char bytes[10];
    std::memcpy(bytes, &value, 10);
    uint64_t significand = 0;
    for (int i = 7; i >= 0; --i) significand = significand << 8 | bytes[i];
    const int sign_exponent = bytes[8] | bytes[9] << 8;
    const bool negative = sign_exponent & zv3::extended::sign_bit;
    if (significand == 0) return zero_of(negative);
    Number n;
    n.kind = Number::finite;
    n.negative = negative;
    n.magnitude = Big(significand);
    n.exponent = (sign_exponent & zv3::extended::max_biased) - zv3::extended::bias - (zv3::extended::significand_bits - 1);
    return n;
}

Number X87::rounded(bool negative, const Big& m, int32_t e, bool sticky, int precision, int32_t min_exponent,
                    int32_t max_exponent, Rounding rounding) {
    // The value is m x 2^e (plus less than one unit of m when sticky),
    // rounded to a multiple of 2^q: q keeps precision bits, or fewer below
    // the smallest normal.
    const int32_t top = e + m.bit_length() - 1;
    auto round_at = [&](int32_t q, bool* inexact) {
        const int shift = q - e;
        if (shift <= 0) {  // a quotient always carries more bits than kept
            *inexact = sticky;
            return m.shifted_left(-shift);
        }
        Big kept = m.shifted_right(shift);
        const bool half = m.bit(shift - 1);
        const bool below = m.any_below(shift - 1) || sticky;
        *inexact = half || below;
        bool up = false;
        switch (rounding) {
        case Rounding::to_nearest: up = half && (below || kept.bit(0)); break;
        case Rounding::down: up = negative && (half || below); break;
        case Rounding::up: up = !negative && (half || below); break;
        case Rounding::towards_zero: break;
        }
        return up ? kept.plus(Big(1)) : kept;
    };
    bool inexact;
    const int32_t q = top - precision + 1 > min_exponent - precision + 1 ? top - precision + 1
                                                                        : min_exponent - precision + 1;
    const Big kept = round_at(q, &inexact);
    bool tiny = false;
    if (top < min_exponent) {  // tiny unless rounding with an unbounded exponent reaches the smallest normal
        bool ignored;
        const Big unbounded = round_at(top - precision + 1, &ignored);
        tiny = unbounded.bit_length() + (top - precision + 1) - 1 < min_exponent;
    }
    if (inexact) flags |= flag::inexact | (tiny ? flag::underflow : 0);
    if (kept.is_zero()) return zero_of(negative);
    if (kept.bit_length() + q - 1 > max_exponent) {
        flags |= flag::overflow | flag::inexact;
        if (rounding == Rounding::to_nearest || rounding == (negative ? Rounding::down : Rounding::up))
            return infinity_of(negative);
        Number largest;
        largest.kind = Number::finite;
        largest.negative = negative;
        largest.magnitude = Big(1).shifted_left(precision).minus(Big(1));
        largest.exponent = max_exponent - precision + 1;
        return largest;
    }
    Number n;
    n.kind = Number::finite;
    n.negative = negative;
    n.magnitude = kept;
    n.exponent = q;
    return n;
}

Number X87::nan_result(const Number& a, const Number& b) {
    if (is_signalling(a) || is_signalling(b)) flags |= flag::invalid;
    Number r;
    if (a.kind != Number::nan) r = b;
    else if (b.kind != Number::nan) r = a;
    else if (is_signalling(a) != is_signalling(b)) r = is_signalling(a) ? b : a;
    else if (a.significand != b.significand) r = b.significand > a.significand ? b : a;  // the larger significand
    else r = a.negative ? b : a;  // the positive one where only the signs differ
    r.significand |= quiet_bit;
    return r;
}

Number X87::add(const Number& a, const Number& b) {
    if (a.kind == Number::nan || b.kind == Number::nan) return nan_result(a, b);
    if (is_extended_denormal(a) || is_extended_denormal(b)) flags |= flag::denormal;
    if (a.kind == Number::infinity && b.kind == Number::infinity && a.negative != b.negative) {
        flags |= flag::invalid;
        return default_nan();
    }
    if (a.kind == Number::infinity) return a;
    if (b.kind == Number::infinity) return b;
    if (a.kind == Number::zero && b.kind == Number::zero)
        return zero_of(a.negative == b.negative ? a.negative : rounding_ == Rounding::down);
    // The exact sum, then one rounding.
    const int32_t e = a.kind == Number::zero ? b.exponent
                    : b.kind == Number::zero ? a.exponent
                    : a.exponent < b.exponent ? a.exponent : b.exponent;
    const Big x = a.kind == Number::zero ? Big() : a.magnitude.shifted_left(a.exponent - e);
    const Big y = b.kind == Number::zero ? Big() : b.magnitude.shifted_left(b.exponent - e);
    bool negative;
    Big sum;
    if (a.negative == b.negative || b.kind == Number::zero || a.kind == Number::zero) {
        negative = a.kind == Number::zero ? b.negative : a.negative;
        sum = a.negative == b.negative ? x.plus(y) : a.kind == Number::zero ? y : x;
    } else if (x.compare(y) >= 0) {
        negative = a.negative;
        sum = x.minus(y);
    } else {
        negative = b.negative;
        sum = y.minus(x);
    }
    if (sum.is_zero()) return zero_of(rounding_ == Rounding::down);  // x - x
    return rounded(negative, sum, e, false, precision_, extended_min_exponent, extended_max_exponent, rounding_);
}

Number X87::subtract(const Number& a, const Number& b) {
    if (a.kind == Number::nan || b.kind == Number::nan) return nan_result(a, b);
    Number minus_b = b;
    minus_b.negative = !b.negative;
    return add(a, minus_b);
}

Number X87::multiply(const Number& a, const Number& b) {
    if (a.kind == Number::nan || b.kind == Number::nan) return nan_result(a, b);
    const bool negative = a.negative != b.negative;
    if ((a.kind == Number::infinity && b.kind == Number::zero) || (a.kind == Number::zero && b.kind == Number::infinity)) {
        flags |= flag::invalid;
        return default_nan();
    }
    if (is_extended_denormal(a) || is_extended_denormal(b)) flags |= flag::denormal;
    if (a.kind == Number::infinity || b.kind == Number::infinity) return infinity_of(negative);
    if (a.kind == Number::zero || b.kind == Number::zero) return zero_of(negative);
    return rounded(negative, a.magnitude.times(b.magnitude), a.exponent + b.exponent, false, precision_,
                   extended_min_exponent, extended_max_exponent, rounding_);
}

Number X87::divide(const Number& a, const Number& b) {
    if (a.kind == Number::nan || b.kind == Number::nan) return nan_result(a, b);
    const bool negative = a.negative != b.negative;
    if ((a.kind == Number::zero && b.kind == Number::zero) ||
        (a.kind == Number::infinity && b.kind == Number::infinity)) {
        flags |= flag::invalid;
        return default_nan();
    }
    if (is_extended_denormal(a) || is_extended_denormal(b)) flags |= flag::denormal;
    if (a.kind == Number::infinity) return infinity_of(negative);
    if (b.kind == Number::zero) {
        flags |= flag::zero_divide;
        return infinity_of(negative);
    }
    if (a.kind == Number::zero || b.kind == Number::infinity) return zero_of(negative);
    // A quotient of precision + 3 bits or more by long division, and
    // whether anything was left over.
    int shift = precision_ + 3 + b.magnitude.bit_length() - a.magnitude.bit_length();
    if (shift < 0) shift = 0;
    const Big dividend = a.magnitude.shifted_left(shift);
    Big quotient, rest;
    for (int i = dividend.bit_length() - 1; i >= 0; --i) {
        rest = rest.shifted_left(1);
        if (dividend.bit(i)) rest = rest.plus(Big(1));
        quotient = quotient.shifted_left(1);
        if (rest.compare(b.magnitude) >= 0) {
            rest = rest.minus(b.magnitude);
            quotient = quotient.plus(Big(1));
        }
    }
    return rounded(negative, quotient, a.exponent - b.exponent - shift, !rest.is_zero(), precision_,
                   extended_min_exponent, extended_max_exponent, rounding_);
}

bool X87::greater(const Number& a, const Number& b, bool signalling) {
    if (a.kind == Number::nan || b.kind == Number::nan) {
        if (signalling || is_signalling(a) || is_signalling(b)) flags |= flag::invalid;
        return false;
    }
    if (is_extended_denormal(a) || is_extended_denormal(b)) flags |= flag::denormal;
    // Each as -1, 0 or 1 times a magnitude.
    auto sign = [](const Number& n) { return n.kind == Number::zero ? 0 : n.negative ? -1 : 1; };
    if (sign(a) != sign(b)) return sign(a) > sign(b);
    if (sign(a) == 0) return false;
    int m;
    if (a.kind == Number::infinity || b.kind == Number::infinity)
        m = a.kind == b.kind ? 0 : a.kind == Number::infinity ? 1 : -1;
    else
        m = compare_magnitudes(a, b);
    return sign(a) * m > 0;
}

uint64_t X87::store(const Number& x, bool to_nearest) {
    const uint64_t sign = uint64_t{x.negative} << 63;
    switch (x.kind) {
    case Number::nan:
        if (is_signalling(x)) flags |= flag::invalid;
        return sign | binary64::infinity | binary64::quiet_bit |
               ((x.significand >> zv3::extended::below_binary64) & (binary64::quiet_bit - 1));
    case Number::infinity:
        return sign | binary64::infinity;
    case Number::zero:
        return sign;
    case Number::finite:
        break;
    }
    const Rounding rounding = to_nearest ? Rounding::to_nearest : rounding_;
    const Number r = rounded(x.negative, x.magnitude, x.exponent, false, binary64::significand_bits,
                             binary64::min_exponent, binary64::max_exponent, rounding);
    if (r.kind == Number::zero) return sign;
    if (r.kind == Number::infinity) return sign | binary64::infinity;
    const int32_t top = leading_exponent(r);
    if (top < binary64::min_exponent)  // a subnormal
        return sign | r.magnitude.shifted_left(r.exponent - binary64::min_subnormal_exponent).low64();
    const int shift = binary64::fraction_bits - (top - r.exponent);  // to exactly 53 bits; a carry may have made 54
    const Big significand = shift >= 0 ? r.magnitude.shifted_left(shift) : r.magnitude.shifted_right(-shift);
    return sign | uint64_t(top + binary64::bias) << binary64::fraction_bits | binary64::fraction(significand.low64());
}

}  // namespace exact
}  // namespace model
