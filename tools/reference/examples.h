// Worked examples of the exports with their results written as literals,
// worked out by hand from the rules rather than by the reference model.
#pragma once

#include <cstdint>
#include <vector>

namespace model {

// A block for an export and its result: a real's binary64 bits, or an
// integer (a 32-bit one sign-extended).  The results are those of the usual
// settings, rounding to nearest at precision 53 or 64.
struct Example {
    const char* tag;
    std::vector<uint32_t> words;
    uint64_t result;
};
const std::vector<Example>& worked_examples();

// Counts of seconds and their time texts with ":" as the separator.
struct TimeTextExample {
    int32_t seconds;
    const wchar_t* text;
};
const std::vector<TimeTextExample>& time_text_examples();

}  // namespace model
