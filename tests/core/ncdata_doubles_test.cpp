// Macro variables as doubles, with their fields, by name, and the real-time macro variables.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_ncdata_doubles.h"
#include "support/corefixture.h"
#include "support/guarded.h"

using emu::MacroDoubleModel;

namespace {

// Drives the macro variable readers and writers that use doubles, and checks how a call is cut
// into requests, what ends the sequence and which count the caller gets back. SetUp defines the
// variable ranges in the model before it opens the handle, and the expected short replies follow
// from the ends of those ranges. The tests compare each result with sent(), a flat list of the
// requests received. That list grows from call to call, so it is cleared before a second count.
struct Sent { std::uint16_t cmd; std::int32_t a1, a2, a3; size_t data; };

class DoublesTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The gap from 151 to 499 is needed: a read that runs into it gets a short reply, and one
        // that starts inside it gets nothing.
        m.define(MacroDoubleModel::Custom, 0, 150);
        m.define(MacroDoubleModel::Custom, 500, 999);
        m.define(MacroDoubleModel::Pcode, 100, 999);
        m.define(MacroDoubleModel::RealTime, 1, 500);
        m.define(MacroDoubleModel::RealTimes, 1, 500);
        h = open(e);
    }
    std::vector<Sent> sent() const {
        std::vector<Sent> v;
        // Commands 24 and 140 are left out so that the sizes the tests expect count variable
        // requests alone.
        for (auto& r : e.received())
            if (r.type == 0x21 && r.channel == 2)
                for (auto& b : r.blocks)
                    if (b.cmd != 24 && b.cmd != 140) v.push_back({b.cmd, b.a1, b.a2, b.a3, b.data.size()});
        return v;
    }
    emu::Emulator e;
    // Built from e, so it must stay declared behind it: members are initialised in the order of
    // declaration.
    MacroDoubleModel m{e};
    unsigned short h = 0;
};

TEST_F(DoublesTest, ReadIsClippedToTheBlockAndTheCountWrittenWhole) {
    Guarded g(8 * 10);
    // Upper bits of the count are not part of it; the count written back is whole.
    long count = sizeof(long) >= 8 ? static_cast<long>(0xFFFFFFFF0000000AULL) : 10L;
    ASSERT_EQ(cnc_rdmacror2(h, 95, &count, g.as<double>()), 0);
    // From 95 to the block's end at 99 there are 99 - 95 + 1 = 5 variables, although 10 were asked
    // for.
    EXPECT_EQ(count, 5);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cmd, 167);
    EXPECT_EQ(s[0].a1, 95);
    EXPECT_EQ(s[0].a2, 5);   // block 0 .. 99
    EXPECT_EQ(s[0].a3, 0);
    EXPECT_EQ(g.as<double>()[4], 99.5);
    EXPECT_EQ(g.buf[40], 0xA5);   // the five clipped values are not written
    EXPECT_TRUE(g.intact());
}

TEST_F(DoublesTest, ReadsGoInBatchesOf179AndAShortReplyEnds) {
    Guarded g(8 * 300);
    long count = 300;
    ASSERT_EQ(cnc_rdpmacror2(h, 100, &count, 2, g.as<double>()), 0);   // block 100 .. 499
    auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    // 300 values go as 179 + 121, and the second request starts at 100 + 179 = 279.
    EXPECT_EQ(s[0].a2, 179);
    EXPECT_EQ(s[1].a1, 279);
    EXPECT_EQ(s[1].a2, 121);
    EXPECT_EQ(s[1].cmd, 169);
    EXPECT_EQ(m.lastKind(), 2);
    EXPECT_EQ(count, 300);
    // A variable the model has not been given a value for reads as its number plus 0.5, so the
    // last one, 399, gives 399.5.
    EXPECT_EQ(g.as<double>()[299], 399.5);
    EXPECT_TRUE(g.intact());

    // The controller's custom variables stop at 150: the first reply is short and ends the read.
    e.clearReceived();
    Guarded t(8 * 300);
    count = 300;
    ASSERT_EQ(cnc_rdmacror2(h, 100, &count, t.as<double>()), 0);
    // Variables 100 to 150 are 51 values. The count tells the caller how many slots are filled,
    // and the next slot keeps its fill byte.
    EXPECT_EQ(count, 51);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(t.buf[8 * 51], 0xA5);
    // Nothing at all: the first batch's 3 fails the call.
    count = 5;
    // Variable 200 lies in the gap, so no earlier batch has delivered anything that could turn the
    // 3 into a success.
    EXPECT_EQ(cnc_rdmacror2(h, 200, &count, t.as<double>()), 3);
}

TEST_F(DoublesTest, ArgumentChecksComeBeforeAnyExchange) {
    double v[4] = {};
    long count = 2;
    // Kind 3 is refused with 4 by reader and writer alike; kinds 1 and 2 are used with success in
    // the other tests.
    EXPECT_EQ(cnc_rdpmacror2(h, 100, &count, 3, v), 4);
    EXPECT_EQ(cnc_wrpmacror2(h, 100, &count, 3, v), 4);
    count = 0;
    EXPECT_EQ(cnc_rdmacror2(h, 100, &count, v), 2);
    EXPECT_EQ(cnc_wrmacror2(h, 100, &count, v), 2);
    EXPECT_EQ(cnc_rdmacror2(h, 100, nullptr, v), 2);
    // The other readers take a count of 0 as nothing to do.
    for (auto call : std::vector<std::function<short(long*)>>{
             [&](long* c) { return cnc_rdmacror3(h, 100, c, nullptr); },
             [&](long* c) { return cnc_rdrtmrvar(h, 1, c, v); },
             [&](long* c) { return cnc_rdrtmrvars(h, 1, c, v); },
             [&](long* c) { return cnc_wrrtmrvar(h, 1, c, v); },
             [&](long* c) { return cnc_wrrtmrvars(h, 1, c, v); }}) {
        // The null buffer passed to cnc_rdmacror3 shows that a count of 0 returns before the
        // buffer is used.
        count = 0;
        EXPECT_EQ(call(&count), 0);
        EXPECT_EQ(count, 0);
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(DoublesTest, WritesGoInBatchesOf177AndStopAtTheCountTheControllerTook) {
    std::vector<double> v(200);
    // Steps of 0.25 are exact in binary, so the values can be compared for equality after the
    // round trip.
    for (int i = 0; i < 200; ++i) v[static_cast<size_t>(i)] = 1000 + i * 0.25;
    long count = 200;
    ASSERT_EQ(cnc_wrmacror2(h, 500, &count, v.data()), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, 168);
    // 200 values go as 177 + 23, the second request starting at 500 + 177 = 677. The data length
    // alone carries the number of values, since the second argument stays 0.
    EXPECT_EQ(s[0].data, 177u * 8);
    EXPECT_EQ(s[0].a2, 0);
    EXPECT_EQ(s[1].a1, 677);
    EXPECT_EQ(s[1].data, 23u * 8);
    EXPECT_EQ(count, 200);
    EXPECT_EQ(m.value(MacroDoubleModel::Custom, 699), 1000 + 199 * 0.25);

    // Fewer taken than sent ends the writing; more than sent counts as the batch.
    e.clearReceived();
    // The first batch sends 177 values and 100 are reported as taken. The writer must not send the
    // remaining 23, because they would leave a hole behind the variables written.
    m.reportWrittenAtMost(100);
    count = 200;
    ASSERT_EQ(cnc_wrpmacror2(h, 100, &count, 1, v.data()), 0);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(sent().size(), 1u);
    // The queued reply claims 100000 values written where 3 were sent. The count returned must not
    // exceed what the caller handed in.
    e.pushCommandReply(480, emu::Resp{0, 0, 0, 1, emu::Be().u32(100000).b, {}});
    count = 3;
    ASSERT_EQ(cnc_wrrtmrvar(h, 1, &count, v.data()), 0);
    EXPECT_EQ(count, 3);
}

TEST_F(DoublesTest, FieldReadsGoInBatchesOf35WithAFieldPerValue) {
    Guarded g(sizeof(TelmaMacroDoubleField) * 40);
    long count = 40;
    ASSERT_EQ(cnc_rdmacror3(h, 500, &count, g.as<TelmaMacroDoubleField>()), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, 629);
    // 40 records go as 35 + 5, the second request starting at 535.
    EXPECT_EQ(s[0].a2, 35);
    EXPECT_EQ(s[1].a1, 535);
    EXPECT_EQ(s[1].a2, 5);
    EXPECT_EQ(count, 40);
    const auto* r = g.as<TelmaMacroDoubleField>();
    EXPECT_EQ(r[39].value, 539.5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r[39].field)), "field 539");
    EXPECT_TRUE(g.intact());

    // Variables end at 999: the reply carries 35 doubles but 10 fields.
    e.clearReceived();
    Guarded t(sizeof(TelmaMacroDoubleField) * 40);
    count = 40;
    ASSERT_EQ(cnc_rdmacror3(h, 990, &count, t.as<TelmaMacroDoubleField>()), 0);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(sent().size(), 1u);
    // Only variables 990 to 999 have both a value and a field, so the smaller number decides and
    // record 10 stays untouched.
    EXPECT_EQ(t.buf[sizeof(TelmaMacroDoubleField) * 10], 0xA5);
}

TEST_F(DoublesTest, NamedVariableNeedsRoomForItsTerminator) {
    m.name(std::string(63, 'A'), 500, 7);
    long number = -1;
    short sub = -1;
    ASSERT_EQ(cnc_rdmacronum(h, std::string(63, 'A').c_str(), 2, &number, &sub), 0);
    // The name stands for variable 500, and the index 2 passed in is added to it.
    EXPECT_EQ(number, 502);
    EXPECT_EQ(sub, 7);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cmd, 671);
    // 63 letters and the terminator fill the 64 bytes exactly. With 64 letters there is no room
    // for the terminator, so the call below is refused before a request goes out.
    EXPECT_EQ(s[0].data, 64u);

    e.clearReceived();
    EXPECT_EQ(cnc_rdmacronum(h, std::string(64, 'A').c_str(), 2, &number, &sub), 5);
    TelmaDetail d{};
    cnc_getdtailerr(h, &d);
    EXPECT_EQ(d.detail1, 1);
    EXPECT_TRUE(sent().empty());
}

TEST_F(DoublesTest, RealTimeVariablesHaveNoBlocksAndNoKind) {
    struct Case { const char* name; std::function<short(long*, double*)> call; std::uint16_t cmd; bool write; };
    // The readers must come before the writers: they expect the model's own values, and the
    // writers put 7.25 in the same variables.
    const Case cases[] = {
        {"cnc_rdrtmrvar", [&](long* c, double* v) { return cnc_rdrtmrvar(h, 90, c, v); }, 479, false},
        {"cnc_rdrtmrvars", [&](long* c, double* v) { return cnc_rdrtmrvars(h, 90, c, v); }, 476, false},
        {"cnc_wrrtmrvar", [&](long* c, double* v) { return cnc_wrrtmrvar(h, 90, c, v); }, 480, true},
        {"cnc_wrrtmrvars", [&](long* c, double* v) { return cnc_wrrtmrvars(h, 90, c, v); }, 477, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.clearReceived();
        std::vector<double> v(20, 7.25);
        long count = 20;   // across the custom block end at 99
        ASSERT_EQ(c.call(&count, v.data()), 0);
        EXPECT_EQ(count, 20);
        auto s = sent();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].cmd, c.cmd);
        EXPECT_EQ(s[0].a1, 90);
        // A reader passes the count as an argument, while a writer leaves it 0 and lets the data
        // length tell.
        EXPECT_EQ(s[0].a2, c.write ? 0 : 20);
        EXPECT_EQ(s[0].a3, 0);
        // The buffer starts as 7.25, so 109.5 in its last place, for variable 109, proves that all
        // 20 were read.
        if (!c.write) EXPECT_EQ(v[19], 109.5);
    }
    EXPECT_EQ(m.value(MacroDoubleModel::RealTime, 109), 7.25);

    // The information words are written whole into a long filled with ones.
    long info = -1;
    ASSERT_EQ(cnc_getrtmrvar(h, &info), 0);
    EXPECT_EQ(info, 4800);
    info = -1;
    ASSERT_EQ(cnc_getrtmrvars(h, &info), 0);
    EXPECT_EQ(info, 4750);
}

}  // namespace
