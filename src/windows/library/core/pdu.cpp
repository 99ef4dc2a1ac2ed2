#include "core/pdu.h"

#include <algorithm>
#include <iomanip>
#include <string>

#include "core/log.h"
#include "core/socket.h"
#include "platform/sys.h"

namespace core {

namespace {

constexpr std::uint8_t kHeaderBytes = kPduHeader;

// Whole seconds since the last progress exceed a positive time-out.
bool timedOut(int timeoutSeconds, std::uint32_t lastProgress) {
    if (timeoutSeconds <= 0) return false;
    std::uint32_t elapsed = plat::tickMs() - lastProgress;
    return elapsed / 1000u > static_cast<std::uint32_t>(timeoutSeconds);
}

// The openings of the receive error lines.
struct Opening {
    const char* what;   // "header" or "body"
    const Socket& socket;
    int timeout;
    std::uint8_t expected;
};
std::ostream& operator<<(std::ostream& os, const Opening& o) {
    return os << "Error: recv(PDU " << o.what << ")(" << o.socket.printable() << ", " << o.timeout << ", "
              << int(o.expected) << ")";
}

[[noreturn]] void fail(std::int16_t code, std::uint16_t d1, std::uint16_t d2) { throw ErrObj(code, d1, d2, 1); }

// The time of the last progress. The clock is read only when a wait is about to begin:
// progress made without waiting was made just now, so its time is the wait's start.
struct Progress {
    std::uint32_t last = 0;
    bool pending = true;   // progress (or the start) since the clock was last read
    void made() { pending = true; }
    void beforeWait() {
        if (!pending) return;
        last = plat::tickMs();
        pending = false;
    }
};

// Reads exactly count bytes into at, polling in selects of at most 1 s. Silence past the
// time-out since the last progress logs the given line and throws (-16, 9, step).
void readExactly(Socket& socket, std::uint8_t* at, int count, int timeoutSeconds, std::uint8_t expected,
                 Progress& progress, const char* timeoutText, std::uint16_t step) {
    if (socket.takeBuffered(at, count)) {
        progress.made();
        return;
    }
    int got = 0;
    while (got < count) {
        if (socket.buffered() == 0) progress.beforeWait();
        const int n = socket.receiveWaiting(at + got, count - got, 1, 1000);
        if (n > 0) {
            got += n;
            progress.made();
            continue;
        }
        if (timedOut(timeoutSeconds, progress.last)) {
            TELMA_LOG(1) << timeoutText << socket.printable() << ", " << timeoutSeconds << ", " << int(expected)
                         << ")";
            fail(-16, 9, step);
        }
        plat::sleepMs(0);
    }
}

// The block structure of a request-block reply: every block's 16-byte header lies inside
// the body, no block is shorter than its header, and the blocks fill the body exactly.
void checkBlockStructure(const PduBuffer& pdu, const Opening& B) {
    const int len = pdu.bodyLength();
    if (len < 2) {
        TELMA_LOG(1) << B << ": PDU data size(" << len << ") is less than 2";
        fail(-17, 7, 3);
    }
    const int count = pdu.bodyWord(0);
    if (count == 0) {
        TELMA_LOG(1) << B << ": RB count(" << count << ") incorrect";
        fail(-17, 3, 0);
    }
    int sum = 2;
    for (int i = 0; i < count; ++i) {
        int next;
        if (sum + kResponseHeader > len) {
            next = sum + kResponseHeader;   // no room for this block's header
        } else {
            const int blockLen = getBe16(pdu.body() + sum);
            next = sum + blockLen;
            if (blockLen >= kResponseHeader && next <= len) {
                sum = next;
                continue;
            }
        }
        TELMA_LOG(1) << B << ": sum of RB size(" << next << ") is larger than total(" << len << ")";
        fail(-17, 7, 4);
    }
    if (sum != len) {
        TELMA_LOG(1) << B << ": sum of RB size(" << sum << ") is smaller than total(" << len << ")";
        fail(-17, 7, 5);
    }
}

[[noreturn]] void raiseNotice(const PduBuffer& pdu, const Opening& B) {
    const int len = pdu.bodyLength();
    const auto w0 = static_cast<std::int16_t>(pdu.bodyWord(0));
    const int type = pdu.type(), dir = pdu.direction();
    if (type == kTypeTextNotice) {
        if (logOn(1)) {
            std::string text;
            for (int i = 2; i < len && pdu.body()[i] != 0; ++i) text.push_back(static_cast<char>(pdu.body()[i]));
            logStream os;
            os << B << ": type " << type << ": dir " << dir << ": code " << w0 << " " << text;
        }
        fail(-17, 9, static_cast<std::uint16_t>(w0));
    }
    const std::uint16_t w1 = pdu.bodyWord(1), w2 = pdu.bodyWord(2), w3 = pdu.bodyWord(3);
    TELMA_LOG(1) << B << ": type " << type << ": dir " << dir << ": loc " << w0 << ": code "
                 << std::int16_t(w1) << " " << std::int16_t(w2) << " " << std::int16_t(w3);
    // A notice whose code is 0 is still a failure, never a success.
    if (type == kTypeOpen || type == kTypeClose || w1 == 0) fail(-17, 8, w1);
    fail(static_cast<std::int16_t>(w1), w2, w3);
}

}  // namespace

int largestBody(std::uint16_t version) {
    if (version <= 2) return 1450;
    if (version == 3) return 2910;
    if (version == 4) return 3470;
    return 4950;
}

RequestBlock::RequestBlock(std::uint16_t cls, std::uint16_t path, std::uint16_t command, std::int32_t a1,
                           std::int32_t a2, std::int32_t a3, std::int32_t a4, std::uint16_t a5,
                           std::uint16_t dataLength) {
    if (dataLength > kRequestMaxData) throw ErrObj(3, 0, 0, 1);
    std::memset(bytes_, 0, kRequestHeader);
    putBe16(bytes_ + 0, static_cast<std::uint16_t>(kRequestHeader + dataLength));
    putBe16(bytes_ + 2, cls);
    putBe16(bytes_ + 4, path);
    putBe16(bytes_ + 6, command);
    putBe32(bytes_ + 8, static_cast<std::uint32_t>(a1));
    putBe32(bytes_ + 12, static_cast<std::uint32_t>(a2));
    putBe32(bytes_ + 16, static_cast<std::uint32_t>(a3));
    putBe32(bytes_ + 20, static_cast<std::uint32_t>(a4));
    putBe16(bytes_ + 24, a5);
    putBe16(bytes_ + 26, dataLength);
}

int ResponseBlock::dataLength() const {
    int inBlock = std::min<int>(length(), room_) - kResponseHeader;
    return std::max(0, std::min<int>(declaredDataLength(), inBlock));
}

std::uint16_t PduBuffer::bodyWord(int i) const {
    if (i < 0) return 0;
    const int len = std::min<int>(bodyLength(), kPduMaxBody);
    const int at = 2 * i;
    // Bytes beyond the received body read as 0, never as what an earlier PDU left there.
    std::uint16_t hi = at < len ? body()[at] : 0;
    std::uint16_t lo = at + 1 < len ? body()[at + 1] : 0;
    return static_cast<std::uint16_t>((hi << 8) | lo);
}

namespace {

// Sends count bytes whole, straight away; writability is waited for only when the socket would
// block, in slices of 1 s. Silence past the time-out since the last progress fails (-16, 8, 1).
void sendWhole(Socket& socket, int timeoutSeconds, std::uint8_t type, std::uint8_t direction, const std::uint8_t* bytes,
               int total) {
    int sent = 0;
    Progress progress;
    while (sent < total) {
        socket.logSelect(1, 1);
        int n = socket.sendNow(bytes + sent, total - sent, 0);
        if (n < 0) {
            progress.beforeWait();
            n = socket.awaitEvent(1, 1000) ? socket.send(bytes + sent, total - sent, 0) : 0;
        }
        if (n > 0) {
            sent += n;
            progress.made();
            continue;
        }
        if (timedOut(timeoutSeconds, progress.last)) {
            TELMA_LOG(1) << "Timeout: send(PDU)(" << socket.printable() << ", " << timeoutSeconds << ", " << int(type)
                         << ", " << int(direction) << ")";
            fail(-16, 8, 1);
        }
        plat::sleepMs(0);
    }
}

// The rest of an offered PDU that the socket took only in part goes before anything else.
void flushHeldBack(Socket& socket, int timeoutSeconds, std::uint8_t type, std::uint8_t direction) {
    if (socket.heldBack() == 0) return;
    sendWhole(socket, timeoutSeconds, type, direction, socket.heldBackBytes(), socket.heldBack());
    socket.dropHeldBack(socket.heldBack());
}

}  // namespace

void PduBuffer::send(Socket& socket, int timeoutSeconds, std::uint8_t type, std::uint8_t direction) {
    // A body length past the buffer is the builder's fault; never send bytes beyond it.
    if (bodyLength() > kPduMaxBody) throw ErrObj(3, 0, 0, 1);
    putBe32(bytes_, kPduMark);
    putBe16(bytes_ + 4, 1);
    bytes_[6] = type;
    bytes_[7] = direction;
    const int total = kPduHeader + bodyLength();
    widenExtent(bodyLength());
    flushHeldBack(socket, timeoutSeconds, type, direction);
    sendWhole(socket, timeoutSeconds, type, direction, bytes_, total);
}

bool PduBuffer::offerWithBody(Socket& socket, std::uint8_t type, std::uint8_t direction, const std::uint8_t* data,
                              int n) {
    if (n < 0 || n > kPduMaxBody) throw ErrObj(3, 0, 0, 1);
    // What an earlier offer left goes first; while it cannot, the socket is not writable.
    if (socket.heldBack() > 0) {
        const int k = socket.sendNow(socket.heldBackBytes(), socket.heldBack(), 0, 1);
        if (k < 0) return false;
        socket.dropHeldBack(k);
        if (socket.heldBack() > 0) return false;
    }
    putBe32(bytes_, kPduMark);
    putBe16(bytes_ + 4, 1);
    bytes_[6] = type;
    bytes_[7] = direction;
    putBe16(bytes_ + 8, static_cast<std::uint16_t>(n));
    // One contiguous send: copying a body costs less than the system's gathering of two pieces.
    if (n > 0) std::memcpy(bytes_ + kPduHeader, data, static_cast<std::size_t>(n));
    widenExtent(n);
    const int sent = socket.sendNow(bytes_, kPduHeader + n, 0, 1);
    if (sent < 0) return false;
    // Taken in part: the rest waits in the socket for its next send, so that no call blocks.
    if (sent < kPduHeader + n) socket.holdBack(bytes_ + sent, kPduHeader + n - sent);
    return true;
}

void PduBuffer::receive(Socket& socket, int timeoutSeconds, std::uint8_t expectedType, BodyTarget* target) {
    const Opening H{"header", socket, timeoutSeconds, expectedType};
    const Opening B{"body", socket, timeoutSeconds, expectedType};
    Progress progress;
    // What was built here before the header is overwritten; a body that went to a target was
    // never here.
    if (!bodyAway_) widenExtent(bodyLength());
    bodyAway_ = false;
    for (;;) {
        readExactly(socket, bytes_, kHeaderBytes, timeoutSeconds, expectedType, progress,
                    "Timeout: recv(PDU header)(", 1);
        if (mark() != kPduMark) {
            if (logOn(1)) {
                logStream os;
                os << H << ": PDU mark(0x" << std::uppercase << std::hex << std::setw(8) << std::setfill('0')
                   << mark() << ") incorrect.";
            }
            fail(-17, 4, 0);
        }
        const int len = bodyLength();
        const int largest = largestBody(version());
        if (expectedType != 0 && type() != expectedType) {
            TELMA_LOG(1) << H << ": PDU type mismatch: Req " << int(expectedType) << ": Rsp " << int(type());
            if (len > largest) {
                TELMA_LOG(1) << H << ": PDU data size(" << len << ") is larger than MTU(" << largest << ").";
                fail(-17, 7, 1);
            }
            progress.made();
            widenExtent(len);
            readExactly(socket, body(), len, timeoutSeconds, expectedType, progress, "Timeout-1: recv(PDU body)(", 2);
            continue;   // dropped; the last progress carries over to the next header
        }
        const int dir = direction();
        if (dir < kDirRequest || dir > kDirOneWay) {
            TELMA_LOG(1) << H << ": PDU direction(" << dir << ") incorrect";
            fail(-17, 6, 0);
        }
        if (len > largest) {
            TELMA_LOG(1) << H << ": PDU data size(" << len << ") is larger than MTU(" << largest << ").";
            fail(-17, 7, 1);
        }
        progress.made();
        if (target != nullptr && type() == target->type && dir != kDirNotice && len <= target->room) {
            // Straight to the target; nothing of an earlier PDU stays readable here.
            if (extent_ > 0) std::memset(body(), 0, static_cast<std::size_t>(extent_));
            extent_ = 0;
            readExactly(socket, target->at, len, timeoutSeconds, expectedType, progress, "Timeout-2: recv(PDU body)(", 2);
            target->taken = true;
            bodyAway_ = true;
            return;
        }
        widenExtent(len);
        readExactly(socket, body(), len, timeoutSeconds, expectedType, progress, "Timeout-2: recv(PDU body)(", 2);
        // Whatever an earlier PDU left behind the body must not reach any reader.
        if (extent_ > len) std::memset(body() + len, 0, static_cast<std::size_t>(extent_ - len));
        extent_ = len;

        if (dir == kDirReply && type() == kTypeOpen) {
            const int expectedLen = version() <= 2 ? 16 + 8 * bodyWord(4) : 40 + 32 * bodyWord(5);
            if (len != expectedLen) {
                TELMA_LOG(1) << B << ": PDU size(" << len << ") mismatch at initiate time";
                fail(-17, 7, 2);
            }
        }
        if (dir == kDirReply && type() == kTypeRequest) checkBlockStructure(*this, B);
        if (dir == kDirNotice) raiseNotice(*this, B);
        return;
    }
}

int takeBufferedBodies(Socket& socket, std::uint8_t type, std::uint8_t* at, int room) {
    if (logOn(2)) return 0;
    int moved = 0;
    while (socket.buffered() >= kHeaderBytes) {
        const std::uint8_t* p = socket.bufferedBytes();
        const int len = getBe16(p + 8);
        const int dir = p[7];
        if (getBe32(p) != kPduMark || p[6] != type || dir < kDirRequest || dir > kDirOneWay || dir == kDirNotice ||
            len > largestBody(getBe16(p + 4)) || len > room - moved || socket.buffered() - kHeaderBytes < len)
            break;
        if (len > 0) std::memcpy(at + moved, p + kHeaderBytes, static_cast<std::size_t>(len));
        socket.consumeBuffered(kHeaderBytes + len);
        moved += len;
    }
    return moved;
}

int RequestBlock::addData(int n) {
    const int len = dataLength() + n;
    if (n < 0 || len > kRequestMaxData) throw ErrObj(3, 0, 0, 1);
    putBe16(bytes_, static_cast<std::uint16_t>(kRequestHeader + len));
    putBe16(bytes_ + 26, static_cast<std::uint16_t>(len));
    return len;
}

int PduBuffer::appendBlock(const RequestBlock& block, int prefix) {
    if (prefix < 0 || prefix + 2 > kPduMaxBody) throw ErrObj(3, 0, 0, 1);
    const int count = blockCount(prefix);
    int end = prefix + 2;
    for (int i = 0; i < count; ++i) {
        const int total = end + 2 <= kPduMaxBody ? getBe16(body() + end) : 0;
        if (total < kRequestHeader || end + total > kPduMaxBody) throw ErrObj(3, 0, 0, 1);
        end += total;
    }
    const int total = block.totalLength();
    if (count == 0xFFFF || end + total > kPduMaxBody) throw ErrObj(3, 0, 0, 1);
    std::memcpy(body() + end, block.bytes(), static_cast<std::size_t>(total));
    putBe16(body() + prefix, static_cast<std::uint16_t>(count + 1));
    setBodyLength(static_cast<std::uint16_t>(end + total));
    return kPduHeader + bodyLength();
}

std::size_t PduBuffer::blockOffset(int index) const {
    const int count = bodyWord(0);
    if (index < 0 || index >= count) throw ErrObj(-17, 3, 0, 1);
    const int len = std::min<int>(bodyLength(), kPduMaxBody);
    int at = 2;
    for (int i = 0;; ++i) {
        if (at + kResponseHeader > len) throw ErrObj(-17, 7, 4, 1);
        const int blockLen = getBe16(body() + at);
        if (blockLen < kResponseHeader) throw ErrObj(-17, 7, 4, 1);
        if (i == index) return static_cast<std::size_t>(at);
        at += blockLen;
    }
}

ResponseBlock PduBuffer::block(int index) const {
    const std::size_t at = blockOffset(index);
    const int room = std::min<int>(bodyLength(), kPduMaxBody) - static_cast<int>(at);
    return ResponseBlock(body() + at, room);
}

ResponseBlock PduBuffer::checkedBlock(int index) const {
    ResponseBlock b = block(index);
    if (b.result() != 0) throw ErrObj(b.result(), b.detail1(), b.detail2(), b.cls());
    return b;
}

std::int16_t PduBuffer::result(int index) const { return block(index).result(); }

void PduBuffer::clearResult(int index) { putBe16(body() + blockOffset(index) + 8, 0); }

}  // namespace core
