// Interference-check data (v values per number by type and path), the M-code group table
// and the contour-control tuning requests.
#include <algorithm>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/wire_real.h"
#include "ncdata/ncdata.h"

using namespace core;

namespace ncdata {

namespace {

constexpr int kReadRoom = 1432;
constexpr int kWriteRoom = 1420;
constexpr int kHead = 8;   // start, type, end, two bytes not used

int intchkValues(const Handle& r, std::int16_t type) {
    if (type >= 0) return 1;
    return isPathT(r) ? 8 : 6;
}

constexpr std::uint32_t kGroupsPerRead = 44;
constexpr std::uint32_t kGroupsPerWrite = 355;
constexpr int kGroupWire = 32;
constexpr int kGroupEntry = 28;
constexpr int kGroupName = 20;

// The reply's first 16-bit word.
std::int16_t readWord(Handle& r, const RequestBlock& blk, short* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    *out = BlockReader(pdu.checkedBlock(0)).i16(0);
    return 0;
}

std::int16_t sendOnly(Handle& r, const RequestBlock& blk) {
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    pdu.checkedBlock(0);
    return 0;
}

}  // namespace

}  // namespace ncdata

using namespace ncdata;

// The items of the loop are the values, so that a batch asks whole numbers and a reply with
// fewer than k x v values ends the read.
short body::cnc_rdintchk(Handle& r, short start, short type, short end, short length, TelmaIntChkRange* rec) {
    require(start <= end, 3);
    require(rec != nullptr, 2);
    const int v = intchkValues(r, type);
    const std::int64_t numbers = std::int64_t(end) - start + 1;
    RangeRead spec;
    spec.first = 0;
    spec.last = numbers * v - 1;
    spec.perRequest = static_cast<std::uint32_t>(std::max(1, kReadRoom / (v * 8)) * v);
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        const std::int64_t from = start + next / v;
        pdu.appendBlock(cncRequest(r, 121, static_cast<std::int32_t>(from),
                                   static_cast<std::int32_t>(from + n / v - 1), type));
    };
    spec.count = [](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / 8); };
    spec.record = RecordWriter(rec, length);
    spec.headBytes = kHead;
    spec.itemBytes = 4;
    spec.store = [](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
        for (std::uint32_t i = 0; i < k; ++i) out.i32(4 * i, WireReal::read(reply.data, 8 * static_cast<int>(i)).value());
    };
    spec.head = [&](const RangeResult& res, RecordWriter& head) {
        head.i16(0, start);
        head.i16(2, type);
        head.i16(4, static_cast<std::int16_t>(start + static_cast<std::int64_t>(res.got) / v - 1));
    };
    readRange(r, spec);
    return 0;
}

short body::cnc_wrintchk(Handle& r, short length, TelmaIntChkRange* rec) {
    require(rec != nullptr, 2);
    require(length >= kHead, 2);
    const std::int16_t start = rec->start, type = rec->type, end = rec->end;
    require(start <= end, 3);
    const int v = intchkValues(r, type);
    const std::int64_t numbers = std::int64_t(end) - start + 1;
    require(length >= kHead + 4 * numbers * v, 2);
    RangeWrite spec;
    spec.first = start;
    spec.last = end;
    spec.perRequest = static_cast<std::uint32_t>(std::max(1, kWriteRoom / (v * 8)));
    spec.endResults = {};
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        RequestBlock blk = cncRequest(r, 122, static_cast<std::int32_t>(next), static_cast<std::int32_t>(next + n - 1), type);
        for (std::int64_t i = 0; i < std::int64_t(n) * v; ++i)
            WireReal(callerI32(rec, kHead + 4 * (static_cast<std::int64_t>(done) * v + i))).writeTo(blk.data() + 8 * i);
        blk.addData(static_cast<int>(8 * n * v));
        pdu.appendBlock(blk);
    };
    writeRange(r, spec);
    return 0;
}

short body::cnc_rdintinfo(Handle& r, short* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 123));
    *out = static_cast<short>(BlockReader(pdu.checkedBlock(0)).u16(2));
    return 0;
}

// Entries {group in the low half of word 0, code in word 1, name length in word 2, name of
// 20 bytes at 12}; the caller's entries are count x 28 bytes.
short body::cnc_rdmgrpdata(Handle& r, short first, short* count, TelmaMgrpEntry* entries) {
    require(count != nullptr, 2);
    const std::int16_t want = *count;
    require(want >= 1, 2);
    require(entries != nullptr, 2);
    RangeRead spec;
    spec.first = first;
    spec.last = std::int64_t(first) + want - 1;
    spec.perRequest = kGroupsPerRead;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(cncRequest(r, 119, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n)));
    };
    spec.count = [](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / kGroupWire); };
    spec.record = RecordWriter(entries, std::int64_t(kGroupEntry) * want);
    spec.itemBytes = kGroupEntry;
    spec.store = [](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
        for (std::uint32_t i = 0; i < k; ++i) {
            const int in = kGroupWire * static_cast<int>(i);
            const std::int64_t at = std::int64_t(kGroupEntry) * i;
            out.i32(at, reply.data.i32(in + 4));
            out.i16(at + 4, static_cast<std::int16_t>(reply.data.u32(in)));
            char name[kGroupName];
            reply.data.bytes(in + 12, name, kGroupName);
            out.bytes(at + 6, name, kGroupName);
            out.u8(at + 6 + std::min<std::uint32_t>(reply.data.u32(in + 8), kGroupName), 0);
        }
    };
    const RangeResult res = readRange(r, spec);
    *count = static_cast<short>(res.got);
    return 0;
}

short body::cnc_wrmgrpdata(Handle& r, TelmaMgrpWrite* rec) {
    require(rec != nullptr, 2);
    const std::int16_t first = rec->first, count = rec->count;
    require(count >= 1, 2);
    RangeWrite spec;
    spec.first = first;
    spec.last = std::int64_t(first) + count - 1;
    spec.perRequest = kGroupsPerWrite;
    spec.endResults = {};
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        RequestBlock blk = cncRequest(r, 120, static_cast<std::int32_t>(next));
        for (std::uint32_t i = 0; i < n; ++i) putBe32(blk.data() + 4 * i, static_cast<std::uint32_t>(callerI32(rec, 4 + 4 * std::int64_t(done + i))));
        blk.addData(static_cast<int>(4 * n));
        pdu.appendBlock(blk);
    };
    writeRange(r, spec);
    return 0;
}

short body::cnc_mtqaatset(Handle& r) { return sendOnly(r, cncRequest(r, 291)); }
short body::cnc_mtqaattune(Handle& r, short value, short* out) { return readWord(r, cncRequest(r, 292, value), out); }
short body::cnc_mtqaactfine(Handle& r, short* out) { return readWord(r, cncRequest(r, 293), out); }
short body::cnc_mtqaselfine(Handle& r, short value) { return sendOnly(r, cncRequest(r, 294, value)); }

// Not offered by this backend: answered before anything else.
short body::cnc_rdexecmcode(unsigned short, short, short*, void*) { return 1; }
short body::cnc_rdrstrmcode(unsigned short, short, short*, void*) { return 1; }
