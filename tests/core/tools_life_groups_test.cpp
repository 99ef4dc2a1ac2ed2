// Tool life groups: batching, absent groups, size checks, the backward walk, the in-use flag
// and the single-request readers, against the tool life model of the emulator.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "model_tools.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"
#include "telma.h"

namespace {

using Table = emu::ToolLifeModel::Table;

// Tests call start first, since it creates the emulator and the handle, and then fill the model's
// tables for the paths they use. A test may call start again to go on with another generation.
class ToolLife : public CoreTest {
protected:
    // A fresh emulator and handle; version 2 with class 1 is the older standard generation.
    void start(uint16_t version = 3, uint16_t cls = 1, std::function<void(emu::Profile&)> more = {}) {
        // The old handle goes before the emulator it is connected to is replaced. On the first
        // call h is 0 and there is nothing to free.
        if (h) cnc_freelibhndl(h);
        e = std::make_unique<emu::Emulator>();
        emu::Profile p;
        p.version = version;
        p.cls = cls;
        // Runs after version and class are set, so a test can change any part of the profile, and
        // before the handle opens, so the opening already meets the final profile.
        if (more) more(p);
        e->setProfile(p);
        m.attach(*e);
        h = open(*e);
    }
    // Collects single blocks, not PDUs, in the order received: three 139 blocks sent in one PDU
    // count as three here but as one in requests().
    std::vector<emu::ReqBlock> sent(uint16_t cmd) const {
        std::vector<emu::ReqBlock> out;
        for (const auto& r : e->received())
            for (const auto& b : r.blocks)
                if (r.type == 0x21 && b.cmd == cmd) out.push_back(b);
        return out;
    }
    // Whole PDUs, for tests that check which blocks travel together. Those whose first block is
    // command 24 are left out, as are other types and channels, so the counts cover only what the
    // tests are about.
    std::vector<emu::Received> requests() const {
        std::vector<emu::Received> out;
        for (const auto& r : e->received())
            if (r.type == 0x21 && r.channel == 2 && !r.blocks.empty() && r.blocks[0].cmd != 24) out.push_back(r);
        return out;
    }

    // Declared before the emulator, hence destroyed after it; the emulator never outlives the
    // model attached to it.
    emu::ToolLifeModel m;
    std::unique_ptr<emu::Emulator> e;
    // 0 means no handle is open; start relies on this to decide whether there is one to free.
    unsigned short h = 0;
};

// (start, items) a request asked for, by the command's argument layout.
std::pair<int32_t, int32_t> asked(const emu::ReqBlock& b) {
    // Command 449 carries a start and a count, 77 a first and last item behind another argument,
    // the rest a first and last item in a1 and a2. A 77 block with a2 = 90 and a3 = 90 gives {90,
    // 1}.
    if (b.cmd == 449) return {b.a1, b.a3};
    if (b.cmd == 77) return {b.a2, b.a3 - b.a2 + 1};
    return {b.a1, b.a2 - b.a1 + 1};
}

// delivered is -1 when the call failed, so a failure cannot be mistaken for a successful reading
// of 0 items.
struct Outcome {
    short rc;
    int delivered;
};

// The head {first, -, last, -} of a range record.
int headCount(const Guarded& g) { return g.i16(4) - g.i16(0) + 1; }

// The three fill functions make the table hold n of whatever the reader counts: groups with one
// tool each, numbers in the list of tools in use, or tools within a single group.
void fillGroups(Table& t, int n) { t = emu::ToolLifeModel::sample(n, 1); }
void fillToolNumbers(Table& t, int n) {
    t = Table{};
    for (int i = 1; i <= n; ++i) t.toolNumbersInUse.push_back(5000 + i);
}
void fillTools(Table& t, int n) { t = emu::ToolLifeModel::sample(1, n); }

// cap is the largest number of items one request of this reader asks for, and cmd the command that
// carries it. Both can depend on version, so some functions appear twice.
struct BatchCase {
    const char* name;
    uint16_t version, cmd;
    int cap;
    void (*fill)(Table&, int);
    std::function<Outcome(unsigned short, int)> call;
};

// For readers that take a record length and answer with a range head. The buffer is exactly 8
// bytes of head plus the wanted items, so 45 items of 16 bytes give 728, and a single item too
// many hits the guard. The head is read only after success.
template <class Call>
Outcome ranged(int wanted, int size, Call call) {
    Guarded g(8 + size * wanted);
    short rc = call(static_cast<short>(g.n), g.buf.data());
    EXPECT_TRUE(g.intact());
    return {rc, rc == 0 ? headCount(g) : -1};
}

// For readers whose count goes in as the number wanted and comes back as the number delivered.
// There is no head, so the buffer holds just the wanted records.
template <class T, class Call>
Outcome counted(int wanted, Call call) {
    Guarded g(sizeof(T) * wanted);
    short n = static_cast<short>(wanted);
    short rc = call(&n, g.as<T>());
    EXPECT_TRUE(g.intact());
    return {rc, rc == 0 ? n : -1};
}

// The caps are the expected values that the batch test works from. cnc_rdgrpinfo2, for example,
// goes through 139 with 44 groups a request on version 2, but through 447 with 357 on version 3.
std::vector<BatchCase> batchCases() {
    auto S = [](int v) { return static_cast<short>(v); };
    return {
        {"rdgrpinfo", 3, 139, 44, fillGroups, [S](unsigned short h, int w) {
             return ranged(w, 16, [&](short len, uint8_t* p) { return cnc_rdgrpinfo(h, 1, S(w), len, (TelmaGroupInfo*)p); });
         }},
        {"rdtoolrng", 3, 139, 44, fillGroups, [S](unsigned short h, int w) {
             return ranged(w, 12, [&](short len, uint8_t* p) { return cnc_rdtoolrng(h, 1, S(w), len, (TelmaToolRange*)p); });
         }},
        {"rdgrpinfo2 older", 2, 139, 44, fillGroups, [S](unsigned short h, int w) {
             return ranged(w, 4, [&](short len, uint8_t* p) { return cnc_rdgrpinfo2(h, 1, S(w), len, (TelmaGroupWords*)p); });
         }},
        {"rdgrpinfo2", 3, 447, 357, fillGroups, [S](unsigned short h, int w) {
             return ranged(w, 4, [&](short len, uint8_t* p) { return cnc_rdgrpinfo2(h, 1, S(w), len, (TelmaGroupWords*)p); });
         }},
        {"rdgrpinfo3", 3, 448, 357, fillGroups, [S](unsigned short h, int w) {
             return ranged(w, 4, [&](short len, uint8_t* p) { return cnc_rdgrpinfo3(h, 1, S(w), len, (TelmaGroupWords*)p); });
         }},
        {"rdusetlno", 3, 73, 357, fillToolNumbers, [S](unsigned short h, int w) {
             return ranged(w, 4, [&](short len, uint8_t* p) { return cnc_rdusetlno(h, 1, S(w), len, (TelmaGroupWords*)p); });
         }},
        {"rdgrpinfo4", 3, 449, 51, fillGroups, [S](unsigned short h, int w) {
             // This reader has neither a head nor an in-out count: the number delivered comes back
             // through its own argument, so the shared helpers do not fit.
             Guarded g(28 * w);
             unsigned short got = 0;
             short rc = cnc_rdgrpinfo4(h, 1, 0, S(w), &got, g.as<TelmaGroupInfo4>());
             EXPECT_TRUE(g.intact());
             return Outcome{rc, rc == 0 ? got : -1};
         }},
        {"rdgrpinfo4 older", 2, 139, 44, fillGroups, [S](unsigned short h, int w) {
             Guarded g(28 * w);
             unsigned short got = 0;
             short rc = cnc_rdgrpinfo4(h, 1, 0, S(w), &got, g.as<TelmaGroupInfo4>());
             EXPECT_TRUE(g.intact());
             return Outcome{rc, rc == 0 ? got : -1};
         }},
        {"rdtlgrp", 3, 453, 39, fillGroups, [](unsigned short h, int w) {
             return counted<TelmaToolGroup>(w, [&](short* n, TelmaToolGroup* p) { return cnc_rdtlgrp(h, 1, n, p); });
         }},
        {"rdtlgrp older", 2, 139, 44, fillGroups, [](unsigned short h, int w) {
             return counted<TelmaToolGroup>(w, [&](short* n, TelmaToolGroup* p) { return cnc_rdtlgrp(h, 1, n, p); });
         }},
        {"rdtltool", 3, 77, 89, fillTools, [](unsigned short h, int w) {
             return counted<TelmaToolEntry>(w, [&](short* n, TelmaToolEntry* p) { return cnc_rdtltool(h, 1, 1, n, p); });
         }},
    };
}

}  // namespace

// Each batched reader: at the cap one request, one over the cap a second request for the one
// item left; result 3 on that second request ends the reading with what came, on the first it
// fails the call.
TEST_F(ToolLife, BatchLimitsAndTheEndOfTheItems) {
    for (const BatchCase& c : batchCases()) {
        SCOPED_TRACE(c.name);
        start(c.version);
        // For a cap of 44 the rows read: 45 items with 44 wanted, 45 with 45, 44 with 45, and an
        // empty table with 1 wanted. The third row is the one where a full first batch hides the
        // end until the second request.
        struct Scenario {
            int items, wanted;
            short rc;
            int delivered;
            size_t requests;
        };
        const Scenario scenarios[] = {
            {c.cap + 1, c.cap, 0, c.cap, 1},
            {c.cap + 1, c.cap + 1, 0, c.cap + 1, 2},
            {c.cap, c.cap + 1, 0, c.cap, 2},
            {0, 1, 3, -1, 1},
        };
        for (const Scenario& s : scenarios) {
            SCOPED_TRACE(testing::Message() << "items " << s.items << " wanted " << s.wanted);
            c.fill(m.path(1), s.items);
            // All scenarios of a reader share one handle, so the log is emptied before each call;
            // otherwise the request counts would add up.
            e->clearReceived();
            Outcome o = c.call(h, s.wanted);
            EXPECT_EQ(o.rc, s.rc);
            EXPECT_EQ(o.delivered, s.delivered);
            auto bs = sent(c.cmd);
            ASSERT_EQ(bs.size(), s.requests);
            EXPECT_EQ(asked(bs[0]), std::make_pair(1, std::min(s.wanted, c.cap)));
            if (bs.size() > 1) {
                // The second request must start right behind the first and ask only for the
                // remainder: with a cap of 44 that is item 45, one item.
                EXPECT_EQ(asked(bs[1]), std::make_pair(1 + c.cap, 1));
            }
        }
    }
}

// Of 100 groups wanted, 44 come first and then 16, fewer than the second request asked. That short
// batch is enough to end the reading, so no third request follows.
TEST_F(ToolLife, GroupInformationFieldsAndTheShortBatch) {
    start();
    m.path(1) = emu::ToolLifeModel::sample(60, 2);
    Guarded g(8 + 16 * 100);
    ASSERT_EQ(cnc_rdgrpinfo(h, 1, 100, static_cast<short>(g.n), g.as<TelmaGroupInfo>()), 0);
    EXPECT_EQ(g.i16(0), 1);
    EXPECT_EQ(g.i16(4), 60) << "the second reply brought 16 groups and ended the reading";
    EXPECT_EQ(sent(139).size(), 2u);
    // group 45: tools, life, counter, word 3
    EXPECT_EQ(g.i32(8 + 16 * 44), 2);
    // Group 45 is the first of the second batch, at 8 + 16 x 44 = 712. The sample derives values
    // from the group number, here 1000 x 45, 10 x 45 and 300 + 45, so a batch stored in the wrong
    // place shows.
    EXPECT_EQ(g.i32(8 + 16 * 44 + 4), 45000);
    EXPECT_EQ(g.i32(8 + 16 * 44 + 8), 450);
    EXPECT_EQ(g.i32(8 + 16 * 44 + 12), 345);
    EXPECT_TRUE(g.intact());

    // Values are stored from the start of the range asked, not by group number: group 58 lies
    // directly behind the head at 8, group 60 at 16.
    Guarded w(8 + 4 * 3);
    ASSERT_EQ(cnc_rdgrpinfo3(h, 58, 60, static_cast<short>(w.n), w.as<TelmaGroupWords>()), 0);
    EXPECT_EQ(w.i32(8), 758);
    EXPECT_EQ(w.i32(16), 760);
}

TEST_F(ToolLife, RangeChecksComeBeforeAnyRequest) {
    start();
    m.path(1) = emu::ToolLifeModel::sample(5, 1);
    Guarded g(64);
    auto* rec = g.as<TelmaGroupInfo>();
    // A zero at either end, a reversed range and a negative start. Each must give 3 from the
    // arguments alone, as the empty request list below confirms.
    const short bad[][2] = {{0, 3}, {3, 0}, {4, 3}, {-1, 2}};
    for (auto& r : bad) EXPECT_EQ(cnc_rdgrpinfo(h, r[0], r[1], 64, rec), 3) << r[0] << ".." << r[1];
    EXPECT_EQ(cnc_rdusetlno(h, 2, 1, 64, g.as<TelmaGroupWords>()), 3);
    EXPECT_EQ(cnc_rdtoolrng(h, 0, 1, 64, g.as<TelmaToolRange>()), 3);
    short n = 1;
    EXPECT_EQ(cnc_rdtlgrp(h, 0, &n, g.as<TelmaToolGroup>()), 3);
    // A count of 0 gives 2, whereas the start of 0 just above gave 3, so callers can tell which
    // argument was refused.
    n = 0;
    EXPECT_EQ(cnc_rdtlgrp(h, 1, &n, g.as<TelmaToolGroup>()), 2);
    EXPECT_EQ(cnc_rdexchgtgrp(h, &n, g.as<TelmaExchangeGroup>()), 2);
    EXPECT_TRUE(requests().empty());
    // Calls refused before any request still reach the ring log, with their arguments as given.
    EXPECT_TRUE(ringlog::contains("cnc_rdgrpinfo(" + std::to_string(h) + " 4 3 64 "));
}

// Sizes are checked in 32 bits: 2048 groups need 8 + 16 x 2048 bytes, more than any 16-bit
// length can name, so the reading stops with 2 before it reaches past the record.
TEST_F(ToolLife, LengthTooSmallGivesTwoAndNothingPastTheRecord) {
    start();
    m.path(1) = emu::ToolLifeModel::sample(2048, 1);
    // 46 batches of 44 fill 2024 groups and need 8 + 16 x 2024 = 32392 bytes, which fits. The last
    // batch would run to group 2048 and 32776 bytes, 9 more than the length given, so the call
    // ends with 2 after group 2024.
    Guarded big(32767);
    EXPECT_EQ(cnc_rdgrpinfo(h, 1, 2048, 32767, big.as<TelmaGroupInfo>()), 2);
    EXPECT_TRUE(big.intact());
    EXPECT_EQ(big.i32(8 + 16 * 2023 + 4), 2024000) << "the groups of earlier replies stay";

    // Room for ten words while eleven are asked: 52 bytes needed, 48 given. The check falls after
    // the reply, hence the one request in the log.
    Guarded small(8 + 4 * 10);
    e->clearReceived();
    EXPECT_EQ(cnc_rdgrpinfo2(h, 1, 11, static_cast<short>(small.n), small.as<TelmaGroupWords>()), 2);
    EXPECT_EQ(sent(447).size(), 1u) << "after the reply arrived";
    EXPECT_TRUE(small.intact());

    Guarded none(8);
    // A negative length must count as too small; taken as an unsigned 16-bit number it would be
    // 65528 and pass.
    EXPECT_EQ(cnc_rdtoolrng(h, 1, 1, -8, none.as<TelmaToolRange>()), 2);
    EXPECT_TRUE(none.intact());
}

// Replies that do not add up never make a reader loop on or write past the caller's count.
TEST_F(ToolLife, RepliesWithoutGroupsOrWithTooManyEndTheReading) {
    start();
    m.path(1) = emu::ToolLifeModel::sample(100, 1);
    // 447 that claims a range far larger than it carries, then one that brings no value.
    e->pushCommandReply(447, emu::Resp{0, 0, 0, 1, emu::Be{}.u16(1).u16(9000).i32(7).b, {}});
    Guarded w(8 + 4 * 400);
    ASSERT_EQ(cnc_rdgrpinfo2(h, 1, 400, static_cast<short>(w.n), w.as<TelmaGroupWords>()), 0);
    // The reply names groups 1 to 9000 but holds a single value. The head handed to the caller
    // follows what arrived, so its last group is 1, and a batch this short ends the reading.
    EXPECT_EQ(w.i16(4), 1);
    EXPECT_EQ(sent(447).size(), 1u);

    // 449 that answers far more records than the count asked.
    emu::Be many;
    // 51 records of 28 bytes, a full batch, come back for a count of 3. Only three may be stored,
    // or the guard behind the 84-byte buffer is hit.
    for (int i = 0; i < 51; ++i) many.i32(i + 1).zeros(24);
    e->pushCommandReply(449, emu::Resp{0, 0, 0, 1, many.b, {}});
    Guarded g(28 * 3);
    unsigned short got = 0;
    ASSERT_EQ(cnc_rdgrpinfo4(h, 1, 0, 3, &got, g.as<TelmaGroupInfo4>()), 0);
    EXPECT_EQ(got, 3);
    EXPECT_TRUE(g.intact());

    // 139 whose head reports no group: the reading ends without a further request.
    start(2);
    m.path(1) = emu::ToolLifeModel::sample(100, 1);
    emu::Be empty;
    empty.i32(0);
    // The 44 zeroed records make the reply as long as a full batch, so its length alone would
    // suggest groups. The count in the head has to decide.
    for (int i = 0; i < 44; ++i) empty.zeros(32);
    e->pushCommandReply(139, emu::Resp{0, 0, 0, 1, empty.b, {}});
    Guarded t(32 * 50);
    short n = 50;
    ASSERT_EQ(cnc_rdtlgrp(h, 1, &n, t.as<TelmaToolGroup>()), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(sent(139).size(), 1u);
}

TEST_F(ToolLife, AbsentGroupsGiveSix) {
    // firstValueAt is a byte offset: 8 is the first word behind a range head, 24 the last word of
    // the first 28-byte record. Checking it shows that what was stored before the absent group
    // stays, although the call fails with 6.
    struct Case {
        const char* name;
        uint16_t version;
        std::function<short(unsigned short, Guarded&)> call;
        int32_t firstValue;  // of group 1, where the function stores it
        size_t firstValueAt;
    };
    const Case cases[] = {
        {"rdgrpinfo2 older", 2, [](unsigned short h, Guarded& g) { return cnc_rdgrpinfo2(h, 1, 5, 64, g.as<TelmaGroupWords>()); }, 601, 8},
        {"rdgrpinfo2", 3, [](unsigned short h, Guarded& g) { return cnc_rdgrpinfo2(h, 1, 5, 64, g.as<TelmaGroupWords>()); }, 601, 8},
        {"rdgrpinfo3 older", 2, [](unsigned short h, Guarded& g) { return cnc_rdgrpinfo3(h, 1, 5, 64, g.as<TelmaGroupWords>()); }, 701, 8},
        {"rdgrpinfo3", 3, [](unsigned short h, Guarded& g) { return cnc_rdgrpinfo3(h, 1, 5, 64, g.as<TelmaGroupWords>()); }, 701, 8},
        {"rdgrpinfo4 older", 2, [](unsigned short h, Guarded& g) {
             unsigned short got = 0;
             short rc = cnc_rdgrpinfo4(h, 1, 0, 5, &got, g.as<TelmaGroupInfo4>());
             EXPECT_EQ(got, 2) << "entries written before the absent group";
             return rc;
         }, 701, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.version);
        m.path(1) = emu::ToolLifeModel::sample(5, 1);
        // Index 2 is group 3, so groups 1 and 2 are delivered before the reading meets the absent
        // one.
        m.path(1).groups[2].absent = true;
        Guarded g(28 * 5);
        EXPECT_EQ(c.call(h, g), 6);
        EXPECT_EQ(g.i32(c.firstValueAt), c.firstValue);
        EXPECT_TRUE(g.intact());
    }
    // The other readers pass the -1 on.
    start(3);
    m.path(1) = emu::ToolLifeModel::sample(5, 1);
    m.path(1).groups[2].absent = true;
    Guarded g(28 * 5);
    unsigned short got = 0;
    EXPECT_EQ(cnc_rdgrpinfo4(h, 1, 0, 5, &got, g.as<TelmaGroupInfo4>()), 0);
    // Here the call succeeds, and the caller has to recognise the absent group by -1 in the last
    // word of its record, at 28 x 2 + 24 = 80.
    EXPECT_EQ(g.i32(28 * 2 + 24), -1);
}

// On version 2 the library turns a backward walk into a forward range and reverses the records
// afterwards. The range starts at number - count, raised to 1 if that is 0, and a count above the
// number gives 3.
TEST_F(ToolLife, GroupInfo4WalksBackwardHighestFirst) {
    start(2);
    m.path(1) = emu::ToolLifeModel::sample(120, 1);
    struct Case {
        short number, count;
        short rc;
        std::vector<int> groups;  // in the order returned
        std::pair<int32_t, int32_t> firstAsked;
    };
    std::vector<int> down99to40;
    for (int g = 99; g >= 40; --g) down99to40.push_back(g);
    // Number 5 and count 3 start at 5 - 3 = 2 and return 4, 3, 2. With count 5 the start of 0
    // becomes 1 and groups 5 to 1 come back. Number 100 and count 60 start at 40, and the first
    // request is cut to the batch limit of 44.
    const Case cases[] = {
        {5, 3, 0, {4, 3, 2}, {2, 3}},
        {5, 5, 0, {5, 4, 3, 2, 1}, {1, 5}},
        {100, 60, 0, down99to40, {40, 44}},
        {4, 5, 3, {}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << " back " << c.count);
        e->clearReceived();
        Guarded g(28 * c.count);
        // A nonzero start value, so a count the call never wrote cannot pass for a result.
        unsigned short got = 77;
        ASSERT_EQ(cnc_rdgrpinfo4(h, c.number, 1, c.count, &got, g.as<TelmaGroupInfo4>()), c.rc);
        EXPECT_TRUE(g.intact());
        if (c.rc != 0) {
            EXPECT_TRUE(sent(139).empty());
            continue;
        }
        ASSERT_EQ(got, c.groups.size());
        EXPECT_EQ(asked(sent(139)[0]), c.firstAsked);
        // Checks the number and two values of every record, since reversing only the group numbers
        // would leave the values with the wrong group.
        for (size_t i = 0; i < c.groups.size(); ++i) {
            EXPECT_EQ(g.i16(28 * i), c.groups[i]) << i;
            EXPECT_EQ(g.i32(28 * i + 8), 1000 * c.groups[i]) << "the values move with their group";
            EXPECT_EQ(g.i32(28 * i + 24), 700 + c.groups[i]);
        }
    }
    // Argument checks in their order, either generation: number, count, then type.
    Guarded g(28);
    unsigned short got = 0;
    // All three arguments are bad at first and are then corrected one at a time, so the result
    // shows which check comes first: 3 for the number, 2 for the count, 4 for the type.
    EXPECT_EQ(cnc_rdgrpinfo4(h, 0, 5, 0, &got, g.as<TelmaGroupInfo4>()), 3);
    EXPECT_EQ(cnc_rdgrpinfo4(h, 1, 5, 0, &got, g.as<TelmaGroupInfo4>()), 2);
    EXPECT_EQ(cnc_rdgrpinfo4(h, 1, 2, 1, &got, g.as<TelmaGroupInfo4>()), 4);
    EXPECT_EQ(cnc_rdgrpinfo4(h, 1, -1, 1, &got, g.as<TelmaGroupInfo4>()), 4) << "the type is unsigned";
    EXPECT_TRUE(ringlog::contains("cnc_rdgrpinfo4(" + std::to_string(h) + " 1 65535 1 "));

    // Protocol 3: the controller walks; the number and type go out as they are.
    start(3);
    m.path(1) = emu::ToolLifeModel::sample(10, 1);
    // Number 5 must leave unchanged and not as the computed start 2, which would make the
    // controller walk back from the wrong group.
    Guarded n(28 * 3);
    ASSERT_EQ(cnc_rdgrpinfo4(h, 5, 1, 3, &got, n.as<TelmaGroupInfo4>()), 0);
    auto bs = sent(449);
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_EQ(bs[0].a1, 5);
    EXPECT_EQ(bs[0].a2, 1);
    EXPECT_EQ(bs[0].a3, 3);
    EXPECT_EQ(n.i16(0), 4);
    EXPECT_EQ(n.i16(56), 2);
}

// The older standard generation reads the group in use and the F byte of the path in one PDU
// beside the group records; the F address follows the path and the second path group.
TEST_F(ToolLife, InUseFlagThroughTheFByteOfEachPath) {
    // The address is 64 plus 1000 for each path before this one in its path group. Path 3 alone
    // gives 2064, but when a second group begins at 3 the counting starts over and it gives 64.
    struct Case {
        short path;
        uint16_t secondGroup;  // first path of the second path group, 0 for none
        int address;
    };
    const Case cases[] = {{1, 0, 64}, {2, 0, 1064}, {3, 0, 2064}, {2, 3, 1064}, {3, 3, 64}, {4, 3, 1064}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path " << c.path << " second group " << c.secondGroup);
        // Four paths exist in every case so that path 4 can be selected; only the range of the
        // second path group changes.
        start(2, 1, [&](emu::Profile& p) {
            p.paths = {emu::Path{}, emu::Path{}, emu::Path{}, emu::Path{}};
            p.maxPathNumber = 4;
            p.pathRangeStart = c.secondGroup;
            p.pathRangeCount = c.secondGroup ? 2 : 0;
        });
        ASSERT_EQ(cnc_setpath(h, c.path), 0);
        Table& t = m.path(c.path);
        t = emu::ToolLifeModel::sample(6, 1);
        t.inUse = 3;
        // Emptied first so that just the expected address holds bit 3. A reader that computed
        // another address would find no flag and fail the check on recs[1].
        m.fBytes().clear();
        m.fBytes()[static_cast<uint16_t>(c.address)] = 0x08;

        e->clearReceived();
        TelmaToolGroup recs[4];
        short n = 4;
        ASSERT_EQ(cnc_rdtlgrp(h, 2, &n, recs), 0);
        ASSERT_EQ(n, 4);
        // The reading starts at group 2, so group 3, the one in use, is the second record.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(recs[i].inUse, i == 1 ? 1 : 0) << i;
        EXPECT_EQ(recs[1].life, 3000);
        EXPECT_EQ(recs[1].word3, 303);

        // Selecting the path happened before the log was emptied, so it does not count here: the
        // first PDU is the reading of the records, the second the pair of blocks for the flag.
        auto rs = requests();
        ASSERT_EQ(rs.size(), 2u);
        ASSERT_EQ(rs[1].blocks.size(), 2u);
        const emu::ReqBlock& used = rs[1].blocks[0];
        const emu::ReqBlock& f = rs[1].blocks[1];
        EXPECT_EQ(used.cmd, 72);
        EXPECT_EQ(used.cls, 1);
        EXPECT_EQ(used.path, c.path);
        EXPECT_EQ(f.cls, 2);
        EXPECT_EQ(f.cmd, 0x8001);
        EXPECT_EQ(f.path, 1) << "the PMC unit";
        EXPECT_EQ(f.a1, c.address);
        EXPECT_EQ(f.a2, c.address);
        EXPECT_EQ(f.a3, 1);
        EXPECT_EQ(f.a4, 0);
    }

    // The flag only for a group among those delivered, and only with bit 3 of the F byte.
    m.path(4).inUse = 6;
    TelmaToolGroup recs[4];
    short n = 4;
    ASSERT_EQ(cnc_rdtlgrp(h, 2, &n, recs), 0);
    for (auto& r : recs) EXPECT_EQ(r.inUse, 0);
    m.path(4).inUse = 2;
    // F7 has every bit but bit 3 set. Group 2 is in use and among those read, so only the F byte
    // can keep the flag at 0.
    m.fBytes()[1064] = 0xF7;
    ASSERT_EQ(cnc_rdtlgrp(h, 2, &n, recs), 0);
    for (auto& r : recs) EXPECT_EQ(r.inUse, 0);

    // A refused PMC block fails the call.
    e->pushCommandReply(0x8001, emu::Resp{3, 0, 0, 2, {}, {}});
    EXPECT_EQ(cnc_rdtlgrp(h, 2, &n, recs), 3);

    // The class-2 generation has no in-use step; protocol 3 takes the flag from its records.
    start(2, 2);
    m.path(1) = emu::ToolLifeModel::sample(6, 1);
    m.path(1).inUse = 3;
    // The same group in use as before, but on class 2 the flag stays 0 and command 72 is never
    // sent.
    n = 4;
    ASSERT_EQ(cnc_rdtlgrp(h, 2, &n, recs), 0);
    EXPECT_EQ(recs[1].inUse, 0);
    EXPECT_TRUE(sent(72).empty());
    start(3);
    m.path(1) = emu::ToolLifeModel::sample(6, 1);
    m.path(1).inUse = 3;
    ASSERT_EQ(cnc_rdtlgrp(h, 2, &n, recs), 0);
    EXPECT_EQ(recs[1].inUse, 1);
    EXPECT_EQ(recs[1].word5, 503);
    EXPECT_TRUE(sent(72).empty());
}

TEST_F(ToolLife, UsedGroupsWithTheirGroupWord6) {
    // Builds the nine-group table anew and then sets the three used numbers. Word 6 of a sample
    // group is 600 plus its number, which gives the expected 604 and 609 below.
    auto setUsed = [&](int32_t a, int32_t b, int32_t c) {
        Table& t = m.path(1);
        t = emu::ToolLifeModel::sample(9, 1);
        t.used0 = a;
        t.inUse = b;
        t.used2 = c;
    };
    // Older standard: three 139 blocks in one PDU whatever the numbers; a 0 keeps its slot -1.
    start(2);
    setUsed(4, 0, 9);
    TelmaUsedGroups u;
    ASSERT_EQ(cnc_rdtlusegrp(h, &u), 0);
    EXPECT_EQ(u.used0, 4);
    EXPECT_EQ(u.groupInUse, 0);
    EXPECT_EQ(u.used2, 9);
    EXPECT_EQ(u.word6[0], 604);
    EXPECT_EQ(u.word6[1], -1);
    EXPECT_EQ(u.word6[2], 609);
    auto rs = requests();
    // One PDU for the used numbers and one for the groups. The middle block asks for group 0 even
    // though its answer is not used, so the blocks stay matched to their slots.
    ASSERT_EQ(rs.size(), 2u);
    ASSERT_EQ(rs[1].blocks.size(), 3u);
    EXPECT_EQ(rs[1].blocks[1].cmd, 139);
    EXPECT_EQ(rs[1].blocks[1].a1, 0);

    // Protocol 3: 447 for each number above 0, but only when the first is above 0.
    start(3);
    // The first number is 0, so groups 5 and 6 are not looked up either and all three words stay
    // -1.
    setUsed(0, 5, 6);
    ASSERT_EQ(cnc_rdtlusegrp(h, &u), 0);
    EXPECT_EQ(u.groupInUse, 5);
    for (int32_t w : u.word6) EXPECT_EQ(w, -1);
    EXPECT_TRUE(sent(447).empty());
    // With the first number above 0, the zero in the middle is just skipped: two requests, for
    // groups 2 and 7, and each word lands in the slot of its number.
    setUsed(2, 0, 7);
    ASSERT_EQ(cnc_rdtlusegrp(h, &u), 0);
    EXPECT_EQ(u.word6[0], 602);
    EXPECT_EQ(u.word6[1], -1);
    EXPECT_EQ(u.word6[2], 607);
    EXPECT_EQ(sent(447).size(), 2u);

    // Class 2: the used groups only.
    start(2, 2);
    setUsed(1, 2, 3);
    ASSERT_EQ(cnc_rdtlusegrp(h, &u), 0);
    EXPECT_EQ(u.groupInUse, 2);
    for (int32_t w : u.word6) EXPECT_EQ(w, -1);
    EXPECT_EQ(requests().size(), 1u);

    TelmaUsedGroupId id;
    ASSERT_EQ(cnc_rdusegrpid(h, &id), 0);
    EXPECT_EQ(id.used0, 1);
    EXPECT_EQ(id.groupInUse, 2);
    EXPECT_EQ(id.used2, 3);
}

TEST_F(ToolLife, SingleGroupValuesCountsAndMaxima) {
    start(2);
    Table& t = m.path(1);
    // Seven groups of three tools: group 2 has counter 20, life 2000 and 3 tools, and group 8 is
    // the first that does not exist.
    t = emu::ToolLifeModel::sample(7, 3);
    t.maxGroups = 128;
    t.maxTools = 16;
    t.info[0] = 11;
    t.info[1] = 12;
    t.info[2] = 13;
    t.info[3] = 14;

    TelmaToolLifeValue v;
    ASSERT_EQ(cnc_rdcount(h, 2, &v), 0);
    EXPECT_EQ(v.group, 2);
    EXPECT_EQ(v.value, 20);
    ASSERT_EQ(cnc_rdlife(h, 2, &v), 0);
    EXPECT_EQ(v.value, 2000);
    ASSERT_EQ(cnc_rdntool(h, 2, &v), 0);
    EXPECT_EQ(v.value, 3);
    emu::Be noGroup;
    // A reply whose head reports no group but whose record is filled. The 9s and the 99 must not
    // reach the caller: group and value both come back as 0, with result 0.
    noGroup.i32(0).i32(9).i32(9).i32(9).i32(9).i32(99);
    e->pushCommandReply(139, emu::Resp{0, 0, 0, 1, noGroup.b, {}});
    ASSERT_EQ(cnc_rdcount(h, 5, &v), 0);
    EXPECT_EQ(v.group, 0);
    EXPECT_EQ(v.value, 0);
    EXPECT_EQ(cnc_rdlife(h, 8, &v), 3) << "the controller's refusal";

    TelmaGroupCount c;
    ASSERT_EQ(cnc_rdngrp(h, &c), 0);
    EXPECT_EQ(c.count, 7);
    TelmaGroupMax mx{};
    ASSERT_EQ(cnc_rdmaxgrp(h, &mx), 0);
    EXPECT_EQ(mx.value, 128);
    ASSERT_EQ(cnc_rdmaxtool(h, &mx), 0);
    EXPECT_EQ(mx.value, 16);
    EXPECT_EQ(sent(74)[0].a5, 0);

    TelmaToolLifeInfo info;
    ASSERT_EQ(cnc_rdtlinfo(h, &info), 0);
    EXPECT_EQ(info.word[0], 11);
    EXPECT_EQ(info.word[3], 14);
    // On version 2 the information comes through command 74 with a5 set to 1, told apart only by
    // that from the a5 of 0 checked above. Version 3 uses command 452 instead.
    EXPECT_EQ(sent(74).back().a5, 1);
    start(3);
    m.path(1).info[2] = 33;
    ASSERT_EQ(cnc_rdtlinfo(h, &info), 0);
    EXPECT_EQ(info.word[2], 33);
    EXPECT_EQ(sent(452).size(), 1u);
}

// One request asks at most 179 groups. Although 180 are wanted and 200 exist, no second request
// makes up the rest; the count returned tells the caller how many came.
TEST_F(ToolLife, ExchangeGroupsInOneRequest) {
    start();
    Table& t = m.path(1);
    for (int i = 1; i <= 200; ++i) t.exchange.push_back({i, 1000 + i});
    Guarded g(8 * 180);
    short n = 180;
    ASSERT_EQ(cnc_rdexchgtgrp(h, &n, g.as<TelmaExchangeGroup>()), 0);
    EXPECT_EQ(n, 179);
    EXPECT_EQ(sent(212).at(0).a1, 179);
    // The last record delivered, at 8 x 178, holds the pair 179 and 1179.
    EXPECT_EQ(g.i32(8 * 178), 179);
    EXPECT_EQ(g.i32(8 * 178 + 4), 1179);
    EXPECT_TRUE(g.intact());

    // With a single request there is no earlier batch to fall back on, so result 3 always fails
    // this call.
    e->pushCommandReply(212, emu::Resp{3, 0, 0, 1, {}, {}});
    n = 2;
    EXPECT_EQ(cnc_rdexchgtgrp(h, &n, g.as<TelmaExchangeGroup>()), 3);
}
