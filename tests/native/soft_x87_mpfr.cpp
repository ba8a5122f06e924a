// The library's software x87 (values/soft_x87.*, values/soft_rows.*)
// against GNU MPFR, bit for bit with the exception flags, under all twelve
// precision and rounding settings and the four of the reserved precision
// field 01 (64 bits): each operation on its own (loads,
// sums, differences, products, quotients, comparisons, stores to binary64)
// over families of operands, then every real row of the export table
// expanded with the software operands against the same row worked out
// with MPFR.
//
// MPFR gives the correctly rounded value of each step with the exponent
// range set to the x87's (15-bit exponent, and the extended format's
// denormals through mpfr_subnormalize at the setting's precision); the
// x87's own rules beyond rounding are written out here from its manuals:
// which NaN comes out and that it is made quiet, the default NaN, the
// invalid, denormal-operand and zero-divide flags, and underflow raised
// when the result is tiny after rounding with an unbounded exponent and
// inexact.
//
//   soft_x87_mpfr                  the default run (a few seconds)
//   soft_x87_mpfr --long           100 times the random operands
//   soft_x87_mpfr --first-failure  stops at the first failure (for the
//                                  broken copies of tests/faults.py)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <mpfr.h>

#include "common/x87_names.h"
#include "tests/native/run_options.h"
#include "values/bits.h"
#include "values/soft_rows.h"
#include "values/soft_x87.h"

namespace {

using zv3::soft::Extended;
using zv3::soft::Setting;
namespace flag = zv3::flag;
using zv3::binary64::bits_of;
using zv3::extended::integer_bit;
using zv3::extended::quiet_bit;
namespace binary64 = zv3::binary64;
namespace extended = zv3::extended;
constexpr uint16_t sign_bit = extended::sign_bit;  // of the sign and exponent word
constexpr uint16_t max_biased = extended::max_biased;

using zv3::all_settings;

constexpr Extended indefinite = extended::default_nan;

mpfr_rnd_t direction(const Setting& s) {
    const mpfr_rnd_t modes[] = {MPFR_RNDN, MPFR_RNDD, MPFR_RNDU, MPFR_RNDZ};
    return modes[static_cast<int>(s.rounding)];
}

int biased(Extended x) { return x.sign_exponent & max_biased; }
bool negative(Extended x) { return x.sign_exponent & sign_bit; }
bool is_nan(Extended x) { return biased(x) == max_biased && (x.significand << 1) != 0; }
bool is_signalling(Extended x) { return is_nan(x) && !(x.significand & quiet_bit); }
bool is_infinity(Extended x) { return biased(x) == max_biased && (x.significand << 1) == 0; }
bool is_zero(Extended x) { return biased(x) == 0 && x.significand == 0; }
bool is_denormal(Extended x) { return biased(x) == 0 && x.significand != 0; }
// An encoding the x87 has not supported since the 80387: an unnormal (a
// nonzero exponent with the integer bit clear), a pseudo-infinity or a
// pseudo-NaN.  An operation on it is invalid and gives the default NaN.
bool is_unsupported(Extended x) { return biased(x) != 0 && !(x.significand & integer_bit); }

std::string show(Extended x) {
    char s[40];
    std::snprintf(s, sizeof s, "%04X:%016llX", x.sign_exponent, static_cast<unsigned long long>(x.significand));
    return s;
}

std::string show_flags(uint16_t f) {
    std::string s;
    for (int i = 0; i < 6; ++i)
        if (f & (1 << i)) s += std::string(s.empty() ? "" : ", ") + x87_names::flags[i];
    return s.empty() ? "none" : s;
}

// An MPFR number of enough precision for any extended value.
struct Number {
    mpfr_t v;
    explicit Number(mpfr_prec_t precision = 64) { mpfr_init2(v, precision); }
    ~Number() { mpfr_clear(v); }
    Number(const Number&) = delete;
    Number& operator=(const Number&) = delete;
};

// Exponent ranges: the x87's at a precision (its denormals included), and
// binary64's.
struct Range {
    mpfr_exp_t min_normal;  // the smallest normal number is 2^min_normal
    mpfr_exp_t max;         // numbers lie below 2^max
    int precision;
};
Range extended_range(int precision) { return {extended::min_exponent, extended::max_exponent + 1, precision}; }
constexpr Range binary64_range = {binary64::min_exponent, binary64::max_exponent + 1, binary64::significand_bits};

void set_extended(mpfr_t r, Extended x) {  // a finite x, exactly
    const int e = biased(x) == 0 ? extended::min_exponent : biased(x) - extended::bias;
    mpfr_set_uj_2exp(r, x.significand, e - (extended::significand_bits - 1), MPFR_RNDN);
    if (negative(x)) mpfr_neg(r, r, MPFR_RNDN);
}

Extended get_extended(const mpfr_t r) {  // r representable in the extended format
    const uint16_t sign = mpfr_signbit(r) ? sign_bit : 0;
    if (mpfr_zero_p(r)) return {0, sign};
    if (mpfr_inf_p(r)) return {integer_bit, static_cast<uint16_t>(sign | max_biased)};
    Number scaled(64);
    mpfr_abs(scaled.v, r, MPFR_RNDN);
    const mpfr_exp_t e = mpfr_get_exp(r) - 1;  // r in [2^e, 2^(e+1))
    if (e >= extended::min_exponent) {
        mpfr_mul_2si(scaled.v, scaled.v, 63 - e, MPFR_RNDN);
        return {static_cast<uint64_t>(mpfr_get_uj(scaled.v, MPFR_RNDN)), static_cast<uint16_t>(sign | (e + extended::bias))};
    }
    mpfr_mul_2si(scaled.v, scaled.v, 63 - extended::min_exponent, MPFR_RNDN);
    return {static_cast<uint64_t>(mpfr_get_uj(scaled.v, MPFR_RNDN)), sign};
}

uint64_t get_binary64(const mpfr_t r) { return bits_of(mpfr_get_d(r, MPFR_RNDN)); }  // exact: r is a binary64

// The correctly rounded result of op into r at the range's precision and
// exponents, subnormals included, with the flags a masked x87 raises for
// the rounding: precision, underflow (tiny after rounding to the
// precision with an unbounded exponent, and inexact), overflow.
template <class Op>
uint16_t rounded(mpfr_t r, const Range& range, mpfr_rnd_t rnd, Op op) {
    uint16_t flags = 0;
    // Tininess, from the rounding with an unbounded exponent.
    Number unbounded(range.precision);
    op(unbounded.v, rnd);
    Number smallest(64);
    mpfr_set_ui_2exp(smallest.v, 1, range.min_normal, MPFR_RNDN);
    const bool tiny = mpfr_regular_p(unbounded.v) && mpfr_cmpabs(unbounded.v, smallest.v) < 0;

    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    // MPFR's exponent of 2^k is k + 1: the smallest denormal 2^(min - p + 1).
    mpfr_set_emin(range.min_normal - range.precision + 2);
    mpfr_set_emax(range.max);
    mpfr_set_prec(r, range.precision);
    mpfr_clear_flags();
    int t = op(r, rnd);
    t = mpfr_check_range(r, t, rnd);
    t = mpfr_subnormalize(r, t, rnd);
    if (mpfr_overflow_p()) flags |= flag::overflow | flag::inexact;
    if (t != 0) flags |= flag::inexact | (tiny ? flag::underflow : 0);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return flags;
}

// An x87 worked out with MPFR, under one setting.
struct Oracle {
    Setting setting;
    uint16_t flags = 0;

    Extended load(uint64_t bits) {
        const uint64_t fraction = binary64::fraction(bits);
        const uint16_t sign = binary64::is_negative(bits) ? sign_bit : 0;
        const int e = binary64::biased_exponent(bits);
        if (e == binary64::max_biased && fraction != 0) {  // a NaN, made quiet; invalid if it was not
            if (!(fraction & binary64::quiet_bit)) flags |= flag::invalid;
            return {integer_bit | quiet_bit | fraction << extended::below_binary64, static_cast<uint16_t>(sign | max_biased)};
        }
        if (e == 0 && fraction != 0) flags |= flag::denormal;
        Number n(64);
        mpfr_set_d(n.v, zv3::binary64::value_of(bits), MPFR_RNDN);
        return get_extended(n.v);
    }
    Extended load(int32_t i) {
        Number n(64);
        mpfr_set_si(n.v, i, MPFR_RNDN);
        return get_extended(n.v);
    }

    // NaN operands: the quiet one over a signalling one, else the larger
    // significand, the positive one on a tie; made quiet.
    Extended nan_result(Extended a, Extended b) {
        if (is_signalling(a) || is_signalling(b)) flags |= flag::invalid;
        Extended r;
        if (!is_nan(a)) r = b;
        else if (!is_nan(b)) r = a;
        else if (is_signalling(a) != is_signalling(b)) r = is_signalling(a) ? b : a;
        else if (a.significand != b.significand) r = b.significand > a.significand ? b : a;
        else r = negative(a) ? b : a;
        r.significand |= quiet_bit;
        return r;
    }

    template <class Op>
    Extended arithmetic(Extended a, Extended b, Op op) {
        if (is_unsupported(a) || is_unsupported(b)) {
            flags |= flag::invalid;
            return indefinite;
        }
        if (is_nan(a) || is_nan(b)) return nan_result(a, b);
        Number x(64), y(64), r(64);
        auto set = [](mpfr_t n, Extended e) {
            if (is_infinity(e)) mpfr_set_inf(n, negative(e) ? -1 : 1);
            else if (is_zero(e)) mpfr_set_zero(n, negative(e) ? -1 : 1);
            else set_extended(n, e);
        };
        set(x.v, a);
        set(y.v, b);
        mpfr_clear_flags();
        const uint16_t rounding_flags =
            rounded(r.v, extended_range(setting.precision), direction(setting),
                    [&](mpfr_t out, mpfr_rnd_t rnd) { return op(out, x.v, y.v, rnd); });
        if (mpfr_nan_p(r.v)) {  // inf - inf, 0 x inf, 0 / 0, inf / inf
            flags |= flag::invalid;
            return indefinite;
        }
        if ((is_denormal(a) || is_denormal(b))) flags |= flag::denormal;
        if (mpfr_divby0_p()) flags |= flag::zero_divide;
        flags |= rounding_flags;
        return get_extended(r.v);
    }
    Extended add(Extended a, Extended b) { return arithmetic(a, b, mpfr_add); }
    Extended subtract(Extended a, Extended b) { return arithmetic(a, b, mpfr_sub); }
    Extended multiply(Extended a, Extended b) { return arithmetic(a, b, mpfr_mul); }
    Extended divide(Extended a, Extended b) {
        // MPFR raises its zero-divide flag for finite / 0 only, as the x87 does.
        return arithmetic(a, b, mpfr_div);
    }

    bool compare(Extended a, Extended b, bool signalling) {
        if (is_unsupported(a) || is_unsupported(b)) {
            flags |= flag::invalid;
            return false;
        }
        if (is_nan(a) || is_nan(b)) {
            if (signalling || is_signalling(a) || is_signalling(b)) flags |= flag::invalid;
            return false;
        }
        if (is_denormal(a) || is_denormal(b)) flags |= flag::denormal;
        Number x(64), y(64);
        for (auto [n, e] : {std::pair<mpfr_ptr, Extended>{x.v, a}, {y.v, b}}) {
            if (is_infinity(e)) mpfr_set_inf(n, negative(e) ? -1 : 1);
            else if (is_zero(e)) mpfr_set_zero(n, 1);
            else set_extended(n, e);
        }
        return mpfr_greater_p(x.v, y.v);
    }
    bool greater(Extended a, Extended b) { return compare(a, b, true); }
    bool quiet_greater(Extended a, Extended b) { return compare(a, b, false); }

    uint64_t store_with(Extended x, mpfr_rnd_t rnd) {
        if (is_unsupported(x)) {
            flags |= flag::invalid;
            return zv3::binary64::default_nan;
        }
        if (is_nan(x)) {
            if (is_signalling(x)) flags |= flag::invalid;
            return (negative(x) ? binary64::sign_bit : 0) | binary64::infinity | binary64::quiet_bit |
                   ((x.significand >> extended::below_binary64) & (binary64::quiet_bit - 1));
        }
        if (is_infinity(x)) return (negative(x) ? binary64::sign_bit : 0) | binary64::infinity;
        if (is_zero(x)) return negative(x) ? binary64::sign_bit : 0;
        Number v(64), r(53);
        set_extended(v.v, x);
        flags |= rounded(r.v, binary64_range, rnd, [&](mpfr_t out, mpfr_rnd_t m) { return mpfr_set(out, v.v, m); });
        return get_binary64(r.v);
    }
    uint64_t store(Extended x) { return store_with(x, direction(setting)); }
    uint64_t store_nearest(Extended x) { return store_with(x, MPFR_RNDN); }
};

// ---- Operands ---------------------------------------------------------

using Random = std::mt19937_64;

Extended make(bool neg, int e, uint64_t significand) {  // significand x 2^(e - 63), normal
    return {significand | integer_bit, static_cast<uint16_t>((neg ? sign_bit : 0) | (e + extended::bias))};
}

// Extended values the rows can hold and the x87's own edges.
Extended random_extended(Random& rng, int precision) {
    const bool neg = rng() & 1;
    uint64_t sig = rng() | integer_bit;
    switch (rng() % 12) {
    case 0:  // few significant bits
        sig &= ~uint64_t{0} << (64 - 1 - rng() % 12);
        return make(neg, static_cast<int>(rng() % 200) - 100, sig);
    case 1:  // as many bits as the precision
        return make(neg, static_cast<int>(rng() % 2000) - 1000, sig & (~uint64_t{0} << (64 - precision)));
    case 2:  // near the top of the x87's range
        return make(neg, extended::max_exponent - static_cast<int>(rng() % 70), sig);
    case 3:  // near the bottom of it
        return make(neg, extended::min_exponent + static_cast<int>(rng() % 70), sig);
    case 4:  // an extended denormal
        return {sig >> (1 + rng() % 64), static_cast<uint16_t>(neg ? sign_bit : 0)};
    case 5:  // near binary64's largest and smallest
        return make(neg, (rng() & 1 ? binary64::max_exponent : binary64::min_exponent) + static_cast<int>(rng() % 5) - 2, sig);
    case 6:  // zeros and infinities
        return rng() & 1 ? Extended{0, static_cast<uint16_t>(neg ? sign_bit : 0)}
                         : Extended{integer_bit, static_cast<uint16_t>((neg ? sign_bit : 0) | max_biased)};
    case 7: {  // NaNs, quiet or signalling, with payloads
        uint64_t payload = rng() & (quiet_bit - 1);
        if (payload == 0) payload = 1;
        return {integer_bit | (rng() & 1 ? quiet_bit : 0) | payload, static_cast<uint16_t>((neg ? sign_bit : 0) | max_biased)};
    }
    case 8:  // ones and its neighbours
        return make(neg, static_cast<int>(rng() % 3) - 1, rng() & 1 ? integer_bit : ~uint64_t{0} - rng() % 4);
    case 9: {  // unsupported: an unnormal, a pseudo-infinity or a pseudo-NaN
        const uint16_t exponent = rng() & 1 ? max_biased : static_cast<uint16_t>(1 + rng() % (max_biased - 1));
        return {sig & ~integer_bit, static_cast<uint16_t>((neg ? sign_bit : 0) | exponent)};
    }
    default:  // anywhere in binary64's range, all 64 bits
        return make(neg, static_cast<int>(rng() % 2100) - 1050, sig);
    }
}

uint64_t random_binary64(Random& rng) {
    const uint64_t specials[] = {0, 0x8000000000000000ull, 1, 0x800FFFFFFFFFFFFFull, 0x0010000000000000ull,
                                 0x7FEFFFFFFFFFFFFFull, 0xFFEFFFFFFFFFFFFFull, 0x7FF0000000000000ull,
                                 0xFFF0000000000000ull, 0x7FF8000000000000ull, 0xFFF8000000000001ull,
                                 0x7FF0000000000001ull, 0xFFF4000000000000ull, 0x3FF0000000000000ull,
                                 0x4004000000000000ull, 0xC004000000000000ull};
    switch (rng() % 4) {
    case 0: return specials[rng() % std::size(specials)];
    case 1: return rng() & 0x800FFFFFFFFFFFFFull;  // a subnormal (or zero)
    case 2: return bits_of(static_cast<double>(static_cast<int64_t>(rng() % 20001) - 10000) / 8);
    default: return rng();
    }
}

// Pairs whose product or quotient is exactly halfway between two numbers
// of the precision, or one unit of the extended format either side.
void near_boundary(Random& rng, int precision, Extended* a, Extended* b, bool quotient) {
    // p + 1 significant bits with the last one set: a halfway point.
    const uint64_t midpoint = (rng() | integer_bit) >> (63 - precision) | 1;  // p + 1 bits
    const int mid_bits = precision + 1;
    // A small odd factor keeps the other operand within 64 bits.
    const int factor_bits = 64 - mid_bits > 0 ? 1 + static_cast<int>(rng() % (64 - mid_bits)) : 1;
    const uint64_t factor = ((rng() >> (64 - factor_bits)) | uint64_t{1} << (factor_bits - 1)) | 1;
    const int scale = static_cast<int>(rng() % 400) - 200;
    auto normal = [](uint64_t v, int e) {
        const int n = __builtin_clzll(v);
        return make(false, e + (63 - n), v << n);
    };
    if (mid_bits > 64) {  // precision 64: p + 1 bits do not fit; a product of two halves does
        const uint64_t x = (rng() >> 31) | uint64_t{1} << 32 | 1, y = (rng() >> 31) | uint64_t{1} << 32 | 1;
        *a = normal(x, scale);
        *b = normal(y, -scale);
        if (quotient) {  // (x * y) / y with x * y rounded to 64 bits: near x
            Oracle o{{zv3::extended_precision, zv3::Rounding::to_nearest}};
            *a = o.multiply(*a, *b);
        }
    } else if (quotient) {
        *a = normal(midpoint * factor, scale);  // exactly midpoint x factor: <= 64 bits
        *b = normal(factor, -scale);
    } else {
        *a = normal(midpoint, scale);
        *b = make(false, 0, integer_bit);  // x 1: the rounding of a to the precision
        (void)factor;
    }
    const int nudge = static_cast<int>(rng() % 3) - 1;  // one unit of a's last bit either way
    if (nudge != 0) a->significand += static_cast<uint64_t>(nudge);
    if (!(a->significand & integer_bit)) a->significand = ~uint64_t{0};
    if (rng() & 1) a->sign_exponent ^= sign_bit;
    if (rng() & 1) b->sign_exponent ^= sign_bit;
}

// ---- Checks -----------------------------------------------------------

// Set by --first-failure: stop there.
bool stop_at_first_failure = false;

struct Tally {
    long long passed = 0, failed = 0;
    void check(bool ok, const std::string& what) {
        if (ok) {
            ++passed;
        } else if (++failed <= 30) {
            std::printf("FAIL %s\n", what.c_str());
            if (stop_at_first_failure) {
                std::printf("stopped at the first failure\n");
                std::exit(1);
            }
        }
    }
};

std::string setting_name(uint16_t cw) {
    char s[16];
    std::snprintf(s, sizeof s, "%s%04X", x87_names::control_word_prefix, cw);
    return s;
}

bool same(Extended a, Extended b) { return a.significand == b.significand && a.sign_exponent == b.sign_exponent; }

void check_operations(Tally& tally, uint16_t cw, long long count, Random& rng) {
    const Setting s = zv3::soft::setting_of(cw);
    const char* names[] = {"+", "-", "*", "/"};
    for (long long n = 0; n < count; ++n) {
        Extended a, b;
        const int family = static_cast<int>(rng() % 9);
        if (family == 0) {
            near_boundary(rng, s.precision, &a, &b, false);
        } else if (family == 1) {
            near_boundary(rng, s.precision, &a, &b, true);
        } else if (family == 2) {  // operands loaded from binary64, as the rows take them
            Oracle load{s};
            a = load.load(random_binary64(rng));
            b = load.load(random_binary64(rng));
        } else if (family == 3) {  // a sum near a rounding boundary of a
            a = make(rng() & 1, static_cast<int>(rng() % 2000) - 1000, rng());
            const int shift = static_cast<int>(rng() % 70);
            b = make(rng() & 1, biased(a) - extended::bias - shift, a.significand ^ (rng() >> (rng() % 64)));
        } else if (family == 5) {  // 2^k and (2^63 + 1) units d places down: borrows through 64 and 128 bits
            const int k = static_cast<int>(rng() % 2000) - 1000, d = static_cast<int>(rng() % 200);
            a = make(false, k, integer_bit);
            b = make(false, k - d, integer_bit | 1);
        } else if (family == 4) {  // just below the smallest normal: tiny or not after rounding
            const uint64_t ones = ~uint64_t{0} << (rng() % 12) ^ (rng() % 3 == 0 ? uint64_t{1} << (rng() % 64) : 0);
            a = make(rng() & 1, rng() & 1 ? -8000 : -1023, ones);  // stored as it is, or
            b = make(false, -8383, integer_bit);                   // times b, next to 2^-16382
        } else {
            a = random_extended(rng, s.precision);
            b = random_extended(rng, s.precision);
        }
        const int op = static_cast<int>(rng() % 4);
        zv3::soft::Unit unit(s);
        Oracle oracle{s};
        Extended got, want;
        switch (op) {
        case 0: got = unit.add(a, b), want = oracle.add(a, b); break;
        case 1: got = unit.subtract(a, b), want = oracle.subtract(a, b); break;
        case 2: got = unit.multiply(a, b), want = oracle.multiply(a, b); break;
        default: got = unit.divide(a, b), want = oracle.divide(a, b); break;
        }
        tally.check(same(got, want) && unit.flags == oracle.flags,
                    setting_name(cw) + " " + show(a) + " " + names[op] + " " + show(b) + ": got " + show(got) + " " +
                        show_flags(unit.flags) + ", want " + show(want) + " " + show_flags(oracle.flags));

        // The same operands compared, and a stored to binary64 both ways.
        zv3::soft::Unit u2(s);
        Oracle o2{s};
        const bool g = u2.greater(a, b), wg = o2.greater(a, b);
        const bool q = u2.quiet_greater(a, b), wq = o2.quiet_greater(a, b);
        const uint64_t st = u2.store(a), wst = o2.store(a);
        const uint64_t sn = u2.store_nearest(b), wsn = o2.store_nearest(b);
        char detail[160];
        std::snprintf(detail, sizeof detail, ": greater %d/%d quiet %d/%d store %016llX/%016llX nearest %016llX/%016llX",
                      g, wg, q, wq, static_cast<unsigned long long>(st), static_cast<unsigned long long>(wst),
                      static_cast<unsigned long long>(sn), static_cast<unsigned long long>(wsn));
        tally.check(g == wg && q == wq && st == wst && sn == wsn && u2.flags == o2.flags,
                    setting_name(cw) + " " + show(a) + ", " + show(b) + detail + " flags " + show_flags(u2.flags) +
                        ", want " + show_flags(o2.flags));
    }
}

void check_loads(Tally& tally, long long count, Random& rng) {
    constexpr uint16_t single = zv3::masked_control_word(zv3::single_precision, zv3::Rounding::to_nearest);
    zv3::soft::Unit unit(zv3::soft::setting_of(single));
    Oracle oracle{zv3::soft::setting_of(single)};
    for (long long n = 0; n < count; ++n) {
        const uint64_t bits = random_binary64(rng);
        unit.flags = oracle.flags = 0;
        const Extended got = unit.load(bits), want = oracle.load(bits);
        char s[40];
        std::snprintf(s, sizeof s, "load %016llX: ", static_cast<unsigned long long>(bits));
        tally.check(same(got, want) && unit.flags == oracle.flags,
                    s + show(got) + " " + show_flags(unit.flags) + ", want " + show(want) + " " + show_flags(oracle.flags));
        const int32_t i = static_cast<int32_t>(rng());
        tally.check(same(unit.load(i), oracle.load(i)), "load of the integer " + std::to_string(i));
    }
}

// ---- Rows -------------------------------------------------------------

// The rows' words in the MPFR x87: the same steps as the rules give them.
struct OracleReal {
    Extended x;
    Oracle* unit;
};
struct OracleInteger {
    int32_t value;
    Oracle* unit;
    operator int32_t() const { return value; }
};
OracleReal operator+(OracleReal a, OracleReal b) { return {a.unit->add(a.x, b.x), a.unit}; }
OracleReal operator-(OracleReal a, OracleReal b) { return {a.unit->subtract(a.x, b.x), a.unit}; }
OracleReal operator*(OracleReal a, OracleReal b) { return {a.unit->multiply(a.x, b.x), a.unit}; }
OracleReal operator/(OracleReal a, OracleReal b) { return {a.unit->divide(a.x, b.x), a.unit}; }
OracleReal operator*(double a, OracleReal b) { return OracleReal{b.unit->load(bits_of(a)), b.unit} * b; }
OracleReal operator/(OracleReal a, double b) { return a / OracleReal{a.unit->load(bits_of(b)), a.unit}; }
OracleReal to_real(OracleInteger i) { return {i.unit->load(i.value), i.unit}; }
OracleReal fabs(OracleReal a) {
    a.x.sign_exponent &= max_biased;
    return a;
}
OracleReal larger_of(OracleReal a, OracleReal b) { return a.unit->greater(a.x, b.x) ? a : b; }
OracleReal smaller_of(OracleReal a, OracleReal b) { return b.unit->greater(b.x, a.x) ? a : b; }
// Round half up at a decimal scale: t = x * m + 0.5 with x87 steps; x
// itself when |t| is beyond binary64; else floor of t stored to binary64
// in the setting's direction, divided by m.
OracleReal round_to_places(OracleReal x, OracleInteger places) {
    Oracle& o = *x.unit;
    const int32_t m = places <= 0 ? 1 : places == 1 ? 10 : places == 2 ? 100 : places == 3 ? 1000 : places == 4 ? 10000
                      : places == 5 ? 100000 : places == 6 ? 1000000 : places == 7 ? 10000000 : 1000000000;
    const Extended scale = o.load(m);
    const Extended t = o.add(o.multiply(x.x, scale), o.load(bits_of(0.5)));
    const Extended magnitude = {t.significand, static_cast<uint16_t>(t.sign_exponent & max_biased)};
    if (o.quiet_greater(magnitude, o.load(bits_of(1.7976931348623157e308)))) return x;
    const uint64_t stored = o.store(t);
    uint64_t whole = stored;  // a NaN or an infinity passes through
    if ((stored & zv3::binary64::exponent_mask) != zv3::binary64::infinity) {
        Number floor(53);
        mpfr_set_d(floor.v, zv3::binary64::value_of(stored), MPFR_RNDN);
        mpfr_floor(floor.v, floor.v);  // -0 stays -0
        whole = bits_of(mpfr_get_d(floor.v, MPFR_RNDN));
    }
    return {o.divide(o.load(whole), scale), &o};
}
struct OracleOperands {
    Oracle* unit;
    template <int K, class Block>
    OracleReal real(const Block& b) const {
        return {unit->load(uint64_t{b.w[K]} | uint64_t{b.w[K + 1]} << 32), unit};
    }
    template <int K, class Block>
    OracleInteger int32(const Block& b) const {
        return {static_cast<int32_t>(b.w[K]), unit};
    }
};

struct Block {
    uint32_t w[13];
};

// Rows the software path does not serve: the logarithm (integer
// arithmetic on every setting) and the integer and text rows.
struct NotServed {};
template <class Operand>
NotServed natural_log(Operand) { return {}; }

// A row's result where the software path serves it (a real worked out by
// x87 steps): the row's program run on the block, and the row worked out
// with MPFR, each rounded to nearest binary64 as the library hands it back.
template <class Row>
bool program_result(Row row, const Block& b, zv3::soft::Unit& unit, uint64_t* bits) {
    using zv3::soft::Program;
    using zv3::soft::Symbolic;
    if constexpr (std::is_invocable_r_v<Program, Row, Symbolic, Symbolic>) {
        static constexpr Program program = row(Symbolic{}, Symbolic{});
        *bits = zv3::soft::run(program, b.w, unit);
        return true;
    } else {
        return false;  // a pass-through, a constant or the logarithm
    }
}
bool result_of(OracleReal r, uint64_t* bits) {
    *bits = r.unit->store_nearest(r.x);
    return true;
}
template <class Other>
bool result_of(Other, uint64_t*) {
    return false;
}

struct Row {
    const char* tag;
    int words;
    bool (*soft)(const Block&, zv3::soft::Unit&, uint64_t*);
    uint64_t (*oracle)(const Block&, Oracle&);
};

#define D(k) at.template real<k>(b)
#define I(k) at.template int32<k>(b)
#define ZV3_ROW_real(tag, words, returns)                                                            \
    {#tag, words,                                                                                    \
     [](const Block& block, zv3::soft::Unit& unit, uint64_t* bits) {                                 \
         using namespace zv3::soft;                                                                  \
         return program_result([](auto at, const auto& b) -> decltype(returns) { return returns; },   \
                               block, unit, bits);                                                   \
     },                                                                                              \
     [](const Block& b, Oracle& unit) {                                                              \
         [[maybe_unused]] const OracleOperands at{&unit};                                            \
         (void)b;                                                                                    \
         uint64_t bits = 0;                                                                          \
         result_of(returns, &bits);                                                                  \
         return bits;                                                                                \
     }},
#define ZV3_ROW_int32(tag, words, returns)
#define ZV3_ROW_int64(tag, words, returns)
#define ZV3_ROW_text(tag, words, returns)
#define ZV3_EXPORT(tag, words, convention, result, reads, returns) ZV3_ROW_##result(tag, words, returns)
const Row rows[] = {
#include "frame/exports.tbl"
};
#undef ZV3_EXPORT
#undef D
#undef I

// Reals of the rows: every special binary64 and random ones, and for the
// rounding to places values at and next to a halfway point of a decimal
// place.
uint64_t row_real(Random& rng) {
    if (rng() % 3 == 0) {
        const int places = static_cast<int>(rng() % 10);
        const double scale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e9, 1e9};
        const double halfway = (static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) + 0.5) / scale[places];
        return bits_of(halfway) + (rng() % 3) - 1;
    }
    return random_binary64(rng);
}

void check_rows(Tally& tally, uint16_t cw, long long count, Random& rng) {
    const Setting s = zv3::soft::setting_of(cw);
    for (const Row& row : rows) {
        Block b;
        for (long long n = 0; n < count; ++n) {
            for (uint32_t& w : b.w) w = static_cast<uint32_t>(rng());
            for (int k = 0; k + 1 < row.words; ++k) {  // reals at every even and odd word, integers small
                if (rng() % 3 == 0) continue;
                const uint64_t r = row_real(rng);
                b.w[k] = static_cast<uint32_t>(r);
                b.w[k + 1] = static_cast<uint32_t>(r >> 32);
            }
            for (int k = 0; k < row.words; ++k)
                if (rng() % 4 == 0) b.w[k] = static_cast<uint32_t>(static_cast<int32_t>(rng() % 21) - 5);
            zv3::soft::Unit unit(s);
            Oracle oracle{s};
            uint64_t got;
            if (!row.soft(b, unit, &got)) break;
            const uint64_t want = row.oracle(b, oracle);
            std::string block;
            for (int k = 0; k < row.words; ++k) {
                char word[12];
                std::snprintf(word, sizeof word, " %08X", b.w[k]);
                block += word;
            }
            char result[80];
            std::snprintf(result, sizeof result, ": got %016llX %s, want %016llX %s", static_cast<unsigned long long>(got),
                          show_flags(unit.flags).c_str(), static_cast<unsigned long long>(want),
                          show_flags(oracle.flags).c_str());
            tally.check(got == want && unit.flags == oracle.flags,
                        std::string(row.tag) + " " + setting_name(cw) + " block" + block + result);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    RunOptions run;
    if (argc > 2 || !read_run_option(argc == 2 ? argv[1] : nullptr, &run)) {
        std::fprintf(stderr, "usage: soft_x87_mpfr [--long|--first-failure]\n");
        return 2;
    }
    stop_at_first_failure = run.first_failure;
    const long long scale = run.long_run ? 100 : 1;
    Random rng(2026);
    Tally tally;
    check_loads(tally, 20000 * scale, rng);
    std::vector<uint16_t> settings(std::begin(all_settings), std::end(all_settings));
    settings.insert(settings.end(), std::begin(zv3::reserved_precision_settings), std::end(zv3::reserved_precision_settings));
    for (uint16_t cw : settings) {
        check_operations(tally, cw, 20000 * scale, rng);
        check_rows(tally, cw, 300 * scale, rng);
    }
    std::printf("soft_x87_mpfr: %lld passed, %lld failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}
