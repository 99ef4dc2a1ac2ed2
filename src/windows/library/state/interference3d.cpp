// Three-dimensional interference check: start, end, machine stop, the program it works on,
// and its data: the objects under check (command 608) and, when the controller flags more,
// the interferences it found (command 609), filed into the caller's arrays by one worker.
#include <cstdint>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/reader.h"
#include "core/record_writer.h"
#include "core/traits.h"

using namespace core;

namespace {

constexpr int kShapes = 10;
constexpr int kObjectsAt = 8;          // reply data offset of the first object
constexpr int kShapeWire = 60;         // 15 words
constexpr int kAxisWire = 28;
constexpr int kShapeWords = 15;
constexpr std::uint32_t kShapeBit6 = 0x40;
constexpr int kInterferenceWire = 64;  // 16 words
constexpr int kGroupedBytes = 60;
constexpr int kListBytes = 64;
constexpr std::int32_t kListArgument = 45;
constexpr std::uint16_t kNoList = 0xFFFF;  // a list limit of -1: the list is not read
constexpr int kStopValues = 20;
constexpr int kProgramValues = 4;
constexpr int kProgramInfoBytes = 242;

// The object record by axis width: the head, then ten shapes of 15 words, an entry count
// and one 24-byte slot per axis.
struct ObjectLayout {
    int axes;
    std::int64_t shapeBytes() const { return 64 + 24 * static_cast<std::int64_t>(axes); }
    std::int64_t recordBytes() const { return 4 + kShapes * shapeBytes(); }
    std::int64_t shapeAt(int k) const { return 4 + k * shapeBytes(); }
    std::int64_t slotAt(int k, int slot) const { return shapeAt(k) + 64 + 24 * static_cast<std::int64_t>(slot); }
};
constexpr ObjectLayout kLayouts[] = {{32}, {48}};

// The width is the controller's maximum axis count; a record for any other has no layout.
const ObjectLayout& layoutOf(const Handle& r) {
    for (const auto& l : kLayouts)
        if (l.axes == maxAxisCount(r)) return l;
    throw ErrObj(-7, 0, 0, 1);
}

enum class List { None, Grouped, Plain };

// The four readers differ only in these points.
struct Variant {
    std::int32_t number;  // argument 1 of 608
    List list;
    bool keepBit6;        // shape word 0 as the controller sent it
    bool failOnFirst5;    // a first result 5 fails the call once everything is filed
};
constexpr Variant kPlain{0, List::None, false, false};
constexpr Variant kGrouped{1, List::Grouped, false, false};
constexpr Variant kGroupedAll{2, List::Grouped, true, true};
constexpr Variant kListed{3, List::Plain, false, true};

void malformed() { throw ErrObj(-17, 0, 0, 1); }

// Objects of the 608 reply into the caller's records, at most room of them; returns how
// many were filed. The whole reply is checked before anything is written: behind the head,
// a shape count above ten, an empty object size, or an axis entry naming a shape or slot
// the record does not have is refused.
std::uint32_t fileObjects(const BlockReader& data, const ObjectLayout& lay, const Variant& v,
                          std::uint32_t room, RecordWriter records) {
    const int shapes = data.u16(0);
    const int axes = data.u16(2);
    const std::int64_t objectBytes = std::int64_t(shapes) * kShapeWire + std::int64_t(axes) * kAxisWire;
    const bool carries = data.size() > kObjectsAt;
    if (carries && (objectBytes == 0 || shapes > kShapes)) malformed();
    const std::int64_t carried = carries ? (data.size() - kObjectsAt) / objectBytes : 0;
    const std::uint32_t objects = carried < room ? static_cast<std::uint32_t>(carried) : room;

    auto axisAt = [&](std::uint32_t o, int j) {
        return static_cast<int>(kObjectsAt + o * objectBytes + std::int64_t(shapes) * kShapeWire +
                                std::int64_t(j) * kAxisWire);
    };
    for (std::uint32_t o = 0; o < objects; ++o)
        for (int j = 0; j < axes; ++j) {
            const int at = axisAt(o, j);
            if (data.u16(at) >= kShapes || data.u16(at + 2) >= lay.axes) malformed();
        }

    for (std::uint32_t o = 0; o < objects; ++o) {
        RecordWriter rec = records.window(o * lay.recordBytes(), lay.recordBytes());
        const int from = static_cast<int>(kObjectsAt + o * objectBytes);
        rec.i32(0, shapes);
        for (int k = 0; k < kShapes; ++k) rec.i32(lay.shapeAt(k) + 4 * kShapeWords, 0);
        for (int k = 0; k < shapes; ++k)
            for (int w = 0; w < kShapeWords; ++w) {
                std::uint32_t word = data.u32(from + k * kShapeWire + 4 * w);
                if (w == 0 && !v.keepBit6) word &= ~kShapeBit6;
                rec.u32(lay.shapeAt(k) + 4 * w, word);
            }
        for (int j = 0; j < axes; ++j) {
            const int at = axisAt(o, j);
            const int k = data.u16(at);
            const std::int64_t slot = lay.slotAt(k, data.u16(at + 2));
            rec.u16(slot + 0, data.u16(at + 4));
            rec.u16(slot + 2, data.u16(at + 6));
            rec.u32(slot + 4, data.u32(at + 8));
            rec.u32(slot + 8, data.u32(at + 12));
            rec.u16(slot + 12, data.u16(at + 16));
            rec.u16(slot + 14, data.u16(at + 18));
            rec.u32(slot + 16, data.u32(at + 20));
            rec.u16(slot + 20, data.u16(at + 24));
            rec.u16(slot + 22, data.u16(at + 26));
            const std::int64_t entries = lay.shapeAt(k) + 4 * kShapeWords;
            rec.i32(entries, rec.getI32(entries) + 1);
        }
    }
    return objects;
}

// Where the interferences go: the caller's counters, the limit each may reach, the array.
struct ListTarget {
    unsigned short* counters;  // ten (grouped) or one (plain)
    std::uint32_t limit;
    RecordWriter items;
};

void tooMany() { throw ErrObj(5, 1, 0, 1); }

// Interferences of the 609 reply, filed by group or one after the other. A group the
// counters do not have is refused before anything is filed; a full group or list ends the
// call with what came before it filed.
void fileInterferences(const BlockReader& data, List list, ListTarget& t) {
    const int n = data.size() / kInterferenceWire;
    if (list == List::Grouped)
        for (int i = 0; i < n; ++i)
            if (data.u32(i * kInterferenceWire) >= static_cast<std::uint32_t>(kShapes)) malformed();
    for (int i = 0; i < n; ++i) {
        const int at = i * kInterferenceWire;
        if (list == List::Grouped) {
            const std::uint32_t g = data.u32(at);
            if (t.counters[g] >= t.limit) tooMany();
            const std::int64_t item = (std::int64_t(g) * t.limit + t.counters[g]) * kGroupedBytes;
            for (int w = 0; w < 11; ++w) t.items.u32(item + 4 * w, data.u32(at + 4 + 4 * w));
            t.items.i32(item + 44, i + 1);
            for (int w = 0; w < 3; ++w) t.items.u32(item + 48 + 4 * w, data.u32(at + 52 + 4 * w));
            ++t.counters[g];
        } else {
            if (t.counters[0] >= t.limit) tooMany();
            const std::int64_t item = std::int64_t(t.counters[0]) * kListBytes;
            t.items.u32(item, data.u32(at) + 1);
            for (int w = 1; w < 16; ++w) t.items.u32(item + 4 * w, data.u32(at + 4 * w));
            ++t.counters[0];
        }
    }
}

// The readers' shared worker. count is the caller's object count (in/out), or null for the
// readers of one object.
short readData(Handle& r, const Variant& v, std::uint32_t* count, void* records, unsigned short* counters,
               void* interferences) {
    std::uint32_t one = 1;
    if (count == nullptr) count = &one;
    require(static_cast<std::int32_t>(*count) > 0, 3);
    require(records != nullptr, 2);
    ListTarget t{counters, 0, RecordWriter(nullptr, 0)};
    if (v.list == List::Grouped) {
        require(counters != nullptr, 2);
        t.limit = counters[0];
        require(t.limit >= 1, 3);
        for (int g = 1; g < kShapes; ++g) require(counters[g] == t.limit, 3);
        require(interferences != nullptr, 2);
        t.items = RecordWriter(interferences, std::int64_t(kShapes) * t.limit * kGroupedBytes);
    } else if (v.list == List::Plain) {
        require(counters != nullptr, 2);
        t.limit = counters[0];
        require(t.limit == kNoList || interferences != nullptr, 2);
        if (t.limit != kNoList) t.items = RecordWriter(interferences, std::int64_t(t.limit) * kListBytes);
    }
    const ObjectLayout& lay = layoutOf(r);
    if (v.list == List::Grouped)
        for (int g = 0; g < kShapes; ++g) counters[g] = 0;
    else if (v.list == List::Plain)
        counters[0] = 0;

    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 608, v.number, static_cast<std::int32_t>(*count)));
    const std::int16_t first = pdu.result(0);
    if (first != 0 && first != 5) pdu.checkedBlock(0);
    const ErrObj firstError(first, pdu.detail1(0), pdu.detail2(0), 1);
    const BlockReader objects(pdu.block(0));
    const std::uint32_t room = *count;
    *count = fileObjects(objects, lay, v, room, RecordWriter(records, std::int64_t(room) * lay.recordBytes()));
    const bool more = objects.u16(4) == 1;

    if (v.list == List::None) return 0;
    if (v.list == List::Plain && t.limit == kNoList) {
        if (first != 0) throw firstError;
        return 0;
    }
    if (more) {
        requestOne(r, pdu, cncRequest(r, 609, kListArgument));
        const std::int16_t res = pdu.result(0);
        const std::uint16_t d1 = pdu.detail1(0);
        if (res != 0 && !(res == 5 && d1 != 1 && d1 != 2)) pdu.checkedBlock(0);
        fileInterferences(BlockReader(pdu.block(0)), v.list, t);
    }
    if (first == 5 && v.failOnFirst5) throw firstError;
    return 0;
}

short command(Handle& r, std::uint16_t cmd, std::int32_t a1 = 0, std::int32_t a2 = 0) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, cmd, a1, a2));
    pdu.checkedBlock(0);
    return 0;
}

// A request carrying the caller's 32-bit values, big-endian.
RequestBlock withValues(const Handle& r, std::uint16_t cmd, const std::int32_t* values, int n) {
    RequestBlock block = cncRequest(r, cmd);
    for (int i = 0; i < n; ++i) putBe32(block.data() + 4 * i, static_cast<std::uint32_t>(values[i]));
    block.addData(4 * n);
    return block;
}

}  // namespace

short body::cnc_3dchk_rddata(Handle& r, void* object) { return readData(r, kPlain, nullptr, object, nullptr, nullptr); }

short body::cnc_3dchk_rddata2(Handle& r, void* object, unsigned short* counters, Chk3dInterference* found) {
    return readData(r, kGrouped, nullptr, object, counters, found);
}

short body::cnc_3dchk_rddata3(Handle& r, uint32_t* count, void* objects, unsigned short* counters,
                              Chk3dInterference* found) {
    require(count != nullptr, 2);
    return readData(r, kGroupedAll, count, objects, counters, found);
}

short body::cnc_3dchk_rddata4(Handle& r, uint32_t* count, void* objects, unsigned short* counter,
                              Chk3dInterferenceItem* found) {
    require(count != nullptr, 2);
    return readData(r, kListed, count, objects, counter, found);
}

short body::cnc_3dchk_start(Handle& r, short first, short second) {
    return command(r, 606, widen(first), widen(second));
}
short body::cnc_3dchk_start2(Handle& r) { return command(r, 607); }
short body::cnc_3dchk_end(Handle& r) { return command(r, 612); }

short body::cnc_3dchk_mchn_stop(Handle& r, const int32_t* values) {
    require(values != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, withValues(r, 611, values, kStopValues));
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_3dchk_getprginfo(Handle& r, const int32_t* values, Chk3dProgramInfo* info, uint32_t* word) {
    require(values != nullptr && info != nullptr && word != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, withValues(r, 610, values, kProgramValues));
    const BlockReader data(pdu.checkedBlock(0));
    *word = data.u32(0);
    data.bytes(4, info->data, kProgramInfoBytes);
    return 0;
}
