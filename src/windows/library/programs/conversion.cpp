// Program conversion: the controller turns a program into an internal form before running
// it. Thin requests that start it, select and link its data, read its information, alarms,
// comment and table states and set its stop time; and the conversion program's download
// through the program transfer.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "core/wire_real.h"
#include "programs/layout.h"

using namespace core;

namespace {

// Every request in these functions goes out as a single block, and block 0 of its reply is checked
// before any value is read. Fixed records are described by tables of field groups, and one decoder
// walks a table to copy the reply into the caller's memory. Short replies such as the alarms and
// the stop time are picked apart directly at fixed offsets. The download calls take a handle
// number instead of a Handle and keep no state here, so start, data and end depend on the transfer
// functions they forward to.
constexpr std::uint16_t kCmdStart = 468;
constexpr std::uint16_t kCmdInfo = 469;
constexpr std::uint16_t kCmdAlarm = 470;
constexpr std::uint16_t kCmdAxisTable = 471;
constexpr std::uint16_t kCmdSpindleTable = 472;
constexpr std::uint16_t kCmdAxisFunctionTable = 473;
constexpr std::uint16_t kCmdExeDistAlarm = 474;
constexpr std::uint16_t kCmdClear = 517;
constexpr std::uint16_t kCmdLink = 518;
constexpr std::uint16_t kCmdComment = 565;
constexpr std::uint16_t kCmdSelectData = 566;
constexpr std::uint16_t kCmdLink2 = 567;
constexpr std::uint16_t kCmdInfo2 = 568;
constexpr std::uint16_t kCmdSelectType = 569;
constexpr std::uint16_t kCmdReadStopTime = 634;
constexpr std::uint16_t kCmdWriteStopTime = 635;

constexpr std::uint16_t kConversionProgram = 0x8008;
// The caller's start array must hold this many words; they fill 20 bytes of request data.
constexpr int kStartWords = 10;
constexpr int kAlarmText = 256;

using programs::Field;
using programs::Group;

// The records as groups of like fields; on the wire as in the caller's memory.
constexpr Group kInfo2[] = {{Field::U16, 10}, {Field::U16, 10}, {Field::U32, 10},
                            {Field::U32, 10}, {Field::U16, 10}, {Field::U16, 10}};
// Packed size 4 * 8 + 7 * 2 = 46 bytes: the doubles start at 0, the words at 32.
constexpr Group kAxisTable[] = {{Field::F64, 4}, {Field::U16, 7}};
// 32 + 12 + 10 + 1 = 55 bytes, with the single byte last at offset 54.
constexpr Group kSpindleTable[] = {{Field::F64, 4}, {Field::U32, 3}, {Field::U16, 5}, {Field::U8, 1}};
constexpr Group kAxisFunctionTable[] = {{Field::F64, 3}, {Field::U32, 3}, {Field::U16, 8}};
// Raw groups count bytes and are copied without reordering: the text parts start at 4 and 8, and
// the record ends at 328.
constexpr Group kComment[] = {{Field::U32, 1}, {Field::Raw, 4}, {Field::Raw, 320}};

// The caller supplies the buffer and must keep it alive while it uses the returned reader.
BlockReader exchange(Handle& r, PduBuffer& pdu, std::uint16_t command, std::int32_t a1 = 0, std::int32_t a2 = 0) {
    requestOne(r, pdu, cncRequest(r, command, a1, a2));
    return BlockReader(pdu.checkedBlock(0));
}

// The reader is dropped because only the check inside exchange matters; 0 is returned whenever
// exchange comes back normally.
short thin(Handle& r, std::uint16_t command, std::int32_t a1 = 0) {
    PduBuffer pdu;
    exchange(r, pdu, command, a1);
    return 0;
}

// N is deduced from the table, so the group count cannot drift from the layout when a table is
// edited.
template <std::size_t N>
short readRecord(Handle& r, std::uint16_t command, void* out, const Group (&layout)[N], std::int32_t a1 = 0,
                 std::int32_t a2 = 0) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = exchange(r, pdu, command, a1, a2);
    // The bound is the sum of the fields, not the size of the caller's struct, so padding behind
    // the last field is not written.
    RecordWriter w(out, programs::layoutSize(layout, N));
    programs::decodeLayout(b, 0, w, layout, N);
    return 0;
}

// A text of the alarm reply up to and including its NUL, at most the field; what follows it
// in the caller's buffer stays as it was.
void copyText(const BlockReader& b, int at, char* out) {
    char field[kAlarmText];
    b.bytes(at, field, kAlarmText);
    // A 5-character text copies 6 bytes; a field with no NUL copies all 256 and adds no
    // terminator.
    const std::size_t n = strnlen(field, kAlarmText);
    std::memcpy(out, field, n < kAlarmText ? n + 1 : n);
}

}  // namespace

namespace programs {

int fieldSize(Field f) {
    switch (f) {
        case Field::U8:
        case Field::Raw: return 1;
        case Field::U16: return 2;
        case Field::U32: return 4;
        // F64 lands here, as it does in the default branch of decodeLayout; a new field kind needs
        // its own case in both switches.
        default: return 8;
    }
}

std::int64_t layoutSize(const Group* layout, std::size_t n) {
    std::int64_t size = 0;
    for (std::size_t i = 0; i < n; ++i) size += std::int64_t(fieldSize(layout[i].field)) * layout[i].count;
    return size;
}

// One running offset serves both sides, so wire and record must have the same packed layout; at
// shifts only the wire side. The result is the number of bytes covered, without at.
int decodeLayout(const BlockReader& b, int at, RecordWriter& out, const Group* layout, std::size_t n) {
    std::int64_t off = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Group& g = layout[i];
        if (g.field == Field::Raw) {
            std::uint8_t raw[512];
            // Copied in pieces of at most 512 bytes: a count of 320 takes one pass, 600 would take
            // 512 and then 88.
            for (int done = 0; done < g.count; done += static_cast<int>(sizeof raw)) {
                const int k = g.count - done < static_cast<int>(sizeof raw) ? g.count - done : static_cast<int>(sizeof raw);
                b.bytes(at + static_cast<int>(off) + done, raw, k);
                out.bytes(off + done, raw, k);
            }
            // The offset moves once for the whole group, since the inner loop used absolute
            // positions from its start.
            off += g.count;
            continue;
        }
        // The offset advances with each element and carries into the next group: the third word of
        // kAxisTable is at 32 + 2 * 2 = 36.
        for (int k = 0; k < g.count; ++k, off += fieldSize(g.field)) {
            const int w = at + static_cast<int>(off);
            switch (g.field) {
                case Field::U8: out.u8(off, b.u8(w)); break;
                case Field::U16: out.u16(off, b.u16(w)); break;
                case Field::U32: out.u32(off, b.u32(w)); break;
                default: {
                    std::uint8_t wire[8];
                    b.bytes(w, wire, 8);
                    // The wire bytes become a host double first, and its memory image is then
                    // stored as it stands.
                    const double v = ntohDouble(wire);
                    out.bytes(off, &v, 8);
                }
            }
        }
    }
    return static_cast<int>(off);
}

}  // namespace programs

short body::cnc_startptcnv(Handle& r, const unsigned short* values) {
    require(values != nullptr, 2);
    RequestBlock block = cncRequest(r, kCmdStart, 0, 0, 0, 0, 0, 2 * kStartWords);
    for (int i = 0; i < kStartWords; ++i) putBe16(block.data() + 2 * i, values[i]);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    // Called for its check alone; the reply data is not used.
    pdu.checkedBlock(0);
    return 0;
}

// Reply bytes 0-19, 20-59 and 60-79 into the three arrays.
short body::cnc_rdptcnvinfo(Handle& r, unsigned short* first, std::uint32_t* second, unsigned short* third) {
    require(first != nullptr && second != nullptr && third != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = exchange(r, pdu, kCmdInfo);
    constexpr Group words[] = {{Field::U16, 10}};
    constexpr Group longs[] = {{Field::U32, 10}};
    // Each array has its own writer starting at 0, while the decode calls below pass the wire
    // offsets 0, 20 and 60.
    RecordWriter w1(first, 20), w2(second, 40), w3(third, 20);
    programs::decodeLayout(b, 0, w1, words, 1);
    programs::decodeLayout(b, 20, w2, longs, 1);
    programs::decodeLayout(b, 60, w3, words, 1);
    return 0;
}

short body::cnc_rdptcnvalm(Handle& r, std::uint32_t* alarm, char* text1, char* text2) {
    require(alarm != nullptr && text1 != nullptr && text2 != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = exchange(r, pdu, kCmdAlarm);
    *alarm = b.u32(0);
    copyText(b, 4, text1);
    // The second text starts at 4 + 256 = 260, whatever the length of the first.
    copyText(b, 4 + kAlarmText, text2);
    return 0;
}

short body::cnc_rdptaxitablestatus(Handle& r, unsigned short a, unsigned short b, PtAxisTable* out) {
    return readRecord(r, kCmdAxisTable, out, kAxisTable, widen(a), widen(b));
}
short body::cnc_rdptsptablestatus(Handle& r, unsigned short a, unsigned short b, PtSpindleTable* out) {
    return readRecord(r, kCmdSpindleTable, out, kSpindleTable, widen(a), widen(b));
}
short body::cnc_rdptaxfunctablestatus(Handle& r, unsigned short a, PtAxisFunctionTable* out) {
    return readRecord(r, kCmdAxisFunctionTable, out, kAxisFunctionTable, widen(a));
}
short body::cnc_rdptcnvinfo2(Handle& r, PtConvInfo2* out) { return readRecord(r, kCmdInfo2, out, kInfo2); }
short body::cnc_rdptcomment(Handle& r, PtComment* out) { return readRecord(r, kCmdComment, out, kComment); }

short body::cnc_rdptexedistalm(Handle& r, std::uint32_t* alarm) {
    require(alarm != nullptr, 2);
    PduBuffer pdu;
    *alarm = exchange(r, pdu, kCmdExeDistAlarm).u32(0);
    return 0;
}

// These five differ only in command and argument; those without an argument send 0.
short body::cnc_clrptdata(Handle& r) { return thin(r, kCmdClear); }
short body::cnc_ptlink(Handle& r, short a) { return thin(r, kCmdLink, widen(a)); }
short body::cnc_slctptdata(Handle& r, short a) { return thin(r, kCmdSelectData, widen(a)); }
short body::cnc_ptlink2(Handle& r) { return thin(r, kCmdLink2); }
short body::cnc_slctpttype(Handle& r, short a) { return thin(r, kCmdSelectType, widen(a)); }

short body::cnc_rdptstoptime(Handle& r, double* value) {
    require(value != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = exchange(r, pdu, kCmdReadStopTime);
    std::uint8_t wire[8];
    b.bytes(0, wire, 8);
    *value = ntohDouble(wire);
    return 0;
}

short body::cnc_wrptstoptime(Handle& r, double value) {
    // Reserves 8 data bytes, exactly what the converted double fills.
    RequestBlock block = cncRequest(r, kCmdWriteStopTime, 0, 0, 0, 0, 0, 8);
    htonDouble(value, block.data());
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

// The conversion program goes down as a transfer of its own data type, started by the
// transfer's start worker ("N:" names no program); data and end are the download's.
short body::cnc_ptdwnstart(unsigned short h) { return ::cnc_dwnstart3_f(h, kConversionProgram, "N:", nullptr); }
// Data and end use the same numbered form of the transfer calls, and their results go back to the
// caller unmapped.
short body::cnc_ptdownload(unsigned short h, long* length, const char* data) { return ::cnc_download4(h, length, data); }
short body::cnc_ptdwnend(unsigned short h) { return ::cnc_dwnend4(h); }
