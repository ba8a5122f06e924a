// ln x correctly rounded to the nearest binary64, worked out with 32- and
// 64-bit integer operations only: no floating-point instruction, so the
// caller's control word and the machine's floating-point unit play no part
// and every x86 (and any other machine) gives the same bits.  Plain C++:
// the same source builds for the build machine's own checks.
#pragma once

#include <cstdint>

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
FastSum natural_log_fast_sum(uint64_t x);

// The rounding test: the sum rounded to nearest binary64, and whether every
// number within the sum's error bound (and 2^-60 of a last place more)
// rounds the same way, so that ln x certainly does.
struct FastLog {
    uint64_t bits;
    bool certain;
};
FastLog natural_log_rounding_test(const FastSum& sum);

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
