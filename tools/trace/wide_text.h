// UTF-16 texts in fixed buffers for the shim's paths and messages: no
// allocation and no C runtime.
#pragma once

#include <windows.h>

namespace wide_text {

// The longest path Windows takes (with the "\\\\?\\" prefix), in UTF-16 units.
constexpr DWORD long_path = 32768;

// Adds text at the end of to, which holds size characters with its NUL.
inline void append(wchar_t* to, DWORD size, const wchar_t* text) {
    DWORD n = 0;
    while (to[n]) ++n;
    while (*text && n + 1 < size) to[n++] = *text++;
    to[n] = L'\0';
}

inline void append_number(wchar_t* to, DWORD size, DWORD v) {
    wchar_t digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + v % 10);
        v /= 10;
    } while (v);
    wchar_t text[12];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = L'\0';
    append(to, size, text);
}

// Windows' words for an error and its number: "Access is denied. (error 5)".
inline void append_error(wchar_t* to, DWORD size, DWORD error) {
    wchar_t words[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, words,
                             512, nullptr);
    while (n > 0 && (words[n - 1] == L'\r' || words[n - 1] == L'\n' || words[n - 1] == L' ')) --n;
    words[n < 512 ? n : 0] = L'\0';
    if (words[0]) {
        append(to, size, words);
        append(to, size, L" ");
    }
    append(to, size, L"(error ");
    append_number(to, size, error);
    append(to, size, L")");
}

// An environment variable, or an empty text.
inline void environment(const wchar_t* name, wchar_t* value, DWORD size) {
    const DWORD n = GetEnvironmentVariableW(name, value, size);
    if (n == 0 || n >= size) value[0] = L'\0';
}

// A full path as the file functions take it: one of MAX_PATH or more with
// the "\\\\?\\" prefix (or "\\\\?\\UNC\\" for a share) that lifts the limit.
// The text is in a buffer of its own, so callers run in DllMain or under
// the trace's lock.
inline const wchar_t* for_system(const wchar_t* path) {
    DWORD n = 0;
    while (path[n]) ++n;
    const bool drive = n > 2 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    const bool share = n > 2 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'?' && path[2] != L'.';
    if (n < MAX_PATH - 12 || !(drive || share)) return path;
    static wchar_t prefixed[long_path + 8];
    prefixed[0] = L'\0';
    append(prefixed, long_path + 8, share ? L"\\\\?\\UNC" : L"\\\\?\\");
    append(prefixed, long_path + 8, share ? path + 1 : path);
    for (wchar_t* c = prefixed + 4; *c; ++c)
        if (*c == L'/') *c = L'\\';
    return prefixed;
}

// The folder of a module (nullptr: the program), with its last backslash;
// its length, 0 if unknown.
inline DWORD folder_of(HMODULE module, wchar_t* path, DWORD size) {
    DWORD n = GetModuleFileNameW(module, path, size);
    if (n == 0 || n >= size) return path[0] = L'\0', 0;
    while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
    path[n] = L'\0';
    return n;
}

}  // namespace wide_text
