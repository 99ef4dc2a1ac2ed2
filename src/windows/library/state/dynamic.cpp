// Dynamic data: alarm status, program and sequence numbers, feed, spindle speed and four
// position groups in one PDU of nine blocks, decoded into one of three caller layouts.
#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/record_writer.h"
#include "state/state_api.h"
#include "core/traits.h"

using namespace core;

namespace state {
namespace {

// Byte offsets into the caller's record, so that one decoder serves all three layouts. The flag
// programWide sets the width of both the program number and the main program number.
struct DynamicLayout {
    int alarmOff;
    bool alarmWide;   // 32-bit field, sign-extended from the low 16 bits
    int programOff;
    bool programWide;
    int mainOff;
    int sequenceOff, feedOff, speedOff, positionsOff;
    // The fixed part plus one 4-byte value for each of four groups: 28 + 16 = 44, or 24 + 16 = 40.
    int oneAxisLength;
};

constexpr DynamicLayout kDynamic2{4, true, 8, true, 12, 16, 20, 24, 28, 44};
constexpr DynamicLayout kDynamic{4, false, 6, false, 8, 12, 16, 20, 24, 40};
// Differs from kDynamic2 only in the 16-bit alarm field.
constexpr DynamicLayout kDynamicO8{4, false, 8, true, 12, 16, 20, 24, 28, 44};

constexpr std::uint16_t kPositionTypes[4] = {4, 1, 6, 7};   // absolute, machine, relative, distance to go

// A " W" path has no distance-to-go group.
const ByGeneration<int> kPositionGroups{.standard = 4, .pathW = 3, .hasPathW = true};

int readDynamic(Handle& r, std::int16_t axis, std::int16_t length, void* rec, const DynamicLayout& L) {
    require(axis == -1 || axis >= 1, 4);
    const std::int64_t maxAxes = maxAxisCount(r);
    // All axes need 4 groups of 4 bytes per axis: with 8 axes and positions at 28, that is 28 +
    // 128 = 156.
    const std::int64_t need = axis == -1 ? L.positionsOff + 16 * maxAxes : L.oneAxisLength;
    // The length is read as unsigned, so a caller's 40000, which arrives in the short as -25536,
    // counts as 40000 again.
    const std::uint16_t room = static_cast<std::uint16_t>(length);
    require(room >= need, 2);
    require(rec != nullptr, 2);

    PduBuffer pdu;
    pdu.appendBlock(cncRequest(r, 26));
    pdu.appendBlock(cncRequest(r, 28));
    pdu.appendBlock(cncRequest(r, 29));
    pdu.appendBlock(cncRequest(r, 36));
    pdu.appendBlock(cncRequest(r, 37));
    // All four groups are requested on every path; where only three apply, the last reply is
    // simply not opened. The value blocks start at index 5, after the five single requests.
    for (std::uint16_t type : kPositionTypes) pdu.appendBlock(cncRequest(r, 38, type, axis));
    r.transact(pdu, kTypeRequest);

    RecordWriter out(rec, room);
    auto put16or32 = [&](int off, bool wide, std::uint32_t word) {
        // Only the low 16 bits count, taken as signed: 0xFFFF is stored as -1 in either width.
        std::int16_t low = static_cast<std::int16_t>(word & 0xFFFF);
        if (wide)
            out.i32(off, low);
        else
            out.i16(off, low);
    };
    put16or32(L.alarmOff, L.alarmWide, BlockReader(pdu.checkedBlock(0)).u32(0));
    {
        BlockReader b(pdu.checkedBlock(1));
        put16or32(L.programOff, L.programWide, b.u32(0));
        put16or32(L.mainOff, L.programWide, b.u32(4));
    }
    out.i32(L.sequenceOff, BlockReader(pdu.checkedBlock(2)).i32(0));
    out.i32(L.feedOff, BlockReader(pdu.checkedBlock(3)).i32(0));
    out.i32(L.speedOff, BlockReader(pdu.checkedBlock(4)).i32(0));
    out.i16(2, axis);

    // One axis asked: one value per group, whatever the reply holds.
    const std::int64_t perGroup = axis == -1 ? maxAxes : 1;
    // The offset runs on through the groups without gaps. If each reply holds 3 axes, the groups
    // of kDynamic2 start at 28, 40, 52 and 64, not at multiples of the axis limit.
    std::int64_t at = L.positionsOff;
    const int groups = kPositionGroups.pick(r);
    for (int g = 0; g < groups; ++g) {
        BlockReader b(pdu.checkedBlock(5 + g));
        std::int64_t c = b.size() / 8;
        // This cap keeps the writes within the length checked at the top, even if a reply holds
        // more entries.
        if (c > perGroup) c = perGroup;
        for (int k = 0; k < c; ++k, at += 4) out.i32(at, b.i32(8 * k));
    }
    return 0;
}

}  // namespace
}  // namespace state

short body::cnc_rddynamic2(Handle& r, short axis, short length, DynamicData2* rec) {
    return state::readDynamic(r, axis, length, rec, state::kDynamic2);
}

short body::cnc_rddynamic(Handle& r, short axis, short length, DynamicData* rec) {
    return state::readDynamic(r, axis, length, rec, state::kDynamic);
}

short body::cnc_rddynamico8(Handle& r, short axis, short length, DynamicDataO8* rec) {
    return state::readDynamic(r, axis, length, rec, state::kDynamicO8);
}
