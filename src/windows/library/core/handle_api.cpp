// The handle functions: open, free, details of the last failure, current path, macro type.
#include <cstring>
#include <new>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/handle.h"
#include "core/log.h"
#include "core/sockpair.h"
#include "platform/sync.h"

using namespace core;

namespace {

// Sets the flags that generationOf tests. Version 2 with class 2 gives OldProtocol, OldClass2 and
// ProtocolAbove1; version 3 gives NewProtocol and ProtocolAbove1. The handle gets its own copy of
// the controller data, which later calls read without the I/O mutex.
void copyConnectionInto(Handle& r, SockPair& k) {
    if (k.protocolVersion < 3) {
        r.setFlag(kFlagOldProtocol);
        r.setFlag(k.controllerInfo.controllerClass() == 2 ? kFlagOldClass2 : kFlagOldStandard);
    } else {
        r.setFlag(kFlagNewProtocol);
    }
    r.controllerInfo = k.controllerInfo;
    std::memcpy(r.pathSystemInfo, k.pathSystemInfo, sizeof r.pathSystemInfo);
    if (k.protocolVersion > 1) r.setFlag(kFlagProtocolAbove1);
}

// Reserves the number first and connects afterwards, so each failure past that point has to
// release it. *handle is written on success only.
std::int16_t openHandle(const char* host, unsigned short port, long timeout, unsigned short* handle) {
    if (handle == nullptr) return -8;
    HandleMgr& mgr = theHandleMgr();
    std::uint16_t n = mgr.allocate();
    if (n == 0) {
        TELMA_LOG(1) << "Error: The handle pool was empty.";
        return -8;
    }
    Handle& r = *mgr.find(n);
    std::int32_t t = static_cast<std::int32_t>(timeout);
    try {
        if (host == nullptr) throw ErrObj(-16, 7, 0, 1);
        SockPair* k = theSocketMgr().connect(host, port, t);
        {
            // Under the I/O mutex, so that a loss or a reopening in between is never missed.
            Lock io(k->ioMutex.get());
            mgr.attachConnection(&r, k);
            r.timeoutSeconds = t;
            // The pair may have been lost between connect and the lock. It is attached by now, so
            // the release in the handler below destroys the record, whose destructor disconnects
            // the pair.
            if (!k->active.load()) throw ErrObj(-16, 10, 0, 1);
            copyConnectionInto(r, *k);
        }
        TELMA_LOG(2) << "The handle(" << n << ") is created:" << " sock1 = " << k->sock1.printable()
                     << " sock2 = " << k->sock2.printable();
        *handle = n;
        return 0;
    } catch (const std::bad_alloc&) {
        mgr.release(n);   // the number is free again
        return -8;
    } catch (const ErrObj& e) {
        mgr.release(n);
        TELMA_LOG(1) << "Error: cnc_allclibhndl4(" << (host ? host : "") << " " << port << " " << t << " " << 0 << " "
                     << PtrText{handle} << "): " << e;
        return e.code;
    }
}

}  // namespace

TELMA_EXPORT cnc_allclibhndl3(const char* host, unsigned short port, long timeout, unsigned short* handle) {
    // Catches what openHandle's own handler does not cover: running out of memory in allocate or
    // while writing a log line.
    try {
        return openHandle(host, port, timeout, handle);
    } catch (const std::bad_alloc&) {
        return -8;
    }
}

// Takes the number and not a record, because the record is destroyed here. A lost connection is
// not refused, so such a handle can still be freed, though only by its owner thread.
short body::cnc_freelibhndl(unsigned short h) {
    HandleMgr& mgr = theHandleMgr();
    Handle* found = mgr.lookup(h);
    if (found == nullptr) return -8;
    std::int16_t result = 0;
    try {
        // Detaching first leaves the destructor nothing to disconnect, so a failure shows up here
        // and can be returned.
        SockPair* prev = mgr.attachConnection(found, nullptr);
        if (prev != nullptr) theSocketMgr().disconnect(prev, found->timeoutSeconds);
    } catch (const ErrObj& e) {
        TELMA_LOG(1) << "Error: cnc_freelibhndl(" << h << "): " << e;
        result = e.code;
    }
    TELMA_LOG(2) << "The handle(" << h << ") is destoryed.";
    // Runs even when the disconnect failed: the number is gone whatever the result, and found must
    // not be used afterwards.
    mgr.release(h);
    return result;
}

namespace {
// The stored code is read but not passed on; the caller gets the two details. They are unsigned
// inside and signed outside, so 40000 arrives as -25536.
short readDetail(const Handle& r, TelmaDetail* detail, bool pmc) {
    std::int16_t code;
    std::uint16_t d1, d2;
    if (pmc)
        r.getPmcDetail(code, d1, d2);
    else
        r.getCncDetail(code, d1, d2);
    if (detail != nullptr) {
        detail->detail1 = static_cast<short>(d1);
        detail->detail2 = static_cast<short>(d2);
    }
    return 0;
}

short zeroType(short* type) {
    if (type != nullptr) *type = 0;   // every handle uses value form 0
    return 0;
}
}  // namespace

short body::cnc_getdtailerr(Handle& r, TelmaDetail* detail) { return readDetail(r, detail, false); }
short body::pmc_getdtailerr(Handle& r, TelmaDetail* detail) { return readDetail(r, detail, true); }

short body::cnc_getpath(Handle& r, short* current, short* highest) {
    const ControllerInfo& ci = r.controllerInfo;
    // With a range start of 3 and a count of 2 the highest path is 3 + 2 - 1 = 4. A start of 0
    // means no range, and the maximum path number is used.
    std::uint16_t top = ci.pathRangeStart() != 0
                            ? static_cast<std::uint16_t>(ci.pathRangeStart() + ci.pathRangeCount() - 1)
                            : ci.maxPathNumber();
    if (current != nullptr) *current = r.currentPath;
    if (highest != nullptr) *highest = static_cast<short>(top);
    return 0;
}

short body::cnc_setpath(Handle& r, short path) {
    int p = path < 1 ? 1 : path;
    // The bound is tested first, as it protects the array index. A path below 1 has already become
    // 1.
    if (p > kMaxPaths || r.controllerInfo.paths[p - 1].pathTypeCode() == 0) {
        TELMA_LOG(2) << "Error: cannot change path to " << p << ": no CNC.";
        return 11;
    }
    // An open transfer belongs to the path it was started on, so the change is refused and the
    // current path stays as it was.
    if (r.hasFlag(kFlagDownloadOpen | kFlagUploadOpen | kFlagDncOpen)) {
        TELMA_LOG(1) << "Error: cannot change path to " << p << ": file requesting.";
        return -1;
    }
    // From here on cncRequest puts this path into its blocks, and machineTypeIs reads this path's
    // record.
    r.currentPath = static_cast<std::int16_t>(p);
    TELMA_LOG(4) << "Set path: current path = " << p;
    return 0;
}

short body::cnc_getmactype(Handle&, short* type) { return zeroType(type); }
short body::cnc_getpmactype(Handle&, short* type) { return zeroType(type); }
