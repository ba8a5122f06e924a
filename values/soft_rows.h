// The export table's real rows for the software x87 (soft_x87.h).  A row
// read with symbolic operands becomes a short program of x87 steps, made
// by the compiler from the row itself; run() works it out on a block in the
// software x87, step for step as the x87 path (frame/block.h,
// values/numeric.h) does on the x87.  Plain C++, for the library and for
// native tests.
#pragma once

#include <cstdint>

#include "values/soft_x87.h"

namespace zv3 {
namespace soft {

// A row's steps for a stack machine, last step last.
struct Program {
    enum Step : uint8_t {
        load_real,     // then the word of a binary64 operand: fld
        load_integer,  // then the word of a 32-bit integer operand: fild
        load_constant, // then 8 bytes of a binary64, low byte first: fld
        add, subtract, multiply, divide,  // st(1) op st(0): the row's order
        absolute,      // fabs
        larger_of,     // a > b ? a : b, compared as fcomi does
        smaller_of,    // a < b ? a : b
        round_to_places,  // then the word of the number of places
    };
    uint8_t length = 0;
    uint8_t code[15] = {};  // the longest row takes 15 bytes

    constexpr Program then(uint8_t step) const {
        Program p = *this;
        p.code[p.length++] = step;
        return p;
    }
    constexpr Program then(const Program& more) const {
        Program p = *this;
        for (int i = 0; i < more.length; ++i) p.code[p.length++] = more.code[i];
        return p;
    }
};

// A 32-bit integer operand of a row, by its word.
struct IntegerOperand {
    uint8_t word;
};

// The operands of a row as the steps that load them.
struct Symbolic {
    template <int K, class Block>
    constexpr Program real(const Block&) const { return Program{}.then(Program::load_real).then(K); }
    template <int K, class Block>
    constexpr IntegerOperand int32(const Block&) const { return {K}; }
};

constexpr Program constant(double value) {
    const uint64_t bits = __builtin_bit_cast(uint64_t, value);
    Program p = Program{}.then(Program::load_constant);
    for (int i = 0; i < 8; ++i) p = p.then(static_cast<uint8_t>(bits >> (8 * i)));
    return p;
}

constexpr Program operator+(const Program& a, const Program& b) { return a.then(b).then(Program::add); }
constexpr Program operator-(const Program& a, const Program& b) { return a.then(b).then(Program::subtract); }
constexpr Program operator*(const Program& a, const Program& b) { return a.then(b).then(Program::multiply); }
constexpr Program operator/(const Program& a, const Program& b) { return a.then(b).then(Program::divide); }
constexpr Program operator*(double a, const Program& b) { return constant(a) * b; }
constexpr Program operator/(const Program& a, double b) { return a / constant(b); }
constexpr Program to_real(IntegerOperand i) { return Program{}.then(Program::load_integer).then(i.word); }
constexpr Program fabs(const Program& x) { return x.then(Program::absolute); }
constexpr Program larger_of(const Program& a, const Program& b) { return a.then(b).then(Program::larger_of); }
constexpr Program smaller_of(const Program& a, const Program& b) { return a.then(b).then(Program::smaller_of); }
constexpr Program round_to_places(const Program& x, IntegerOperand places) {
    return x.then(Program::round_to_places).then(places.word);
}

// The row's result for a block under the unit's setting, rounded to
// nearest binary64 as the library hands it back; the unit holds the flags
// of every step and of that rounding.
uint64_t run(const Program& program, const uint32_t* words, Unit& unit);

}  // namespace soft
}  // namespace zv3
