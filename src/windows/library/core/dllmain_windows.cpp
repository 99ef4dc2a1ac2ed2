// Loader glue on Windows. The runtime has run every static initialiser of the DLL before
// the process attach reaches this entry point.
#include <windows.h>

#include "core/entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            core::staticInit();
            core::processAttach();
            break;
        case DLL_THREAD_DETACH:
            core::threadDetach(static_cast<std::uint32_t>(GetCurrentThreadId()));
            break;
        case DLL_PROCESS_DETACH:
            // Also at process exit: the controllers get their close PDUs; the waits are bounded.
            core::processDetach();
            break;
        default:
            break;
    }
    return TRUE;
}
