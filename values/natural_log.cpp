// ln x in integer arithmetic, correctly rounded to nearest.
//
// The method.  A positive finite x is 2^e * m with m in [1, 2).  The first
// 7 fraction bits of m pick a row of the first step; from the row that
// holds sqrt(2) on, m is halved and e raised by one, so that x = 2^e' * t
// with t in [0.70703, 1.41406).  The row gives a short reciprocal r1 of t
// (11 bits) with t * r1 = 1 + z1 exactly, |z1| < 2^-7, and -ln r1.  The
// fast phase takes a second step: z1 rounded to a multiple of 2^-13 picks
// r2 (14 bits) with (1 + z1) r2 = 1 + z2 exactly, |z2| <= 3 2^-15, and
// -ln r2; then
//
//     ln x = e' ln 2 - ln r1 - ln r2 + ln(1 + z2),
//     ln(1 + z) = z - z^2/2 + z^3 P(z) + (the tail from z^8 on),
//     P(z) = 1/3 - z/4 + z^2 (1/5 - z/6 + z^2/7).
//
// It adds the terms in 96 bits of fixed point (three words on i386), and a
// rounding test sends the rare sums it cannot vouch for to the accurate
// phase.  That one keeps to the first step and adds every term into a
// 192-bit accumulator at 2^-180 with 16 terms of the series, enough for
// every x.
//
// Next to 1 (e' = 0 and r1 = r2 = 1, so |z| < 2^-14) the fast sum's unit
// follows z down, so that its error stays relative to ln x however small
// that gets.
//
// Notation: a value "at 2^-s" is an integer counting units of 2^-s.
// Multi-word values are two's complement, highest word first.  Each helper
// says how it rounds: exactly, down (towards -infinity) or towards zero.
//
// The magnitude of ln x, which the bounds below turn into relative ones:
// with e' != 0, |ln x| >= ln 2 - 0.3467 > 1/4 (|ln t| < 0.3467); with
// e' = 0 and r1 != 1, t is at least 2^-8 away from 1, so |ln x| > 2^-8.01;
// with e' = 0, r1 = 1 and r2 != 1, |z1| >= 2^-14, so |ln x| > 2^-14.01;
// next to 1, |ln x| >= |z| (1 - 2^-14), and |z| >= 2^-53 (the operand's
// 53-bit significand is an integer).  The table's script checks each
// range these rest on.
#include "values/natural_log.h"

#include "values/bits.h"
#include "values/natural_log_table.h"

namespace zv3 {
namespace {

namespace table = natural_log_table;

constexpr uint64_t top_bit = uint64_t{1} << 63;

// ---------------------------------------------------------------------------
// Helpers.  The fast phase's are forced inline: a call costs more than
// most of them.
#define ZV3_INLINE [[gnu::always_inline]] inline

using multiword::leading_zeros;  // of a nonzero value

ZV3_INLINE uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

ZV3_INLINE uint64_t product32(uint32_t a, uint32_t b) { return uint64_t{a} * b; }  // exact

// v, or -v where `ones` is all ones (modulo 2^bits), without a branch: the
// signs of random operands would defeat the processor's foresight.
template <typename T>
ZV3_INLINE T negated_where(T v, T ones) { return (v ^ ones) - ones; }

// 128 bits, unsigned or two's complement as the user says.
using multiword::U128;

ZV3_INLINE bool is_negative(const U128& a) { return a.high >> 63; }
ZV3_INLINE U128 negated(const U128& a) { return {~a.high + (a.low == 0), 0 - a.low}; }
ZV3_INLINE U128 sum(const U128& a, const U128& b) {  // exact modulo 2^128
    const uint64_t low = a.low + b.low;
    return {a.high + b.high + (low < a.low), low};
}

// a * b exactly (values/bits.h).
U128 product_exact(uint64_t a, uint64_t b) { return multiword::product(a, b); }

// a^2 exactly, from three 32-bit products: a1^2 2^64 + 2 a1 a0 2^32 + a0^2.
ZV3_INLINE U128 square_exact(uint64_t a) {
    const uint32_t a0 = static_cast<uint32_t>(a), a1 = static_cast<uint32_t>(a >> 32);
    const uint64_t p00 = product32(a0, a0), cross = product32(a0, a1);
    const uint64_t middle = (p00 >> 32) + 2 * uint64_t{static_cast<uint32_t>(cross)};  // < 3 2^32
    return {product32(a1, a1) + 2 * (cross >> 32) + (middle >> 32), middle << 32 | static_cast<uint32_t>(p00)};
}

// a * b / 2^64 rounded down, and by less than 3: of a1 b1 2^64 + (a1 b0 +
// a0 b1) 2^32 + a0 b0 (32-bit halves) it keeps the first, the other two
// middle products each rounded down, and leaves the last out.
ZV3_INLINE uint64_t high_product_down(uint64_t a, uint64_t b) {
    const uint32_t a0 = static_cast<uint32_t>(a), a1 = static_cast<uint32_t>(a >> 32);
    const uint32_t b0 = static_cast<uint32_t>(b), b1 = static_cast<uint32_t>(b >> 32);
    return product32(a1, b1) + (product32(a1, b0) >> 32) + (product32(a0, b1) >> 32);
}

// The first step: x = 2^exponent * t with t * r1 = 1 + z1, z1 = z1_units /
// 2^63 exactly, |z1_units| < 2^56; r1 is the row's.
struct Reduced {
    int exponent;
    int row;
    int64_t z1_units;
};

ZV3_INLINE Reduced reduce(uint64_t x) {  // x positive and finite
    uint64_t m = binary64::fraction(x);
    int biased = binary64::biased_exponent(x);
    if (biased == 0) {  // subnormal: m * 2^-1074, normalised to 53 bits
        const int shift = leading_zeros(m) - (64 - binary64::significand_bits);
        m <<= shift;
        biased = 1 - shift;
    } else {
        m |= binary64::hidden_bit;
    }
    // x = m * 2^(e - 52), m in [2^52, 2^53).
    int exponent = biased - binary64::bias;
    const int row = static_cast<int>(m >> 45) & 0x7f;
    if (row >= table::folded_from) ++exponent;
    // m * R1 < 2^64 since R1 <= 2^11 and m < 2^53; exact.
    return {exponent, row, static_cast<int64_t>(m * table::reciprocal[row] - top_bit)};
}

// ---------------------------------------------------------------------------
// The fast phase.

// P(z) at 2^-64 for z = s w, s = -1 where negative: 1/3 - s w/4 + w^2 Q,
// Q = 1/5 - s w/6 + w^2/7 at 2^-34; from w at 2^-77 and w^2 at 2^-58
// (rounded down), w <= 3 2^-15.  Its error, item by item (the table's
// script adds them up):
// - Q: 1/5 rounded to nearest at 2^-34; w/6 from w at 2^-45 (rounded down,
//   2^-45/6) times 1/6 at 2^-32 (w times its rounding), rounded down to
//   2^-34; w^2/7 from w^2 at 2^-58 (2^-58/7) times 1/7 at 2^-32, rounded
//   down to 2^-34: together e_Q < 2^-32.7; Q < 0.2001 < 2^32 at 2^-34;
// - P: 1/3 rounded to nearest at 2^-64 (2^-65); w/4 rounded down to 2^-64;
//   w^2 Q, with w^2's rounding times Q (2^-58 0.2001) and Q's error times
//   w^2 (w^2 e_Q), the product rounded down to 2^-64: e_P < 2^-58.8, and
//   1/3 - 2^-15 < P < 1.
ZV3_INLINE uint64_t tail_polynomial(uint64_t w, uint32_t w_squared, bool negative) {
    const uint64_t positive = 0 - uint64_t{!negative};  // all ones where z > 0 (so -s w = -w)
    const uint32_t w_sixth = static_cast<uint32_t>(product32(static_cast<uint32_t>(w >> 32), table::one_sixth) >> 43);
    const uint32_t w_squared_seventh = static_cast<uint32_t>(product32(w_squared, table::one_seventh) >> 56);
    const uint32_t q = table::one_fifth + w_squared_seventh + negated_where(w_sixth, static_cast<uint32_t>(positive));
    const uint64_t w_quarter = w >> 15;
    const uint64_t w_squared_q = product32(w_squared, q) >> 28;
    return table::one_third + w_squared_q + negated_where(w_quarter, positive);
}

// The fast sum: a 96-bit two's-complement number, high 2^32 + low units of
// 2^-unit (high the top 64 bits), and the bound of its error in those units.
// On i386 three words hold it, where 128 bits took four and a carry test
// between each two.
struct Sum96 {
    uint64_t high;
    uint32_t low;
    int unit;
    uint32_t error_bound;
};

// Next to 1: ln(1 + z) for z = z_units / 2^63, 2^10 <= |z_units| < 2^49,
// with z = s w_n 2^-(63 + k), w_n in [2^62, 2^63), 14 <= k <= 52, summed in
// units u = 2^-(94 + k) as high 2^32 + low (as fast_sum below), so that
// the sum's unit follows z down.  The rounding test needs no more than
// some 2^-20 of a last place (2^21 u) here; its error, item by item:
// - z at u is w_n 2^31, exact;
// - z^2/2 at u is w_n^2 2^-(33 + k): from w_n^2's top word W (rounded
//   down: within 2^(31 - k)), as (W >> (k - 14)) 2^17 (within 2^17 more);
// - z^3 P at u: t = w_n^3 P at 2^-(61 + 3k), from W (a unit times w_n < 1/2
//   unit), high_product_down (3) and P's error (P < 1, w^3 < 2^61 units):
//   t within near_one_error_factor units (3 + 3.5 P + 2^61 e_P < 9), which
//   are 2^(33 - 2k) u; at u as (t >> (2k - 28)) 2^5: within 2^5 more;
// - the tail: |z|^8/8 / (1 - |z|) < 2^(92 - 7k) u (|z| < 2^-k).
// The table's script adds them up for each k (near_one_error_bound).
// |sum| is between 2^93 (1 - 2^-14) and 2^94 (1 + 2^-14) units.
ZV3_INLINE Sum96 near_one_sum(int64_t z_units) {
    const bool negative = z_units < 0;
    const uint64_t ones = static_cast<uint64_t>(z_units >> 63);  // all ones where z < 0
    const uint64_t w1 = negated_where(static_cast<uint64_t>(z_units), ones);
    // Its leading zeros from both halves and a select, not a branch on the
    // high half (zero for a third of the operands 1 + or - 2^-40 .. 2^-10).
    const uint32_t w1_high = static_cast<uint32_t>(w1 >> 32);
    const int high_zeros = __builtin_clz(w1_high | 1), low_zeros = 32 + __builtin_clz(static_cast<uint32_t>(w1) | 1);
    const int in_high = -static_cast<int>(w1_high != 0);  // all ones where the high half holds the lead
    const int k = ((high_zeros & in_high) | (low_zeros & ~in_high)) - 1;
    const uint64_t wn = w1 << k;
    const uint64_t wn_squared = square_exact(wn).high;  // z^2 2^(62 + 2k), rounded down
    // z^2 2^58, W >> (4 + 2k), from W's high half: zero from 2k - 28 = 32 on.
    const int square_shift = 2 * k - 28;
    const uint32_t w_squared = (static_cast<uint32_t>(wn_squared >> 32) >> (square_shift & 31)) &
                               (0 - static_cast<uint32_t>(square_shift < 32));
    const uint64_t p = tail_polynomial(w1 << 14, w_squared, negative);
    const uint64_t t = high_product_down(high_product_down(wn_squared, wn), p);
    const uint64_t cube = 2 * k - 28 < 64 ? t >> (2 * k - 28) : 0;  // |z^3 P| in units of 2^5 u
    const uint64_t half_square = wn_squared >> (k - 14);             // z^2/2 in units of 2^17 u
    int64_t high = negated_where(static_cast<int64_t>((wn >> 1) + (cube >> 27)), static_cast<int64_t>(ones)) -
                   static_cast<int64_t>(half_square >> 15);
    const int64_t low =
        negated_where(static_cast<int64_t>((wn & 1) << 31 | (cube << 5 & 0xFFFFFFFF)), static_cast<int64_t>(ones)) -
        static_cast<int64_t>(half_square << 17 & 0xFFFFFFFF);
    high += low >> 32;
    return {static_cast<uint64_t>(high), static_cast<uint32_t>(low), 94 + k, table::near_one_error_bound[k - 14]};
}

// The ends of the interval next to 1, 1 - 2^-14 and 1 + 2^-14, both outside.
constexpr uint64_t near_one_low = binary64::one - (uint64_t{1} << (binary64::fraction_bits - 13));
constexpr uint64_t near_one_high = binary64::one + (uint64_t{1} << (binary64::fraction_bits - 14));

// A table row at 2^-116 (two words, highest first) in units u = 2^-84: its
// top 96 bits, high 2^32 + low, rounded down (within u).
ZV3_INLINE int64_t row_high(const uint64_t* row) { return static_cast<int64_t>(row[0]); }
ZV3_INLINE int64_t row_low(const uint64_t* row) { return static_cast<int64_t>(row[1] >> 32); }

// ln x = e' ln 2 - ln r1 - ln r2 + z - z^2/2 + z^3 P(z), z = z2, summed in
// units u = 2^-84 (|ln x| < 745 < 2^10 leaves room for the sign) as high
// 2^32 + low, two 64-bit sums that no carry passes between until the end,
// with z = s w, w at 2^-77 (exact, below 2^64).  Its error, item by item
// (the table's script adds them up into fast_error_bound):
// - e' ln 2 as (e' >> 5) 32 ln 2 + (e' & 31) ln 2, both rounded to nearest
//   at 2^-116 and then down to u: 2 (u + 2^-117);
// - -ln r1, its top 96 bits: rounded down to u, within u + 2^-181;
// - -ln r2, rounded to nearest at 2^-116 and then down to u: u + 2^-117;
// - z at u is z_high 2^39 + (the low word) 2^7: exact; (1 + z1) r2 has 77
//   fraction bits;
// - z^2/2 at u is w^2 / 2^71 from w^2's top word, rounded down: within u;
// - z^3 P at u is T / 2^19, T = w^3 P at 2^-103: w^3 from w^2's top word
//   (rounded down: 2^-90 w) and high_product_down (3 units), so within
//   3.75 units below; T from it by high_product_down (3 more), times P,
//   and w^3 times P's error (tail_polynomial): below 2^4.3 units of
//   2^-103; then rounded down to u: within u + 2^-14.7 u;
// - the series' tail from z^8 on: w^8/8 / (1 - w) < 2^-26 u.
// |sum| > 2^69.99 u (|ln x| > 2^-14.01), below 2^93.6 u.
ZV3_INLINE Sum96 fast_sum(uint64_t x) {
    const Reduced r = reduce(x);
    const int j = static_cast<int>((r.z1_units + (int64_t{1} << 49)) >> 50);  // z1 2^13 rounded, in [-64, 64]
    // Next to 1 is e' = 0, r1 = 1 (rows 0 and 127) and |z1| < 2^-14, as
    // near_one_sum needs: so z1 = x - 1 and x in (1 - 2^-14, 1 + 2^-14)
    // (1 - 2^-14, z1 = -2^-14, has j = 0 too).  One comparison of x.
    if (x - near_one_low - 1 < near_one_high - near_one_low - 1) return near_one_sum(r.z1_units);
    // (1 + z1) 2^63 times R2, exact: (1 + z2) 2^77 = high 2^32 + (low mod 2^32).
    const uint32_t r2 = table::second_reciprocal[j + 64];
    const uint64_t one_plus_z1 = static_cast<uint64_t>(r.z1_units) + top_bit;
    const uint64_t low = product32(static_cast<uint32_t>(one_plus_z1), r2);
    const uint64_t high = product32(static_cast<uint32_t>(one_plus_z1 >> 32), r2) + (low >> 32);
    const int64_t z_high = static_cast<int64_t>(high - (uint64_t{1} << 45));  // z2 2^45, rounded down
    const bool negative = z_high < 0;
    const uint64_t ones = static_cast<uint64_t>(z_high >> 63);                              // all ones where z2 < 0
    const uint64_t z = static_cast<uint64_t>(z_high) << 32 | static_cast<uint32_t>(low);  // z2 2^77 modulo 2^64
    const uint64_t w = negated_where(z, ones);                                              // |z2| 2^77
    const U128 w_squared = square_exact(w);  // z^2 2^154
    const uint64_t p = tail_polynomial(w, static_cast<uint32_t>(w_squared.high >> 32), negative);
    const int64_t t = static_cast<int64_t>(high_product_down(high_product_down(w_squared.high, w), p) >> 19);
    const uint64_t* ln2_32k = table::ln2_times_32k[(r.exponent >> 5) - table::ln2_multiples_first];
    const uint64_t* ln2_k = table::ln2_times_k[r.exponent & 31];
    const uint64_t* r1 = table::minus_log_r[r.row];  // its top two words: -ln r1 at 2^-116
    const uint64_t* r2_row = table::second_minus_log_r[j + 64];
    int64_t sum_high = row_high(ln2_32k) + row_high(ln2_k) + row_high(r1) + row_high(r2_row) + z_high * 128;
    const int64_t sum_low = row_low(ln2_32k) + row_low(ln2_k) + row_low(r1) + row_low(r2_row) +
                            static_cast<int64_t>(uint64_t{static_cast<uint32_t>(low)} << 7) -
                            static_cast<int64_t>(w_squared.high >> 7) + negated_where(t, static_cast<int64_t>(ones));
    sum_high += sum_low >> 32;
    return {static_cast<uint64_t>(sum_high), static_cast<uint32_t>(sum_low), 84, table::fast_error_bound};
}

// ---------------------------------------------------------------------------
// The rounding test.
//
// A negative sum A is taken as its ones' complement, |A| - 1, within E + 1
// of |ln x|; below, E stands for that bound.
// With 2^lead <= |A| < 2^(lead + 1) units (lead = 95 - zeros), the last
// place of the binary64 is 2^(lead - 52) units, and `below`, the 43 - zeros
// bits under it moved to the top of a word, exactly, counts 2^(21 + zeros)
// to a unit.  In those, the error bound is E 2^(21 + zeros), exact;
// `midpoint_slack` more sends on everything within 2^-60 of a last place
// of a midpoint too.  When `below` lies further than that margin from the
// midpoint 2^63, ln x and A lie on the same side of it and round alike
// (across a power of two both round to it: the midpoints either side are a
// quarter or half of a last place away, far beyond E).
//
// How often it sends an operand on: at most when A lies within the margin
// of a midpoint, 2 (E + 2^-60 of a last place) in all.  With E = 8 units of
// 2^-84 that is below 2^-26 of the operands with |ln x| >= 1/4 (last place
// >= 2^-54), 2^-19 where |ln x| > 2^-8 and 2^-13 where |ln x| > 2^-14 if the
// bits under the last place are spread evenly; next to 1 the bound follows
// ln x down, and only logarithms nearly on a midpoint go on.
// docs/performance.md gives the counts measured on natural_log_mpfr's
// families.
constexpr uint64_t midpoint_slack = 16;  // 2^-60 of a last place, in units of `below`

ZV3_INLINE FastLog rounding_test(const Sum96& s) {
    // In 32-bit words, top first, so that every shift is known to be
    // below 32.
    const uint32_t ones = static_cast<uint32_t>(static_cast<int32_t>(s.high >> 32) >> 31);  // all ones where negative
    const uint32_t h1 = static_cast<uint32_t>(s.high >> 32) ^ ones;  // |A| - 1: one unit more of error, and cheaper than |A|
    const uint32_t h0 = static_cast<uint32_t>(s.high) ^ ones, l = s.low ^ ones;
    const uint64_t sign = uint64_t{ones} << 63;
    const uint64_t bound = s.error_bound + (ones & 1);
    const int zeros = __builtin_clz(h1);  // in [1, 26]
    const uint32_t n2 = h1 << zeros | h0 >> (32 - zeros), n1 = h0 << zeros | l >> (32 - zeros), n0 = l << zeros;
    const uint64_t top = uint64_t{n2} << 32 | n1;
    const uint64_t below = uint64_t{n1 << 21 | n0 >> 11} << 32 | static_cast<uint32_t>(n0 << 21);
    // |A| 2^-unit lies in [2^(lead - unit), twice that): a normal binary64.
    // The significand's leading bit adds one to the exponent field, a carry
    // of the rounding one more.
    const uint64_t bits = binary64::normal(95 - zeros - s.unit, (top >> 11) + (below >> 63));
    const uint64_t margin = ((bound << 21) << zeros) + midpoint_slack;
    const int64_t from_midpoint = static_cast<int64_t>(below - top_bit);
    const uint64_t distance = static_cast<uint64_t>(negated_where(from_midpoint, from_midpoint >> 63));
    return {sign | bits, distance > margin};
}

// A Sum96 as a FastSum (its 128-bit two's-complement form) and back.
FastSum as_fast_sum(const Sum96& s) {
    return {static_cast<uint64_t>(static_cast<int64_t>(s.high) >> 32), s.high << 32 | s.low, s.unit, s.error_bound};
}
Sum96 as_sum96(const FastSum& s) {  // s within 96 bits
    return {s.high << 32 | s.low >> 32, static_cast<uint32_t>(s.low), s.unit, static_cast<uint32_t>(s.error_bound)};
}

}  // namespace

FastSum natural_log_fast_sum(uint64_t x) { return as_fast_sum(fast_sum(x)); }
FastLog natural_log_rounding_test(const FastSum& s) { return rounding_test(as_sum96(s)); }

// ---------------------------------------------------------------------------
// The accurate phase.

namespace {

// The accumulator: 192 bits, two's complement, w[0] highest, in units of
// 2^-180.  Sums and differences are exact modulo 2^192.
struct Fixed192 {
    uint64_t w[3];
};

Fixed192 fixed192(const uint64_t (&w)[3]) { return {{w[0], w[1], w[2]}}; }

Fixed192 operator+(const Fixed192& a, const Fixed192& b) {
    Fixed192 r;
    uint64_t carry = 0;
    for (int k = 2; k >= 0; --k) {
        const uint64_t s = a.w[k] + b.w[k];
        r.w[k] = s + carry;
        carry = (s < a.w[k]) | (r.w[k] < s);
    }
    return r;
}
Fixed192 operator-(const Fixed192& a, const Fixed192& b) {
    Fixed192 r;
    uint64_t borrow = 0;
    for (int k = 2; k >= 0; --k) {
        const uint64_t d = a.w[k] - b.w[k];
        r.w[k] = d - borrow;
        borrow = (a.w[k] < b.w[k]) | (d < borrow);
    }
    return r;
}
bool is_negative(const Fixed192& a) { return a.w[0] >> 63; }
Fixed192 negated(const Fixed192& a) { return Fixed192{} - a; }

// a * 2^n, 0 <= n < 192, exact (the bits beyond the top are zeros here):
// whole words first, then the bits left over.
[[gnu::noinline]] Fixed192 shifted_left_exact(Fixed192 a, unsigned n) {
    for (; n >= 64; n -= 64) a = {{a.w[1], a.w[2], 0}};
    if (n != 0) a = {{a.w[0] << n | a.w[1] >> (64 - n), a.w[1] << n | a.w[2] >> (64 - n), a.w[2] << n}};
    return a;
}

// a / 2^n rounded down, 0 <= n < 192.
[[gnu::noinline]] Fixed192 shifted_right_down(Fixed192 a, unsigned n) {
    const uint64_t fill = is_negative(a) ? ~uint64_t{0} : 0;
    for (; n >= 64; n -= 64) a = {{fill, a.w[0], a.w[1]}};
    if (n != 0) a = {{a.w[0] >> n | fill << (64 - n), a.w[1] >> n | a.w[0] << (64 - n), a.w[2] >> n | a.w[1] << (64 - n)}};
    return a;
}

// c * k exactly for a non-negative c and k < 2^32, 32 bits at a time.
Fixed192 times_exact(const Fixed192& c, uint32_t k) {
    Fixed192 r;
    uint64_t carry = 0;
    for (int j = 2; j >= 0; --j) {
        const uint64_t low = product32(static_cast<uint32_t>(c.w[j]), k) + carry;
        const uint64_t high = product32(static_cast<uint32_t>(c.w[j] >> 32), k) + (low >> 32);
        r.w[j] = high << 32 | static_cast<uint32_t>(low);
        carry = high >> 32;
    }
    return r;
}

// a * b / 2^128 truncated towards zero (within 1), two's complement,
// |a * b| < 2^255.
U128 product_towards_zero(U128 a, U128 b) {
    const bool negative = is_negative(a) != is_negative(b);
    if (is_negative(a)) a = negated(a);
    if (is_negative(b)) b = negated(b);
    const U128 hh = product_exact(a.high, b.high), hl = product_exact(a.high, b.low);
    const U128 lh = product_exact(a.low, b.high), ll = product_exact(a.low, b.low);
    const uint64_t middle = hl.low + lh.low;
    const uint64_t middle_carries = (middle < hl.low) + (middle + ll.high < middle);
    U128 r = sum(hh, {0, hl.high});
    r = sum(r, {0, lh.high});
    r = sum(r, {0, middle_carries});
    return negative ? negated(r) : r;
}

// e' ln 2 - ln r1 + z - z^2/2 at 2^-180, z = z1: the two constants are
// rounded to nearest at 2^-180, so within (|e'| + 1) / 2 units; z (at
// 2^-63) and z^2/2 (at 2^-127) are exact.
Fixed192 exact_part(const Reduced& r) {
    const Fixed192 ln2 = times_exact(fixed192(table::ln2), static_cast<uint32_t>(r.exponent < 0 ? -r.exponent : r.exponent));
    const U128 z_squared = product_exact(magnitude(r.z1_units), magnitude(r.z1_units));  // z^2 2^126
    const uint64_t z = static_cast<uint64_t>(r.z1_units);
    const Fixed192 z_term = {{static_cast<uint64_t>(r.z1_units >> 11), z << 53, 0}};  // z 2^180
    const Fixed192 half_z_squared = {{z_squared.high >> 11, z_squared.high << 53 | z_squared.low >> 11,
                                      z_squared.low << 53}};  // z^2/2 2^180
    const Fixed192 rest = fixed192(table::minus_log_r[r.row]) + z_term - half_z_squared;
    return r.exponent < 0 ? rest - ln2 : rest + ln2;
}

// The shift sh that brings |z| into [2^-8, 2^-7) (0 when it is there, and
// for z = 0, where x is a power of two).
int normalising_shift(int64_t z_units) {
    if (z_units == 0) return 0;
    const int zeros = leading_zeros(magnitude(z_units));  // >= 8
    return zeros > 8 ? zeros - 8 : 0;
}

// z^3 S(z) at 2^-180, S(z) = 1/3 - z/4 + z^2/5 - ... to 16 terms in 128-bit
// fixed point, the cube from z_n = z 2^sh so that its error stays relative
// to z.  Its error, item by item:
// - S: the 16 terms leave out |z|^16/19 / (1 - |z|) < 2^-116.2;
//   coefficients rounded to nearest 2^-128 and Horner's products truncated
//   to 2^-128 add below 1.5 2^-128 / (1 - 2^-7): S within 2^-116.19;
// - u = z_n^2 S truncated at 2^-128 (z_n^2 exact): z_n^2 2^-116.19 +
//   2^-128; z_n u exact: z_n^3 S within 2^-21 2^-116.19 + 2^-7 2^-128 <
//   2^-134.7;
// - the cube z_n^3 S 2^-3sh rounded down to 2^-180: 1 unit more.
// So within accurate_cube_bound 2^-3sh + 1 units (2^(180 - 134.7) rounded
// up, from the table's script).

Fixed192 cube_term_accurate(int64_t z_units, int sh) {
    U128 z_scaled = {magnitude(z_units) << 1, 0};  // |z| 2^128
    if (z_units < 0) z_scaled = negated(z_scaled);
    U128 series = {table::series[15][0], table::series[15][1]};
    for (int k = 14; k >= 0; --k)
        series = sum({table::series[k][0], table::series[k][1]}, product_towards_zero(series, z_scaled));
    const uint64_t zn = magnitude(z_units) << sh;  // |z_n| 2^63
    const U128 zn_squared = product_exact(zn, zn);  // z_n^2 2^126
    const U128 u = product_towards_zero({zn_squared.high << 2 | zn_squared.low >> 62, zn_squared.low << 2}, series);
    // |z_n| u: 64 x 128 bits, exact (u > 0), z_n^3 S 2^191.
    const U128 low = product_exact(zn, u.low), high = product_exact(zn, u.high);
    Fixed192 cube{{high.high + (low.high + high.low < low.high), low.high + high.low, low.low}};
    if (z_units < 0) cube = negated(cube);
    return shifted_right_down(cube, 11 + 3 * sh);
}

// The accumulator rounded to nearest binary64.
uint64_t rounded(Fixed192 a) {  // a != 0
    const uint64_t sign = is_negative(a) ? top_bit : 0;
    if (sign) a = negated(a);
    // |ln x| > 2^-54 (ln(1 - 2^-53) is the nearest to 0): a's leading bit
    // is in its top two words.
    const int lead = a.w[0] ? 191 - leading_zeros(a.w[0]) : 127 - leading_zeros(a.w[1]);
    const Fixed192 n = shifted_left_exact(a, 191 - lead);
    const uint64_t significand = n.w[0] >> 11;  // 53 bits
    const uint64_t below = n.w[0] << 53 | n.w[1] >> 11;
    // 2^(lead - 180) <= |a| / 2^180 < 2^(lead - 179), and lead - 180 lies
    // in [-54, 9]: a normal binary64.  The significand's leading bit adds
    // one to the exponent field, a carry of the rounding one more.
    const uint64_t bits = binary64::normal(lead - 180, significand + (below >> 63));
    return sign | bits;
}

}  // namespace

// The accumulator is within (|e'| + 1)/2 + 1 + accurate_cube_bound 2^-3sh
// units of 2^-180 of ln x (exact_part and cube_term_accurate): below
// 2^-125.7 |ln x| wherever x lies (the magnitudes at the head of this
// file; next to 1, |ln x| >= 2^-(8.01 + sh)).  The binary64 logarithm's
// hardest case in V. Lefevre and J.-M. Muller, "Worst Cases for Correct
// Rounding of the Elementary Functions in Double Precision", 15th IEEE
// Symposium on Computer Arithmetic (ARITH-15), 2001, pp. 111-118, is
// x = 1.0110001010101000100001100001001101100010100110110110 2^678,
// whose ln x has 65 equal bits after its first 53: so no ln x, x != 1,
// lies nearer a midpoint between binary64 numbers than 2^-66 of a last
// place, 2^-119 |ln x|, and rounding the accumulator to nearest rounds
// ln x.
AccurateSum natural_log_accurate_sum(uint64_t x) {
    const Reduced r = reduce(x);
    const int sh = normalising_shift(r.z1_units);
    const Fixed192 a = exact_part(r) + cube_term_accurate(r.z1_units, sh);
    const uint64_t e = static_cast<uint64_t>(r.exponent < 0 ? -r.exponent : r.exponent);
    return {{a.w[0], a.w[1], a.w[2]}, (3 * sh < 64 ? table::accurate_cube_bound >> 3 * sh : 0) + 2 + (e + 2) / 2};
}

uint64_t natural_log_accurate(uint64_t x) {
    const AccurateSum s = natural_log_accurate_sum(x);
    return rounded({{s.words[0], s.words[1], s.words[2]}});
}

LogResult natural_log_bits(uint64_t x) {
    using binary64::infinity, binary64::one, binary64::default_nan;
    // One cheap test lets the common operands through: a high word from 1
    // to that of the largest number, and not 1.  The rest are the rule's
    // special operands, and the subnormals below 2^-1042 (high word 0).
    if (static_cast<uint32_t>(x >> 32) - 1 >= 0x7FEFFFFFu || x == one) {
        if (binary64::is_nan(x))
            return {binary64::quieted(x), binary64::is_signalling(x) ? LogException::invalid : LogException::none};
        if (binary64::magnitude(x) == 0) return {binary64::sign_bit | infinity, LogException::zero_divide};
        if (binary64::is_negative(x)) return {default_nan, LogException::invalid};
        if (x == infinity) return {infinity, LogException::none};
        if (x == one) return {0, LogException::none};  // ln 1 = +0 exactly
    }
    const FastLog fast = rounding_test(fast_sum(x));
    return {fast.certain ? fast.bits : natural_log_accurate(x), LogException::none};
}

}  // namespace zv3
