#include "core/entry.h"

#include "core/handle.h"
#include "core/log.h"
#include "core/sockpair.h"
#include "core/socket.h"
#include "platform/library_entry.h"
#include "platform/sys.h"

namespace core {

void staticInit() {
    theHandleMgr();
    theSocketMgr();
}

void processAttach() {
    setUnloading(false);
    plat::setThreadExitCallback(&threadDetach);
    initLogFile();
    startup();
}

void threadDetach(std::uint32_t threadId) { theHandleMgr().releaseThread(threadId); }

void processDetach() {
    setUnloading(true);   // close waits are bounded from here on, so unloading never hangs
    theHandleMgr().releaseAll();
    theSocketMgr().closeAll();
    cleanup();
}

}  // namespace core

// The library's load and unload, called by the platform's entry point. The backend releases
// everything at process exit too: the controllers get their close PDUs; the waits are bounded.
void plat::library::onLoad() {
    core::staticInit();
    core::processAttach();
}
void plat::library::onThreadEnd(std::uint32_t threadId) { core::threadDetach(threadId); }
void plat::library::onUnload(bool) { core::processDetach(); }
