// load and unload: a load under unmasked exceptions traps nowhere and
// leaves the x87 control and status words as they were; a load fails with
// error 1114 when no TLS slot is left (in a child process: this program
// again, with child_argument and the path); loads and unloads on one
// thread leave no TLS slot taken; and in a child process (this program
// again, with threads_on_load_argument, the depth and the path), threads
// that start at once on a fresh load and take texts, and load and unload
// cycles while live threads take time texts, leave no heap or heap block
// of the library behind.
#include "verify/group.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

#include "common/names.h"
#include "program/program.h"
#include "verify/heaps.h"
#include "verify/workers.h"

namespace verify::groups {
namespace {

const std::string& time_text_name() {
    static const std::string name = std::string(names::prefix) + names::time_text;
    return name;
}

// One load and unload in which each live worker (if any) takes a text,
// and this thread one; a fault when a text was wrong or the load failed.
enum class Cycle { ran, no_time_text };
Cycle cycle(const std::string& path, LiveWorkers* workers, std::string* fault) {
    const std::wstring& separator = model::regional_time_separator();
    std::vector<std::wstring> expected;
    for (int i = 0; i < 4; ++i) expected.push_back(model::time_text(i * 3600 + 125, separator));
    const HMODULE dll = host::load_library(path);
    if (dll == nullptr) {
        *fault = "a reload failed: " + host::windows_error_text(GetLastError(), path);
        return Cycle::ran;
    }
    const FARPROC fn = GetProcAddress(dll, time_text_name().c_str());
    if (fn == nullptr) {
        FreeLibrary(dll);
        return Cycle::no_time_text;
    }
    auto take_text = [fn](int i) {
        const host::GuardedCall g = host::call_guarded(fn, {static_cast<uint32_t>(i * 3600 + 125)}, host::cw_double);
        return g.exception ? std::wstring(L"<an exception inside the export>")
                           : judge::outcome(model::Kind::text, g.record).text;
    };
    std::vector<std::wstring> texts = {take_text(0)};
    if (workers) texts = workers->round(take_text);
    FreeLibrary(dll);
    for (size_t i = 0; i < texts.size() && fault->empty(); ++i)
        if (texts[i] != expected[i])
            *fault = time_text_name() + ": a thread got \"" + printable(texts[i]) + "\" after a reload, want \"" +
                     printable(expected[i]) + "\"";
    return Cycle::ran;
}

// What the child process of the threads on a fresh load judges, a line
// each, in its order; the texts after each reload are the second.
const std::vector<std::string> threads_on_load_verdicts = {
    "the threads starting at once on a fresh load", "the texts after each reload", "the heaps", "the heap blocks"};
constexpr size_t texts_after_reload = 1;

// The child's limit, a twentieth of the group's (at least 1 s): many times
// what its checks take, so that a child that hangs (a heap that threads at
// once damaged) costs seconds, not the group's whole limit.
constexpr unsigned group_seconds_per_child_second = 20;

}  // namespace

void load_and_unload(Run& run) {
    Report& report = run.report;
    const std::string& path = run.path;
    const Options& options = run.options;
    if (!run.start("the x87 state a load leaves, a load with no TLS slot left, threads starting "
                   "at once on a fresh load, TLS slots, texts after each reload, heaps and heap "
                   "blocks")) return;
    const std::string& time_text_name = groups::time_text_name();
    // No TLS slot left: the load fails cleanly, with error 1114.  In a
    // child process, since taking every slot here would starve this
    // process's own threads.
    {
        std::string fault;
        const DWORD error = exit_code_of_child(child_argument, path, &fault);
        if (fault.empty() && error == 0)
            fault = "the DLL loaded with no TLS slot left: it must fail its load (error 1114), since it has "
                    "nowhere to keep each thread's text";
        else if (fault.empty() && error != ERROR_DLL_INIT_FAILED)
            fault = "with no TLS slot left the load failed with " + host::windows_error_text(error, path) +
                    ", not error 1114 (the library's initialisation failed)";
        record(report, whole_dll("a load with no TLS slot left"), fault);
    }

    std::string fault;
    // The first cycle lets the loader's bookkeeping settle.
    if (cycle(path, nullptr, &fault) == Cycle::no_time_text) {
        report.skip("load and unload cycles", "", -1, "the DLL does not export " + time_text_name);
        return;
    }

    // The library probes the x87 as it loads: under a setting with
    // exceptions unmasked, the load traps nowhere and leaves the thread's
    // control word and status word as they were.
    {
        const std::wstring wide_path = program::wide(path);
        const host::GuardedCall g = host::call_guarded(
            reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&LoadLibraryW)),
            {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(wide_path.c_str()))},
            host::cw_trapping, host::OnTrap::mask_and_go_on);
        std::string probe_fault;
        if (g.exception != 0)
            probe_fault = "loading it under " + host::setting(host::cw_trapping) + " raised " +
                          (g.trap.trapped() ? host::describe_trap(g.trap) : host::exception_name(g.exception));
        else if (g.record.eax == 0) probe_fault = "loading it under " + host::setting(host::cw_trapping) + " failed";
        else if (!g.record.control_word_kept() || g.record.sw_after != g.record.sw_before) {
            char words[160];
            std::snprintf(words, sizeof words, "loading it left the x87 control word 0x%04X as 0x%04X and the "
                          "status word 0x%04X as 0x%04X", g.record.cw_held, g.record.cw_after, g.record.sw_before,
                          g.record.sw_after);
            probe_fault = words;
        }
        if (g.record.eax != 0) FreeLibrary(reinterpret_cast<HMODULE>(g.record.eax));
        record(report, whole_dll("loading"), probe_fault);
    }
    // The TLS slot, with no other thread running.
    const int free_before = free_tls_slots();
    for (int i = 0; i < 3 && fault.empty(); ++i) cycle(path, nullptr, &fault);
    const int slots_kept = free_before - free_tls_slots();
    record(report, an_export(time_text_name),
           slots_kept <= 0 ? std::string()
                           : "3 loads and unloads left " + program::counted(slots_kept, "TLS slot") + " taken: the library "
                             "keeps its slot after unload");

    // Threads calling at once, and the heaps that judge them, in a child
    // process: a text heap that two threads use at once unguarded may damage
    // the process beyond what the checks after them could survive (a heap
    // walk that never ends, a process ended).  The texts after each reload
    // are judged over this thread's cycles and the child's.
    const ChildVerdicts child =
        verdicts_of_child(std::wstring(threads_on_load_argument) + L" " + std::to_wstring(static_cast<int>(options.depth)),
                          path, threads_on_load_verdicts,
                          std::max(1u, options.group_seconds() / group_seconds_per_child_second));
    for (size_t i = 0; i < child.given.size(); ++i)
        record(report, an_export(time_text_name), i == texts_after_reload && !fault.empty() ? fault : child.given[i]);
    if (child.given.size() <= texts_after_reload && !fault.empty()) record(report, an_export(time_text_name), fault);
    if (!child.ended.empty())
        record(report, an_export(time_text_name),
               time_text_name + ": " + std::to_string(4 * options.size(short_threads)) +
                   " threads starting at once on a fresh load and " + std::to_string(options.size(load_cycles)) +
                   " loads and unloads under 4 live threads, in a child process: " + child.ended);
}

// The child process of the threads on a fresh load, at the depth's sizes:
// each verdict of threads_on_load_verdicts on a line of its own, in that
// order (an empty line: passed).
[[noreturn]] void threads_on_load_as_child(const std::wstring& wide_path, Depth depth) {
    Options options;
    options.depth = depth;
    const std::string path = program::utf8(wide_path);
    const std::string& time_text_name = groups::time_text_name();
    const std::wstring& separator = model::regional_time_separator();
    // Threads starting at once on a fresh load, each taking one text: the
    // first texts find no storage yet while others ask for it too.  They
    // run in batches of up to 100 released together, each thread ending
    // after its one text.
    {
        const HeapUsage before = heap_usage();
        const HMODULE dll = host::load_library(path);
        const FARPROC fn = dll ? GetProcAddress(dll, time_text_name.c_str()) : nullptr;
        const int threads = 4 * options.size(short_threads);
        std::mutex lock;
        std::string first_wrong;
        for (int done = 0; done < threads && fn;) {
            const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            std::vector<std::thread> batch;
            for (int n = 0; n < 100 && done < threads; ++n, ++done)
                batch.emplace_back([&, go, seconds = done * 997] {
                    WaitForSingleObject(go, INFINITE);
                    const host::GuardedCall g = host::call_guarded(fn, {static_cast<uint32_t>(seconds)}, host::cw_double);
                    const std::wstring got = g.exception ? L"<an exception inside the export>"
                                                         : judge::outcome(model::Kind::text, g.record).text;
                    if (got == model::time_text(seconds, separator)) return;
                    std::lock_guard<std::mutex> hold(lock);
                    if (first_wrong.empty())
                        first_wrong = time_text_name + " I0 = " + std::to_string(seconds) +
                                      " on one of many threads starting at once on a fresh load: got \"" +
                                      printable(got) + "\"";
                });
            SetEvent(go);
            for (std::thread& t : batch) t.join();
            CloseHandle(go);
        }
        if (dll) FreeLibrary(dll);
        const int heaps_left = heap_usage().heaps - before.heaps;
        if (dll == nullptr) first_wrong = "a fresh load failed: " + host::windows_error_text(GetLastError(), path);
        else if (first_wrong.empty() && heaps_left > 0)
            first_wrong = std::to_string(threads) + " threads starting at once on a fresh load, each taking a text, "
                          "left " + program::counted(heaps_left, "heap") + " behind after the unload";
        give_verdict(first_wrong);
    }

    // Heaps and blocks, with live threads that take texts on each load.
    // The workers are not joined: the process ends under them once the
    // verdicts are given.
    std::string fault;
    LiveWorkers workers(4);
    for (int i = 0; i < 3 && fault.empty(); ++i) cycle(path, &workers, &fault);
    const HeapUsage before = heap_usage();
    const int cycles = options.size(load_cycles);
    for (int i = 0; i < cycles && fault.empty(); ++i) cycle(path, &workers, &fault);
    const HeapUsage after = heap_usage();
    give_verdict(fault);
    give_verdict(after.heaps <= before.heaps
                     ? std::string()
                     : std::to_string(cycles) + " loads and unloads with 4 live threads left " +
                           program::counted(after.heaps - before.heaps, "heap") + " behind");
    give_verdict(after.blocks <= before.blocks + 8
                     ? std::string()
                     : std::to_string(cycles) + " loads and unloads with 4 live threads left " +
                           program::counted(after.blocks - before.blocks, "more heap block") + " in use");
    ExitProcess(0);
}

}  // namespace verify::groups
