// Library entry.  DllMain is the image's entry point: the library links no
// C runtime, so there is nothing to set up before it, and all it prepares
// is which x87 settings the library serves in software (values/x87_probe.h),
// which build of the logarithm's fast phase it runs (SSE2's where CPUID
// offers it, values/natural_log.h), and the countdown's separator and
// per-thread text slot (its heap waits for the first time text).
//
// The probe runs here, at load, and nowhere else.  Finding what the
// processor offers is part of setting up the library's runtime, as a C
// runtime's start-up does; process attach may do that and read the
// separator, and nothing more.  Probing on a value function's first call
// instead would keep an answer from one call to the next and share it,
// written, between the callers' threads: no value function may keep
// anything between calls, and they share no mutable state.  Written once
// here, before any call, served_in_software and natural_log_ordinary are
// only read afterwards.  The cost of it all is measured against a DLL
// that does nothing at load (docs/performance.md, "Loading and unloading").
#include <windows.h>

#include "countdown/countdown.h"
#include "values/natural_log.h"
#include "values/x87_probe.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
#ifdef ZV3_SERVE_IN_SOFTWARE  // a test build, whose software x87 serves these settings whatever the x87 does
        zv3::served_in_software = ZV3_SERVE_IN_SOFTWARE;
#else
        zv3::served_in_software = zv3::unhonoured_settings();
#endif
#ifndef ZV3_NATURAL_LOG_I386  // a test build that keeps the logarithm's i386 build
        zv3::natural_log_pick_build();
#endif
        return zv3::countdown_attach();
    case DLL_THREAD_DETACH:
        zv3::countdown_thread_detach();
        break;
    case DLL_PROCESS_DETACH:
        // reserved is non-null when the process is ending, null on FreeLibrary.
        zv3::countdown_detach(reserved != nullptr);
        break;
    }
    return TRUE;
}
