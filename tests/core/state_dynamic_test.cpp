// Dynamic data and the axis-data protocol, with the decoder chosen by the handshake profile.
#include <gtest/gtest.h>

#include <cstring>

#include "model_state.h"
#include "core/unexported.h"
#include "state_support.h"
#include "support/corefixture.h"

using namespace statetest;

namespace {

class StateDynamic : public CoreTest {
protected:
    // The model is attached and the profile set before the connection opens, because the handshake
    // reads the profile and the decoder follows from it. Setting either later would leave the
    // handle with the wrong choice.
    unsigned short openWith(emu::Profile p) {
        model.attach(e);
        e.setProfile(p);
        return open(e);
    }
    emu::Emulator e;
    emu::StateModel model;
};

emu::Profile profile(uint16_t version, uint16_t cls, const char* machine, uint16_t maxAxes = 4) {
    emu::Profile p;
    p.version = version;
    p.cls = cls;
    p.maxAxes = maxAxes;
    p.paths[0].machineType = machine;
    return p;
}

// Encodes each value as an eight-byte entry: the 32-bit value, a zero word and a word of 3. Five
// values thus make a reply of 40 bytes.
emu::Resp entries(std::initializer_list<int32_t> values) {
    emu::Be be;
    for (int32_t v : values) be.i32(v).u16(0).u16(3);
    emu::Resp r;
    r.data = be.b;
    return r;
}

}  // namespace

TEST_F(StateDynamic, ArgumentChecksBeforeAnyExchange) {
    unsigned short h = openWith(profile(3, 1, " M", 4));
    size_t before = requestCount(e);
    DynamicData2 d;
    EXPECT_EQ(cnc_rddynamic2(h, 0, sizeof d, &d), 4);
    EXPECT_EQ(cnc_rddynamic2(h, -2, sizeof d, &d), 4);
    // The smallest length is the header plus sixteen bytes per axis slot. Here that is 28 + 64 =
    // 92 for all axes and 28 + 16 = 44 for one; with the 24-byte header it is 88 and 40. The four
    // calls from here each pass one byte less.
    EXPECT_EQ(cnc_rddynamic2(h, -1, 28 + 16 * 4 - 1, &d), 2);
    EXPECT_EQ(cnc_rddynamic(h, -1, 24 + 16 * 4 - 1, reinterpret_cast<DynamicData*>(&d)), 2);
    EXPECT_EQ(cnc_rddynamic2(h, 1, 43, &d), 2);
    EXPECT_EQ(cnc_rddynamic(h, 1, 39, reinterpret_cast<DynamicData*>(&d)), 2);
    EXPECT_EQ(requestCount(e), before);
    EXPECT_EQ(cnc_rddynamic2(h, -1, -1, &d), 0) << "a negative length passes as unsigned";
    EXPECT_EQ(cnc_rddynamic(h, 1, 40, reinterpret_cast<DynamicData*>(&d)), 0);
}

TEST_F(StateDynamic, ThreeLayoutsAndTheNineBlocks) {
    unsigned short h = openWith(profile(3, 1, " M", 4));
    {
        auto l = model.lock();
        model.paths[0].alarmStatus = 0x1FFFF;    // low half -1
        model.paths[0].program = 0x18000;        // low half -32768
        model.paths[0].mainProgram = 77;
        model.paths[0].sequence = 0x12345678;
    }
    Guarded g2(28 + 16 * 4);
    ASSERT_EQ(cnc_rddynamic2(h, -1, 28 + 16 * 4, g2.as<DynamicData2>()), 0);
    auto req = lastRequest(e);
    EXPECT_EQ(commands(req), (std::vector<uint16_t>{26, 28, 29, 36, 37, 38, 38, 38, 38}));
    // The four position blocks share command 38 and differ in the first argument, which runs 4, 1,
    // 6, 7 and so fixes the order of the groups in the output. The second argument carries the
    // axis, -1 for all.
    EXPECT_EQ(req[5].a1, 4);
    EXPECT_EQ(req[6].a1, 1);
    EXPECT_EQ(req[7].a1, 6);
    EXPECT_EQ(req[8].a1, 7);
    EXPECT_EQ(req[8].a2, -1);
    auto* d2 = g2.as<DynamicData2>();
    EXPECT_EQ(d2->axis, -1);
    EXPECT_EQ(d2->alarmStatus, -1);
    EXPECT_EQ(d2->program, -32768);
    EXPECT_EQ(d2->mainProgram, 77);
    EXPECT_EQ(d2->sequence, 0x12345678);
    EXPECT_EQ(d2->actualFeed, 1500);
    // Three axes answered of four slots: the groups lie back to back.
    EXPECT_EQ(d2->positions[0], 12345);
    EXPECT_EQ(d2->positions[3], 12345 + 500) << "machine group starts right after three values";
    // The fourth group starts at index 3 * 3 = 9, since each group before it holds three values.
    EXPECT_EQ(d2->positions[9], 1000);
    // Twelve values take 48 bytes, so writing ends at 28 + 48 = 76 and the last sixteen of the 92
    // bytes keep their fill.
    EXPECT_TRUE(g2.untouched(28 + 4 * 12, 28 + 16 * 4));
    EXPECT_TRUE(g2.guardIntact());

    Guarded g(40);
    ASSERT_EQ(cnc_rddynamic(h, 2, 40, g.as<DynamicData>()), 0);
    auto* d = g.as<DynamicData>();
    EXPECT_EQ(d->alarmStatus, -1);
    EXPECT_EQ(d->program, -32768);
    // Bytes 10 and 11 lie between the short fields and the 32-bit ones, and the call leaves them
    // as they were.
    EXPECT_TRUE(g.untouched(10, 12));
    EXPECT_EQ(d->sequence, 0x12345678);
    EXPECT_EQ(d->positions[0], -6789);
    EXPECT_EQ(d->positions[3], 0);
    EXPECT_TRUE(g.guardIntact());

    Guarded g8(44);
    ASSERT_EQ(cnc_rddynamico8(h, 1, 44, g8.as<DynamicDataO8>()), 0);
    EXPECT_EQ(g8.as<DynamicDataO8>()->alarmStatus, -1);
    EXPECT_TRUE(g8.untouched(6, 8));
    EXPECT_EQ(g8.as<DynamicDataO8>()->program, -32768);
    // With one axis each group has a single value, so index 3 is the fourth group. It gives the
    // same 1000 that index 9 gave for the first of three axes.
    EXPECT_EQ(g8.as<DynamicDataO8>()->positions[3], 1000);
    EXPECT_TRUE(g8.guardIntact());
}

TEST_F(StateDynamic, OversizedAndShortPositionReplies) {
    unsigned short h = openWith(profile(3, 1, " M", 2));
    // One axis asked, a reply of five entries: one value per group, nothing past 44 bytes.
    for (int i = 0; i < 4; ++i) e.pushCommandReply(38, entries({1, 2, 3, 4, 5}));
    Guarded g(44);
    ASSERT_EQ(cnc_rddynamic2(h, 1, 44, g.as<DynamicData2>()), 0);
    EXPECT_TRUE(g.guardIntact());
    // All axes, more entries than slots: bounded by the slot count.
    for (int i = 0; i < 4; ++i) e.pushCommandReply(38, entries({1, 2, 3, 4, 5}));
    Guarded ga(28 + 16 * 2);
    ASSERT_EQ(cnc_rddynamic2(h, -1, 28 + 16 * 2, ga.as<DynamicData2>()), 0);
    // Two of the five entries are kept per group, so the second group starts at index 2 with its
    // own first value, 1.
    EXPECT_EQ(ga.as<DynamicData2>()->positions[2], 1);
    EXPECT_TRUE(ga.guardIntact());
    // A failing block leaves the earlier fields written.
    e.pushCommandReply(29, refuse(5, 8, 9));
    Guarded gf(44);
    EXPECT_EQ(cnc_rddynamic2(h, 1, 44, gf.as<DynamicData2>()), 5);
    EXPECT_EQ(gf.as<DynamicData2>()->mainProgram, 1000);
    EXPECT_TRUE(gf.untouched(16, 44));
}

TEST_F(StateDynamic, PathWSkipsTheDistanceToGoOnAnyProtocol) {
    for (uint16_t version : {2, 3}) {
        emu::Emulator em;
        emu::StateModel m;
        m.attach(em);
        em.setProfile(profile(version, 1, " W", 4));
        unsigned short h = open(em);
        int n38 = 0;
        em.onCommand(38, [&](const emu::ReqBlock& b) {
            // Answers the first three position blocks with ten times their argument, giving 40, 10
            // and 60, and refuses the fourth. The call must still return 0 and leave the last
            // slot, bytes 40 to 43, alone.
            return ++n38 == 4 ? refuse(5) : entries({b.a1 * 10});
        });
        Guarded g(44);
        ASSERT_EQ(cnc_rddynamic2(h, 1, 44, g.as<DynamicData2>()), 0) << "ninth block not examined, v" << version;
        EXPECT_EQ(g.as<DynamicData2>()->positions[2], 60);
        EXPECT_TRUE(g.untouched(40, 44)) << version;
        cnc_freelibhndl(h);
    }
}
