// A call's result as the tests compare it, read from the call record the
// way the export's result type says, and checked against the reference.
#pragma once

#include <string>

#include "hostcall/hostcall.h"
#include "model.h"

namespace host {

// The twelve x87 settings a host may run under: precision 24, 53 or 64
// bits, each with the four rounding directions, all exceptions masked.
inline constexpr uint16_t all_settings[] = {
    0x027F, 0x067F, 0x0A7F, 0x0E7F,  // 53 bits: nearest, down, up, towards zero
    0x037F, 0x077F, 0x0B7F, 0x0F7F,  // 64 bits
    0x007F, 0x047F, 0x087F, 0x0C7F,  // 24 bits (Direct3D 9's default is 0x007F)
};
inline constexpr uint16_t cw_single = 0x007F;
// Invalid operation, division by zero and overflow unmasked, as some host
// languages run.
inline constexpr uint16_t cw_trapping = 0x1332;

// Whether this x87 loads a binary64 exactly under cw, as every real x87
// does: qemu-i386 rounds loads to the precision that cw selects, so at
// precision 24 even handing back an argument goes wrong there.  Tests skip
// a setting under which this is false, and say so.
bool x87_loads_exactly(uint16_t cw);

// "cw 0x027F", the way failure lines and zv3call show a control word.
std::string setting(uint16_t cw);

// What a call returned, read from its record the way the export's result
// type says: a real from st(0) (which must hold exactly a binary64), an
// integer from eax or edx:eax, a text from the pointer in eax.
struct Outcome {
    bool valid = true;  // false when st(0) was not a binary64 or was missing
    uint64_t bits = 0;
    std::wstring text;
    bool operator==(const Outcome& o) const { return valid == o.valid && bits == o.bits && text == o.text; }
};

Outcome outcome(model::Kind kind, const CallRecord& record);

// A block's words in hex, for failure messages.
std::string describe(const std::vector<uint32_t>& words);

// A result as zv3call shows it: "1.23 (0x3FF3AE147AE147AE)", "-2
// (0xFFFFFFFE)", "\"1:2:5\"".
std::string describe(model::Kind kind, const Outcome& o);

// The reference result for a block, evaluated under control word cw.
Outcome reference(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw);

// Empty when got is what e must return for the block under cw; otherwise
// one line saying what differed: the export, the setting, the block, the
// result and the expected one.  A NaN that arithmetic produced passes when
// it is quiet and carries the payload of one of the NaN operands (either
// sign), or is the default NaN where the operation itself is invalid.
std::string mismatch(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw, const Outcome& got);

}  // namespace host
