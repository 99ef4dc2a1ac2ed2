/*
 * Reads and writes runs of 1-, 2- or 4-byte units in controller memory, split into one-block
 * requests. Each worker checks its arguments inside apiFrame, chooses a command by the sign of the
 * area, and fills a range description whose callbacks build the requests; readRange or writeRange
 * then drives them. Units are converted one by one between big-endian wire order and host order.
 * The request callback remembers its buffer, because a refusal is raised from the block found in
 * that same buffer.
 */
#include "core/controller_memory.h"

#include <cstring>

#include "core/frame.h"
#include "core/range_reader.h"

namespace core {

namespace {

enum : std::uint16_t {
    kCmdAreaRead = 39,
    kCmdAreaWrite = 40,
    kCmdOwnRead = 171,
    kCmdOwnWrite = 172,
};

// Both limits divide evenly by 1, 2 and 4, so no unit is split between requests: 4-byte units go
// 358 to a read and 355 to a write.
constexpr int kReadBytes = 1432;    // reply data of one block in the smallest body
constexpr int kWriteBytes = 1420;   // request data of one block in the smallest body

struct Target {
    std::uint16_t command;
    std::int32_t area;   // as sent
};

// The area is judged as a signed number: 0xFFFF is -1 and selects the own-memory commands, as does
// everything from 0x8000 up. Those commands are sent with area 0.
Target targetOf(std::uint16_t area, bool write) {
    const auto signedArea = static_cast<std::int16_t>(area);
    if (signedArea < 0) return {write ? kCmdOwnWrite : kCmdOwnRead, 0};
    return {write ? kCmdAreaWrite : kCmdAreaRead, signedArea};
}

// The argument checks both workers share: true when there is something to move.
bool checkArguments(std::uint16_t unitCode, std::int32_t count, const void* buffer) {
    // The order decides which error wins: a bad unit code comes before a zero count, and the
    // buffer is looked at only for a positive count, so a negative count may come with a null one.
    require(unitCode <= 2, 4);
    require(count != 0, 2);
    if (count < 0) return false;
    require(buffer != nullptr, 2);
    return true;
}

// A refusal is the CNC store's whatever class word the controller's reply block carries.
void throwRefusal(const PduBuffer& pdu) {
    const ResponseBlock b = pdu.block(0);
    throw ErrObj(b.result(), b.detail1(), b.detail2(), 1);
}

// Turns a unit index into a byte address: from 0x1000, unit 358 of size 4 gives 0x1598. The
// product is formed in 64 bits and the sum wraps at 32 bits.
std::uint32_t chunkAddress(std::uint32_t address, std::int64_t unit, int size) {
    return address + static_cast<std::uint32_t>(static_cast<std::uint64_t>(unit) * static_cast<std::uint64_t>(size));
}

// One unit between wire (big-endian) and host order.
void toHost(const std::uint8_t* wire, std::uint8_t* host, int size) {
    switch (size) {
        case 1: host[0] = wire[0]; break;
        case 2: { const std::uint16_t v = getBe16(wire); std::memcpy(host, &v, 2); break; }
        default: { const std::uint32_t v = getBe32(wire); std::memcpy(host, &v, 4); break; }
    }
}
void toWire(const std::uint8_t* host, std::uint8_t* wire, int size) {
    switch (size) {
        case 1: wire[0] = host[0]; break;
        case 2: { std::uint16_t v; std::memcpy(&v, host, 2); putBe16(wire, v); break; }
        // Size 4, the only one left after the unit code check. memcpy is used because the caller's
        // data may have any alignment.
        default: { std::uint32_t v; std::memcpy(&v, host, 4); putBe32(wire, v); break; }
    }
}

}  // namespace

std::int16_t readControllerMemory(std::uint16_t h, std::uint16_t unitCode, std::uint16_t area, std::uint32_t address,
                                  std::int32_t count, void* buffer) {
    return apiFrame(
        "inter_rdmemory", h,
        [&](Handle& r) -> std::int16_t {
            if (!checkArguments(unitCode, count, buffer)) return 0;
            const int size = 1 << unitCode;
            const Target t = targetOf(area, false);
            const PduBuffer* sent = nullptr;
            RangeRead spec;
            // Widened before multiplying, since a large count of 4-byte units exceeds 32 bits.
            spec.record = RecordWriter(buffer, std::int64_t(count) * size);
            spec.itemBytes = size;
            spec.first = 0;
            spec.last = count - 1;
            spec.perRequest = static_cast<std::uint32_t>(kReadBytes / size);
            spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
                // Must be set before the fallback can run, which dereferences it.
                sent = &pdu;
                pdu.appendBlock(cncRequest(r, t.command, t.area,
                                           static_cast<std::int32_t>(chunkAddress(address, next, size)), unitCode,
                                           static_cast<std::int32_t>(n)));
            };
            // Every chunk counts as the units it asked for: the next one starts after them.
            spec.count = [](const BlockReader&) { return UINT32_MAX; };
            spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
                const BlockReader& b = reply.data;
                const std::uint32_t got = static_cast<std::uint32_t>(b.size() / size);
                // The smaller of what came and what was asked: a longer reply cannot write past
                // this chunk, and a shorter one leaves the rest of the caller's buffer untouched.
                const std::uint32_t m = got < k ? got : k;
                std::uint8_t wire[4], host[4];
                for (std::uint32_t i = 0; i < m; ++i) {
                    b.bytes(static_cast<int>(i) * size, wire, size);
                    toHost(wire, host, size);
                    items.bytes(std::int64_t(i) * size, host, size);
                }
            };
            spec.stopOnShort = false;
            spec.endResults = {};
            spec.fallback = [&](std::int16_t) -> bool {
                // This call always throws; the return after it just satisfies the callback's
                // signature.
                throwRefusal(*sent);
                return false;
            };
            readRange(r, spec);
            return 0;
        },
        unitCode, area, address, count, buffer);
}

std::int16_t writeControllerMemory(std::uint16_t h, std::uint16_t unitCode, std::uint16_t area, std::uint32_t address,
                                   std::int32_t count, const void* data) {
    return apiFrame(
        "inter_wrmemory", h,
        [&](Handle& r) -> std::int16_t {
            if (!checkArguments(unitCode, count, data)) return 0;
            const int size = 1 << unitCode;
            const Target t = targetOf(area, true);
            const auto* in = static_cast<const std::uint8_t*>(data);
            const PduBuffer* sent = nullptr;
            RangeWrite spec;
            spec.first = 0;
            spec.last = count - 1;
            spec.perRequest = static_cast<std::uint32_t>(kWriteBytes / size);
            spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t) {
                sent = &pdu;
                RequestBlock block = cncRequest(r, t.command, t.area,
                                                static_cast<std::int32_t>(chunkAddress(address, next, size)), unitCode);
                // i restarts at 0 in each request while next counts from the start of the run, so
                // the source offset needs both and the block offset only i.
                for (std::uint32_t i = 0; i < n; ++i)
                    toWire(in + (static_cast<std::uint64_t>(next) + i) * static_cast<std::uint64_t>(size),
                           block.data() + i * static_cast<std::uint32_t>(size), size);
                // The length is given in bytes: a full request of 355 four-byte units is 1420.
                block.addData(static_cast<int>(n) * size);
                pdu.appendBlock(block);
            };
            spec.endResults = {};
            spec.fallback = [&](std::int16_t) -> bool {
                throwRefusal(*sent);
                return false;
            };
            writeRange(r, spec);
            return 0;
        },
        unitCode, area, address, count, data);
}

}  // namespace core
