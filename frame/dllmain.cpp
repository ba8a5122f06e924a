// Library entry.  The C runtime is set up by the MinGW startup code before
// DllMain runs; the library itself only prepares the countdown's separator
// and per-thread text slot.
#include <windows.h>

#include "countdown/countdown.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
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
