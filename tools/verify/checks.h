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

// How many of something a check takes at each depth.
struct Size {
    int quick, full, long_run;
    const char* what;
};
inline constexpr Size contract_blocks{3, 20, 20, "blocks for the contract of each export and setting"};
inline constexpr Size random_blocks{30, 2000, 2000, "random blocks for the values of each export and setting"};
inline constexpr Size ordinary_blocks_trapping{3, 10, 10, "ordinary blocks for each export under 0x1332"};
inline constexpr Size signalling_blocks_tried{100, 400, 400,
                                              "special and edge blocks tried masked for each export and setting, to "
                                              "find those that trap"};
inline constexpr Size signalling_blocks_of_a_kind{1, 3, 3,
                                                  "blocks run unmasked of each kind (flags raised and result) the "
                                                  "masked run tells apart"};
inline constexpr Size texts_per_thread{300, 3000, 100000, "time texts on each of four threads at once"};
inline constexpr Size ended_threads{100, 400, 10000, "threads that take a text and end"};
inline constexpr Size texts_on_one_thread{2000, 20000, 20000, "time texts on one thread"};
inline constexpr Size load_cycles{20, 200, 500, "loads and unloads under live threads"};
inline constexpr Size short_threads{10, 50, 2500, "short threads (x 4) released together on a fresh load"};
inline constexpr Size churning_threads{100, 400, 1000, "short threads started one after another by each of 8 threads at once"};
// Seconds a group may take before it fails as hung, where the x87 is
// emulated (the slowest kind of machine: a full run of zv3verify takes about
// a minute under qemu-i386, its longest group well under that); a hardware
// x87 runs the checks many times faster and gets a fifth of that.
inline constexpr Size group_time_limit{300, 900, 7200, "seconds a group may take"};
inline constexpr unsigned hardware_x87_faster = 5;

struct Options {
    Depth depth = Depth::full;
    uint64_t seed = 1;  // the random blocks; the same seed draws the same blocks
    unsigned time_limit = 0;  // seconds a group may take, as the user set them; 0: the default
    bool hardware_x87 = false;  // whether the default may be a hardware x87's

    int size(const Size& s) const { return depth == Depth::quick ? s.quick : depth == Depth::full ? s.full : s.long_run; }
    unsigned default_group_seconds() const {
        return static_cast<unsigned>(size(group_time_limit)) / (hardware_x87 ? hardware_x87_faster : 1);
    }
    unsigned group_seconds() const { return time_limit ? time_limit : default_group_seconds(); }
};

// What a quick run leaves out of a full one, in words, a line each.
std::vector<std::string> quick_leaves_out();

// The library under test: its module, and each export of the model resolved
// by its full name (null where it is missing), in the model's order.
struct Library {
    HMODULE module = nullptr;
    std::vector<FARPROC> functions;
};

Library resolve(HMODULE module);

// The export directory of a loaded module as the loader sees it in memory;
// null if it has none.
const IMAGE_EXPORT_DIRECTORY* export_directory(HMODULE module);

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

// The natural logarithm under every setting, precision 24 included: the
// operands whose logarithm lies nearest a midpoint judged exactly against
// their MPFR results, and random operands across all binades and next to 1
// judged exactly where the reference is certain, within its proven error
// elsewhere; the group's line says how many of each.
void check_natural_log(Report& report, const Library& lib, const Options& options);

// Where this x87 traps: for each export that returns a real, its special
// and edge blocks (x/0, 0/0, inf - inf, overflows of its steps and of its
// final rounding, tiny results, ln 0 and ln of a negative number, NaNs in
// larger-of and smaller-of, signalling NaNs) under each setting with each
// exception unmasked in turn and with invalid, zero divide and overflow
// unmasked (0x1332): each call traps exactly where its run with every
// exception masked raises an unmasked flag, with that flag's code, raised
// by an instruction of the library (judge::trap_fault); and under 0x1332
// ordinary operands trap nowhere.
void check_exceptions(Report& report, const Library& lib, const Machine& machine, const Options& options);

// The caption, the time text with the separator of the regional settings
// as they were at start, texts kept per thread with threads calling at
// once, and the process's heaps undamaged afterwards.
void check_countdown(Report& report, const Library& lib, const Options& options);

// Storage: the texts of threads that ended are freed, a thread's calls do
// not take more storage the more it calls, and the heaps stay undamaged;
// and in a child process (this program again, with churn_child_argument,
// the count and the path) 8 threads at once each start short threads one
// after another that take a text and end, each text right, every heap
// valid after them, and no heap call of the library's with
// HEAP_NO_SERIALIZE (its imports of them watched).
void check_storage(Report& report, const Library& lib, const Options& options);

// With the library not loaded: a load under unmasked exceptions traps
// nowhere and leaves the x87 control and status words as they were; a load
// fails with error 1114 when no TLS slot is left (in a child process: this
// program again, with child_argument and the path); threads that start at
// once on a fresh load and take texts, and load and unload cycles while
// live threads take time texts, leave no heap, heap block or TLS slot of
// the library behind.
void check_unloading(Report& report, const std::string& path, const Options& options);

// The child process of check_unloading: a program that runs the checks
// calls this first.  When its command line holds child_argument and a
// path, it takes every TLS slot, loads the library at that path and ends
// with the load's error number (0 when it loaded); otherwise it returns.
inline constexpr wchar_t child_argument[] = L"--zv3-load-with-no-tls-slot";
// The child process of check_storage, and its exit codes (beside 0, and
// the code of an exception that ended it).
inline constexpr wchar_t churn_child_argument[] = L"--zv3-churn-threads";
inline constexpr int churners = 8;
inline constexpr DWORD churn_wrong_text = 1, churn_heap_damaged = 2, churn_not_loaded = 3, churn_unguarded_heap_call = 4;
void run_as_child_if_asked();

// Ends the child process a check is waiting for, if one runs: a program
// that stops its checks early (at a group's time limit) calls this first,
// so that no child outlives it holding its output open.
void end_running_child();

}  // namespace verify
