/*
 * Answers tool life requests from one table per CNC path. attach() routes the commands to
 * answer(), which locks, finds the table of the request's path and either builds the reply itself
 * or passes the table to a helper. Those helpers run under the lock already held and must not take
 * it again, since the mutex is not recursive; pmcRange() is a handler of its own and locks for
 * itself. Group and tool numbers are 1-based on the wire, hence the subtraction of 1 at each
 * index.
 */
#include "model_tools.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace emu {

namespace {

constexpr uint16_t kPmcRangeRead = 0x8001;
constexpr int32_t kAreaF = 1;
const uint16_t kCommands[] = {71, 72, 73, 74, 77, 79, 139, 212, 447, 448, 449, 452, 453};


int32_t word6Of(const ToolLifeModel::Group& g) { return g.absent ? -1 : g.word6; }
int32_t word7Of(const ToolLifeModel::Group& g) { return g.absent ? -1 : g.word7; }

// The groups first..last that the table holds; empty when first lies past it.
bool span(const ToolLifeModel::Table& t, int32_t first, int32_t last, int32_t& from, int32_t& to) {
    // Only a start outside the table fails; an end past it is cut. With 4 groups, 3..9 becomes
    // 3..4 and 5..9 is refused. On false, from and to stay unset.
    int32_t n = static_cast<int32_t>(t.groups.size());
    if (first < 1 || last < first || first > n) return false;
    from = first;
    to = std::min(last, n);
    return true;
}

}  // namespace

ToolLifeModel::Table ToolLifeModel::sample(int groups, int tools) {
    Table t;
    t.maxGroups = groups;
    t.maxTools = tools;
    for (int g = 1; g <= groups; ++g) {
        Group gr;
        gr.word1 = 100 + g;
        gr.life = 1000 * g;
        gr.word3 = 300 + g;
        gr.counter = 10 * g;
        gr.word5 = 500 + g;
        gr.word6 = 600 + g;
        gr.word7 = 700 + g;
        // Group 2 tool 3 gets number 203, length 20003 and radius 40003. Numbers stay distinct
        // across groups only up to 100 tools per group, which matters to the search by number in
        // command 71.
        for (int k = 1; k <= tools; ++k) gr.tools.push_back(Tool{100 * g + k, 10000 * g + k, 20000 * g + k, k});
        t.groups.push_back(gr);
    }
    return t;
}

ToolLifeModel::Table& ToolLifeModel::path(int p) {
    std::lock_guard g(m_);
    // The lock covers just the lookup, not later changes through the reference. The reference
    // itself stays valid when other paths are added, because map nodes do not move.
    return paths_[p];
}

void ToolLifeModel::attach(Emulator& e, bool withPmc) {
    for (uint16_t cmd : kCommands) e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
    if (withPmc) e.onCommand(kPmcRangeRead, [this](const ReqBlock& b) { return pmcRange(b); });
}

Resp ToolLifeModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    // A path not set up yet gets an empty table here, so its group reads are answered as for a
    // table without groups.
    const Table& t = paths_[b.path];
    Be d;
    switch (b.cmd) {
        case 71: {
            int32_t found = 0;
            // Stops at the first group that holds the number, and answers 0 when none does.
            for (size_t i = 0; i < t.groups.size() && found == 0; ++i)
                for (const Tool& tool : t.groups[i].tools)
                    if (tool.number == b.a1) found = static_cast<int32_t>(i + 1);
            d.i32(found);
            break;
        }
        case 72: d.i32(t.used0).i32(t.inUse).i32(t.used2); break;
        case 73: {
            int32_t n = static_cast<int32_t>(t.toolNumbersInUse.size());
            // The start must exist, but the end may lie past the list and is then cut by the loop
            // below.
            if (b.a1 < 1 || b.a2 < b.a1 || b.a1 > n) return refusal(3);
            d.i32(b.a1);
            for (int32_t i = b.a1; i <= std::min(b.a2, n); ++i) d.i32(t.toolNumbersInUse[i - 1]);
            break;
        }
        case 74:
        case 452:
            d.i32(static_cast<int32_t>(t.groups.size()));
            // Command 74 with a5 equal to 1 gives the same reply as 452: the group count and the
            // four info words. Otherwise the limits take the place of the first two words and
            // zeros fill the rest.
            if (b.cmd == 452 || b.a5 == 1)
                for (int32_t w : t.info) d.i32(w);
            else
                d.i32(t.maxGroups).i32(t.maxTools).i32(0).i32(0);
            break;
        case 77: return toolsByIndex(t, b);
        case 79: return toolByNumber(t, b);
        case 139: return groups(t, b);
        case 212: {
            // A count larger than the list is cut to it, and zero or less gives an empty reply
            // without an error.
            int32_t n = std::min<int32_t>(b.a1, static_cast<int32_t>(t.exchange.size()));
            for (int32_t i = 0; i < n; ++i) d.i32(t.exchange[i].first).i32(t.exchange[i].second);
            break;
        }
        case 447: return groupWords(t, b, false);
        case 448: return groupWords(t, b, true);
        case 449: return groupInfo4(t, b);
        case 453: return toolGroups(t, b);
        default: return refusal(1);
    }
    Resp r;
    r.data = d.b;
    return r;
}

Resp ToolLifeModel::groups(const Table& t, const ReqBlock& b) {
    int32_t from, to;
    if (!span(t, b.a1, b.a2, from, to)) return refusal(3);
    Be d;
    d.i32(from);
    for (int32_t g = from; g <= to; ++g) {
        const Group& gr = t.groups[g - 1];
        d.i32(static_cast<int32_t>(gr.tools.size())).i32(gr.word1).i32(gr.life).i32(gr.word3);
        d.i32(gr.counter).i32(gr.word5).i32(word6Of(gr)).i32(word7Of(gr));
    }
    Resp r;
    r.data = d.b;
    return r;
}

Resp ToolLifeModel::groupWords(const Table& t, const ReqBlock& b, bool word7) {
    int32_t from, to;
    if (!span(t, b.a1, b.a2, from, to)) return refusal(3);
    Be d;
    // The range really sent goes first, as two 16-bit words, so the caller can see where an end
    // past the table was cut.
    d.u16(static_cast<uint16_t>(from)).u16(static_cast<uint16_t>(to));
    for (int32_t g = from; g <= to; ++g) d.i32(word7 ? word7Of(t.groups[g - 1]) : word6Of(t.groups[g - 1]));
    Resp r;
    r.data = d.b;
    return r;
}

// Forward: the groups from the number up; backward: the groups below it, highest first.
Resp ToolLifeModel::groupInfo4(const Table& t, const ReqBlock& b) {
    int32_t n = static_cast<int32_t>(t.groups.size());
    Be d;
    int rows = 0;
    for (int32_t i = 0; i < b.a3; ++i) {
        // From 3 in a table of 4, forward gives groups 3 and 4, backward gives 2 and 1: the
        // starting number itself is left out going backward.
        int32_t g = b.a2 == 1 ? b.a1 - 1 - i : b.a1 + i;
        if (g < 1 || g > n) break;
        const Group& gr = t.groups[g - 1];
        d.i32(g).i32(static_cast<int32_t>(gr.tools.size())).i32(gr.life).i32(gr.counter).i32(gr.word3);
        d.i32(word6Of(gr)).i32(word7Of(gr));
        ++rows;
    }
    // Reached with no rows when the first group lies outside the table or when a3 is below 1.
    if (rows == 0) return refusal(3);
    Resp r;
    r.data = d.b;
    return r;
}

Resp ToolLifeModel::toolGroups(const Table& t, const ReqBlock& b) {
    int32_t from, to;
    if (!span(t, b.a1, b.a2, from, to)) return refusal(3);
    Be d;
    for (int32_t g = from; g <= to; ++g) {
        const Group& gr = t.groups[g - 1];
        d.i32(static_cast<int32_t>(gr.tools.size())).i32(gr.word1).i32(gr.life).i32(gr.counter).i32(gr.word5);
        // The eighth word flags the one group whose number equals the table's inUse.
        d.i32(word6Of(gr)).i32(word7Of(gr)).i32(g == t.inUse ? 1 : 0).i32(gr.word3);
    }
    Resp r;
    r.data = d.b;
    return r;
}

// A group the table does not hold is reported as group 0 without tools.
Resp ToolLifeModel::toolsByIndex(const Table& t, const ReqBlock& b) {
    Be d;
    int32_t n = static_cast<int32_t>(t.groups.size());
    if (b.a1 < 1 || b.a1 > n) {
        d.i32(0).i32(b.a2);
    } else {
        const Group& gr = t.groups[b.a1 - 1];
        int32_t tools = static_cast<int32_t>(gr.tools.size());
        // Differs from a missing group: a group that exists refuses a first tool outside its list,
        // while a last tool past the end is cut.
        if (b.a2 < 1 || b.a3 < b.a2 || b.a2 > tools) return refusal(3);
        d.i32(b.a1).i32(b.a2);
        for (int32_t k = b.a2; k <= std::min(b.a3, tools); ++k) {
            const Tool& tool = gr.tools[k - 1];
            d.i32(tool.number).i32(tool.length).i32(tool.radius).i32(tool.info);
        }
    }
    Resp r;
    r.data = d.b;
    return r;
}

Resp ToolLifeModel::toolByNumber(const Table& t, const ReqBlock& b) {
    Be d;
    const Tool* found = nullptr;
    // The search runs on after a match, so the last of several equal numbers in the group wins. An
    // unknown group or tool is no error: the reply is then group 0 and the number asked for.
    if (b.a1 >= 1 && b.a1 <= static_cast<int32_t>(t.groups.size()))
        for (const Tool& tool : t.groups[b.a1 - 1].tools)
            if (tool.number == b.a2) found = &tool;
    d.i32(found ? b.a1 : 0).i32(b.a2);
    if (found) d.i32(found->number).i32(found->length).i32(found->radius).i32(found->info);
    Resp r;
    r.data = d.b;
    return r;
}

Resp ToolLifeModel::pmcRange(const ReqBlock& b) {
    std::lock_guard g(m_);
    // Both ends are inclusive and must fit the 16-bit address; the loop counter is wider, so it
    // can step past 0xFFFF and end.
    if (b.cls != 2 || b.a3 != kAreaF || b.a2 < b.a1 || b.a1 < 0 || b.a2 > 0xFFFF) return refusal(3);
    Be d;
    for (int32_t a = b.a1; a <= b.a2; ++a) {
        // Looked up with find so that reading an unset address, which gives 0, does not add it to
        // the map.
        auto it = fBytes_.find(static_cast<uint16_t>(a));
        d.u8(it == fBytes_.end() ? 0 : it->second);
    }
    Resp r;
    r.cls = 2;
    r.data = d.b;
    return r;
}

ToolLifeModel* attachToolLifeModel(Emulator& e) {
    static std::mutex lock;
    static std::deque<std::unique_ptr<ToolLifeModel>> kept;
    std::lock_guard g(lock);
    kept.push_back(std::make_unique<ToolLifeModel>());
    ToolLifeModel* m = kept.back().get();
    ToolLifeModel::Table& t = m->path(1);
    // The table is filled before attach(), so no request can meet it half built.
    t = ToolLifeModel::sample(4, 3);
    t.used0 = 1;
    t.inUse = 2;
    t.used2 = 3;
    m->attach(e, false);
    return m;
}

}  // namespace emu
