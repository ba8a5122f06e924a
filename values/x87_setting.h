// The x87's setting and its exception flags, as its control and status
// words hold them: the one place these bit fields are spelled out, for the
// library and for the programs that judge it (facts of the x87's format,
// not of anyone's arithmetic).  Plain C++, freestanding.
//
// The control word: bits 0-5 mask the six exceptions, bits 8-9 select the
// precision (00 24 bits, 10 53 bits, 11 64 bits; the reserved 01 runs at 64
// bits), bits 10-11 the rounding direction.  The status word: bits 0-5 the
// flags, 6 the stack fault, 7 the error summary, 11-13 TOP, 15 busy.  And
// the layout of the state fnstenv and fnsave write.
#pragma once

// The two facts assembly needs (tools/trace/forward.S, which merges the
// host's flags into the state it saved), as plain defines that the C++
// below checks.
#define ZV3_X87_FLAGS 0x3F            // the six flags of the status word
#define ZV3_X87_STATE_STATUS_WORD 4   // its offset in the saved state

#ifndef __ASSEMBLER__

#include <cstdint>

namespace zv3 {

// The six exception flags, as the status word holds them; the control
// word's masks take the same bits.
namespace flag {
constexpr uint16_t invalid = 0x01;
constexpr uint16_t denormal = 0x02;  // a denormal operand
constexpr uint16_t zero_divide = 0x04;
constexpr uint16_t overflow = 0x08;
constexpr uint16_t underflow = 0x10;
constexpr uint16_t inexact = 0x20;  // the precision flag
constexpr uint16_t all = 0x3F;
}  // namespace flag

// The control word's fields: the exception masks (flag:: bits), bit 6
// (reserved, read back as set), the precision and the rounding direction.
namespace control {
constexpr uint16_t masks = flag::all;
constexpr uint16_t reserved_bit = 0x40;
constexpr int precision_shift = 8;
constexpr uint16_t precision_field = 3u << precision_shift;
constexpr int rounding_shift = 10;
constexpr uint16_t rounding_field = 3u << rounding_shift;
}  // namespace control

// The rounding-control field's four directions, by their field values.
enum class Rounding : uint8_t { to_nearest = 0, down = 1, up = 2, towards_zero = 3 };

// The precisions the precision field selects, in bits: 00 24, 10 53, 11
// 64 (the reserved 01 also runs at 64).
enum Precision : int { single_precision = 24, double_precision = 53, extended_precision = 64 };

// The precision field's value of a precision, and the reserved value.
constexpr unsigned precision_field_of(Precision precision) {
    return precision == single_precision ? 0u : precision == double_precision ? 2u : 3u;
}
constexpr unsigned reserved_precision_field = 1;

// The control word's precision and rounding fields together, (cw >> 8) & 15:
// one index for each of the sixteen settings, for tables of one bit a
// setting.
constexpr unsigned setting_index(uint16_t control_word) { return (control_word >> control::precision_shift) & 15u; }

// The precision the control word selects.
constexpr Precision precision_of(uint16_t control_word) {
    const unsigned field = (control_word & control::precision_field) >> control::precision_shift;
    return field == 0 ? single_precision : field == 2 ? double_precision : extended_precision;
}

constexpr Rounding rounding_of(uint16_t control_word) {
    return static_cast<Rounding>((control_word & control::rounding_field) >> control::rounding_shift);
}

// The same control word with its precision field, or its rounding field,
// set to another value.
constexpr uint16_t with_precision_field(uint16_t control_word, unsigned field) {
    return static_cast<uint16_t>((control_word & ~control::precision_field) | field << control::precision_shift);
}
constexpr uint16_t with_precision(uint16_t control_word, Precision precision) {
    return with_precision_field(control_word, precision_field_of(precision));
}
constexpr uint16_t with_rounding(uint16_t control_word, Rounding rounding) {
    return static_cast<uint16_t>((control_word & ~control::rounding_field) |
                                 static_cast<unsigned>(rounding) << control::rounding_shift);
}

// The control word of a precision and a rounding direction with every
// exception masked (and bit 6, reserved, set as fnstcw reads it).
constexpr uint16_t masked_control_word(Precision precision, Rounding rounding) {
    return with_rounding(with_precision(control::masks | control::reserved_bit, precision), rounding);
}

// The twelve settings with every exception masked, precision 53, 64 and
// 24 in turn, each under the four rounding directions.
inline constexpr uint16_t all_settings[] = {
    0x027F, 0x067F, 0x0A7F, 0x0E7F,  // 53 bits: nearest, down, up, towards zero
    0x037F, 0x077F, 0x0B7F, 0x0F7F,  // 64 bits
    0x007F, 0x047F, 0x087F, 0x0C7F,  // 24 bits
};
static_assert(all_settings[1] == masked_control_word(double_precision, Rounding::down) &&
                  all_settings[4] == masked_control_word(extended_precision, Rounding::to_nearest) &&
                  all_settings[11] == masked_control_word(single_precision, Rounding::towards_zero),
              "the settings as masked_control_word spells them");

// The four settings of the reserved precision field 01 under the four
// rounding directions, every exception masked: the x87 runs them at 64
// bits (measured on this project's AMD EPYC, from a 64-bit process and
// through Wine), so the library serves and the checks judge them as 11.
inline constexpr uint16_t reserved_precision_settings[] = {0x017F, 0x057F, 0x097F, 0x0D7F};
static_assert(reserved_precision_settings[3] ==
                  with_precision_field(masked_control_word(extended_precision, Rounding::towards_zero),
                                       reserved_precision_field),
              "the reserved field's settings as the fields spell them");

// The status word: the six flags (flag:: bits), the stack fault (with
// invalid operation), the error summary and busy bits an unmasked flag
// sets (the next waiting instruction then traps), and TOP, the register
// that is st(0).
namespace status {
constexpr uint16_t stack_fault = 0x40;
constexpr uint16_t error_summary = 0x80;
constexpr uint16_t busy = 0x8000;
constexpr int top_shift = 11;
constexpr unsigned top_of(uint16_t status_word) { return (status_word >> top_shift) & 7u; }
}  // namespace status

// The x87 state as fnstenv and fnsave write it (32-bit protected mode):
// the 28-byte environment, then, for fnsave, the eight registers from
// st(0) up, 10 bytes each, as fstpt writes one.  fldenv and frstor read
// the same.
struct Environment {
    uint16_t control_word, unused_1;
    uint16_t status_word, unused_2;
    uint16_t tag_word, unused_3;  // two bits a register (11: empty), by physical register
    uint32_t instruction_offset;  // of the last non-control instruction
    uint16_t instruction_selector, opcode;
    uint32_t operand_offset;
    uint16_t operand_selector, unused_4;
};
static_assert(sizeof(Environment) == 28, "fnstenv's 32-bit layout");

struct SavedState {
    Environment environment;
    uint8_t registers[8][10];  // st(0) .. st(7)
};
static_assert(sizeof(SavedState) == 108, "fnsave's 32-bit layout");

static_assert(flag::all == ZV3_X87_FLAGS && __builtin_offsetof(SavedState, environment.status_word) ==
                                             ZV3_X87_STATE_STATUS_WORD,
              "the defines for assembly");

// The tag of physical register i in a tag word: 3 when it is empty.
constexpr unsigned tag_of(uint16_t tag_word, unsigned i) { return (tag_word >> (2 * i)) & 3u; }
constexpr unsigned empty_tag = 3;

}  // namespace zv3

#endif  // __ASSEMBLER__
