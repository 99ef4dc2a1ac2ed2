// The frame that every API function of the network backend runs in: validate the handle,
// stop on a lost connection, run the function's own checks, request and decoding, and turn
// a thrown ErrObj into its log line, its detail store and the result code.
#pragma once
#include <cstdint>
#include <new>
#include <ostream>
#include <utility>

#include "core/errobj.h"
#include "core/handle.h"
#include "core/log.h"
#include "core/pdu.h"
#include "core/reader.h"
#include "telma.h"

// Hand-written definitions that have not moved to the API table yet.
#define TELMA_EXPORT extern "C" TELMA_API short TELMA_CALL

namespace core {

// Arguments print by their declared type: unsigned and signed integers in decimal, input
// texts as text, caller records and buffers as pointers.
inline void logArg(std::ostream& os, unsigned short v) { os << v; }
inline void logArg(std::ostream& os, short v) { os << v; }
inline void logArg(std::ostream& os, int v) { os << v; }
inline void logArg(std::ostream& os, unsigned int v) { os << v; }
inline void logArg(std::ostream& os, long v) { os << v; }
inline void logArg(std::ostream& os, unsigned long v) { os << v; }
inline void logArg(std::ostream& os, long long v) { os << v; }
inline void logArg(std::ostream& os, unsigned long long v) { os << v; }
inline void logArg(std::ostream& os, char v) { os << static_cast<int>(v); }
inline void logArg(std::ostream& os, unsigned char v) { os << static_cast<unsigned>(v); }
inline void logArg(std::ostream& os, double v) { os << v; }
// A caller's text may lack its terminator: the line shows at most kLoggedTextMost characters.
constexpr int kLoggedTextMost = 512;
inline void logArg(std::ostream& os, const char* text) {
    int n = 0;
    while (text != nullptr && n < kLoggedTextMost && text[n] != '\0') ++n;
    if (n > 0) os.write(text, n);
}
template <class T> void logArg(std::ostream& os, T* p) { os << PtrText{p}; }

template <class First, class... Rest>
void logArgs(std::ostream& os, const First& first, const Rest&... rest) {
    logArg(os, first);
    ((os << ' ', logArg(os, rest)), ...);
}

// The handle part of the frame: an invalid handle is -8 (no log, no store), a lost connection
// stores (-16, 10, 0) and is -16 without I/O. `body(Handle&)` returns the result code; out of
// memory, the one other failure that may not cross the library boundary, is "not available".
template <class Body>
std::int16_t handleFrame(std::uint16_t h, Body&& body) {
    Handle* found = theHandleMgr().lookup(h);
    if (found == nullptr) return -8;
    Handle& r = *found;
    if (r.hasFlag(kFlagCircuitLost)) {
        r.setDetail(-16, 10, 0, 1);
        return -16;
    }
    try {
        return static_cast<std::int16_t>(body(r));
    } catch (const std::bad_alloc&) {
        r.setDetail(1, 0, 0, 1);
        return 1;
    }
}

// The whole frame, whose error line names the socket that sockNumber gives: a thrown ErrObj
// becomes its log line, its detail store and the result code.
template <class Body, class... Args>
std::int16_t apiFrameOn(std::uint32_t (*sockNumber)(const Handle&), const char* name, std::uint16_t h, Body&& body,
                        const Args&... args) {
    return handleFrame(h, [&](Handle& r) -> std::int16_t {
        try {
            return static_cast<std::int16_t>(body(r));
        } catch (const ErrObj& e) {
            if (logOn(1)) {
                logStream ls;
                ls << "Error: " << sockNumber(r) << ": " << name << "(";
                logArgs(ls, h, args...);
                ls << "): " << e;
            }
            r.setDetail(e);
            return e.code;
        }
    });
}

inline std::uint32_t sock2Of(const Handle& r) { return r.sock2Number(); }
inline std::uint32_t sock1Of(const Handle& r) { return r.sock1Number(); }

// The frame of nearly every API function: its error line names the second socket.
template <class Body, class... Args>
std::int16_t apiFrame(const char* name, std::uint16_t h, Body&& body, const Args&... args) {
    return apiFrameOn(&sock2Of, name, h, std::forward<Body>(body), args...);
}

// The frames that an API table row names (telma_api.def); the generated definition of each
// function runs its body in its row's frame.
enum class Frame { STD, SOCK1, BARE, CACHED, OWN };

template <Frame F, class Body, class... Args>
std::int16_t runFrame(const char* name, Body body, std::uint16_t h, Args... args) {
    if constexpr (F == Frame::STD || F == Frame::SOCK1) {
        return apiFrameOn(F == Frame::SOCK1 ? &sock1Of : &sock2Of, name, h,
                          [&](Handle& r) { return body(r, args...); }, args...);
    } else if constexpr (F == Frame::BARE) {
        return handleFrame(h, [&](Handle& r) { return body(r, args...); });
    } else if constexpr (F == Frame::CACHED) {
        // What the opening cached is there whatever became of the connection since.
        Handle* r = theHandleMgr().lookup(h);
        if (r == nullptr) return -8;
        try {
            return static_cast<std::int16_t>(body(*r, args...));
        } catch (const ErrObj& e) {
            r->setDetail(e);
            return e.code;
        } catch (const std::bad_alloc&) {
            r->setDetail(1, 0, 0, 1);
            return 1;
        }
    } else {
        (void)name;
        try {
            return static_cast<std::int16_t>(body(h, args...));
        } catch (const std::bad_alloc&) {
            return 1;
        }
    }
}

// Request blocks of the handle's current CNC path and PMC unit.
inline RequestBlock cncRequest(const Handle& r, std::uint16_t command, std::int32_t a1 = 0, std::int32_t a2 = 0,
                               std::int32_t a3 = 0, std::int32_t a4 = 0, std::uint16_t a5 = 0,
                               std::uint16_t dataLength = 0) {
    return RequestBlock(1, static_cast<std::uint16_t>(r.currentPath), command, a1, a2, a3, a4, a5, dataLength);
}
inline RequestBlock pmcRequest(const Handle& r, std::uint16_t command, std::int32_t a1 = 0, std::int32_t a2 = 0,
                               std::int32_t a3 = 0, std::int32_t a4 = 0, std::uint16_t a5 = 0,
                               std::uint16_t dataLength = 0) {
    return RequestBlock(2, static_cast<std::uint16_t>(r.currentPmcUnit & 0xFFFF), command, a1, a2, a3, a4, a5,
                        dataLength);
}

// One request block in one PDU, exchanged; the reply is left in pdu.
inline void requestOne(Handle& r, PduBuffer& pdu, const RequestBlock& block) {
    pdu.init();
    pdu.appendBlock(block);
    r.transact(pdu, kTypeRequest);
}

// Argument check: throws the code of a refused argument.
inline void require(bool ok, std::int16_t code) {
    if (!ok) throw ErrObj(code, 0, 0, 1);
}

}  // namespace core
