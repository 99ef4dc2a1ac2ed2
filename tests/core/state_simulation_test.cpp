// The simulation snapshot: five blocks per path, each path's blocks on that path and its PMC
// signal byte in the path's thousand, the decoding per record, and the checks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/unexported.h"
#include "model_state_simulation.h"
#include "state_support.h"
#include "support/corefixture.h"

namespace {

using statetest::Guarded;
using statetest::lastRequest;
using statetest::requestCount;

// Fixture on the emulated simulation model with the handle h already open. Each test stores paths
// in the model, calls cnc_simulation, then compares the caller's records and the last request with
// what it stored.
class StateSimulation : public OpenedTest<emu::SimulationModel> {
protected:
    // Stores path p with values that identify it: value k is p * 1000 + k, and the decimals
    // alternate 4 and -3. Path 2 thus gets states 1902 and -1202 and values 2000, 2001. axes is
    // the count the reply claims and entries the number really present, so a test can make the two
    // disagree.
    void path(uint16_t p, uint16_t axes, size_t entries) {
        // The model's lock is held until the path is stored, so callers must not hold it when they
        // call this helper.
        auto l = m.lock();
        emu::SimulationPath sp;
        sp.state19 = 1900 + p;
        sp.state12 = -1200 - p;
        sp.axes = axes;
        for (size_t k = 0; k < entries; ++k)
            sp.positions.push_back({static_cast<int32_t>(p * 1000 + k), static_cast<int16_t>(k % 2 ? -3 : 4)});
        m.state().paths[p] = sp;
    }
};

TEST_F(StateSimulation, EachPathsBlocksCarryItsNumberAndReadItsOwnSignalByte) {
    path(1, 3, 3);
    path(2, 2, 2);
    {
        auto l = m.lock();
        // The two bytes are bitwise opposites: 0x02 has only bit 1 set, 0xFD has every bit but
        // that one. Flags of 1 and 0 further down therefore pin the flag to bit 1 and each path to
        // its own byte.
        m.state().fBytes[44] = 0x02;
        m.state().fBytes[1044] = 0xFD;
    }
    Guarded out(2 * sizeof(SimulationRecord));
    const size_t before = requestCount(e);
    ASSERT_EQ(cnc_simulation(h, 2, -1, out.as<SimulationRecord>()), 0);
    // Both paths travel in one exchange, five blocks each, so the request holds ten blocks.
    EXPECT_EQ(requestCount(e), before + 1);
    auto bs = lastRequest(e);
    ASSERT_EQ(bs.size(), 10u);
    EXPECT_EQ(statetest::commands(bs),
              (std::vector<uint16_t>{151, 151, 164, 38, 0x8001, 151, 151, 164, 38, 0x8001}));
    for (int p = 1; p <= 2; ++p) {
        // The blocks lie path after path: path 1 owns blocks 0 to 4 and path 2 blocks 5 to 9.
        const auto* b = &bs[5 * (p - 1)];
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(b[i].cls, 1);
            EXPECT_EQ(b[i].path, p);
        }
        EXPECT_EQ(b[0].a1, 19);
        EXPECT_EQ(b[0].a2, 1);
        EXPECT_EQ(b[1].a1, 12);
        EXPECT_EQ(b[3].a1, 1);
        EXPECT_EQ(b[3].a2, -1);
        EXPECT_EQ(b[4].cls, 2);
        EXPECT_EQ(b[4].path, 1);   // the handle's PMC unit
        // The signal block has no path of its own to go by, so the path shows in the address: 44
        // for path 1, 1044 for path 2. Start and end are equal because a single byte is read.
        EXPECT_EQ(b[4].a1, 1000 * (p - 1) + 44);
        EXPECT_EQ(b[4].a2, b[4].a1);
        EXPECT_EQ(b[4].a3, 1);
        EXPECT_EQ(b[4].a4, 0);
    }
    const SimulationRecord* s = out.as<SimulationRecord>();
    EXPECT_EQ(s[0].state[0], 1901);
    EXPECT_EQ(s[0].state[1], -1201);
    EXPECT_EQ(s[0].axes, 3);
    EXPECT_EQ(s[0].value[2], 1002);
    EXPECT_EQ(s[0].decimals[1], -3);
    EXPECT_EQ(s[0].decimals[2], 4);
    EXPECT_EQ(s[0].flag, 1);
    EXPECT_EQ(s[1].axes, 2);
    EXPECT_EQ(s[1].value[1], 2001);
    EXPECT_EQ(s[1].flag, 0);
    // Slots behind the axes read stay the caller's.
    EXPECT_TRUE(out.untouched(12 + 4 * 3, 396));
    // The second record starts at byte 784 and its decimals 396 bytes further on. With two axes
    // written, everything from 1188 up to 1564 must still hold the guard pattern.
    EXPECT_TRUE(out.untouched(784 + 396 + 4 * 2, 784 + 780));
    EXPECT_TRUE(out.guardIntact());
}

// Three limits meet here: the caller's axis argument, the count in the reply and the 96 slots of
// the record. An argument of 2 against 5 axes gives 2, 9 against 5 gives 5, and -1 against a
// claimed 500 gives 96.
TEST_F(StateSimulation, TheAxisCountIsTheSmallerOfTheArgumentTheReplyAndTheRecord) {
    path(1, 5, 5);
    Guarded out(sizeof(SimulationRecord));
    ASSERT_EQ(cnc_simulation(h, 1, 2, out.as<SimulationRecord>()), 0);
    EXPECT_EQ(out.as<SimulationRecord>()->axes, 2);
    EXPECT_TRUE(out.untouched(12 + 8, 396));
    ASSERT_EQ(cnc_simulation(h, 1, 9, out.as<SimulationRecord>()), 0);
    EXPECT_EQ(out.as<SimulationRecord>()->axes, 5);

    // A count beyond what the record holds, with fewer entries than it says: 96 values, the
    // missing ones 0.
    path(1, 500, 10);
    Guarded big(sizeof(SimulationRecord));
    ASSERT_EQ(cnc_simulation(h, 1, -1, big.as<SimulationRecord>()), 0);
    const SimulationRecord* s = big.as<SimulationRecord>();
    EXPECT_EQ(s->axes, 96);
    EXPECT_EQ(s->value[9], 1009);
    EXPECT_EQ(s->value[10], 0);
    EXPECT_EQ(s->value[95], 0);
    EXPECT_EQ(s->decimals[95], 0);
    EXPECT_TRUE(big.guardIntact());
}

// The path count is checked before the axis argument: -1 paths with axis 0, both invalid, answers
// 3 and not the 2 of a bad axis.
TEST_F(StateSimulation, ChecksAndTheRequestBodyComeBeforeAnyExchange) {
    std::vector<SimulationRecord> recs(40);
    const size_t before = e.receivedCount();
    EXPECT_EQ(cnc_simulation(h, 0, -1, recs.data()), 3);
    EXPECT_EQ(cnc_simulation(h, -1, 0, recs.data()), 3);
    EXPECT_EQ(cnc_simulation(h, 1, 0, recs.data()), 2);
    EXPECT_EQ(cnc_simulation(h, 1, -2, recs.data()), 2);
    // Five blocks of 28 bytes a path: 35 paths fill the body, 36 do not fit.
    EXPECT_EQ(cnc_simulation(h, 36, -1, recs.data()), 3);
    EXPECT_EQ(e.receivedCount(), before);
    // A controller whose body takes the whole reply.
    ASSERT_EQ(cnc_freelibhndl(h), 0);
    emu::Profile wide;
    wide.version = 5;
    e.setProfile(wide);
    // The profile is set before the handle is opened again, so the new connection starts with
    // version 5. Storing the handle in h keeps the helpers and later calls on the live one.
    h = open(e);
    for (uint16_t p = 1; p <= 35; ++p) path(p, 1, 1);
    ASSERT_EQ(cnc_simulation(h, 35, -1, recs.data()), 0);
    // 35 paths of five blocks make 175 blocks in one request.
    EXPECT_EQ(lastRequest(e).size(), 175u);
    EXPECT_EQ(recs[34].value[0], 35000);
}

// Records are filled path by path, so a failure at path 2 leaves record 1 filled and record 2,
// bytes 784 to 1567, untouched. A caller cannot take an error to mean that nothing was written.
TEST_F(StateSimulation, ARefusedBlockFailsTheCallAndLeavesEarlierPathsWritten) {
    path(1, 1, 1);
    Guarded out(2 * sizeof(SimulationRecord));
    EXPECT_EQ(cnc_simulation(h, 2, -1, out.as<SimulationRecord>()), 11);   // no path 2
    EXPECT_EQ(out.as<SimulationRecord>()->value[0], 1000);
    EXPECT_TRUE(out.untouched(784, 2 * 784));
    // A refused PMC byte goes to the PMC detail store.
    e.pushCommandReply(0x8001, emu::Resp{5, 3, 4, 2, {}, {}});
    EXPECT_EQ(cnc_simulation(h, 1, -1, out.as<SimulationRecord>()), 5);
    TelmaDetail d{};
    // The call itself returns the refusal's 5, while its details 3 and 4 have to be fetched
    // through the PMC function.
    ASSERT_EQ(pmc_getdtailerr(h, &d), 0);
    EXPECT_EQ(d.detail1, 3);
    EXPECT_EQ(d.detail2, 4);
}

}  // namespace
