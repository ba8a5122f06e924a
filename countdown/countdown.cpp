#include "countdown/countdown.h"

#include <windows.h>

#include <cstdint>

namespace zv3 {

const wchar_t pause_caption_text[] = L"Paused... Remaining Time :";

namespace {

// The regional time separator, fixed at load: one character, or none (0).
wchar_t separator = L':';

// Each thread's text lives in one block of the library's own heap, found
// through a TLS slot: allocated on the thread's first call, reused by its
// later calls, freed when the thread ends.  The text takes a cache line of
// its own inside its block, so that threads writing their texts at once
// never write to one line (blocks of one heap lie a few bytes apart).  The slot is taken at load (a
// load with no slot left fails); the heap is made by the first call that
// needs a text, so that a load that never asks for one costs no heap.  The
// heap goes at unload, and with it the texts of threads that are still
// running or were killed without a thread detach.  A reload makes a new
// heap and a new slot, empty in every thread, so no text of an earlier
// load is ever reused.
HANDLE volatile text_heap = nullptr;
DWORD text_slot = TLS_OUT_OF_INDEXES;

// The text heap, made by whichever thread asks first; threads asking at
// once each make one, the first to publish its handle wins and the others
// destroy theirs.  Null when no heap can be made.
HANDLE shared_text_heap() {
    if (HANDLE heap = text_heap) return heap;
    const HANDLE made = HeapCreate(0, 0, 0);
    if (made == nullptr) return nullptr;
    const HANDLE first = InterlockedCompareExchangePointer(&text_heap, made, nullptr);
    if (first == nullptr) return made;
    HeapDestroy(made);
    return first;
}

// "23:59:59" and its NUL is the longest text; it fits in one cache line.
constexpr int text_capacity = 9;
constexpr uintptr_t cache_line = 64;
static_assert(text_capacity * sizeof(wchar_t) <= cache_line, "a text fits in one cache line");

// The cache line inside a block of two lines' size that starts at or after
// its start: the whole line lies inside the block.
wchar_t* line_in(void* block) {
    return reinterpret_cast<wchar_t*>((reinterpret_cast<uintptr_t>(block) + cache_line - 1) & ~(cache_line - 1));
}

// The slot holds the block as allocated (what HeapFree takes).
wchar_t* thread_text() {
    if (void* block = TlsGetValue(text_slot)) return line_in(block);
    const HANDLE heap = shared_text_heap();
    if (heap == nullptr) return nullptr;
    void* block = HeapAlloc(heap, 0, 2 * cache_line);
    if (block == nullptr) return nullptr;
    if (!TlsSetValue(text_slot, block)) {
        HeapFree(heap, 0, block);
        return nullptr;
    }
    return line_in(block);
}

// Appends 0..99 in decimal without leading zeros.
wchar_t* append_number(wchar_t* out, int value) {
    if (value >= 10) *out++ = static_cast<wchar_t>(L'0' + value / 10);
    *out++ = static_cast<wchar_t>(L'0' + value % 10);
    return out;
}

wchar_t* append_separator(wchar_t* out) {
    if (separator != L'\0') *out++ = separator;
    return out;
}

void read_time_separator() {
    wchar_t buffer[2];
    const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, buffer, 2);
    // Exactly one character; empty: none, the numbers run together; longer or
    // unreadable: ':'.
    separator = length == 2 ? buffer[0] : length == 1 ? L'\0' : L':';
}

}  // namespace

const wchar_t* time_text(int32_t seconds) {
    wchar_t* const text = thread_text();
    if (text == nullptr) return L"";  // no heap or no memory for this thread's text
    int of_day = seconds % 86400;
    if (of_day < 0) of_day += 86400;
    wchar_t* out = append_number(text, of_day / 3600);
    out = append_number(append_separator(out), of_day / 60 % 60);
    out = append_number(append_separator(out), of_day % 60);
    *out = L'\0';
    return text;
}

bool countdown_attach() {
    text_slot = TlsAlloc();
    if (text_slot == TLS_OUT_OF_INDEXES) return false;
    read_time_separator();
    return true;
}

void countdown_thread_detach() {
    if (text_slot == TLS_OUT_OF_INDEXES) return;
    if (void* block = TlsGetValue(text_slot)) {  // a text means the heap was made
        HeapFree(text_heap, 0, block);
        TlsSetValue(text_slot, nullptr);
    }
}

void countdown_detach(bool process_ending) {
    // When the whole process ends, other threads were stopped wherever they
    // were, perhaps inside the heap: leave everything to the system.
    if (process_ending) return;
    if (text_slot != TLS_OUT_OF_INDEXES) TlsFree(text_slot);
    if (text_heap != nullptr) HeapDestroy(text_heap);  // null: no text was ever asked for
    text_slot = TLS_OUT_OF_INDEXES;
    text_heap = nullptr;
}

}  // namespace zv3
