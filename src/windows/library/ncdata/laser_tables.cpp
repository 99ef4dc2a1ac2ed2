// Laser and punch condition tables: item-list tables in two forms, the edge table of fixed
// fields read and written in batches, the single item records and the power tables.
#include <algorithm>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/wire_real.h"
#include "ncdata/laser.h"
#include "ncdata/ncdata.h"

using namespace core;
using namespace ncdata::laser;

namespace {

// count consecutive record fields of width bytes from record offset rec, mapped to
// consecutive items from item.
struct ItemField {
    // Bytes per record value: 1, 2, or 4. On the wire each value takes a whole 8-byte item
    // whatever its width.
    std::uint8_t width;
    std::uint8_t count;
    std::uint16_t rec;
    // Index of the first item, not a byte offset; itemAt turns it into one.
    std::uint8_t item;
};
// A record of an item list: the width of its lead field (at record offset 0) and its fields.
struct ItemLayout {
    std::uint8_t leadWidth;
    const ItemField* fields;
    // How many of the fields apply. Two layouts can share one field array and differ only here,
    // which is how the shorter forms leave out the trailing fields.
    int n;
    int recordSize;
    // May cover more items than the fields name: 132 bytes hold 16 items, while the first form of
    // kProc uses 12.
    int wireSize;   // lead and items
};
// A 4-byte lead comes first, then 8-byte items, so item 3 starts at 4 + 24 = 28. Passing the
// number of items gives the size of the whole entry.
constexpr int itemAt(int i) { return 4 + 8 * i; }

// Narrow fields keep the low bytes of the value, with no range check.
void putField(RecordWriter& out, std::int64_t at, int width, std::int32_t v) {
    if (width == 1) out.u8(at, static_cast<std::uint8_t>(v));
    else if (width == 2) out.i16(at, static_cast<std::int16_t>(v));
    else out.i32(at, v);
}
// One- and two-byte values are sign-extended, so a byte holding 200 is sent as -56; putField
// stores the low byte again, which restores 200. The wider ones are copied with memcpy since the
// record pointer may be unaligned.
std::int32_t getField(const std::uint8_t* p, int width) {
    if (width == 1) return static_cast<std::int8_t>(*p);
    if (width == 2) { std::int16_t v; std::memcpy(&v, p, 2); return v; }
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Walks the fields and moves each value from its item to its record place. For the kProc field {2,
// 7, 8, 1}, value 2 comes from item 3 at wire offset 28 and lands at record offset 8 + 2 * 2 = 12.
// Only the first four bytes of an item are read.
void decodeItems(const ItemLayout& l, const BlockReader& b, int at, RecordWriter& out, std::int64_t off) {
    putField(out, off, l.leadWidth, b.i32(at));
    for (int f = 0; f < l.n; ++f) {
        const ItemField& x = l.fields[f];
        for (int i = 0; i < x.count; ++i)
            putField(out, off + x.rec + i * x.width, x.width, b.i32(at + itemAt(x.item + i)));
    }
}

// Items the record does not name stay zero (the block's data was cleared).
void encodeItems(const ItemLayout& l, const std::uint8_t* rec, std::uint8_t* dst) {
    std::memset(dst, 0, static_cast<std::size_t>(l.wireSize));
    // The lead is a plain big-endian 32-bit integer, unlike the items, which are written as
    // WireReal. A 2-byte lead of -1 becomes FFFFFFFF.
    putBe32(dst, static_cast<std::uint32_t>(getField(rec, l.leadWidth)));
    for (int f = 0; f < l.n; ++f) {
        const ItemField& x = l.fields[f];
        for (int i = 0; i < x.count; ++i)
            WireReal(getField(rec + x.rec + i * x.width, x.width)).writeTo(dst + itemAt(x.item + i));
    }
}

// The first four fields fill items 0 to 11 and serve both forms; the last two add items 12 to 16
// for form 2. New fields for form 2 must therefore go at the end.
constexpr ItemField kProcF[] = {{4, 1, 4, 0}, {2, 7, 8, 1}, {4, 1, 24, 8}, {2, 3, 28, 9}, {4, 1, 36, 12}, {1, 4, 40, 13}};
constexpr ItemField kPircF[] = {{2, 7, 2, 0}, {4, 1, 16, 7}, {2, 4, 20, 8}, {4, 1, 28, 12}, {1, 2, 32, 13}};
constexpr ItemField kEdgeF[] = {{2, 4, 2, 0}, {4, 1, 12, 4}, {2, 2, 16, 5}, {4, 1, 20, 7}, {2, 4, 24, 8}};
constexpr ItemField kSlopF[] = {{4, 1, 4, 0}, {2, 10, 8, 1}, {4, 1, 28, 11}, {2, 10, 32, 12}};
constexpr ItemField kCmdF[] = {{4, 1, 4, 0}, {2, 7, 8, 1}, {4, 1, 24, 8}, {4, 1, 28, 9}, {1, 4, 32, 10}};
constexpr ItemField kPwrF[] = {{2, 3, 2, 0}, {4, 1, 8, 3}, {1, 1, 12, 4}};

// A numbered item-list table of one request: its commands, its record in either form
// and the entries one request may carry.
struct Table {
    std::uint16_t readCommand, writeCommand;
    ItemLayout form1, form2;
    int readLimit1, readLimit2, writeLimit1, writeLimit2;
};
// Both forms keep the same record size, so the caller's array stride does not depend on the
// protocol; with form 1 the record bytes of the extra fields are left untouched on a read. The
// limits follow the wire size: 7 entries of 204 bytes make 1428, and the write stops at 6, which
// makes 1224.
const Table kProc{258, 259, {2, kProcF, 4, 44, 132}, {2, kProcF, 6, 44, 204}, 10, 7, 10, 6};
const Table kPirc{260, 261, {2, kPircF, 3, 36, 132}, {2, kPircF, 5, 36, 204}, 10, 7, 10, 6};
// Both forms are equal here, so the protocol makes no difference to this table; the same holds for
// kSlop.
const Table kEdge{262, 263, {2, kEdgeF, 5, 40, 132}, {2, kEdgeF, 5, 40, 132}, 10, 10, 10, 10};
const Table kSlop{264, 265, {4, kSlopF, 4, 72, 180}, {4, kSlopF, 4, 72, 180}, 7, 7, 7, 7};

// The short form takes three fields and 28 record bytes, the long one all five and 36; the wire
// sizes come from their 9 and 14 items.
const ItemLayout kCmd1{2, kCmdF, 3, 28, itemAt(9)}, kCmd2{2, kCmdF, 5, 36, itemAt(14)};
// The record ends with a single byte at offset 12, hence 13 bytes without padding.
const ItemLayout kPwr{2, kPwrF, 3, 13, itemAt(5)};

// Form 2 with protocol 3 or later.
struct Form {
    // Points into the Table given to formOf, so that table has to outlive the Form; the tables
    // here are namespace constants.
    const ItemLayout* layout;
    int readLimit, writeLimit;
};
Form formOf(const Handle& r, const Table& t) {
    if (ncdata::newProtocol(r)) return {&t.form2, t.readLimit2, t.writeLimit2};
    return {&t.form1, t.readLimit1, t.writeLimit1};
}

// One request, cut to the limit of the form in use. The first number is not checked here but left
// to the controller, and the count becomes the number of entries decoded, which may be 0.
short readTable(Handle& r, const Table& t, short first, short* count, void* records) {
    requireLaserPath(r);
    require(count != nullptr && records != nullptr, 2);
    require(*count > 0, 2);
    const Form f = formOf(r, t);
    const int n = std::min<int>(*count, f.readLimit);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, t.readCommand, first, n));
    BlockReader b(pdu.checkedBlock(0));
    // Divides by the wire size of the chosen form; with the wrong form the entries would be split
    // at the wrong offsets.
    const int k = std::min(b.size() / f.layout->wireSize, n);
    RecordWriter out(records, std::int64_t(n) * f.layout->recordSize);
    for (int i = 0; i < k; ++i)
        decodeItems(*f.layout, b, i * f.layout->wireSize, out, std::int64_t(i) * f.layout->recordSize);
    *count = static_cast<short>(k);
    return 0;
}

// Encodes up to the form's write limit and returns the number the controller accepted, capped at
// the number sent.
short writeTable(Handle& r, const Table& t, short first, short* count, const void* records) {
    requireLaserPath(r);
    require(count != nullptr && records != nullptr, 2);
    require(*count > 0, 2);
    const Form f = formOf(r, t);
    const int n = std::min<int>(*count, f.writeLimit);
    const int w = f.layout->wireSize;
    // The request carries 0 where the read carries n, so the number of entries shows only in the
    // data length, such as 10 * 132 = 1320 bytes.
    RequestBlock blk = cncRequest(r, t.writeCommand, first, 0, 0, 0, 0, static_cast<std::uint16_t>(n * w));
    const auto* in = static_cast<const std::uint8_t*>(records);
    for (int i = 0; i < n; ++i) encodeItems(*f.layout, in + i * f.layout->recordSize, blk.data() + i * w);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    *count = static_cast<short>(std::min<int>(BlockReader(pdu.checkedBlock(0)).u16(0), n));
    return 0;
}

// For commands that return one unnumbered record: no index is sent and entry 0 of the reply is
// decoded.
short readItemRecord(Handle& r, std::uint16_t command, const ItemLayout& l, void* rec) {
    requireLaserPath(r);
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, command));
    BlockReader b(pdu.checkedBlock(0));
    RecordWriter out(rec, l.recordSize);
    decodeItems(l, b, 0, out, 0);
    return 0;
}

// ---------------------------------------------------------------------------------------
// The second edge table: plain fields, numbers 201 up to 205 or 220, 20 entries a request.

constexpr Field kEdge2F[] = {{2, 6, 0, 0}, {4, 5, 12, 12}, {2, 2, 32, 32}, {1, 6, 36, 36}, {2, 2, 44, 42}};
constexpr Layout kEdge2{kEdge2F, 5, 48, 48};
constexpr int kEdge2PerRequest = 20;
constexpr std::int32_t kEdge2First = 201;

// The checks of both directions; each failure leaves the count 0.
void checkEdge2(const Handle& r, short first, short* count) {
    // The count must already be known to be non-null, because every failure below writes through
    // it.
    const std::uint16_t option = currentPathOptionWord(r);
    auto fail = [&](std::int16_t code) {
        *count = 0;
        throw ErrObj(code, 0, 0, 1);
    };
    // Bit 0 of the option word must be set for the table to be used at all; bit 1 raises the
    // highest number from 205 to 220.
    if (!(option & 1)) fail(6);
    const std::int32_t highest = (option & 2) ? 220 : 205;
    if (first < kEdge2First || first > highest) fail(3);
    // The last entry counts too: from 203 with the limit at 205, a count of 3 passes and a count
    // of 4 fails with 2.
    if (*count < 1 || std::int32_t(first) + *count - 1 > highest) fail(2);
}

// ---------------------------------------------------------------------------------------
// Power tables selected by table number and two index ranges.

constexpr int kPfbRecord = 244;
// With full ranges a table takes 242 reply bytes, so five take 14 + 5 * 242 = 1224.
constexpr int kPfbTablesPerRequest = 5;
// Five selection words, the table's number and 120 values, all shorts: 10 + 2 + 240 bytes.
constexpr int kPfbWriteData = 252;

// The argument is the position, counted from 1, of the selection word that was refused.
void selectionError(std::uint16_t field) { throw ErrObj(3, field, 0, 1); }

// Checks the selection, writing the defaults and the reduced selection bits back.
void checkSelection(const Handle& r, std::int16_t* w, short count) {
    // With the new protocol the selection goes out as the caller gave it, and only the count is
    // checked.
    if (ncdata::newProtocol(r)) {
        require(count >= 1, 2);
        return;
    }
    if (w[0] < 0 || w[0] > 7) selectionError(1);
    // Only the low four bits are kept, so a value such as 0x10 becomes 0 and is refused on the
    // next line.
    w[1] = static_cast<std::int16_t>(w[1] & 0xF);
    if (w[1] == 0) selectionError(2);
    // A start of -1 asks for the whole range, and the end the caller gave is ignored. This has to
    // come before the range tests, which would refuse -1.
    if (w[2] == -1) { w[2] = 0; w[3] = 7; }
    if (w[2] < 0 || w[2] > 7 || w[2] > w[3]) selectionError(3);
    if (w[3] < 0 || w[3] > 7) selectionError(4);
    if (w[4] == -1) { w[4] = 0; w[5] = 5; }
    if (w[4] < 0 || w[4] > 5 || w[4] > w[5]) selectionError(5);
    if (w[5] < 0 || w[5] > 5) selectionError(6);
    // The tables are numbered 0 to 7, so starting at 6 a count of 2 is accepted and a count of 3
    // fails.
    require(count >= 1 && w[0] + count <= 8, 2);
}

// An index range of a reply: within the records' ten places, else the reply is malformed.
struct IndexRange {
    int first, last;
    // Both ends are included; 0 to 7 is eight places.
    int size() const { return last - first + 1; }
};
// The two indexes later become offsets into the caller's record, so a reply outside 0 to 9 has to
// be stopped here. This also keeps both sizes between 1 and 10.
IndexRange replyRange(const BlockReader& b, int at) {
    const IndexRange x{b.i16(at), b.i16(at + 2)};
    if (x.first < 0 || x.first > x.last || x.last > 9) throw ErrObj(-17, 0, 0, 1);
    return x;
}

}  // namespace

// In these pairs the reader and writer use the same Table, which keeps the record layout equal in
// both directions. Each call makes one request, and the count comes back as what that request
// handled.
short body::cnc_rdpscdproc(Handle& r, short first, short* count, PscdprocRecord* rec) { return readTable(r, kProc, first, count, rec); }
short body::cnc_wrpscdproc(Handle& r, short first, short* count, PscdprocRecord* rec) { return writeTable(r, kProc, first, count, rec); }
short body::cnc_rdpscdpirc(Handle& r, short first, short* count, PscdpircRecord* rec) { return readTable(r, kPirc, first, count, rec); }
short body::cnc_wrpscdpirc(Handle& r, short first, short* count, PscdpircRecord* rec) { return writeTable(r, kPirc, first, count, rec); }
short body::cnc_rdpscdedge(Handle& r, short first, short* count, PscdedgeRecord* rec) { return readTable(r, kEdge, first, count, rec); }
short body::cnc_wrpscdedge(Handle& r, short first, short* count, PscdedgeRecord* rec) { return writeTable(r, kEdge, first, count, rec); }
short body::cnc_rdpscdslop(Handle& r, short first, short* count, PscdslopRecord* rec) { return readTable(r, kSlop, first, count, rec); }
short body::cnc_wrpscdslop(Handle& r, short first, short* count, PscdslopRecord* rec) { return writeTable(r, kSlop, first, count, rec); }

// The protocol decides how much of the record is filled: 36 bytes in the long form, 28 in the
// short one, where the rest keeps its former content.
short body::cnc_rdlcmddat(Handle& r, LcmddatRecord* rec) {
    return readItemRecord(r, 267, ncdata::newProtocol(r) ? kCmd2 : kCmd1, rec);
}
short body::cnc_rdlpwrdat(Handle& r, LpwrdatRecord* rec) { return readItemRecord(r, 266, kPwr, rec); }

// Describes the transfer in a RangeRead and lets readRange run it. The callbacks capture by
// reference, which is fine because readRange finishes before this function returns.
short body::cnc_rdpscdedge2(Handle& r, short first, short* count, Pscdedge2Record* rec) {
    requireLaserPath(r);
    require(count != nullptr && rec != nullptr, 2);
    checkEdge2(r, first, count);
    RangeRead s;
    s.first = first;
    s.last = std::int32_t(first) + *count - 1;
    // checkEdge2 allows 201 to 220 at most, which is 20 entries, so a valid range fits in one
    // request.
    s.perRequest = kEdge2PerRequest;
    s.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(cncRequest(r, 583, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n)));
    };
    s.count = [](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / kEdge2.wireSize); };
    s.record = RecordWriter(rec, std::int64_t(*count) * kEdge2.recordSize);
    s.itemBytes = kEdge2.recordSize;
    s.store = [](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        // The index counts within one reply, so the writer passed in is taken to start at that
        // reply's first entry.
        for (std::uint32_t i = 0; i < k; ++i)
            decode(kEdge2, reply.data, static_cast<int>(i) * kEdge2.wireSize, items, std::int64_t(i) * kEdge2.recordSize);
    };
    readRange(r, s);
    return 0;
}

short body::cnc_wrpscdedge2(Handle& r, short first, short* count, Pscdedge2Record* rec) {
    requireLaserPath(r);
    require(count != nullptr && rec != nullptr, 2);
    checkEdge2(r, first, count);
    const auto* in = reinterpret_cast<const std::uint8_t*>(rec);
    int remaining = *count, next = first, done = 0;
    // Each pass sends the next batch and adds what was taken. Since checkEdge2 limits the count to
    // 20, a valid call fits in one batch.
    while (remaining > 0) {
        const int n = std::min(remaining, kEdge2PerRequest);
        RequestBlock blk = cncRequest(r, 584, next, n, 0, 0, 0, static_cast<std::uint16_t>(n * kEdge2.wireSize));
        for (int i = 0; i < n; ++i)
            encode(kEdge2, in + std::int64_t(done + i) * kEdge2.recordSize, blk.data() + i * kEdge2.wireSize);
        PduBuffer pdu;
        requestOne(r, pdu, blk);
        const int taken = std::min<int>(BlockReader(pdu.checkedBlock(0)).u16(0), n);
        // The count tells the entries taken over every request.
        done += taken;
        *count = static_cast<short>(done);
        // A short take ends the write, since going on would leave a gap in the numbers.
        if (taken < n) break;
        next += n;
        remaining -= n;
    }
    return 0;
}

// Reads consecutive tables from w[0], up to five a request, and scatters each reply's compact
// arrays into fixed records by their index ranges.
short body::cnc_rdlppfbdt(Handle& r, LppfbdtSelect* select, short* count, LppfbdtRecord* rec) {
    requireLaserPath(r);
    require(select != nullptr && count != nullptr && rec != nullptr, 2);
    std::int16_t* w = select->word;
    checkSelection(r, w, *count);
    const int total = *count;
    RecordWriter out(rec, std::int64_t(total) * kPfbRecord);
    // A reply fills only the places inside its ranges, so the others must be zeroed first.
    // checkSelection has already refused counts below 1; a negative one would turn into a huge
    // size here.
    std::memset(rec, 0, static_cast<std::size_t>(total) * kPfbRecord);
    int remaining = total, table = w[0], n = std::min(total, kPfbTablesPerRequest), stored = 0;
    while (remaining > 0) {
        // For 7 tables the requests ask for 5 and then 2. If the first returned only 3, the next
        // would ask for the remaining 4, starting 3 tables further on.
        n = std::min(n, remaining);
        RequestBlock blk = cncRequest(r, 254, 0, 0, 0, 0, 0, 14);
        std::uint8_t* d = blk.data();
        putBe16(d, static_cast<std::uint16_t>(table));
        // The request data is 14 bytes: the table at 0, selection words 1 to 5 at offsets 2 to 10
        // and the number of tables at 12.
        for (int i = 1; i <= 5; ++i) putBe16(d + 2 * i, static_cast<std::uint16_t>(w[i]));
        putBe16(d + 12, static_cast<std::uint16_t>(n));
        PduBuffer pdu;
        requestOne(r, pdu, blk);
        BlockReader b(pdu.checkedBlock(0));
        const IndexRange r1 = replyRange(b, 4), r2 = replyRange(b, 8);
        const int announced = b.i16(12);
        if (announced < 0) throw ErrObj(-17, 0, 0, 1);
        // No more tables than were asked for; none at all ends the read.
        const int k = std::min(announced, n);
        if (k == 0) break;
        const int n1 = r1.size(), n2 = r2.size();
        // The reply groups its values by kind, not by table, so the offsets depend on the
        // announced number even when fewer tables are used. With 2 tables, n1 = 8 and n2 = 6, the
        // parts start at 14, 18, 50 and 74, and the reply ends at 266.
        const int numbersAt = 14, range1At = numbersAt + 2 * announced, range2At = range1At + 2 * announced * n1,
                  matrixAt = range2At + 2 * announced * n2;
        // Checked before any value is read, so that a reply too short for its own header fails as
        // a whole.
        if (b.size() < matrixAt + 2 * announced * n1 * n2) throw ErrObj(-17, 0, 0, 1);
        for (int t = 0; t < k; ++t) {
            const std::int64_t base = std::int64_t(stored + t) * kPfbRecord;
            out.i16(base, b.i16(numbersAt + 2 * t));
            // The reply holds only the selected indexes, and adding r1.first puts each one in its
            // own place: a range of 2 to 4 fills record offsets 8, 10 and 12.
            for (int i = 0; i < n1; ++i) out.i16(base + 4 + 2 * (r1.first + i), b.i16(range1At + 2 * (t * n1 + i)));
            for (int j = 0; j < n2; ++j) out.i16(base + 24 + 2 * (r2.first + j), b.i16(range2At + 2 * (t * n2 + j)));
            // The first range runs fastest. With n1 = 8 and n2 = 6, table 1 at j = 2, i = 3 is
            // value (6 + 2) * 8 + 3 = 67; if both ranges start at 0 it goes to record offset 44 +
            // 40 + 6 = 90.
            for (int j = 0; j < n2; ++j)
                for (int i = 0; i < n1; ++i)
                    out.i16(base + 44 + 20 * (r2.first + j) + 2 * (r1.first + i),
                            b.i16(matrixAt + 2 * ((t * n2 + j) * n1 + i)));
        }
        // All three advance by the tables received, not by those asked for, so a short reply
        // leaves no hole in the records.
        stored += k;
        table += k;
        remaining -= k;
    }
    return 0;
}

// Sends one table per request, so a failure part way leaves the earlier tables written.
short body::cnc_wrlppfbdt(Handle& r, LppfbdtSelect* select, short* count, LppfbdtRecord* rec) {
    requireLaserPath(r);
    require(select != nullptr && count != nullptr && rec != nullptr, 2);
    std::int16_t* w = select->word;
    checkSelection(r, w, *count);
    const int total = *count;
    for (int e = 0; e < total; ++e) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(rec) + std::int64_t(e) * kPfbRecord;
        // The table number is a request argument here, whereas the read carries it in the data;
        // that is why selection word 1 starts at data offset 0.
        RequestBlock blk = cncRequest(r, 255, w[0] + e, 0, 0, 0, 0, kPfbWriteData);
        std::uint8_t* d = blk.data();
        for (int i = 1; i <= 5; ++i) putBe16(d + 2 * (i - 1), static_cast<std::uint16_t>(w[i]));
        putBe16(d + 10, static_cast<std::uint16_t>(ncdata::callerI16(p, 0)));
        // Table values from record offset 4: ten, ten and the hundred of the matrix.
        for (int i = 0; i < 120; ++i) putBe16(d + 12 + 2 * i, static_cast<std::uint16_t>(ncdata::callerI16(p, 4 + 2 * i)));
        PduBuffer pdu;
        requestOne(r, pdu, blk);
        // The result is tested by hand so that the count can be set before checkedBlock raises the
        // error. It then holds the number of the refused table, not how many were written: with
        // w[0] = 2 and the third record refused it is 4.
        if (pdu.block(0).result() != 0) {
            *count = static_cast<short>(w[0] + e);
            pdu.checkedBlock(0);
        }
    }
    *count = static_cast<short>(total);
    return 0;
}
