// The axis-data protocol of protocol-3 controllers: up to four kinds of one data class for
// all axes or spindles, bracketed by two count requests, as 16-byte records; and the adapter
// that turns them into the 12-byte elements of the older readers.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/record_writer.h"
#include "state/state_api.h"
#include "core/traits.h"

using namespace core;

namespace state {
namespace {

constexpr int kRecord = 16;
constexpr int kElement = 12;
constexpr std::uint16_t kCmdCount = 164;

// Where records go: (t * n + k) * 16, n the count the caller passed in.
struct RecordGrid {
    RecordWriter out;
    // The stride stays the count the caller passed in, even when fewer axes come back. With room
    // for 8 and 3 returned, kind 1 still begins at record 8, byte 128.
    std::int64_t stride;
    void name(int t, int k, const std::uint8_t* name4) { out.bytes(at(t, k), name4, 4); }
    // Only the first two name bytes are written, so bytes 2 and 3 keep what the record held
    // before.
    void letter(int t, int k, char c) {
        out.u8(at(t, k), static_cast<std::uint8_t>(c));
        out.u8(at(t, k) + 1, 0);
    }
    void value(int t, int k, std::int32_t v, std::int16_t dec) {
        out.i32(at(t, k) + 4, v);
        out.i16(at(t, k) + 8, dec);
    }
    void unitFlag(int t, int k, std::int16_t unit, std::int16_t flag) {
        out.i16(at(t, k) + 10, unit);
        out.i16(at(t, k) + 12, flag);
    }
    std::int64_t at(int t, int k) const { return (t * stride + k) * kRecord; }
};

// Has to run before a reader builds its request, because each type then indexes a fixed table that
// has exactly highest + 1 entries.
void requireTypes(const std::int16_t* types, int count, int highest) {
    for (int t = 0; t < count; ++t) require(types[t] >= 0 && types[t] <= highest, 4);
}

// The two count blocks at first and last: the usable count, written back to the caller.
int usableCount(PduBuffer& pdu, int lastBlock, std::int16_t countIn) {
    int first = BlockReader(pdu.checkedBlock(0)).u16(0);
    int last = BlockReader(pdu.checkedBlock(lastBlock)).u16(0);
    // The smallest of the three counts wins: a caller's 8 with 5 in the first block and 4 in the
    // last gives 4. The result therefore never exceeds the room the caller declared.
    int n = countIn;
    if (first < n) n = first;
    if (last < n) n = last;
    return n;
}

std::int32_t magnitude(std::int32_t v) {
    // The most negative value has no positive twin; it saturates.
    if (v == INT32_MIN) return INT32_MAX;
    return v < 0 ? -v : v;
}

// Wraps the four bytes so that nameAt can return them by value. The temporary lives until the end
// of the full call expression, long enough for g.name to copy from it.
struct Name4 {
    std::uint8_t b[4];
};
Name4 nameAt(const BlockReader& b, int off) {
    Name4 n;
    b.bytes(off, n.b, 4);
    return n;
}

// Turns the caller's type, 0 to 17, into the first argument of command 38: type 4 asks for 11 and
// type 12 for 8. The unit, name and flag choices below test this mapped value, not the type.
constexpr std::uint16_t kPositionMap[18] = {0, 1, 2, 3, 11, 12, 13, 14, 15, 16, 17, 18, 8, 9, 10, 37, 38, 39};

void readPositions(Handle& r, const std::int16_t* types, int T, std::int16_t* axisCount, RecordGrid& g) {
    requireTypes(types, T, 17);
    PduBuffer pdu;
    // Replies are fetched by position, so this order is fixed: block 0 count, 1 names, 2 and 3
    // units, 4 flags, then T value blocks from 5, and the closing count at 5 + T. An added block
    // shifts every index after it.
    pdu.appendBlock(cncRequest(r, kCmdCount, 0));
    pdu.appendBlock(cncRequest(r, 137, -1));
    pdu.appendBlock(cncRequest(r, 136, 1));
    pdu.appendBlock(cncRequest(r, 136, 2));
    pdu.appendBlock(cncRequest(r, 163, 0, -1));
    for (int t = 0; t < T; ++t) pdu.appendBlock(cncRequest(r, 38, kPositionMap[types[t]], -1));
    pdu.appendBlock(cncRequest(r, kCmdCount, 0));
    r.transact(pdu, kTypeRequest);

    int n = usableCount(pdu, 5 + T, *axisCount);
    *axisCount = static_cast<std::int16_t>(n);
    // The count is already written back, so the caller sees zero while the records stay untouched.
    if (n <= 0) return;
    BlockReader names(pdu.checkedBlock(1)), units1(pdu.checkedBlock(2)), units2(pdu.checkedBlock(3)),
        flags(pdu.checkedBlock(4));
    for (int t = 0; t < T; ++t) {
        BlockReader pos(pdu.checkedBlock(5 + t));
        int p = kPositionMap[types[t]];
        for (int k = 0; k < n; ++k) {
            // A name entry is 16 bytes and holds several names. Mapped type 1 takes the one at
            // offset 8, type 2 the one at 12, the others the one at 4.
            g.name(t, k, nameAt(names, 16 * k + (p == 1 ? 8 : p == 2 ? 12 : 4)).b);
            // Each value entry is 8 bytes: the number in bytes 0 to 3 and its decimals in bytes 6
            // and 7.
            g.value(t, k, pos.i32(8 * k), pos.i16(8 * k + 6));
            // Each unit entry is a pair of 16-bit words. Mapped type 1 takes the second word of
            // the second unit block, 12 the second word of the first block, and the rest the first
            // word of the first block.
            std::uint16_t unit = p == 1 ? units2.u16(4 * k + 2) : p == 12 ? units1.u16(4 * k + 2) : units1.u16(4 * k);
            std::uint32_t w = flags.u32(4 * k);
            // The status bit moves to bit 0 and the higher bits are shifted down beside it; which
            // bits depends on the mapped type. For type 0, w = 0x12 gives 1 from bit 1 and 2 from
            // the shift by 3, so f is 3.
            std::uint32_t f = p == 1   ? (w & 1) | (w >> 11)
                              : p == 3 ? ((w >> 2) & 1) | (w >> 3)
                                       : ((w >> 1) & 1) | (w >> 3);
            g.unitFlag(t, k, static_cast<std::int16_t>(unit), static_cast<std::int16_t>(f & 0xFFFF));
        }
    }
}

void readServo(Handle& r, const std::int16_t* types, int T, std::int16_t* axisCount, RecordGrid& g) {
    requireTypes(types, T, 2);
    // Types 0 and 1 send the same request and differ only in the sign: a reply of -35 is stored as
    // 35 for type 0 and as -35 for type 1.
    static constexpr std::int32_t kKind[3] = {1, 1, 3};
    PduBuffer pdu;
    pdu.appendBlock(cncRequest(r, kCmdCount, 2));
    pdu.appendBlock(cncRequest(r, 137, 0));
    for (int t = 0; t < T; ++t) pdu.appendBlock(cncRequest(r, 86, kKind[types[t]]));
    pdu.appendBlock(cncRequest(r, kCmdCount, 2));
    r.transact(pdu, kTypeRequest);

    int n = usableCount(pdu, 2 + T, *axisCount);
    *axisCount = static_cast<std::int16_t>(n);
    if (n <= 0) return;
    BlockReader names(pdu.checkedBlock(1));
    for (int t = 0; t < T; ++t) {
        BlockReader v(pdu.checkedBlock(2 + t));
        for (int k = 0; k < n; ++k) {
            std::int32_t value = v.i32(8 * k);
            // Names are packed 4 bytes apart here, unlike the 16-byte entries of the position
            // reader.
            g.name(t, k, nameAt(names, 4 * k).b);
            g.value(t, k, types[t] == 0 ? magnitude(value) : value, v.i16(8 * k + 6));
            // The adapter below relies on 8 here: it turns 8 into 0 and any other unit into 1.
            g.unitFlag(t, k, kKind[types[t]] == 1 ? 8 : 9, 0);
        }
    }
}

void readSpindle(Handle& r, bool oneSpindle, const std::int16_t* types, int T, std::int16_t* axisCount,
                 RecordGrid& g) {
    requireTypes(types, T, 4);
    // With no spindle the call is refused with 6 before the data request is built.
    require(spindleCount(r) >= 1, 6);
    static constexpr std::int32_t kKind[5] = {4, 5, 3, 7, 6};
    // The same selector goes into the name request and each value request, and the count kind is
    // switched with it, so names, values and count describe the same set of spindles.
    const std::int32_t s = oneSpindle ? 1 : -1;
    const std::int32_t countKind = oneSpindle ? 3 : 1;
    PduBuffer pdu;
    pdu.appendBlock(cncRequest(r, kCmdCount, countKind));
    pdu.appendBlock(cncRequest(r, 138, s));
    for (int t = 0; t < T; ++t) pdu.appendBlock(cncRequest(r, 64, kKind[types[t]], s));
    pdu.appendBlock(cncRequest(r, kCmdCount, countKind));
    r.transact(pdu, kTypeRequest);

    int n = usableCount(pdu, 2 + T, *axisCount);
    *axisCount = static_cast<std::int16_t>(n);
    if (n <= 0) return;
    BlockReader names(pdu.checkedBlock(1));
    for (int t = 0; t < T; ++t) {
        BlockReader v(pdu.checkedBlock(2 + t));
        std::int32_t kind = kKind[types[t]];
        for (int k = 0; k < n; ++k) {
            g.name(t, k, nameAt(names, 4 * k).b);
            g.value(t, k, v.i32(8 * k), v.i16(8 * k + 6));
            // Kinds 4 and 6 come from types 0 and 4, which get unit 8; types 1 to 3 get 5.
            g.unitFlag(t, k, (kind == 4 || kind == 6) ? 8 : 5, 0);
        }
    }
}

void readSpeeds(Handle& r, const std::int16_t* types, int T, std::int16_t* axisCount, RecordGrid& g) {
    requireTypes(types, T, 2);
    // Here a type selects a whole command instead of an argument, and the switch below decodes by
    // that command.
    static constexpr std::uint16_t kCommand[3] = {36, 37, 165};
    PduBuffer pdu;
    pdu.appendBlock(cncRequest(r, kCmdCount, 3));
    pdu.appendBlock(cncRequest(r, 138, 1));
    pdu.appendBlock(cncRequest(r, 136, 3));
    pdu.appendBlock(cncRequest(r, 136, 4));
    for (int t = 0; t < T; ++t) pdu.appendBlock(cncRequest(r, kCommand[types[t]]));
    pdu.appendBlock(cncRequest(r, kCmdCount, 3));
    r.transact(pdu, kTypeRequest);

    // Speeds are one record per kind; the count only says whether a spindle is there.
    int spindles = usableCount(pdu, 4 + T, *axisCount);
    *axisCount = 1;
    BlockReader names(pdu.checkedBlock(1)), feedUnit(pdu.checkedBlock(2)), dwellUnit(pdu.checkedBlock(3));
    for (int t = 0; t < T; ++t) {
        BlockReader v(pdu.checkedBlock(4 + t));
        g.value(t, 0, v.i32(0), v.i16(6));
        // These are the defaults for command 37 when no spindle is counted. The other two commands
        // overwrite both letter and unit.
        g.letter(t, 0, 'S');
        g.unitFlag(t, 0, 5, 0);
        switch (kCommand[types[t]]) {
            case 36:
                g.letter(t, 0, 'F');
                g.unitFlag(t, 0, static_cast<std::int16_t>(feedUnit.u16(0)), 0);
                break;
            case 165:
                g.letter(t, 0, 'F');
                // Flag 2 marks a non-zero word at offset 8 of the reply; the adapter reads that
                // bit to choose between 'D' and 'J'.
                g.unitFlag(t, 0, static_cast<std::int16_t>(dwellUnit.u16(0)), v.u16(8) != 0 ? 2 : 0);
                break;
            default:
                if (spindles >= 1) {
                    // The real name replaces all four name bytes, the 'S' included, and flag 1
                    // tells the caller that it did.
                    g.name(t, 0, nameAt(names, 0).b);
                    g.unitFlag(t, 0, 5, 1);
                }
        }
    }
}

}  // namespace

void rdAxisData(Handle& r, std::int16_t cls, const std::int16_t* types, std::int16_t typeCount,
                std::int16_t* axisCount, AxisDataRecord* records) {
    require(axisCount != nullptr, 2);
    require(*axisCount >= 1, 2);
    require(typeCount >= 1 && typeCount <= 4, 4);
    require(cls >= 1 && cls <= 5, 3);
    require(types != nullptr && records != nullptr, 2);
    // Taken before the readers run, because they overwrite *axisCount, and both the grid's stride
    // and the size of the output depend on the original value.
    const std::int64_t n = *axisCount;
    RecordGrid g{RecordWriter(records, typeCount * n * kRecord), n};
    switch (cls) {
        case 1: readPositions(r, types, typeCount, axisCount, g); break;
        case 2: readServo(r, types, typeCount, axisCount, g); break;
        case 3: readSpindle(r, false, types, typeCount, axisCount, g); break;
        case 4: readSpindle(r, true, types, typeCount, axisCount, g); break;
        default: readSpeeds(r, types, typeCount, axisCount, g); break;
    }
}

void rdAxisDataElem(Handle& r, std::int16_t cls, const std::int16_t* types, int L, std::int16_t selector,
                    std::int16_t* axisCount, void* elements) {
    // A selector of -1 reads all L kinds; otherwise it is the index of the single kind to read.
    require(selector == -1 || (selector >= 0 && selector < L), 4);
    require(axisCount != nullptr && elements != nullptr, 2);
    const std::int64_t nIn = *axisCount > 0 ? *axisCount : 0;
    const int first = selector == -1 ? 0 : selector;
    const int selected = selector == -1 ? L : 1;
    // At least one record per kind is allocated even for a count below 1, which rdAxisData then
    // refuses.
    std::vector<AxisDataRecord> temp(static_cast<std::size_t>(selected * (nIn > 0 ? nIn : 1)));
    rdAxisData(r, cls, types + first, static_cast<std::int16_t>(selected), axisCount, temp.data());

    const int returned = *axisCount < nIn ? *axisCount : static_cast<int>(nIn);
    // The room covers all L kinds even when one is selected, since that kind keeps its own column
    // and the others are left as they were.
    RecordWriter out(elements, nIn * L * kElement);
    for (int s = 0; s < selected; ++s) {
        const int j = first + s;
        for (int k = 0; k < returned; ++k) {
            const AxisDataRecord& rec = temp[static_cast<std::size_t>(s * nIn + k)];
            // Records run kind by kind, elements axis by axis. With L = 4, axis 2 of kind 1 goes
            // to element 2 * 4 + 1 = 9, byte 108.
            const std::int64_t at = (k * std::int64_t(L) + j) * kElement;
            out.i32(at, rec.data);
            out.i16(at + 4, rec.decimals);
            std::int16_t unit = rec.unit;
            if (cls == 2 || cls == 3 || cls == 4) unit = rec.unit != 8 ? 1 : 0;
            // Shifts the speed units to the older numbering, so the spindle speed's 5 becomes 2.
            if (cls == 5) unit = static_cast<std::int16_t>(rec.unit - 3);
            out.i16(at + 6, unit);
            if (cls == 1) {
                out.i16(at + 8, static_cast<std::int16_t>(rec.flag & 1));
                out.u8(at + 10, static_cast<std::uint8_t>(rec.name[0]));
                out.u8(at + 11, static_cast<std::uint8_t>(rec.name[1]));
            } else if (cls == 5 && types[j] == 2) {
                out.i16(at + 8, rec.flag);
                out.u8(at + 10, (rec.flag & 2) ? 'D' : 'J');
                out.u8(at + 11, 'F');
            } else if (cls == 5) {
                out.i16(at + 8, static_cast<std::int16_t>(rec.flag & 1));
                out.u8(at + 10, static_cast<std::uint8_t>(rec.name[0]));
                out.u8(at + 11, static_cast<std::uint8_t>(rec.name[1]));
            } else {
                // Classes 2 to 4 have no flag, so three name bytes start at offset 8 and byte 11
                // is not written.
                out.bytes(at + 8, rec.name, 3);
            }
        }
    }
}

}  // namespace state

short body::cnc_rdaxisdata(Handle& r, short cls, short* types, short typeCount, short* axisCount,
                          AxisDataRecord* records) {
    require(generationOf(r) == Generation::New, 1);
    state::rdAxisData(r, cls, types, typeCount, axisCount, records);
    return 0;
}

short body::cnc_rdjogdrun(Handle& r, short, SpeedElement* elem) {
    static const std::int16_t kList[1] = {2};
    // The reader writes the count back, so it needs a variable, but the caller never sees it.
    std::int16_t one = 1;
    state::rdAxisDataElem(r, 5, kList, 1, 0, &one, elem);
    return 0;
}
