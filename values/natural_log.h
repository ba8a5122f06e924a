// ln x correctly rounded to the nearest binary64, worked out with 32- and
// 64-bit integer operations only: no floating-point instruction, so the
// caller's control word and the machine's floating-point unit play no part
// and every x86 (and any other machine) gives the same bits.  Plain C++,
// with a second build of the fast phase in SSE2's integer instructions on
// x86 (no SSE2 floating-point instruction, so the MXCSR plays no part
// either): the same source builds for the build machine's own checks.
#pragma once

#include <cstdint>

#include "values/bits.h"

namespace zv3 {

// The exception a logarithm's rule raises for its operand.
enum class LogException { none, invalid, zero_divide };

struct LogResult {
    uint64_t bits;  // the binary64 result
    LogException raises;
};

// ln of the binary64 with these bits: ln 1 = +0, ln +-0 = -inf (zero
// divide), ln of a number below zero (-inf too) = the default NaN
// 0xFFF8000000000000 (invalid), ln +inf = +inf, a quiet NaN comes back
// unchanged and a signalling one quiet (invalid).  Subnormals are ordinary
// operands.  Nothing else raises anything.
LogResult natural_log_bits(uint64_t x);

// The operands that are not special: positive, finite and not 1.  One
// cheap test: a high word from 1 to that of the largest number, and not 1
// (the subnormals below 2^-1042, high word 0, go the special way and are
// found ordinary there).
constexpr bool is_ordinary_log_operand(uint64_t x) {
    return static_cast<uint32_t>(x >> 32) - 1 < 0x7FEFFFFFu && x != binary64::one;
}

// ln x for an ordinary x (positive, finite, not 1), correctly rounded: two
// builds of the same steps, one in i386's instructions and one that uses
// SSE2's integer instructions, with the same bits.  natural_log_ordinary
// is the one the library uses: the i386 one until the load picks
// (natural_log_pick_build).
uint64_t natural_log_ordinary_i386(uint64_t x);
uint64_t natural_log_ordinary_sse2(uint64_t x);  // x86 only, and only where CPUID says SSE2
extern uint64_t (*natural_log_ordinary)(uint64_t x);
void natural_log_pick_build();  // at load: the SSE2 build where the processor has SSE2

// The two builds of the fast phase (natural_log_ordinary below).
enum class LogBuild { i386, sse2 };

// The two phases, for a positive finite x other than 1, each as the sum it
// rounds, so that its error can be checked against the bound it states.

// The fast phase's sum: ln x lies within error_bound units of
// (high 2^64 + low) units, a unit being 2^-unit and the sum a 128-bit
// two's-complement number (the library keeps 96 bits of it: the rounding
// test takes a sum that fits them).
struct FastSum {
    uint64_t high, low;
    int unit;
    uint64_t error_bound;
};
FastSum natural_log_fast_sum(uint64_t x, LogBuild build = LogBuild::i386);

// The rounding test: the sum rounded to nearest binary64, and whether every
// number within the sum's error bound (and 2^-60 of a last place more)
// rounds the same way, so that ln x certainly does.
struct FastLog {
    uint64_t bits;
    bool certain;
};
FastLog natural_log_rounding_test(const FastSum& sum, LogBuild build = LogBuild::i386);

// The accurate phase's sum: ln x lies within error_bound units of the
// 192-bit two's-complement number words (highest word first) in units of
// 2^-180; close enough to round right for every x.
struct AccurateSum {
    uint64_t words[3];
    uint64_t error_bound;
};
AccurateSum natural_log_accurate_sum(uint64_t x);
uint64_t natural_log_accurate(uint64_t x);  // that sum rounded to nearest

}  // namespace zv3
