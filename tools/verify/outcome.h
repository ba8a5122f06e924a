// A call's result as the checks compare it (the test suite and zv3verify),
// read from the call record the way the export's result type says, and
// judged against the reference.
#pragma once

#include <string>

#include "hostcall/hostcall.h"
#include "reference/model.h"

namespace judge {

// What a call returned, read from its record the way the export's result
// type says (host::read_value): a real from st(0) (which must hold exactly
// a binary64), an integer from eax or edx:eax, a text from the pointer in
// eax; and for a reference result what it cannot decide.
struct Outcome {
    bool valid = true;  // false when st(0) was not a binary64 or was missing
    uint64_t bits = 0;
    std::wstring text;
    // For a reference result: a second real it cannot tell from bits.
    bool undecided = false;
    uint64_t other = 0;
    bool operator==(const Outcome& o) const { return valid == o.valid && bits == o.bits && text == o.text; }
};

Outcome outcome(model::Kind kind, const host::CallRecord& record);

// A block's words in hex, for failure messages.
std::string describe(const std::vector<uint32_t>& words);

// The start of every failure line about one call: the export's name, the
// setting and the operands, "Vorbask_A07E3B6D_8_II111iiIiI cw 0x027F D0 =
// 1.005 (0x3FF0147AE147AE14), I2 = 2 (0x00000002)".
std::string call_heading(const model::Export& e, uint16_t cw, const std::vector<uint32_t>& words);

// A text as failure lines show it: ASCII as it is, anything else '?'.
std::string printable(const std::wstring& text);

// A result as zv3call shows it: "1.23 (0x3FF3AE147AE147AE)", "-2
// (0xFFFFFFFE)", "\"1:2:5\"".
std::string describe(model::Kind kind, const Outcome& o);

// The reference result for a block, evaluated under control word cw.
Outcome reference(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw);

// The x87 flags e's rule raises for the block under cw, of those it fixes
// (e.judged).
uint16_t reference_flags(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw);

// Empty when a call of e with the block under cw raised exactly the flags
// its rule raises, of those it fixes; otherwise one line naming each flag
// that differs.
std::string flags_fault(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw, uint16_t raised);

// Empty when a call of e with the block under cw kept the calling contract:
// the stack pointer back where the convention puts it, EBX, ESI, EDI and
// EBP as the host left them, the direction flag clear, the stack above the
// block untouched, a caller's block left as it was, one x87 value for a
// real and none otherwise, the control word unchanged.  Otherwise what
// went wrong, for example "the export removed 0 bytes from the stack, not
// 20" or "ESI changed from 0x5E515E51 to 0x00000000".
std::string contract_fault(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw,
                           const host::CallRecord& record);

// Empty when a call of e with the block under cw, a control word that
// unmasks exceptions, trapped as its run with every exception masked
// (o.masked) says it must: where that run raises an unmasked flag, a trap
// with that flag's code (one of theirs where it raises several), raised
// by an instruction of library and taken inside the call, or left pending
// at the return for an export that hands back a real operand unchanged
// (its load is its last x87 instruction); where it raises none, no trap.
// Otherwise one line saying what differed.
std::string trap_fault(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw,
                       const host::CallOutcome& o, HMODULE library);

// Why no call of e under cw can be judged on this machine, or empty: a real
// handed back unchanged goes through a binary64 load of this x87, which
// rounds it where the x87 does not honour the setting (qemu-i386 at
// precision 24).
std::string not_judgeable_here(const model::Export& e, uint16_t cw);

// Empty when a call of e with the block under cw kept the calling contract,
// returned what e must and raised the flags its rule raises; otherwise one line saying what went wrong,
// beginning with the export's name and the setting.
std::string check_call(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw,
                       const host::CallRecord& record);

}  // namespace judge
