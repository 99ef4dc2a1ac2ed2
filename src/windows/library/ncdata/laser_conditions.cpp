// Laser and punch conditions: with protocol 3 or later a dedicated command per kind of
// condition, else fixed numbered parameters read in one PDU and written one by one.
#include <cstring>
#include <vector>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "ncdata/laser.h"
#include "ncdata/ncdata.h"

using namespace core;

namespace ncdata::laser {

void decode(const Layout& l, const BlockReader& b, int at, RecordWriter& out, std::int64_t off) {
    for (int f = 0; f < l.n; ++f) {
        const Field& x = l.fields[f];
        for (int i = 0; i < x.count; ++i) {
            const int w = at + x.wire + i * x.width;
            const std::int64_t o = off + x.rec + i * x.width;
            switch (x.width) {
                case 1: out.u8(o, b.u8(w)); break;
                case 2: out.u16(o, b.u16(w)); break;
                default: out.u32(o, b.u32(w)); break;
            }
        }
    }
}

void encode(const Layout& l, const void* rec, std::uint8_t* dst) {
    std::memset(dst, 0, static_cast<std::size_t>(l.wireSize));
    const auto* p = static_cast<const std::uint8_t*>(rec);
    for (int f = 0; f < l.n; ++f) {
        const Field& x = l.fields[f];
        for (int i = 0; i < x.count; ++i) {
            const std::uint8_t* s = p + x.rec + i * x.width;
            std::uint8_t* d = dst + x.wire + i * x.width;
            if (x.width == 1) {
                *d = *s;
            } else if (x.width == 2) {
                std::uint16_t v;
                std::memcpy(&v, s, 2);
                putBe16(d, v);
            } else {
                std::uint32_t v;
                std::memcpy(&v, s, 4);
                putBe32(d, v);
            }
        }
    }
}

void readRecord(Handle& r, std::uint16_t command, const Layout& l, void* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, command));
    BlockReader b(pdu.checkedBlock(0));
    RecordWriter out(rec, l.recordSize);
    decode(l, b, 0, out, 0);
}

void writeRecord(Handle& r, std::uint16_t command, const Layout& l, const void* rec) {
    require(rec != nullptr, 2);
    RequestBlock blk = cncRequest(r, command, 0, 0, 0, 0, 0, static_cast<std::uint16_t>(l.wireSize));
    encode(l, rec, blk.data());
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    pdu.checkedBlock(0);
}

std::uint16_t readWord(Handle& r, std::uint16_t command) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, command));
    return BlockReader(pdu.checkedBlock(0)).u16(0);
}

void writeWordArg(Handle& r, std::uint16_t command, std::int16_t value) {
    RequestBlock blk = cncRequest(r, command, widen(value), 0, 0, 0, 0, 2);
    std::memset(blk.data(), 0, 2);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    pdu.checkedBlock(0);
}

namespace {

constexpr std::uint16_t kParamRead = 14, kParamWrite = 15;
enum ParamType : std::uint16_t { kByte = 0, kWord = 2, kTwoWord = 3 };

// One parameter behind a record field: the field's offset and whether it is two-word.
struct ParamField {
    std::int32_t number;
    std::uint16_t offset;
    bool twoWord = false;
};

// Reads the parameters in one PDU of one block each; any refusal ends the call with the
// controller's result and details. Values keep their low 16 bits unless two-word.
void readParams(Handle& r, const ParamField* p, int n, std::int32_t* values) {
    PduBuffer pdu;
    pdu.init();
    for (int i = 0; i < n; ++i) pdu.appendBlock(cncRequest(r, kParamRead, p[i].number, p[i].number));
    r.transact(pdu, kTypeRequest);
    if (pdu.blockCount() < n) throw ErrObj(-17, 0, 0, 1);
    for (int i = 0; i < n; ++i) {
        const std::int32_t v = BlockReader(pdu.checkedBlock(i)).i32(8);
        values[i] = p[i].twoWord ? v : static_cast<std::int16_t>(v);
    }
}

std::int32_t readParam(Handle& r, std::int32_t number, bool twoWord = false) {
    const ParamField p{number, 0, twoWord};
    std::int32_t v = 0;
    readParams(r, &p, 1, &v);
    return v;
}

// Writes one parameter. With details (detail1 non-zero) a value out of its type's range
// fails with 5 and those details before the exchange, and a controller refusal 5 is
// reported with them too.
void writeParam(Handle& r, std::int32_t number, ParamType type, std::int32_t value, std::uint16_t detail1 = 0,
                std::uint16_t detail2 = 0) {
    const bool details = detail1 != 0;
    if (details) {
        const std::int32_t limit = type == kTwoWord ? 99999999 : 9999;
        if (value < -limit || value > limit) throw ErrObj(5, detail1, detail2, 1);
    }
    const int length = (maxAxisCount(r) + 2) * 4;
    RequestBlock blk = cncRequest(r, kParamWrite, 0, 0, 0, 0, 0, static_cast<std::uint16_t>(length));
    std::uint8_t* d = blk.data();
    std::memset(d, 0, static_cast<std::size_t>(length));
    putBe32(d, static_cast<std::uint32_t>(number));
    putBe16(d + 4, 0);
    putBe16(d + 6, type);
    putBe32(d + 8, static_cast<std::uint32_t>(value));
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    const ResponseBlock b = pdu.block(0);
    if (details && b.result() == 5) throw ErrObj(5, detail1, detail2, 1);
    pdu.checkedBlock(0);
}

// A condition record of either form: its dedicated commands and layout, and the parameters
// behind its fields with the mask the parameter reader writes.
struct Condition {
    std::uint16_t readCommand, writeCommand;
    Layout layout;
    std::uint16_t mask;
    ParamField params[4];
    int nParams;
};

constexpr Field kWords9[] = {{2, 9, 0, 0}};
constexpr Field kLprcprcFields[] = {{2, 4, 0, 0}, {4, 1, 8, 8}, {2, 4, 12, 12}};
constexpr Layout kWordsLayout{kWords9, 1, 18, 18};

const Condition kLagslt{587, 588, kWordsLayout, 3, {{15100, 2}, {15101, 4}}, 2};
const Condition kLedgprc{589, 590, kWordsLayout, 7, {{15040, 2}, {15041, 4}, {15042, 6}}, 3};
const Condition kLpwrdty{585, 586, kWordsLayout, 3, {{15093, 2}, {15092, 4}}, 2};
const Condition kLprcprc{591, 592, {kLprcprcFields, 3, 20, 20}, 15,
                         {{15080, 2}, {15081, 4}, {15083, 6}, {15087, 8, true}}, 4};

short readCondition(Handle& r, const Condition& c, void* rec) {
    requireLaserPath(r);
    require(rec != nullptr, 2);
    if (newProtocol(r)) {
        readRecord(r, c.readCommand, c.layout, rec);
        return 0;
    }
    std::int32_t v[4] = {};
    readParams(r, c.params, c.nParams, v);
    RecordWriter out(rec, c.layout.recordSize);
    out.u16(0, c.mask);
    for (int i = 0; i < c.nParams; ++i) {
        if (c.params[i].twoWord) out.i32(c.params[i].offset, v[i]);
        else out.i16(c.params[i].offset, static_cast<std::int16_t>(v[i]));
    }
    return 0;
}

short writeCondition(Handle& r, const Condition& c, const void* rec) {
    requireLaserPath(r);
    require(rec != nullptr, 2);
    if (newProtocol(r)) {
        writeRecord(r, c.writeCommand, c.layout, rec);
        return 0;
    }
    const std::uint16_t mask = static_cast<std::uint16_t>(callerI16(rec, 0)) & 0xFF;
    for (int i = 0; i < c.nParams; ++i) {
        if (!(mask & (1u << i))) continue;
        const ParamField& p = c.params[i];
        const std::int32_t v = p.twoWord ? callerI32(rec, p.offset) : callerI16(rec, p.offset);
        writeParam(r, p.number, p.twoWord ? kTwoWord : kWord, v, static_cast<std::uint16_t>(i + 1), 0);
    }
    return 0;
}

// A switch kept in one bit of a byte parameter, or behind its own commands.
struct Switch {
    std::uint16_t readCommand, writeCommand;
    std::int32_t number;
    std::uint32_t bit;
};
constexpr Switch kPowerControl{597, 598, 15000, 1};
constexpr Switch kPowerSelect{595, 596, 15002, 64};

short readSwitch(Handle& r, const Switch& s, unsigned short* out) {
    requireLaserPath(r);
    require(out != nullptr, 2);
    if (newProtocol(r)) *out = readWord(r, s.readCommand);
    else *out = (static_cast<std::uint32_t>(readParam(r, s.number, true)) & s.bit) ? 1 : 0;
    return 0;
}

short writeSwitch(Handle& r, const Switch& s, short value) {
    requireLaserPath(r);
    if (newProtocol(r)) {
        writeWordArg(r, s.writeCommand, value);
        return 0;
    }
    const std::uint32_t v = static_cast<std::uint32_t>(readParam(r, s.number, true));
    const std::uint32_t next = value != 0 ? ((v | s.bit) & 255) : (v & (255 - s.bit));
    writeParam(r, s.number, kByte, static_cast<std::int32_t>(next));
    return 0;
}

// One word parameter read or written as it stands, without range test, in either form.
short readPlainWord(Handle& r, std::int32_t number, unsigned short* out) {
    requireLaserPath(r);
    require(out != nullptr, 2);
    *out = static_cast<std::uint16_t>(readParam(r, number));
    return 0;
}
short writePlainWord(Handle& r, std::int32_t number, short value) {
    requireLaserPath(r);
    writeParam(r, number, kWord, value);
    return 0;
}

// Entry e of the gas-setting record: five word parameters, 15102 + e, 15114 + e, 15120 + e,
// 15108 + e and 15126 + e.
constexpr std::int32_t kLagstBase[5] = {15102, 15114, 15120, 15108, 15126};
constexpr int kLagstEntry = 18;

}  // namespace

}  // namespace ncdata::laser

using namespace ncdata::laser;

short body::cnc_rdlagslt(Handle& r, LagsltRecord* rec) { return readCondition(r, kLagslt, rec); }
short body::cnc_wrlagslt(Handle& r, LagsltRecord* rec) { return writeCondition(r, kLagslt, rec); }
short body::cnc_rdledgprc(Handle& r, LedgprcRecord* rec) { return readCondition(r, kLedgprc, rec); }
short body::cnc_wrledgprc(Handle& r, LedgprcRecord* rec) { return writeCondition(r, kLedgprc, rec); }
short body::cnc_rdlprcprc(Handle& r, LprcprcRecord* rec) { return readCondition(r, kLprcprc, rec); }
short body::cnc_wrlprcprc(Handle& r, LprcprcRecord* rec) { return writeCondition(r, kLprcprc, rec); }
short body::cnc_rdlpwrdty(Handle& r, LpwrdtyRecord* rec) { return readCondition(r, kLpwrdty, rec); }
short body::cnc_wrlpwrdty(Handle& r, LpwrdtyRecord* rec) { return writeCondition(r, kLpwrdty, rec); }
short body::cnc_rdlpwrctrl(Handle& r, unsigned short* out) { return readSwitch(r, kPowerControl, out); }
short body::cnc_wrlpwrctrl(Handle& r, short value) { return writeSwitch(r, kPowerControl, value); }
short body::cnc_rdlpwrslt(Handle& r, unsigned short* out) { return readSwitch(r, kPowerSelect, out); }
short body::cnc_wrlpwrslt(Handle& r, short value) { return writeSwitch(r, kPowerSelect, value); }
short body::cnc_rdldsplc(Handle& r, unsigned short* out) { return readPlainWord(r, 15530, out); }
short body::cnc_wrldsplc(Handle& r, short value) { return writePlainWord(r, 15530, value); }
short body::cnc_rdlpwrcpst(Handle& r, unsigned short* out) { return readPlainWord(r, 15215, out); }
short body::cnc_wrlpwrcpst(Handle& r, short value) { return writePlainWord(r, 15215, value); }

short body::cnc_rdlagst(Handle& r, LagstRecord* rec) {
    requireLaserPath(r);
    require(rec != nullptr, 2);
    ParamField p[15];
    for (int e = 0; e < 3; ++e)
        for (int k = 0; k < 5; ++k) p[e * 5 + k] = {kLagstBase[k] + e, static_cast<std::uint16_t>(2 + 2 * k)};
    std::int32_t v[15] = {};
    readParams(r, p, 15, v);
    RecordWriter out(rec, sizeof(LagstRecord));
    for (int e = 0; e < 3; ++e) {
        out.u16(e * kLagstEntry, 31);
        for (int k = 0; k < 5; ++k) out.i16(e * kLagstEntry + 2 + 2 * k, static_cast<std::int16_t>(v[e * 5 + k]));
    }
    return 0;
}

short body::cnc_wrlagst(Handle& r, LagstRecord* rec) {
    requireLaserPath(r);
    require(rec != nullptr, 2);
    for (int e = 0; e < 3; ++e) {
        const std::uint16_t mask = static_cast<std::uint16_t>(ncdata::callerI16(rec, e * kLagstEntry)) & 0xFF;
        for (int k = 0; k < 5; ++k)
            if (mask & (1u << k))
                writeParam(r, kLagstBase[k] + e, kWord, ncdata::callerI16(rec, e * kLagstEntry + 2 + 2 * k),
                           static_cast<std::uint16_t>(k + 1), static_cast<std::uint16_t>(e + 1));
    }
    return 0;
}
