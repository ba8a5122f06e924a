// The library's natural logarithm (values/natural_log.cpp, compiled for
// this machine) against MPFR, phase by phase:
// - the final result against MPFR's correctly rounded logarithm, from
//   both builds of the fast phase (i386 and SSE2);
// - each phase's unrounded sum within the error bound it states of ln x
//   (MPFR at 320 bits), on every operand, the accurate phase run on all;
// - the accurate phase's bound below 2^-119 |ln x|, which the published
//   worst cases need, and its sum rounded to MPFR's result;
// - each build's fast sum and rounding test as below;
// - the rounding test: a sum it calls certain rounds like every number
//   within its bound; moved to its bound's distance from a midpoint it is
//   sent on, moved a little further it is kept; an operand whose logarithm
//   lies within 2^-60 of a last place of a midpoint is sent on;
// - special operands against their rule, the hard operands against the
//   results they carry (checked with MPFR here too).
//
//   natural_log_mpfr                  10^5 random operands of each random family
//   natural_log_mpfr --long           10^7 of each
//   natural_log_mpfr --first-failure  stops at the first failure (for the
//                                     broken copies of tests/faults.py)
//
// Prints how often the rounding test sent operands of each family on to the
// accurate phase.  Exit code 0 when everything agrees, 1 otherwise.
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/native/run_options.h"
#include "tools/reference/natural_log_fast_wrong_operands.h"
#include "tools/reference/natural_log_hard_operands.h"
#include "values/bits.h"
#include "values/natural_log.h"
#include "values/natural_log_table.h"

namespace {

using zv3::LogException;
using u128 = unsigned __int128;

using zv3::binary64::infinity;
using zv3::binary64::largest;
using zv3::binary64::one;
constexpr uint64_t smallest_normal = zv3::binary64::hidden_bit;  // 2^-1022, as bits
constexpr mpfr_prec_t exact_bits = 320;

// MPFR numbers reused across calls (the checks run on one thread).
struct Scratch {
    mpfr_t operand, ln, sum, bound, difference, low, high;
    Scratch() {
        mpfr_inits2(exact_bits, operand, ln, sum, bound, difference, low, high, static_cast<mpfr_ptr>(nullptr));
    }
};
Scratch& scratch() {
    static Scratch s;
    return s;
}

// ln x to 320 bits (within 2^-319 |ln x|), and correctly rounded to
// binary64 (every such logarithm is a normal binary64).
void mpfr_ln(mpfr_t out, uint64_t x) {
    mpfr_set_d(scratch().operand, zv3::binary64::value_of(x), MPFR_RNDN);  // exact
    mpfr_log(out, scratch().operand, MPFR_RNDN);
}
uint64_t nearest_binary64(const mpfr_t v) {
    mpfr_t r;
    mpfr_init2(r, 53);
    mpfr_set(r, v, MPFR_RNDN);
    const uint64_t bits = zv3::binary64::bits_of(mpfr_get_d(r, MPFR_RNDN));
    mpfr_clear(r);
    return bits;
}
uint64_t mpfr_log_bits(uint64_t x) {
    mpfr_t ln;
    mpfr_init2(ln, 53);
    mpfr_set_d(scratch().operand, zv3::binary64::value_of(x), MPFR_RNDN);
    mpfr_log(ln, scratch().operand, MPFR_RNDN);
    const uint64_t bits = zv3::binary64::bits_of(mpfr_get_d(ln, MPFR_RNDN));
    mpfr_clear(ln);
    return bits;
}

// out = the two's-complement words (highest first) times 2^-unit, exactly.
void set_words(mpfr_t out, const uint64_t* words, int count, int unit) {
    const bool negative = words[0] >> 63;
    mpfr_set_ui(out, 0, MPFR_RNDN);
    for (int k = 0; k < count; ++k) {
        const uint64_t w = negative ? ~words[k] : words[k];
        mpfr_mul_2ui(out, out, 64, MPFR_RNDN);
        mpfr_add_ui(out, out, static_cast<unsigned long>(w), MPFR_RNDN);
    }
    if (negative) {  // -(~a + 1)
        mpfr_add_ui(out, out, 1, MPFR_RNDN);
        mpfr_neg(out, out, MPFR_RNDN);
    }
    mpfr_div_2si(out, out, unit, MPFR_RNDN);
}

// |sum - ln| <= bound (sum and bound exact, ln within 2^-319 of ln x); the
// largest fraction of the bound seen goes into largest.
bool within(const mpfr_t sum, const mpfr_t ln, const mpfr_t bound, double& largest) {
    Scratch& s = scratch();
    mpfr_sub(s.difference, sum, ln, MPFR_RNDN);
    mpfr_abs(s.difference, s.difference, MPFR_RNDN);
    const bool inside = mpfr_cmp(s.difference, bound) <= 0;
    mpfr_div(s.difference, s.difference, bound, MPFR_RNDN);
    largest = std::max(largest, mpfr_get_d(s.difference, MPFR_RNDN));
    return inside;
}

// The distance of ln x from the nearest midpoint, in last places of the
// nearest binary64 below 2^-60 of one?
bool within_2_60_of_midpoint(const mpfr_t ln, uint64_t nearest) {
    const double r = zv3::binary64::value_of(nearest);
    const int exponent = std::ilogb(r);
    mpfr_t m, d;
    mpfr_inits2(exact_bits, m, d, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(m, r, MPFR_RNDN);
    const int side = mpfr_cmp(ln, m) > 0 ? 1 : -1;
    mpfr_set_si_2exp(d, side, exponent - 53, MPFR_RNDN);  // half a last place toward ln x
    mpfr_add(m, m, d, MPFR_RNDN);
    mpfr_sub(d, ln, m, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    const bool near = mpfr_cmp_si_2exp(d, 1, exponent - 52 - 60) <= 0;
    mpfr_clears(m, d, static_cast<mpfr_ptr>(nullptr));
    return near;
}

// Set by --first-failure: stop there.
bool stop_at_first_failure = false;

u128 to_u128(const zv3::FastSum& s) { return u128{s.high} << 64 | s.low; }
zv3::FastSum with_sum(zv3::FastSum s, u128 a) {
    s.high = static_cast<uint64_t>(a >> 64);
    s.low = static_cast<uint64_t>(a);
    return s;
}

// The fast phase's two builds, each held to every check of it below.
constexpr zv3::LogBuild builds[] = {zv3::LogBuild::i386, zv3::LogBuild::sse2};

struct Tally {
    long operands = 0, to_accurate = 0, failures = 0;
    long near_midpoint = 0;  // hard operands within 2^-60 of a last place of a midpoint
    double fast_error = 0, accurate_error = 0;  // the largest |sum - ln x| seen, as a fraction of its bound

    void fail(const std::string& what, uint64_t x, uint64_t got, uint64_t want) {
        if (++failures <= 20)
            std::printf("FAIL %s: ln(%.17g) (0x%016llX) gave 0x%016llX, want 0x%016llX\n", what.c_str(), zv3::binary64::value_of(x),
                        static_cast<unsigned long long>(x), static_cast<unsigned long long>(got),
                        static_cast<unsigned long long>(want));
        if (stop_at_first_failure) {
            std::printf("stopped at the first failure\n");
            std::exit(1);
        }
    }

    // The rounding test on sums moved next to the midpoint nearest the
    // fast sum: at its bound's distance it must send the sum on, at the
    // bound plus 2^-57 of a last place (and 3 units) it must keep it.
    void check_rounding_test_edges(uint64_t x, const zv3::FastSum& s, zv3::LogBuild build, const std::string& of_build) {
        const u128 a = to_u128(s);
        const bool negative = a >> 127;
        const u128 magnitude = negative ? 0 - a : a;
        const int lead = 127 - (magnitude >> 64 ? __builtin_clzll(static_cast<uint64_t>(magnitude >> 64)) : 64);
        const u128 last_place = u128{1} << (lead - 52);
        const u128 midpoint = (magnitude & ~(last_place - 1)) + last_place / 2;
        const u128 further = s.error_bound + 2 + (lead > 109 ? u128{1} << (lead - 109) : 1);
        const struct {
            u128 magnitude;
            bool certain;
        } probes[] = {{midpoint - s.error_bound, false}, {midpoint + s.error_bound, false},
                      {midpoint - further, true},        {midpoint + further, true}};
        for (const auto& p : probes) {
            const zv3::FastLog t = zv3::natural_log_rounding_test(with_sum(s, negative ? 0 - p.magnitude : p.magnitude), build);
            if (t.certain != p.certain)
                fail((p.certain ? "rounding test sent on a sum beyond its bound of a midpoint"
                                : "rounding test kept a sum within its bound of a midpoint") + of_build,
                     x, t.certain, p.certain);
        }
    }

    // Every phase of the library against ln x and its correct rounding.
    void check(uint64_t x, uint64_t want, bool hard = false) {
        Scratch& m = scratch();
        ++operands;
        const zv3::LogResult final = zv3::natural_log_bits(x);
        if (final.bits != want || final.raises != LogException::none) fail("result", x, final.bits, want);
        if (const uint64_t sse2 = zv3::natural_log_ordinary_sse2(x); sse2 != want) fail("result of the SSE2 build", x, sse2, want);
        mpfr_ln(m.ln, x);
        const bool near_midpoint_here = hard && within_2_60_of_midpoint(m.ln, want);
        near_midpoint += near_midpoint_here;

        for (const zv3::LogBuild build : builds) {
            const std::string of_build = build == zv3::LogBuild::sse2 ? " (SSE2 build)" : "";
            const zv3::FastSum fast = zv3::natural_log_fast_sum(x, build);
            const uint64_t fast_words[2] = {fast.high, fast.low};
            set_words(m.sum, fast_words, 2, fast.unit);
            mpfr_set_ui_2exp(m.bound, static_cast<unsigned long>(fast.error_bound), -fast.unit, MPFR_RNDN);
            if (!within(m.sum, m.ln, m.bound, fast_error)) fail("fast sum beyond its bound" + of_build, x, fast.high, fast.error_bound);
            const zv3::FastLog test = zv3::natural_log_rounding_test(fast, build);
            if (test.certain) {
                mpfr_sub(m.low, m.sum, m.bound, MPFR_RNDN);
                mpfr_add(m.high, m.sum, m.bound, MPFR_RNDN);
                if (test.bits != want || nearest_binary64(m.low) != want || nearest_binary64(m.high) != want)
                    fail("rounding test called certain a sum whose bound holds a midpoint" + of_build, x, test.bits, want);
            } else if (build == zv3::LogBuild::i386) {
                ++to_accurate;
            }
            if (near_midpoint_here && test.certain)
                fail("rounding test kept an operand within 2^-60 of a last place of a midpoint" + of_build, x, test.bits, want);
            check_rounding_test_edges(x, fast, build, of_build);
        }

        const zv3::AccurateSum accurate = zv3::natural_log_accurate_sum(x);
        set_words(m.sum, accurate.words, 3, 180);
        mpfr_set_ui_2exp(m.bound, static_cast<unsigned long>(accurate.error_bound), -180, MPFR_RNDN);
        if (!within(m.sum, m.ln, m.bound, accurate_error)) fail("accurate sum beyond its bound", x, accurate.words[0], accurate.error_bound);
        mpfr_abs(m.difference, m.ln, MPFR_RNDN);
        mpfr_div_2ui(m.difference, m.difference, 119, MPFR_RNDN);
        if (mpfr_cmp(m.bound, m.difference) >= 0) fail("accurate bound not below 2^-119 |ln x|", x, accurate.error_bound, 0);
        const uint64_t rounded = zv3::natural_log_accurate(x);
        if (rounded != want) fail("accurate phase", x, rounded, want);
    }
    void check(uint64_t x) { check(x, mpfr_log_bits(x)); }
};

// The rule's special operands: result bits and exception.
void check_special_operands(Tally& t) {
    struct Case {
        uint64_t x, want;
        LogException raises;
    };
    const Case cases[] = {
        {0, 0xFFF0000000000000ull, LogException::zero_divide},                   // +0: -inf
        {0x8000000000000000ull, 0xFFF0000000000000ull, LogException::zero_divide},  // -0: -inf
        {one, 0, LogException::none},                                              // ln 1 = +0
        {infinity, infinity, LogException::none},
        {0xFFF0000000000000ull, 0xFFF8000000000000ull, LogException::invalid},  // -inf: the default NaN
        {0xBFF0000000000000ull, 0xFFF8000000000000ull, LogException::invalid},  // -1
        {0x8000000000000001ull, 0xFFF8000000000000ull, LogException::invalid},  // the negative subnormal
        {0x7FF8000000000123ull, 0x7FF8000000000123ull, LogException::none},     // quiet NaNs unchanged
        {0xFFF8000000000000ull, 0xFFF8000000000000ull, LogException::none},
        {0x7FF0000000000001ull, 0x7FF8000000000001ull, LogException::invalid},  // signalling NaNs made quiet
        {0xFFF4000000000000ull, 0xFFFC000000000000ull, LogException::invalid},
    };
    for (const Case& c : cases) {
        ++t.operands;
        const zv3::LogResult r = zv3::natural_log_bits(c.x);
        if (r.bits != c.want || r.raises != c.raises) t.fail("special operand", c.x, r.bits, c.want);
    }
}

// The hard operands: their table results are MPFR's, and the library
// gives them.
void check_hard_operands(Tally& t) {
    for (const NaturalLogHardOperand& h : natural_log_hard_operands) {
        const uint64_t want = mpfr_log_bits(h.x);
        if (want != h.ln_x) t.fail("the hard operand table itself", h.x, h.ln_x, want);
        t.check(h.x, want, true);
    }
}

// The operands whose fast result alone is wrong: their table results are
// MPFR's, the library gives them, and each is what the table says, an
// operand the rounding test sends on whose fast sum rounds otherwise.
void check_fast_wrong_operands(Tally& t) {
    for (const NaturalLogHardOperand& h : natural_log_fast_wrong_operands) {
        const uint64_t want = mpfr_log_bits(h.x);
        if (want != h.ln_x) t.fail("the table of operands whose fast result is wrong itself", h.x, h.ln_x, want);
        for (const zv3::LogBuild build : builds) {
            const zv3::FastLog fast = zv3::natural_log_rounding_test(zv3::natural_log_fast_sum(h.x, build), build);
            if (fast.certain || fast.bits == want) t.fail("an operand whose fast result should be wrong", h.x, fast.bits, want);
        }
        t.check(h.x, want, true);
    }
}

// Operands by family: next to 1, powers of two, the edges of binary64.
void check_families(Tally& t) {
    for (uint64_t k = 1; k <= 100000; ++k) {  // 1 + k steps and 1 - k steps
        t.check(one + k);
        t.check(one - k);
    }
    for (uint64_t e = 1; e < zv3::binary64::max_biased; ++e)  // powers of two, normal (1 is a special operand)
        if (e != zv3::binary64::bias) t.check(e << zv3::binary64::fraction_bits);
    for (int k = 0; k < 52; ++k) t.check(uint64_t{1} << k);  // and subnormal
    for (int k = 1; k <= 52; ++k)  // 1 + or - 2^-k and their neighbours, where the sum changes method
        for (uint64_t edge : {one + (uint64_t{1} << (52 - k)), one - (uint64_t{1} << (53 - k))})
            for (uint64_t x = edge - 3; x <= edge + 3; ++x)
                if (x != one) t.check(x);
    for (uint64_t k = 0; k < 1000; ++k) {
        t.check(1 + k);                    // the smallest subnormals
        t.check(smallest_normal - 1 - k);  // the largest ones
        t.check(smallest_normal + k);      // the smallest normals
        t.check(largest - k);              // the largest numbers
        t.check(0x3FF6A09E667F3BCDull - 500 + k);  // around sqrt(2), where the table folds
    }
}

// Where the reduced operand is largest: next to the edges of the fast
// phase's second step, z1 = (j +- 1/2) 2^-13 for each row of the first.
void check_second_step_edges(Tally& t) {
    namespace table = zv3::natural_log_table;
    for (int row = 0; row < 128; ++row) {
        const double low = 1 + row / 128.0, high = 1 + (row + 1) / 128.0;
        for (int half = -129; half <= 129; half += 2) {
            const double m = (1 + half * 0x1p-14) * 2048.0 / table::reciprocal[row];
            if (m < low || m >= high) continue;
            for (int e : {0, 1, zv3::binary64::min_exponent, 1000})
                for (int step = -1; step <= 1; ++step) t.check(zv3::binary64::bits_of(std::ldexp(m, e)) + step);
        }
    }
}

// How often the rounding test sent operands of a family on.
void say_rarity(const char* family, const Tally& before, const Tally& after) {
    const long operands = after.operands - before.operands, on = after.to_accurate - before.to_accurate;
    std::printf("  %s: %ld operands, %ld to the accurate phase (1 in %.0f)\n", family, operands, on,
                on ? static_cast<double>(operands) / on : 0.0);
}

// Random operands: every binade alike, next to 1, subnormals.
void check_random(Tally& t, long count) {
    std::mt19937_64 random(20261215);
    Tally before = t;
    for (long n = 0; n < count; ++n) {
        const uint64_t x = random() >> 1;
        if (x != 0 && x < infinity) t.check(x);
    }
    say_rarity("random, every binade alike", before, t);
    before = t;
    for (long n = 0; n < count; ++n) {
        const uint64_t steps = 1 + (random() >> (12 + random() % 52));  // up to 2^52 steps
        t.check(random() & 1 ? one + steps : one - steps);
    }
    say_rarity("random, next to 1 (1 + or - up to 2^52 steps)", before, t);
    before = t;
    for (long n = 0; n < count / 10; ++n) t.check(1 + (random() >> 12));
    say_rarity("random subnormals", before, t);
}

}  // namespace

int main(int argc, char** argv) {
    RunOptions run;
    if (argc > 2 || !read_run_option(argc == 2 ? argv[1] : nullptr, &run)) {
        std::fprintf(stderr, "usage: natural_log_mpfr [--long|--first-failure]\n");
        return 2;
    }
    stop_at_first_failure = run.first_failure;
    Tally t;
    check_special_operands(t);
    Tally before = t;
    check_hard_operands(t);
    check_fast_wrong_operands(t);
    say_rarity("hard operands, and those whose fast result alone is wrong", before, t);
    std::printf("  hard operands within 2^-60 of a last place of a midpoint (each must go on): %ld\n", t.near_midpoint);
    before = t;
    check_families(t);
    say_rarity("1 + or - k steps, powers of two, the edges (midpoints are common next to 1)", before, t);
    before = t;
    check_second_step_edges(t);
    say_rarity("next to the second step's edges", before, t);
    check_random(t, run.long_run ? 10'000'000 : 100'000);
    std::printf("  the largest error seen: %.3g of the fast sum's bound, %.3g of the accurate sum's\n", t.fast_error,
                t.accurate_error);
    std::printf("natural_log_mpfr: %ld operands, %ld failures\n", t.operands, t.failures);
    return t.failures == 0 ? 0 : 1;
}
