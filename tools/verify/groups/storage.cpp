// storage: the texts of threads that ended are freed, a thread's calls do
// not take more storage the more it calls, and the heaps stay undamaged;
// and in a child process (this program again, with churn_child_argument,
// the count and the path) 8 threads at once each start short threads one
// after another that take a text and end, each text right, every heap
// valid after them, and no heap call of the library's with
// HEAP_NO_SERIALIZE (its imports of them watched).
#include "verify/group.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/names.h"
#include "program/program.h"
#include "verify/heaps.h"

namespace verify::groups {

void storage(Run& run) {
    Report& report = run.report;
    const Library& lib = run.lib;
    const Options& options = run.options;
    if (!run.start("threads that end, and calls on one thread")) return;
    const size_t time_text = index_of(names::time_text);
    if (!lib.functions[time_text]) return;  // reported under names
    const Export& e = exports()[time_text];
    auto take_text = [&](int32_t seconds) {
        host::call_guarded(lib.functions[time_text], {static_cast<uint32_t>(seconds)}, host::cw_double);
    };

    // Threads that take a text and end.  The system keeps a little of a
    // thread now and then; a text kept per thread is a block each.
    const int threads = options.size(ended_threads);
    auto churn = [&](int count) {
        for (int n = 0; n < count; ++n) std::thread([&, n] { take_text(n); }).join();
    };
    churn(20);  // let the heap and thread bookkeeping settle
    const int before = heap_usage().blocks;
    churn(threads);
    const int kept = heap_usage().blocks - before;
    record(report, an_export(e.name()),
           kept < threads / 2 ? std::string()
                              : e.name() + ": " + std::to_string(threads) + " threads that took a text and ended left " +
                                    program::counted(kept, "more heap block") + " in use: a thread's text is not freed "
                                    "when the thread ends");

    // One thread calling again and again reuses its storage.
    const int calls = options.size(texts_on_one_thread);
    take_text(1);
    const int first = heap_usage().blocks;
    for (int n = 0; n < calls; ++n) take_text(n);
    const int grown = heap_usage().blocks - first;
    record(report, an_export(e.name()),
           grown < 50 ? std::string()
                      : e.name() + ": " + std::to_string(calls) + " calls on one thread left " + program::counted(grown, "more heap block") + " in use: storage grows with the number of calls");
    check_heaps(report, e.name(), "threads that took texts and ended");

    // Threads that take a text and end, from several threads at once, so
    // that texts are made and freed at the same time: in a child process
    // (this program again), since a heap used by two threads unguarded may
    // take the whole process down.
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(lib.module, path, 32768);
    std::string fault;
    if (length == 0 || length >= 32768) {
        fault = "cannot find the library's own file to load it in a child process: " +
                host::windows_error_text(GetLastError(), "");
    } else {
        const std::wstring argument = std::wstring(churn_child_argument) + L" " +
                                      std::to_wstring(options.size(churning_threads));
        const DWORD code = exit_code_of_child(argument.c_str(), program::utf8(path), &fault);
        const std::string what = std::to_string(churners) + " threads each starting " +
                                 std::to_string(options.size(churning_threads)) +
                                 " short threads that take a text and end";
        if (!fault.empty()) fault = e.name() + ": " + what + ": " + fault;
        else if (code == churn_wrong_text) fault = e.name() + ": " + what + ": a thread got a wrong text";
        else if (code == churn_heap_damaged)
            fault = e.name() + ": " + what + ": the heap is damaged after them (HeapValidate fails): the text "
                    "heap is used by two threads at once unguarded";
        else if (code == churn_unguarded_heap_call)
            fault = e.name() + ": " + what + ": the library called HeapCreate, HeapAlloc or HeapFree with "
                    "HEAP_NO_SERIALIZE: the text heap is used by two threads at once unguarded";
        else if (code == churn_not_loaded) fault = e.name() + ": " + what + ": the child process could not load it";
        else if (code != 0)
            fault = e.name() + ": " + what + ": the process ended with " + host::exception_name(code) +
                    ": the text heap is used by two threads at once unguarded";
    }
    record(report, an_export(e.name()), fault);
}

namespace {

// The library's heap calls, watched through its import table: the first
// that asks for HEAP_NO_SERIALIZE, which leaves the heap unguarded against
// the other threads that use it, ends the process with
// churn_unguarded_heap_call at once, whether or not a race would show it
// (and before one can leave the heap's lock held for good: the threads
// blocked on it would keep the process from ending).
[[noreturn]] void unguarded_heap_call() {
    TerminateProcess(GetCurrentProcess(), churn_unguarded_heap_call);
    std::abort();  // TerminateProcess of this process does not return
}
decltype(&HeapCreate) heap_create;
decltype(&HeapAlloc) heap_alloc;
decltype(&HeapFree) heap_free;
HANDLE WINAPI watched_heap_create(DWORD options, SIZE_T initial, SIZE_T maximum) {
    if (options & HEAP_NO_SERIALIZE) unguarded_heap_call();
    return heap_create(options, initial, maximum);
}
LPVOID WINAPI watched_heap_alloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (flags & HEAP_NO_SERIALIZE) unguarded_heap_call();
    return heap_alloc(heap, flags, bytes);
}
BOOL WINAPI watched_heap_free(HANDLE heap, DWORD flags, LPVOID block) {
    if (flags & HEAP_NO_SERIALIZE) unguarded_heap_call();
    return heap_free(heap, flags, block);
}

// Points the module's imports of HeapCreate, HeapAlloc and HeapFree from
// KERNEL32 at the watchers above.
void watch_heap_calls(HMODULE module) {
    heap_create = &HeapCreate;
    heap_alloc = &HeapAlloc;
    heap_free = &HeapFree;
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "KERNEL32.dll") != 0 || !d->OriginalFirstThunk) continue;
        const auto* name_of = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* entry = reinterpret_cast<IMAGE_THUNK_DATA*>(const_cast<BYTE*>(base) + d->FirstThunk);
        for (; name_of->u1.AddressOfData; ++name_of, ++entry) {
            if (IMAGE_SNAP_BY_ORDINAL(name_of->u1.Ordinal)) continue;
            const char* name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name_of->u1.AddressOfData)->Name;
            const void* watcher = std::strcmp(name, "HeapCreate") == 0  ? reinterpret_cast<const void*>(&watched_heap_create)
                                  : std::strcmp(name, "HeapAlloc") == 0 ? reinterpret_cast<const void*>(&watched_heap_alloc)
                                  : std::strcmp(name, "HeapFree") == 0  ? reinterpret_cast<const void*>(&watched_heap_free)
                                                                        : nullptr;
            if (!watcher) continue;
            DWORD was;
            if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &was)) continue;
            entry->u1.Function = reinterpret_cast<uintptr_t>(watcher);
            VirtualProtect(entry, sizeof *entry, was, &was);
        }
    }
}

}  // namespace

// The child process of the churn: the library's heap calls watched,
// churners threads each starting per_churner threads one after another
// that take one time text and end; then every heap of the process
// validated.
[[noreturn]] void churn_as_child(const std::wstring& path, int per_churner) {
    const HMODULE dll = LoadLibraryW(path.c_str());
    const FARPROC fn = dll ? GetProcAddress(dll, (std::string(names::prefix) + names::time_text).c_str()) : nullptr;
    if (fn == nullptr) ExitProcess(churn_not_loaded);
    watch_heap_calls(dll);
    const std::wstring& separator = model::regional_time_separator();
    std::atomic<bool> wrong{false};
    std::vector<std::thread> churning;
    for (int c = 0; c < churners; ++c)
        churning.emplace_back([&, c] {
            for (int n = 0; n < per_churner; ++n)
                std::thread([&, seconds = (c * per_churner + n) * 7919] {
                    const host::GuardedCall g = host::call_guarded(fn, {static_cast<uint32_t>(seconds)}, host::cw_double);
                    if (g.exception || judge::outcome(model::Kind::text, g.record).text != model::time_text(seconds, separator))
                        wrong = true;
                }).join();
        });
    for (std::thread& t : churning) t.join();
    if (damaged_heaps()) ExitProcess(churn_heap_damaged);
    ExitProcess(wrong ? churn_wrong_text : 0);
}

}  // namespace verify::groups
