// The binary64 held in an 80-bit x87 register image, the caller's control
// word, and probes of what this x87 does: header-only and freestanding, for
// the host-side programs and for zv3trace.dll (which links no C runtime).
// The fields of a control word and the flags are values/x87_setting.h's.
#pragma once

#include <cstdint>

#include "values/bits.h"
#include "values/x87_probe.h"
#include "values/x87_setting.h"

namespace x87 {

// The calling thread's control word, read and set directly.  Each is a
// call the compiler cannot see into (noipa): no x87 arithmetic moves
// across it, so a value worked out before setting the control word is
// worked out under the setting before, and one after under the new one.
// (An inline fldcw would let a step on registers move past it.)
[[gnu::noipa]] inline uint16_t control_word() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw) : : "memory");
    return cw;
}

[[gnu::noipa]] inline void set_control_word(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw) : "memory"); }

// The binary64 an 80-bit register image (as fstpt writes it) holds, by
// zv3::extended::narrowed: false if the 80 bits hold a value that binary64
// cannot represent exactly; *bits is then unspecified.
inline bool st0_as_binary64(const uint8_t st0[10], uint64_t* bits) {
    zv3::extended::Register x;
    __builtin_memcpy(&x.significand, st0, 8);
    __builtin_memcpy(&x.sign_exponent, st0 + 8, 2);
    return zv3::extended::narrowed(x, bits);
}

// Whether this x87 loads a binary64 exactly under control word cw: a
// hardware x87 always does; qemu-i386 rounds the load to the precision cw
// selects, so at precision 24 even handing back an argument goes wrong.
// The caller's whole x87 state is saved around the probe and restored.
inline bool loads_exactly(uint16_t cw) {
    const uint64_t one_and_a_bit = zv3::binary64::one + 1;  // 1 + 2^-52: 53 significant bits
    const uint16_t masked = static_cast<uint16_t>(cw | zv3::flag::all);
    zv3::SavedState state;
    uint8_t loaded[10];
    __asm__ volatile("fnsave %0" : "=m"(state));
    __asm__ volatile("fldcw %2\n\tfldl %1\n\tfstpt %0" : "=m"(loaded) : "m"(one_and_a_bit), "m"(masked));
    __asm__ volatile("frstor %0" : : "m"(state));
    uint64_t bits;
    return st0_as_binary64(loaded, &bits) && bits == one_and_a_bit;
}

// Whether this x87 honours a precision and rounding setting (the
// exception masks aside), by the probe the library itself makes when it is
// loaded (values/x87_probe.h), made once here: where it does not, the
// library serves the computed exports in software and the reference works
// their steps out exactly instead of on this x87.  The programs that ask
// link the probe (the tool_common library).
inline bool honours(uint16_t cw) {
    static const uint16_t unhonoured = zv3::unhonoured_settings();
    return !((unhonoured >> zv3::setting_index(cw)) & 1);
}

}  // namespace x87
