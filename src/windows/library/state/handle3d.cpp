// Three-dimensional manual feed and five-axis manual operation: per-axis overlap and tool-tip
// amounts, handle pulses and offset changes of the two data sets, the five-axis manual data
// and overlap values, and the requests that clear or cancel those amounts.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "state/ident_reply.h"

using namespace core;

namespace state {
namespace {

constexpr int kSets = 2;
constexpr int kEntry = 8;   // value and decimal places
// A controller with a single data set answers the second set's first block with this.
constexpr std::int16_t kNoSuchSet = 6;

// All blocks of both sets in one PDU, blocksPerSet for each, the set as argument 1.
void askBothSets(Handle& r, PduBuffer& pdu, const std::uint16_t* commands, int blocksPerSet) {
    pdu.init();
    for (int set = 1; set <= kSets; ++set)
        for (int i = 0; i < blocksPerSet; ++i) pdu.appendBlock(cncRequest(r, commands[i], set));
    r.transact(pdu, kTypeRequest);
}

// Decodes set 1, then set 2 unless the controller has none. Every block of a set is checked
// before decode(set, blocks) writes its group, so a refused block leaves that group as it was.
template <int N, class Decode>
short readSets(Handle& r, const std::uint16_t (&commands)[N], Decode decode) {
    PduBuffer pdu;
    askBothSets(r, pdu, commands, N);
    for (int set = 0; set < kSets; ++set) {
        const int first = set * N;
        if (set > 0 && pdu.result(first) == kNoSuchSet) return 0;
        for (int i = 0; i < N; ++i) pdu.checkedBlock(first + i);
        decode(set, [&](int i) { return BlockReader(pdu.block(first + i)); });
    }
    return 0;
}

// Axis numbers (one per 16-bit word of the 272 reply) and as many values (the first word
// of each 8-byte entry of the value reply); a group holds TELMA_3D_AXES of each.
void putGroup(const BlockReader& axes, const BlockReader& values, Handle3dGroup& group) {
    int n = axes.size() / 2;
    if (n > TELMA_3D_AXES) n = TELMA_3D_AXES;
    for (int k = 0; k < n; ++k) {
        group.axis[k] = axes.i16(2 * k);
        group.value[k] = values.i32(kEntry * k);
    }
}

short readGroups(Handle& r, std::uint16_t valueCommand, Handle3dData* rec) {
    require(rec != nullptr, 2);
    const std::uint16_t commands[] = {272, valueCommand};
    return readSets(r, commands, [&](int set, auto block) { putGroup(block(0), block(1), rec->set[set]); });
}

// The 275 reply's entries in the order of the pulse record.
constexpr int kPulseEntry[5] = {0, 1, 4, 2, 3};
constexpr int kOffsetChangeEntry = 5;

// cnc_clr3dplsmov's selectors 1 to 10: the set and the kind of amount.
struct ClearArgs {
    std::int32_t set, kind;
};
constexpr ClearArgs kClear3d[10] = {{1, 0}, {1, 1}, {1, 4}, {1, 2}, {1, 3},
                                    {2, 0}, {2, 1}, {2, 4}, {2, 2}, {2, 3}};

constexpr int kFiveAxisMandtValues = 12;   // reply words 3 to 14

}  // namespace
}  // namespace state

short body::cnc_rd3dmovrlap(Handle& r, Handle3dData* rec) { return state::readGroups(r, 274, rec); }
short body::cnc_rd3dtooltip(Handle& r, Handle3dData* rec) { return state::readGroups(r, 273, rec); }

short body::cnc_rd3dpulse(Handle& r, Handle3dPulse* rec) {
    require(rec != nullptr, 2);
    const std::uint16_t commands[] = {275};
    return state::readSets(r, commands, [&](int set, auto block) {
        const BlockReader d = block(0);
        for (int i = 0; i < 5; ++i) rec->set[set][i] = d.i32(state::kEntry * state::kPulseEntry[i]);
    });
}

short body::cnc_rd3dofschg(Handle& r, Handle3dOffsetChange* rec) {
    require(rec != nullptr, 2);
    const std::uint16_t commands[] = {275};
    return state::readSets(r, commands, [&](int set, auto block) {
        rec->set[set] = block(0).i32(state::kEntry * state::kOffsetChangeEntry);
    });
}

// Three words cut to 16 bits, then the words behind them as far as the 56-byte record
// holds (the reply's last word has no room in it).
short body::cnc_rd5axmandt(Handle& r, FiveAxisManualData* rec) {
    require(rec != nullptr, 2);
    state::OneReply q;
    BlockReader d = q.ask(r, 203);
    RecordWriter out(rec, sizeof *rec);
    for (int i = 0; i < 3; ++i) out.i16(2 * i, static_cast<std::int16_t>(state::low16(d.u32(4 * i))));
    for (int i = 0; i < state::kFiveAxisMandtValues; ++i) out.i32(8 + 4 * i, d.i32(12 + 4 * i));
    return 0;
}

// The record is cleared and filled only once the controller has answered, and only as far
// as the caller's length reaches.
short body::cnc_rd5axovrlap(Handle& r, short axis, short length, FiveAxisOverlap* rec) {
    require(rec != nullptr, 2);
    const std::int32_t asked = static_cast<std::int16_t>(static_cast<std::uint16_t>(length - 4));
    state::OneReply q;
    BlockReader d = q.ask(r, 204, widen(axis), asked);
    const std::int64_t room = length < static_cast<int>(sizeof *rec) ? length : static_cast<int>(sizeof *rec);
    RecordWriter out(rec, room);
    FiveAxisOverlap cleared;
    std::memset(&cleared, 0, sizeof cleared);
    out.bytes(0, &cleared, out.capacity());
    out.i16(2, axis);
    int n = d.size() / 4;
    if (n > TELMA_5AX_VALUES) n = TELMA_5AX_VALUES;
    for (int i = 0; i < n; ++i) out.i32(4 + 4 * i, d.i32(4 * i));
    return 0;
}

// An unknown selector is answered at once, with no exchange, detail or error line.
short body::cnc_clr3dplsmov(Handle& r, short selector) {
    PduBuffer pdu;
    pdu.init();
    if (selector == -1) {
        pdu.appendBlock(cncRequest(r, 276, 1, -1));
        pdu.appendBlock(cncRequest(r, 276, 2, -1));
    } else if (selector >= 1 && selector <= 10) {
        const state::ClearArgs& c = state::kClear3d[selector - 1];
        pdu.appendBlock(cncRequest(r, 276, c.set, c.kind));
    } else {
        return 5;
    }
    r.transact(pdu, kTypeRequest);
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_clr5axpls(Handle& r, short axis) {
    require(axis == -1 || (axis >= 1 && axis <= 8), 3);
    const std::int32_t mask = axis == -1 ? 0xFF : 1 << (axis - 1);
    state::OneReply q;
    q.ask(r, 205, mask);
    return 0;
}

short body::cnc_canmovrlap(Handle& r, short axis) {
    state::OneReply q;
    q.ask(r, 63, widen(axis));
    return 0;
}
