// Preventive-maintenance item lists, read and written in chunks on the shared range reader.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"

using namespace core;

namespace state {
namespace {

// An item kind: its size on the wire and in the caller's array (the same), and how many
// items one request may read or write.
struct MaintKind {
    int size;
    std::uint32_t readChunk, writeChunk;
    bool counters;   // MaintItemEx: 62 bytes as they stand, 2 left, four 32-bit counters
};
constexpr MaintKind kItem{static_cast<int>(sizeof(MaintItem)), 23, 22, false};
constexpr MaintKind kItemEx{static_cast<int>(sizeof(MaintItemEx)), 17, 17, true};
constexpr int kPlainBytes = 62;
constexpr int kCountersAt = 64;

void putItem(const MaintKind& k, const BlockReader& d, int wire, RecordWriter& out, std::int64_t at) {
    std::uint8_t plain[kPlainBytes];
    d.bytes(wire, plain, kPlainBytes);
    out.bytes(at, plain, kPlainBytes);
    if (!k.counters) return;
    for (int i = 0; i < 4; ++i) out.i32(at + kCountersAt + 4 * i, d.i32(wire + kCountersAt + 4 * i));
}

void putWireItem(const MaintKind& k, const std::uint8_t* item, std::uint8_t* wire) {
    std::memcpy(wire, item, kPlainBytes);
    if (!k.counters) return;
    wire[kPlainBytes] = 0;
    wire[kPlainBytes + 1] = 0;
    for (int i = 0; i < 4; ++i) {
        std::int32_t v;
        std::memcpy(&v, item + kCountersAt + 4 * i, sizeof v);
        putBe32(wire + kCountersAt + 4 * i, static_cast<std::uint32_t>(v));
    }
}

// Chunks from start until the count is read; a later chunk refused with 3 or one shorter
// than asked ends the read with the items so far. Never more than the caller's count.
short readItems(Handle& r, std::uint16_t command, const MaintKind& k, short start, short* count, void* items) {
    require(count != nullptr && *count >= 1 && items != nullptr, 2);
    const int asked = *count;
    RangeRead s;
    s.record = RecordWriter(items, std::int64_t(asked) * k.size);
    s.itemBytes = k.size;
    s.first = start;
    s.last = std::int64_t(start) + asked - 1;
    s.maxItems = static_cast<std::uint64_t>(asked);
    s.perRequest = k.readChunk;
    s.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(cncRequest(r, command, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n)));
    };
    s.count = [&](const BlockReader& d) { return static_cast<std::uint32_t>(d.size() / k.size); };
    s.store = [&](const RangeReply& reply, std::uint32_t n, RecordWriter& out) {
        for (std::uint32_t i = 0; i < n; ++i)
            putItem(k, reply.data, static_cast<int>(i) * k.size, out, static_cast<std::int64_t>(i) * k.size);
    };
    s.stopOnShort = true;
    s.endResults = ResultSet{3};
    const RangeResult got = readRange(r, s);
    *count = static_cast<short>(got.got);
    return 0;
}

// Chunks from start, the chunk's first number as argument 1; every chunk must be taken.
short writeItems(Handle& r, std::uint16_t command, const MaintKind& k, short start, std::int32_t arg2, short count,
                 const void* items) {
    require(count >= 1 && items != nullptr, 2);
    const auto* src = static_cast<const std::uint8_t*>(items);
    RangeWrite s;
    s.first = start;
    s.last = std::int64_t(start) + count - 1;
    s.perRequest = k.writeChunk;
    s.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        RequestBlock block = cncRequest(r, command, static_cast<std::int32_t>(next), arg2);
        for (std::uint32_t i = 0; i < n; ++i)
            putWireItem(k, src + (done + i) * static_cast<std::uint64_t>(k.size), block.data() + i * k.size);
        block.addData(static_cast<int>(n) * k.size);
        pdu.appendBlock(block);
    };
    s.endResults = ResultSet{};
    writeRange(r, s);
    return 0;
}

}  // namespace
}  // namespace state

short body::cnc_rdpm_cncitem(Handle& r, short start, short* count, MaintItem* items) {
    return state::readItems(r, 211, state::kItem, start, count, items);
}
short body::cnc_rdpm_mcnitem(Handle& r, short start, short* count, MaintItem* items) {
    return state::readItems(r, 188, state::kItem, start, count, items);
}
short body::cnc_rdpm_item(Handle& r, short start, short* count, MaintItemEx* items) {
    return state::readItems(r, 190, state::kItemEx, start, count, items);
}
short body::cnc_wrpm_mcnitem(Handle& r, short start, short count, const MaintItem* items) {
    return state::writeItems(r, 189, state::kItem, start, 0, count, items);
}
short body::cnc_wrpm_item(Handle& r, short start, short selector, short count, const MaintItemEx* items) {
    return state::writeItems(r, 191, state::kItemEx, start, widen(selector), count, items);
}
