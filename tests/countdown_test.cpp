// The countdown exports through the real DLL: the caption, seconds left,
// and the time text with its regional separator and per-thread storage.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "hostcall/hostcall.h"
#include "reference/examples.h"
#include "reference/model.h"
#include "reference/workers.h"

namespace {

const std::string caption_name = std::string(host::name_prefix) + "1iiIII1i1I";
const std::string seconds_left_name = std::string(host::name_prefix) + "11II1i1II1";
const std::string time_text_name = std::string(host::name_prefix) + "iIIiiiI1i1";

// ZV3_LONG=1 in the environment runs the stress checks at full size.
bool long_run() { return std::getenv("ZV3_LONG") != nullptr; }

using CaptionFn = const wchar_t*(__stdcall*)(uint32_t, uint32_t, uint32_t);
using TimeTextFn = const wchar_t*(__cdecl*)(int32_t);

// The library loaded for one test, unloaded at its end, so that each load
// reads the regional settings afresh.
class Library {
public:
    Library() : dll_(LoadLibraryA(host::library_path().c_str())) {}
    ~Library() {
        if (dll_) FreeLibrary(dll_);
    }
    bool loaded() const { return dll_ != nullptr; }
    FARPROC get(const std::string& name) const { return GetProcAddress(dll_, name.c_str()); }
    TimeTextFn time_text() const { return host::function_cast<TimeTextFn>(get(time_text_name)); }

private:
    HMODULE dll_;
};

// Calls the time text export through the thunk, as a host would.
std::wstring time_text_by_thunk(const Library& lib, int32_t seconds) {
    const host::CallRecord r = host::call(lib.get(time_text_name), {static_cast<uint32_t>(seconds)}, host::cw_double);
    EXPECT_EQ(r.stack_change(), -4) << "the caller removes the block";
    EXPECT_EQ(r.left[0], static_cast<uint32_t>(seconds)) << "the block is left as it was";
    return reinterpret_cast<const wchar_t*>(r.eax);
}

TEST(Caption, OneConstantText) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    const auto caption = host::function_cast<CaptionFn>(lib.get(caption_name));
    const wchar_t* first = caption(0, 0, 0);
    const wchar_t* second = caption(0xFFFFFFFF, 0x7FF80000, 12345);
    EXPECT_EQ(first, second);
    ASSERT_EQ(std::wcslen(first), 26u);
    EXPECT_EQ(std::wstring(first), L"Paused... Remaining Time :");
    EXPECT_EQ(first[26], L'\0');
}

TEST(SecondsLeft, StartPlusMinutesMinusNow) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    struct Case {
        int64_t now;
        int32_t start, minutes;
        int64_t left;
    } cases[] = {
        {1000, 1000, 5, 300},
        {2000, 1000, 5, -700},
        {0, 0, 0, 0},
        {1700000000, 1700000000 - 30, 1, 30},
        // A start near 2^31 or a long pause stays exact in 64 bits.
        {2147483000, 2147483600, 1, 660},
        {0, 2147483600, 1, 2147483660},
        {0, INT32_MAX, INT32_MAX, int64_t{INT32_MAX} * 61},
        {0, INT32_MIN, INT32_MIN, int64_t{INT32_MIN} * 61},
        {INT64_MIN, 0, 0, INT64_MIN},  // 0 - INT64_MIN wraps to itself
        {-5, -10, 0, -5},
    };
    for (const Case& c : cases) {
        const uint64_t now = static_cast<uint64_t>(c.now);
        const host::CallRecord r =
            host::call(lib.get(seconds_left_name),
                       {static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32), static_cast<uint32_t>(c.start),
                        0xFFFFFFFF, 0x7FF80000, static_cast<uint32_t>(c.minutes), 0xDEADBEEF},
                       host::cw_double);
        EXPECT_EQ(r.stack_change(), 0);
        EXPECT_EQ(static_cast<int64_t>(uint64_t{r.edx} << 32 | r.eax), c.left)
            << "now " << c.now << " start " << c.start << " minutes " << c.minutes;
    }
}

TEST(TimeText, HoursMinutesSecondsOfTheDay) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    wchar_t separator[4] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, separator, 4);
    if (std::wstring(separator) != L":") GTEST_SKIP() << "the regional time separator is not ':'";
    for (const auto& x : model::time_text_examples())
        EXPECT_EQ(time_text_by_thunk(lib, x.seconds), x.text) << x.seconds;
}

// Sets the user's time separator for the life of the object.
class TimeSeparator {
public:
    explicit TimeSeparator(const wchar_t* separator) {
        wchar_t old[16] = {};
        had_old_ = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, old, 16) > 0;
        old_ = old;
        set_ = SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, separator) != 0;
    }
    ~TimeSeparator() {
        if (had_old_) SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, old_.c_str());
    }
    bool set() const { return set_; }

private:
    bool had_old_ = false, set_ = false;
    std::wstring old_;
};

TEST(TimeText, SeparatorFromRegionalSettingsAtLoad) {
    const struct {
        const wchar_t* setting;
        const wchar_t* text_of_3725;
    } cases[] = {{L".", L"1.2.5"}, {L"::", L"1:2:5"}, {L"", L"125"}, {L":", L"1:2:5"}};
    for (const auto& c : cases) {
        TimeSeparator separator(c.setting);
        ASSERT_TRUE(separator.set()) << "SetLocaleInfoW refused \"" << testing::PrintToString(std::wstring(c.setting));
        Library lib;
        ASSERT_TRUE(lib.loaded());
        EXPECT_EQ(time_text_by_thunk(lib, 3725), c.text_of_3725);
        EXPECT_EQ(time_text_by_thunk(lib, 86399), model::time_text(86399, model::time_separator(c.setting)));
    }
}

TEST(TimeText, SeparatorFixedOnceLoaded) {
    TimeSeparator colon(L":");
    ASSERT_TRUE(colon.set());
    Library lib;
    ASSERT_TRUE(lib.loaded());
    TimeSeparator dot(L".");
    ASSERT_TRUE(dot.set());
    EXPECT_EQ(time_text_by_thunk(lib, 3725), L"1:2:5");
}

TEST(TimeText, EachThreadKeepsItsOwnText) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    const TimeTextFn time_text = lib.time_text();
    const int threads = 8, rounds = long_run() ? 100000 : 2000;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                const int32_t seconds = t * 7919 + i * 13;
                const std::wstring want = model::time_text(seconds, L":");
                const wchar_t* text = time_text(seconds);
                std::this_thread::yield();  // let the others call in between
                if (want != text) ++mismatches;
            }
        });
    }
    for (std::thread& th : pool) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(TimeText, ATextStaysUntilTheSameThreadCallsAgain) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    const TimeTextFn time_text = lib.time_text();
    const wchar_t* mine = time_text(3725);
    std::thread([&] {
        for (int i = 0; i < 100; ++i) time_text(i * 1000);
    }).join();
    EXPECT_EQ(std::wstring(mine), L"1:2:5");
    EXPECT_EQ(time_text(61), mine) << "a thread's calls reuse its one text";
}

// The process's heaps and the blocks in use across all of them: the
// library keeps each thread's text in a heap of its own.
struct HeapUsage {
    int heaps = 0;
    int blocks = 0;
};

std::vector<HANDLE> process_heaps() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 64);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    return heaps;
}

int blocks_in_use(HANDLE heap) {
    int blocks = 0;
    PROCESS_HEAP_ENTRY entry{};
    HeapLock(heap);
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++blocks;
    HeapUnlock(heap);
    return blocks;
}

HeapUsage heap_usage() {
    HeapUsage usage;
    for (HANDLE heap : process_heaps()) {
        ++usage.heaps;
        usage.blocks += blocks_in_use(heap);
    }
    return usage;
}

// The process's private bytes: GetProcessMemoryInfo's figure where the
// system keeps one (Wine reports 0), else the committed private pages.
size_t private_bytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    if (counters.PrivateUsage != 0) return counters.PrivateUsage;
    size_t committed = 0;
    MEMORY_BASIC_INFORMATION region;
    for (uintptr_t p = 0; VirtualQuery(reinterpret_cast<const void*>(p), &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) committed += region.RegionSize;
        const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (next <= p) break;  // the top of the address space
        p = next;
    }
    return committed;
}

TEST(TimeText, EndedThreadsLeaveNothingBehind) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    const TimeTextFn time_text = lib.time_text();
    auto churn = [&](int count) {
        for (int i = 0; i < count; ++i) std::thread([&] { time_text(i); }).join();
    };
    const int threads = long_run() ? 10000 : 400;
    churn(50);  // let the heap and thread bookkeeping settle
    const int blocks_before = heap_usage().blocks;
    const size_t bytes_before = private_bytes();
    churn(threads);
    const int blocks_after = heap_usage().blocks;
    const size_t bytes_after = private_bytes();
    EXPECT_LT(blocks_after, blocks_before + threads / 10) << "heap blocks in use after " << threads << " threads";
    EXPECT_LT(bytes_after, bytes_before + 1024 * 1024) << "private bytes after " << threads << " threads";
    std::printf("%d threads: heap blocks in use %d -> %d, private bytes %zu -> %zu\n", threads, blocks_before,
                blocks_after, bytes_before, bytes_after);
}

TEST(Unload, LiveThreadsTextsGoWithTheLibrary) {
    host::LiveWorkers workers(4);
    const std::vector<std::wstring> expected = {L"0:2:5", L"1:2:5", L"2:2:5", L"3:2:5"};
    // Each load's first round gives every live thread a new text in the
    // heap that came with the load: four blocks there, none of them a
    // pointer kept from the load before.
    auto cycle = [&] {
        const std::vector<HANDLE> unloaded = process_heaps();
        Library lib;
        ASSERT_TRUE(lib.loaded());
        const TimeTextFn time_text = lib.time_text();
        // Worker i asks for the text of i hours, 2 minutes and 5 seconds.
        EXPECT_EQ(workers.round([time_text](int i) { return std::wstring(time_text(i * 3600 + 125)); }), expected);
        int texts = 0, new_heaps = 0;
        for (HANDLE heap : process_heaps()) {
            if (std::find(unloaded.begin(), unloaded.end(), heap) != unloaded.end()) continue;
            ++new_heaps;
            texts += blocks_in_use(heap);
        }
        EXPECT_EQ(new_heaps, 1) << "heaps made by the load";
        EXPECT_EQ(texts, 4) << "texts in the library's heap after 4 live threads took one each";
    };
    for (int i = 0; i < 3; ++i) cycle();  // let the loader and thread bookkeeping settle
    const HeapUsage before = heap_usage();
    const int cycles = 500;
    for (int i = 0; i < cycles && !HasFailure(); ++i) cycle();
    const HeapUsage after = heap_usage();
    EXPECT_LE(after.heaps, before.heaps) << "heaps left after " << cycles << " loads";
    EXPECT_LE(after.blocks, before.blocks + 8) << "blocks in use after " << cycles << " loads with 4 live threads";
    std::printf("%d loads with 4 live threads: heaps %d -> %d, blocks in use %d -> %d\n", cycles, before.heaps,
                after.heaps, before.blocks, after.blocks);
}

// A thread that takes one time text (none without a library), says so,
// and waits to be killed.
struct TextThenWait {
    TimeTextFn time_text;
    HANDLE took_text;

    static DWORD WINAPI run(void* p) {
        auto* self = static_cast<TextThenWait*>(p);
        if (self->time_text) self->time_text(61);
        SetEvent(self->took_text);
        Sleep(INFINITE);
        return 0;
    }
};

// Starts count threads that take a text from time_text, and kills each
// with TerminateThread once it has: no thread detach for any of them.
void kill_threads_after_a_text(TimeTextFn time_text, int count) {
    TextThenWait start{time_text, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    for (int i = 0; i < count; ++i) {
        ResetEvent(start.took_text);
        const HANDLE thread = CreateThread(nullptr, 0, TextThenWait::run, &start, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(start.took_text, 10000), WAIT_OBJECT_0);
        TerminateThread(thread, 1);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    CloseHandle(start.took_text);
}

TEST(Unload, AKilledThreadsTextGoesWithTheLibrary) {
    const int killed = 20;
    // The system keeps a little of every killed thread whatever it ran
    // (Wine: three heap blocks each), so the same number of threads is
    // first killed with no library loaded at all.  Killed after taking a
    // text, followed by an unload, they must leave no more than that: the
    // texts go with the library's heap, and the library has no TLS
    // directory for the loader to keep per-thread data for.
    { Library settle; }
    const HeapUsage start = heap_usage();
    kill_threads_after_a_text(nullptr, killed);
    const HeapUsage control = heap_usage();
    {
        Library lib;
        ASSERT_TRUE(lib.loaded());
        kill_threads_after_a_text(lib.time_text(), killed);
    }
    const HeapUsage after = heap_usage();
    const int kept_by_the_system = control.blocks - start.blocks;
    const int kept_after_texts = after.blocks - control.blocks;
    EXPECT_LE(after.heaps, start.heaps);
    EXPECT_LE(kept_after_texts, kept_by_the_system)
        << "blocks in use after " << killed << " killed threads that took a text, and an unload";
    std::printf("%d killed threads: %d blocks kept with no library loaded, %d after texts and an unload\n", killed,
                kept_by_the_system, kept_after_texts);
}

TEST(Load, FailsCleanlyWithNoTlsSlotLeft) {
    const HeapUsage before = heap_usage();
    std::vector<DWORD> slots;
    for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) slots.push_back(slot);
    SetLastError(0);
    const HMODULE dll = LoadLibraryA(host::library_path().c_str());
    const DWORD error = GetLastError();
    for (DWORD slot : slots) TlsFree(slot);
    EXPECT_EQ(dll, nullptr) << "loaded with all " << slots.size() << " TLS slots taken";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_LE(heap_usage().heaps, before.heaps) << "the failed load left a heap behind";
    Library lib;
    EXPECT_TRUE(lib.loaded()) << "loads again once slots are free";
    EXPECT_EQ(std::wstring(lib.time_text()(3725)), L"1:2:5");
}

}  // namespace
