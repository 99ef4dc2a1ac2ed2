// Sampling channel setting: the two wire forms (command 307 with 12-byte channels, command
// 248 with channels and 16 signal slots) and the caller forms converted into them: "sfb"
// (the quantity fixed, its sign from parameter 1023) and "sdt" (the quantity by a kind number,
// tested against the controller's axis and spindle counts).
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/reader.h"
#include "core/traits.h"
#include "core/unexported.h"

using namespace core;

namespace {

constexpr int kChannels = 8;
constexpr int kSignals = 16;
constexpr int kWireChannel = 12;
constexpr int kWireSignal = 6;
constexpr int kWire2 = kChannels * kWireChannel + kSignals * kWireSignal;   // 192

constexpr std::uint16_t kCmdSet = 307, kCmdSet2 = 248, kCmdParam = 14;
constexpr std::int16_t kServoParam = 1023;
constexpr std::int16_t kSpindleDiag = 400;

// The "sdt" kinds: index = kind, value = the controller's quantity code.
constexpr std::int16_t kAxisKinds[] = {5,  4,  1,   2,   3,   22,  7,  25, 50, 99, 23, 113, 114,
                                       48, 75, 78,  81,  84,  49,  76, 79, 82, 85, 51, 52,  65,
                                       66, 104, 105, 106, 8,  15,  16, 99, 100, 101, 102, 103, 17};
constexpr std::int16_t kSpindleKinds[] = {13, 1, 3, 4, 22, 31, 32, 2, 39, 60, 33, 34, 62, 25, 26, 27, 28, 5, 24, 68, 69, 70};
static_assert(sizeof kAxisKinds / sizeof kAxisKinds[0] == 39, "axis kinds 0 to 38");
static_assert(sizeof kSpindleKinds / sizeof kSpindleKinds[0] == 22, "spindle kinds 0 to 21");

[[noreturn]] void refuse(std::uint16_t detail) { throw ErrObj(5, detail, 0, 1); }

void requireCount(int n) { require(n >= 1 && n <= kChannels, 3); }

bool newProtocol(const Handle& r) {
    static const ByGeneration<bool> g{false, true, false, false, true, false, false};
    return g.pick(r);
}

void putChannel(std::uint8_t* at, std::int16_t channel, std::int16_t axis, std::uint32_t shared,
                std::uint16_t formWord, std::int16_t dataCode) {
    putBe16(at, static_cast<std::uint16_t>(channel));
    putBe16(at + 2, static_cast<std::uint16_t>(axis));
    putBe32(at + 4, shared);
    putBe16(at + 8, formWord);
    putBe16(at + 10, static_cast<std::uint16_t>(dataCode));
}

void putSignal(std::uint8_t* wire, int slot, const SignalEntry& s) {
    std::uint8_t* at = wire + kChannels * kWireChannel + kWireSignal * slot;
    putBe16(at, s.entryWord);
    at[2] = s.entryByte1;
    at[3] = s.entryByte2;
    putBe16(at + 4, s.entryValue);
}

short sendChannels(Handle& r, int n, const SampleChannel* ch) {
    RequestBlock block = cncRequest(r, kCmdSet, n);
    for (int i = 0; i < n; ++i)
        putChannel(block.data() + kWireChannel * i, ch[i].channel, ch[i].axis, ch[i].sharedValue, ch[i].formWord,
                   ch[i].dataCode);
    block.addData(kWireChannel * n);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

// Axis numbers of the older controllers carry their path: 1-8 path 1, 11-18 path 2, 21-28
// path 3 (the axis within the path is the number modulo 10); 0 when outside them.
int oldPathOf(int axis) {
    if (axis < 1 || axis > 28 || axis % 10 == 0 || axis % 10 > 8) return 0;
    return axis / 10 + 1;
}
// The "sfb" form also names path 5 by 101 to 104.
int sfbPathOf(int axis) { return (axis >= 101 && axis <= 104) ? 5 : oldPathOf(axis); }

// Parameter 1023 of one axis by the raw request (1023, 1023, all axes) on the axis's path.
std::int32_t servoParameterRaw(Handle& r, int path, int axis) {
    PduBuffer pdu;
    requestOne(r, pdu, RequestBlock(1, static_cast<std::uint16_t>(path), kCmdParam, kServoParam, kServoParam, -1, 0, 0, 0));
    BlockReader d(pdu.checkedBlock(0));
    return d.i32(4 + 4 * (axis % 10));
}

bool positiveEven(std::int32_t v) { return v > 0 && v % 2 == 0; }

// A read of the converter that failed: the conversion fails with -6; a lost connection stays -16.
[[noreturn]] void readFailed(std::int16_t code) {
    if (code == -16) throw ErrObj(-16, 0, 0, 1);
    throw ErrObj(-6, 0, 0, 1);
}

enum Class { kAxis = 0, kSpindle = 1, kListed = 2, kFurther = 3 };

Class classify(const Handle& r, int axis) {
    if (newProtocol(r)) {
        if (axis >= -127 && axis <= -125) return kListed;
        if (axis >= 101 && axis <= 115) return kFurther;
        if (axis > 0 && axis <= servoAxisCount(r)) return kAxis;
        if (axis < 0 && -axis <= spindleCount(r)) return kSpindle;
        refuse(22);
    }
    if (oldPathOf(axis) != 0) return kAxis;
    if (axis < 0 && oldPathOf(-axis) != 0 && -axis % 10 <= 4) return kSpindle;
    refuse(22);
}

// The sign of an axis quantity: negated when parameter 1023 of that axis is positive and even.
bool negatedAxis(Handle& r, int axis) {
    if (newProtocol(r)) {
        TelmaParam p{};
        const short rc = ::cnc_rdparam3(r.number, kServoParam, -1, 36, 1, &p);
        if (rc != 0) readFailed(rc);
        // The record holds one byte per axis for the first 32 axes.
        const std::int8_t v = axis <= TELMA_MAX_AXIS_ITEMS ? p.u.byteValues[axis - 1] : 0;
        return positiveEven(v);
    }
    try {
        return positiveEven(servoParameterRaw(r, oldPathOf(axis), axis));
    } catch (const ErrObj& e) {
        if (e.code == -16) throw;
        readFailed(e.code);
    }
}

// Spindle kind 0: 13, or on older controllers 15 when bit 7 of diagnosis 400 is clear.
std::int16_t spindleKindZero(Handle& r) {
    if (newProtocol(r)) return kSpindleKinds[0];
    TelmaParam p{};
    const short rc = ::cnc_diagnoss(r.number, kSpindleDiag, 0, 5, &p);
    if (rc != 0) readFailed(rc);
    return (p.u.byteValue & 0x80) == 0 ? 15 : kSpindleKinds[0];
}

// The "sdt" converter over n entries whose first six bytes are an SdtChannel, stride bytes apart.
void inter_sdtcnvchnl(Handle& r, int n, std::int32_t shared, const void* entries, std::size_t stride,
                      SampleChannel* out) {
    requireCount(n);
    if (!(shared >= 8 || (shared == -1 && newProtocol(r)))) refuse(3);
    bool anyAxis = false, anySpindle = false;
    std::uint8_t axisLow = 0;
    for (int i = 0; i < n; ++i) {
        SdtChannel e;
        std::memcpy(&e, static_cast<const std::uint8_t*>(entries) + stride * static_cast<std::size_t>(i), sizeof e);
        if (e.channel < 1 || e.channel > kChannels) refuse(21);
        const Class cls = classify(r, e.axis);
        SampleChannel& c = out[i];
        c = SampleChannel{};
        c.channel = e.channel;
        c.axis = e.axis;
        c.sharedValue = static_cast<std::uint32_t>(shared);
        if (e.form > 15) refuse(23);
        c.formWord = static_cast<std::uint16_t>((e.form << 12) | 0x0C00);
        if (cls == kAxis) {
            if ((e.formLow != 0 && e.formLow != 2) || (anyAxis && e.formLow != axisLow)) refuse(24);
            anyAxis = true;
            axisLow = e.formLow;
        } else if (cls == kSpindle) {
            if (e.formLow != 0) refuse(24);
            anySpindle = true;
        }
        c.formWord = static_cast<std::uint16_t>(c.formWord | (e.formLow & 15));
        switch (cls) {
            case kAxis:
                if (e.kind < 0 || e.kind > 38) refuse(20);
                c.dataCode = kAxisKinds[e.kind];
                if (negatedAxis(r, e.axis)) c.dataCode = static_cast<std::int16_t>(-c.dataCode);
                break;
            case kSpindle:
                if (e.kind < 0 || e.kind > 21) refuse(20);
                c.dataCode = e.kind == 0 ? spindleKindZero(r) : kSpindleKinds[e.kind];
                break;
            case kFurther:
                if (e.kind != 1 && e.kind != 2) refuse(20);
                c.dataCode = e.kind;
                break;
            case kListed: c.dataCode = 0; break;
        }
    }
    // Axes and spindles sampled together share one form.
    if (shared > 0 && anyAxis && anySpindle && axisLow != 0) refuse(3);
}

bool furtherClass(int axis) { return axis >= 101 && axis <= 115; }

}  // namespace

short body::cnc_sdsetchnl(Handle& r, short n, const SampleChannel* channels) {
    requireCount(n);
    require(channels != nullptr, 2);
    return sendChannels(r, n, channels);
}

short body::cnc_sdsetchnl2(Handle& r, short n, const SampleChannel2* channels) {
    requireCount(n);
    require(channels != nullptr, 2);
    std::uint8_t wire[kWire2] = {};
    for (int i = 0; i < n; ++i) {
        const SampleChannel2& c = channels[i];
        putChannel(wire + kWireChannel * i, c.channel, c.axis, c.sharedValue, c.formWord, c.dataCode);
    }
    // The signal slots: the first entry of each listed channel (axis -125 and below) from
    // slot 0, and the list of the one -127 channel behind them from slot 8 (or from 0 alone).
    int own = -1;
    int listed[kChannels];
    int listedCount = 0;
    for (int i = 0; i < n; ++i) {
        if (channels[i].axis == -127) {
            if (own >= 0) refuse(26);
            own = i;
        } else if (channels[i].axis <= -125) {
            listed[listedCount++] = i;
        }
    }
    if (listedCount > (own >= 0 ? 7 : kSignals)) refuse(25);
    int slot = 0;
    for (int k = 0; k < listedCount; ++k) putSignal(wire, slot++, channels[listed[k]].signal[0]);
    if (own >= 0) {
        slot = listedCount > 0 ? 8 : 0;
        for (const SignalEntry& s : channels[own].signal) {
            if (s.entryWord == 0) break;
            if (slot >= kSignals) refuse(24);
            putSignal(wire, slot++, s);
        }
    }
    RequestBlock block = cncRequest(r, kCmdSet2, n);
    std::memcpy(block.data(), wire, kWire2);
    block.addData(kWire2);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_sfbsetchnl(Handle& r, unsigned short n, int32_t shared, const SfbChannel* entries) {
    requireCount(n);
    require(entries != nullptr, 2);
    if (shared < 8) refuse(3);
    SampleChannel ch[kChannels] = {};
    for (int i = 0; i < n; ++i) {
        ch[i].channel = entries[i].channel;
        ch[i].axis = entries[i].axis;
        ch[i].sharedValue = static_cast<std::uint32_t>(shared);
        ch[i].formWord = static_cast<std::uint16_t>((entries[i].form << 12) | 0x0C00);
        ch[i].dataCode = 5;
    }
    for (int i = 0; i < n; ++i) {
        const int path = sfbPathOf(ch[i].axis);
        if (path == 0) refuse(4);
        if (positiveEven(servoParameterRaw(r, path, ch[i].axis))) ch[i].dataCode = -5;
    }
    return sendChannels(r, n, ch);
}

short body::cnc_sdtsetchnl(Handle& r, short n, int32_t shared, const SdtChannel* entries) {
    requireCount(n);
    require(entries != nullptr, 2);
    SampleChannel ch[kChannels] = {};
    inter_sdtcnvchnl(r, n, shared, entries, sizeof(SdtChannel), ch);
    for (int i = 0; i < n; ++i)
        if (furtherClass(ch[i].axis)) refuse(22);
    return sendChannels(r, n, ch);
}

short body::cnc_sdtsetchnl2(Handle& r, unsigned short n, int32_t shared, const SdtChannel2* entries) {
    requireCount(n);
    require(entries != nullptr, 2);
    SampleChannel ch[kChannels] = {};
    inter_sdtcnvchnl(r, n, shared, entries, sizeof(SdtChannel2), ch);
    SampleChannel2 recs[kChannels] = {};
    for (int i = 0; i < n; ++i) {
        recs[i].channel = ch[i].channel;
        recs[i].axis = static_cast<std::int16_t>(ch[i].axis + (furtherClass(ch[i].axis) ? 900 : 0));
        recs[i].sharedValue = ch[i].sharedValue;
        recs[i].formWord = ch[i].formWord;
        recs[i].dataCode = ch[i].dataCode;
        std::memcpy(recs[i].signal, entries[i].signal, sizeof recs[i].signal);
    }
    if (::cnc_sdsetchnl2(r.number, static_cast<short>(n), recs) == 0) return 0;
    // Its own failure, told in this form's details.
    std::int16_t code = 0;
    std::uint16_t d1 = 0, d2 = 0;
    r.getCncDetail(code, d1, d2);
    if (code == 5 && d1 >= 20) d1 = static_cast<std::uint16_t>(d1 + 30);
    throw ErrObj(code, d1, d2, 1);
}
