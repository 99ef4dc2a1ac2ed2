// The general memory block (plain and unit-aware), its parameters by number, and the EDM
// memory: byte and unit transfers split into requests whose data stays within one block of
// the smallest body.
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/reader.h"
#include "core/record_writer.h"
#include "core/traits.h"

using namespace core;

namespace {

constexpr int kReadBytes = 1432;   // reply data of one block in the smallest body
constexpr int kWriteBytes = 1420;  // request data of one block in the smallest body
constexpr std::int32_t kBlockMost = 4096;

enum : std::uint16_t {
    kCmdBlockRead = 209,
    kCmdBlockWrite = 210,
    kCmdUnitRead = 563,
    kCmdUnitWrite = 564,
    kCmdParamItems = 626,
    kCmdParamWrite = 627,
    kCmdParamInfo = 628,
    kCmdEdmRead = 550,
    kCmdEdmWrite = 551,
};

// One unit between wire (big-endian) and host order.
void unitToHost(const BlockReader& wire, int at, int size, RecordWriter& out, std::int64_t to) {
    switch (size) {
        case 1: out.u8(to, wire.u8(at)); break;
        case 2: out.u16(to, wire.u16(at)); break;
        default: out.u32(to, wire.u32(at)); break;
    }
}
void unitToWire(const std::uint8_t* host, std::uint8_t* wire, int size) {
    switch (size) {
        case 1: wire[0] = host[0]; break;
        case 2: { std::uint16_t v; std::memcpy(&v, host, 2); putBe16(wire, v); break; }
        default: { std::uint32_t v; std::memcpy(&v, host, 4); putBe32(wire, v); break; }
    }
}

// Byte offsets and addresses move on modulo 2^32, as the controller's 32-bit arguments do.
std::int32_t advanced(std::int64_t base, std::int64_t units, int size) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base + units * size));
}

// ---- Memory block ----

// The block range: an offset below 0 is 3, a length outside 1 to 4096 is 2.
void checkCbMemRange(std::int32_t offset, std::int32_t length) {
    require(offset >= 0, 3);
    require(length >= 1 && length <= kBlockMost, 2);
}

struct BlockAccess {
    std::uint16_t command;
    bool typed;         // the unit-aware forms: the caller's type first, the offset second
    std::int16_t type;
    int unit;           // bytes of one unit
};

// The unit-aware forms name the unit by their type's last two digits: 0 bytes, 1 16-bit
// and 2 32-bit units; any other type has no unit.
int unitOfType(std::int16_t type) {
    const int code = type % 100;
    require(code >= 0 && code <= 2, 4);
    return 1 << code;
}

// Checks shared by reads and writes; the length must hold whole units.
void checkBlock(const BlockAccess& a, std::int32_t offset, std::int32_t length, const void* buffer) {
    checkCbMemRange(offset, length);
    require(length % a.unit == 0 && buffer != nullptr, 2);
}

// Each chunk continues behind what the controller delivered; a chunk that delivers nothing
// while bytes are left would never end, so it fails the call.
void readBlock(Handle& r, const BlockAccess& a, std::int32_t offset, std::int32_t length, void* buffer) {
    checkBlock(a, offset, length, buffer);
    RangeRead spec;
    spec.first = 0;
    spec.last = length / a.unit - 1;
    spec.perRequest = static_cast<std::uint32_t>(kReadBytes / a.unit);
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        const std::int32_t at = advanced(offset, next, a.unit);
        const auto chunk = static_cast<std::int32_t>(n) * a.unit;
        pdu.appendBlock(a.typed ? cncRequest(r, a.command, widen(a.type), at, chunk)
                                : cncRequest(r, a.command, at, chunk));
    };
    spec.count = [&](const BlockReader& data) { return static_cast<std::uint32_t>(data.size() / a.unit); };
    spec.record = RecordWriter(buffer, length);
    spec.itemBytes = a.unit;
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        if (k == 0) throw ErrObj(5, 0, 0, 1);
        for (std::uint32_t i = 0; i < k; ++i)
            unitToHost(reply.data, static_cast<int>(i) * a.unit, a.unit, items, std::int64_t(i) * a.unit);
    };
    spec.nextInReply = [](const BlockReader&, std::int64_t next, std::uint32_t, std::uint32_t k) {
        return next + k;
    };
    spec.stopOnShort = false;
    spec.endResults = {};
    readRange(r, spec);
}

void writeBlock(Handle& r, const BlockAccess& a, std::int32_t offset, std::int32_t length, const void* data) {
    checkBlock(a, offset, length, data);
    const auto* in = static_cast<const std::uint8_t*>(data);
    RangeWrite spec;
    spec.first = 0;
    spec.last = length / a.unit - 1;
    spec.perRequest = static_cast<std::uint32_t>(kWriteBytes / a.unit);
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t) {
        const std::int32_t at = advanced(offset, next, a.unit);
        RequestBlock block = a.typed ? cncRequest(r, a.command, widen(a.type), at) : cncRequest(r, a.command, at);
        for (std::uint32_t i = 0; i < n; ++i)
            unitToWire(in + (next + i) * a.unit, block.data() + i * a.unit, a.unit);
        block.addData(static_cast<int>(n) * a.unit);
        pdu.appendBlock(block);
    };
    spec.endResults = {};
    writeRange(r, spec);
}

// ---- Block parameters ----

// What the controller says of the parameters from a number on: their data type, a value it
// wants back with every item request, and the bytes of one item.
struct ParamLayout {
    std::int16_t type = 0;
    std::uint16_t second = 0;
    int itemSize = 0;
    int values = 1;   // per item: every axis slot for a negative axis, else one
};

// Bytes of one value by data type; 0 for a type that has no values the library knows.
int paramValueSize(std::int16_t type) {
    switch (type) {
        case 0:
        case 1: return 1;
        case 2: return 2;
        case 3: return 4;
        case 4: return 8;
        default: return 0;
    }
}

// Numbers first .. last of one thousand, in order; the caller's pointers are all needed.
void checkParamRange(const short* first, const short* last, const short* length, const void* buffer) {
    require(first != nullptr && last != nullptr && length != nullptr && buffer != nullptr, 2);
    require(*first <= *last, 3);
    require(*first / 1000 == *last / 1000, 3);
}

// The layout request; an item size with which no item fits one block is a malformed reply.
ParamLayout paramLayout(Handle& r, short first, short axis, int budget) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdParamInfo, widen(first), widen(axis)));
    const BlockReader d(pdu.checkedBlock(0));
    ParamLayout l;
    l.type = d.i16(0);
    l.second = d.u16(2);
    l.itemSize = d.u16(4);
    if (l.itemSize == 0 || l.itemSize > budget) throw ErrObj(-17, 0, 0, 1);
    l.values = axis < 0 ? maxAxisCount(r) : 1;
    return l;
}

void requireRoom(const ParamLayout& l, short first, short last, short length) {
    const std::int64_t need = std::int64_t(l.itemSize) * (std::int64_t(last) - first + 1);
    require(length >= need, 2);
}

// One item: its number, its second word, then its values by data type, all inside the item.
// An item of a type the library does not know stays as the caller left it.
void decodeParamItem(const BlockReader& wire, int at, const ParamLayout& l, RecordWriter item) {
    const int size = paramValueSize(l.type);
    if (size == 0) return;
    item.u16(0, wire.u16(at));
    item.u16(2, wire.u16(at + 2));
    for (int v = 0; v < l.values; ++v) {
        const int off = 4 + v * size;
        if (!item.fits(off, size)) break;
        switch (size) {
            case 1: item.u8(off, wire.u8(at + off)); break;
            case 2: item.u16(off, wire.u16(at + off)); break;
            case 4: item.u32(off, wire.u32(at + off)); break;
            default:
                item.u32(off, wire.u32(at + off));
                item.u32(off + 4, wire.u32(at + off + 4));
                break;
        }
    }
}

// The wire form of one caller item; bytes that no field fills go as zeros.
void encodeParamItem(const std::uint8_t* host, const ParamLayout& l, std::uint8_t* wire) {
    const int size = paramValueSize(l.type);
    std::memset(wire, 0, static_cast<std::size_t>(l.itemSize));
    auto put16 = [&](int off) {
        std::uint16_t v;
        std::memcpy(&v, host + off, 2);
        putBe16(wire + off, v);
    };
    auto put32 = [&](int off) {
        std::uint32_t v;
        std::memcpy(&v, host + off, 4);
        putBe32(wire + off, v);
    };
    if (l.itemSize >= 2) put16(0);
    if (l.itemSize >= 4) put16(2);
    for (int v = 0; v < l.values; ++v) {
        const int off = 4 + v * size;
        if (off + size > l.itemSize) break;
        switch (size) {
            case 1: wire[off] = host[off]; break;
            case 2: put16(off); break;
            case 4: put32(off); break;
            default: put32(off); put32(off + 4); break;
        }
    }
}

// ---- EDM memory ----

int edmUnit(std::uint16_t unitCode, std::uint32_t* count) {
    if (unitCode > 2) {
        if (count != nullptr) *count = 0;
        throw ErrObj(4, 0, 0, 1);
    }
    return 1 << unitCode;
}

}  // namespace

short body::cnc_rdcbmem(Handle& r, int32_t offset, int32_t length, void* buffer) {
    readBlock(r, {kCmdBlockRead, false, 0, 1}, offset, length, buffer);
    return 0;
}

short body::cnc_wrcbmem(Handle& r, int32_t offset, int32_t length, const void* data) {
    writeBlock(r, {kCmdBlockWrite, false, 0, 1}, offset, length, data);
    return 0;
}

short body::cnc_rdcbmem2(Handle& r, short type, int32_t offset, int32_t length, void* buffer) {
    readBlock(r, {kCmdUnitRead, true, type, unitOfType(type)}, offset, length, buffer);
    return 0;
}

short body::cnc_wrcbmem2(Handle& r, short type, int32_t offset, int32_t length, const void* data) {
    writeBlock(r, {kCmdUnitWrite, true, type, unitOfType(type)}, offset, length, data);
    return 0;
}

// Items of one thousand in chunks that fit one reply, packed behind each other; the caller's
// length becomes the bytes stored, its last number the last one of the final chunk read.
short body::cnc_rdcbprm(Handle& r, short* first, short axis, short* last, short* length, void* buffer) {
    checkParamRange(first, last, length, buffer);
    const short from = *first, to = *last;
    const ParamLayout l = paramLayout(r, from, axis, kReadBytes);
    requireRoom(l, from, to, *length);
    std::int64_t chunkLast = from - 1, readLast = from - 1;
    RangeRead spec;
    spec.first = from;
    spec.last = to;
    spec.perRequest = static_cast<std::uint32_t>(kReadBytes / l.itemSize);
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        chunkLast = next + n - 1;
        pdu.appendBlock(cncRequest(r, kCmdParamItems, static_cast<std::int32_t>(next), widen(axis),
                                   static_cast<std::int32_t>(chunkLast), l.second));
    };
    spec.count = [&](const BlockReader& data) { return static_cast<std::uint32_t>(data.size() / l.itemSize); };
    spec.record = RecordWriter(buffer, *length);
    spec.itemBytes = l.itemSize;
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        for (std::uint32_t i = 0; i < k; ++i) {
            const std::int64_t at = std::int64_t(i) * l.itemSize;
            decodeParamItem(reply.data, static_cast<int>(at), l, items.window(at, l.itemSize));
        }
        if (k > 0) readLast = chunkLast;
    };
    spec.stopOnShort = false;
    spec.endResults = {3};
    const RangeResult got = readRange(r, spec);
    *length = static_cast<short>(got.bytes);
    *last = static_cast<short>(readLast);
    return 0;
}

short body::cnc_wrcbprm(Handle& r, short* first, short axis, short* last, short* length, const void* data) {
    checkParamRange(first, last, length, data);
    const short from = *first, to = *last;
    const ParamLayout l = paramLayout(r, from, axis, kWriteBytes);
    // Values of a type the library does not know cannot be put in the controller's order.
    require(paramValueSize(l.type) != 0, 4);
    requireRoom(l, from, to, *length);
    const auto* in = static_cast<const std::uint8_t*>(data);
    RangeWrite spec;
    spec.first = from;
    spec.last = to;
    spec.perRequest = static_cast<std::uint32_t>(kWriteBytes / l.itemSize);
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        RequestBlock block = cncRequest(r, kCmdParamWrite, static_cast<std::int32_t>(next), widen(axis),
                                        static_cast<std::int32_t>(next + n - 1), l.second);
        for (std::uint32_t i = 0; i < n; ++i)
            encodeParamItem(in + (done + i) * l.itemSize, l, block.data() + i * l.itemSize);
        block.addData(static_cast<int>(n) * l.itemSize);
        pdu.appendBlock(block);
    };
    spec.endResults = {};
    const RangeResult sent = writeRange(r, spec);
    *length = static_cast<short>(sent.got * l.itemSize);
    *last = static_cast<short>(sent.lastNumber);
    return 0;
}

// The count starts at 0 and grows with every unit that arrives. Result 2 marks the
// controller's last, short chunk; a chunk of result 0 without data while units are left
// fails the call instead of asking again for ever.
short body::cnc_rdedmcram(Handle& r, uint32_t address, unsigned short unitCode, uint32_t* count, void* buffer) {
    const int unit = edmUnit(unitCode, count);
    require(count != nullptr && *count >= 1 && buffer != nullptr, 2);
    const std::uint32_t wanted = *count;
    *count = 0;
    PduBuffer* sent = nullptr;
    bool lastChunk = false;
    RangeRead spec;
    spec.first = 0;
    spec.last = std::int64_t(wanted) - 1;
    spec.perRequest = static_cast<std::uint32_t>(kReadBytes / unit);
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        sent = &pdu;
        pdu.appendBlock(cncRequest(r, kCmdEdmRead, advanced(address, next, unit), unitCode,
                                   static_cast<std::int32_t>(n)));
    };
    // Result 2 is decoded as the last chunk; any other refusal fails the call.
    spec.fallback = [&](std::int16_t result) {
        if (result == 2) {
            lastChunk = true;
            sent->clearResult(0);
        }
        return false;
    };
    spec.count = [&](const BlockReader& data) { return static_cast<std::uint32_t>(data.size() / unit); };
    spec.record = RecordWriter(buffer, std::int64_t(wanted) * unit);
    spec.itemBytes = unit;
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        if (k == 0 && !lastChunk) throw ErrObj(5, 0, 0, 1);
        for (std::uint32_t i = 0; i < k; ++i)
            unitToHost(reply.data, static_cast<int>(i) * unit, unit, items, std::int64_t(i) * unit);
        *count = static_cast<std::uint32_t>(reply.got + k);
    };
    spec.nextInReply = [&](const BlockReader&, std::int64_t next, std::uint32_t, std::uint32_t k) {
        return lastChunk ? next : next + k;
    };
    spec.stopOnShort = false;
    spec.endResults = {};
    readRange(r, spec);
    return 0;
}

// The count starts at 0 and grows with every chunk the controller took.
short body::cnc_wredmcram(Handle& r, uint32_t address, unsigned short unitCode, uint32_t* count, const void* data) {
    const int unit = edmUnit(unitCode, count);
    require(count != nullptr && *count >= 1 && data != nullptr, 2);
    const std::uint32_t wanted = *count;
    *count = 0;
    const auto* in = static_cast<const std::uint8_t*>(data);
    RangeWrite spec;
    spec.first = 0;
    spec.last = std::int64_t(wanted) - 1;
    spec.perRequest = static_cast<std::uint32_t>(kWriteBytes / unit);
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t) {
        *count = static_cast<std::uint32_t>(next);
        RequestBlock block =
            cncRequest(r, kCmdEdmWrite, advanced(address, next, unit), unitCode, static_cast<std::int32_t>(n));
        for (std::uint32_t i = 0; i < n; ++i)
            unitToWire(in + (static_cast<std::uint64_t>(next) + i) * unit, block.data() + i * unit, unit);
        block.addData(static_cast<int>(n) * unit);
        pdu.appendBlock(block);
    };
    spec.endResults = {};
    const RangeResult done = writeRange(r, spec);
    *count = static_cast<std::uint32_t>(done.got);
    return 0;
}
