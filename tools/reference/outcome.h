// A call's result as the tests compare it, read from the call record the
// way the export's result type says, and checked against the reference.
#pragma once

#include <string>

#include "hostcall/hostcall.h"
#include "reference/model.h"

namespace host {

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
