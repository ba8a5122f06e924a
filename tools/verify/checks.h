// The groups of checks zv3verify runs on a loaded zv3.dll, against the
// reference rules the test suite uses.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "verify/environment.h"
#include "verify/report.h"

namespace verify {

struct Options {
    bool quick = false;  // fewer blocks and rounds: a few seconds in all
    uint64_t seed = 1;   // the random blocks; the same seed draws the same blocks
};

// The library under test: its module, and each export of the model resolved
// by its full name (null where it is missing), in the model's order.
struct Library {
    HMODULE module = nullptr;
    std::vector<FARPROC> functions;
};

Library resolve(HMODULE module);

// The full names resolve, no near or decorated name does, and the export
// directory lists exactly the 102 names under the module name zv3.dll.
void check_names(Report& report, const Library& lib);

// Every export under every setting: the stack pointer, the caller's block,
// the x87 stack and control word after the call; ignored words without
// effect.
void check_contract(Report& report, const Library& lib, const Options& options);

// Results against the reference: the worked examples, and blocks of
// special and random operands under every setting.
void check_values(Report& report, const Library& lib, const Options& options);

// Under control word 0x1332 (invalid, zero divide and overflow unmasked):
// ordinary operands raise nothing, while an overflow of a row's own
// arithmetic does trap.
void check_exceptions(Report& report, const Library& lib, const Machine& machine, const Options& options);

// The caption, the time text with the separator of the regional settings
// as they are now, and texts kept per thread with threads calling at once.
void check_countdown(Report& report, const Library& lib, const Options& options);

// With the library not loaded: load and unload cycles while live threads
// take time texts leave no heap of the library behind.
void check_unloading(Report& report, const std::string& path, const Options& options);

}  // namespace verify
