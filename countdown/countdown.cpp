#include "countdown/countdown.h"

#include <windows.h>

namespace zv3 {

const wchar_t pause_caption_text[] = L"Paused... Remaining Time :";

namespace {

// The regional time separator, fixed at load: one character, or none (0).
wchar_t separator = L':';

// Each thread's text lives in one block of the library's own heap, found
// through a TLS slot: allocated on the thread's first call, reused by its
// later calls, freed when the thread ends.  The heap goes at unload, and
// with it the texts of threads that are still running or were killed
// without a thread detach.  A reload makes a new heap and a new slot, empty
// in every thread, so no text of an earlier load is ever reused.
HANDLE text_heap = nullptr;
DWORD text_slot = TLS_OUT_OF_INDEXES;

// "23:59:59" and its NUL is the longest text.
constexpr int text_capacity = 9;

wchar_t* thread_text() {
    auto* text = static_cast<wchar_t*>(TlsGetValue(text_slot));
    if (text == nullptr) {
        text = static_cast<wchar_t*>(HeapAlloc(text_heap, 0, text_capacity * sizeof(wchar_t)));
        if (text != nullptr && !TlsSetValue(text_slot, text)) {
            HeapFree(text_heap, 0, text);
            text = nullptr;
        }
    }
    return text;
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
    if (text == nullptr) return L"";  // no memory for this thread's text
    int of_day = seconds % 86400;
    if (of_day < 0) of_day += 86400;
    wchar_t* out = append_number(text, of_day / 3600);
    out = append_number(append_separator(out), of_day / 60 % 60);
    out = append_number(append_separator(out), of_day % 60);
    *out = L'\0';
    return text;
}

bool countdown_attach() {
    text_heap = HeapCreate(0, 0, 0);
    text_slot = TlsAlloc();
    if (text_heap == nullptr || text_slot == TLS_OUT_OF_INDEXES) {
        countdown_detach(false);
        return false;
    }
    read_time_separator();
    return true;
}

void countdown_thread_detach() {
    if (text_slot == TLS_OUT_OF_INDEXES) return;
    if (void* text = TlsGetValue(text_slot)) {
        HeapFree(text_heap, 0, text);
        TlsSetValue(text_slot, nullptr);
    }
}

void countdown_detach(bool process_ending) {
    // When the whole process ends, other threads were stopped wherever they
    // were, perhaps inside the heap: leave everything to the system.
    if (process_ending) return;
    if (text_slot != TLS_OUT_OF_INDEXES) TlsFree(text_slot);
    if (text_heap != nullptr) HeapDestroy(text_heap);
    text_slot = TLS_OUT_OF_INDEXES;
    text_heap = nullptr;
}

}  // namespace zv3
