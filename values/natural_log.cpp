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

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#endif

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

// Next to 1: the shift k that brings |z_units| = w1 into [2^62, 2^63),
// from its leading zeros in both halves and a select, not a branch on the
// high half (zero for a third of the operands 1 + or - 2^-40 .. 2^-10).
ZV3_INLINE int near_one_shift(uint64_t w1) {
    const uint32_t w1_high = static_cast<uint32_t>(w1 >> 32);
    const int high_zeros = __builtin_clz(w1_high | 1), low_zeros = 32 + __builtin_clz(static_cast<uint32_t>(w1) | 1);
    const int in_high = -static_cast<int>(w1_high != 0);  // all ones where the high half holds the lead
    return ((high_zeros & in_high) | (low_zeros & ~in_high)) - 1;
}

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
    const int k = near_one_shift(w1);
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

// A first-step row of -ln r1 (at 2^-180, three words, highest first) in
// units u = 2^-84: its top 96 bits, high 2^32 + low, rounded down (within
// u + 2^-181).
ZV3_INLINE int64_t row_high(const uint64_t* row) { return static_cast<int64_t>(row[0]); }
ZV3_INLINE int64_t row_low(const uint64_t* row) { return static_cast<int64_t>(row[1] >> 32); }
// A row of the fast phase's own tables, already its top 96 bits at u as
// {low, high}.
ZV3_INLINE int64_t fast_row_high(const uint64_t* row) { return static_cast<int64_t>(row[1]); }
ZV3_INLINE int64_t fast_row_low(const uint64_t* row) { return static_cast<int64_t>(row[0]); }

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
// Next to 1 is e' = 0, r1 = 1 (rows 0 and 127) and |z1| < 2^-14, as
// near_one_sum needs: so z1 = x - 1 and x in (1 - 2^-14, 1 + 2^-14)
// (1 - 2^-14, z1 = -2^-14, has j = 0 too).  One comparison of x.
ZV3_INLINE bool is_next_to_one(uint64_t x) { return x - near_one_low - 1 < near_one_high - near_one_low - 1; }

// The second step's row j: z1 2^13 rounded, in [-64, 64].
ZV3_INLINE int second_row(const Reduced& r) { return static_cast<int>((r.z1_units + (int64_t{1} << 49)) >> 50); }

ZV3_INLINE Sum96 fast_sum(uint64_t x) {
    const Reduced r = reduce(x);
    if (is_next_to_one(x)) return near_one_sum(r.z1_units);
    const int j = second_row(r);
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
    int64_t sum_high = fast_row_high(ln2_32k) + fast_row_high(ln2_k) + row_high(r1) + fast_row_high(r2_row) + z_high * 128;
    const int64_t sum_low = fast_row_low(ln2_32k) + fast_row_low(ln2_k) + row_low(r1) + fast_row_low(r2_row) +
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

// ---------------------------------------------------------------------------
// The same fast phase and rounding test in SSE2's integer instructions, for
// processors that have them (found at load, values/natural_log.h): each
// step above, word for word, two 32-bit products or two 64-bit sums to an
// instruction and eight more registers to hold them, so the sum and the
// result are the same bits as above and the bounds are the same.  No SSE2
// instruction here is a floating-point one: the caller's MXCSR is neither
// read nor changed.
#if defined(__i386__) || defined(__x86_64__)

// A 32-bit Windows caller's stack is aligned to 4 bytes; the spills of
// SSE2 registers want 16, which the entries realign.
#define ZV3_SSE2 [[gnu::target("sse2"), gnu::force_align_arg_pointer]]
#define ZV3_SSE2_INLINE [[gnu::target("sse2"), gnu::always_inline]] inline

using Lanes = __m128i;  // two 64-bit lanes, lane 0 the lower; four 32-bit words

// A sum in lanes [low, high], with its unit and error bound.
struct LaneSum {
    Lanes sum;
    int unit;
    uint32_t error_bound;
};

ZV3_SSE2_INLINE Lanes words(uint32_t w3, uint32_t w2, uint32_t w1, uint32_t w0) {
    return _mm_set_epi32(static_cast<int>(w3), static_cast<int>(w2), static_cast<int>(w1), static_cast<int>(w0));
}
// Lane 0 of a, lane 1 of b.
ZV3_SSE2_INLINE Lanes lane0_lane1(Lanes a, Lanes b) {
    return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(b), _mm_castsi128_pd(a)));
}
// (v ^ ones) - ones in each lane: v, or -v where ones is all ones.
ZV3_SSE2_INLINE Lanes negated_where(Lanes v, Lanes ones) { return _mm_sub_epi64(_mm_xor_si128(v, ones), ones); }
// A first-step row's top 96 bits (row_high, row_low) as lanes: the low
// part in lane 0, the high in lane 1.  The fast phase's own rows are
// stored so.
ZV3_SSE2_INLINE Lanes row_lanes(const uint64_t* row) {
    const Lanes r = _mm_loadu_si128(reinterpret_cast<const Lanes*>(row));  // row[0] in lane 0, row[1] in lane 1
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(_mm_srli_epi64(r, 32)), _mm_castsi128_pd(r), 1));
}

// Lanes [low, high] with high += low >> 32, arithmetically: the end of a
// sum whose two halves no carry passed between.
ZV3_SSE2_INLINE Lanes with_low_carried(Lanes sum) {
    const Lanes low_upper = _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 1, 1, 1));
    return _mm_add_epi64(sum, _mm_slli_si128(_mm_unpacklo_epi32(low_upper, _mm_srai_epi32(low_upper, 31)), 8));
}

ZV3_SSE2_INLINE Lanes fast_row_lanes(const uint64_t* row) { return _mm_load_si128(reinterpret_cast<const Lanes*>(row)); }

// fast_sum's sum away from 1, as lanes: the low sum in lane 0 (its lower
// word the Sum96's low), the high sum in lane 1.
ZV3_SSE2_INLINE Lanes fast_sum_lanes(const Reduced& r, int j) {
    const uint32_t r2 = table::second_reciprocal[j + 64];
    const uint64_t one_plus_z1 = static_cast<uint64_t>(r.z1_units) + top_bit;
    // [low, high]: low = (1 + z1)'s lower word times R2, high = its upper
    // word times R2 plus low's upper word.
    const Lanes products = _mm_mul_epu32(words(0, static_cast<uint32_t>(one_plus_z1 >> 32), 0, static_cast<uint32_t>(one_plus_z1)),
                                         _mm_set1_epi32(static_cast<int>(r2)));
    const Lanes low_high = _mm_add_epi64(products, _mm_slli_si128(_mm_srli_epi64(products, 32), 8));
    const Lanes low_z_high = _mm_sub_epi64(low_high, words(1u << 13, 0, 0, 0));  // [low, z_high = high - 2^45]
    const Lanes ones = _mm_shuffle_epi32(_mm_srai_epi32(low_z_high, 31), _MM_SHUFFLE(3, 3, 3, 3));
    const Lanes z = _mm_shuffle_epi32(low_z_high, _MM_SHUFFLE(2, 2, 2, 0));  // lane 0: z_high 2^32 + low's lower word
    const Lanes w = negated_where(z, ones);                                   // lane 0: |z2| 2^77 = a1 2^32 + a0
    // square_exact(w).high = a1^2 + ((a0^2 >> 33) + a0 a1) >> 31 (its
    // middle sum halved, which drops no carry); and a1 (1/6) beside a1^2.
    const Lanes a1_all = _mm_shuffle_epi32(w, _MM_SHUFFLE(1, 1, 1, 1));
    const Lanes p00_cross = _mm_mul_epu32(_mm_shuffle_epi32(w, _MM_SHUFFLE(1, 1, 0, 0)), _mm_shuffle_epi32(w, 0));
    const Lanes p11_sixth = _mm_mul_epu32(a1_all, _mm_unpacklo_epi64(a1_all, _mm_set1_epi32(static_cast<int>(table::one_sixth))));
    const Lanes middle = _mm_add_epi64(_mm_srli_epi64(p00_cross, 33), _mm_unpackhi_epi64(p00_cross, p00_cross));
    const Lanes w_squared = _mm_add_epi64(p11_sixth, _mm_move_epi64(_mm_srli_epi64(middle, 31)));  // lane 0: A = A1 2^32 + A0
    // [A1 (1/7), A1 a1] and [A1 a0, A0 a1].
    const Lanes a_1 = _mm_shuffle_epi32(w_squared, _MM_SHUFFLE(1, 1, 1, 1));
    const Lanes seventh_cube1 = _mm_mul_epu32(a_1, _mm_unpacklo_epi64(_mm_set1_epi32(static_cast<int>(table::one_seventh)), a1_all));
    const Lanes cube_middles = _mm_mul_epu32(_mm_unpacklo_epi64(a_1, w_squared), _mm_unpacklo_epi64(w, a1_all));
    // tail_polynomial: q in 32 bits, then P in 64.
    const Lanes positive = _mm_xor_si128(ones, _mm_set1_epi32(-1));
    const Lanes w_sixth = _mm_srli_epi64(_mm_unpackhi_epi64(p11_sixth, p11_sixth), 43);
    const Lanes w_squared_seventh = _mm_srli_epi64(seventh_cube1, 56);
    const Lanes q = _mm_add_epi32(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(table::one_fifth)), w_squared_seventh),
                                  _mm_sub_epi32(_mm_xor_si128(w_sixth, positive), positive));
    const Lanes w_squared_q = _mm_srli_epi64(_mm_mul_epu32(a_1, q), 28);
    const Lanes p = _mm_add_epi64(_mm_add_epi64(_mm_loadl_epi64(reinterpret_cast<const Lanes*>(&table::one_third)), w_squared_q),
                                  negated_where(_mm_srli_epi64(w, 15), positive));
    // c = high_product_down(A, w) = A1 a1 + (A1 a0 >> 32) + (A0 a1 >> 32).
    const Lanes middles = _mm_srli_epi64(cube_middles, 32);
    const Lanes c = _mm_add_epi64(_mm_add_epi64(_mm_unpackhi_epi64(seventh_cube1, seventh_cube1), middles),
                                  _mm_unpackhi_epi64(middles, middles));
    // t = high_product_down(c, P) >> 19.
    const Lanes c_1 = _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 1, 1, 1));
    const Lanes p_1 = _mm_shuffle_epi32(p, _MM_SHUFFLE(1, 1, 1, 1));
    const Lanes t_products = _mm_mul_epu32(_mm_unpacklo_epi64(c_1, c_1), _mm_unpacklo_epi64(p_1, p));  // [c1 p1, c1 p0]
    const Lanes t_low = _mm_srli_epi64(_mm_mul_epu32(c, p_1), 32);                                      // c0 p1 >> 32
    const Lanes t = _mm_srli_epi64(
        _mm_move_epi64(_mm_add_epi64(_mm_add_epi64(t_products, _mm_srli_epi64(_mm_unpackhi_epi64(t_products, t_products), 32)), t_low)),
        19);
    // The sum: the rows, z, -z^2/2 and z^3 P.
    const uint64_t* ln2_32k = table::ln2_times_32k[(r.exponent >> 5) - table::ln2_multiples_first];
    const uint64_t* ln2_k = table::ln2_times_k[r.exponent & 31];
    Lanes sum = _mm_add_epi64(_mm_add_epi64(fast_row_lanes(ln2_32k), fast_row_lanes(ln2_k)),
                              _mm_add_epi64(row_lanes(table::minus_log_r[r.row]), fast_row_lanes(table::second_minus_log_r[j + 64])));
    const Lanes z_terms = lane0_lane1(_mm_srli_epi64(_mm_slli_epi64(low_z_high, 32), 25), _mm_slli_epi64(low_z_high, 7));
    sum = _mm_add_epi64(sum, z_terms);
    sum = _mm_sub_epi64(sum, _mm_move_epi64(_mm_srli_epi64(w_squared, 7)));
    sum = _mm_add_epi64(sum, negated_where(t, _mm_move_epi64(ones)));
    return with_low_carried(sum);
}

// near_one_sum in lanes, for z = z_units / 2^63, 2^10 <= |z_units| <
// 2^49.  A shift by 64 or more gives 0 in SSE2, which takes the place of
// the tests for the cube's and the square's shifts running out.
ZV3_SSE2_INLINE LaneSum near_one_lanes(int64_t z_units) {
    const uint64_t ones64 = static_cast<uint64_t>(z_units >> 63);
    const uint64_t w1 = negated_where(static_cast<uint64_t>(z_units), ones64);
    const uint32_t w1_high = static_cast<uint32_t>(w1 >> 32);
    const int k = near_one_shift(w1);
    const Lanes ones = _mm_set1_epi32(static_cast<int>(ones64));
    const Lanes positive = _mm_xor_si128(ones, _mm_set1_epi32(-1));
    const Lanes w1_lanes = words(0, 0, w1_high, static_cast<uint32_t>(w1));
    const Lanes wn = _mm_sll_epi64(w1_lanes, _mm_cvtsi32_si128(k));  // lane 0: b1 2^32 + b0
    // square_exact(wn).high, as in fast_sum_lanes.
    const Lanes b1_all = _mm_shuffle_epi32(wn, _MM_SHUFFLE(1, 1, 1, 1));
    const Lanes p00_cross = _mm_mul_epu32(_mm_shuffle_epi32(wn, _MM_SHUFFLE(1, 1, 0, 0)), _mm_shuffle_epi32(wn, 0));
    const Lanes middle = _mm_add_epi64(_mm_srli_epi64(p00_cross, 33), _mm_unpackhi_epi64(p00_cross, p00_cross));
    const Lanes wn_squared = _mm_add_epi64(_mm_mul_epu32(b1_all, b1_all), _mm_move_epi64(_mm_srli_epi64(middle, 31)));
    // tail_polynomial(w1 2^14, W >> (2k - 28), negative).
    const Lanes w = _mm_slli_epi64(w1_lanes, 14);
    const Lanes w_squared = _mm_srl_epi64(_mm_srli_epi64(wn_squared, 32), _mm_cvtsi32_si128(2 * k - 28));
    const Lanes w_1 = _mm_shuffle_epi32(w, _MM_SHUFFLE(1, 1, 1, 1));
    const Lanes sixth_seventh = _mm_mul_epu32(_mm_unpacklo_epi64(w_1, w_squared),
                                              _mm_set_epi32(0, static_cast<int>(table::one_seventh), 0, static_cast<int>(table::one_sixth)));
    const Lanes w_sixth = _mm_srli_epi64(sixth_seventh, 43);
    const Lanes w_squared_seventh = _mm_srli_epi64(_mm_unpackhi_epi64(sixth_seventh, sixth_seventh), 56);
    const Lanes q = _mm_add_epi32(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(table::one_fifth)), w_squared_seventh),
                                  _mm_sub_epi32(_mm_xor_si128(w_sixth, positive), positive));
    const Lanes w_squared_q = _mm_srli_epi64(_mm_mul_epu32(w_squared, q), 28);
    const Lanes p = _mm_add_epi64(_mm_add_epi64(_mm_loadl_epi64(reinterpret_cast<const Lanes*>(&table::one_third)), w_squared_q),
                                  negated_where(_mm_srli_epi64(w, 15), positive));
    // c = high_product_down(W, wn), t = high_product_down(c, P).
    const Lanes a_1 = _mm_shuffle_epi32(wn_squared, _MM_SHUFFLE(1, 1, 1, 1));
    const Lanes c_products = _mm_mul_epu32(_mm_unpacklo_epi64(a_1, a_1), _mm_unpacklo_epi64(b1_all, wn));  // [W1 b1, W1 b0]
    const Lanes c_low = _mm_srli_epi64(_mm_mul_epu32(wn_squared, b1_all), 32);                           // W0 b1 >> 32
    const Lanes c = _mm_add_epi64(_mm_add_epi64(c_products, _mm_srli_epi64(_mm_unpackhi_epi64(c_products, c_products), 32)), c_low);
    const Lanes c_1 = _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 1, 1, 1));
    const Lanes p_1 = _mm_shuffle_epi32(p, _MM_SHUFFLE(1, 1, 1, 1));
    const Lanes t_products = _mm_mul_epu32(_mm_unpacklo_epi64(c_1, c_1), _mm_unpacklo_epi64(p_1, p));
    const Lanes t_low = _mm_srli_epi64(_mm_mul_epu32(c, p_1), 32);
    const Lanes t = _mm_add_epi64(_mm_add_epi64(t_products, _mm_srli_epi64(_mm_unpackhi_epi64(t_products, t_products), 32)), t_low);
    const Lanes cube = _mm_srl_epi64(t, _mm_cvtsi32_si128(2 * k - 28));  // |z^3 P| in units of 2^5 u
    const Lanes half_square = _mm_srl_epi64(wn_squared, _mm_cvtsi32_si128(k - 14));  // z^2/2 in units of 2^17 u
    // high = +-((wn >> 1) + (cube >> 27)) - (half_square >> 15), low =
    // +-((wn & 1) 2^31 + (cube 2^5 mod 2^32)) - (half_square 2^17 mod 2^32).
    const Lanes magnitude = lane0_lane1(_mm_srli_epi64(_mm_or_si128(_mm_slli_epi64(wn, 63), _mm_slli_epi64(cube, 37)), 32),
                                        _mm_slli_si128(_mm_add_epi64(_mm_srli_epi64(wn, 1), _mm_srli_epi64(cube, 27)), 8));
    const Lanes square_terms = lane0_lane1(_mm_srli_epi64(_mm_slli_epi64(half_square, 49), 32),
                                           _mm_slli_si128(_mm_srli_epi64(half_square, 15), 8));
    const Lanes sum = _mm_sub_epi64(negated_where(magnitude, ones), square_terms);
    return {with_low_carried(sum), 94 + k, table::near_one_error_bound[k - 14]};
}

// rounding_test on a sum in lanes.
ZV3_SSE2_INLINE FastLog rounding_test_lanes(const LaneSum& sum) {
    const Lanes s = sum.sum;
    const Lanes ones = _mm_shuffle_epi32(_mm_srai_epi32(s, 31), _MM_SHUFFLE(3, 3, 3, 3));
    const Lanes n = _mm_xor_si128(s, ones);  // words [l, -, h0, h1]
    const uint32_t h1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(n, _MM_SHUFFLE(3, 3, 3, 3))));
    const uint32_t negative = static_cast<uint32_t>(_mm_cvtsi128_si32(ones)) & 1;
    const int zeros = __builtin_clz(h1);  // in [1, 26]
    // [h0:l, h1:h0] moved left by zeros: top is the upper words of both,
    // below the lower lane moved on by 21.
    const Lanes shifted = _mm_sll_epi64(_mm_shuffle_epi32(n, _MM_SHUFFLE(3, 2, 2, 0)), _mm_cvtsi32_si128(zeros));
    const Lanes top = _mm_shuffle_epi32(shifted, _MM_SHUFFLE(3, 3, 3, 1));
    const Lanes below = _mm_slli_epi64(shifted, 21);
    const Lanes significand = _mm_add_epi64(_mm_srli_epi64(top, 11), _mm_srli_epi64(below, 63));
    const uint32_t exponent_field = static_cast<uint32_t>(95 - zeros - sum.unit + binary64::bias - 1) << (binary64::fraction_bits - 32);
    const Lanes bits = _mm_add_epi64(significand, words(0, 0, exponent_field | negative << 31, 0));
    const Lanes margin = _mm_add_epi64(_mm_sll_epi64(_mm_cvtsi32_si128(static_cast<int>(sum.error_bound + negative)), _mm_cvtsi32_si128(21 + zeros)),
                                       _mm_cvtsi32_si128(static_cast<int>(midpoint_slack)));
    const Lanes from_midpoint = _mm_xor_si128(below, words(0, 0, 0x80000000u, 0));
    const Lanes distance = negated_where(from_midpoint, _mm_shuffle_epi32(_mm_srai_epi32(from_midpoint, 31), _MM_SHUFFLE(1, 1, 1, 1)));
    // distance and margin are at most 2^63: distance > margin where their
    // difference is negative.
    const bool certain = _mm_movemask_pd(_mm_castsi128_pd(_mm_sub_epi64(margin, distance))) & 1;
    uint64_t result;
    _mm_storel_epi64(reinterpret_cast<Lanes*>(&result), bits);
    return {result, certain};
}

// fast_sum in SSE2.
ZV3_SSE2_INLINE LaneSum fast_sum_sse2(uint64_t x) {
    const Reduced r = reduce(x);
    if (is_next_to_one(x)) return near_one_lanes(r.z1_units);
    return {fast_sum_lanes(r, second_row(r)), 84, table::fast_error_bound};
}

// A Sum96 as a LaneSum and back.
ZV3_SSE2_INLINE LaneSum as_lane_sum(const Sum96& s) {
    return {words(static_cast<uint32_t>(s.high >> 32), static_cast<uint32_t>(s.high), 0, s.low), s.unit, s.error_bound};
}
ZV3_SSE2_INLINE Sum96 as_sum96(const LaneSum& s) {
    uint64_t high;
    _mm_storel_epi64(reinterpret_cast<Lanes*>(&high), _mm_unpackhi_epi64(s.sum, s.sum));
    return {high, static_cast<uint32_t>(_mm_cvtsi128_si32(s.sum)), s.unit, s.error_bound};
}

#endif

// A Sum96 as a FastSum (its 128-bit two's-complement form) and back.
FastSum as_fast_sum(const Sum96& s) {
    return {static_cast<uint64_t>(static_cast<int64_t>(s.high) >> 32), s.high << 32 | s.low, s.unit, s.error_bound};
}
Sum96 as_sum96(const FastSum& s) {  // s within 96 bits
    return {s.high << 32 | s.low >> 32, static_cast<uint32_t>(s.low), s.unit, static_cast<uint32_t>(s.error_bound)};
}

}  // namespace

#if defined(__i386__) || defined(__x86_64__)
ZV3_SSE2 FastSum natural_log_fast_sum(uint64_t x, LogBuild build) {
    return as_fast_sum(build == LogBuild::sse2 ? as_sum96(fast_sum_sse2(x)) : fast_sum(x));
}
ZV3_SSE2 FastLog natural_log_rounding_test(const FastSum& s, LogBuild build) {
    const Sum96 t = as_sum96(s);
    return build == LogBuild::sse2 ? rounding_test_lanes(as_lane_sum(t)) : rounding_test(t);
}
#else
FastSum natural_log_fast_sum(uint64_t x, LogBuild) { return as_fast_sum(fast_sum(x)); }
FastLog natural_log_rounding_test(const FastSum& s, LogBuild) { return rounding_test(as_sum96(s)); }
#endif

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
    if (!is_ordinary_log_operand(x)) {
        if (binary64::is_nan(x))
            return {binary64::quieted(x), binary64::is_signalling(x) ? LogException::invalid : LogException::none};
        if (binary64::magnitude(x) == 0) return {binary64::sign_bit | infinity, LogException::zero_divide};
        if (binary64::is_negative(x)) return {default_nan, LogException::invalid};
        if (x == infinity) return {infinity, LogException::none};
        if (x == one) return {0, LogException::none};  // ln 1 = +0 exactly
    }
    return {natural_log_ordinary(x), LogException::none};
}

namespace {
// The fast result where the rounding test vouches for it, else the
// accurate phase's.
ZV3_INLINE uint64_t vouched_or_accurate(const FastLog& fast, uint64_t x) {
    return __builtin_expect(fast.certain, 1) ? fast.bits : natural_log_accurate(x);
}
}  // namespace

uint64_t natural_log_ordinary_i386(uint64_t x) { return vouched_or_accurate(rounding_test(fast_sum(x)), x); }

#if defined(__i386__) || defined(__x86_64__)
ZV3_SSE2 uint64_t natural_log_ordinary_sse2(uint64_t x) { return vouched_or_accurate(rounding_test_lanes(fast_sum_sse2(x)), x); }
#endif

uint64_t (*natural_log_ordinary)(uint64_t x) = natural_log_ordinary_i386;

void natural_log_pick_build() {
#if defined(__x86_64__)
    natural_log_ordinary = natural_log_ordinary_sse2;  // every x86-64 has SSE2
#elif defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2)) natural_log_ordinary = natural_log_ordinary_sse2;
#endif
}

}  // namespace zv3
