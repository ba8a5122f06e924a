// The words every program uses for the x87's flags, its exceptions and its
// settings: zv3call, zv3verify and its replay, zv3bench, zv3trace.dll and
// the suite's native checks all say them so.  Header-only and
// freestanding (constants only); the bit fields themselves are
// values/x87_setting.h's.
#pragma once

#include <cstdint>

#include "values/x87_setting.h"

namespace x87_names {

// The six exception flags by their bit (0 invalid operation .. 5
// precision), as the status word holds them.
inline constexpr const char* flags[6] = {
    "invalid operation", "denormal operand", "zero divide", "overflow", "underflow", "precision (inexact)",
};

// The name of one flag (one bit of zv3::flag).
constexpr const char* flag(uint16_t one_flag) {
    for (int bit = 0; bit < 6; ++bit)
        if (one_flag == (1u << bit)) return flags[bit];
    return "no single flag";
}

// The code Windows gives the trap of each flag's exception
// (STATUS_FLOAT_*), by bit; and the stack fault's, an invalid operation on
// a full or empty x87 stack.
inline constexpr uint32_t trap_codes[6] = {0xC0000090, 0xC000008D, 0xC000008E, 0xC0000091, 0xC0000093, 0xC000008F};
inline constexpr uint32_t stack_fault_code = 0xC0000092;

constexpr uint32_t trap_code(uint16_t one_flag) {
    for (int bit = 0; bit < 6; ++bit)
        if (one_flag == (1u << bit)) return trap_codes[bit];
    return 0;
}

// The flag whose trap a code is (the stack fault's: invalid operation); 0
// for a code that is no x87 trap.
constexpr uint16_t flag_of_trap(uint32_t code) {
    for (int bit = 0; bit < 6; ++bit)
        if (code == trap_codes[bit]) return static_cast<uint16_t>(1u << bit);
    return code == stack_fault_code ? zv3::flag::invalid : 0;
}

// A trap's name: "x87 " and its flag's name, or "x87 stack fault".
inline constexpr const char trap_prefix[] = "x87 ";
inline constexpr const char stack_fault[] = "stack fault";

// The settings' words: "precision 53, to nearest".
inline constexpr const char precision[] = "precision ";
inline constexpr const char* roundings[4] = {"to nearest", "rounding down", "rounding up", "rounding towards zero"};

constexpr const char* rounding(uint16_t control_word) { return roundings[static_cast<int>(zv3::rounding_of(control_word))]; }

// A control word as the programs show it: "cw 0x" and four hex digits.
inline constexpr const char control_word_prefix[] = "cw 0x";

}  // namespace x87_names
