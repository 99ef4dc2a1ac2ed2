// The DLL's entry point. The runtime has run every static initialiser of the DLL before the
// process attach reaches it.
#include <windows.h>

#include "platform/library_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            plat::library::onLoad();
            break;
        case DLL_THREAD_DETACH:
            plat::library::onThreadEnd(static_cast<std::uint32_t>(GetCurrentThreadId()));
            break;
        case DLL_PROCESS_DETACH:
            // reserved is set when the process is ending rather than the DLL being freed.
            plat::library::onUnload(reserved != nullptr);
            break;
        default:
            break;
    }
    return TRUE;
}
