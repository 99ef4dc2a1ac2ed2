// Positions by kind as bare values (one command-38 or command-718 request), the two
// handle-interruption kinds together, and the position display readers with decimal places,
// units, display flags and axis names, each with one reader per controller generation.
#include <cstdint>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "core/wire_real.h"
#include "state/readers.h"
#include "state/state_api.h"

using namespace core;

namespace state {
namespace {

// The display readers further down write this command as a plain 38, so changing this constant
// reaches only cnc_rdpos and cnc_rdmovrlap.
constexpr std::uint16_t kCmdPosition = 38;
constexpr std::uint16_t kCmdPositionExDigit = 718;
// One entry of a command-38 reply: the 32-bit value at byte 0 and, read only by the display
// readers, the decimals at byte 6.
constexpr int kPositionEntry = 8;
// An 8-byte double and two 32-bit words. The caller's entries have the same size and layout, so
// one offset serves both sides.
constexpr int kExDigitEntry = 16;
// Bytes of one display element: value at 0, decimals at 4, unit at 6, flag at 8, name at 10,
// suffix at 11. ElementGrid::put writes by these offsets.
constexpr int kElement = 12;

// A caller length sign-extended and compared as an unsigned number: a negative one passes.
bool lengthHolds(std::int16_t length, std::int64_t need) {
    // A length of 36 holds a need of 36 and 35 does not; -1 turns into 4294967295 before the
    // comparison.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(length)) >= static_cast<std::uint64_t>(need);
}

// Whole entries in the reply, kept within 0 to bound. The division drops a trailing partial entry:
// 20 bytes of 8-byte entries give 2. A bound of zero or less gives 0.
int entries(const BlockReader& b, int entrySize, int bound) {
    const int n = b.size() / entrySize;
    return n < bound ? n : (bound > 0 ? bound : 0);
}

// The value (first 4 bytes) of the first c entries of a command-38 reply, from offset at.
std::int64_t copyValues(const BlockReader& b, int c, RecordWriter& out, std::int64_t at) {
    // The source steps by 8 and the target by 4, so the values end up packed. Three values from
    // offset 4 go to 4, 8 and 12 and the result is 16, where a following list can start.
    for (int k = 0; k < c; ++k, at += 4) out.i32(at, b.i32(kPositionEntry * k));
    return at;
}

}  // namespace
}  // namespace state

short body::cnc_rdpos(Handle& r, long typeArg, short axis, short length, PositionValues* rec) {
    // Only the upper end is tested, so -1 gets through to the controller. This check and the one
    // on rec come before the exchange; the one on length cannot.
    require(axis <= pathAxisLimit(r), 4);
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, state::kCmdPosition, low32(typeArg), widen(axis)));
    BlockReader b(pdu.checkedBlock(0));
    const int c = state::entries(b, state::kPositionEntry, pathAxisLimit(r));
    // Four head bytes and 4 per value: three entries need 16 bytes. A one-axis reply with one
    // entry needs 8.
    const std::int64_t need = 4 + 4 * std::int64_t(c);
    // Checked after the exchange: the count the reply carries decides the length needed.
    require(state::lengthHolds(length, need), 2);
    RecordWriter out(rec, need);
    state::copyValues(b, c, out, 4);
    // The axis goes to offset 2 as the caller passed it, not as the reply might tell it; nothing
    // here writes bytes 0 and 1.
    out.i16(2, axis);
    return 0;
}

// The reply alone says how many entries come; more than the path has axes are not written.
short body::inter_rdpos_exdgt(Handle& r, long typeArg, PositionExDigit* out) {
    // There is no length or count argument, so the caller's array must have room for as many
    // entries as pathAxisLimit gives, and the caller is not told how many were written.
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, state::kCmdPositionExDigit, low32(typeArg)));
    BlockReader b(pdu.checkedBlock(0));
    const int n = state::entries(b, state::kExDigitEntry, pathAxisLimit(r));
    RecordWriter w(out, std::int64_t(n) * state::kExDigitEntry);
    for (int k = 0; k < n; ++k) {
        const int at = state::kExDigitEntry * k;
        std::uint8_t wire[8];
        // The double arrives in network byte order. It is taken as raw bytes and turned into the
        // host's order before it is stored; copying it straight across would give a wrong number
        // on a little-endian machine.
        b.bytes(at, wire, 8);
        const double v = ntohDouble(wire);
        w.bytes(at, &v, 8);
        w.i32(at + 8, b.i32(at + 8));
        w.i32(at + 12, b.i32(at + 12));
    }
    return 0;
}

// The readers of one position kind: the shared reader with their kind.
short body::cnc_absolute2(unsigned short h, short axis, short length, PositionValues* rec) { return cnc_rdpos(h, 0, axis, length, rec); }
short body::cnc_machine(unsigned short h, short axis, short length, PositionValues* rec) { return cnc_rdpos(h, 1, axis, length, rec); }
short body::cnc_relative2(unsigned short h, short axis, short length, PositionValues* rec) { return cnc_rdpos(h, 2, axis, length, rec); }
// Kind 4, where cnc_absolute2 asks for kind 0; in the same way cnc_relative asks for 6 and
// cnc_relative2 for 2. The similar names are separate requests to the controller and cannot stand
// in for each other.
short body::cnc_absolute(unsigned short h, short axis, short length, PositionValues* rec) { return cnc_rdpos(h, 4, axis, length, rec); }
short body::cnc_relative(unsigned short h, short axis, short length, PositionValues* rec) { return cnc_rdpos(h, 6, axis, length, rec); }
short body::cnc_distance(unsigned short h, short axis, short length, PositionValues* rec) { return cnc_rdpos(h, 7, axis, length, rec); }
short body::cnc_skip(unsigned short h, short axis, short length, PositionValues* rec) { return cnc_rdpos(h, 8, axis, length, rec); }
short body::cnc_srvdelay(unsigned short h, short axis, short length, PositionValues* rec) { return cnc_rdpos(h, 9, axis, length, rec); }
short body::cnc_accdecdly(unsigned short h, short axis, short length, PositionValues* rec) { return cnc_rdpos(h, 10, axis, length, rec); }
short body::cnc_slide(unsigned short h, short axis, short length, PositionValues* rec) { return cnc_rdpos(h, 17, axis, length, rec); }
short body::cnc_allowance(unsigned short h, short axis, short length, PositionValues* rec) { return cnc_rdpos(h, 18, axis, length, rec); }

// A selector these entries do not know is refused here, with no detail and no error line.
short body::cnc_machine2(unsigned short h, short axis, short length, short selector, PositionValues* rec) {
    // A refused selector sends nothing, and the axis, length and rec are not looked at.
    return selector == 0 ? cnc_rdpos(h, 24, axis, length, rec) : 4;
}
short body::cnc_machine3(unsigned short h, short axis, short length, short selector, PositionValues* rec) {
    // Indexed by selector: 0 asks for kind 22, 1 for the same kind 1 as cnc_machine, 2 for kind
    // 23. The range test on the next line runs before the lookup, so it has to grow together with
    // the table.
    static constexpr long kKind[3] = {22, 1, 23};
    return selector >= 0 && selector <= 2 ? cnc_rdpos(h, kKind[selector], axis, length, rec) : 4;
}

// These four use the same kind numbers as their command-38 counterparts (0, 1, 2 and 7) but send
// them with command 718, for all axes at once.
short body::cnc_absolute2_exdgt(unsigned short h, PositionExDigit* out) { return inter_rdpos_exdgt(h, 0, out); }
short body::cnc_machine_exdgt(unsigned short h, PositionExDigit* out) { return inter_rdpos_exdgt(h, 1, out); }
short body::cnc_relative2_exdgt(unsigned short h, PositionExDigit* out) { return inter_rdpos_exdgt(h, 2, out); }
short body::cnc_distance_exdgt(unsigned short h, PositionExDigit* out) { return inter_rdpos_exdgt(h, 7, out); }

short body::cnc_rdmovrlap(Handle& r, short axis, short length, PositionValues* rec) {
    // Both requests are sent for all axes, so a single axis is refused rather than ignored.
    require(axis == -1, 4);
    const int m = maxAxisCount(r);
    // Room for two full lists of m values: 8 axes need 4 + 64 = 68 bytes. The need comes from the
    // axis count and not from the reply, so the length can be refused before anything is sent.
    const std::int64_t need = 4 + 8 * std::int64_t(m);
    require(state::lengthHolds(length, need), 2);
    require(rec != nullptr, 2);
    PduBuffer pdu;
    // Both kinds travel in one exchange; block 0 of the reply belongs to kind 11 and block 1 to
    // kind 12.
    pdu.appendBlock(cncRequest(r, state::kCmdPosition, 11, -1));
    pdu.appendBlock(cncRequest(r, state::kCmdPosition, 12, -1));
    r.transact(pdu, kTypeRequest);
    RecordWriter out(rec, need);
    // Carried from one list to the next, so the second starts directly behind the values actually
    // copied. With 3 entries per block the lists start at 4 and 16, even when m is 8.
    std::int64_t at = 4;
    for (int g = 0; g < 2; ++g) {
        BlockReader b(pdu.checkedBlock(g));
        at = state::copyValues(b, state::entries(b, state::kPositionEntry, m), out, at);
    }
    out.i16(2, -1);
    return 0;
}

// ---- Position display readers ----

namespace state {
namespace {

// The caller's elements: per axis L of them; with a type of 0 or more only that one is written.
struct ElementGrid {
    // Bounded by the room the caller's count gives, which each reader works out before its
    // exchange.
    RecordWriter out;
    int perAxis;
    // -1 for all types, otherwise the one type to write.
    std::int16_t type;
    bool selected(int j) const { return type < 0 || type == j; }
    void put(int k, int j, std::int32_t value, std::int16_t decimals, std::uint16_t unit, std::int16_t flag,
             std::uint8_t name, std::uint8_t suffix) {
        if (!selected(j)) return;
        // A single selected type keeps its place in the full grid and is not moved to the front.
        // Axis 2, type 1 with four per axis goes to (2 * 4 + 1) * 12 = 108, and its unselected
        // neighbours stay as the caller had them.
        const std::int64_t at = (std::int64_t(k) * perAxis + j) * kElement;
        out.i32(at, value);
        out.i16(at + 4, decimals);
        out.u16(at + 6, unit);
        out.i16(at + 8, flag);
        out.u8(at + 10, name);
        out.u8(at + 11, suffix);
    }
    // Value and decimals both come from axis k's command-38 entry: for axis 2, the value from byte
    // 16 and the decimals from byte 22.
    void value(int k, int j, const BlockReader& pos, std::uint16_t unit, std::int16_t flag, std::uint8_t name,
               std::uint8_t suffix) {
        put(k, j, pos.i32(kPositionEntry * k), pos.i16(kPositionEntry * k + 6), unit, flag, name, suffix);
    }
};

// The older readers' common start: the count, then the type, both before the exchange.
void requireOld(const std::int16_t* count, std::int16_t type, std::int16_t highest, const void* out) {
    // The pointer has to be tested before the count behind it is read. A bad count or a null out
    // gives 2 and a bad type gives 4; with both a bad type and a null out, 4 wins.
    require(count != nullptr, 2);
    require(*count >= 1, 2);
    require(type >= -1 && type <= highest, 4);
    require(out != nullptr, 2);
}

// Every block examined before anything is written.
struct Blocks {
    // Held beside the readers so that the exchange lives as long as they are used.
    Exchange x;
    // Nine is what positionStandard sends, the longest list here. A reader with more requests
    // needs more slots, since exchange does not test the index. Slots without a request stay
    // empty.
    BlockReader at[9] = {BlockReader(nullptr, 0), BlockReader(nullptr, 0), BlockReader(nullptr, 0),
                         BlockReader(nullptr, 0), BlockReader(nullptr, 0), BlockReader(nullptr, 0),
                         BlockReader(nullptr, 0), BlockReader(nullptr, 0), BlockReader(nullptr, 0)};
    void exchange(Handle& r, std::initializer_list<RequestBlock> blocks) {
        x.send(r, blocks);
        // Slot i answers request i. Inserting or moving a request therefore shifts the q.at
        // indexes in the reader that sent it.
        for (std::size_t i = 0; i < blocks.size(); ++i) at[i] = x.checked(static_cast<int>(i));
    }
};

// The low 8 bits of axis k's value of a command-14 reply (8-byte head, then 32-bit values).
std::uint8_t parameterLow8(const BlockReader& b, int k) { return static_cast<std::uint8_t>(parameterOf(b, k)); }
std::uint16_t unitFirst(const BlockReader& b, int k) { return b.u16(4 * k); }
// Each axis has two 16-bit units in 4 bytes: axis 3 has them at 12 and 14. The readers take this
// second one for type 1 and the first for the other types.
std::uint16_t unitSecond(const BlockReader& b, int k) { return b.u16(4 * k + 2); }
std::int16_t flagWhen(bool on) { return on ? 1 : 0; }

using PositionReader = void (*)(Handle&, std::int16_t, std::int16_t*, PositionElement*);

void positionAxisData(Handle& r, std::int16_t type, std::int16_t* count, PositionElement* out) {
    // The data kinds for types 0 to 3, in that order. This reader checks nothing itself; count,
    // type and out go to rdAxisDataElem as they came.
    static const std::int16_t kList[4] = {0, 1, 2, 3};
    rdAxisDataElem(r, 1, kList, 4, type, count, out);
}

void positionStandard(Handle& r, std::int16_t type, std::int16_t* count, PositionElement* out) {
    requireOld(count, type, 3, out);
    // Taken from the caller's count before returnedCount gets the pointer, so it measures the room
    // given and not the number returned. A count of 8 gives 8 * 4 * 12 = 384 bytes.
    const std::int64_t capacity = std::int64_t(*count) * 4 * kElement;
    Blocks q;
    // Command 25 is asked first and last, around the position requests, so that its two answers
    // show the state on both sides of them.
    q.exchange(r, {cncRequest(r, 25), cncRequest(r, 38, 0, -1), cncRequest(r, 38, 1, -1), cncRequest(r, 38, 2, -1),
                   cncRequest(r, 38, 3, -1), cncRequest(r, 137, -1), parameterRequest(r, 3115, -1),
                   cncRequest(r, 136, 2), cncRequest(r, 25)});
    auto ready = [](std::uint16_t s) { return s == 0 || s == 1 || s == 10; };
    // Both answers must be 0, 1 or 10. If the first is 0 and the last is 3, the kind-3 value is
    // not used.
    const bool distanceKnown = ready(q.at[0].u16(0)) && ready(q.at[8].u16(0));
    const int n = returnedCount(count, pathAxisCount(r));
    ElementGrid g{RecordWriter(out, capacity), 4, type};
    const BlockReader &names = q.at[5], &units = q.at[7];
    for (int k = 0; k < n; ++k) {
        const std::uint8_t p = parameterLow8(q.at[6], k);
        // Either of the two low bits hides types 0, 2 and 3, but only bit 0 hides type 1. With p =
        // 2, type 1 has flag 1 and the others 0.
        const std::int16_t shown = flagWhen((p & 3) == 0);
        // Names come in 16 bytes per axis, in groups of 4. Types 0, 1 and 2 use the groups at 4, 8
        // and 12, and type 3 shares the one at 4. For axis 2, type 1 has its name at byte 40 and
        // its suffix at 41.
        const int e = 16 * k;
        g.value(k, 0, q.at[1], unitFirst(units, k), shown, names.u8(e + 4), names.u8(e + 5));
        g.value(k, 1, q.at[2], unitSecond(units, k), flagWhen((p & 1) == 0), names.u8(e + 8), names.u8(e + 9));
        g.value(k, 2, q.at[3], unitFirst(units, k), shown, names.u8(e + 12), names.u8(e + 13));
        // Without a usable value the element is still written, as value 0 with decimals -1, and
        // keeps its unit, flag and name.
        if (distanceKnown)
            g.value(k, 3, q.at[4], unitFirst(units, k), shown, names.u8(e + 4), names.u8(e + 5));
        else
            g.put(k, 3, 0, -1, unitFirst(units, k), shown, names.u8(e + 4), names.u8(e + 5));
    }
}

void positionClass2(Handle& r, std::int16_t type, std::int16_t* count, PositionElement* out) {
    requireOld(count, type, 3, out);
    const std::int64_t capacity = std::int64_t(*count) * 4 * kElement;
    Blocks q;
    // There is no command 25 here, so type 3 is taken from its reply without the condition
    // positionStandard puts on it.
    q.exchange(r, {cncRequest(r, 38, 0, -1), cncRequest(r, 38, 1, -1), cncRequest(r, 38, 2, -1),
                   cncRequest(r, 38, 3, -1), cncRequest(r, 137, -1), cncRequest(r, 136, 2), cncRequest(r, 140)});
    const int n = returnedCount(count, class2AxisCount(r));
    ElementGrid g{RecordWriter(out, capacity), 4, type};
    const BlockReader &names = q.at[4], &units = q.at[5];
    for (int k = 0; k < n; ++k) {
        // Command 140 gives the flag itself, one 16-bit word per axis behind a 4-byte head: axis 2
        // is at byte 8. All four types share it.
        const std::int16_t shown = q.at[6].i16(4 + 2 * k);
        const int e = 16 * k;
        g.value(k, 0, q.at[0], unitFirst(units, k), shown, names.u8(e + 4), names.u8(e + 5));
        g.value(k, 1, q.at[1], unitSecond(units, k), shown, names.u8(e + 8), names.u8(e + 9));
        g.value(k, 2, q.at[2], unitFirst(units, k), shown, names.u8(e + 12), names.u8(e + 13));
        g.value(k, 3, q.at[3], unitFirst(units, k), shown, names.u8(e + 4), names.u8(e + 5));
    }
}

void positionPathW(Handle& r, std::int16_t type, std::int16_t* count, PositionElement* out) {
    requireOld(count, type, 3, out);
    const std::int64_t capacity = std::int64_t(*count) * 4 * kElement;
    Blocks q;
    // Kind 3 is not requested, and command 137 is sent with 0 instead of -1; its names are read at
    // 4 bytes per axis, not 16.
    q.exchange(r, {cncRequest(r, 38, 0, -1), cncRequest(r, 38, 1, -1), cncRequest(r, 38, 2, -1),
                   cncRequest(r, 137, 0), cncRequest(r, 136, 2), parameterRequest(r, 3115, -1),
                   parameterRequest(r, 3401, -1)});
    // The flag value for a displayed axis: 2 when bit 3 of the first 3401 value is set, otherwise
    // 1.
    const std::int16_t d = (firstParameter(q.at[6]) & 8) != 0 ? 2 : 1;
    const int n = returnedCount(count, pathAxisCount(r));
    ElementGrid g{RecordWriter(out, capacity), 4, type};
    const BlockReader &names = q.at[3], &units = q.at[4];
    for (int k = 0; k < n; ++k) {
        // Only bit 0 of the axis's 3115 value hides it here; bit 1, which positionStandard also
        // tests, has no effect.
        const std::int16_t shown = (parameterLow8(q.at[5], k) & 1) != 0 ? 0 : d;
        const std::uint8_t name = names.u8(4 * k), suffix = names.u8(4 * k + 1);
        g.value(k, 0, q.at[0], unitFirst(units, k), shown, name, suffix);
        g.value(k, 1, q.at[1], unitSecond(units, k), shown, name, suffix);
        g.value(k, 2, q.at[2], unitFirst(units, k), shown, name, suffix);
        // Type 3 has no source here, so its element is cleared when selected instead of keeping
        // the caller's old bytes.
        g.put(k, 3, 0, 0, 0, 0, 0, 0);
    }
}

// Each reader besides the standard one is paired with a has flag; keep the two in step when adding
// or removing one.
const ByGeneration<PositionReader> kPositionReaders{.standard = positionStandard,
                                                    .newer = positionAxisData,
                                                    .class2 = positionClass2,
                                                    .pathW = positionPathW,
                                                    .hasNewer = true,
                                                    .hasClass2 = true,
                                                    .hasPathW = true};

void interruptAxisData(Handle& r, std::int16_t type, std::int16_t* count, PositionElement* out) {
    // Types 0 and 1 are data kinds 4 and 5 here, while the older readers ask command 38 for kinds
    // 11 and 12.
    static const std::int16_t kList[2] = {4, 5};
    rdAxisDataElem(r, 1, kList, 2, type, count, out);
}

// Handle interruption, kinds 11 and 12; class 2 takes both display flags from command 140.
void interruptOld(Handle& r, std::int16_t type, std::int16_t* count, PositionElement* out, bool class2) {
    requireOld(count, type, 1, out);
    const std::int64_t capacity = std::int64_t(*count) * 2 * kElement;
    Blocks q;
    if (class2)
        q.exchange(r, {cncRequest(r, 38, 11, -1), cncRequest(r, 38, 12, -1), cncRequest(r, 137, 1),
                       cncRequest(r, 136, 1), cncRequest(r, 140)});
    else
        q.exchange(r, {cncRequest(r, 38, 11, -1), cncRequest(r, 38, 12, -1), cncRequest(r, 137, 1),
                       parameterRequest(r, 3115, -1), cncRequest(r, 136, 1)});
    const BlockReader& names = q.at[2];
    // The two request lists differ from slot 3 on: class 2 has units in 3 and flags in 4, the
    // other has parameter 3115 in 3 and units in 4.
    const BlockReader& units = class2 ? q.at[3] : q.at[4];
    const int n = returnedCount(count, class2 ? class2AxisCount(r) : pathAxisCount(r));
    ElementGrid g{RecordWriter(out, capacity), 2, type};
    for (int k = 0; k < n; ++k) {
        // For class 2, slot 3 holds units, so it must not be read as a parameter; p stays 0 and is
        // not used.
        const std::uint8_t p = class2 ? 0 : parameterLow8(q.at[3], k);
        const std::int16_t first = class2 ? q.at[4].i16(4 + 2 * k) : flagWhen((p & 3) == 0);
        // Without class 2, the second flag ignores bit 1: p = 2 gives first 0 and second 1, p = 1
        // gives 0 for both.
        const std::int16_t second = class2 ? first : flagWhen((p & 1) == 0);
        const std::uint8_t name = names.u8(4 * k), suffix = names.u8(4 * k + 1);
        g.value(k, 0, q.at[0], unitFirst(units, k), first, name, suffix);
        g.value(k, 1, q.at[1], unitSecond(units, k), second, name, suffix);
    }
}
// This and the next function fix the class2 argument, because the table's reader type has no place
// for it.
void interruptStandard(Handle& r, std::int16_t type, std::int16_t* count, PositionElement* out) {
    interruptOld(r, type, count, out, false);
}
void interruptClass2(Handle& r, std::int16_t type, std::int16_t* count, PositionElement* out) {
    interruptOld(r, type, count, out, true);
}

// No path-W reader is given in this table, unlike the one for positions.
const ByGeneration<PositionReader> kInterruptReaders{.standard = interruptStandard,
                                                     .newer = interruptAxisData,
                                                     .class2 = interruptClass2,
                                                     .hasNewer = true,
                                                     .hasClass2 = true};

}  // namespace
}  // namespace state

short body::cnc_rdposition(Handle& r, short type, short* count, PositionElement* out) {
    // The readers return nothing and report failures through their checks, so the 0 below stands
    // for a completed read.
    state::kPositionReaders.pick(r)(r, type, count, out);
    return 0;
}

short body::cnc_rdhndintrpt(Handle& r, short type, short* count, PositionElement* out) {
    // The older readers accept types -1 to 1 here, as there are two elements per axis instead of
    // four.
    state::kInterruptReaders.pick(r)(r, type, count, out);
    return 0;
}
