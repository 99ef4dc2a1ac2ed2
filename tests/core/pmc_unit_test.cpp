// PMC units, PMCs, divided ladders and timer types: the handle's PMC path word and where
// each request goes.
#include <gtest/gtest.h>

#include <vector>

#include "model_pmc.h"
#include "support/corefixture.h"
#include "support/ringlog.h"
#include "core/unexported.h"
#include "pmc/pmc_internal.h"

using namespace core;

namespace {

// Follows the path word that a handle keeps and checks where each request goes. Selecting a unit
// replaces the word with the unit number, selecting a divided ladder puts its number in the high
// byte, and later requests carry the word as their path. A test typically makes a call, looks at
// the newest block the emulator received, and then reads the stored word, which needs no exchange
// and so doesn't disturb that block. Further tests cover calls that return single values, lists
// capped by the caller's count, and timer types with their range checks.
class PmcUnit : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
    }
    // The last block the emulator received.
    emu::ReqBlock last() const {
        // Takes a copy, so both iterators below belong to the same list.
        auto rs = e.received();
        for (auto it = rs.rbegin(); it != rs.rend(); ++it)
            if (!it->blocks.empty()) return it->blocks.back();
        // With no block received at all, the caller gets a default block, and its comparisons fail
        // instead of reading past the list.
        return {};
    }
    // A failed call is recorded as a test failure, but the test goes on with whatever w holds.
    uint32_t word() {
        uint32_t w = 0;
        EXPECT_EQ(pmc_get_current_pmc_unit(h, &w), 0);
        return w;
    }
    // Reads one byte of area 5 along the handle's current path. The length 9 is the 8-byte head
    // plus that byte, which therefore lies at index 8.
    short readByte(uint16_t addr, uint8_t* out) {
        std::vector<uint8_t> buf(9 + 8, 0);
        short rc = pmc_rdpmcrng(h, 5, 0, addr, addr, 9, reinterpret_cast<PmcRangeRecord*>(buf.data()));
        *out = buf[8];
        return rc;
    }
    emu::Emulator e;
    emu::PmcModel m{e};
    unsigned short h = 0;
};

TEST_F(PmcUnit, SelectionCarriesTheOldWordAndLaterRequestsTheNewOne) {
    EXPECT_EQ(word(), 1u);
    // The same address holds different values in units 1 and 2, so the byte read tells which unit
    // answered.
    m.setBytes(1, 5, 10, {0x11});
    m.setBytes(2, 5, 10, {0x22});

    ASSERT_EQ(pmc_select_pmc_unit(h, 2), 0);
    emu::ReqBlock sel = last();
    EXPECT_EQ(sel.cmd, 0x800C);
    EXPECT_EQ(sel.cls, 2);
    EXPECT_EQ(sel.a1, 2);
    EXPECT_EQ(sel.path, 1) << "the selection itself goes on the old word";
    EXPECT_EQ(word(), 2u);
    EXPECT_TRUE(ringlog::contains("Set unit: current pmc unit path = 2"));

    uint8_t v = 0;
    ASSERT_EQ(readByte(10, &v), 0);
    EXPECT_EQ(last().path, 2);
    EXPECT_EQ(v, 0x22) << "unit 2's memory";

    // Ladder 3 on unit 2, then unit 2 again clears the ladder.
    ASSERT_EQ(pmc_select_divided_ladder(h, 3), 0);
    EXPECT_EQ(last().cmd, 0x805C);
    EXPECT_EQ(last().path, 2);
    // Ladder 3 in the high byte and unit 2 in the low byte make 0x0302.
    EXPECT_EQ(word(), 0x0302u);
    uint32_t ladder = 0;
    ASSERT_EQ(pmc_get_current_divided_ladder(h, &ladder), 0);
    EXPECT_EQ(last().path, 0x0302);
    EXPECT_EQ(ladder, 3u);
    ASSERT_EQ(readByte(10, &v), 0);
    EXPECT_EQ(v, 0x22) << "the unit is the low byte";

    ASSERT_EQ(pmc_select_pmc_unit(h, 2), 0);
    EXPECT_EQ(last().path, 0x0302);
    // Choosing the unit that is already current is not a no-op: the request is sent, and the word
    // drops from 0x0302 to 2.
    EXPECT_EQ(word(), 2u);

    ASSERT_EQ(pmc_select_divided_ladder(h, 1), 0);
    EXPECT_EQ(word(), 0x0102u);
}

TEST_F(PmcUnit, LongArgumentsAreTheirLow32Bits) {
    // Where long is 64 bits, the bits above the low 32 neither reach the wire nor the word.
    ASSERT_EQ(pmc_select_pmc_unit(h, static_cast<unsigned long>(0x500000002ULL)), 0);
    // 0x500000002 has 2 in its low 32 bits; the 5 above them must vanish.
    EXPECT_EQ(last().a1, 2);
    EXPECT_EQ(word(), 2u);
    uint32_t v = 0;
    ASSERT_EQ(pmc_get_unit_type(h, static_cast<unsigned long>(0x100000003ULL), &v), 0);
    EXPECT_EQ(last().a1, 3);
    EXPECT_EQ(v, 0x30u);
    m.setAlarmStatusWord(0xFFFFFFFFu, 99);
    ASSERT_EQ(pmc_get_alarm_status(h, static_cast<unsigned long>(0xFFFFFFFFFFFFFFFFULL), &v), 0);
    // The low 32 bits are all ones, which the signed block field shows as -1, while the model's
    // entry is keyed by the same bits as 0xFFFFFFFF.
    EXPECT_EQ(last().a1, -1);
    EXPECT_EQ(v, 99u);
}

TEST_F(PmcUnit, RefusedSelectionKeepsTheWord) {
    EXPECT_EQ(pmc_select_pmc_unit(h, 9), 3) << "the model has units 1 to 3";
    // The word changes only after the controller has accepted the selection; otherwise later
    // requests would go to a unit that was never selected.
    EXPECT_EQ(word(), 1u);
    int16_t code;
    uint16_t d1, d2;
    rec(h).getPmcDetail(code, d1, d2);
    EXPECT_EQ(code, 3);

    // The same rule for ladders, with the details 4 and 2 to be found in the PMC store.
    m.refuse(0x805C, 1, 5, 4, 2);
    EXPECT_EQ(pmc_select_divided_ladder(h, 2), 5);
    EXPECT_EQ(word(), 1u);
    rec(h).getPmcDetail(code, d1, d2);
    EXPECT_EQ(d1, 4);
    EXPECT_EQ(d2, 2);
}

TEST_F(PmcUnit, CurrentUnitNeedsNoExchangeAndSurvivesALostConnection) {
    uint32_t w = 0;
    EXPECT_EQ(pmc_get_current_pmc_unit(0x7FFF, &w), -8);
    // Unit 3 differs from the initial 1, so the check at the end can tell a preserved word from a
    // reset one.
    ASSERT_EQ(pmc_select_pmc_unit(h, 3), 0);
    e.pushReply(2, emu::closeConn());
    uint32_t n = 0;
    EXPECT_EQ(pmc_get_number_of_pmc(h, &n), -16);
    const size_t seen = e.receivedCount();
    // Fails on the lost connection without sending, and must not store unit 1 either.
    EXPECT_EQ(pmc_select_pmc_unit(h, 1), -16);
    EXPECT_EQ(pmc_get_current_pmc_unit(h, &w), 0);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(e.receivedCount(), seen);
}

TEST_F(PmcUnit, WordReaders) {
    m.setUnitTypes({0x41, 0x52, 0x63});
    m.setLadderCount(4);
    // The lambdas capture nothing and so convert to plain function pointers; they supply the extra
    // argument of the calls that need one.
    struct Case { const char* name; uint16_t cmd; int32_t a1; uint32_t want; short (*call)(unsigned short, uint32_t*); };
    const Case cases[] = {
        {"number of pmc", 0x800E, 0, 3, [](unsigned short g, uint32_t* o) { return pmc_get_number_of_pmc(g, o); }},
        {"number of ladders", 0x805E, 0, 4, [](unsigned short g, uint32_t* o) { return pmc_get_number_of_ladder(g, o); }},
        {"unit type", 0x8017, 2, 0x52, [](unsigned short g, uint32_t* o) { return pmc_get_unit_type(g, 2, o); }},
        {"search", 0x8018, 0x63, 3, [](unsigned short g, uint32_t* o) { return pmc_search_unit_type(g, 0x63, o); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value that no row expects, so a call that returns 0 without storing a result
        // fails.
        uint32_t v = 0xFFFFFFFF;
        ASSERT_EQ(c.call(h, &v), 0);
        EXPECT_EQ(v, c.want);
        EXPECT_EQ(last().cmd, c.cmd);
        EXPECT_EQ(last().cls, 2);
        EXPECT_EQ(last().a1, c.a1);
    }

    ASSERT_EQ(pmc_select_pmc(h, 2), 0);
    EXPECT_EQ(word(), 1u) << "selecting a PMC stores nothing in the handle";
    uint32_t pmc = 0;
    // The selected PMC is asked from the controller, in contrast to the unit, which comes from the
    // handle.
    ASSERT_EQ(pmc_get_current_pmc(h, &pmc), 0);
    EXPECT_EQ(last().cmd, 0x8012);
    EXPECT_EQ(pmc, 2u);
    uint32_t type = 0;
    EXPECT_EQ(pmc_get_unit_type(h, 9, &type), 3);
}

TEST_F(PmcUnit, ListsNeverExceedTheCallersCount) {
    m.setUnitTypes({0x41, 0x52, 0x63});
    uint32_t types[10];
    std::fill(std::begin(types), std::end(types), 0xEEEEEEEEu);
    // The count goes in as the room in the array and comes back as the number stored: 8 in, 3 out
    // for three units.
    int32_t count = 8;
    ASSERT_EQ(pmc_get_pmc_unit_types(h, types, &count), 0);
    EXPECT_EQ(last().a1, 8);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(types[2], 0x63u);
    EXPECT_EQ(types[3], 0xEEEEEEEEu);

    count = 2;
    ASSERT_EQ(pmc_get_pmc_unit_types(h, types, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(types[2], 0x63u) << "untouched past the caller's count";

    // An empty reply leaves count and array as they were.
    emu::Resp empty;
    empty.cls = 2;
    e.pushCommandReply(0x800F, empty);
    std::fill(std::begin(types), std::end(types), 0xEEEEEEEEu);
    count = 5;
    ASSERT_EQ(pmc_get_pmc_unit_types(h, types, &count), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(types[0], 0xEEEEEEEEu);

    // Ladders: the count always from the reply, capped at the caller's.
    m.setLadderCount(6);
    uint32_t ladders[4 + 2];
    std::fill(std::begin(ladders), std::end(ladders), 0xEEEEEEEEu);
    // The model has six ladders, so the caller's 4 is the limit, and the two extra slots must keep
    // their fill value.
    count = 4;
    ASSERT_EQ(pmc_get_divided_ladders(h, ladders, &count), 0);
    EXPECT_EQ(last().cmd, 0x805F);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(ladders[3], 4u);
    EXPECT_EQ(ladders[4], 0xEEEEEEEEu);
    e.pushCommandReply(0x805F, empty);
    ASSERT_EQ(pmc_get_divided_ladders(h, ladders, &count), 0);
    // Unlike the unit types above, an empty reply sets the ladder count to 0.
    EXPECT_EQ(count, 0);
}

TEST_F(PmcUnit, TimerTypes) {
    m.setTimerTypes(1, 5, {1, 2, 3, 0});
    struct Case { uint16_t start, end; };
    // Timer numbers start at 1, so a zero at either end is rejected, and so is a start above the
    // end.
    for (const Case& c : {Case{0, 4}, Case{5, 4}, Case{1, 0}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        const size_t seen = e.receivedCount();
        unsigned short types[4] = {9, 9, 9, 9};
        EXPECT_EQ(pmc_get_timer_type(h, c.start, c.end, types), 3);
        EXPECT_EQ(pmc_set_timer_type(h, c.start, c.end, types), 3);
        EXPECT_EQ(e.receivedCount(), seen);
        EXPECT_EQ(types[0], 9);
    }

    // The range 5..8 fills four slots; the last two show any write beyond them.
    unsigned short got[4 + 2] = {7, 7, 7, 7, 7, 7};
    ASSERT_EQ(pmc_get_timer_type(h, 5, 8, got), 0);
    EXPECT_EQ(last().cmd, 0x804A);
    EXPECT_EQ(last().a1, 5);
    EXPECT_EQ(last().a2, 8);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[2], 3);
    EXPECT_EQ(got[3], 0);
    EXPECT_EQ(got[4], 7);

    // Unsigned timer numbers; the values go big-endian in one block.
    const unsigned short put[3] = {0x0102, 2, 0xFFFF};
    ASSERT_EQ(pmc_set_timer_type(h, 40000, 40002, put), 0);
    emu::ReqBlock b = last();
    EXPECT_EQ(b.cmd, 0x804B);
    // 40000 is above 32767, so a detour through a signed 16-bit number would arrive as a negative
    // value.
    EXPECT_EQ(b.a1, 40000);
    EXPECT_EQ(b.a2, 40002);
    EXPECT_EQ(b.data, (std::vector<uint8_t>{0x01, 0x02, 0x00, 0x02, 0xFF, 0xFF}));
    EXPECT_EQ(m.timerTypes(1, 40000, 3), (std::vector<uint16_t>{0x0102, 2, 0xFFFF}));

    // A longer reply than the range writes no more than the range.
    emu::Resp wide;
    wide.cls = 2;
    // These 40 bytes would be 20 values, while the range 1..2 has room for two.
    wide.data = std::vector<uint8_t>(40, 0x11);
    e.pushCommandReply(0x804A, wide);
    std::fill(std::begin(got), std::end(got), 7);
    ASSERT_EQ(pmc_get_timer_type(h, 1, 2, got), 0);
    EXPECT_EQ(got[1], 0x1111);
    EXPECT_EQ(got[2], 7);

    // The write fits one request block: 710 values at most.
    std::vector<unsigned short> many(711, 1);
    const size_t seen = e.receivedCount();
    // 711 values need 1422 bytes, two more than the 1420 that one block takes, so the call is
    // turned down before anything is sent.
    EXPECT_EQ(pmc_set_timer_type(h, 1, 711, many.data()), 3);
    EXPECT_EQ(e.receivedCount(), seen);
    ASSERT_EQ(pmc_set_timer_type(h, 1, 710, many.data()), 0);
    EXPECT_EQ(last().data.size(), 1420u);
}

}  // namespace
