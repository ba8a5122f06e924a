// zv3verify --replay: the calls a trace of zv3trace.dll recorded, read and
// replayed against a zv3.dll, each distinct call once, under the control
// word it was recorded with, and compared with the trace and with the
// reference rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "verify/checks.h"
#include "verify/report.h"

namespace verify {

struct TracedCall {
    int line = 0;  // in the trace, from 1
    uint32_t thread = 0;
    size_t row = 0;  // index in model::exports()
    uint16_t cw = 0;
    std::vector<uint32_t> words;
    bool has_value = true;  // false for "real=none"
    uint64_t bits = 0;      // a real's bits or an integer (a 32-bit one sign-extended)
    std::wstring text;
    uint16_t flags = 0;  // the x87 exception flags the traced library raised
};

struct Trace {
    std::vector<TracedCall> calls;
    std::wstring separator = L":";  // from the trace's first "# separator:" line
    bool cut = false;               // the trace ended with a "# cut:" line
};

// Reads a trace; on a line it cannot read, returns false with the line
// number and what is wrong in *error.
bool read_trace(const std::string& path, Trace* trace, std::string* error);

// What the trace holds, in lines for the report: calls, distinct calls,
// exports used, settings, threads.
std::vector<std::string> describe(const Trace& trace);

// Replays every distinct call against lib and records each as a check.
void check_replay(Report& report, const Library& lib, const Trace& trace);

}  // namespace verify
