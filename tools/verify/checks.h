// The checks of a zv3.dll against the reference rules, in groups: written
// once, run by zv3verify on a user's machine and by the test suite's
// driver (tests/checks_test.cpp) on the build machine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "verify/environment.h"
#include "verify/report.h"

namespace verify {

// How much of each check to run: quick (a few seconds), full (zv3verify's
// default) or long (the suite's long runs: thread and unload checks at
// full size).  The special blocks run at every depth.
enum class Depth { quick, full, long_run };

struct Options {
    Depth depth = Depth::full;
    uint64_t seed = 1;  // the random blocks; the same seed draws the same blocks

    // n for a quick run, more for a full one, most for a long one.
    int scaled(int quick, int full, int long_run) const {
        return depth == Depth::quick ? quick : depth == Depth::full ? full : long_run;
    }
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

// Every export under every setting: the stack pointer, the callee-saved
// registers, the direction flag, the caller's stack and block, the x87
// stack and control word after the call; ignored words without effect.
void check_contract(Report& report, const Library& lib, const Options& options);

// Results and x87 flags against the reference: the worked examples, every
// combination of the special operands, and random blocks, under every
// setting.
void check_values(Report& report, const Library& lib, const Options& options);

// Under control word 0x1332 (invalid, zero divide and overflow unmasked):
// ordinary operands raise nothing, while an overflow of a row's own
// arithmetic does trap.
void check_exceptions(Report& report, const Library& lib, const Machine& machine, const Options& options);

// The caption, the time text with the separator of the regional settings
// as they were at start, and texts kept per thread with threads calling at
// once.
void check_countdown(Report& report, const Library& lib, const Options& options);

// Storage: the texts of threads that ended are freed, and a thread's calls
// do not take more storage the more it calls.
void check_storage(Report& report, const Library& lib, const Options& options);

// With the library not loaded: load and unload cycles while live threads
// take time texts leave no heap, heap block or TLS slot of the library
// behind.
void check_unloading(Report& report, const std::string& path, const Options& options);

}  // namespace verify
