// zv3verify --replay: the calls a trace of zv3trace.dll recorded
// (common/trace_format.h), read and replayed against a zv3.dll, each
// distinct record once, under the control word it was recorded with, and
// judged twice: the DLL against the rules, and the trace against what the
// DLL gives.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/trace_format.h"
#include "verify/checks.h"
#include "verify/report.h"

namespace verify {

// A distinct record: one call (what a host passed) with one outcome (what
// the traced library gave back), and how often the trace holds it.
struct TracedCall {
    int line = 0;        // the first line that holds it, from 1
    uint64_t count = 0;  // the lines that hold it
    uint32_t thread = 0; // of its first line
    size_t row = 0;      // index in model::exports()
    uint16_t cw = 0;
    std::vector<uint32_t> words;
    bool has_value = true;  // false for "real=none" and for a trap taken inside the call
    uint64_t bits = 0;      // a real's bits or an integer (a 32-bit one sign-extended)
    std::wstring text;
    uint16_t flags = 0;  // the x87 exception flags the traced library raised
    trace_format::Trap trap = trace_format::Trap::none;
    uint32_t trap_code = 0;
    bool offset_known = false;  // trap_address is an offset in the traced library
    uint32_t trap_address = 0;
    int version = trace_format::version;  // of the run that recorded it
    uint32_t separator = 0;  // the time separator of the run that recorded it: Trace::separators
    static constexpr uint32_t no_conflict = ~0u;
    uint32_t conflict = no_conflict;  // Trace::conflicts, when other records of this call differ
};

// Records of one call with different outcomes.
struct Conflict {
    std::vector<uint32_t> records;  // in Trace::calls, in the order of their first lines
    std::vector<int> first_lines;   // the first line of each of the first few
};

// A line that could not be read, and why.
struct UnreadableLine {
    int line = 0;
    std::string why;
};

struct Trace {
    // Each distinct record once, in the order of their first lines (a deque:
    // millions of records need no single block of memory).
    std::deque<TracedCall> calls;
    std::vector<std::wstring> separators;
    std::vector<Conflict> conflicts;
    uint64_t call_lines = 0;          // every call line read
    uint64_t distinct_calls = 0;      // of what hosts passed
    uint64_t threads = 0;
    std::vector<UnreadableLine> unreadable;  // the first few, skipped
    uint64_t unreadable_lines = 0;           // all of them
    std::vector<std::string> recorded;       // each run's shim and traced library, once each
    bool cut = false;                        // a run ended with a "# cut:" line
    std::vector<std::string> cut_reasons;    // what those lines said, once each (the first few)
    bool recorded_no_export = false;         // a run's "# exports:" line named none
    std::string encoding;                    // how the file was read, when not plain UTF-8
};

// Reads a trace as a stream, in time linear in its size and memory that
// grows with its distinct records only.  Lines it cannot read (anything
// other than exactly what the shim writes) are counted, the first few
// named, and skipped; it returns false, with what is wrong in *error,
// only when the file as a whole cannot be read: missing, of a format
// version it does not know, or no trace of zv3trace.dll.  Throws
// std::bad_alloc when memory runs out.
bool read_trace(const std::string& path, Trace* trace, std::string* error);

// What the trace holds, in lines for the report: calls, distinct calls,
// exports used, settings, threads, the recorded library, the separator,
// the lines skipped.
std::vector<std::string> describe(const Trace& trace);

// Replays every distinct record against lib.  A call where the DLL breaks
// the rules fails under the export's name; one where the DLL keeps the
// rules but the trace recorded another result fails under
// traced_library(name), a finding about the traced library.
void check_replay(Report& report, const Library& lib, const Trace& trace);

}  // namespace verify
