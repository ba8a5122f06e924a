// winpthreads, which every program links for its threads, times its waits
// with GetTickCount64, a function Windows XP lacks: a program importing it
// would not start there.  Its import is answered here instead, by
// GetTickCount64 where Windows has it and by GetTickCount extended to 64
// bits where it does not.  This file is linked into every program as an
// object of its own, so that it comes before the import library.
#include <windows.h>

#include "program/program.h"

namespace {

// GetTickCount wraps every 49.7 days: count the wraps, one caller at a time.
ULONGLONG extended_tick_count() {
    static LONG busy = 0;
    static DWORD last = 0;
    static ULONGLONG wrapped = 0;
    while (InterlockedExchange(&busy, 1) != 0) Sleep(0);
    const DWORD now = GetTickCount();
    if (now < last) wrapped += ULONGLONG{1} << 32;
    last = now;
    const ULONGLONG ticks = wrapped + now;
    InterlockedExchange(&busy, 0);
    return ticks;
}

ULONGLONG WINAPI tick_count_64() {
    using TickCount64 = ULONGLONG(WINAPI*)();
    static const auto system =
        reinterpret_cast<TickCount64>(reinterpret_cast<void*>(program::kernel32_function("GetTickCount64")));
    return system ? system() : extended_tick_count();
}

}  // namespace

extern "C" ULONGLONG(WINAPI* const imported_tick_count_64)() __asm__("__imp__GetTickCount64@0") = tick_count_64;
