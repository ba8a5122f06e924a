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

// Its two phases, for a positive finite x other than 1.  The fast one is
// right whenever its rounding test finds it certain, and it is for all but
// about one random operand in 2^24 (and a few next to 1 whose logarithms
// lie nearly on a midpoint, such as 1 - 2^-52); the accurate one is right
// for every x.
struct FastLog {
    uint64_t bits;
    bool certain;
};
FastLog natural_log_fast(uint64_t x);
uint64_t natural_log_accurate(uint64_t x);

}  // namespace zv3
