/*
 * Serves tool geometry, display lists, zone tables and various single values from one State.
 * answer() locks, first tries the command against kLists, where the read and write commands of a
 * list share one record vector, and then falls to a switch for the rest. listRead() and
 * listWrite() do the common work on records numbered from 1, and the cases around them add their
 * own range checks and result codes. Tests fill the State through state(), normally before
 * attach() makes it reachable.
 */
#include "model_tools_tables.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace emu {

namespace {

const uint16_t kCommands[] = {153, 154, 155, 156, 157, 158, 159, 236, 237, 238, 256, 257, 369, 481, 482, 483,
                              484, 485, 486, 487, 488, 489, 490, 491, 492, 493, 494, 495, 496, 497, 508, 509,
                              510, 511, 512, 513, 514, 515, 516, 604, 605, 630, 631, 632, 650, 651};
constexpr int32_t kSetZoneParameter = 16534;

Resp withData(const std::vector<uint8_t>& d, int16_t result = 0) {
    Resp r;
    r.result = result;
    r.data = d;
    return r;
}

// A list read of (start, n) from records numbered 1..: the ones that exist, result 3 when
// the start lies past the last.
Resp listRead(const std::vector<ToolTablesModel::Record>& recs, int32_t start, int32_t n) {
    if (start < 1 || start > static_cast<int32_t>(recs.size())) return refusal(3);
    Be d;
    // A count running past the last record is cut without an error, and a count below 1 gives an
    // empty success.
    for (int32_t i = start; i < start + n && i <= static_cast<int32_t>(recs.size()); ++i) d.bytes(recs[i - 1]);
    return withData(d.b);
}

// A list write of the records in data from start; returns how many it took.
int32_t listWrite(std::vector<ToolTablesModel::Record>& recs, int32_t slots, int32_t start, const std::vector<uint8_t>& data,
                  size_t size, int32_t most = -1) {
    // An incomplete record at the end of the data is dropped, and a negative most sets no limit.
    int32_t n = static_cast<int32_t>(data.size() / size);
    if (most >= 0) n = std::min(n, most);
    int32_t k = 0;
    // Stops at the first slot outside 1..slots, so a start below 1 stores nothing and returns 0.
    for (int32_t i = 0; i < n && start + i <= slots && start + i >= 1; ++i, ++k) {
        // Writing past the end fills the gap with zero records: with one record held, a write to 3
        // leaves record 2 blank.
        if (static_cast<int32_t>(recs.size()) < start + i) recs.resize(start + i, ToolTablesModel::Record(size, 0));
        recs[start + i - 1].assign(data.begin() + i * size, data.begin() + (i + 1) * size);
    }
    return k;
}

// Position and count of a display list request by its command: after 0, 1 or 2 leading arguments.
void listArgs(const ReqBlock& b, int lead, int32_t& pos, int32_t& n) {
    const int32_t a[4] = {b.a1, b.a2, b.a3, b.a4};
    pos = a[lead];
    n = a[lead + 1];
}

// lead is the number of arguments before position and count: with lead 1 they are a2 and a3. size
// is the record length used to split written data, and a write of 0 marks a list that has no write
// command.
struct ListCmd {
    uint16_t read, write;
    int lead;
    size_t size;
};
const ListCmd kLists[] = {{491, 490, 1, 28},  {481, 0, 2, 112}, {483, 482, 0, 56}, {485, 484, 2, 76},
                          {497, 496, 1, 20},  {511, 512, 1, 6},  {514, 0, 1, 24}};

}  // namespace

ToolTablesModel::Record ToolTablesModel::sample(int size, uint32_t seed) {
    Be b;
    // Words count up by one from the seed, not by offset, and bytes that do not fill a word stay
    // 0. Size 28 with seed 100 gives 100 to 106.
    for (int off = 0; off + 4 <= size; off += 4) b.u32(seed + static_cast<uint32_t>(off / 4));
    b.b.resize(static_cast<size_t>(size), 0);
    return b.b;
}

ToolTablesModel::Record ToolTablesModel::tableRecord(int size, uint32_t attribute, int32_t seed) {
    Be b;
    b.u32(attribute);
    // Adds 8-byte entries after the attribute while a whole one fits: 16 entries for size 132, 25
    // for size 204.
    for (int k = 0; 4 + 8 * (k + 1) <= size; ++k) b.i32(seed + k).u16(0).u16(0xFFFF);
    return b.b;
}

void ToolTablesModel::attach(Emulator& e, bool withParameters) {
    for (uint16_t cmd : kCommands) e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
    // The parameter commands are optional, so that an emulator can have them answered by another
    // model.
    if (withParameters)
        for (uint16_t cmd : {14, 15}) e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

Resp ToolTablesModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    State& s = s_;
    Be d;
    for (const ListCmd& l : kLists) {
        int32_t pos, n;
        if (b.cmd == l.read) {
            listArgs(b, l.lead, pos, n);
            // The list is stored under its read command, also for writes, so what was written is
            // read back from the same place.
            return listRead(s.lists[l.read], pos, n);
        }
        // The test for 0 keeps a list without a write command from matching a request with command
        // 0.
        if (b.cmd == l.write && l.write != 0) {
            listArgs(b, l.lead, pos, n);
            if (pos < 1 || pos > s.listSlots) return refusal(3);
            const int32_t k = listWrite(s.lists[l.read], s.listSlots, pos, b.data, l.size,
                                        b.cmd == 490 ? s.geomSizeTakenPerRequest : -1);
            return withData(d.u16(static_cast<uint16_t>(k)).b);
        }
    }
    switch (b.cmd) {
        case 238: {   // geometry entries (start, n)
            const int32_t size = static_cast<int32_t>(s.geom.size());
            for (int32_t i = b.a1; i < b.a1 + b.a2 && i <= size; ++i)
                if (i >= 1) d.bytes(s.geom[i - 1]);
            // Existing entries are sent even when the range runs too far. With three entries,
            // start 2 and count 4 give entries 2 and 3 together with result 3.
            return withData(d.b, b.a1 + b.a2 - 1 > size ? 3 : 0);
        }
        case 237: {
            const int32_t k = listWrite(s.geom, s.geomSlots, b.a1, b.data, 5);
            const int32_t n = static_cast<int32_t>(b.data.size() / 5);
            // Likewise a write that overruns keeps what fits: with three slots, three entries from
            // 2 store two and answer count 2 with result 7.
            return withData(d.u16(static_cast<uint16_t>(k)).b, b.a1 + n - 1 > s.geomSlots ? 7 : 0);
        }
        case 650: {   // edge entries (kind, start, n)
            auto& recs = s.edges[b.a1];
            return listRead(recs, b.a2, b.a3);
        }
        case 651: return Resp{};
        case 236: return withData(d.u16(s.interference[0]).u16(s.interference[1]).b);
        case 156: {   // table read (kind, start, n)
            if (b.a1 < 0 || b.a1 > 2) return refusal(4);
            return listRead(s.tables[b.a1], b.a2, b.a3);
        }
        case 157: {   // table write (kind, start)
            if (b.a1 < 0 || b.a1 > 2) return refusal(4);
            // Kind 2 keeps the short record even when longRecords is set, so the data must be
            // split differently for it.
            const size_t size = (s.longRecords && b.a1 != 2) ? 204 : 132;
            if (b.a2 < 1 || b.a2 > s.tableSlots) return refusal(3);
            const int32_t k = listWrite(s.tables[b.a1], s.tableSlots, b.a2, b.data, size);
            return withData(d.u16(static_cast<uint16_t>(k)).b);
        }
        case 604: return withData(d.u16(static_cast<uint16_t>(s.setZone)).b);
        case 605: s.setZone = static_cast<int16_t>(b.a1); return Resp{};
        case 14:   // parameter read (number, number, 0)
            if (b.a1 != kSetZoneParameter) return refusal(3);
            // The value is narrowed to its low byte and widened without sign, so -1 is sent as 255
            // here, while 604 sends it as 16 bits.
            return withData(d.i32(b.a1).u16(0).u16(0).u32(static_cast<uint32_t>(static_cast<uint8_t>(s.setZone))).b);
        case 15: {
            // The size check has to come first, because the number is read at offset 0 and the
            // value at offset 8. Writes through 15 and 605 change the same setZone.
            if (b.data.size() < 12 || static_cast<int32_t>(rd32(b.data.data())) != kSetZoneParameter) return refusal(3);
            s.setZone = static_cast<int16_t>(rd32(b.data.data() + 8));
            return Resp{};
        }
        case 256:
            // Position 0 stands for the active zone, which is kept apart; numbered zones start at
            // 1.
            if (b.a1 == 0) return withData(s.activeZone);
            return listRead(s.toolZones, b.a1, b.a2);
        case 257: {
            const int32_t k = listWrite(s.toolZones, 1000, b.a1, b.data, 20);
            return withData(d.u16(static_cast<uint16_t>(k)).b);
        }
        case 158: return listRead(s.safetyZones, b.a1, b.a2);
        case 159: {
            const int32_t k = listWrite(s.safetyZones, 1000, b.a1, b.data, 28);
            return withData(d.u16(static_cast<uint16_t>(k)).b);
        }
        case 154: return withData(s.control);
        case 155: s.control = b.data; return Resp{};
        case 153: return withData(s.toolInfo);
        case 369: return withData(d.u32(s.multiPiece).b);
        case 630: return withData(s.punch1);
        case 631: return withData(s.punch2);
        case 632: s.punchWritten = b.data; return Resp{};
        case 513: return withData(d.u16(s.cube[0]).u16(s.cube[1]).b);
        case 508:
            for (uint16_t w : s.info) d.u16(w);
            return withData(d.b);
        case 509:
        case 515:
        case 492:
        case 487: return withData(d.u16(s.words[b.cmd]).b);
        // Writes store under the number of the matching read command: 510 under 509, 516 under 515
        // and 486 under 487, the last taking its value from a3 instead of a1.
        case 510: s.words[509] = static_cast<uint16_t>(b.a1); return Resp{};
        case 516: s.words[515] = static_cast<uint16_t>(b.a1); return Resp{};
        case 486: s.words[487] = static_cast<uint16_t>(b.a3); return Resp{};
        case 493: return withData(d.u32(s.selTool[0]).u32(s.selTool[1]).b);
        case 489: return withData(s.moveAxis);
        case 488: s.moveAxis = b.data; return Resp{};
        default: return Resp{};   // 494, 495: taken as sent
    }
}

ToolTablesModel* attachToolTablesModel(Emulator& e) {
    static std::mutex lock;
    static std::deque<std::unique_ptr<ToolTablesModel>> kept;
    std::lock_guard g(lock);
    kept.push_back(std::make_unique<ToolTablesModel>());
    ToolTablesModel* m = kept.back().get();
    ToolTablesModel::State& s = m->state();
    for (int i = 1; i <= 3; ++i) {
        s.geom.push_back({uint8_t(i), 1, 2, 3, 4});
        s.lists[491].push_back(ToolTablesModel::sample(28, 100u * i));
    }
    // Set to the number of entries just added, so a geometry write can replace them but not extend
    // the table.
    s.geomSlots = 3;
    // Leaves the parameter commands 14 and 15 unregistered. Attaching comes last, so requests see
    // the finished tables.
    m->attach(e, false);
    return m;
}

}  // namespace emu
