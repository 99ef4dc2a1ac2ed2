// Program download, verify, upload and DNC operation: streams of PDUs on the connection's
// first socket, one transfer per connection at a time through the handle's FileLock.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "platform/sys.h"
#include "programs/programs.h"

using namespace core;

namespace {

constexpr int kDownloadChunk = 1280;
constexpr int kDncChunk = 1450;
// Type (2) and path (2), then two name fields of 256 each: 4 + 256 + 256 = 516. putStartBody's
// offsets 4 and 260 follow from this.
constexpr int kStartBody = 516;
// Four 16-bit words; the code is word 1, at byte 2, both where sendAbort writes it and where
// abortError reads it.
constexpr int kAbortBody = 8;

// ------------------------------------------------------------------ error lines

// How a transfer call prints itself in its error lines: its name with the "(" and the handle,
// then what `more` adds (the arguments its rule prints), e.g. "cnc_dncend2(3 -1".
template <class More>
struct Call {
    // Must end with its "(", because errorLine prints the handle number straight after it and
    // closes the bracket itself.
    const char* name;
    std::uint16_t h;
    // Runs only when the line is really logged, so the arguments are not formatted for a level
    // that is off.
    More more;
};
template <class More>
Call<More> call(const char* name, std::uint16_t h, More more) {
    return {name, h, more};
}
inline auto call(const char* name, std::uint16_t h) {
    return call(name, h, [](std::ostream&) {});
}

// "Error: " + first socket + ": " + the call + "): " + what, at that level.
template <class More, class What>
void errorLine(const Handle& r, int level, const Call<More>& c, const What& what) {
    // Checked before the stream is made: with the level off, neither `more` nor `what` is
    // evaluated into text.
    if (!logOn(level)) return;
    logStream ls;
    ls << "Error: " << r.sock1Number() << ": " << c.name << c.h;
    c.more(ls);
    ls << "): " << what;
}

// The catch of every transfer call: a thrown ErrObj goes to `failed`, which undoes what the
// call had begun, writes its error line and gives the call's result.
template <class Step, class Failed>
short caught(Step&& step, Failed&& failed) {
    // Only ErrObj is turned into a result. Another exception type passes straight through, and
    // `failed` does not run for it.
    try {
        return static_cast<short>(step());
    } catch (const ErrObj& e) {
        return static_cast<short>(failed(e));
    }
}

// Logs and nothing more; what follows is the caller's choice. The download and DNC data calls go
// on to send, while the upload data call ends with -2.
void unexpected(const Handle& r, const char* name, unsigned short h, const PduBuffer& pdu) {
    TELMA_LOG(1) << "Error:" << r.sock1Number() << ": " << name << h << "): unexpected packet," << " type = "
                 << int(pdu.type()) << " dir = " << int(pdu.direction());
}

// ------------------------------------------------------------------ the transfer's life

bool isAbort(std::uint8_t t) { return t == kTypeDownloadAbort || t == kTypeUploadAbort || t == kTypeDncAbort; }

// Word 1 is the code and words 2 and 3 its details. The cast makes the code signed, so 0xFFFE on
// the wire becomes -2.
ErrObj abortError(const PduBuffer& pdu) {
    return ErrObj(static_cast<std::int16_t>(pdu.bodyWord(1)), pdu.bodyWord(2), pdu.bodyWord(3), 1);
}

// The length comes with the received PDU, so it is capped at the body's capacity before that many
// bytes are read from it.
void fillUpload(Handle& r, const PduBuffer& pdu) {
    r.fillTransferBuffer(pdu.body(), std::min<int>(pdu.bodyLength(), kPduMaxBody));
}

// The start request and its reply on the first socket, under the I/O mutex as a request
// exchange. Every PDU is looked at: an abort answering the start fails it at once (a typed
// receive would drop it and wait on for a reply that never comes).
constexpr int kStartWaitSliceMs = 50;

// Sends the start body in `pdu` and returns with the reply in the same buffer. Every other outcome
// is a thrown ErrObj, which startTransfer uses to close the transfer again.
void startExchange(Handle& r, PduBuffer& pdu, std::uint8_t type) {
    SockPair* c = r.connection;
    if (c == nullptr) throw ErrObj(-16, 10, 0, 1);
    Lock io(c->ioMutex.get());
    // Tested once the mutex is held, because the circuit may have been lost while this thread
    // waited for it.
    if (r.hasFlag(kFlagCircuitLost)) throw ErrObj(-16, 10, 0, 1);
    c->sock1.setNoDelay(1);
    try {
        r.sendPdu(pdu, type, kDirRequest);
    } catch (...) {
        // The no-delay option is put back even when the send fails, except for DNC, which keeps it
        // for its whole run, or when the circuit is already lost.
        if (type != kTypeDncStart && !r.hasFlag(kFlagCircuitLost)) c->sock1.setNoDelay(0);
        throw;
    }
    if (type != kTypeDncStart) c->sock1.setNoDelay(0);
    const std::uint32_t start = plat::tickMs();
    const int timeout = r.timeoutSeconds;
    for (;;) {
        if (r.receiveIfReadable(pdu)) {
            const std::uint8_t got = pdu.type();
            if (isAbort(got)) {
                TELMA_LOG(1) << "Error: " << r.sock1Number() << ": Receive abort packet in request" << ": " << int(type)
                             << ": " << int(got);
                // Stored on the handle as well as thrown, so that the last error still holds the
                // controller's reason after this call has returned.
                r.setLastError(abortError(pdu));
                throw r.lastError();
            }
            if (got == type) return;
            continue;   // anything else is dropped
        }
        // Whole seconds with a strict comparison: a timeout of 10 fires at 11000 ms, not at 10999.
        // Zero or less waits without limit. The unsigned subtraction stays right when the tick
        // counter wraps.
        if (timeout > 0 && static_cast<int>((plat::tickMs() - start) / 1000u) > timeout) {
            TELMA_LOG(1) << "Timeout error: " << r.sock1Number() << ": expected packet was not reached" << ": " << int(type)
                         << ": " << int(pdu.type());
            ErrObj e(-16, 9, 3, 1);
            r.setDetail(e);
            // A reply arriving after the time-out could be taken for the answer to a later
            // request, so the connection is given up rather than kept.
            theHandleMgr().circuitLost(&r);
            throw e;
        }
        // Wait for the reply on the socket rather than pausing: a slice, so that the
        // time-out above is checked as before.
        c->sock1.quietWaitReadable(kStartWaitSliceMs);
    }
}

// Names are copied without their NUL and without a length check, so both must already be known to
// fit: callers go through nameFits or byName first, or pass null.
void putStartBody(PduBuffer& pdu, const Handle& r, std::uint16_t type, const char* name1, const char* name2) {
    pdu.init();
    std::uint8_t* b = pdu.body();
    putBe16(b, type);
    putBe16(b + 2, static_cast<std::uint16_t>(r.currentPath));
    if (name1 != nullptr) std::memcpy(b + 4, name1, std::strlen(name1));
    if (name2 != nullptr) std::memcpy(b + 260, name2, std::strlen(name2));
    pdu.setBodyLength(kStartBody);
}

// Null counts as fitting and leaves the field unwritten. 255 characters pass; 256 would leave no
// room for the NUL.
bool nameFits(const char* name) {
    return name == nullptr || strnlen(name, programs::kNameField) < static_cast<std::size_t>(programs::kNameField);
}

// "N:" + name into a start-text field; false when it does not fit whole.
bool byName(char (&out)[programs::kNameField], const char* name) {
    // snprintf returns the length it wanted to write, so a cut shows as n >= 256. With "N:" in
    // front, a name of 253 characters is the longest accepted; a null name gives just "N:".
    int n = std::snprintf(out, sizeof out, "N:%s", name != nullptr ? name : "");
    return n >= 0 && n < static_cast<int>(sizeof out);
}

enum class Kind { Download, Upload, Dnc };
struct KindInfo {
    std::uint32_t openFlag;
    std::uint8_t startType;
    const char* word;   // in the start texts
};
// Dnc is the default branch, so a new Kind would silently be opened as DNC until it gets a case of
// its own.
KindInfo info(Kind k) {
    switch (k) {
        case Kind::Download: return {kFlagDownloadOpen, kTypeDownloadStart, "Download"};
        case Kind::Upload: return {kFlagUploadOpen, kTypeUploadStart, "Upload"};
        default: return {kFlagDncOpen, kTypeDncStart, "DNC"};
    }
}

// Takes the connection's hold and sets the open flag; -1 (logged) when either is taken.
short openTransfer(Handle& r, Kind k) {
    KindInfo ki = info(k);
    // A wait of 0 only tries: a transfer already running through another handle of the connection
    // gives -1 at once instead of blocking.
    if (!r.fileLock.wait(0)) {
        TELMA_LOG(1) << "Error: " << r.number << ": " << ki.word << " start has been called in another handle.";
        return -1;
    }
    if (r.hasFlag(ki.openFlag)) {
        TELMA_LOG(1) << "Error: " << r.number << ": " << ki.word << " start has been called in this handle.";
        // The wait above has succeeded by now, so this gives back what this call took. The open
        // flag stays, as it belongs to the transfer already running.
        r.fileLock.release();
        return -1;
    }
    r.setFlag(ki.openFlag);
    // 0 means the stall clock is not running; stallRule starts it at the first call that moves no
    // data.
    r.transferClock = 0;
    return 0;
}

// Flags are cleared before the hold goes, so the handle no longer reads as open by the time
// another transfer can take the connection.
void closeTransfer(Handle& r, std::uint32_t flags) {
    r.clearFlag(flags);
    r.fileLock.release();
}

// A start that failed with code 0 (an abort without a code) must not read as success.
short startFailure(const ErrObj& e) { return e.code == 0 ? -2 : e.code; }

// Opens the transfer, exchanges its start body and hands the reply to `accepted`; a failure
// closes the transfer again and is logged (at `levelOf(code)`) as the call `c`.
template <class More, class Accepted, class LevelOf>
short startTransfer(Handle& r, Kind k, std::uint16_t type, const char* name1, const char* name2, const Call<More>& c,
                    Accepted&& accepted, LevelOf&& levelOf) {
    // Left before `caught` on purpose of the cleanup: after a failed open there is nothing of this
    // call's to undo, and closeTransfer would clear a running transfer's flag and hold.
    if (short rc = openTransfer(r, k)) return rc;
    const KindInfo ki = info(k);
    return caught(
        [&] {
            PduBuffer pdu;
            putStartBody(pdu, r, type, name1, name2);
            startExchange(r, pdu, ki.startType);
            // Inside the guarded step, so an ErrObj thrown while the reply is being read also
            // closes the transfer.
            accepted(pdu);
            return 0;
        },
        [&](const ErrObj& e) {
            closeTransfer(r, ki.openFlag);
            r.setDetail(e);
            // The line shows the error as it came, while the result may differ: an abort with code
            // 0 is logged with 0 and returned as -2.
            errorLine(r, levelOf(e.code), c, e);
            return startFailure(e);
        });
}
int level1(int) { return 1; }

// True means the caller must stop and return 1. Doing so before any other step keeps an end call
// without a start from releasing a hold it does not have.
bool notStarted(Handle& r, std::uint32_t flag, const char* word) {
    if (r.hasFlag(flag)) return false;
    TELMA_LOG(1) << "Error: " << r.number << ": " << word << " start was not called.";
    return true;
}

void sendAbort(Handle& r, std::uint8_t type, std::int16_t code) {
    PduBuffer pdu;
    putBe16(pdu.body() + 2, static_cast<std::uint16_t>(code));
    pdu.setBodyLength(kAbortBody);
    // Sent one way: no reply is awaited, so an abort cannot itself hang on a controller that has
    // stopped answering.
    r.sendPdu(pdu, type, kDirOneWay);
}

// Stall rule of the download and upload data calls: returns when it does not fire.
void stallRule(Handle& r, Kind k) {
    const std::uint32_t now = plat::tickMs();
    if (r.transferClock == 0) {
        // 0 is reserved for "not running", so a tick count that happens to be 0 is stored as 1.
        r.transferClock = now != 0 ? now : 1;
        return;
    }
    // Time runs from the first call without progress, since the data calls zero the clock whenever
    // they succeed. With a timeout of 10, a retry 10999 ms later still returns here; one at 11000
    // ms goes on to abort.
    if (r.timeoutSeconds <= 0 || (now - r.transferClock) / 1000u <= static_cast<std::uint32_t>(r.timeoutSeconds))
        return;
    const bool dl = k == Kind::Download;
    try {
        sendAbort(r, dl ? kTypeDownloadAbort : kTypeUploadAbort, 0);
    } catch (const ErrObj&) {
        // The connection is given up below either way.
    }
    TELMA_LOG(1) << "Timeout error: " << r.sock1Number() << ": " << (dl ? "cnc_dwnload3(" : "cnc_upload3(") << r.number
                 << "): " << r.timeoutSeconds;
    // The failed send above may already have marked the circuit as lost, in which case it is not
    // reported a second time.
    if (!r.hasFlag(kFlagCircuitLost)) theHandleMgr().circuitLost(&r);
    // With this flag set, further data calls rethrow the stored error, and the end call clears the
    // flag and returns that error instead of talking to the controller.
    r.setFlag(dl ? kFlagDownloadAborted : kFlagUploadFinished);
    ErrObj e = dl ? ErrObj(-16, 8, 2, 1) : ErrObj(-16, 9, 4, 1);
    r.setLastError(e);
    throw e;
}

// The data calls' lines print the caller's length and buffer after the handle.
auto dataCall(const char* name, std::uint16_t h, std::int32_t length, const void* data) {
    // The length is captured by value, so the line shows what the caller asked for even after
    // *length has been overwritten. The buffer is printed as a pointer, its contents are not read.
    return call(name, h, [length, data](std::ostream& os) { os << " " << length << " " << PtrText{data}; });
}

// Catch rule of the data calls.
template <class More>
short dataFailure(Handle& r, const ErrObj& e, const Call<More>& c, bool dnc) {
    // Codes from -2 to 4 are left out, so a bad argument (2) does not overwrite the stored reason
    // of an earlier abort, which the end call still has to report.
    if (e.code < -2 || e.code > 4) r.setLastError(e);
    // The code for "the stream has ended" differs by kind: 0 for download and upload, -2 for DNC.
    // Both reach the caller as -2, so that an end is not read as a successful 0.
    const bool ended = dnc ? e.code == -2 : e.code == 0;
    if (ended && !dnc) {
        errorLine(r, 2, call(c.name, c.h), -2);
        return -2;
    }
    errorLine(r, ended ? 2 : 1, c, e);
    return ended ? -2 : e.code;
}

// ------------------------------------------------------------------ download and verify

short downloadStart(Handle& r, std::uint16_t type, const char* name1, const char* name2) {
    const auto c = call("cnc_dwnstart3_f(", r.number, [type](std::ostream& os) { os << " " << type << " NULL NULL"; });
    // Tested before startTransfer, so a refused name returns 5 with no flag or hold taken and
    // nothing to undo.
    if (!nameFits(name1) || !nameFits(name2)) {
        errorLine(r, 1, c, "5 0 0");
        r.setDetail(5, 0, 0, 1);
        return 5;
    }
    return startTransfer(r, Kind::Download, type, name1, name2, c, [](const PduBuffer&) {}, level1);
}

short downloadData(Handle& r, long* length, const char* data) {
    if (notStarted(r, kFlagDownloadOpen, "Download")) return 1;
    // Read before the null check because the error line needs it; a null `length` counts as 0 and
    // is then refused with 2 inside the guarded step.
    const std::int32_t asked = length != nullptr ? low32(*length) : 0;
    const auto c = dataCall("cnc_download3(", r.number, asked, data);
    return caught(
        [&]() -> short {
            require(length != nullptr && asked >= 1 && data != nullptr, 2);
            if (r.hasFlag(kFlagDownloadAborted)) throw r.lastError();
            // The controller can abort at any moment, so the socket is looked at before more data
            // is offered. A PDU of another type is logged and dropped, and the sending continues.
            if (r.pollReadable()) {
                PduBuffer pdu;
                r.receivePdu(pdu, 0);
                if (pdu.type() == kTypeDownloadAbort) {
                    r.setFlag(kFlagDownloadAborted);
                    r.setLastError(abortError(pdu));
                    throw r.lastError();
                }
                unexpected(r, "cnc_download3(", r.number, pdu);
            }
            const std::int32_t sent = r.offerData(kTypeDownloadData, reinterpret_cast<const std::uint8_t*>(data), asked, kDownloadChunk);
            if (sent == 0) {
                // Throws once the stall has lasted past the timeout. Until then the call returns
                // 10 and the caller repeats it with the same data.
                stallRule(r, Kind::Download);
                plat::sleepMs(0);
                errorLine(r, 4, c, "EW_BUFFER");
                return 10;
            }
            // Tells the caller how much was taken: if 3000 of 5000 bytes went, the remaining 2000
            // must be offered in the next call.
            putLong(length, sent);
            r.transferClock = 0;
            return 0;
        },
        [&](const ErrObj& e) { return dataFailure(r, e, c, false); });
}

short downloadEnd(Handle& r) {
    if (notStarted(r, kFlagDownloadOpen, "Download")) return 1;
    const short rc = caught(
        [&] {
            // An abort already seen by a data call is reported here and the end exchange is
            // skipped, as the controller has left the transfer.
            if (r.hasFlag(kFlagDownloadAborted)) {
                r.clearFlag(kFlagDownloadAborted);
                throw r.lastError();
            }
            PduBuffer pdu;
            // Catches an abort that arrived after the last data call. Without this look, the end
            // request would go to a controller that has already given up.
            if (r.receiveIfReadable(pdu)) {
                if (pdu.type() == kTypeDownloadAbort) {
                    r.setLastError(abortError(pdu));
                    throw r.lastError();
                }
            }
            // The buffer may hold the PDU just received, so it is reset before it serves as the
            // end request.
            pdu.init();
            r.transact(pdu, kTypeDownloadEnd);
            return 0;
        },
        [&](const ErrObj& e) {
            r.setDetail(e);
            errorLine(r, 1, call("cnc_dwnend3(", r.number), e);
            return e.code;
        });
    // Runs after success and failure alike, so the connection is free again either way; a second
    // end call then returns 1.
    closeTransfer(r, kFlagDownloadOpen | kFlagDownloadAborted);
    return rc;
}

// ------------------------------------------------------------------ upload

short uploadStart(Handle& r, std::uint16_t type, const char* name1, const char* name2) {
    // This pair of type and name opens no transfer: it is answered by one plain request, so no
    // upload data or end call belongs to it.
    if (type == 0x8002 && name1 != nullptr && std::strcmp(name1, "SDEL:") == 0) return ::rel_sys_file_prot(r.number);
    const auto c = call("cnc_upstart3_f(", r.number,
                        [type, name1](std::ostream& os) { os << " " << type << " " << PtrText{name1} << " NULL"; });
    if (!nameFits(name1) || !nameFits(name2)) {
        errorLine(r, 1, c, "5 0 0");
        r.setDetail(5, 0, 0, 1);
        return 5;
    }
    return startTransfer(
        r, Kind::Upload, type, name1, name2, c,
        [&](const PduBuffer& pdu) {
            // For these two types the reply begins with a 32-bit value, passed on to the transfer
            // buffer; for other types it is reset with 0.
            const bool sized = type == 0x8002 || type == 0x8003;
            r.resetTransferBuffer(sized ? static_cast<std::int32_t>(getBe32(pdu.body())) : 0);
        },
        level1);
}

short uploadData(Handle& r, long* length, char* buffer) {
    if (notStarted(r, kFlagUploadOpen, "Upload")) return 1;
    const std::int32_t asked = length != nullptr ? low32(*length) : 0;
    const auto c = dataCall("cnc_upload3(", r.number, asked, buffer);
    return caught(
        [&]() -> short {
            require(length != nullptr && asked >= 256 && buffer != nullptr, 2);
            if (r.hasFlag(kFlagUploadFinished)) throw r.lastError();
            // Only whole multiples of 256 are filled: a request for 1000 bytes delivers at most
            // 768, and fewer than 256 is refused above.
            std::int32_t want = asked / 256 * 256;
            std::int32_t delivered = 0;
            PduBuffer pdu;
            while (want >= 256) {
                // Bytes in the transfer buffer arrived before anything still unread, so they go
                // out first; taking a newer PDU ahead of them would put the program text out of
                // order.
                const int got = r.readTransferBuffer(reinterpret_cast<std::uint8_t*>(buffer) + delivered, want);
                if (got > 0) {
                    want -= got;
                    delivered += got;
                    putLong(length, delivered);
                    continue;
                }
                // Data PDUs that fit in what the caller still wants go straight there: first those
                // already buffered, then one from the socket.
                const int run = r.takeBufferedBodies(kTypeUploadData, reinterpret_cast<std::uint8_t*>(buffer) + delivered, want);
                if (run > 0) {
                    // These bytes bypass the transfer buffer, so they have to be counted here by
                    // hand, as do those received directly below.
                    r.transferDelivered += run;
                    want -= run;
                    delivered += run;
                    putLong(length, delivered);
                    continue;
                }
                // Offers the rest of the caller's buffer as the target of the next data PDU.
                // `taken` tells whether the body really went there.
                BodyTarget direct{kTypeUploadData, reinterpret_cast<std::uint8_t*>(buffer) + delivered, want};
                if (r.receiveIfReadable(pdu, &direct)) {
                    const std::uint8_t t = pdu.type();
                    if (t == kTypeUploadData && direct.taken) {
                        const int got = pdu.bodyLength();
                        r.transferDelivered += got;
                        if (got > 0) {
                            want -= got;
                            delivered += got;
                            putLong(length, delivered);
                        }
                        continue;
                    }
                    if (t == kTypeUploadData) {
                        // The body did not go straight to the caller, so it is kept in the
                        // transfer buffer and the next round of the loop hands out as much as
                        // fits.
                        fillUpload(r, pdu);
                        continue;
                    }
                    if (t == kTypeUploadEnd) {
                        pdu.init();
                        r.sendPdu(pdu, kTypeUploadEnd, kDirReply);
                        r.setFlag(kFlagUploadFinished);
                        r.setLastError(ErrObj(0, 0, 0, 1));
                        // Data already delivered is returned with 0 first. The next call finds the
                        // finished flag, throws the stored code 0 and so returns -2, the end of
                        // the upload.
                        if (delivered > 0) break;
                        throw r.lastError();
                    }
                    if (t == kTypeUploadAbort) {
                        r.setFlag(kFlagUploadFinished);
                        r.setLastError(abortError(pdu));
                        throw r.lastError();
                    }
                    unexpected(r, "cnc_upload3(", r.number, pdu);
                    // Code 0 becomes -2 in dataFailure, so the caller sees the upload as ended.
                    throw ErrObj(0, 0, 0, 1);
                }
                // A partly filled buffer is returned at once rather than waiting for more, and
                // only a call that got nothing counts towards the stall.
                if (delivered > 0) break;
                stallRule(r, Kind::Upload);
                plat::sleepMs(0);
                errorLine(r, 4, c, "EW_BUFFER");
                return 10;
            }
            putLong(length, delivered);
            r.transferClock = 0;
            return 0;
        },
        [&](const ErrObj& e) { return dataFailure(r, e, c, false); });
}

short uploadEnd(Handle& r) {
    if (notStarted(r, kFlagUploadOpen, "Upload")) return 1;
    short rc = caught(
        [&] {
            // After a normal end the stored code is 0, so `rc` is 0 and the completeness check
            // below still runs; after an abort or a stall it is that error's code.
            if (r.hasFlag(kFlagUploadFinished)) {
                r.clearFlag(kFlagUploadFinished);
                throw r.lastError();
            }
            PduBuffer pdu;
            const bool readable = r.receiveIfReadable(pdu);
            const std::uint8_t t = readable ? pdu.type() : 0;
            if (!readable || t == kTypeUploadData) {
                // The controller is still sending, or may be about to, so it is told to stop;
                // ending early like this is not an error at this point.
                sendAbort(r, kTypeUploadAbort, 0);   // the rest is abandoned
            } else if (t == kTypeUploadEnd) {
                pdu.init();
                r.sendPdu(pdu, kTypeUploadEnd, kDirReply);
            } else if (t == kTypeUploadAbort) {
                r.setLastError(abortError(pdu));
                throw r.lastError();
            } else {
                unexpected(r, "cnc_upend3(", r.number, pdu);
            }
            return 0;
        },
        [&](const ErrObj& e) {
            r.setDetail(e);
            return e.code;
        });
    // Asked only when nothing failed before, so that an abort's own code is not replaced.
    if (rc == 0) rc = static_cast<short>(r.checkTransferComplete());
    // Printed from the handle's detail because a failure found by checkTransferComplete was not
    // thrown and left no ErrObj here.
    if (rc != 0) errorLine(r, 1, call("cnc_upend3(", r.number), r.detailAsErrObj(1));
    closeTransfer(r, kFlagUploadOpen | kFlagUploadFinished);
    return rc;
}

// ------------------------------------------------------------------ DNC operation

short dncData(Handle& r, long* length, const char* data) {
    if (notStarted(r, kFlagDncOpen, "DNC")) return 1;
    const std::int32_t asked = length != nullptr ? low32(*length) : 0;
    const auto c = dataCall("cnc_dnc2(", r.number, asked, data);
    return caught(
        [&]() -> short {
            require(length != nullptr && asked >= 1 && data != nullptr, 2);
            // The data call says only -2; the controller's real reason waits in the handle's last
            // error until cnc_dncend2 returns it.
            if (r.hasFlag(kFlagDncAborted)) throw ErrObj(-2, 0, 0, 1);
            if (r.pollReadable()) {
                PduBuffer pdu;
                r.receivePdu(pdu, 0);
                if (pdu.type() == kTypeDncAbort) {
                    r.setFlag(kFlagDncAborted);
                    r.setLastError(abortError(pdu));
                    // -2 is within the codes dataFailure does not store, so the abort error saved
                    // one line earlier survives.
                    throw ErrObj(-2, 0, 0, 1);
                }
                unexpected(r, "cnc_dnc2(", r.number, pdu);
            }
            const std::int32_t sent = r.offerData(kTypeDncData, reinterpret_cast<const std::uint8_t*>(data), asked, kDncChunk);
            // Unlike download, there is no stall rule here: however long the controller takes no
            // data, the call keeps returning 10.
            if (sent == 0) {
                plat::sleepMs(0);
                errorLine(r, 4, c, "EW_BUFFER");
                return 10;
            }
            putLong(length, sent);
            return 0;
        },
        [&](const ErrObj& e) { return dataFailure(r, e, c, true); });
}

}  // namespace

// ------------------------------------------------------------------ the API functions

short body::cnc_dwnstart3_f(Handle& r, unsigned short type, const char* name1, const char* name2) {
    return downloadStart(r, type, name1, name2);
}

short body::cnc_dwnstart3(Handle& r, short type) {
    require(type == 0, 4);
    return downloadStart(r, 0, nullptr, nullptr);
}

short body::cnc_dwnstart4(Handle& r, short type, const char* name) {
    require(type == 0, 4);
    char name1[programs::kNameField];
    require(byName(name1, name), 5);
    return downloadStart(r, 0, name1, nullptr);
}

// A verify of the program by name: the controller compares the data with what it holds.
short body::cnc_vrfstart4(Handle& r, const char* name) {
    char name1[programs::kNameField];
    require(byName(name1, name), 5);
    // Apart from the type 0x8006 this is a download: it uses the same open flag and hold, which is
    // why the verify data and end calls share the download functions.
    return downloadStart(r, 0x8006, name1, nullptr);
}

short body::cnc_download4(Handle& r, long* length, const char* data) { return downloadData(r, length, data); }
short body::cnc_download3(Handle& r, long* length, const char* data) { return downloadData(r, length, data); }
short body::cnc_verify4(Handle& r, long* length, const char* data) { return downloadData(r, length, data); }

short body::cnc_dwnend4(Handle& r) { return downloadEnd(r); }
short body::cnc_dwnend3(Handle& r) { return downloadEnd(r); }
short body::cnc_vrfend4(Handle& r) { return downloadEnd(r); }

short body::rel_sys_file_prot(Handle& r) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 213));
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_upstart3_f(Handle& r, unsigned short type, const char* name1, const char* name2) {
    return uploadStart(r, type, name1, name2);
}

short body::cnc_upstart3(Handle& r, short type, long first, long last) {
    require(type == 0, 4);
    char name1[programs::kNameField];
    // Programs 1 to 9999 become "O1-O9999". Two 32-bit numbers cannot come near the 256
    // characters, so the result needs no check.
    std::snprintf(name1, sizeof name1, "O%d-O%d", int(low32(first)), int(low32(last)));
    return uploadStart(r, 0, name1, nullptr);
}

short body::cnc_upstart4(Handle& r, short type, const char* name) {
    require(type == 0, 4);
    char name1[programs::kNameField];
    require(byName(name1, name), 5);
    return uploadStart(r, 0, name1, nullptr);
}

short body::cnc_upload4(Handle& r, long* length, char* buffer) { return uploadData(r, length, buffer); }
short body::cnc_upload3(Handle& r, long* length, char* buffer) { return uploadData(r, length, buffer); }

short body::cnc_upend4(Handle& r) { return uploadEnd(r); }
short body::cnc_upend3(Handle& r) { return uploadEnd(r); }

short body::cnc_dncstart2(Handle& r, char* text) {
    const auto c = call("cnc_dncstart2(", r.number);
    // Refused before the transfer is opened; otherwise the reply would have nowhere to go after
    // the controller had already started.
    if (text == nullptr) {
        errorLine(r, 1, c, "2 0 0");
        return 2;
    }
    return startTransfer(
        r, Kind::Dnc, 0, nullptr, nullptr, c,
        [&](const PduBuffer& pdu) {
            // The reply's text, cut to the caller's 64 bytes; the buffer is zero behind the body.
            int i = 0;
            // Copying stops at the first NUL, and bytes of the caller's buffer behind it are left
            // as they were.
            for (; i < 64; ++i) {
                text[i] = static_cast<char>(i < pdu.bodyLength() ? pdu.body()[i] : 0);
                if (text[i] == 0) break;
            }
            // 64 characters without a NUL: the last one gives way to it, leaving 63.
            if (i == 64) text[63] = 0;
        },
        [](int code) { return code == 13 ? 4 : 1; });
}

short body::cnc_dnc2(Handle& r, long* length, const char* data) { return dncData(r, length, data); }

short body::cnc_dncend2(Handle& r, short code) {
    if (notStarted(r, kFlagDncOpen, "DNC")) return 1;
    // The code is checked only while the transfer is alive. After an abort by the controller it is
    // not sent at all, so a wrong one must not keep the transfer from being closed.
    if (!r.hasFlag(kFlagDncAborted) && code != -1 && code != -514 && code != -516 && code != -517 && code != -32768) {
        TELMA_LOG(1) << "Error: " << r.number << ": DNC result code(" << code << ") is incorrect.";
        return 5;   // the transfer stays open
    }
    const short rc = caught(
        [&] {
            if (r.hasFlag(kFlagDncAborted)) {
                r.clearFlag(kFlagDncAborted);
                throw r.lastError();
            }
            // -1 is the regular end and waits for the controller's reply. The other accepted codes
            // go out as a one-way abort that carries the code.
            if (code == -1) {
                PduBuffer pdu;
                r.transact(pdu, kTypeDncEnd);
            } else {
                sendAbort(r, kTypeDncAbort, code);
                // startExchange left no-delay on for DNC; it is switched off here under the I/O
                // mutex, unless the circuit is lost.
                Lock io(r.connection->ioMutex.get());
                if (!r.hasFlag(kFlagCircuitLost)) r.connection->sock1.setNoDelay(0);
            }
            return 0;
        },
        [&](const ErrObj& e) {
            r.setDetail(e);
            errorLine(r, 1, call("cnc_dncend2(", r.number, [code](std::ostream& os) { os << " " << code; }), e);
            return e.code;
        });
    // Reached with or without an error, but not after a refused code, so the caller can repeat the
    // call with a valid one.
    closeTransfer(r, kFlagDncOpen | kFlagDncAborted);
    return rc;
}
