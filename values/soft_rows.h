// The export table's row expressions in the software x87 (soft_x87.h): the
// same words as the x87 path (numeric.h, frame/block.h), so that a row read
// with soft operands runs each of its steps as the x87 would, in integer
// code.  Plain C++, for the library and for native tests.
#pragma once

#include <cstdint>

#include "values/soft_x87.h"

namespace zv3 {
namespace soft {

// A value in a register of the unit that computes it.
struct Real {
    Extended x;
    Unit* unit;
};

// A 32-bit integer operand of a row, and the unit that converts it where
// the row takes it as a real.
struct Integer {
    int32_t value;
    Unit* unit;
    operator int32_t() const { return value; }
};

inline Real operator+(Real a, Real b) { return {a.unit->add(a.x, b.x), a.unit}; }
inline Real operator-(Real a, Real b) { return {a.unit->subtract(a.x, b.x), a.unit}; }
inline Real operator*(Real a, Real b) { return {a.unit->multiply(a.x, b.x), a.unit}; }
inline Real operator/(Real a, Real b) { return {a.unit->divide(a.x, b.x), a.unit}; }

// A binary64 constant of a row (10.0, 1000.0) in a register: exact.
inline Real constant(double value, Unit* unit) {
    uint64_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    return {unit->load(bits), unit};
}
inline Real operator*(double a, Real b) { return constant(a, b.unit) * b; }
inline Real operator/(Real a, double b) { return a / constant(b, a.unit); }

// The operands of a row, read from its block and loaded as the x87 loads
// them (a binary64 with fld, an integer with fild where a row converts it).
struct Operands {
    Unit* unit;

    template <int K, class Block>
    Real real(const Block& b) const {
        return {unit->load(uint64_t{b.w[K]} | uint64_t{b.w[K + 1]} << 32), unit};
    }
    template <int K, class Block>
    Integer int32(const Block& b) const {
        return {static_cast<int32_t>(b.w[K]), unit};
    }
    template <int K, class Block>
    int64_t int64(const Block& b) const {
        return static_cast<int64_t>(uint64_t{b.w[K]} | uint64_t{b.w[K + 1]} << 32);
    }
};

// The x87 path's primitives (numeric.h), step for step.
inline Real to_real(Integer i) { return {i.unit->load(i.value), i.unit}; }
inline Real fabs(Real x) { return {{x.x.significand, static_cast<uint16_t>(x.x.sign_exponent & 0x7FFF)}, x.unit}; }
inline Real larger_of(Real a, Real b) { return a.unit->greater(a.x, b.x) ? a : b; }
inline Real smaller_of(Real a, Real b) { return a.unit->greater(b.x, a.x) ? a : b; }
Real round_to_places(Real x, Integer places);

// The result of a row as the library hands it back: rounded to nearest
// binary64, with the flags of that store.
inline uint64_t nearest_binary64(Real x) { return x.unit->store_nearest(x.x); }

}  // namespace soft
}  // namespace zv3
