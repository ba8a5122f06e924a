// What each export of zv3.dll must do, written down for the checks (the
// test suite and zv3verify) from the library's contract: name, block,
// convention, result type, the words it reads, and a reference that
// computes the expected result from a block.  The rows are rows.cpp; how
// they are worked out, evaluators.h.  The reference for a real result
// runs its steps under the caller's current setting, on this x87 in 80-bit
// registers where it honours the setting and in the exact x87 (exact.h)
// where it does not, and rounds the result to nearest binary64, so it is
// only meaningful when evaluated under the same control word as the call
// it checks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/call_outcome.h"
#include "common/names.h"
#include "values/x87_setting.h"

namespace model {

enum class Convention { callee_pops, caller_pops };
using Kind = outcome::Result;

using Words = const uint32_t*;

struct Expected {
    uint64_t bits = 0;  // a real's binary64 bits, or the integer (int32 sign-extended)
    std::wstring text;  // a text result
    // A real the reference cannot tell from `bits`: the other neighbour of
    // a midpoint that its own evaluation, within its proven error, cannot
    // place on one side (the natural logarithm's).  Either is accepted.
    bool undecided = false;
    uint64_t other = 0;
};

// An operand the export reads: a real (D), a 32-bit (I) or 64-bit (L)
// integer at a word.  The operand list is the export's whole read set.
struct Operand {
    char type;
    int word;
};

// The x87 exception flags (zv3::flag) a rule fixes.  A rule fixes a flag
// when its own steps decide it: every one of the six for a row whose steps
// are x87 arithmetic on its operands (a binary64 subnormal taken into a
// step raises denormal), all but denormal for the other rows (whether
// handing back or comparing a subnormal raises denormal depends on how it
// is loaded, which the rule leaves open).
constexpr uint16_t judged_flags = zv3::flag::all;  // the most a rule fixes
constexpr uint16_t flags_but_denormal = judged_flags & ~zv3::flag::denormal;

struct Export {
    std::string tag;
    int words;
    Convention convention;
    Kind kind;
    std::vector<Operand> operands;
    std::function<Expected(Words)> result;
    // The flags the rule raises for a block, as IEEE 754 has it for the
    // rule's own operations (a signalling NaN taken in, 0/0, inf - inf,
    // 0 x inf, ln of a negative number, x/0 and ln 0, overflow, underflow
    // and inexactness of its own arithmetic and of the rounding to binary64;
    // larger-of and smaller-of compare as a > b and a < b do, which is
    // invalid for any NaN), under the caller's current control word.
    std::function<uint16_t(Words)> raises;
    // The flags the rule fixes; the others are the implementation's choice.
    uint16_t judged = flags_but_denormal;
    // The result is worked out by arithmetic, so a NaN result follows the
    // IEEE 754 rule (which input NaN it carries is the hardware's choice)
    // rather than matching bit for bit; rows that hand back an operand or a
    // fixed value keep its exact bits.
    bool arithmetic = false;
    // The result is a real operand handed back unchanged: the library loads
    // it as a binary64 under the caller's setting, on every machine.
    bool hands_back_real = false;

    std::string name() const { return names::prefix + tag; }
    bool reads_word(int w) const;
    // Names that must not resolve: the tag with one character changed
    // where that is no other export's tag, and the decorated forms of the
    // name (_name, name@N, _name@N).
    std::vector<std::string> near_names() const;
};

const std::vector<Export>& exports();
const Export& find(const std::string& tag);

// ln x as the reference works it out (the natural-log row): exact where
// it is certain, else the two neighbours of a midpoint.
Expected natural_log_reference(uint64_t x);
// The operands whose logarithm lies nearest a midpoint, and those whose
// logarithm a fast first approximation alone rounds wrong, which the
// reference carries with their correctly rounded results from MPFR
// (natural_log_hard_operands.h, natural_log_fast_wrong_operands.h).
std::vector<uint64_t> natural_log_hard_operands();
// The relative error the reference's own evaluation of ln x keeps within.
constexpr const char* natural_log_error_bound = "2^-61 |ln x|";

// Reference pieces that tests use on their own.
std::wstring time_text(int32_t seconds, const std::wstring& separator);
// The separator of the user's regional settings, read on the first call
// and then fixed, as the library reads it once at load: the time text row
// writes it.
const std::wstring& regional_time_separator();
// Makes the time text row write this separator from now on (a replayed
// trace gives the one it was recorded with).
void use_time_separator(const std::wstring& separator);
// The separator the time text uses for the regional time separator read at
// load: that character when it is exactly one, none when it is empty, ":"
// when it is longer; unreadable (nullptr) also gives ":".
std::wstring time_separator(const wchar_t* regional);

}  // namespace model
