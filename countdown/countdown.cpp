#include "countdown/countdown.h"

#include <windows.h>

namespace zv3 {

const wchar_t pause_caption_text[] = L"Paused... Remaining Time :";

namespace {

// The regional time separator, fixed at load: one character, or none.
wchar_t separator = L':';
bool has_separator = true;

// Each thread's text lives in one heap block of its own, found through a
// TLS slot: allocated on the thread's first call, reused by its later
// calls, freed when the thread ends or the library is unloaded.
DWORD text_slot = TLS_OUT_OF_INDEXES;

// "23:59:59" and its NUL is the longest text.
constexpr int text_capacity = 9;

wchar_t* thread_text() {
    auto* text = static_cast<wchar_t*>(TlsGetValue(text_slot));
    if (text == nullptr) {
        text = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, text_capacity * sizeof(wchar_t)));
        if (text != nullptr && !TlsSetValue(text_slot, text)) {
            HeapFree(GetProcessHeap(), 0, text);
            text = nullptr;
        }
    }
    return text;
}

void release_thread_text() {
    if (text_slot == TLS_OUT_OF_INDEXES) return;
    if (void* text = TlsGetValue(text_slot)) {
        HeapFree(GetProcessHeap(), 0, text);
        TlsSetValue(text_slot, nullptr);
    }
}

// Appends 0..99 in decimal without leading zeros.
wchar_t* append_number(wchar_t* out, int value) {
    if (value >= 10) *out++ = static_cast<wchar_t>(L'0' + value / 10);
    *out++ = static_cast<wchar_t>(L'0' + value % 10);
    return out;
}

wchar_t* append_separator(wchar_t* out) {
    if (has_separator) *out++ = separator;
    return out;
}

void read_time_separator() {
    wchar_t buffer[2];
    const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, buffer, 2);
    if (length == 2) {
        separator = buffer[0];   // exactly one character
    } else if (length == 1) {
        has_separator = false;   // empty: the numbers run together
    }                            // longer or unreadable: ':'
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
    text_slot = TlsAlloc();
    if (text_slot == TLS_OUT_OF_INDEXES) return false;
    read_time_separator();
    return true;
}

void countdown_thread_detach() { release_thread_text(); }

void countdown_detach() {
    release_thread_text();
    if (text_slot != TLS_OUT_OF_INDEXES) TlsFree(text_slot);
    text_slot = TLS_OUT_OF_INDEXES;
}

}  // namespace zv3
