// The countdown checks that change the machine they run on, so that
// zv3verify (whose checks checks_test runs) does not make them: the
// regional time separator set with SetLocaleInfoW, and threads killed
// without a thread detach; and where the texts of threads lie.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/names.h"
#include "hostcall/hostcall.h"
#include "reference/model.h"
#include "verify/outcome.h"
#include "verify/heaps.h"

namespace {

const std::string time_text_name = std::string(names::prefix) + names::time_text;

using TimeTextFn = const wchar_t*(__cdecl*)(int32_t);

// The library loaded for one test, unloaded at its end, so that each load
// reads the regional settings afresh.
class Library {
public:
    Library() : dll_(host::load_library(host::library_path())) {}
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
    const model::Export& e = model::find(names::time_text);
    const std::vector<uint32_t> w = {static_cast<uint32_t>(seconds)};
    const host::CallRecord r = host::call(lib.get(time_text_name), w, host::cw_double);
    EXPECT_EQ(judge::contract_fault(e, w, host::cw_double, r), "");
    return judge::outcome(e.kind, r).text;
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

// A thread that takes one time text, hands back where it lies, and waits
// until every thread has taken its own, so that all the texts exist at once.
struct TextAndWait {
    TimeTextFn time_text;
    HANDLE all_taken;
    const wchar_t* text = nullptr;
    HANDLE took_text = nullptr;

    static DWORD WINAPI run(void* p) {
        auto* self = static_cast<TextAndWait*>(p);
        self->text = self->time_text(86399);  // "23:59:59", the longest text
        SetEvent(self->took_text);
        WaitForSingleObject(self->all_taken, INFINITE);
        return 0;
    }
};

// Threads writing their texts at once never write to one cache line: a
// line written by two processors goes back and forth between them (8
// threads took 1.9 to 2.9 times as long as 8 processes when two texts lay
// 32 bytes apart).  64 bytes is the line of every x86 of this century.
TEST(TimeText, EachThreadsTextOnCacheLinesOfItsOwn) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    constexpr int count = 8;
    constexpr uintptr_t line = 64;
    const HANDLE all_taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<TextAndWait> takers(count, TextAndWait{lib.time_text(), all_taken});
    for (TextAndWait& t : takers) t.took_text = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> threads;
    for (TextAndWait& t : takers) {
        threads.push_back(CreateThread(nullptr, 0, TextAndWait::run, &t, 0, nullptr));
        ASSERT_NE(threads.back(), nullptr);
        ASSERT_EQ(WaitForSingleObject(t.took_text, 10000), WAIT_OBJECT_0);
    }
    // The lines each text and its NUL touch.
    auto first_line = [&](const wchar_t* text) { return reinterpret_cast<uintptr_t>(text) / line; };
    auto last_line = [&](const wchar_t* text) {
        return (reinterpret_cast<uintptr_t>(text) + sizeof(L"23:59:59") - 1) / line;
    };
    for (int i = 0; i < count; ++i) {
        ASSERT_NE(takers[i].text, nullptr);
        EXPECT_EQ(std::wstring(takers[i].text), L"23:59:59");
        for (int j = 0; j < i; ++j)
            EXPECT_TRUE(last_line(takers[i].text) < first_line(takers[j].text) ||
                        last_line(takers[j].text) < first_line(takers[i].text))
                << "threads " << j << " and " << i << " have texts at " << static_cast<const void*>(takers[j].text)
                << " and " << static_cast<const void*>(takers[i].text) << ": one cache line holds both";
    }
    SetEvent(all_taken);
    for (int i = 0; i < count; ++i) {
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
        CloseHandle(takers[i].took_text);
    }
    CloseHandle(all_taken);
}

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
    const verify::HeapUsage start = verify::heap_usage();
    kill_threads_after_a_text(nullptr, killed);
    const verify::HeapUsage control = verify::heap_usage();
    {
        Library lib;
        ASSERT_TRUE(lib.loaded());
        kill_threads_after_a_text(lib.time_text(), killed);
    }
    const verify::HeapUsage after = verify::heap_usage();
    const int kept_by_the_system = control.blocks - start.blocks;
    const int kept_after_texts = after.blocks - control.blocks;
    EXPECT_LE(after.heaps, start.heaps);
    EXPECT_LE(kept_after_texts, kept_by_the_system)
        << "blocks in use after " << killed << " killed threads that took a text, and an unload";
    std::printf("%d killed threads: %d blocks kept with no library loaded, %d after texts and an unload\n", killed,
                kept_by_the_system, kept_after_texts);
}

// The text heap waits for the first time text, so a load that never asks
// for one costs no heap; the unload takes it again.
TEST(Load, MakesItsHeapAtTheFirstTimeText) {
    const int before = verify::heap_usage().heaps;
    {
        Library lib;
        ASSERT_TRUE(lib.loaded());
        EXPECT_EQ(verify::heap_usage().heaps, before) << "the load made a heap before any time text";
        EXPECT_EQ(std::wstring(lib.time_text()(3725)), L"1:2:5");
        EXPECT_EQ(verify::heap_usage().heaps, before + 1) << "the first time text made no heap of its own";
        EXPECT_EQ(std::wstring(lib.time_text()(61)), L"0:1:1");
        EXPECT_EQ(verify::heap_usage().heaps, before + 1) << "a second time text made another heap";
    }
    EXPECT_EQ(verify::heap_usage().heaps, before) << "the unload left the text heap behind";
}

}  // namespace
