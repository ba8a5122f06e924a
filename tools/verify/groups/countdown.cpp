// countdown: the caption, the time text with the separator of the
// regional settings as they were at start, texts kept per thread with
// threads calling at once, and the process's heaps undamaged afterwards.
#include "verify/group.h"

#include <atomic>
#include <thread>

#include "common/names.h"
#include "reference/examples.h"

namespace verify::groups {

void countdown(Run& run) {
    Report& report = run.report;
    const Library& lib = run.lib;
    const Options& options = run.options;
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
    auto text_of = [&](int32_t seconds, std::string* fault) {
        const std::vector<uint32_t> w = {static_cast<uint32_t>(seconds)};
        host::GuardedCall g;
        *fault = call(lib, time_text, w, host::cw_double, &g);
        if (fault->empty()) *fault = contract_failure(e, w, host::cw_double, g.record);
        if (!fault->empty()) return std::wstring();
        return judge::outcome(e.kind, g.record).text;
    };
    for (const model::TimeTextExample& x : model::time_text_examples()) {
        std::string fault;
        const std::wstring got = text_of(x.seconds, &fault);
        const std::wstring want = model::time_text(x.seconds, separator);
        if (fault.empty() && got != want)
            fault = e.name() + " I0 = " + std::to_string(x.seconds) + " (separator \"" + printable(separator) +
                    "\" from the regional settings): got \"" + printable(got) + "\", want \"" + printable(want) + "\"";
        record(report, an_export(e.name()), fault);
    }

    // Four threads at once, each checking every text it gets.
    const int rounds = options.size(texts_per_thread);
    std::atomic<int> wrong{0};
    std::string first_text_fault;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < rounds && wrong == 0; ++n) {
                const int32_t seconds = t * 7919 + n * 13;
                std::string fault;
                const std::wstring got = text_of(seconds, &fault);
                if (fault.empty() && got != model::time_text(seconds, separator))
                    fault = e.name() + " I0 = " + std::to_string(seconds) + " on one of 4 threads calling at once: got \"" +
                            printable(got) + "\"";
                if (!fault.empty() && wrong++ == 0) first_text_fault = fault;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    record(report, an_export(e.name()), first_text_fault);
    check_heaps(report, e.name(), "4 threads took time texts at once");

    // A text stays as it is until the same thread calls again.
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

}  // namespace verify::groups
