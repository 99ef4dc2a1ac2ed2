// Actual feed and spindle speed, per-spindle data, the speed elements with units and names,
// and the servo and spindle load meters, each with one reader per controller generation.
#include <cstdint>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/pmc_request.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "state/readers.h"
#include "state/state_api.h"

using namespace core;

namespace state {
namespace {

// Bytes in one speed or load element. SpeedGrid fills all twelve; LoadGrid writes eleven, leaving
// the byte after the name as the caller had it.
constexpr int kElement = 12;
// Bytes in one value entry of a reply: the value sits at offset 0 and, for the meters, its decimal
// places at offset 6.
constexpr int kValueEntry = 8;

// Clamps to the 32-bit range instead of wrapping, so a scaled product of 3000000000 is reported as
// 2147483647.
std::int32_t saturate(std::int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}
// Widens before negating, because negating INT32_MIN in 32 bits overflows; here it gives
// 2147483648.
std::int64_t magnitude64(std::int32_t v) { return v < 0 ? -std::int64_t(v) : std::int64_t(v); }


// ---- Bare values ----

short readBare(Handle& r, std::uint16_t command, ActualValue* out) {
    // Tested before the exchange, so a null record costs no request.
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, command));
    // The value goes to offset 4; the record's first four bytes are not written here.
    RecordWriter(out, sizeof *out).i32(4, BlockReader(pdu.checkedBlock(0)).i32(0));
    return 0;
}

// ---- Spindle data: command 64 (kind, spindle), one value per spindle ----

// wide: each value the reply word's low 16 bits sign-extended into 32 bits; else 16 bits.
struct SpindleShape {
    // 4 selects 32-bit slots; any other width is written as 16-bit slots.
    int valueWidth;
    std::int64_t recordSize;
};
constexpr SpindleShape kData4{4, sizeof(SpindleData4)};
constexpr SpindleShape kData2{2, sizeof(SpindleData2)};

struct SpindleRequest {
    std::int32_t kind;
    std::int16_t spindle;
};

// The older form: one block, bounded by the path's spindle count.
int spindleOld(Handle& r, const SpindleRequest& q, PduBuffer& pdu) {
    // The spindle was already held against the path's limit by readSpindleData, so no count is
    // fetched here. The returned 0 is the index of the reply block that holds the values.
    requestOne(r, pdu, cncRequest(r, 64, q.kind, widen(q.spindle)));
    return 0;
}
// Protocol 3 or later: the block bracketed by two spindle counts, tested after the exchange.
int spindleCounted(Handle& r, const SpindleRequest& q, PduBuffer& pdu) {
    // All three blocks travel in one exchange, with the values in the middle, so a count that
    // changes around the read shows as a difference between blocks 0 and 2.
    pdu.init();
    pdu.appendBlock(cncRequest(r, 164, 1));
    pdu.appendBlock(cncRequest(r, 64, q.kind, widen(q.spindle)));
    pdu.appendBlock(cncRequest(r, 164, 1));
    r.transact(pdu, kTypeRequest);
    const int first = BlockReader(pdu.checkedBlock(0)).u16(0);
    const int last = BlockReader(pdu.checkedBlock(2)).u16(0);
    // The smaller count decides: with 4 before and 3 after, spindle 4 is refused with 3 although
    // the first count allowed it.
    const int n = first < last ? first : last;
    require(n >= 1, 6);
    // Only the upper bound is tested; a zero or negative spindle passes and has already gone out
    // in the request.
    require(q.spindle <= n, 3);
    // The values are in block 1, behind the first count.
    return 1;
}
using SpindleExchange = int (*)(Handle&, const SpindleRequest&, PduBuffer&);
// Both exchanges return the index of their value block, which lets readSpindleData decode either
// reply with the same code.
const ByGeneration<SpindleExchange> kSpindleExchange{.standard = spindleOld, .newer = spindleCounted, .hasNewer = true};

// Checks the arguments, lets the generation's exchange fetch the reply, then unpacks as many
// entries as both the reply and the path's spindle limit allow. Slots beyond that number are left
// untouched.
short readSpindleData(Handle& r, std::int32_t kind, std::int16_t spindle, void* rec, const SpindleShape& shape) {
    require(rec != nullptr, 2);
    require(spindle <= pathSpindleLimit(r), 3);
    PduBuffer pdu;
    const int block = kSpindleExchange.pick(r)(r, SpindleRequest{kind, spindle}, pdu);
    BlockReader b(pdu.checkedBlock(block));
    // Integer division drops an incomplete last entry: 20 bytes count as 2 entries.
    int c = b.size() / kValueEntry;
    if (c > pathSpindleLimit(r)) c = pathSpindleLimit(r);
    RecordWriter out(rec, shape.recordSize);
    for (int k = 0; k < c; ++k) {
        // The upper half of the word is discarded before the sign is extended, so 0x0000FFFF
        // becomes -1 and not 65535.
        const std::int16_t low = static_cast<std::int16_t>(b.u32(kValueEntry * k) & 0xFFFF);
        if (shape.valueWidth == 4)
            out.i32(4 + 4 * k, low);
        else
            out.i16(4 + 2 * k, low);
    }
    // Echoes the spindle the caller asked for, not the number of values written.
    out.i16(0, spindle);
    return 0;
}

// ---- Speed elements ----

struct SpeedGrid {
    RecordWriter out;
    std::int16_t type;
    // Type -1 lets both elements through; otherwise only the element whose index equals the type
    // is written, and at its usual place. With type 1 the data lands at offset 12 and element 0
    // stays as it was, so the caller's array needs room for two elements in every case.
    void put(int j, std::int32_t value, std::int16_t decimals, std::int16_t unit, std::int16_t flag,
             std::uint8_t name, std::uint8_t suffix) {
        if (type >= 0 && type != j) return;
        const int at = j * kElement;
        out.i32(at, value);
        out.i16(at + 4, decimals);
        out.i16(at + 6, unit);
        out.i16(at + 8, flag);
        out.u8(at + 10, name);
        out.u8(at + 11, suffix);
    }
};

using SpeedReader = void (*)(Handle&, std::int16_t, SpeedElement*);

void requireSpeedType(std::int16_t type, const void* out) {
    require(type >= -1 && type <= 1, 4);
    require(out != nullptr, 2);
}

// Reduces the attribute word to 0 or 1, so that speedStandard can add 3 without meeting other unit
// codes.
std::int16_t feedUnitOf(const BlockReader& attribute) { return attribute.u16(0) != 0 ? 1 : 0; }

// The G byte that carries the spindle selection of the current path: 28 in the path's
// thousand, counted from the second path group's first path when there is one.
std::int32_t spindleSignalAddress(const Handle& r) {
    // With the second group starting at path 3, path 4 gives 1000 * (4 - 3) + 28 = 1028; without a
    // second group the same path gives 3028.
    const int p = r.currentPath;
    const int w = secondGroupFirstPath(r);
    return (w != 0 && p >= w) ? 1000 * (p - w) + 28 : 1000 * (p - 1) + 28;
}

// Builds both elements from eight blocks of one exchange. The checked indexes below follow the
// order of the list in send, so a block inserted there shifts every later index.
void speedStandard(Handle& r, std::int16_t type, SpeedElement* out) {
    requireSpeedType(type, out);
    const std::int32_t g = spindleSignalAddress(r);
    Exchange x;
    x.send(r, {cncRequest(r, 36), cncRequest(r, 37), cncRequest(r, 136, 0), parameterRequest(r, 3106, 0),
               parameterRequest(r, 3107, 0), parameterRequest(r, 9936, 0), cncRequest(r, 33, 4),
               pmcRequest(r, kCmdRangeRead, g, g, 0, kTypeByte)});
    BlockReader feed = x.checked(0), speed = x.checked(1), attribute = x.checked(2);
    // A controller without parameter 3106 answers 3: no spindle suffix then.
    const bool b3106 = x.pdu.result(3) != 3 && (firstParameter(x.checked(3)) & 8) != 0;
    // Unlike parameter 3106, these blocks have no tolerated error result and go straight through
    // checked.
    BlockReader p3107 = x.checked(4), p9936 = x.checked(5), mode = x.checked(6);
    BlockReader signal(pmcBlock(x.pdu, 7));

    std::int16_t unit = feedUnitOf(attribute);
    // Moves the feed unit from 0 or 1 to 3 or 4, which needs both the parameter bit and mode byte
    // 1.
    if ((firstParameter(p3107) & 8) != 0 && mode.u8(0) == 1) unit = static_cast<std::int16_t>(unit + 3);
    std::uint8_t suffix = 0;
    // The suffix stays 0 unless the path qualifies and the 3106 bit is set. Then '2' needs both
    // the 9936 bit and the top bit of the signal byte; either one missing gives '1'.
    if (isPathT(r) && b3106) suffix = ((firstParameter(p9936) & 0x20) != 0 && (signal.u8(0) & 0x80) != 0) ? '2' : '1';
    SpeedGrid grid{RecordWriter(out, 2 * kElement), type};
    grid.put(0, feed.i32(0), feed.i16(6), unit, 1, 'F', 0);
    grid.put(1, speed.i32(0), speed.i16(6), 2, 1, 'S', suffix);
}

// Differs from speedStandard in taking the spindle's name and suffix from the controller's name
// table, not from a fixed 'S' and parameter bits.
void speedClass2(Handle& r, std::int16_t type, SpeedElement* out) {
    requireSpeedType(type, out);
    Exchange x;
    x.send(r, {cncRequest(r, 36), cncRequest(r, 37), cncRequest(r, 136, 0), cncRequest(r, 149), cncRequest(r, 138, 0)});
    BlockReader feed = x.checked(0), speed = x.checked(1), attribute = x.checked(2), selected = x.checked(3),
                names = x.checked(4);
    // The spindle the controller names: outside the entries received it names nothing.
    const int s = selected.u16(0);
    // The selection counts from 1 and names take four bytes each: an 8-byte reply holds two, so
    // selection 2 reads from offset 4, while 0 or 3 leaves name and suffix 0. The test must
    // precede the reads below.
    const bool named = s >= 1 && s <= names.size() / 4;
    const std::uint8_t name = named ? names.u8(4 * (s - 1)) : 0, suffix = named ? names.u8(4 * (s - 1) + 1) : 0;
    SpeedGrid grid{RecordWriter(out, 2 * kElement), type};
    grid.put(0, feed.i32(0), feed.i16(6), feedUnitOf(attribute), 1, 'F', 0);
    grid.put(1, speed.i32(0), speed.i16(6), 2, 1, name, suffix);
}

void speedPathW(Handle& r, std::int16_t type, SpeedElement* out) {
    requireSpeedType(type, out);
    Exchange x;
    x.send(r, {cncRequest(r, 36), cncRequest(r, 136, 0), cncRequest(r, 27, 6)});
    BlockReader feed = x.checked(0), attribute = x.checked(1), decimals = x.checked(2);
    SpeedGrid grid{RecordWriter(out, 2 * kElement), type};
    // The decimal places come from the third block here, not from the feed entry itself as in the
    // other readers.
    grid.put(0, feed.i32(0), decimals.i16(4), feedUnitOf(attribute), 1, 'F', 0);
    // No spindle speed is requested, so element 1 is filled with zeros and no name, with only its
    // flag set to 1.
    grid.put(1, 0, 0, 0, 1, 0, 0);
}

void speedAxisData(Handle& r, std::int16_t type, SpeedElement* out) {
    static const std::int16_t kList[2] = {0, 1};
    // The speed call has no count from its caller, so a local one stands in and whatever is stored
    // in it is dropped.
    std::int16_t one = 1;
    rdAxisDataElem(r, 5, kList, 2, type, &one, out);
}

const ByGeneration<SpeedReader> kSpeedReaders{.standard = speedStandard,
                                              .newer = speedAxisData,
                                              .class2 = speedClass2,
                                              .pathW = speedPathW,
                                              .hasNewer = true,
                                              .hasClass2 = true,
                                              .hasPathW = true};

// ---- Meters ----

struct LoadGrid {
    RecordWriter out;
    int perAxis;
    std::int16_t type;
    // Elements are grouped by axis or spindle: with perAxis 2, k = 2 and j = 1 give (2 * 2 + 1) *
    // 12 = 60. A type filter skips writes but does not close the gaps.
    void put(int k, int j, std::int32_t value, std::int16_t decimals, std::int16_t unit, const std::uint8_t name[3]) {
        if (type >= 0 && type != j) return;
        const std::int64_t at = (std::int64_t(k) * perAxis + j) * kElement;
        out.i32(at, value);
        out.i16(at + 4, decimals);
        out.i16(at + 6, unit);
        out.bytes(at + 8, name, 3);
    }
};

using ServoMeterReader = void (*)(Handle&, std::int16_t*, LoadElement*);

void servoMeterAxisData(Handle& r, std::int16_t* count, LoadElement* out) {
    static const std::int16_t kList[1] = {0};
    rdAxisDataElem(r, 2, kList, 1, 0, count, out);
}

void servoMeterOld(Handle& r, std::int16_t* count, LoadElement* out) {
    require(count != nullptr, 2);
    require(*count >= 1, 2);
    require(out != nullptr, 2);
    // Taken from the caller's count before returnedCount receives the pointer, so the writer's
    // bound is the room the caller declared.
    const std::int64_t capacity = std::int64_t(*count) * kElement;
    Exchange x;
    x.send(r, {cncRequest(r, 86, 1), cncRequest(r, 137, 1)});
    BlockReader values = x.checked(0), names = x.checked(1);
    // The servo axis count is preferred; when it is 0 the path's axis count takes its place.
    const int n = returnedCount(count, servoAxisCount(r) != 0 ? servoAxisCount(r) : pathAxisCount(r));
    LoadGrid grid{RecordWriter(out, capacity), 1, 0};
    for (int k = 0; k < n; ++k) {
        // Only two characters are taken from each four-byte name; the third is set to 0.
        const std::uint8_t name[3] = {names.u8(4 * k), names.u8(4 * k + 1), 0};
        // The most negative value has no positive twin; it saturates.
        grid.put(k, 0, saturate(magnitude64(values.i32(kValueEntry * k))), values.i16(kValueEntry * k + 6), 0, name);
    }
}

const ByGeneration<ServoMeterReader> kServoMeter{.standard = servoMeterOld, .newer = servoMeterAxisData, .hasNewer = true};

void requireSpindleMeter(const std::int16_t* count, std::int16_t type, const void* out) {
    require(count != nullptr, 2);
    require(*count >= 1, 2);
    require(type >= -1 && type <= 1, 4);
    require(out != nullptr, 2);
}

// Copies three bytes of each four-byte name entry; the third is the one spindleMeterScaled tests
// for the amplifier.
void nameOf(const BlockReader& names, int k, std::uint8_t name[3]) { names.bytes(4 * k, name, 3); }

// Meter values from the raw load and speed with the spindle's scale parameters: the pair of
// the second spindle amplifier when the name's third character is "2".
void spindleMeterScaled(Handle& r, std::int16_t type, std::int16_t* count, LoadElement* out) {
    requireSpindleMeter(count, type, out);
    // Every spindle has two elements, so a count of 4 gives 4 * 2 * 12 = 96 bytes, even when the
    // type selects just one of them.
    const std::int64_t capacity = std::int64_t(*count) * 2 * kElement;
    Exchange x;
    x.send(r, {cncRequest(r, 64, 0, -1), cncRequest(r, 64, 1, -1), cncRequest(r, 138, 0),
               parameterRequest(r, 4127, -1), parameterRequest(r, 4274, -1), parameterRequest(r, 4020, -1),
               parameterRequest(r, 4196, -1)});
    BlockReader load = x.checked(0), speed = x.checked(1), names = x.checked(2), p4127 = x.checked(3),
                p4274 = x.checked(4), p4020 = x.checked(5), p4196 = x.checked(6);
    const int n = returnedCount(count, pathSpindleCount5(r));
    LoadGrid grid{RecordWriter(out, capacity), 2, type};
    for (int k = 0; k < n; ++k) {
        std::uint8_t name[3];
        nameOf(names, k, name);
        const bool second = name[2] == '2';
        const std::int64_t p = parameterOf(second ? p4274 : p4127, k);
        const std::int64_t q = parameterOf(second ? p4196 : p4020, k);
        // Multiplying before dividing keeps the precision, and the 64-bit magnitude keeps the
        // product from overflowing. The division truncates: a raw load of 16383 with p = 200 gives
        // 3276600 / 32767 = 99.
        grid.put(k, 0, saturate(magnitude64(load.i32(kValueEntry * k)) * p / 32767), 0, 0, name);
        // Speed has its own full scale: a raw 8191 with q = 6000 gives 49146000 / 16383 = 2999.
        grid.put(k, 1, saturate(magnitude64(speed.i32(kValueEntry * k)) * q / 16383), 0, 1, name);
    }
}

// Tries the controller's ready-made meter values first and hands over to spindleMeterScaled when
// the handle is marked or the first block answers 4.
void spindleMeterOld(Handle& r, std::int16_t type, std::int16_t* count, LoadElement* out) {
    if (r.hasFlag(kFlagSpmeterFallback)) return spindleMeterScaled(r, type, count, out);
    requireSpindleMeter(count, type, out);
    const std::int64_t capacity = std::int64_t(*count) * 2 * kElement;
    Exchange x;
    x.send(r, {cncRequest(r, 64, 4, -1), cncRequest(r, 64, 5, -1), cncRequest(r, 138, 0)});
    // A controller without the meter kinds: the scaled reader, from now on for this handle.
    if (x.pdu.result(0) == 4) {
        r.setFlag(kFlagSpmeterFallback);
        return spindleMeterScaled(r, type, count, out);
    }
    BlockReader load = x.checked(0), speed = x.checked(1), names = x.checked(2);
    const int n = returnedCount(count, pathSpindleCount5(r));
    LoadGrid grid{RecordWriter(out, capacity), 2, type};
    for (int k = 0; k < n; ++k) {
        std::uint8_t name[3];
        nameOf(names, k, name);
        // Values are copied with their sign and decimal places; only the scaled reader takes
        // magnitudes and reports 0 decimals.
        grid.put(k, 0, load.i32(kValueEntry * k), load.i16(kValueEntry * k + 6), 0, name);
        grid.put(k, 1, speed.i32(kValueEntry * k), speed.i16(kValueEntry * k + 6), 1, name);
    }
}

void spindleMeterAxisData(Handle& r, std::int16_t type, std::int16_t* count, LoadElement* out) {
    static const std::int16_t kList[2] = {0, 1};
    rdAxisDataElem(r, 3, kList, 2, type, count, out);
}

using SpindleMeterReader = void (*)(Handle&, std::int16_t, std::int16_t*, LoadElement*);
const ByGeneration<SpindleMeterReader> kSpindleMeter{
    .standard = spindleMeterOld, .newer = spindleMeterAxisData, .hasNewer = true};

}  // namespace
}  // namespace state

short body::cnc_actf(Handle& r, ActualValue* out) { return state::readBare(r, 36, out); }
short body::cnc_acts(Handle& r, ActualValue* out) { return state::readBare(r, 37, out); }

short body::cnc_rdspcss(Handle& r, SpindleCss* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 344));
    BlockReader b(pdu.checkedBlock(0));
    RecordWriter w(out, sizeof *out);
    for (int i = 0; i < 3; ++i) w.i32(4 * i, b.i32(4 * i));
    return 0;
}

// The four calls below differ only in the kind they request and the slot width: kind 3 fills
// 32-bit slots, kinds 0 to 2 fill 16-bit ones.
short body::cnc_acts2(Handle& r, short spindle, SpindleData4* out) { return state::readSpindleData(r, 3, spindle, out, state::kData4); }
short body::cnc_rdspload(Handle& r, short spindle, SpindleData2* out) { return state::readSpindleData(r, 0, spindle, out, state::kData2); }
short body::cnc_rdspmaxrpm(Handle& r, short spindle, SpindleData2* out) { return state::readSpindleData(r, 1, spindle, out, state::kData2); }
short body::cnc_rdspgear(Handle& r, short spindle, SpindleData2* out) { return state::readSpindleData(r, 2, spindle, out, state::kData2); }

short body::cnc_rdspeed(Handle& r, short type, SpeedElement* out) {
    // The readers return nothing and report failure by exception, so the 0 below is reached only
    // when the chosen one ran to its end.
    state::kSpeedReaders.pick(r)(r, type, out);
    return 0;
}

short body::cnc_rdsvmeter(Handle& r, short* count, LoadElement* out) {
    state::kServoMeter.pick(r)(r, count, out);
    return 0;
}

short body::cnc_rdspmeter(Handle& r, short type, short* count, LoadElement* out) {
    state::kSpindleMeter.pick(r)(r, type, count, out);
    return 0;
}
