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
inline constexpr Size signalling_blocks_tried{100, 200, 200,
                                              "special and edge blocks run for each export and setting with every "
                                              "exception masked and with each flag they raise unmasked"};
inline constexpr Size signalling_blocks_of_a_kind{1, 3, 3,
                                                  "blocks of each kind (flags raised, the step that raises each "
                                                  "first, and result) run also with each other exception unmasked and "
                                                  "as 0x1332 unmasks them"};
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

// What a group of checks needs beside the machine.
enum class Needs {
    loaded_library,    // the library loaded (Subject::lib)
    x87_that_traps,    // the library loaded, and an x87 that traps unmasked exceptions
    unloaded_library,  // the library not loaded: the group loads it itself (Subject::path)
};

// What the groups check: the library loaded (its module null for a group
// that needs it unloaded), its file, the machine and the options.
struct Subject {
    Library lib;
    std::string path;
    Machine machine;
    Options options;
};

namespace groups {
class Run;
}

// A group of checks: its name on its line of counts, what it needs, the
// sizes it takes at each depth (what --quick leaves out names them) and
// the function, in a file of its own (tools/verify/groups/), that runs it.
struct Group {
    std::string name;
    Needs needs;
    std::vector<Size> sizes;
    void (*run)(groups::Run& run);

    // Its test's name in the suite's driver: the name with '_' for each
    // character other than a letter or a digit ("load_and_unload").
    std::string test_name() const;
};

// The groups, in the order they run (tools/verify/groups/list.cpp): the
// library loaded for each group until the first that needs it unloaded.
const std::vector<Group>& check_groups();

// Runs one group of checks in report.
void run_group(Report& report, const Group& group, const Subject& subject);

// The child process of the load and unload group: a program that runs the checks
// calls this first.  When its command line holds child_argument and a
// path, it takes every TLS slot, loads the library at that path and ends
// with the load's error number (0 when it loaded); otherwise it returns.
inline constexpr wchar_t child_argument[] = L"--zv3-load-with-no-tls-slot";
// The child process of the storage group, and its exit codes (beside 0, and
// the code of an exception that ended it).
inline constexpr wchar_t churn_child_argument[] = L"--zv3-churn-threads";
inline constexpr int churners = 8;
inline constexpr DWORD churn_wrong_text = 1, churn_heap_damaged = 2, churn_not_loaded = 3, churn_unguarded_heap_call = 4;
// The child processes that give their verdicts on their standard output,
// one line per check: the countdown group's threads at once (with their
// count) and the load and unload group's threads on a fresh load (with the
// depth's number in Depth), and their exit code beside 0 when they could
// not load the library.
inline constexpr wchar_t texts_at_once_argument[] = L"--zv3-texts-at-once";
inline constexpr wchar_t threads_on_load_argument[] = L"--zv3-threads-on-a-fresh-load";
inline constexpr DWORD verdicts_child_not_loaded = 3;
void run_as_child_if_asked();

// Ends the child process a check is waiting for, if one runs: a program
// that stops its checks early (at a group's time limit) calls this first,
// so that no child outlives it holding its output open.
void end_running_child();

}  // namespace verify
