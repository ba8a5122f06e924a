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
// The fast phase adds the terms in 128 bits of fixed point (units of
// 2^-116, finer next to 1), S to 10 terms in 64-bit fixed point, its
// products of 64-bit words from three 32-bit ones; a rounding test sends
// the few results it cannot vouch for to the accurate phase.  That one adds
// every term into a 192-bit two's-complement accumulator that counts units
// of 2^-180 (|ln x| < 745 < 2^10): e' ln 2 and -ln r come from constants
// kept at that scale, z and z^2/2 are exact, S is taken to 16 terms in
// 128-bit fixed point.  Where z is small both phases work out the cube on
// z_n = z * 2^sh, normalised into [2^-8, 2^-7), so its error stays relative
// to z itself: near x = 1, where ln x is z - z^2/2 + ..., the result keeps
// full relative accuracy however small ln x is.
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

// a * b / 2^64 rounded down, less an error below 3, |a * b| < 2^126: of
// the unsigned product a1 b1 2^64 + (a1 b0 + a0 b1) 2^32 + a0 b0 (in
// 32-bit halves) the three high products, each rounded down, a0 b0 left
// out; then less b for a negative a and a for a negative b (a
// two's-complement word of a negative v reads as v + 2^64).
int64_t scaled_product(int64_t a, int64_t b) {
    const uint32_t a0 = static_cast<uint32_t>(a), a1 = static_cast<uint32_t>(static_cast<uint64_t>(a) >> 32);
    const uint32_t b0 = static_cast<uint32_t>(b), b1 = static_cast<uint32_t>(static_cast<uint64_t>(b) >> 32);
    uint64_t high = product32(a1, b1) + (product32(a1, b0) >> 32) + (product32(a0, b1) >> 32);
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

// z_n^3 S(z) at 2^83, fast: 10 terms of S in 64-bit fixed point, with
// z_n = z 2^sh.
//
// Error.  The 10 terms leave out at most |z|^10/13 / (1 - |z|) < 2^-73.6.
// Horner's steps s_k = c_k + z s_(k+1) run from k = 8 down to 0, and an
// error in s_k reaches S times |z|^k < 2^-7k.  Steps 3 to 0 add a
// coefficient rounded down to 2^-64 and a 64 x 64-bit product rounded down
// to 2^-64 with an error below 3 units: at most 2^-62 (1 + 2^-7 + ...) <
// 2^-62 1.008 in all.  Steps 8 to 4, where |z|^k <= 2^-28, multiply the
// top 32 bits of s_(k+1) (|s| < 0.15, at 2^32) by z at 2^38 (floored) in
// one 32 x 32-bit product: an error below 2^-32 2^-7 + 2^-38 0.15 + 2^-64 <
// 2^-38.6 each, 2^-66.59 in all.  So the computed S is within 2^-62 (1.008 + 0.0416 + 0.0007) <
// 2^-61.9 of S, |S| < 0.336.  u = z_n S is within 3 2^-70 more (rounded
// down at 2^70); q = z_n^2 within 2^-77 (at 2^77); v = q u within 3 2^-83
// more (at 2^83).  So v / 2^83 is within 2^-21 2^-61.9 + 2^-14 3 2^-70 +
// 2^-77 (0.336 2^-7 + 3 2^-70) + 3 2^-83 < 2^-84 11.5 < 2^-80.4 of z_n^3 S,
// and |v| < 2^61.
int64_t cube_term_fast(int64_t z_units, uint64_t zn, const U128& zn_squared) {
    const int64_t z64 = z_units * 2;                                // z 2^64
    const int32_t z38 = static_cast<int32_t>(z_units >> 25);        // z 2^38, floored
    int64_t series = static_cast<int64_t>(table::series[9][0]);     // at 2^64
    for (int k = 8; k >= 4; --k)
        series = static_cast<int64_t>(table::series[k][0]) + ((static_cast<int32_t>(series >> 32) * int64_t{z38}) >> 6);
    for (int k = 3; k >= 0; --k) series = static_cast<int64_t>(table::series[k][0]) + scaled_product(series, z64);
    const int64_t u = scaled_product(series, with_sign(zn << 7, z_units < 0));  // z_n S 2^70
    const int64_t q = static_cast<int64_t>(zn_squared.high << 15 | zn_squared.low >> 49);  // z_n^2 2^77
    return scaled_product(q, u);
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

// The accumulator rounded to nearest binary64.
uint64_t rounded(Wide a) {  // a != 0
    const uint64_t sign = is_negative(a) ? top_bit : 0;
    if (sign) a = negated(a);
    // |ln x| > 2^-54 (ln(1 - 2^-53) is the nearest to 0): a's leading bit
    // is in its top two words.
    const int lead = a.w[2] ? 191 - leading_zeros(a.w[2]) : 127 - leading_zeros(a.w[1]);
    const Wide n = shifted_left(a, 191 - lead);
    const uint64_t significand = n.w[2] >> 11;  // 53 bits
    const uint64_t below = n.w[2] << 53 | n.w[1] >> 11;
    // 2^(lead - 180) <= |a| / 2^180 < 2^(lead - 179), and lead - 180 lies
    // in [-54, 9]: a normal binary64.  The significand's leading bit adds
    // one to the exponent field, a carry of the rounding one more.
    const uint64_t bits = (static_cast<uint64_t>(lead - 180 + 1022) << 52) + significand + (below >> 63);
    return sign | bits;
}

// The fast phase's sum: 128 bits, two's complement, in units u = 2^-(116 +
// sh), where sh is 0 but next to 1 (e' = 0, r = 1), where it is the
// normalising shift of z: there ln x = ln(1 + z) and the unit follows it
// down however small it gets.  |ln x| 2^sh < 745 < 2^10 leaves the top two
// bits to the sign.

// a / 2^n rounded down, 0 <= n < 128.
U128 shifted_right(U128 a, int n) {
    const int64_t high = static_cast<int64_t>(a.high);
    if (n >= 64) return {static_cast<uint64_t>(high >> 63), static_cast<uint64_t>(high >> (n - 64))};
    if (n == 0) return a;
    return {static_cast<uint64_t>(high >> n), a.low >> n | a.high << (64 - n)};
}

// e ln 2 for |e| < 2^11, two's complement, from ln 2 rounded down to
// 2^-116 (its top two words at 2^-180): within |e| 2^-116 of e ln 2.  Each
// 32-bit piece of ln 2 times e fits in 64 bits (the top word is below
// 2^52), and the pieces' sums carry arithmetic shifts.
U128 times_ln2(int32_t e) {
    const uint64_t low = table::ln2[1];
    const int64_t p0 = int64_t{e} * static_cast<uint32_t>(low);
    const int64_t p1 = int64_t{e} * static_cast<uint32_t>(low >> 32) + (p0 >> 32);
    const int64_t high = int64_t{e} * static_cast<int64_t>(table::ln2[2]) + (p1 >> 32);
    return {static_cast<uint64_t>(high), static_cast<uint64_t>(p1) << 32 | static_cast<uint32_t>(p0)};
}

}  // namespace

// ln x = e' ln 2 - ln r + z - z^2/2 + z^3 S(z), summed at u:
// - e' ln 2 within |e'| u <= 1074 u (-1074 <= e' <= 1024);
// - -ln r, the row's constant rounded down to u: within u (and 2^-181);
// - z at u is z_n 2^116, exact;
// - z^2/2 at u is z_n^2 2^(115 - sh), rounded down: within u;
// - z^3 S at u is z_n^3 S 2^(116 - 2sh): the cube term's 2^-80.4 reaches
//   2^(35.6 - 2sh) u, and rounding it down to u adds u.
// Next to 1 the first two are 0.  So the sum A is within E < 2^35.6 + 1077
// < 2^35.7 units of ln x 2^(116 + sh), and within E < 2^(35.6 - 2sh) + 2
// next to 1.
//
// The rounding test.  |A| > 2^107: with e' != 0, |ln x| > 1/4; with e' = 0
// and r != 1, |ln x| > 2^-8 (the head of this file); next to 1, |ln(1 + z)|
// >= |z| (1 - 2^-8) and |z_n| >= 2^-8, so |ln x| 2^sh > 2^-8.01.  With
// 2^lead <= |A| < 2^(lead + 1), the last place of the binary64 is
// 2^(lead - 52) u, and `below`, the 64 bits under it (truncated), counts
// 2^(116 - lead) to a unit u: E is below 2^(151.7 - lead) of them, the
// truncation one more, together less than the margin 2^(152 - lead).  Next
// to 1 (lead <= 109, as |z_n| < 2^-7) the margin narrows to 2^(152 - lead
// - n), n = min(2sh, 30): E's two terms come to at most 2^(151.6 - n - lead)
// + 2^(117 - lead), and 2^(151.6 - n - lead) (2^0.4 - 1) >= 2^(119.9 -
// lead) leaves room for the second and the truncation.  So when `below`
// lies further than the margin from the midpoint 2^63, ln x and A lie on
// the same side of it and round alike (across a power of two both round to
// it: the midpoints either side are a quarter or half of a last place
// away).  The margin is 2^38 at most for |ln x| >= 1/4, where evenly spread
// bits would send 1 operand in 2^25 to the accurate phase; 2^45 at most
// elsewhere (1 in 2^18).
FastLog natural_log_fast(uint64_t x) {
    const Reduced r = reduce(x);
    const bool next_to_one = r.exponent == 0 && (r.row == 0 || r.row == 127);
    const int sh = next_to_one ? normalising_shift(r.z_units) : 0;  // <= 45: |z_units| >= 2^10 there
    const uint64_t zn = magnitude(r.z_units) << sh;                  // |z_n| 2^63, < 2^56
    const U128 zn_squared = product(zn, zn);                          // z_n^2 2^126, < 2^112
    const int64_t zn_signed = with_sign(zn, r.z_units < 0);          // z_n 2^63
    U128 a = {static_cast<uint64_t>(zn_signed >> 11), static_cast<uint64_t>(zn_signed) << 53};
    const int n = 11 + sh;  // < 64
    a = sum(a, negated(U128{zn_squared.high >> n, zn_squared.low >> n | zn_squared.high << (64 - n)}));
    const int64_t cube = cube_term_fast(r.z_units, zn, zn_squared);  // at 2^83
    a = sum(a, shifted_right({static_cast<uint64_t>(cube >> 31), static_cast<uint64_t>(cube) << 33}, 2 * sh));
    if (!next_to_one) {
        a = sum(a, {table::minus_log_r[r.row][2], table::minus_log_r[r.row][1]});
        a = sum(a, times_ln2(r.exponent));
    }
    const uint64_t sign = is_negative(a) ? top_bit : 0;
    if (sign) a = negated(a);
    const int zeros = leading_zeros(a.high);  // 127 - lead, in [2, 20]
    const uint64_t top = a.high << zeros | a.low >> (64 - zeros);
    const uint64_t below = top << 53 | (a.low << zeros) >> 11;
    // |A| u lies in [2^(lead - 116 - sh), twice that): a normal binary64.
    // The significand's leading bit adds one to the exponent field, a carry
    // of the rounding one more.
    const uint64_t bits = (static_cast<uint64_t>(127 - zeros - 116 - sh + 1022) << 52) + (top >> 11) + (below >> 63);
    const int narrowing = 2 * sh < 30 ? 2 * sh : 30;
    const uint64_t margin = uint64_t{1} << (25 + zeros - narrowing);
    const uint64_t half = top_bit;
    const uint64_t distance = below >= half ? below - half : half - below;
    return {sign | bits, distance > margin};
}

// The accumulator is within 2^-125.7 |ln x| of ln x (the same cases with
// 2^-134.7 for the cube).  The binary64 logarithm's worst cases (Lefevre
// and Muller's exhaustive search) put ln x, x != 1, no nearer a midpoint
// between binary64 numbers than about 2^-118 |ln x|: rounding the
// accumulator to nearest rounds ln x.
uint64_t natural_log_accurate(uint64_t x) {
    const Reduced r = reduce(x);
    return rounded(exact_part(r) + cube_term_accurate(r.z_units));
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
