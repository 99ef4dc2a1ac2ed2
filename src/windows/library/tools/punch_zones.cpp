// The remaining tool functions of laser and punch paths: the set zone, the active tool zone,
// tool and safety zones, the tool control data, the tool information, the multi-piece number
// and the two forms of punch tool record.
#include <algorithm>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/wire_real.h"
#include "tools/punch_types.h"

using namespace core;

namespace tools {
namespace {

constexpr std::int32_t kSetZoneParameter = 16534;
constexpr std::uint16_t kMostSetZone = 4;

// A zone entry: a number (its low 16 bits in the caller's record) and `values` integer items;
// one request per call, the caller repeating with the next start for more.
struct ZoneForm {
    std::uint16_t readCmd, writeCmd;
    int values;
    int readCap, writeCap;
    bool startFromOne;
    int callerSize() const { return 4 + 4 * values; }
    int wireSize() const { return 4 + kWireRealSize * values; }
};
constexpr ZoneForm kToolZones{256, 257, 2, 71, 71, true};
constexpr ZoneForm kSafetyZones{158, 159, 3, 51, 50, false};

void decodeZone(const ZoneForm& z, const BlockReader& b, int wire, RecordWriter& out, std::int64_t at) {
    out.u16(at, static_cast<std::uint16_t>(b.u32(wire)));
    for (int i = 0; i < z.values; ++i) out.i32(at + 4 + 4 * i, WireReal::read(b, wire + 4 + kWireRealSize * i).value());
}

PduBuffer& exchange(Handle& r, PduBuffer& pdu, const RequestBlock& blk) {
    requestOne(r, pdu, blk);
    pdu.checkedBlock(0);
    return pdu;
}

void checkZoneArgs(const Handle& r, const ZoneForm& z, unsigned short start, const short* count, const void* entries) {
    requireLaserPunchPath(r);
    if (z.startFromOne) require(start >= 1, 3);
    require(count != nullptr && *count >= 1, 2);
    require(entries != nullptr, 2);
}

// The count reported is the number of entries converted, never more than were asked.
short readZones(Handle& r, const ZoneForm& z, unsigned short start, short* count, void* entries) {
    checkZoneArgs(r, z, start, count, entries);
    const int n = *count < z.readCap ? *count : z.readCap;
    PduBuffer pdu;
    const BlockReader b(exchange(r, pdu, cncRequest(r, z.readCmd, widen(start), n)).checkedBlock(0));
    int k = b.size() / z.wireSize();
    if (k > n) k = n;
    RecordWriter out(entries, std::int64_t(n) * z.callerSize());
    for (int i = 0; i < k; ++i) decodeZone(z, b, i * z.wireSize(), out, std::int64_t(i) * z.callerSize());
    *count = static_cast<short>(k);
    return 0;
}

// The count reported is what the controller says it took, never more than were sent.
short writeZones(Handle& r, const ZoneForm& z, unsigned short start, short* count, const void* entries) {
    checkZoneArgs(r, z, start, count, entries);
    const int n = *count < z.writeCap ? *count : z.writeCap;
    RequestBlock blk = cncRequest(r, z.writeCmd, widen(start));
    const auto* src = static_cast<const std::uint8_t*>(entries);
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* e = src + i * z.callerSize();
        std::uint8_t* d = blk.data() + i * z.wireSize();
        std::int16_t number;
        std::memcpy(&number, e, 2);
        putBe32(d, static_cast<std::uint32_t>(static_cast<std::int32_t>(number)));
        for (int v = 0; v < z.values; ++v) {
            std::int32_t value;
            std::memcpy(&value, e + 4 + 4 * v, 4);
            WireReal(value).writeTo(d + 4 + kWireRealSize * v);
        }
    }
    blk.addData(n * z.wireSize());
    PduBuffer pdu;
    const int k = BlockReader(exchange(r, pdu, blk).checkedBlock(0)).u16(0);
    *count = static_cast<short>(k < n ? k : n);
    return 0;
}

std::uint32_t signExtended(std::int16_t v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)); }

}  // namespace
}  // namespace tools

using namespace tools;

// Below protocol 3 the set zone is a CNC parameter, read and written with the parameter
// commands.
short body::cnc_rdsetzone(Handle& r, short* zone) {
    requireLaserPunchPath(r);
    require(zone != nullptr, 2);
    static const ByGeneration<bool> kByParameter{true, false, {}, {}, true};
    PduBuffer pdu;
    if (kByParameter.pick(r)) {
        const BlockReader b(
            exchange(r, pdu, cncRequest(r, 14, kSetZoneParameter, kSetZoneParameter)).checkedBlock(0));
        *zone = static_cast<std::int8_t>(b.u32(8) & 0xFF);
    } else {
        *zone = static_cast<short>(BlockReader(exchange(r, pdu, cncRequest(r, 604)).checkedBlock(0)).u16(0));
    }
    return 0;
}

short body::cnc_wrsetzone(Handle& r, unsigned short zone) {
    requireLaserPunchPath(r);
    require(zone <= kMostSetZone, 5);
    static const ByGeneration<bool> kByParameter{true, false, {}, {}, true};
    RequestBlock blk = kByParameter.pick(r) ? cncRequest(r, 15) : cncRequest(r, 605, widen(zone));
    if (kByParameter.pick(r)) {
        // A parameter write carries room for every axis; only the first value is set, and it
        // goes whatever the axis count says.
        const int bytes = std::max(12, (maxAxisCount(r) + 2) * 4);
        if (bytes > kRequestMaxData) throw ErrObj(3, 0, 0, 1);
        std::memset(blk.data(), 0, static_cast<std::size_t>(bytes));
        putBe32(blk.data(), kSetZoneParameter);
        putBe16(blk.data() + 4, 0);
        putBe16(blk.data() + 6, 1);
        putBe32(blk.data() + 8, zone);
        blk.addData(bytes);
    } else {
        std::memset(blk.data(), 0, 2);
        blk.addData(2);
    }
    PduBuffer pdu;
    exchange(r, pdu, blk);
    return 0;
}

short body::cnc_rdacttlzone(Handle& r, TelmaToolZone* zone) {
    requireLaserPunchPath(r);
    require(zone != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b(exchange(r, pdu, cncRequest(r, 256, 0, 1)).checkedBlock(0));
    RecordWriter out(zone, sizeof *zone);
    decodeZone(kToolZones, b, 0, out, 0);
    return 0;
}

short body::cnc_rdtoolzone(Handle& r, unsigned short start, short* count, TelmaToolZone* entries) {
    return readZones(r, kToolZones, start, count, entries);
}

short body::cnc_wrtoolzone(Handle& r, unsigned short start, short* count, const TelmaToolZone* entries) {
    return writeZones(r, kToolZones, start, count, entries);
}

short body::cnc_rdsafetyzone(Handle& r, unsigned short start, short* count, TelmaSafetyZone* entries) {
    return readZones(r, kSafetyZones, start, count, entries);
}

short body::cnc_wrsafetyzone(Handle& r, unsigned short start, short* count, const TelmaSafetyZone* entries) {
    return writeZones(r, kSafetyZones, start, count, entries);
}

short body::cnc_rdtlctldata(Handle& r, TelmaToolControl* data) {
    requireLaserPunchPath(r);
    require(data != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b(exchange(r, pdu, cncRequest(r, 154)).checkedBlock(0));
    for (int i = 0; i < 3; ++i) data->word[i] = static_cast<std::int16_t>(b.u32(4 * i));
    data->value8 = b.i32(12);
    data->value12 = WireReal::read(b, 24).value();
    data->value16 = b.i32(16);
    data->value20 = b.i32(20);
    data->byte24 = static_cast<std::int8_t>(b.u32(32));
    return 0;
}

short body::cnc_wrtlctldata(Handle& r, const TelmaToolControl* data) {
    requireLaserPunchPath(r);
    require(data != nullptr, 2);
    RequestBlock blk = cncRequest(r, 155);
    std::uint8_t* d = blk.data();
    std::memset(d, 0, 36);
    for (int i = 0; i < 3; ++i) putBe32(d + 4 * i, signExtended(data->word[i]));
    putBe32(d + 12, static_cast<std::uint32_t>(data->value8));
    putBe32(d + 16, static_cast<std::uint32_t>(data->value16));
    putBe32(d + 20, static_cast<std::uint32_t>(data->value20));
    WireReal(data->value12).writeTo(d + 24);
    putBe32(d + 32, static_cast<std::uint32_t>(static_cast<std::int32_t>(data->byte24)));
    blk.addData(36);
    PduBuffer pdu;
    exchange(r, pdu, blk);
    return 0;
}

// The tables arrive by the controller's type numbers; an entry whose type has no caller
// number is dropped, and a caller entry no type maps to keeps what it held.
short body::cnc_rdtoolinfo(Handle& r, TelmaToolInfo* info) {
    requireLaserPunchPath(r);
    require(info != nullptr, 2);
    const bool own = ownTypeNumbers(r);
    PduBuffer pdu;
    const BlockReader b(exchange(r, pdu, cncRequest(r, 153)).checkedBlock(0));
    for (int k = 0; k < 3; ++k) info->count[k] = static_cast<std::uint16_t>(b.u32(4 * k));
    for (int k = 0; k < 3; ++k)
        for (int t = 0; t < 16; ++t) {
            const int to = mapToolTypeCode(k, t, own);
            if (to >= 0 && to < 16) info->table[k][to] = b.u16(12 + 32 * k + 2 * t);
        }
    return 0;
}

short body::cnc_rdmultipieceno(Handle& r, uint32_t* number) {
    require(number != nullptr, 2);
    PduBuffer pdu;
    *number = BlockReader(exchange(r, pdu, cncRequest(r, 369)).checkedBlock(0)).u32(0);
    return 0;
}

// The value's width follows the record kind the reply names: 2 a 16-bit value, 4 a 32-bit
// one, 64 two 32-bit values; any other kind leaves both fields as they were.
short body::cnc_rd1punchtl_ex(Handle& r, TelmaPunchTool1* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b(exchange(r, pdu, cncRequest(r, 630, widen(rec->key0), widen(rec->key2))).checkedBlock(0));
    const std::uint16_t kind = static_cast<std::uint16_t>(b.u32(0));
    rec->key0 = b.u16(4);
    rec->key2 = b.u16(6);
    if (kind == 2) rec->value.u16 = static_cast<std::uint16_t>(b.u32(8));
    if (kind == 4 || kind == 64) rec->value.u32 = b.u32(8);
    if (kind == 64) rec->value8 = b.u32(12);
    rec->word12 = b.u16(16);
    rec->word14 = b.u16(18);
    return 0;
}

short body::cnc_rd2punchtl_ex(Handle& r, TelmaPunchTool2* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b(
        exchange(r, pdu, cncRequest(r, 631, static_cast<std::int32_t>(rec->key0), widen(rec->key4))).checkedBlock(0));
    const std::uint16_t kind = static_cast<std::uint16_t>(b.u32(0));
    rec->key0 = b.u32(4);
    rec->key4 = b.u16(8);
    if (kind == 2) rec->value.u16 = static_cast<std::uint16_t>(b.u32(12));
    if (kind == 4 || kind == 64) rec->value.u32 = b.u32(12);
    if (kind == 64) rec->value12 = b.u32(16);
    rec->word16 = b.u16(20);
    rec->word18 = b.u16(22);
    return 0;
}

// The selector tells the value's width: 10 a 16-bit value, 12 a 32-bit one, 16 two 32-bit
// values; with any other the value bytes go as 0.
short body::cnc_wrpunchtl_ex(Handle& r, short selector, const TelmaPunchTool1* rec) {
    require(rec != nullptr, 2);
    RequestBlock blk = cncRequest(r, 632, widen(selector));
    std::uint8_t* d = blk.data();
    std::memset(d, 0, 16);
    putBe16(d, rec->key0);
    putBe16(d + 2, rec->key2);
    if (selector == 10) putBe32(d + 4, rec->value.u16);
    if (selector == 12 || selector == 16) putBe32(d + 4, rec->value.u32);
    if (selector == 16) putBe32(d + 8, rec->value8);
    putBe16(d + 12, rec->word12);
    putBe16(d + 14, rec->word14);
    blk.addData(16);
    PduBuffer pdu;
    exchange(r, pdu, blk);
    return 0;
}
