// Library entry.  DllMain is the image's entry point: the library links no
// C runtime, so there is nothing to set up before it, and all it prepares
// is which x87 settings the library serves in software (values/x87_probe.h)
// and the countdown's separator and per-thread text slot (its heap waits
// for the first time text).
#include <windows.h>

#include "countdown/countdown.h"
#include "values/x87_probe.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
#ifdef ZV3_SERVE_IN_SOFTWARE  // a test build, whose software x87 serves these settings whatever the x87 does
        zv3::served_in_software = ZV3_SERVE_IN_SOFTWARE;
#else
        zv3::served_in_software = zv3::unhonoured_settings();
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
