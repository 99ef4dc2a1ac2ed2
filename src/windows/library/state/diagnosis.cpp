// Servo and spindle diagnosis: one PDU of one or two class-1 blocks each, described as data
// (command, arguments, copy shape, bound) and run by one reader.
#include <cstdint>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/record_writer.h"
#include "core/traits.h"

using namespace core;

namespace state {
namespace {

enum class Bound {
    Axes,      // the current path's axis limit
    Spindles,  // the current path's spindle count
    One,       // the first item of each block
    Bytes,     // a fixed record, copied byte for byte
};

struct DiagReader {
    std::uint16_t command;
    std::int32_t argument;  // argument 1 when the caller gives none
    int callerArguments;    // 0, 1 or 2 caller arguments in place of it
    int blocks;             // two: the second asks argument + 1, one item from each
    Bound bound;
    int entry;    // reply bytes per item; for Bytes the record's size
    int value;    // bytes of the big-endian value at the start of each entry (2 or 4)
    int width;    // caller bytes per item: the value's low bytes
};

constexpr DiagReader kLoopGain{86, 0, 0, 1, Bound::Axes, 8, 4, 4};
constexpr DiagReader kCurrent{86, 1, 0, 1, Bound::Axes, 8, 4, 2};
constexpr DiagReader kServoSpeed{86, 2, 0, 1, Bound::Axes, 8, 4, 4};
constexpr DiagReader kControlIn{91, 0, 0, 1, Bound::Spindles, 4, 4, 4};
constexpr DiagReader kControlOut{91, 1, 0, 1, Bound::Spindles, 4, 4, 4};
constexpr DiagReader kOperationMode{87, 0, 0, 1, Bound::Spindles, 2, 2, 2};
constexpr DiagReader kSpindleAlarm{90, 0, 0, 1, Bound::Spindles, 2, 2, 1};
constexpr DiagReader kPositionErrorS{88, 0, 0, 1, Bound::Spindles, 8, 4, 4};
constexpr DiagReader kPositionErrorS2{88, 1, 0, 2, Bound::One, 4, 4, 4};
constexpr DiagReader kPositionErrorZ{88, 3, 0, 1, Bound::One, 4, 4, 4};
constexpr DiagReader kSyncErrorSy{89, 0, 0, 1, Bound::One, 4, 4, 4};
constexpr DiagReader kSyncErrorRg{89, 1, 0, 1, Bound::One, 4, 4, 4};
constexpr DiagReader kSpindleCount{164, 1, 0, 1, Bound::One, 2, 2, 2};
constexpr DiagReader kServoId2{658, 0, 2, 1, Bound::Bytes, 209, 0, 0};
constexpr DiagReader kSpindleId2{659, 0, 2, 1, Bound::Bytes, 137, 0, 0};
constexpr DiagReader kFromServoId2{660, 0, 1, 1, Bound::Bytes, 209, 0, 0};
constexpr DiagReader kFromSpindleId2{661, 0, 1, 1, Bound::Bytes, 137, 0, 0};
constexpr DiagReader kServoId{654, 0, 2, 1, Bound::Bytes, 129, 0, 0};
constexpr DiagReader kSpindleId{655, 0, 2, 1, Bound::Bytes, 128, 0, 0};
constexpr DiagReader kFromServoId{656, 0, 1, 1, Bound::Bytes, 129, 0, 0};
constexpr DiagReader kFromSpindleId{657, 0, 1, 1, Bound::Bytes, 128, 0, 0};

int boundOf(const Handle& r, Bound b) {
    switch (b) {
        case Bound::Axes: return pathAxisLimit(r);
        case Bound::Spindles: return pathSpindleLimit(r);
        default: return 1;
    }
}

short readDiag(Handle& r, const DiagReader& d, void* rec, std::int16_t a = 0, std::int16_t b = 0) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    if (d.callerArguments == 0)
        for (int i = 0; i < d.blocks; ++i) pdu.appendBlock(cncRequest(r, d.command, d.argument + i));
    else if (d.callerArguments == 1)
        pdu.appendBlock(cncRequest(r, d.command, widen(a)));
    else
        pdu.appendBlock(cncRequest(r, d.command, widen(a), widen(b)));
    r.transact(pdu, kTypeRequest);

    if (d.bound == Bound::Bytes) {
        BlockReader reply(pdu.checkedBlock(0));
        std::uint8_t copy[256];
        reply.bytes(0, copy, d.entry);
        RecordWriter(rec, d.entry).bytes(0, copy, d.entry);
        return 0;
    }
    const int bound = boundOf(r, d.bound);
    RecordWriter out(rec, std::int64_t(bound > 0 ? bound : 0) * d.blocks * d.width);
    std::int64_t at = 0;
    // Blocks in order: a failing second block leaves the first block's items written.
    for (int i = 0; i < d.blocks; ++i) {
        BlockReader reply(pdu.checkedBlock(i));
        int c = reply.size() / d.entry;
        if (c > bound) c = bound;
        for (int k = 0; k < c; ++k, at += d.width) {
            const std::uint32_t v = d.value == 4 ? reply.u32(d.entry * k) : reply.u16(d.entry * k);
            if (d.width == 4)
                out.u32(at, v);
            else if (d.width == 2)
                out.u16(at, static_cast<std::uint16_t>(v));
            else
                out.u8(at, static_cast<std::uint8_t>(v));
        }
    }
    return 0;
}

// Below protocol 3 the spindle count is the one the opening cached: no exchange.
const ByGeneration<bool> kSpindleCountCached{.standard = true, .newer = false, .hasNewer = true};

}  // namespace
}  // namespace state

short body::cnc_rdloopgain(Handle& r, int32_t* out) { return state::readDiag(r, state::kLoopGain, out); }
short body::cnc_rdcurrent(Handle& r, int16_t* out) { return state::readDiag(r, state::kCurrent, out); }
short body::cnc_rdsrvspeed(Handle& r, int32_t* out) { return state::readDiag(r, state::kServoSpeed, out); }
short body::cnc_rdctrldi(Handle& r, uint32_t* out) { return state::readDiag(r, state::kControlIn, out); }
short body::cnc_rdctrldo(Handle& r, uint32_t* out) { return state::readDiag(r, state::kControlOut, out); }
short body::cnc_rdopmode(Handle& r, int16_t* out) { return state::readDiag(r, state::kOperationMode, out); }
short body::cnc_rdspdlalm(Handle& r, char* out) { return state::readDiag(r, state::kSpindleAlarm, out); }
short body::cnc_rdposerrs(Handle& r, int32_t* out) { return state::readDiag(r, state::kPositionErrorS, out); }
short body::cnc_rdposerrs2(Handle& r, int32_t* out) { return state::readDiag(r, state::kPositionErrorS2, out); }
short body::cnc_rdposerrz(Handle& r, int32_t* out) { return state::readDiag(r, state::kPositionErrorZ, out); }
short body::cnc_rdsynerrsy(Handle& r, int32_t* out) { return state::readDiag(r, state::kSyncErrorSy, out); }
short body::cnc_rdsynerrrg(Handle& r, int32_t* out) { return state::readDiag(r, state::kSyncErrorRg, out); }

short body::cnc_rdnspdl(Handle& r, int16_t* out) {
    require(out != nullptr, 2);
    if (!state::kSpindleCountCached.pick(r)) return state::readDiag(r, state::kSpindleCount, out);
    *out = static_cast<int16_t>(pathSpindleCount5(r));
    return 0;
}

short body::cnc_rdservoid2(Handle& r, short a, short b, ServoIdData2* out) { return state::readDiag(r, state::kServoId2, out, a, b); }
short body::cnc_rdspindleid2(Handle& r, short a, short b, SpindleIdData2* out) { return state::readDiag(r, state::kSpindleId2, out, a, b); }
short body::cnc_rdfromservoid2(Handle& r, short a, ServoIdData2* out) { return state::readDiag(r, state::kFromServoId2, out, a); }
short body::cnc_rdfromspindleid2(Handle& r, short a, SpindleIdData2* out) { return state::readDiag(r, state::kFromSpindleId2, out, a); }
short body::cnc_rdservoid(Handle& r, short a, short b, ServoIdData* out) { return state::readDiag(r, state::kServoId, out, a, b); }
short body::cnc_rdspindleid(Handle& r, short a, short b, SpindleIdData* out) { return state::readDiag(r, state::kSpindleId, out, a, b); }
short body::cnc_rdfromservoid(Handle& r, short a, ServoIdData* out) { return state::readDiag(r, state::kFromServoId, out, a); }
short body::cnc_rdfromspindleid(Handle& r, short a, SpindleIdData* out) { return state::readDiag(r, state::kFromSpindleId, out, a); }
