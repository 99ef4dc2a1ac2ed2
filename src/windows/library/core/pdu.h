// Protocol data units: the wire image of one PDU, its framing over a Socket, and the
// request and response blocks that travel inside PDUs of type 0x21.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>

#include "core/errobj.h"

namespace core {

class Socket;

constexpr int kPduHeader = 10;
constexpr int kPduMaxBody = 4950;
constexpr int kRequestHeader = 28;
constexpr int kRequestMaxData = 4920;
constexpr int kResponseHeader = 16;
constexpr std::uint32_t kPduMark = 0xA0A0A0A0u;

enum PduType : std::uint8_t {
    kTypeOpen = 0x01, kTypeClose = 0x02,
    kTypeDownloadStart = 0x11, kTypeDownloadData = 0x12, kTypeDownloadEnd = 0x13, kTypeDownloadAbort = 0x14,
    kTypeUploadStart = 0x15, kTypeUploadData = 0x16, kTypeUploadEnd = 0x17, kTypeUploadAbort = 0x18,
    kTypeDncStart = 0x19, kTypeDncData = 0x1A, kTypeDncEnd = 0x1B, kTypeDncAbort = 0x1C,
    kTypeLockState1 = 0x1D, kTypeRequest = 0x21, kTypeLockState2 = 0x24, kTypeTextNotice = 0xF5,
    // Unsolicited messaging, on the second socket: the parameter block of a message type in
    // its two layouts (write, read), and switching a message type on and off.
    kTypeUnsolicWrite = 0x26, kTypeUnsolicRead = 0x27, kTypeUnsolicStart = 0x28, kTypeUnsolicStop = 0x29,
    kTypeUnsolicWrite2 = 0x2A, kTypeUnsolicRead2 = 0x2B,
};
enum PduDirection : std::uint8_t { kDirRequest = 1, kDirReply = 2, kDirNotice = 3, kDirOneWay = 4 };

// Big-endian helpers for wire fields.
inline std::uint16_t getBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t getBe32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline void putBe16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v >> 8); p[1] = std::uint8_t(v); }
inline void putBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24); p[1] = std::uint8_t(v >> 16); p[2] = std::uint8_t(v >> 8); p[3] = std::uint8_t(v);
}

// Largest body a received PDU of that header version may carry.
int largestBody(std::uint16_t version);

class RequestBlock {
public:
    // Data length above kRequestMaxData throws (3, 0, 0, 1).
    RequestBlock(std::uint16_t cls, std::uint16_t path, std::uint16_t command,
                 std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                 std::uint16_t a5, std::uint16_t dataLength);
    std::uint8_t* data() { return bytes_ + kRequestHeader; }
    const std::uint8_t* bytes() const { return bytes_; }
    int totalLength() const { return getBe16(bytes_); }
    int dataLength() const { return getBe16(bytes_ + 26); }
    // After the caller wrote n more data bytes behind the current data: counts them in the
    // block and data lengths and returns the new data length. Past the data area: (3, 0, 0, 1).
    int addData(int n);
private:
    std::uint8_t bytes_[kRequestHeader + kRequestMaxData];
};

// A response block as it lies inside the received buffer. length() is the block's own
// length word; dataLength() is bounded by the block and by the received body, so a reader
// never goes past what arrived.
class ResponseBlock {
public:
    ResponseBlock(const std::uint8_t* at, int room) : p_(at), room_(room) {}
    std::uint16_t length() const { return getBe16(p_); }
    std::uint16_t cls() const { return getBe16(p_ + 2); }
    std::int16_t result() const { return static_cast<std::int16_t>(getBe16(p_ + 8)); }
    std::uint16_t detail1() const { return getBe16(p_ + 10); }
    std::uint16_t detail2() const { return getBe16(p_ + 12); }
    std::uint16_t declaredDataLength() const { return getBe16(p_ + 14); }
    // The data bytes that really lie inside the block.
    int dataLength() const;
    const std::uint8_t* data() const { return p_ + kResponseHeader; }
private:
    const std::uint8_t* p_;
    int room_;   // bytes of the received body from this block on
};

// Where the body of a received PDU of one type may go instead of the PDU's buffer: the
// caller's own room, so that data is copied once.
struct BodyTarget {
    std::uint8_t type;
    std::uint8_t* at;
    int room;
    bool taken = false;
};

// A stream's data PDUs that lie whole in the socket's buffer, of the given type and within
// room, go one behind the other straight to `at`, checked as receive checks them; only when no
// line would be written. Stops at the first that is not such a PDU (receive meets it). The
// body bytes moved.
int takeBufferedBodies(Socket& socket, std::uint8_t type, std::uint8_t* at, int room);

class PduBuffer {
public:
    PduBuffer() { std::memset(bytes_, 0, sizeof bytes_); }
    // Every byte reads 0 again. Only what may have been written since is cleared: the body
    // as far as a length set, sent or received reached.
    void init() {
        std::memset(bytes_, 0, static_cast<std::size_t>(kPduHeader + extent_));
        extent_ = 0;
    }

    std::uint32_t mark() const { return getBe32(bytes_); }
    std::uint16_t version() const { return getBe16(bytes_ + 4); }
    std::uint8_t type() const { return bytes_[6]; }
    std::uint8_t direction() const { return bytes_[7]; }
    std::uint16_t bodyLength() const { return getBe16(bytes_ + 8); }
    void setBodyLength(std::uint16_t n) {
        putBe16(bytes_ + 8, n);
        if (n > extent_) extent_ = n < kPduMaxBody ? n : kPduMaxBody;
    }
    std::uint8_t* body() { return bytes_ + kPduHeader; }
    const std::uint8_t* body() const { return bytes_ + kPduHeader; }
    std::uint8_t* raw() { return bytes_; }
    const std::uint8_t* raw() const { return bytes_; }
    // Body word i (big-endian u16 at offset 2*i); words beyond the body read as 0.
    std::uint16_t bodyWord(int i) const;

    // A body length the buffer cannot hold throws (3, 0, 0, 1) before anything is sent.
    void send(Socket& socket, int timeoutSeconds, std::uint8_t type, std::uint8_t direction);
    // This buffer with its header and a body of n bytes copied from data, offered to a socket that may not take it: false, with nothing
    // of it sent and no line, when the socket would block. A part that the socket did not take
    // waits in the socket and goes first with its next send.
    bool offerWithBody(Socket& socket, std::uint8_t type, std::uint8_t direction, const std::uint8_t* data, int n);
    // The received body is followed by zeros up to the end of the buffer. With a target, a body
    // of the target's type that fits in its room goes there instead (target.taken is set), and
    // this buffer's body reads as zeros; a notice's body always comes here.
    void receive(Socket& socket, int timeoutSeconds, std::uint8_t expectedType, BodyTarget* target = nullptr);

    // Request body building: the block count is the word at body offset prefix (bytes before it
    // are the caller's), the blocks follow it. Returns the PDU's total size. A block that does
    // not fit throws (3, 0, 0, 1).
    int appendBlock(const RequestBlock& block, int prefix = 0);
    int blockCount(int prefix = 0) const { return getBe16(bytes_ + kPduHeader + prefix); }

    // Response block access; an index at or above the count throws (-17, 3, 0, 1). The walk
    // never leaves the body: a block header that does not fit in it, or a block shorter than
    // its header, throws (-17, 7, 4, 1).
    ResponseBlock block(int index) const;
    ResponseBlock checkedBlock(int index) const;   // non-zero result throws (result, d1, d2, class)
    std::int16_t result(int index) const;
    std::uint16_t detail1(int index) const { return block(index).detail1(); }
    std::uint16_t detail2(int index) const { return block(index).detail2(); }
    void clearResult(int index);

private:
    std::size_t blockOffset(int index) const;      // body offset of block index
    void widenExtent(int n) { extent_ = std::max(extent_, std::min(n, kPduMaxBody)); }
    std::uint8_t bytes_[kPduHeader + kPduMaxBody];
    int extent_ = 0;   // body bytes that may be non-zero: no byte at or past it was written since zeroing
    bool bodyAway_ = false;   // the last receive put its body in a target: the header's length is not here
};

}  // namespace core
