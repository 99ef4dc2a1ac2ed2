// The tool data, multi-tool and multi-tap tables of laser and punch paths: runs of records,
// each an attribute word and value items, read with command 156 and written with 157.
#include <cstring>
#include <iterator>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/wire_real.h"
#include "tools/punch_types.h"

using namespace core;

namespace tools {
namespace {

// A caller field (1, 2 or 4 bytes at `caller`) and the wire item whose value it carries;
// `newOnly` fields exist only in the records of protocol 3 and later.
struct ItemField {
    // Byte offset from the start of the caller's record. The attribute word fills bytes 0 and 1
    // and is handled apart from the fields, so the offsets start at 2 or later.
    int caller;
    int width;
    // Index of the value in the wire record, turned into a byte position by itemAt.
    int item;
    bool newOnly;
};

struct TableForm {
    int kind;                 // request argument 1
    int callerSize;
    const ItemField* fields;
    int fieldCount;
    bool shortRecordsOnly;    // travels in the 132-byte form whatever the protocol
};

// Item 16 would start at byte 4 + 8 * 16 = 132, just past a short record, so a field naming item
// 16 or higher must be marked newOnly.
constexpr ItemField kToolDataFields[] = {
    {4, 4, 0, false},  {8, 4, 1, false},  {12, 4, 2, false},  {16, 4, 3, false},  {20, 4, 4, false},
    {24, 4, 5, false}, {28, 4, 6, false}, {32, 4, 7, false},  {36, 4, 8, false},  {40, 1, 9, false},
    {44, 4, 10, false}, {48, 4, 11, false}, {52, 4, 12, false}, {56, 1, 13, true}, {57, 1, 14, true},
    {58, 1, 15, true}, {59, 1, 16, true}, {60, 1, 17, true},  {61, 1, 18, true},  {62, 1, 19, true},
    {63, 1, 20, true},
};
// The wire items are shared with the tool data but sit in another caller order. Items 3 to 6 have
// no field here, so a write sends them as 0.
constexpr ItemField kMultiToolFields[] = {
    {2, 2, 0, false},   {4, 4, 7, false},   {8, 4, 8, false},   {12, 4, 1, false},  {16, 4, 2, false},
    {20, 1, 9, false},  {24, 4, 10, false}, {28, 4, 11, false}, {32, 4, 12, false}, {36, 1, 16, true},
    {37, 1, 17, true},  {38, 1, 13, true},  {39, 1, 14, true},  {40, 1, 18, true},  {41, 1, 19, true},
    {42, 1, 20, true},
};
constexpr ItemField kMultiTapFields[] = {
    {4, 4, 0, false}, {8, 4, 1, false}, {12, 4, 2, false}, {16, 4, 5, false}, {20, 4, 6, false},
};

// The stride comes from sizeof, but the offsets in the field list are typed by hand: a change to
// the caller struct must be carried into the list as well.
constexpr TableForm kToolData{0, sizeof(TelmaToolTableData), kToolDataFields, std::size(kToolDataFields), false};
constexpr TableForm kMultiTool{1, sizeof(TelmaMultiTool), kMultiToolFields, std::size(kMultiToolFields), false};
constexpr TableForm kMultiTap{2, sizeof(TelmaMultiTap), kMultiTapFields, std::size(kMultiTapFields), true};

// The wire form: record size and records per read and per write request.
struct WireForm {
    int recordSize;
    bool longRecords;
    std::uint32_t readCap;
    std::uint32_t writeCap;
};
constexpr WireForm kShortForm{132, false, 10, 10};   // 16 items
// Seven records take 7 * 204 = 1428 bytes, which fits a read, but a write has 1420 at most, so it
// stops at six (1224 bytes).
constexpr WireForm kLongForm{204, true, 7, 6};       // 25 items, within 1432 and 1420 bytes

WireForm wireForm(const Handle& r, const TableForm& t) {
    static const ByGeneration<WireForm> kForms{kShortForm, kLongForm, {}, {}, true};
    return t.shortRecordsOnly ? kShortForm : kForms.pick(r);
}

// The attribute takes the first four bytes whatever the form. Item 12, for example, starts at 4 +
// 8 * 12 = 100.
constexpr int itemAt(int item) { return 4 + kWireRealSize * item; }

void decodeRecord(const TableForm& t, const WireForm& w, bool own, const BlockReader& b, int wire, RecordWriter& out,
                  std::int64_t at) {
    // The attribute fills 32 bits on the wire and its low 16 count. With the controller's own
    // numbering and kind 2, bit 5 becomes bit 3, so 0x20 reaches the caller as 0x08.
    out.i16(at, static_cast<std::int16_t>(attributeToCaller(t.kind, static_cast<std::uint16_t>(b.u32(wire)), own)));
    for (int i = 0; i < t.fieldCount; ++i) {
        const ItemField& f = t.fields[i];
        // The caller bytes of a skipped field are not written here, so the short form gives them
        // no value.
        if (f.newOnly && !w.longRecords) continue;
        const std::int32_t v = WireReal::read(b, wire + itemAt(f.item)).value();
        if (f.width == 1) out.u8(at + f.caller, static_cast<std::uint8_t>(v));
        else if (f.width == 2) out.u16(at + f.caller, static_cast<std::uint16_t>(v));
        else out.i32(at + f.caller, v);
    }
}

// Items no field names stay 0.
void encodeRecord(const TableForm& t, const WireForm& w, bool own, const std::uint8_t* rec, std::uint8_t* d) {
    std::memset(d, 0, static_cast<std::size_t>(w.recordSize));
    std::int16_t attr;
    std::memcpy(&attr, rec, 2);
    const auto mapped = static_cast<std::int16_t>(attributeToController(t.kind, static_cast<std::uint16_t>(attr), own));
    // Sign extension: an attribute of 0x8000 goes out as FF FF 80 00. decodeRecord keeps the low
    // 16 bits, so the word survives a round trip.
    putBe32(d, static_cast<std::uint32_t>(static_cast<std::int32_t>(mapped)));
    for (int i = 0; i < t.fieldCount; ++i) {
        const ItemField& f = t.fields[i];
        if (f.newOnly && !w.longRecords) continue;
        std::int32_t v;
        if (f.width == 1) {
            // Narrow fields are taken as signed: a byte 0xFF is sent as -1, and decodeRecord
            // narrows -1 back to 0xFF.
            v = static_cast<std::int8_t>(rec[f.caller]);
        } else if (f.width == 2) {
            std::int16_t s;
            std::memcpy(&s, rec + f.caller, 2);
            v = s;
        } else {
            std::memcpy(&v, rec + f.caller, 4);
        }
        WireReal(v).writeTo(d + itemAt(f.item));
    }
}

// Describes the table to readRange through callbacks, which build each request, count the records
// of a reply and convert them. The lambdas capture locals by reference, so they must not outlive
// this call.
short readTable(Handle& r, const TableForm& t, short start, short* count, void* records) {
    requireLaserPunchPath(r);
    require(count != nullptr && *count >= 1, 2);
    require(records != nullptr, 2);
    const WireForm w = wireForm(r, t);
    const bool own = ownTypeNumbers(r);
    const int wanted = *count;
    RangeRead spec;
    spec.first = start;
    // The range is inclusive: start 5 with 20 records ends at 24. In the long form that takes
    // batches of at most 7.
    spec.last = std::int64_t(start) + wanted - 1;
    spec.maxItems = static_cast<std::uint64_t>(wanted);
    spec.perRequest = w.readCap;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(cncRequest(r, 156, t.kind, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n)));
    };
    // Whole records only: the division drops an incomplete record at the end of a reply.
    spec.count = [&](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / w.recordSize); };
    spec.record = RecordWriter(records, std::int64_t(wanted) * t.callerSize);
    spec.itemBytes = t.callerSize;
    // Only the records converted count as done: a reply with more than asked cannot push the
    // next batch past the caller's array.
    spec.store = [&](const RangeReply& rep, std::uint32_t k, RecordWriter& items) {
        for (std::uint32_t i = 0; i < k; ++i)
            decodeRecord(t, w, own, rep.data, static_cast<int>(i) * w.recordSize, items,
                         std::int64_t(i) * t.callerSize);
    };
    // The caller's count is replaced after readRange returns, so an exception leaves it as it was
    // passed.
    const RangeResult done = readRange(r, spec);
    *count = static_cast<short>(done.got);
    return 0;
}

short writeTable(Handle& r, const TableForm& t, short start, short* count, const void* records) {
    requireLaserPunchPath(r);
    require(count != nullptr && *count >= 1, 2);
    require(records != nullptr, 2);
    const WireForm w = wireForm(r, t);
    const bool own = ownTypeNumbers(r);
    const auto* src = static_cast<const std::uint8_t*>(records);
    RangeWrite spec;
    spec.first = start;
    spec.last = std::int64_t(start) + *count - 1;
    spec.perRequest = w.writeCap;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        // Unlike the read, this request has no count argument; the number of records shows only in
        // the length of the data added below.
        RequestBlock blk = cncRequest(r, 157, t.kind, static_cast<std::int32_t>(next));
        // The source index is done + i because records points at the whole array, not at the
        // current batch: with 6 records done, the next batch begins at src + 6 * callerSize.
        for (std::uint32_t i = 0; i < n; ++i)
            encodeRecord(t, w, own, src + (done + i) * static_cast<std::uint64_t>(t.callerSize),
                         blk.data() + i * w.recordSize);
        blk.addData(static_cast<int>(n) * w.recordSize);
        pdu.appendBlock(blk);
    };
    // The first 16-bit word of the reply is taken as the number of records the controller
    // accepted.
    spec.accepted = [](const BlockReader& b, std::uint32_t) { return static_cast<std::uint32_t>(b.u16(0)); };
    try {
        *count = static_cast<short>(writeRange(r, spec).got);
    } catch (const ErrObj& e) {
        // The controller names the refused type by its own number (plus 1): the caller gets it
        // in the caller's numbering.
        if (own && e.code != -16 && e.code != -17 && e.detail1 >= 1) {
            // Kind 1 with detail1 = 2 means controller type 1, which is caller type 3, so the
            // caller sees 4. A type without a caller number maps to -1 and is reported as 0.
            const int caller = mapToolTypeCode(t.kind, e.detail1 - 1, true);
            throw ErrObj(e.code, static_cast<std::uint16_t>(caller + 1), e.detail2, e.kind);
        }
        throw;
    }
    return 0;
}

}  // namespace
}  // namespace tools

using namespace tools;

short body::cnc_rdtooldata(Handle& r, short start, short* count, TelmaToolTableData* records) {
    return readTable(r, kToolData, start, count, records);
}

short body::cnc_wrtooldata(Handle& r, short start, short* count, const TelmaToolTableData* records) {
    return writeTable(r, kToolData, start, count, records);
}

short body::cnc_rdmultitldt(Handle& r, short start, short* count, TelmaMultiTool* records) {
    return readTable(r, kMultiTool, start, count, records);
}

short body::cnc_wrmultitldt(Handle& r, short start, short* count, const TelmaMultiTool* records) {
    return writeTable(r, kMultiTool, start, count, records);
}

// The record stays in the short form at every protocol, but its attribute bits are still
// renumbered where the controller has its own type numbers.
short body::cnc_rdmtapdata(Handle& r, short start, short* count, TelmaMultiTap* records) {
    return readTable(r, kMultiTap, start, count, records);
}

short body::cnc_wrmtapdata(Handle& r, short start, short* count, const TelmaMultiTap* records) {
    return writeTable(r, kMultiTap, start, count, records);
}
