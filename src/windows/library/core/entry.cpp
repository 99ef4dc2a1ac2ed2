#include "core/entry.h"

#include "core/handle.h"
#include "core/log.h"
#include "core/sockpair.h"
#include "core/socket.h"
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
