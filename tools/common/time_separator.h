// The separator of the time text, as zv3.dll takes it from the regional
// settings once at load: header-only and freestanding, for the reference
// model and for zv3trace.dll's trace header (which links no C runtime).
#pragma once

#include <windows.h>

namespace time_separator {

// The separator for the regional time separator `regional`: that character
// when it is exactly one, none when it is empty, ":" when it is longer or
// could not be read (nullptr).  out holds the separator and a NUL.
inline void for_regional(const wchar_t* regional, wchar_t out[2]) {
    const bool one_or_none = regional != nullptr && (regional[0] == L'\0' || regional[1] == L'\0');
    out[0] = one_or_none ? regional[0] : L':';
    out[1] = L'\0';
}

// The separator the library reads for this process's user now.
inline void read(wchar_t out[2]) {
    wchar_t regional[16];
    const bool read = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, regional, 16) > 0;
    for_regional(read ? regional : nullptr, out);
}

}  // namespace time_separator
