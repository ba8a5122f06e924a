// ln x in integer arithmetic, correctly rounded to nearest.
//
// The method.  A positive finite x is 2^e * m with m in [1, 2).  The first
// 7 fraction bits of m pick a row of natural_log_table.h; from the row that
// holds sqrt(2) on, m is halved and e raised by one, so that x = 2^e' * t
// with t in [0.70703, 1.41406).  The row gives a short reciprocal r of t
// (11 bits) with t * r = 1 + z exactly, |z| < 2^-7, and -ln r; then
//
//     ln x = e' ln 2 - ln r + ln(1 + z),
//     ln(1 + z) = z - z^2/2 + z^3 S(z),  S(z) = 1/3 - z/4 + z^2/5 - ...
//
// Every term is added into one 192-bit two's-complement accumulator that
// counts units of 2^-180 (|ln x| < 745 < 2^10).  e' ln 2 and -ln r come from
// constants kept at that scale; z and z^2/2 are exact; only z^3 S(z) is
// approximated.  The fast phase takes S to 10 terms in 64-bit fixed point,
// the accurate phase to 16 terms in 128-bit fixed point.  Where z is small
// the cube is worked out on z_n = z * 2^sh, normalised into [2^-8, 2^-7),
// and scaled back by 2^-3sh, so its error stays relative to z itself: near
// x = 1, where ln x is z - z^2/2 + ..., the result keeps full relative
// accuracy however small ln x is.
//
// The magnitude of ln x, used below to turn absolute errors into relative
// ones: with e' != 0, |ln x| >= ln 2 - 0.3467 > 1/4 (|ln t| < 0.3467, checked
// by the table's script); with e' = 0 and r != 1, t is at least 2^-8 away
// from 1 (rows 1 and 126), so |ln x| > 2^-8; with e' = 0 and r = 1 (rows 0
// and 127), ln x = ln(1 + z) with |ln x| >= |z| (1 - 2^-8), and |z| >= 2^-53
// unless x = 1 (z = (M - 2^52) 2^-52 or (M - 2^53) 2^-53 for the 53-bit
// significand M).
#include "values/natural_log.h"

#include "values/natural_log_table.h"

namespace zv3 {
namespace {

namespace table = natural_log_table;

constexpr uint64_t top_bit = uint64_t{1} << 63;

int leading_zeros(uint64_t v) { return __builtin_clzll(v); }  // v != 0

uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }
int64_t with_sign(uint64_t magnitude, bool negative) {  // magnitude < 2^63
    const int64_t v = static_cast<int64_t>(magnitude);
    return negative ? -v : v;
}

// 128 bits, unsigned or two's complement as the user says.
struct U128 {
    uint64_t high, low;
};

uint64_t product32(uint32_t a, uint32_t b) { return uint64_t{a} * b; }

// a * b exactly, from four 32-bit products, each carry taken into the next
// (none of the sums reaches 2^64: (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1).
U128 product(uint64_t a, uint64_t b) {
    const uint32_t a0 = static_cast<uint32_t>(a), a1 = static_cast<uint32_t>(a >> 32);
    const uint32_t b0 = static_cast<uint32_t>(b), b1 = static_cast<uint32_t>(b >> 32);
    const uint64_t p00 = product32(a0, b0);
    const uint64_t p01 = product32(a0, b1) + (p00 >> 32);
    const uint64_t p10 = product32(a1, b0) + static_cast<uint32_t>(p01);
    const uint64_t p11 = product32(a1, b1) + (p01 >> 32) + (p10 >> 32);
    return {p11, p10 << 32 | static_cast<uint32_t>(p00)};
}

// a * b / 2^64 rounded down (an error below 1), |a * b| < 2^126: the
// unsigned product's high half, less b for a negative a and a for a
// negative b (a two's-complement word of a negative v reads as v + 2^64).
int64_t scaled_product(int64_t a, int64_t b) {
    uint64_t high = product(static_cast<uint64_t>(a), static_cast<uint64_t>(b)).high;
    if (a < 0) high -= static_cast<uint64_t>(b);
    if (b < 0) high -= static_cast<uint64_t>(a);
    return static_cast<int64_t>(high);
}

bool is_negative(U128 a) { return a.high >> 63; }
U128 negated(U128 a) { return {~a.high + (a.low == 0), 0 - a.low}; }
U128 sum(U128 a, U128 b) {
    const uint64_t low = a.low + b.low;
    return {a.high + b.high + (low < a.low), low};
}

// a * b / 2^128 truncated towards zero (an error below 1), two's
// complement, |a * b| < 2^255.
U128 scaled_product(U128 a, U128 b) {
    const bool negative = is_negative(a) != is_negative(b);
    if (is_negative(a)) a = negated(a);
    if (is_negative(b)) b = negated(b);
    const U128 hh = product(a.high, b.high), hl = product(a.high, b.low);
    const U128 lh = product(a.low, b.high), ll = product(a.low, b.low);
    const uint64_t middle = hl.low + lh.low;
    const uint64_t middle_carries = (middle < hl.low) + (middle + ll.high < middle);
    U128 r = sum(hh, {0, hl.high});
    r = sum(r, {0, lh.high});
    r = sum(r, {0, middle_carries});
    return negative ? negated(r) : r;
}

// The accumulator: 192 bits, two's complement, w[0] lowest, in units of
// 2^-180.
struct Wide {
    uint64_t w[3];
};

Wide wide(int64_t v) {
    const uint64_t fill = v < 0 ? ~uint64_t{0} : 0;
    return {{static_cast<uint64_t>(v), fill, fill}};
}
Wide wide(const uint64_t (&w)[3]) { return {{w[0], w[1], w[2]}}; }

Wide operator+(Wide a, Wide b) {
    Wide r;
    uint64_t carry = 0;
    for (int k = 0; k < 3; ++k) {
        const uint64_t s = a.w[k] + b.w[k];
        r.w[k] = s + carry;
        carry = (s < a.w[k]) | (r.w[k] < s);
    }
    return r;
}
Wide operator-(Wide a, Wide b) {
    Wide r;
    uint64_t borrow = 0;
    for (int k = 0; k < 3; ++k) {
        const uint64_t d = a.w[k] - b.w[k];
        r.w[k] = d - borrow;
        borrow = (a.w[k] < b.w[k]) | (d < borrow);
    }
    return r;
}
bool is_negative(const Wide& a) { return a.w[2] >> 63; }
Wide negated(const Wide& a) { return Wide{} - a; }

// a * 2^n, 0 <= n < 192, bits beyond the top dropped: whole words first,
// then the bits left over.
[[gnu::noinline]] Wide shifted_left(Wide a, unsigned n) {
    for (; n >= 64; n -= 64) a = {{0, a.w[0], a.w[1]}};
    if (n != 0) a = {{a.w[0] << n, a.w[1] << n | a.w[0] >> (64 - n), a.w[2] << n | a.w[1] >> (64 - n)}};
    return a;
}

// floor(a / 2^n), 0 <= n < 192.
[[gnu::noinline]] Wide shifted_right(Wide a, unsigned n) {
    const uint64_t fill = is_negative(a) ? ~uint64_t{0} : 0;
    for (; n >= 64; n -= 64) a = {{a.w[1], a.w[2], fill}};
    if (n != 0) a = {{a.w[0] >> n | a.w[1] << (64 - n), a.w[1] >> n | a.w[2] << (64 - n), a.w[2] >> n | fill << (64 - n)}};
    return a;
}

// a * 2^n for n of either sign (a right shift floors).
Wide scaled(const Wide& a, int n) { return n >= 0 ? shifted_left(a, n) : shifted_right(a, -n); }

// c * k for a non-negative c and k < 2^32, 32 bits at a time.
Wide times(const Wide& c, uint32_t k) {
    Wide r;
    uint64_t carry = 0;
    for (int j = 0; j < 3; ++j) {
        const uint64_t low = product32(static_cast<uint32_t>(c.w[j]), k) + carry;
        const uint64_t high = product32(static_cast<uint32_t>(c.w[j] >> 32), k) + (low >> 32);
        r.w[j] = high << 32 | static_cast<uint32_t>(low);
        carry = high >> 32;
    }
    return r;
}

// x = 2^exponent * t with t * r = 1 + z, z = z_units / 2^63 and
// |z_units| < 2^56; r is the row's.
struct Reduced {
    int exponent;
    int row;
    int64_t z_units;
};

Reduced reduce(uint64_t x) {  // x positive and finite
    uint64_t m = x & ((uint64_t{1} << 52) - 1);
    int biased = static_cast<int>(x >> 52);
    if (biased == 0) {  // subnormal: m * 2^-1074, normalised to 53 bits
        const int shift = leading_zeros(m) - 11;
        m <<= shift;
        biased = 1 - shift;
    } else {
        m |= uint64_t{1} << 52;
    }
    // x = m * 2^(e - 52), m in [2^52, 2^53).
    int exponent = biased - 1023;
    const int row = static_cast<int>(m >> 45) & 0x7f;
    if (row >= table::folded_from) ++exponent;
    // m * R < 2^64 since R <= 2^11 and m < 2^53; exact.
    return {exponent, row, static_cast<int64_t>(m * table::reciprocal[row] - top_bit)};
}

// e' ln 2 - ln r + z - z^2/2, at 2^-180.  Its error is that of the two
// constants: |e'| 2^-181 + 2^-181 < 2^-170.
Wide exact_part(const Reduced& r) {
    const Wide ln2 = times(wide(table::ln2), static_cast<uint32_t>(r.exponent < 0 ? -r.exponent : r.exponent));
    const U128 z_squared = product(magnitude(r.z_units), magnitude(r.z_units));  // z^2 2^126
    const uint64_t z = static_cast<uint64_t>(r.z_units);
    const Wide z_term = {{0, z << 53, static_cast<uint64_t>(r.z_units >> 11)}};  // z 2^180
    const Wide half_z_squared = {{z_squared.low << 53, z_squared.high << 53 | z_squared.low >> 11,
                                  z_squared.high >> 11}};  // z^2/2 2^180
    const Wide rest = wide(table::minus_log_r[r.row]) + z_term - half_z_squared;
    return r.exponent < 0 ? rest - ln2 : rest + ln2;
}

// The shift sh that brings |z| into [2^-8, 2^-7) (0 when it is there, and
// for z = 0, where x is a power of two).
int normalising_shift(int64_t z_units) {
    if (z_units == 0) return 0;
    const int zeros = leading_zeros(magnitude(z_units));  // >= 8
    return zeros > 8 ? zeros - 8 : 0;
}

// z^3 S(z) at 2^-180, fast: 10 terms of S in 64-bit fixed point.
//
// Error.  The 10 terms leave out at most |z|^10/13 / (1 - |z|) < 2^-73.6.
// Horner's steps s_k = c_k + z s_(k+1) run from k = 8 down to 0, and an
// error in s_k reaches S times |z|^k < 2^-7k.  Steps 3 to 0 add a
// coefficient rounded down to 2^-64 and a 64 x 64-bit product rounded down
// to 2^-64: at most 2^-63 (1 + 2^-7 + ...) < 2^-63 1.008 in all.  Steps 8
// to 4, where |z|^k <= 2^-28, multiply the top 32 bits of s_(k+1) (|s| <
// 0.15, at 2^32) by z at 2^38 (floored) in one 32 x 32-bit product: an
// error below 2^-32 2^-7 + 2^-38 0.15 + 2^-64 < 2^-38.6 each, 2^-66.59 in
// all.  So the computed S is within 2^-63 (1.008 + 0.0832 + 0.0013) <
// 2^-62.8 of S, |S| < 0.336.  With z_n = z 2^sh: u = z_n S within 2^-70
// (rounded down at 2^70); q = z_n^2 within 2^-77 (at 2^77); v = q u within
// 2^-83 (at 2^83).  So v / 2^83 is within 2^-21 2^-62.8 + 2^-14 2^-70 +
// 2^-77 (0.336 2^-7 + 2^-70) + 2^-83 < 2^-81.8 of z_n^3 S, and the cube
// within 2^-81.8 2^-3sh + 2^-180 of z^3 S.
Wide cube_term_fast(int64_t z_units) {
    const int64_t z64 = z_units * 2;                                // z 2^64
    const int32_t z38 = static_cast<int32_t>(z_units >> 25);        // z 2^38, floored
    int64_t series = static_cast<int64_t>(table::series[9][0]);     // at 2^64
    for (int k = 8; k >= 4; --k)
        series = static_cast<int64_t>(table::series[k][0]) + ((static_cast<int32_t>(series >> 32) * int64_t{z38}) >> 6);
    for (int k = 3; k >= 0; --k) series = static_cast<int64_t>(table::series[k][0]) + scaled_product(series, z64);
    const int sh = normalising_shift(z_units);
    const uint64_t zn = magnitude(z_units) << sh;                               // |z_n| 2^63, < 2^56
    const int64_t u = scaled_product(series, with_sign(zn << 7, z_units < 0));  // z_n S 2^70
    const U128 zn_squared = product(zn, zn);                                    // z_n^2 2^126
    const int64_t q = static_cast<int64_t>(zn_squared.high << 15 | zn_squared.low >> 49);  // z_n^2 2^77
    const int64_t v = scaled_product(q, u);                                     // z_n^3 S 2^83
    return scaled(wide(v), 97 - 3 * sh);
}

// z^3 S(z) at 2^-180, accurate: 16 terms of S in 128-bit fixed point.
//
// Error.  The 16 terms leave out at most |z|^16/19 / (1 - |z|) < 2^-116.2;
// coefficients rounded to nearest 2^-128 and products truncated to 2^-128
// add below (2^-129 + 2^-128) / (1 - 2^-7) < 2^-127.4: the computed S is
// within 2^-116.19 of S.  u = z_n^2 S is truncated at 2^128 (z_n^2 exact),
// and z_n u is exact: z_n^3 S comes within 2^-21 2^-116.19 + 2^-7 2^-128 <
// 2^-134.7, the cube within 2^-134.7 2^-3sh + 2^-180 of z^3 S.
Wide cube_term_accurate(int64_t z_units) {
    U128 z_scaled = {magnitude(z_units) << 1, 0};  // |z| 2^128
    if (z_units < 0) z_scaled = negated(z_scaled);
    U128 series = {table::series[15][0], table::series[15][1]};
    for (int k = 14; k >= 0; --k) series = sum({table::series[k][0], table::series[k][1]}, scaled_product(series, z_scaled));
    const int sh = normalising_shift(z_units);
    const uint64_t zn = magnitude(z_units) << sh;  // |z_n| 2^63
    const U128 zn_squared = product(zn, zn);       // z_n^2 2^126
    const U128 u = scaled_product({zn_squared.high << 2 | zn_squared.low >> 62, zn_squared.low << 2}, series);
    // |z_n| u: 64 x 128 bits, exact (u > 0), z_n^3 S 2^191.
    const U128 low = product(zn, u.low), high = product(zn, u.high);
    Wide cube{{low.low, low.high + high.low, high.high + (low.high + high.low < low.high)}};
    if (z_units < 0) cube = negated(cube);
    return shifted_right(cube, 11 + 3 * sh);
}

// The accumulator rounded to nearest binary64, and the 64 bits below its
// last place (2^63 is half an ulp), truncated.
struct Rounding {
    uint64_t bits;
    uint64_t below;
};

Rounding rounded(Wide a) {  // a != 0
    const uint64_t sign = is_negative(a) ? top_bit : 0;
    if (sign) a = negated(a);
    const int lead = a.w[2] ? 191 - leading_zeros(a.w[2]) : a.w[1] ? 127 - leading_zeros(a.w[1])
                                                                    : 63 - leading_zeros(a.w[0]);
    const Wide n = shifted_left(a, 191 - lead);
    const uint64_t significand = n.w[2] >> 11;  // 53 bits
    const uint64_t below = n.w[2] << 53 | n.w[1] >> 11;
    // 2^(lead - 180) <= |a| / 2^180 < 2^(lead - 179), and lead - 180 lies
    // in [-54, 9]: a normal binary64.  The significand's leading bit adds
    // one to the exponent field, a carry of the rounding one more.
    const uint64_t bits = (static_cast<uint64_t>(lead - 180 + 1022) << 52) + significand + (below >> 63);
    return {sign | bits, below};
}

}  // namespace

FastLog natural_log_fast(uint64_t x) {
    const Reduced r = reduce(x);
    const Rounding fast = rounded(exact_part(r) + cube_term_fast(r.z_units));
    // The rounding test.  Adding up the errors above (constants, cube,
    // shift), the accumulator A is within 2^-73.7 |ln x| of ln x in each of
    // the three magnitude cases in the head of this file: e' != 0, 2^-170 +
    // 2^-81.8 against |ln x| > 1/4; e' = 0 and r != 1, the same against
    // 2^-8; r = 1, 2^-81.8 2^-3sh with 2^-sh <= 2^8 |z| (|z| >= 2^-8 when
    // sh = 0), that is at most |z| 2^-57.8 |z|^2 <= |z| 2^(-71.8-2sh) and
    // 2^-73.8 |z| when sh = 0, plus 2^-180 <= |z| 2^-127.  With 2^p <= |A| <
    // 2^(p+1), a relative error e is below 2^(p+1) e (1 + 2^-73) of the ulp
    // 2^(p-52), that is 2^117 e (1 + 2^-73) units of `below`, one more for
    // its truncation: under 2^43.4 in general, and next to 1 (r = 1, e' = 0)
    // under 2^(45.3-2sh) + 2.  So when `below` lies further than the margin
    // from the midpoint 2^63, ln x and A lie on the same side of it and
    // round alike (near a power of two both round to that power).  Next to 1
    // the narrower margin keeps operands like 1 + k 2^-52, whose logarithms
    // z - z^2/2 + ... often fall near a midpoint, from the accurate phase
    // unless they truly are that near.
    constexpr uint64_t half = top_bit;
    const bool next_to_one = r.exponent == 0 && (r.row == 0 || r.row == 127);
    const int narrowing = next_to_one ? 2 * normalising_shift(r.z_units) : 0;
    const uint64_t margin = uint64_t{1} << (46 - (narrowing < 40 ? narrowing : 40));
    const uint64_t distance = fast.below >= half ? fast.below - half : half - fast.below;
    return {fast.bits, distance > margin};
}

// The accumulator is within 2^-125.7 |ln x| of ln x (the same cases with
// 2^-134.7 for the cube).  The binary64 logarithm's worst cases (Lefevre
// and Muller's exhaustive search) put ln x, x != 1, no nearer a midpoint
// between binary64 numbers than about 2^-118 |ln x|: rounding the
// accumulator to nearest rounds ln x.
uint64_t natural_log_accurate(uint64_t x) {
    const Reduced r = reduce(x);
    return rounded(exact_part(r) + cube_term_accurate(r.z_units)).bits;
}

LogResult natural_log_bits(uint64_t x) {
    constexpr uint64_t infinity = uint64_t{0x7ff} << 52, quiet = uint64_t{1} << 51;
    const uint64_t magnitude = x & ~top_bit;
    if (magnitude > infinity) return {x | quiet, x & quiet ? LogException::none : LogException::invalid};
    if (magnitude == 0) return {top_bit | infinity, LogException::zero_divide};
    if (x & top_bit) return {top_bit | infinity | quiet, LogException::invalid};
    if (x == infinity) return {infinity, LogException::none};
    if (x == uint64_t{0x3ff} << 52) return {0, LogException::none};  // ln 1 = +0 exactly
    const FastLog fast = natural_log_fast(x);
    return {fast.certain ? fast.bits : natural_log_accurate(x), LogException::none};
}

}  // namespace zv3
