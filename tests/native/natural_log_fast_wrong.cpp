// Writes tools/reference/natural_log_fast_wrong_operands.h: binary64
// operands whose logarithm the fast phase alone rounds wrong, so that only
// the accurate phase gives the right result, with the correctly rounded
// logarithm of each (MPFR).
//
//   build/native/natural_log_fast_wrong [THREADS] > tools/reference/natural_log_fast_wrong_operands.h
//
// The fast sum is wrong only where ln x lies nearer a midpoint than the
// sum's error, and that error is a fixed number of the sum's units, so it
// is largest against a last place where |ln x| is smallest for the unit:
// - next to 1 with |z| in [2^-15, 2^-14) (the near-1 sum's bound is some
//   2^18 of its units, 2^-23 of a last place, at its largest there): the
//   first 2^27 operands above 1 + 2^-15, and the 2^27 above 1 - 2^-14;
// - the ordinary sum where its first step keeps r1 = 1 and its second does
//   not, |ln x| from 2^-14, the smallest logarithm of that sum, where its
//   bound is about 2^-14 of a last place: the first 2^21 operands above
//   1 + 2^-14, and the 2^21 below 1 - 2^-14.
// Elsewhere the ordinary sum's bound is below 2^-20 of a last place (2^-38
// for the subnormals, whose |ln x| > 708), so that the ranges above hold
// the operands where the fast phase alone is most often wrong.
//
// Each operand runs the library's fast sum and rounding test
// (values/natural_log.cpp, built for this machine); an uncertain one is
// kept when the fast result differs from the accurate phase's and MPFR
// agrees with the accurate phase.  Progress goes to standard error.
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "values/bits.h"
#include "values/natural_log.h"

namespace {

constexpr uint64_t one = zv3::binary64::one;

struct Range {
    const char* name;
    uint64_t first, count;  // the binary64 bit patterns first .. first + count - 1
};

// 1 + 2^-15 is one + 2^37 steps of 2^-52; 1 - 2^-14 is one - 2^39 steps of
// 2^-53 below 1.
const Range ranges[] = {
    {"next to 1, 1 + 2^-15 and above", one + (uint64_t{1} << 37), uint64_t{1} << 27},
    {"next to 1, 1 - 2^-14 and above", one - (uint64_t{1} << 39) + 1, uint64_t{1} << 27},
    {"ordinary, 1 + 2^-14 and above", one + (uint64_t{1} << 38), uint64_t{1} << 21},
    {"ordinary, 1 - 2^-14 and below", one - (uint64_t{1} << 39) - (uint64_t{1} << 21), uint64_t{1} << 21},
};

uint64_t mpfr_log_bits(uint64_t x) {
    mpfr_t operand, ln;
    mpfr_init2(operand, 53);
    mpfr_init2(ln, 53);
    mpfr_set_d(operand, zv3::binary64::value_of(x), MPFR_RNDN);
    mpfr_log(ln, operand, MPFR_RNDN);
    const uint64_t bits = zv3::binary64::bits_of(mpfr_get_d(ln, MPFR_RNDN));
    mpfr_clears(operand, ln, static_cast<mpfr_ptr>(nullptr));
    return bits;
}

struct Found {
    uint64_t x, ln_x, fast;
    const char* range;
};

}  // namespace

int main(int argc, char** argv) {
    const unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
    if (argc > 2 || threads == 0) {
        std::fprintf(stderr, "usage: natural_log_fast_wrong [THREADS]\n");
        return 2;
    }
    std::vector<Found> found;
    std::mutex lock;
    uint64_t searched = 0;
    for (const Range& range : ranges) {
        constexpr uint64_t chunk = uint64_t{1} << 26;
        std::atomic<uint64_t> next{0};
        const auto work = [&] {
            for (uint64_t start; (start = next.fetch_add(chunk)) < range.count;) {
                const uint64_t end = std::min(start + chunk, range.count);
                for (uint64_t k = start; k < end; ++k) {
                    const uint64_t x = range.first + k;
                    const zv3::FastLog fast = zv3::natural_log_rounding_test(zv3::natural_log_fast_sum(x));
                    if (fast.certain) continue;
                    const uint64_t accurate = zv3::natural_log_accurate(x);
                    if (accurate == fast.bits) continue;
                    const uint64_t want = mpfr_log_bits(x);
                    const std::lock_guard<std::mutex> hold(lock);
                    if (want != accurate) {
                        std::fprintf(stderr, "the accurate phase is wrong at 0x%016llX\n", static_cast<unsigned long long>(x));
                        std::exit(1);
                    }
                    found.push_back({x, want, fast.bits, range.name});
                    std::fprintf(stderr, "found 0x%016llX (%s)\n", static_cast<unsigned long long>(x), range.name);
                }
                if ((end & ((uint64_t{1} << 32) - 1)) == 0) {
                    const std::lock_guard<std::mutex> hold(lock);
                    std::fprintf(stderr, "%s: 2^32 more searched\n", range.name);
                }
            }
        };
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
        for (std::thread& t : pool) t.join();
        searched += range.count;
        std::fprintf(stderr, "%s: done\n", range.name);
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.x < b.x; });

    std::printf("// Binary64 operands whose logarithm the fast phase alone rounds wrong: only\n"
                "// the accurate phase gives the right result.  With the correctly rounded\n"
                "// logarithm of each (MPFR).  Made by tests/native/natural_log_fast_wrong.cpp\n"
                "// (it names the ranges searched, %llu operands, and why there):\n"
                "//   build/native/natural_log_fast_wrong > tools/reference/natural_log_fast_wrong_operands.h\n"
                "#pragma once\n\n#include \"reference/natural_log_hard_operands.h\"\n\n"
                "// x, ln x rounded to nearest; the comment gives x, the range it was found in\n"
                "// and the fast phase's wrong result.\n"
                "constexpr NaturalLogHardOperand natural_log_fast_wrong_operands[] = {\n",
                static_cast<unsigned long long>(searched));
    for (const Found& f : found)
        std::printf("    {0x%016llX, 0x%016llX},  // %.17g, %s, fast 0x%016llX\n", static_cast<unsigned long long>(f.x),
                    static_cast<unsigned long long>(f.ln_x), zv3::binary64::value_of(f.x), f.range,
                    static_cast<unsigned long long>(f.fast));
    std::printf("};\n");
    return 0;
}
