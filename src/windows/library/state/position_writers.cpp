// Position presets and work-coordinate writers, the jog-MDI buffer writers, the set commands
// and the axis list readers of the position file.
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/wire_real.h"

using namespace core;

namespace {

constexpr int kJogMdiMost = 126;

// One block of WireReal values from the caller's record: one axis, or all axes of the path
// limit for -1. Both checks come before the exchange.
short writeAxes(Handle& r, std::uint16_t cmd, short length, const PositionValues* rec) {
    require(rec != nullptr, 2);
    const std::int16_t axis = rec->axis;
    const int limit = pathAxisLimit(r);
    require(axis <= limit, 4);
    const int n = axis == -1 ? limit : 1;
    require(static_cast<std::uint32_t>(widen(length)) >= static_cast<std::uint32_t>(4 + 4 * n), 2);
    RequestBlock block = cncRequest(r, cmd, widen(axis));
    const auto* values = reinterpret_cast<const std::uint8_t*>(rec) + 4;
    for (int i = 0; i < n; ++i) {
        std::int32_t v;
        std::memcpy(&v, values + 4 * i, 4);
        WireReal(v).writeTo(block.data() + kWireRealSize * i);
    }
    block.addData(kWireRealSize * n);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

short command(Handle& r, std::uint16_t cmd, std::int32_t a1 = 0) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, cmd, a1));
    pdu.checkedBlock(0);
    return 0;
}

}  // namespace

short body::cnc_wrrelpos(Handle& r, short length, PositionValues* rec) { return writeAxes(r, 60, length, rec); }
short body::cnc_wrabspos(Handle& r, short length, PositionValues* rec) { return writeAxes(r, 61, length, rec); }
short body::cnc_prstwkcd(Handle& r, short length, PositionValues* rec) { return writeAxes(r, 62, length, rec); }
short body::cnc_workzero(Handle& r, short length, PositionValues* rec) { return writeAxes(r, 303, length, rec); }

short body::cnc_setfrp(Handle& r, short a) { return command(r, 166, widen(a)); }
short body::cnc_setthrdngpos(Handle& r) { return command(r, 343); }
short body::cnc_setvrtclpos(Handle& r, short a) { return command(r, 342, widen(a)); }
short body::cnc_wrjogmdiclr(Handle& r) { return command(r, 409); }

// The text's bytes without its terminator; the scan stops one past the most allowed.
short body::cnc_wrjogmdi(Handle& r, const char* text) {
    require(text != nullptr, 2);
    int n = 0;
    while (n <= kJogMdiMost && text[n] != '\0') ++n;
    require(n <= kJogMdiMost, 3);
    RequestBlock block = cncRequest(r, 408);
    std::memcpy(block.data(), text, static_cast<std::size_t>(n));
    block.addData(n);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

// The controller is told the caller's count; the copy keeps to it whatever the reply holds.
short body::cnc_rdabsaxis(Handle& r, short a, short b, short c, short* count, short* rec) {
    require(count != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 670, widen(a), widen(b), widen(c), widen(*count)));
    const BlockReader data(pdu.checkedBlock(0));
    int k = data.size() / 2;
    if (k > *count) k = *count > 0 ? *count : 0;
    RecordWriter out(rec, static_cast<std::int64_t>(k) * 2);
    for (int i = 0; i < k; ++i) out.i16(2 * i, data.i16(2 * i));
    *count = static_cast<short>(k);
    return 0;
}

short body::cnc_rdaxispath(Handle& r, short a, short b, short* count, short* rec) {
    require(count != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 669, widen(a), widen(b), widen(*count)));
    const BlockReader data(pdu.checkedBlock(0));
    int k = data.size() / 4;
    if (k > *count) k = *count > 0 ? *count : 0;
    RecordWriter out(rec, static_cast<std::int64_t>(k) * 4);
    for (int i = 0; i < 2 * k; ++i) out.i16(2 * i, data.i16(2 * i));
    *count = static_cast<short>(k);
    return 0;
}

namespace {

constexpr int kJogMdiBytes = 1236;
// Where the controller puts the closing value of the jog-MDI buffer.
constexpr int kJogMdiLastAt = 464;

}  // namespace

// Each field from the same offset of the reply but the closing value; a short reply gives
// zeros, and the bytes between the fields stay the caller's.
short body::cnc_rdjogmdi(Handle& r, JogMdiRecord* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 407));
    const BlockReader data(pdu.checkedBlock(0));
    RecordWriter out(rec, kJogMdiBytes);
    for (int i = 0; i < 6; ++i) {
        out.u8(8 * i, static_cast<std::uint8_t>(data.u8(8 * i)));
        out.i32(8 * i + 4, data.i32(8 * i + 4));
    }
    for (int j = 0; j < 4; ++j) {
        std::uint8_t letters[4];
        data.bytes(48 + 8 * j, letters, 4);
        out.bytes(48 + 8 * j, letters, 4);
        out.i32(52 + 8 * j, data.i32(52 + 8 * j));
    }
    for (int k = 0; k < 96; ++k) {
        const int at = 80 + 12 * k;
        std::uint8_t letters[4];
        data.bytes(at, letters, 4);
        out.bytes(at, letters, 4);
        out.i32(at + 4, data.i32(at + 4));
        out.i32(at + 8, data.i32(at + 8));
    }
    out.i32(1232, data.i32(kJogMdiLastAt));
    return 0;
}

// One byte per axis up to the axis limit rounded up to a whole group of four.
short body::cnc_allowcnd(Handle& r, short number, short length, AllowanceRecord* rec) {
    const int bound = (pathAxisLimit(r) + 3) / 4 * 4;
    require(number <= bound, 4);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 302, widen(number)));
    const BlockReader data(pdu.checkedBlock(0));
    int c = data.size() / 2;
    if (c > bound) c = bound;
    require(length >= c + 4, 2);
    require(rec != nullptr, 2);
    RecordWriter out(rec, length);
    out.i16(2, number);
    for (int i = 0; i < c; ++i) out.u8(4 + i, static_cast<std::uint8_t>(data.u16(2 * i) & 0xFF));
    return 0;
}
