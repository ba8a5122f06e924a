// A call's result as the tests compare it, read from the call record the
// way the export's result type says.
#pragma once

#include <string>

#include "hostcall/hostcall.h"
#include "model.h"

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

// The reference result for a block, evaluated under control word cw.
Outcome reference(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw);

// Whether a call's outcome matches the reference within the export's tolerance.
bool matches(const model::Export& e, const Outcome& got, const Outcome& want);

}  // namespace host
