// countdown: the caption, the time text with the separator of the
// regional settings as they were at start, and texts kept per thread: in
// a child process (this program again, with texts_at_once_argument, the
// count and the path) 4 threads calling at once, each text right and
// every heap valid after them; here a text kept until its thread calls
// again, and the process's heaps undamaged afterwards.
#include "verify/group.h"

#include <atomic>
#include <thread>

#include "common/names.h"
#include "reference/examples.h"

namespace verify::groups {
namespace {

// The time text of a guarded call, with its fault: an exception inside the
// export, or the calling contract broken.
std::wstring text_of(const Library& lib, int32_t seconds, std::string* fault) {
    const size_t time_text = index_of(names::time_text);
    const Export& e = exports()[time_text];
    const std::vector<uint32_t> w = {static_cast<uint32_t>(seconds)};
    host::GuardedCall g;
    *fault = call(lib, time_text, w, host::cw_double, &g);
    if (fault->empty()) *fault = contract_failure(e, w, host::cw_double, g.record);
    if (!fault->empty()) return std::wstring();
    return judge::outcome(e.kind, g.record).text;
}

constexpr int threads_at_once = 4;
const char* const after_threads_at_once = "4 threads took time texts at once";

// Four threads at once, each checking every text it gets: the first fault,
// empty when every text was right.
std::string first_fault_at_once(const Library& lib, int rounds) {
    const Export& e = exports()[index_of(names::time_text)];
    const std::wstring& separator = model::regional_time_separator();
    std::atomic<int> wrong{0};
    std::string first_text_fault;
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_at_once; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < rounds && wrong == 0; ++n) {
                const int32_t seconds = t * 7919 + n * 13;
                std::string fault;
                const std::wstring got = text_of(lib, seconds, &fault);
                if (fault.empty() && got != model::time_text(seconds, separator))
                    fault = e.name() + " I0 = " + std::to_string(seconds) + " on one of 4 threads calling at once: got \"" +
                            printable(got) + "\"";
                if (!fault.empty() && wrong++ == 0) first_text_fault = fault;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    return first_text_fault;
}

// The threads at once and the heaps after them, in a child process (this
// program again, with texts_at_once_argument, the count and the path): a
// text heap used by two threads at once unguarded may damage the process
// beyond what the checks after them could survive.  Each verdict the
// child gives is recorded as it is; a child that cannot start, or ends
// another way than with its verdicts given and exit code 0 (an exception,
// killed, not ended in time), is one failure that says how it ended.
void texts_at_once_in_child(Run& run, const Export& e) {
    const int rounds = run.options.size(texts_per_thread);
    const ChildVerdicts child = verdicts_of_child(std::wstring(texts_at_once_argument) + L" " + std::to_wstring(rounds),
                                                  run.path, {"the texts", "the heaps"});
    for (const std::string& verdict : child.given) record(run.report, an_export(e.name()), verdict);
    if (!child.ended.empty())
        record(run.report, an_export(e.name()), e.name() + ": " + std::to_string(threads_at_once) + " threads each taking " +
                                                     std::to_string(rounds) + " time texts at once, in a child process: " +
                                                     child.ended);
}

}  // namespace

void countdown(Run& run) {
    Report& report = run.report;
    const Library& lib = run.lib;
    if (!run.start("the caption, each time text example, threads calling at once, a text kept "
                   "until the next call")) return;
    const size_t caption = index_of(names::caption);
    if (lib.functions[caption]) {
        const Export& e = exports()[caption];
        const std::vector<uint32_t> w = {0xFFFFFFFF, 0x7FF80000, 12345};
        host::GuardedCall first, second;
        std::string fault = call(lib, caption, w, host::cw_double, &first);
        if (fault.empty()) fault = call(lib, caption, w, host::cw_double, &second);
        if (fault.empty()) fault = contract_failure(e, w, host::cw_double, first.record);
        const std::wstring text = judge::outcome(e.kind, first.record).text;
        const std::wstring want = e.result(w.data()).text;
        if (fault.empty() && text != want)
            fault = e.name() + ": the caption is \"" + printable(text) + "\", not \"" + printable(want) + "\"";
        if (fault.empty() && first.record.eax != second.record.eax)
            fault = e.name() + ": two calls gave two different pointers";
        record(report, an_export(e.name()), fault);
    }

    const size_t time_text = index_of(names::time_text);
    if (!lib.functions[time_text]) return;
    const Export& e = exports()[time_text];
    const std::wstring& separator = model::regional_time_separator();
    for (const model::TimeTextExample& x : model::time_text_examples()) {
        std::string fault;
        const std::wstring got = text_of(lib, x.seconds, &fault);
        const std::wstring want = model::time_text(x.seconds, separator);
        if (fault.empty() && got != want)
            fault = e.name() + " I0 = " + std::to_string(x.seconds) + " (separator \"" + printable(separator) +
                    "\" from the regional settings): got \"" + printable(got) + "\", want \"" + printable(want) + "\"";
        record(report, an_export(e.name()), fault);
    }

    texts_at_once_in_child(run, e);

    // A text stays as it is until the same thread calls again (threads one
    // after another, as the library is used on a sound heap: here).
    auto guarded = [&](int32_t seconds) {
        return host::call_guarded(lib.functions[time_text], {static_cast<uint32_t>(seconds)}, host::cw_double);
    };
    std::string fault;
    const host::GuardedCall mine = guarded(3725);
    const std::wstring kept = judge::outcome(e.kind, mine.record).text;
    std::thread([&] {
        for (int n = 0; n < 100; ++n) guarded(n * 1000);
    }).join();
    const std::wstring now = judge::outcome(e.kind, mine.record).text;
    if (mine.exception != 0)
        fault = e.name() + ": " + host::exception_name(mine.exception) + " inside the export";
    else if (now != kept)
        fault = e.name() + ": another thread's calls changed this thread's text to \"" + printable(now) + "\"";
    else if (guarded(61).record.eax != mine.record.eax)
        fault = e.name() + ": a thread's second call did not reuse its text";
    record(report, an_export(e.name()), fault);
    check_heaps(report, e.name(), "the time texts");
}

// The child process of the threads at once: the library loaded, 4 threads
// taking texts at once, then every heap of the process validated; each
// check's fault on a line of its own (an empty line: passed).
[[noreturn]] void texts_at_once_as_child(const std::wstring& path, int texts_per_thread) {
    const HMODULE dll = LoadLibraryW(path.c_str());
    const Library lib = dll ? resolve(dll) : Library{};
    const size_t time_text = index_of(names::time_text);
    if (!dll || !lib.functions[time_text]) ExitProcess(verdicts_child_not_loaded);
    give_verdict(first_fault_at_once(lib, texts_per_thread));
    give_verdict(heap_fault(exports()[time_text].name(), after_threads_at_once));
    ExitProcess(0);
}

}  // namespace verify::groups
