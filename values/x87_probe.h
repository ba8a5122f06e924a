// Which precision and rounding settings this machine's x87 honours,
// probed once when the library is loaded: under each of the twelve and
// the four of the reserved precision field 01 (run at 64 bits), a
// binary64 load, sums, products and quotients that round at that
// precision in that direction, a value beyond binary64's range that the
// 15-bit exponent keeps finite, an overflow and a denormal of the x87's own
// range, and a product exact at precision 64 only.  A setting is honoured
// when every probe gives the result a real x87 gives, worked out from the
// setting, bit for bit and with its flags (the denormal-operand flag
// aside).  A real x87 honours all sixteen; qemu-i386 rounds binary64 loads
// at precision 24, and x86 emulation on ARM-based Windows by default
// keeps only 64 bits of the 80.
#pragma once

#include <cstdint>

#include "values/x87_setting.h"

namespace zv3 {

// One bit for each setting, by its setting_index (values/x87_setting.h);
// set where the x87 does not honour the setting.  The reserved precision
// field 01 is probed on its own, as a setting of 64 bits.
uint16_t unhonoured_settings();

// The probe's answer, set at load and only read afterwards (why at load
// and not on first use: frame/dllmain.cpp): the computed real exports
// serve the settings it names in software.
extern uint16_t served_in_software;

inline bool in_software(uint16_t control_word) { return (served_in_software >> setting_index(control_word)) & 1; }

}  // namespace zv3
