// What Windows, Wine and the processor say of themselves, header-only and
// freestanding, for zv3verify's report and zv3trace.dll's trace header
// (which links no C runtime).
#pragma once

#include <windows.h>

#include <cpuid.h>

namespace system_facts {

// The version the system itself reports (GetVersionEx answers what the
// program's manifest allows it to see); known false if it cannot be read.
struct WindowsVersion {
    bool known = false;
    unsigned long major = 0, minor = 0, build = 0;
    wchar_t service_pack[128] = {};
};

inline FARPROC ntdll_function(const char* name) {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? GetProcAddress(ntdll, name) : nullptr;
}

inline WindowsVersion windows_version() {
    struct OsVersion {
        ULONG size, major, minor, build, platform;
        WCHAR service_pack[128];
    } v;
    __builtin_memset(&v, 0, sizeof v);
    v.size = sizeof v;
    using RtlGetVersion = LONG(WINAPI*)(OsVersion*);
    const auto get = reinterpret_cast<RtlGetVersion>(reinterpret_cast<void*>(ntdll_function("RtlGetVersion")));
    WindowsVersion w;
    if (get == nullptr || get(&v) != 0) return w;
    w.known = true;
    w.major = v.major, w.minor = v.minor, w.build = v.build;
    for (int i = 0; i < 127 && v.service_pack[i]; ++i) w.service_pack[i] = v.service_pack[i];
    return w;
}

// Wine's version ("8.0") and its host ("Linux", "6.1.0"), or null outside Wine.
inline const char* wine_version() {
    using Version = const char*(CDECL*)();
    const auto get = reinterpret_cast<Version>(reinterpret_cast<void*>(ntdll_function("wine_get_version")));
    return get ? get() : nullptr;
}

inline void wine_host(const char** system, const char** release) {
    using Host = void(CDECL*)(const char**, const char**);
    const auto get = reinterpret_cast<Host>(reinterpret_cast<void*>(ntdll_function("wine_get_host_version")));
    *system = *release = nullptr;
    if (get) get(system, release);
}

// The processor's brand string without its leading spaces, or its vendor
// with " processor (no brand string)", or "processor unknown".
inline void processor_brand(char out[64]) {
    unsigned a, b, c, d;
    unsigned text[16] = {};
    const char* name = "processor unknown";
    if (__get_cpuid(0x80000000, &a, &b, &c, &d) && a >= 0x80000004) {
        for (unsigned leaf = 0; leaf < 3; ++leaf)
            __get_cpuid(0x80000002 + leaf, &text[4 * leaf], &text[4 * leaf + 1], &text[4 * leaf + 2],
                        &text[4 * leaf + 3]);
        name = reinterpret_cast<const char*>(text);
        while (*name == ' ') ++name;
        if (*name == '\0') name = "unnamed processor";
    } else if (__get_cpuid(0, &a, &b, &c, &d)) {
        text[0] = b, text[1] = d, text[2] = c;
        const char suffix[] = " processor (no brand string)";
        char* p = reinterpret_cast<char*>(text) + 12;
        for (const char* s = suffix; *s;) *p++ = *s++;
        name = reinterpret_cast<const char*>(text);
    }
    int n = 0;
    for (; name[n] && n < 63; ++n) out[n] = name[n];
    out[n] = '\0';
}

}  // namespace system_facts
