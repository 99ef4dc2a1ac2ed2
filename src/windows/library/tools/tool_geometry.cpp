// Tool geometry sizes (5-byte entries that travel as they are), edge data laid out by kind,
// one edge item written, and the interference setting.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "tools/wire_fields.h"

using namespace core;

namespace tools {
namespace {

constexpr int kGeomEntry = 5;
constexpr int kGeomReadCap = 286;    // 286 x 5 bytes of reply data
constexpr int kGeomWriteCap = 284;   // 284 x 5 bytes of request data
constexpr int kEdgeWire = 64;
constexpr int kEdgeCaller = 52;
constexpr int kEdgeCap = 22;         // 22 x 64 bytes

// The geometry loops: each batch starts behind the entries the controller handled. An end
// code is cleared and its reply still taken; it ends the call, which fails with that code
// when no entry was handled at all. A reply that handles nothing without it ends the call
// too, with what was done, as it would only repeat the same request.
short geomBatches(Handle& r, short first, short* count, TelmaToolGeomEntry* out, const TelmaToolGeomEntry* in) {
    require(count != nullptr, 2);
    const int wanted = *count;
    require(wanted >= 1, 2);
    require(out != nullptr || in != nullptr, 2);
    const bool read = out != nullptr;
    *count = 0;
    const ResultSet ends = read ? ResultSet{3} : ResultSet{3, 7};
    const PduBuffer* reply = nullptr;
    std::int16_t endCode = 0;
    RangeRead spec;
    spec.first = first;
    spec.last = std::int64_t(first) + wanted - 1;
    spec.maxItems = static_cast<std::uint64_t>(wanted);
    spec.perRequest = read ? kGeomReadCap : kGeomWriteCap;
    // The end codes are told apart here, with the reply they come in.
    spec.itemBlock = -1;
    spec.endResults = ResultSet{};
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        reply = &pdu;
        const auto n32 = static_cast<std::int32_t>(n);
        if (read) {
            pdu.appendBlock(cncRequest(r, 238, static_cast<std::int32_t>(next), n32));
            return;
        }
        RequestBlock blk = cncRequest(r, 237, static_cast<std::int32_t>(next), n32);
        std::memcpy(blk.data(), in + (next - first), static_cast<std::size_t>(n) * kGeomEntry);
        blk.addData(n32 * kGeomEntry);
        pdu.appendBlock(blk);
    };
    spec.count = [&](const BlockReader&) -> std::uint32_t {
        const std::int16_t res = reply->result(0);
        if (res != 0 && ends.has(res)) endCode = res;
        else reply->checkedBlock(0);
        const BlockReader b(reply->block(0));
        return read ? static_cast<std::uint32_t>(b.size() / kGeomEntry) : b.u16(0);
    };
    if (read) {
        spec.record = RecordWriter(out, std::int64_t(wanted) * kGeomEntry);
        spec.itemBytes = kGeomEntry;
    }
    spec.store = [&](const RangeReply& rep, std::uint32_t k, RecordWriter& items) {
        if (read) {
            const BlockReader b(rep.pdu.block(0));
            std::uint8_t entry[kGeomEntry];
            for (std::uint32_t i = 0; i < k; ++i) {
                b.bytes(static_cast<int>(i) * kGeomEntry, entry, kGeomEntry);
                items.bytes(std::int64_t(i) * kGeomEntry, entry, kGeomEntry);
            }
        }
        *count = static_cast<short>(rep.got + k);
    };
    spec.nextInReply = [&](const BlockReader&, std::int64_t next, std::uint32_t, std::uint32_t k) {
        return endCode != 0 ? next : next + k;   // not advancing ends the read
    };
    spec.stopOnShort = false;
    const RangeResult done = readRange(r, spec);
    if (endCode != 0 && done.got == 0) throw ErrObj(endCode, 0, 0, 1);
    return 0;
}

// Edge entries by kind: where each caller field comes from in the 64-byte wire entry.
constexpr WireField kEdgeA[] = {
    {0, 2, 0, 2},   {2, 2, 2, 2},   {4, 4, 4, 4},   {8, 4, 8, 4},   {12, 4, 12, 4}, {16, 1, 16, 4},
    {17, 1, 20, 4}, {20, 2, 24, 4}, {22, 2, 28, 4}, {24, 4, 32, 4}, {28, 4, 36, 4}, {32, 2, 40, 4},
    {34, 2, 44, 4}, {36, 4, 48, 4}, {40, 4, 52, 4}, {44, 4, 56, 4}, {48, 4, 60, 4},
};
constexpr WireField kEdge2[] = {
    {0, 2, 0, 2},   {2, 2, 2, 2},   {4, 4, 4, 4},   {8, 4, 8, 4},   {12, 4, 12, 4},
    {16, 4, 16, 4}, {20, 4, 20, 4}, {24, 2, 24, 2}, {26, 1, 26, 1}, {27, 1, 27, 1},
};
constexpr WireField kEdge3[] = {
    {0, 2, 0, 2},   {2, 2, 2, 2},   {4, 2, 4, 2},   {6, 2, 6, 2},   {8, 4, 8, 4},  {12, 4, 12, 4},
    {16, 4, 16, 4}, {20, 4, 20, 4}, {24, 1, 24, 1}, {25, 1, 25, 1}, {26, 2, 26, 2},
};

FieldList edgeLayout(short kind) {
    switch (kind) {
        case 0: case 1: case 4: case 5: return FieldList(kEdgeA);
        case 2: return FieldList(kEdge2);
        case 3: return FieldList(kEdge3);
        default: return FieldList{};   // counted, not written
    }
}

// The value of an edge item write by the item's width: 8 bits zero-extended, 16 bits
// sign-extended, else all 32 bits.
std::uint32_t edgeItemValue(const TelmaEdgeItem& it) {
    switch (it.item) {
        case 5: case 6: return it.value.u8;
        case 8: case 9: case 12: case 13:
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(it.value.i16));
        default: return static_cast<std::uint32_t>(it.value.i32);
    }
}

}  // namespace
}  // namespace tools

using namespace tools;

short body::cnc_rdtoolgeom_tlm(Handle& r, short first, short* count, TelmaToolGeomEntry* entries) {
    require(entries != nullptr, 2);
    return geomBatches(r, first, count, entries, nullptr);
}

short body::cnc_wrtoolgeom_tlm(Handle& r, short first, short* count, const TelmaToolGeomEntry* entries) {
    require(entries != nullptr, 2);
    return geomBatches(r, first, count, nullptr, entries);
}

short body::cnc_rdedgedata(Handle& r, short kind, short first, short* count, TelmaEdgeData* entries) {
    require(count != nullptr, 2);
    if (*count < 1) {
        *count = 0;
        throw ErrObj(2, 0, 0, 1);
    }
    require(entries != nullptr, 2);
    const int wanted = *count;
    *count = 0;
    const FieldList layout = edgeLayout(kind);
    RangeRead spec;
    spec.first = first;
    spec.last = std::int64_t(first) + wanted - 1;
    spec.maxItems = static_cast<std::uint64_t>(wanted);
    spec.perRequest = kEdgeCap;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        // The request declares room for the entries; the controller expects it zeroed.
        const int bytes = static_cast<int>(n) * kEdgeWire;
        RequestBlock blk = cncRequest(r, 650, kind, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n));
        std::memset(blk.data(), 0, static_cast<std::size_t>(bytes));
        blk.addData(bytes);
        pdu.appendBlock(blk);
    };
    spec.count = [](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / kEdgeWire); };
    spec.record = RecordWriter(entries, std::int64_t(wanted) * kEdgeCaller);
    spec.itemBytes = kEdgeCaller;
    spec.store = [&](const RangeReply& rep, std::uint32_t k, RecordWriter& items) {
        for (std::uint32_t i = 0; i < k; ++i)
            decodeFields(layout, rep.data, static_cast<int>(i) * kEdgeWire, items, std::int64_t(i) * kEdgeCaller);
        *count = static_cast<short>(rep.got + k);
    };
    readRange(r, spec);
    return 0;
}

short body::cnc_wredgedata2(Handle& r, short number, short second, const TelmaEdgeItem* item) {
    require(number >= 1, 3);
    require(item != nullptr, 2);
    RequestBlock blk = cncRequest(r, 651, number, second);
    putBe32(blk.data(), static_cast<std::uint32_t>(static_cast<std::int32_t>(item->item)));
    putBe32(blk.data() + 4, edgeItemValue(*item));
    blk.addData(8);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_rdinterference(Handle& r, TelmaInterference* record) {
    require(record != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 236));
    const BlockReader b(pdu.checkedBlock(0));
    record->value[0] = b.u16(0);
    record->value[1] = b.u16(2);
    return 0;
}
