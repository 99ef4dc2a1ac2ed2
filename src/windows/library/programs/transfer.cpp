// Program download, verify, upload and DNC operation: streams of PDUs on the connection's
// first socket, one transfer per connection at a time through the handle's FileLock.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/frame.h"
#include "platform/sys.h"
#include "programs/programs.h"

using namespace core;

namespace {

constexpr int kDownloadChunk = 1280;
constexpr int kDncChunk = 1450;
constexpr int kStartBody = 516;
constexpr int kAbortBody = 8;


bool isAbort(std::uint8_t t) { return t == kTypeDownloadAbort || t == kTypeUploadAbort || t == kTypeDncAbort; }

ErrObj abortError(const PduBuffer& pdu) {
    return ErrObj(static_cast<std::int16_t>(pdu.bodyWord(1)), pdu.bodyWord(2), pdu.bodyWord(3), 1);
}

void fillUpload(Handle& r, const PduBuffer& pdu) {
    r.fillTransferBuffer(pdu.body(), std::min<int>(pdu.bodyLength(), kPduMaxBody));
}

// The start request and its reply on the first socket, under the I/O mutex as a request
// exchange. Every PDU is looked at: an abort answering the start fails it at once (a typed
// receive would drop it and wait on for a reply that never comes).
void startExchange(Handle& r, PduBuffer& pdu, std::uint8_t type) {
    SockPair* c = r.connection;
    if (c == nullptr) throw ErrObj(-16, 10, 0, 1);
    Lock io(c->ioMutex.get());
    if (r.hasFlag(kFlagCircuitLost)) throw ErrObj(-16, 10, 0, 1);
    c->sock1.setNoDelay(1);
    try {
        r.sendPdu(pdu, type, kDirRequest);
    } catch (...) {
        if (type != kTypeDncStart && !r.hasFlag(kFlagCircuitLost)) c->sock1.setNoDelay(0);
        throw;
    }
    if (type != kTypeDncStart) c->sock1.setNoDelay(0);
    const std::uint32_t start = plat::tickMs();
    const int timeout = r.timeoutSeconds;
    for (;;) {
        if (r.pollReadable()) {
            r.receivePdu(pdu, 0);
            const std::uint8_t got = pdu.type();
            if (isAbort(got)) {
                TELMA_LOG(1) << "Error: " << r.sock1Number() << ": Receive abort packet in request" << ": " << int(type)
                             << ": " << int(got);
                r.setLastError(abortError(pdu));
                throw r.lastError();
            }
            if (got == type) return;
            continue;   // anything else is dropped
        }
        if (timeout > 0 && static_cast<int>((plat::tickMs() - start) / 1000u) > timeout) {
            TELMA_LOG(1) << "Timeout error: " << r.sock1Number() << ": expected packet was not reached" << ": " << int(type)
                         << ": " << int(pdu.type());
            ErrObj e(-16, 9, 3, 1);
            r.setDetail(e);
            theHandleMgr().circuitLost(&r);
            throw e;
        }
        plat::sleepMs(2);
    }
}

void putStartBody(PduBuffer& pdu, const Handle& r, std::uint16_t type, const char* name1, const char* name2) {
    pdu.init();
    std::uint8_t* b = pdu.body();
    putBe16(b, type);
    putBe16(b + 2, static_cast<std::uint16_t>(r.currentPath));
    if (name1 != nullptr) std::memcpy(b + 4, name1, std::strlen(name1));
    if (name2 != nullptr) std::memcpy(b + 260, name2, std::strlen(name2));
    pdu.setBodyLength(kStartBody);
}

bool nameFits(const char* name) {
    return name == nullptr || strnlen(name, programs::kNameField) < static_cast<std::size_t>(programs::kNameField);
}

// "N:" + name into a start-text field; false when it does not fit whole.
bool byName(char (&out)[programs::kNameField], const char* name) {
    int n = std::snprintf(out, sizeof out, "N:%s", name != nullptr ? name : "");
    return n >= 0 && n < static_cast<int>(sizeof out);
}

enum class Kind { Download, Upload, Dnc };
struct KindInfo {
    std::uint32_t openFlag;
    const char* word;   // in the start texts
};
KindInfo info(Kind k) {
    switch (k) {
        case Kind::Download: return {kFlagDownloadOpen, "Download"};
        case Kind::Upload: return {kFlagUploadOpen, "Upload"};
        default: return {kFlagDncOpen, "DNC"};
    }
}

// Takes the connection's hold and sets the open flag; -1 (logged) when either is taken.
short openTransfer(Handle& r, unsigned short h, Kind k) {
    KindInfo ki = info(k);
    if (!r.fileLock.wait(0)) {
        TELMA_LOG(1) << "Error: " << h << ": " << ki.word << " start has been called in another handle.";
        return -1;
    }
    if (r.hasFlag(ki.openFlag)) {
        TELMA_LOG(1) << "Error: " << h << ": " << ki.word << " start has been called in this handle.";
        r.fileLock.release();
        return -1;
    }
    r.setFlag(ki.openFlag);
    r.transferClock = 0;
    return 0;
}

void closeTransfer(Handle& r, std::uint32_t flags) {
    r.clearFlag(flags);
    r.fileLock.release();
}

// A start that failed with code 0 (an abort without a code) must not read as success.
short startFailure(const ErrObj& e) { return e.code == 0 ? -2 : e.code; }

bool notStarted(Handle& r, unsigned short h, std::uint32_t flag, const char* word) {
    if (r.hasFlag(flag)) return false;
    TELMA_LOG(1) << "Error: " << h << ": " << word << " start was not called.";
    return true;
}

void sendAbort(Handle& r, std::uint8_t type, std::int16_t code) {
    PduBuffer pdu;
    putBe16(pdu.body() + 2, static_cast<std::uint16_t>(code));
    pdu.setBodyLength(kAbortBody);
    r.sendPdu(pdu, type, kDirOneWay);
}

// Stall rule of the download and upload data calls: returns when it does not fire.
void stallRule(Handle& r, unsigned short h, Kind k) {
    const std::uint32_t now = plat::tickMs();
    if (r.transferClock == 0) {
        r.transferClock = now != 0 ? now : 1;
        return;
    }
    if (r.timeoutSeconds <= 0 || (now - r.transferClock) / 1000u <= static_cast<std::uint32_t>(r.timeoutSeconds))
        return;
    const bool dl = k == Kind::Download;
    try {
        sendAbort(r, dl ? kTypeDownloadAbort : kTypeUploadAbort, 0);
    } catch (const ErrObj&) {
        // The connection is given up below either way.
    }
    TELMA_LOG(1) << "Timeout error: " << r.sock1Number() << ": " << (dl ? "cnc_dwnload3(" : "cnc_upload3(") << h
                 << "): " << r.timeoutSeconds;
    if (!r.hasFlag(kFlagCircuitLost)) theHandleMgr().circuitLost(&r);
    r.setFlag(dl ? kFlagDownloadAborted : kFlagUploadFinished);
    ErrObj e = dl ? ErrObj(-16, 8, 2, 1) : ErrObj(-16, 9, 4, 1);
    r.setLastError(e);
    throw e;
}

// Catch rule of the data calls.
short dataFailure(Handle& r, unsigned short h, const ErrObj& e, const char* name, long length, const void* data,
                  bool dnc) {
    if (e.code < -2 || e.code > 4) r.setLastError(e);
    const bool ended = dnc ? e.code == -2 : e.code == 0;
    if (ended && !dnc) {
        TELMA_LOG(2) << "Error: " << r.sock1Number() << ": " << name << h << "): " << -2;
        return -2;
    }
    TELMA_LOG(ended ? 2 : 1) << "Error: " << r.sock1Number() << ": " << name << h << " " << length << " " << PtrText{data}
                             << "): " << e;
    return ended ? -2 : e.code;
}

void unexpected(const Handle& r, const char* name, unsigned short h, const PduBuffer& pdu) {
    TELMA_LOG(1) << "Error:" << r.sock1Number() << ": " << name << h << "): unexpected packet," << " type = "
                 << int(pdu.type()) << " dir = " << int(pdu.direction());
}

}  // namespace

// ------------------------------------------------------------------ download and verify

TELMA_EXPORT cnc_dwnstart3_f(unsigned short h, std::uint16_t type, const char* name1, const char* name2) {
    return handleFrame(h, [&](Handle& r) -> short {
        if (!nameFits(name1) || !nameFits(name2)) {
            TELMA_LOG(1) << "Error: " << r.sock1Number() << ": cnc_dwnstart3_f(" << h << " " << type << " NULL NULL): 5 0 0";
            r.setDetail(5, 0, 0, 1);
            return 5;
        }
        if (short rc = openTransfer(r, h, Kind::Download)) return rc;
        try {
            PduBuffer pdu;
            putStartBody(pdu, r, type, name1, name2);
            startExchange(r, pdu, kTypeDownloadStart);
            return 0;
        } catch (const ErrObj& e) {
            closeTransfer(r, kFlagDownloadOpen);
            TELMA_LOG(1) << "Error: " << r.sock1Number() << ": cnc_dwnstart3_f(" << h << " " << type << " NULL NULL): " << e;
            return startFailure(e);
        }
    });
}

TELMA_EXPORT cnc_dwnstart3(unsigned short h, short type) {
    return apiFrameOn(&sock1Of, "cnc_dwnstart3", h, [&](Handle&) -> short {
        require(type == 0, 4);
        return cnc_dwnstart3_f(h, 0, nullptr, nullptr);
    }, type);
}

TELMA_EXPORT cnc_dwnstart4(unsigned short h, short type, const char* name) {
    return apiFrameOn(&sock1Of, "cnc_dwnstart4", h, [&](Handle&) -> short {
        require(type == 0, 4);
        char name1[programs::kNameField];
        require(byName(name1, name), 5);
        return cnc_dwnstart3_f(h, 0, name1, nullptr);
    }, type, name);
}

// A verify of the program by name: the controller compares the data with what it holds.
TELMA_EXPORT cnc_vrfstart4(unsigned short h, const char* name) {
    return apiFrameOn(&sock1Of, "cnc_vrfstart4", h, [&](Handle&) -> short {
        char name1[programs::kNameField];
        require(byName(name1, name), 5);
        return cnc_dwnstart3_f(h, 0x8006, name1, nullptr);
    }, name);
}

TELMA_EXPORT cnc_download4(unsigned short h, long* length, const char* data) {
    return handleFrame(h, [&](Handle& r) -> short {
        if (notStarted(r, h, kFlagDownloadOpen, "Download")) return 1;
        const long asked = length != nullptr ? *length : 0;
        try {
            require(length != nullptr && *length >= 1 && data != nullptr, 2);
            if (r.hasFlag(kFlagDownloadAborted)) throw r.lastError();
            PduBuffer pdu;
            if (r.pollReadable()) {
                r.receivePdu(pdu, 0);
                if (pdu.type() == kTypeDownloadAbort) {
                    r.setFlag(kFlagDownloadAborted);
                    r.setLastError(abortError(pdu));
                    throw r.lastError();
                }
                unexpected(r, "cnc_download3(", h, pdu);
            }
            if (!r.pollWritable()) {
                stallRule(r, h, Kind::Download);
                plat::sleepMs(0);
                TELMA_LOG(4) << "Error: " << r.sock1Number() << ": cnc_download3(" << h << " " << asked << " "
                             << PtrText{data} << "): EW_BUFFER";
                return 10;
            }
            long sent = 0;
            do {
                const int n = static_cast<int>(std::min<long>(asked - sent, kDownloadChunk));
                std::memcpy(pdu.body(), data + sent, static_cast<std::size_t>(n));
                pdu.setBodyLength(static_cast<std::uint16_t>(n));
                r.sendPdu(pdu, kTypeDownloadData, kDirOneWay);
                sent += n;
            } while (sent < asked && r.pollWritable());
            *length = sent;
            r.transferClock = 0;
            return 0;
        } catch (const ErrObj& e) {
            return dataFailure(r, h, e, "cnc_download3(", asked, data, false);
        }
    });
}

TELMA_EXPORT cnc_download3(unsigned short h, long* length, const char* data) { return cnc_download4(h, length, data); }
TELMA_EXPORT cnc_verify4(unsigned short h, long* length, const char* data) { return cnc_download4(h, length, data); }

TELMA_EXPORT cnc_dwnend4(unsigned short h) {
    return handleFrame(h, [&](Handle& r) -> short {
        if (notStarted(r, h, kFlagDownloadOpen, "Download")) return 1;
        short rc = 0;
        try {
            if (r.hasFlag(kFlagDownloadAborted)) {
                r.clearFlag(kFlagDownloadAborted);
                throw r.lastError();
            }
            PduBuffer pdu;
            if (r.pollReadable()) {
                r.receivePdu(pdu, 0);
                if (pdu.type() == kTypeDownloadAbort) {
                    r.setLastError(abortError(pdu));
                    throw r.lastError();
                }
            }
            pdu.init();
            r.transact(pdu, kTypeDownloadEnd);
        } catch (const ErrObj& e) {
            TELMA_LOG(1) << "Error: " << r.sock1Number() << ": cnc_dwnend3(" << h << "): " << e;
            rc = e.code;
        }
        closeTransfer(r, kFlagDownloadOpen | kFlagDownloadAborted);
        return rc;
    });
}

TELMA_EXPORT cnc_dwnend3(unsigned short h) { return cnc_dwnend4(h); }
TELMA_EXPORT cnc_vrfend4(unsigned short h) { return cnc_dwnend4(h); }

// ------------------------------------------------------------------ upload

TELMA_EXPORT rel_sys_file_prot(unsigned short h) {
    return apiFrame("rel_sys_file_prot", h, [&](Handle& r) {
        PduBuffer pdu;
        requestOne(r, pdu, cncRequest(r, 213));
        pdu.checkedBlock(0);
        return 0;
    });
}

TELMA_EXPORT cnc_upstart3_f(unsigned short h, std::uint16_t type, const char* name1, const char* name2) {
    if (type == 0x8002 && name1 != nullptr && std::strcmp(name1, "SDEL:") == 0) return rel_sys_file_prot(h);
    return handleFrame(h, [&](Handle& r) -> short {
        if (!nameFits(name1) || !nameFits(name2)) {
            TELMA_LOG(1) << "Error: " << r.sock1Number() << ": cnc_upstart3_f(" << h << " " << type << " "
                         << PtrText{name1} << " NULL): 5 0 0";
            r.setDetail(5, 0, 0, 1);
            return 5;
        }
        if (short rc = openTransfer(r, h, Kind::Upload)) return rc;
        try {
            PduBuffer pdu;
            putStartBody(pdu, r, type, name1, name2);
            startExchange(r, pdu, kTypeUploadStart);
            const bool sized = type == 0x8002 || type == 0x8003;
            r.resetTransferBuffer(sized ? static_cast<std::int32_t>(getBe32(pdu.body())) : 0);
            return 0;
        } catch (const ErrObj& e) {
            closeTransfer(r, kFlagUploadOpen);
            TELMA_LOG(1) << "Error: " << r.sock1Number() << ": cnc_upstart3_f(" << h << " " << type << " "
                         << PtrText{name1} << " NULL): " << e;
            return startFailure(e);
        }
    });
}

TELMA_EXPORT cnc_upstart3(unsigned short h, short type, long first, long last) {
    return apiFrameOn(&sock1Of, "cnc_upstart3", h, [&](Handle&) -> short {
        require(type == 0, 4);
        char name1[programs::kNameField];
        std::snprintf(name1, sizeof name1, "O%ld-O%ld", first, last);
        return cnc_upstart3_f(h, 0, name1, nullptr);
    }, type, first, last);
}

TELMA_EXPORT cnc_upstart4(unsigned short h, short type, const char* name) {
    return apiFrameOn(&sock1Of, "cnc_upstart4", h, [&](Handle&) -> short {
        require(type == 0, 4);
        char name1[programs::kNameField];
        require(byName(name1, name), 5);
        return cnc_upstart3_f(h, 0, name1, nullptr);
    }, type, name);
}

TELMA_EXPORT cnc_upload4(unsigned short h, long* length, char* buffer) {
    return handleFrame(h, [&](Handle& r) -> short {
        if (notStarted(r, h, kFlagUploadOpen, "Upload")) return 1;
        const long asked = length != nullptr ? *length : 0;
        try {
            require(length != nullptr && *length >= 256 && buffer != nullptr, 2);
            if (r.hasFlag(kFlagUploadFinished)) throw r.lastError();
            long want = asked / 256 * 256;
            long delivered = 0;
            PduBuffer pdu;
            while (want >= 256) {
                const int room = static_cast<int>(std::min<long>(want, 0x7FFFFFFF));
                const int got = r.readTransferBuffer(reinterpret_cast<std::uint8_t*>(buffer) + delivered, room);
                if (got > 0) {
                    want -= got;
                    delivered += got;
                    *length = delivered;
                    continue;
                }
                if (r.pollReadable()) {
                    r.receivePdu(pdu, 0);
                    const std::uint8_t t = pdu.type();
                    if (t == kTypeUploadData) {
                        fillUpload(r, pdu);
                        continue;
                    }
                    if (t == kTypeUploadEnd) {
                        pdu.init();
                        r.sendPdu(pdu, kTypeUploadEnd, kDirReply);
                        r.setFlag(kFlagUploadFinished);
                        r.setLastError(ErrObj(0, 0, 0, 1));
                        if (delivered > 0) break;
                        throw r.lastError();
                    }
                    if (t == kTypeUploadAbort) {
                        r.setFlag(kFlagUploadFinished);
                        r.setLastError(abortError(pdu));
                        throw r.lastError();
                    }
                    unexpected(r, "cnc_upload3(", h, pdu);
                    throw ErrObj(0, 0, 0, 1);
                }
                if (delivered > 0) break;
                stallRule(r, h, Kind::Upload);
                plat::sleepMs(0);
                TELMA_LOG(4) << "Error: " << r.sock1Number() << ": cnc_upload3(" << h << " " << asked << " "
                             << PtrText{buffer} << "): EW_BUFFER";
                return 10;
            }
            *length = delivered;
            r.transferClock = 0;
            return 0;
        } catch (const ErrObj& e) {
            return dataFailure(r, h, e, "cnc_upload3(", asked, buffer, false);
        }
    });
}

TELMA_EXPORT cnc_upload3(unsigned short h, long* length, char* buffer) { return cnc_upload4(h, length, buffer); }

TELMA_EXPORT cnc_upend4(unsigned short h) {
    return handleFrame(h, [&](Handle& r) -> short {
        if (notStarted(r, h, kFlagUploadOpen, "Upload")) return 1;
        short rc = 0;
        try {
            if (r.hasFlag(kFlagUploadFinished)) {
                r.clearFlag(kFlagUploadFinished);
                throw r.lastError();
            }
            PduBuffer pdu;
            const bool readable = r.pollReadable();
            if (readable) r.receivePdu(pdu, 0);
            const std::uint8_t t = readable ? pdu.type() : 0;
            if (!readable || t == kTypeUploadData) {
                sendAbort(r, kTypeUploadAbort, 0);   // the rest is abandoned
            } else if (t == kTypeUploadEnd) {
                pdu.init();
                r.sendPdu(pdu, kTypeUploadEnd, kDirReply);
            } else if (t == kTypeUploadAbort) {
                r.setLastError(abortError(pdu));
                throw r.lastError();
            } else {
                unexpected(r, "cnc_upend3(", h, pdu);
            }
        } catch (const ErrObj& e) {
            rc = e.code;
        }
        if (rc == 0) rc = static_cast<short>(r.checkTransferComplete());
        if (rc != 0) {
            TELMA_LOG(1) << "Error: " << r.sock1Number() << ": cnc_upend3(" << h << "): " << r.detailAsErrObj(1);
        }
        closeTransfer(r, kFlagUploadOpen | kFlagUploadFinished);
        return rc;
    });
}

TELMA_EXPORT cnc_upend3(unsigned short h) { return cnc_upend4(h); }

// ------------------------------------------------------------------ DNC operation

TELMA_EXPORT cnc_dncstart2(unsigned short h, char* text) {
    return handleFrame(h, [&](Handle& r) -> short {
        if (text == nullptr) {
            TELMA_LOG(1) << "Error: " << r.sock1Number() << ": cnc_dncstart2(" << h << "): 2 0 0";
            return 2;
        }
        if (short rc = openTransfer(r, h, Kind::Dnc)) return rc;
        try {
            PduBuffer pdu;
            putStartBody(pdu, r, 0, nullptr, nullptr);
            startExchange(r, pdu, kTypeDncStart);
            // The reply's text, cut to the caller's 64 bytes; the buffer is zero behind the body.
            int i = 0;
            for (; i < 64; ++i) {
                text[i] = static_cast<char>(i < pdu.bodyLength() ? pdu.body()[i] : 0);
                if (text[i] == 0) break;
            }
            if (i == 64) text[63] = 0;
            return 0;
        } catch (const ErrObj& e) {
            closeTransfer(r, kFlagDncOpen);
            TELMA_LOG(e.code == 13 ? 4 : 1) << "Error: " << r.sock1Number() << ": cnc_dncstart2(" << h << "): " << e;
            return startFailure(e);
        }
    });
}

TELMA_EXPORT cnc_dnc2(unsigned short h, long* length, const char* data) {
    return handleFrame(h, [&](Handle& r) -> short {
        if (notStarted(r, h, kFlagDncOpen, "DNC")) return 1;
        const long asked = length != nullptr ? *length : 0;
        try {
            require(length != nullptr && *length >= 1 && data != nullptr, 2);
            if (r.hasFlag(kFlagDncAborted)) throw ErrObj(-2, 0, 0, 1);
            PduBuffer pdu;
            if (r.pollReadable()) {
                r.receivePdu(pdu, 0);
                if (pdu.type() == kTypeDncAbort) {
                    r.setFlag(kFlagDncAborted);
                    r.setLastError(abortError(pdu));
                    throw ErrObj(-2, 0, 0, 1);
                }
                unexpected(r, "cnc_dnc2(", h, pdu);
            }
            if (!r.pollWritable()) {
                plat::sleepMs(0);
                TELMA_LOG(4) << "Error: " << r.sock1Number() << ": cnc_dnc2(" << h << " " << asked << " " << PtrText{data}
                             << "): EW_BUFFER";
                return 10;
            }
            long sent = 0;
            do {
                const int n = static_cast<int>(std::min<long>(asked - sent, kDncChunk));
                std::memcpy(pdu.body(), data + sent, static_cast<std::size_t>(n));
                pdu.setBodyLength(static_cast<std::uint16_t>(n));
                r.sendPdu(pdu, kTypeDncData, kDirOneWay);
                sent += n;
            } while (sent < asked && r.pollWritable());
            *length = sent;
            return 0;
        } catch (const ErrObj& e) {
            return dataFailure(r, h, e, "cnc_dnc2(", asked, data, true);
        }
    });
}

TELMA_EXPORT cnc_dncend2(unsigned short h, short code) {
    return handleFrame(h, [&](Handle& r) -> short {
        if (notStarted(r, h, kFlagDncOpen, "DNC")) return 1;
        short rc = 0;
        try {
            if (r.hasFlag(kFlagDncAborted)) {
                r.clearFlag(kFlagDncAborted);
                throw r.lastError();
            }
            if (code != -1 && code != -514 && code != -516 && code != -517 && code != -32768) {
                TELMA_LOG(1) << "Error: " << h << ": DNC result code(" << code << ") is incorrect.";
                return 5;   // the transfer stays open
            }
            if (code == -1) {
                PduBuffer pdu;
                r.transact(pdu, kTypeDncEnd);
            } else {
                sendAbort(r, kTypeDncAbort, code);
                Lock io(r.connection->ioMutex.get());
                if (!r.hasFlag(kFlagCircuitLost)) r.connection->sock1.setNoDelay(0);
            }
        } catch (const ErrObj& e) {
            TELMA_LOG(1) << "Error: " << r.sock1Number() << ": cnc_dncend2(" << h << " " << code << "): " << e;
            rc = e.code;
        }
        closeTransfer(r, kFlagDncOpen | kFlagDncAborted);
        return rc;
    });
}
