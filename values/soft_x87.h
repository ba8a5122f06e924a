// The x87's arithmetic in integer code, for the settings this machine's x87
// does not honour (an emulator that rounds binary64 loads at precision 24,
// or keeps only 64 bits of the 80).  Each operation gives what a real x87
// gives under a precision and rounding setting with every exception
// masked: the result rounded once to the setting's precision in its
// direction, with the 15-bit exponent range and the extended format's
// denormals, the NaN rules of the x87, and the exception flags the
// instruction raises.  Plain C++: no x87 instruction, no C runtime.
#pragma once

#include <cstdint>

#include "values/bits.h"
#include "values/x87_setting.h"

namespace zv3 {
namespace soft {

// An x87 register, as fstpt writes it (values/bits.h).
using Extended = extended::Register;

// The precision and rounding-control fields of a control word.
struct Setting {
    Precision precision;
    Rounding rounding;
};
constexpr Setting setting_of(uint16_t control_word) { return {precision_of(control_word), rounding_of(control_word)}; }

// floor of a binary64, on its bits: -0 stays -0, infinities and NaNs pass
// through.  No flag: a store of a whole number.
uint64_t floor_binary64(uint64_t bits);

// An x87 unit under one setting.  Every operation adds the flags it
// raises to flags (flag:: bits).
class Unit {
public:
    explicit Unit(Setting setting) : setting_(setting) {}

    uint16_t flags = 0;

    // fld of a binary64: exact (extended::widened, with the flags);
    // invalid for a signalling NaN (made quiet), denormal for a subnormal.
    Extended load(uint64_t binary64);
    // fild of a 32-bit integer: exact.
    Extended load(int32_t integer);

    // fadd, fsub, fmul, fdiv with a in st(0) and b in st(1), the result
    // rounded to the setting.
    Extended add(Extended a, Extended b);
    Extended subtract(Extended a, Extended b);
    Extended multiply(Extended a, Extended b);
    Extended divide(Extended a, Extended b);

    // a > b as fcomi compares (invalid for any NaN), and as fucomi does
    // (invalid for a signalling NaN only); false when unordered.
    bool greater(Extended a, Extended b) { return compare_greater(a, b, true); }
    bool quiet_greater(Extended a, Extended b) { return compare_greater(a, b, false); }

    // fst to binary64, rounded in the setting's direction, and rounded to
    // nearest whatever the setting (the library's hand-back of a result).
    uint64_t store(Extended x);
    uint64_t store_nearest(Extended x);

private:
    Setting setting_;
    Extended add_signed(Extended a, Extended b, bool negate_b);
    bool compare_greater(Extended a, Extended b, bool signalling);
};

}  // namespace soft
}  // namespace zv3
