// Offset tables: tool offsets and btofs offsets (values per number by type), work zero
// offsets and fixture offsets (values per axis), the work shift of both kinds, the active
// fixture offset, and the information, input-range and further tool offset requests.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "core/wire_real.h"
#include "ncdata/ncdata.h"

using namespace core;

namespace ncdata {

namespace {

constexpr int kReadRoom = 1432;
constexpr int kWriteRoom = 1420;
constexpr int kHead = 8;   // start, type or axis, end, two bytes not used

// Two ASCII characters each, high byte first: 0x20 is the space, 0x54 is T and 0x4D is M. They are
// compared with path word 0.
constexpr std::uint16_t kPathTypeT = 0x2054, kPathTypeM = 0x204D;

// The highest axis number a caller may name on the current path, and in the work shift and single
// zero offset functions also the number of values for all axes.
int pathAxes(const Handle& r) { return pathWord(r, r.currentPath, 3); }


// ---------------------------------------------------------------------------------------
// Values per number by type.

struct ValueForm {
    int v;         // values per number
    bool narrow;   // 16-bit caller values (else 32-bit)
    // Width in the caller's record. On the wire each value takes eight bytes whatever this says.
    int width() const { return narrow ? 2 : 4; }
};

// The tool offset layout of the current path: new on " T" paths, and on " M" paths of a
// controller whose version word is 2 or more and whose path word 13 is 4.
bool newToolOffsetLayout(const Handle& r) {
    const std::uint16_t type = pathWord(r, r.currentPath, 0);
    if (type == kPathTypeT) return true;
    return type == kPathTypeM && infoWord(r, 2) >= 2 && pathWord(r, r.currentPath, 13) == 4;
}

// Types lo .. hi: values per number and narrowness in the old and the new layout. A newV of
// 0 takes path word 14: 2 when it is non-zero, else 1.
struct ToolOffsetType { std::int32_t lo, hi; std::uint8_t oldV, newV; bool oldNarrow, newNarrow; };
// The ranges must not overlap, as the first match wins. Type -2 carries 2 values in the old layout
// and 9 in the new; type 0 goes from 32-bit to 16-bit; type -10 is the one whose new count depends
// on path word 14.
constexpr ToolOffsetType kToolOffsetTypes[] = {
    {0, 0, 1, 1, false, true},        {9, 9, 1, 1, true, false},       {20, 20, 1, 1, true, true},
    {-1, -1, 1, 5, false, false},     {-2, -2, 2, 9, false, false},    {-3, -3, 4, 1, false, false},
    {-4, -4, 2, 1, false, false},     {-5, -5, 3, 1, false, false},    {-6, -6, 5, 1, false, false},
    {-10, -10, 2, 0, false, false},   {-15, -12, 1, 2, false, false},  {-21, -21, 1, 5, false, false},
    {-22, -22, 1, 9, false, false},   {-35, -32, 1, 2, false, false},  {-100, -100, 1, 3, false, false},
    {-120, -120, 1, 3, false, false},
};

ValueForm toolOffsetForm(const Handle& r, std::int32_t type) {
    const bool fresh = newToolOffsetLayout(r);
    for (const ToolOffsetType& t : kToolOffsetTypes) {
        if (type < t.lo || type > t.hi) continue;
        int v = fresh ? t.newV : t.oldV;
        if (v == 0) v = pathWord(r, r.currentPath, 14) != 0 ? 2 : 1;
        return {v, fresh ? t.newNarrow : t.oldNarrow};
    }
    // A type the table does not list has one 32-bit value. The single forms rely on this by adding
    // 1000 to their type.
    return {1, false};
}

// The handle is unused, but the signature has to match the form pointer of ValueTable.
ValueForm btofsForm(const Handle&, std::int32_t type) { return {type == -2 ? 2 : 1, false}; }

// A numbered table whose numbers carry v values each.
struct ValueTable {
    std::uint16_t read, write;
    ValueForm (*form)(const Handle&, std::int32_t type);
    // A reply with fewer values than asked ends the read. Without it every batch fills all
    // its values, those the reply does not carry as zero, so that later values keep their
    // places.
    bool shortStop;
};
constexpr ValueTable kToolOffsets{8, 9, toolOffsetForm, false};
constexpr ValueTable kBtofs{124, 125, btofsForm, true};

// The range read, prechecked against the caller's length; the items of the loop are the
// values, so that a batch asks whole numbers and a reply stores at most what it asked for.
std::int16_t readValueRange(Handle& r, const ValueTable& t, std::int16_t start, std::int32_t type, std::int16_t end,
                            std::int16_t length, void* record) {
    const ValueForm f = t.form(r, type);
    require(start <= end, 3);
    // Up to 65536 numbers are possible, from -32768 to 32767, which is more than a short holds.
    const std::int64_t numbers = std::int64_t(end) - start + 1;
    // The entire range must fit before anything is sent. Ten numbers with 5 values of 32 bits need
    // 8 + 10 * 5 * 4 = 208 bytes.
    require(length >= kHead + numbers * f.v * f.width(), 2);
    require(record != nullptr, 2);
    // Whole numbers that fit one reply: with 5 values each, 1432 / 40 = 35. The lower bound of 1
    // keeps a batch from being empty.
    const std::uint32_t perNumbers = static_cast<std::uint32_t>(std::max(1, kReadRoom / (f.v * 8)));

    RangeRead spec;
    // From here on the loop counts values from 0, not table numbers, and the request callback
    // turns them back into numbers.
    spec.first = 0;
    spec.last = numbers * f.v - 1;
    // A multiple of the values per number, 35 * 5 = 175 in the example, which keeps the divisions
    // in the request callback exact.
    spec.perRequest = perNumbers * static_cast<std::uint32_t>(f.v);
    spec.stopOnShort = t.shortStop;
    spec.endResults = {};
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        // With start 1, 50 numbers and 5 values each, the second batch has next 175 and n 75, so
        // it asks for numbers 1 + 35 = 36 to 36 + 15 - 1 = 50.
        const std::int64_t from = start + next / f.v;
        const std::int64_t to = from + n / f.v - 1;
        pdu.appendBlock(cncRequest(r, t.read, static_cast<std::int32_t>(from), static_cast<std::int32_t>(to), type));
    };
    spec.count = [&](const BlockReader& b) {
        // The largest count makes a reply look complete whatever its size, which keeps the read
        // going for a table without shortStop.
        return t.shortStop ? static_cast<std::uint32_t>(b.size() / 8) : UINT32_MAX;
    };
    spec.record = RecordWriter(record, length);
    spec.headBytes = kHead;
    spec.itemBytes = f.width();
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
        for (std::uint32_t i = 0; i < k; ++i) {
            // The scale on the wire is dropped; the caller gets the bare integer.
            const std::int32_t v = WireReal::read(reply.data, 8 * static_cast<int>(i)).value();
            if (f.narrow) out.i16(2 * i, static_cast<std::int16_t>(v));
            else out.i32(4 * i, v);
        }
    };
    // Echoes the end the caller asked for, unlike the axis reader, which reports the last number
    // received. The head therefore does not tell how far a read got.
    spec.head = [&](const RangeResult&, RecordWriter& head) {
        head.i16(0, start);
        head.i16(2, static_cast<std::int16_t>(type));
        head.i16(4, end);
    };
    readRange(r, spec);
    return 0;
}

// Takes start, type and end from the caller's own record, picks the value form from the type,
// checks the full length and then sends the values in batches.
std::int16_t writeValueRange(Handle& r, const ValueTable& t, std::int16_t length, const void* record) {
    require(record != nullptr, 2);
    // The head has to be there before its fields are read; the full size can be tested only once
    // the type in it is known.
    require(length >= kHead, 2);
    const std::int16_t start = callerI16(record, 0), type = callerI16(record, 2), end = callerI16(record, 4);
    const ValueForm f = t.form(r, type);
    require(start <= end, 3);
    const std::int64_t numbers = std::int64_t(end) - start + 1;
    require(length >= kHead + numbers * f.v * f.width(), 2);

    RangeWrite spec;
    spec.first = start;
    spec.last = end;
    // Here the loop items are table numbers, in contrast to the read, so done has to be multiplied
    // by the values per number below.
    spec.perRequest = static_cast<std::uint32_t>(std::max(1, kWriteRoom / (f.v * 8)));
    spec.endResults = {};
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        RequestBlock blk = cncRequest(r, t.write, static_cast<std::int32_t>(next),
                                      static_cast<std::int32_t>(next + n - 1), type);
        const std::int64_t first = static_cast<std::int64_t>(done) * f.v;
        for (std::int64_t i = 0; i < std::int64_t(n) * f.v; ++i) {
            // With 5 values of 4 bytes and 35 numbers done, the batch begins at 8 + 175 * 4 = 708.
            // The length test above covers the entire range, so none is needed per batch.
            const std::int64_t at = kHead + (first + i) * f.width();
            const std::int32_t v = f.narrow ? callerI16(record, at) : callerI32(record, at);
            WireReal(v).writeTo(blk.data() + 8 * i);
        }
        blk.addData(static_cast<int>(8 * n * f.v));
        pdu.appendBlock(blk);
    };
    writeRange(r, spec);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Values per axis.

// For all axes (a negative axis) the wire carries every axis slot of the controller and the
// caller gets the first of them, as many as the axis count word; one axis: one of each.
struct AxisForm { int slots; int values; };
AxisForm axisForm(const Handle& r, std::int16_t axis) {
    // Axis 0 counts as a single axis here; a negative number asks for all of them.
    if (axis >= 0) return {1, 1};
    // At least one slot, because the batch sizes divide by this number.
    const int slots = std::max(1, maxAxisCount(r));
    // Kept between 0 and the slot count, so a value index never reaches into the next number's
    // slots. With 32 slots and a count word of 5 the result is 32 and 5.
    return {slots, std::max(0, std::min(slots, axisCountWord(r)))};
}
// Negative axes pass, as they stand for all axes.
void checkAxis(const Handle& r, std::int16_t axis) { require(axis <= pathAxes(r), 4); }

struct AxisTable { std::uint16_t read, write; };
constexpr AxisTable kZeroOffsets{11, 12};
constexpr AxisTable kFixtureOffsets{298, 299};

// Checked per reply against the caller's length; a negative length holds nothing.
std::int16_t readAxisRange(Handle& r, const AxisTable& t, std::int16_t start, std::int16_t axis, std::int16_t end,
                           std::int16_t length, TelmaZeroOffsetRange* record) {
    require(start <= end, 3);
    checkAxis(r, axis);
    require(record != nullptr, 2);
    const AxisForm f = axisForm(r, axis);

    RangeRead spec;
    spec.first = start;
    spec.last = end;
    // With 32 slots a number takes 256 bytes on the wire, and 1432 / 256 = 5 numbers fit.
    spec.perRequest = static_cast<std::uint32_t>(std::max(1, kReadRoom / (f.slots * 8)));
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(cncRequest(r, t.read, static_cast<std::int32_t>(next),
                                   static_cast<std::int32_t>(next + n - 1), axis));
    };
    // The divisions drop a trailing incomplete number, so it is not counted as received.
    spec.count = [&](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / 8 / f.slots); };
    spec.record = RecordWriter(record, length);
    spec.headBytes = kHead;
    spec.itemBytes = 4 * f.values;
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
        // Two strides meet here: the wire advances by slots, the caller's items by values. With 32
        // slots and 5 values the second number starts at byte 256 of the reply and at byte 20 of
        // the caller's items.
        for (std::uint32_t i = 0; i < k; ++i)
            for (int j = 0; j < f.values; ++j)
                out.i32(4 * (std::int64_t(i) * f.values + j),
                        WireReal::read(reply.data, 8 * (static_cast<int>(i) * f.slots + j)).value());
    };
    spec.head = [&](const RangeResult& res, RecordWriter& head) {
        head.i16(0, start);
        head.i16(2, axis);
        // Start plus the count received: start 1 with 6 numbers gives 6.
        head.i16(4, static_cast<std::int16_t>(start + static_cast<std::int64_t>(res.got) - 1));
    };
    readRange(r, spec);
    return 0;
}

// The reverse of readAxisRange, except that the length is settled before the first request instead
// of along the way.
std::int16_t writeAxisRange(Handle& r, const AxisTable& t, std::int16_t length, const TelmaZeroOffsetRange* record) {
    require(record != nullptr, 2);
    require(length >= kHead, 2);
    const std::int16_t start = record->start, axis = record->axis, end = record->end;
    require(start <= end, 3);
    checkAxis(r, axis);
    const AxisForm f = axisForm(r, axis);
    const std::int64_t numbers = std::int64_t(end) - start + 1;
    require(length >= kHead + 4 * numbers * f.values, 2);
    // Guarantees room for at least one number, so the division below cannot yield 0. The limit is
    // 1420 / 8 = 177 slots.
    require(f.slots * 8 <= kWriteRoom, 2);

    RangeWrite spec;
    spec.first = start;
    spec.last = end;
    spec.perRequest = static_cast<std::uint32_t>(kWriteRoom / (f.slots * 8));
    spec.endResults = {};
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        RequestBlock blk = cncRequest(r, t.write, static_cast<std::int32_t>(next),
                                      static_cast<std::int32_t>(next + n - 1), axis);
        const std::int64_t bytes = std::int64_t(n) * f.slots * 8;
        // The block spans every slot, including those the caller has no value for; clearing it
        // first sends these as zero.
        std::memset(blk.data(), 0, static_cast<std::size_t>(bytes));
        for (std::uint32_t i = 0; i < n; ++i)
            for (int j = 0; j < f.values; ++j) {
                // With 5 values per number, the third number of a batch that follows 5 finished
                // ones starts at 8 + 4 * (5 + 2) * 5 = 148.
                const std::int64_t at = kHead + 4 * ((static_cast<std::int64_t>(done) + i) * f.values + j);
                WireReal(callerI32(record, at)).writeTo(blk.data() + 8 * (std::int64_t(i) * f.slots + j));
            }
        blk.addData(static_cast<int>(bytes));
        pdu.appendBlock(blk);
    };
    writeRange(r, spec);
    return 0;
}

// The single forms do not catch: a refusal of their own is stored and returned unlogged; the
// range function they run logs its own failures.
template <class Body>
std::int16_t unlogged(std::uint16_t h, Body&& body) {
    return handleFrame(h, [&](Handle& r) -> std::int16_t {
        try {
            return body(r);
        } catch (const ErrObj& e) {
            r.setDetail(e);
            return e.code;
        }
    });
}

// ---------------------------------------------------------------------------------------
// One request, a few words.

std::int16_t readInputRange(Handle& r, std::uint16_t command, std::int32_t a1, std::int32_t a3, TelmaInputRange* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, command, a1, 0, a3));
    BlockReader b(pdu.checkedBlock(0));
    for (int i = 0; i < 3; ++i) out->value[i] = WireReal::read(b, 8 * i).value();
    return 0;
}

std::int16_t readToolOffsetInfo(Handle& r, TelmaToolOffsetInfo* out, int words) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 10));
    BlockReader b(pdu.checkedBlock(0));
    // The reply has another order than the caller's record: the first word comes from offset 4,
    // the second from the low half of the 32-bit word at 0.
    const std::int16_t w[3] = {b.i16(4), static_cast<std::int16_t>(b.u32(0)), b.i16(6)};
    // The count must not exceed 3. With 2 the caller's third word stays untouched.
    for (int i = 0; i < words; ++i) out->word[i] = w[i];
    return 0;
}

// Sends one request whose reply carries nothing the caller gets.
std::int16_t sendOnly(Handle& r, const RequestBlock& blk) {
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    // Called for its check of the reply; the block itself is not used.
    pdu.checkedBlock(0);
    return 0;
}

// The reply's first n 32-bit words.
std::int16_t readWords(Handle& r, std::uint16_t command, std::int32_t* out, int n) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, command));
    BlockReader b(pdu.checkedBlock(0));
    for (int i = 0; i < n; ++i) out[i] = b.i32(4 * i);
    return 0;
}

}  // namespace

std::int16_t cnc_rdworkshift(std::uint16_t h, std::uint16_t command, std::int16_t axis, std::int16_t length,
                             TelmaWorkShift* record) {
    return apiFrame("cnc_rdworkshift", h, [&](Handle& r) -> std::int16_t {
        checkAxis(r, axis);
        require(record != nullptr, 2);
        PduBuffer pdu;
        requestOne(r, pdu, cncRequest(r, command, axis));
        BlockReader b(pdu.checkedBlock(0));
        // The smaller of what the reply holds and what the path has, so the loop below stays
        // within both.
        const int values = std::max(0, std::min(b.size() / 8, pathAxes(r)));
        // Tested after the reply because the number of values is not known earlier; three values
        // need 4 + 4 * 3 = 16 bytes.
        require(length >= 4 + 4 * values, 2);
        RecordWriter out(record, length);
        out.i16(2, axis);
        for (int i = 0; i < values; ++i) out.i32(4 + 4 * i, WireReal::read(b, 8 * i).value());
        return 0;
    }, command, axis, length, record);
}

std::int16_t cnc_wrworkshift(std::uint16_t h, std::uint16_t command, std::int16_t length, TelmaWorkShift* record) {
    return apiFrame("cnc_wrworkshift", h, [&](Handle& r) -> std::int16_t {
        require(record != nullptr, 2);
        require(length >= 4, 2);
        const std::int16_t axis = record->axis;
        checkAxis(r, axis);
        // For all axes the caller supplies one value per path axis, while the wire block spans
        // every slot of the controller; slots without a value are sent as 0.
        const int values = axis < 0 ? pathAxes(r) : 1;
        const int slots = axis < 0 ? std::max(1, maxAxisCount(r)) : 1;
        require(length >= 4 + 4 * values, 2);
        require(slots * 8 <= kWriteRoom, 2);
        RequestBlock blk = cncRequest(r, command, axis);
        std::memset(blk.data(), 0, static_cast<std::size_t>(slots) * 8);
        // The smaller bound keeps the writes inside the cleared block if the path reports more
        // axes than there are slots.
        for (int i = 0; i < std::min(values, slots); ++i) WireReal(callerI32(record, 4 + 4 * i)).writeTo(blk.data() + 8 * i);
        blk.addData(slots * 8);
        return sendOnly(r, blk);
    }, command, length, record);
}

}  // namespace ncdata

using namespace ncdata;

// Tool offsets.

short body::cnc_rdtofsr(Handle& r, short start, short type, short end, short length, TelmaToolOffsetRange* rec) {
    return readValueRange(r, kToolOffsets, start, type, end, length, rec);
}

short body::cnc_rdtofs(Handle& r, short number, short type, short length, TelmaToolOffset* rec) {
    require(length >= 8, 2);
    require(rec != nullptr, 2);
    // One number of the range form, in a record of its own.
    constexpr int kOwn = 188;
    std::uint8_t own[kOwn] = {};
    // A type of 3 is looked up as 1003, which the layout table does not list, so one 32-bit value
    // comes back at offset 8, where it is picked up below. The caller's record gets the type
    // without the 1000.
    readValueRange(r, kToolOffsets, number, std::int32_t(type) + 1000, number, kOwn, own);
    RecordWriter out(rec, 8);
    out.i16(0, number);
    out.i16(2, type);
    out.i32(4, callerI32(own, kHead));
    return 0;
}

short body::cnc_wrtofsr(Handle& r, short length, TelmaToolOffsetRange* rec) {
    return writeValueRange(r, kToolOffsets, length, rec);
}

short body::cnc_wrtofs(Handle& r, short number, short type, short length, long value) {
    require(length >= 8, 2);
    constexpr int kOwn = 188;
    std::uint8_t own[kOwn] = {};
    RecordWriter w(own, kOwn);
    w.i16(0, number);
    // The same 1000 as in cnc_rdtofs, so that writeValueRange takes the value at offset 8 as 32
    // bits.
    w.i16(2, static_cast<std::int16_t>(type + 1000));
    w.i16(4, number);
    w.i32(kHead, low32(value));
    return writeValueRange(r, kToolOffsets, kOwn, own);
}

short body::cnc_rdtofsinfo2(Handle& r, TelmaToolOffsetInfo* rec) { return readToolOffsetInfo(r, rec, 3); }
short body::cnc_rdtofsinfo(Handle& r, TelmaToolOffsetInfo* rec) { return readToolOffsetInfo(r, rec, 2); }

short body::cnc_tofs_rnge(Handle& r, short selector, short type, TelmaInputRange* rec) {
    return readInputRange(r, 200, selector, std::int32_t(type) + 1000, rec);
}

short body::cnc_clrtofs(Handle& r, short type) { return sendOnly(r, cncRequest(r, 439, type)); }

short body::cnc_rdtofsenbl(Handle& r, unsigned char* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 405));
    *out = BlockReader(pdu.checkedBlock(0)).u8(0);
    return 0;
}

short body::cnc_wrtofsdrctinp(Handle& r, short number1, short number2, long value1, long value2) {
    RequestBlock blk = cncRequest(r, 665, number1, number2);
    // Plain big-endian 32-bit integers, not the eight-byte reals of the range writes.
    putBe32(blk.data(), static_cast<std::uint32_t>(low32(value1)));
    putBe32(blk.data() + 4, static_cast<std::uint32_t>(low32(value2)));
    blk.addData(8);
    return sendOnly(r, blk);
}

short body::cnc_wrtofsms(Handle& r, long number1, long number2) {
    return sendOnly(r, cncRequest(r, 406, low32(number1), low32(number2)));
}

short body::cnc_rdtldata(Handle& r, TelmaToolData* rec) {
    // A null record is passed on as a null pointer, so the worker refuses it and no member of it
    // is addressed.
    return readWords(r, 401, rec != nullptr ? rec->word : nullptr, 2);
}

short body::cnc_wrtldata(Handle& r, long a1, long a2, long a3) {
    return sendOnly(r, cncRequest(r, 402, low32(a1), low32(a2), low32(a3)));
}

short body::cnc_rdtlmsinfo(Handle& r, TelmaToolMeasureInfo* rec) {
    return readWords(r, 404, rec != nullptr ? rec->word : nullptr, 5);
}

// Work zero offsets and the work shift.

short body::cnc_rdzofsr(Handle& r, short start, short axis, short end, short length, TelmaZeroOffsetRange* rec) {
    return readAxisRange(r, kZeroOffsets, start, axis, end, length, rec);
}

short body::cnc_wrzofsr(Handle& r, short length, TelmaZeroOffsetRange* rec) {
    return writeAxisRange(r, kZeroOffsets, length, rec);
}

short body::cnc_rdzofs(unsigned short h, short number, short axis, short length, TelmaZeroOffset* rec) {
    return unlogged(h, [&](Handle& r) -> std::int16_t {
        checkAxis(r, axis);
        const int values = axis < 0 ? pathAxes(r) : 1;
        require(length >= 4 + 4 * values, 2);
        require(rec != nullptr, 2);
        const int slots = maxAxisCount(r);
        // The range form's record: its head and every slot; room for the caller's values too.
        std::vector<std::int32_t> own(2 + static_cast<std::size_t>(std::max(slots, values)), 0);
        auto* range = reinterpret_cast<TelmaZeroOffsetRange*>(own.data());
        // The length covers the head and every slot: with 32 slots (32 + 2) * 4 = 136 bytes.
        const std::int16_t rc = cnc_rdzofsr(h, number, axis, number, static_cast<short>((slots + 2) * 4), range);
        if (rc != 0) return rc;
        RecordWriter out(rec, 4 + 4 * values);
        out.i16(0, range->start);
        out.i16(2, range->axis);
        // Values start at byte 4 in the caller's record but at byte 8, which is word 2, in the
        // range record.
        for (int i = 0; i < values; ++i) out.i32(4 + 4 * i, own[2 + static_cast<std::size_t>(i)]);
        return 0;
    });
}

short body::cnc_wrzofs(unsigned short h, short length, TelmaZeroOffset* rec) {
    return unlogged(h, [&](Handle& r) -> std::int16_t {
        require(rec != nullptr, 2);
        require(length >= 4, 2);
        const std::int16_t axis = rec->axis;
        checkAxis(r, axis);
        const int values = axis < 0 ? pathAxes(r) : 1;
        require(length >= 4 + 4 * values, 2);
        const int slots = maxAxisCount(r);
        std::vector<std::int32_t> own(2 + static_cast<std::size_t>(std::max(slots, values)), 0);
        RecordWriter w(own.data(), 4 * static_cast<std::int64_t>(own.size()));
        w.i16(0, rec->number);
        w.i16(2, axis);
        // The same number as start and end makes a range of one.
        w.i16(4, rec->number);
        for (int i = 0; i < values; ++i) w.i32(kHead + 4 * i, callerI32(rec, 4 + 4 * i));
        return cnc_wrzofsr(h, static_cast<short>((slots + 2) * 4), reinterpret_cast<TelmaZeroOffsetRange*>(own.data()));
    });
}

short body::cnc_rdzofsinfo(Handle& r, short* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 13));
    *out = static_cast<short>(BlockReader(pdu.checkedBlock(0)).u32(0));
    return 0;
}

short body::cnc_zofs_rnge(Handle& r, short selector, short selector2, TelmaInputRange* rec) {
    return readInputRange(r, 201, selector, selector2, rec);
}

short body::cnc_rdwkcdshft(unsigned short h, short axis, short length, TelmaWorkShift* rec) {
    return cnc_rdworkshift(h, 99, axis, length, rec);
}
short body::cnc_rdwkcdsfms(unsigned short h, short axis, short length, TelmaWorkShift* rec) {
    return cnc_rdworkshift(h, 101, axis, length, rec);
}
short body::cnc_wrwkcdshft(unsigned short h, short length, TelmaWorkShift* rec) {
    return cnc_wrworkshift(h, 100, length, rec);
}
short body::cnc_wrwkcdsfms(unsigned short h, short length, TelmaWorkShift* rec) {
    return cnc_wrworkshift(h, 102, length, rec);
}

short body::cnc_wksft_rnge(Handle& r, short selector, TelmaInputRange* rec) {
    return readInputRange(r, 202, selector, 0, rec);
}

short body::cnc_rdzofsmes(Handle& r, long a1, long a2, long a3, double* first, double* second) {
    // Both pointers are tested before the request, so a refusal leaves neither result written.
    require(first != nullptr && second != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 400, low32(a1), low32(a2), low32(a3)));
    // The two words are taken as unsigned before they are widened, so the results are never
    // negative.
    BlockReader b(pdu.checkedBlock(0));
    *first = static_cast<double>(b.u32(0));
    *second = static_cast<double>(b.u32(4));
    return 0;
}

// Fixture offsets and btofs offsets.

short body::cnc_rdfixofs(Handle& r, short start, short axis, short end, short length, TelmaZeroOffsetRange* rec) {
    // Shares its worker with the zero offsets and differs in the command pair, so a change in the
    // worker affects both tables.
    return readAxisRange(r, kFixtureOffsets, start, axis, end, length, rec);
}

short body::cnc_wrfixofs(Handle& r, short length, TelmaZeroOffsetRange* rec) {
    return writeAxisRange(r, kFixtureOffsets, length, rec);
}

short body::cnc_rdactfixofs(Handle& r, short axis, TelmaActiveFixOffset* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 297, axis));
    BlockReader b(pdu.checkedBlock(0));
    RecordWriter out(rec, sizeof(TelmaActiveFixOffset));
    // The low half of the reply's first word; the values follow from offset 4.
    out.i16(0, static_cast<std::int16_t>(b.u32(0)));
    out.i16(2, axis);
    // No length argument: at most the path's axis count of values, none from a reply
    // without a whole item.
    const int items = b.size() >= 12 ? (b.size() - 4) / 8 : 0;
    // Three limits apply: items in the reply, axes of the path and places in the record. A reply
    // of 28 bytes has 3 items; on a path with 2 axes, 2 values are stored.
    const int values = std::min({items, std::max(0, pathAxes(r)), TELMA_MAX_AXIS_ITEMS});
    for (int i = 0; i < values; ++i) out.i32(4 + 4 * i, WireReal::read(b, 4 + 8 * i).value());
    return 0;
}

short body::cnc_rdbtofsr(Handle& r, short start, short type, short end, short length, TelmaBtofsRange* rec) {
    return readValueRange(r, kBtofs, start, type, end, length, rec);
}

short body::cnc_wrbtofsr(Handle& r, short length, TelmaBtofsRange* rec) { return writeValueRange(r, kBtofs, length, rec); }

short body::cnc_rdbtofsinfo(Handle& r, TelmaBtofsInfo* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 126));
    BlockReader b(pdu.checkedBlock(0));
    // The caller's first word lies behind the two 32-bit words of the reply, whose low halves fill
    // the second and third.
    rec->word[0] = b.u16(8);
    rec->word[1] = static_cast<std::uint16_t>(b.u32(0));
    rec->word[2] = static_cast<std::uint16_t>(b.u32(4));
    return 0;
}
