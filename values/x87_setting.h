// The x87's setting and its exception flags, as its control and status
// words hold them: the one place these bit fields are spelled out, for the
// library and for the programs that judge it (facts of the x87's format,
// not of anyone's arithmetic).  Plain C++, freestanding.
//
// The control word: bits 0-5 mask the six exceptions, bits 8-9 select the
// precision (00 24 bits, 10 53 bits, 11 64 bits; the reserved 01 runs at 64
// bits), bits 10-11 the rounding direction.
#pragma once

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

// The rounding-control field's four directions, by their field values.
enum class Rounding : uint8_t { to_nearest = 0, down = 1, up = 2, towards_zero = 3 };

// The control word's precision and rounding fields together, (cw >> 8) & 15:
// one index for each of the sixteen settings, for tables of one bit a
// setting.
constexpr unsigned setting_index(uint16_t control_word) { return (control_word >> 8) & 15u; }

// The precision the control word selects, in bits: 24, 53 or 64.
constexpr int precision_of(uint16_t control_word) {
    const unsigned field = (control_word >> 8) & 3u;
    return field == 0 ? 24 : field == 2 ? 53 : 64;
}

constexpr Rounding rounding_of(uint16_t control_word) { return static_cast<Rounding>((control_word >> 10) & 3u); }

// The control word of a precision field (0 to 3) and a rounding
// direction with every exception masked (and bit 6, reserved, set as
// fnstcw reads it).
constexpr uint16_t masked_control_word(unsigned precision_field, Rounding rounding) {
    return static_cast<uint16_t>((static_cast<unsigned>(rounding) << 2 | precision_field) << 8 | flag::all | 0x40);
}

// The twelve settings with every exception masked, precision 53, 64 and
// 24 in turn, each under the four rounding directions.
inline constexpr uint16_t all_settings[] = {
    0x027F, 0x067F, 0x0A7F, 0x0E7F,  // 53 bits: nearest, down, up, towards zero
    0x037F, 0x077F, 0x0B7F, 0x0F7F,  // 64 bits
    0x007F, 0x047F, 0x087F, 0x0C7F,  // 24 bits
};
static_assert(all_settings[1] == masked_control_word(2, Rounding::down) &&
                  all_settings[11] == masked_control_word(0, Rounding::towards_zero),
              "the settings as masked_control_word spells them");

// The four settings of the reserved precision field 01 under the four
// rounding directions, every exception masked: the x87 runs them at 64
// bits (measured on this project's AMD EPYC, from a 64-bit process and
// through Wine), so the library serves and the checks judge them as 11.
inline constexpr uint16_t reserved_precision_settings[] = {0x017F, 0x057F, 0x097F, 0x0D7F};
static_assert(reserved_precision_settings[3] == masked_control_word(1, Rounding::towards_zero),
              "the reserved field's settings as masked_control_word spells them");

// The same control word with its rounding field set to another direction.
constexpr uint16_t with_rounding(uint16_t control_word, Rounding rounding) {
    return static_cast<uint16_t>((control_word & ~0x0C00u) | static_cast<unsigned>(rounding) << 10);
}

}  // namespace zv3
