// Actual feed and spindle speed, per-spindle data, the speed elements of every controller
// generation with the spindle signal of the PMC, and the servo and spindle meters.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "model_pmc.h"
#include "state_positions_support.h"

using namespace statetest;

namespace {

// Fixture for the speed and meter calls. The helpers change the emulated controller's first path
// under the model's lock; a test then makes the call and checks the result, the blocks sent and
// the bytes left alone.
class StateSpeeds : public PositionsTest {
protected:
    // Sets one raw reading of the first spindle. The kind is the number a command 64 block asks
    // for in its first argument, so a test can steer each reading separately.
    void setSpindleKind(int kind, int32_t v) {
        auto l = positions.lock();
        positions.paths[0].spindles[0].kinds[kind] = v;
    }
    // Code 0 takes the refusal back.
    void refuseKind(uint16_t cmd, int32_t a1, int16_t code) {
        auto l = positions.lock();
        // Refusals are keyed by command and first argument together. One block can so be refused
        // while others with the same command in the same request are still answered.
        if (code == 0)
            positions.refusals.erase({cmd, a1});
        else
            positions.refusals[{cmd, a1}] = code;
    }
};

// Sets both the controller's maximum and the first path's own count, so neither limits the other.
// The models keep their own spindle lists, which a test must extend itself if the controller is to
// answer for more.
emu::Profile withSpindles(Gen g, uint16_t spindles) {
    emu::Profile p = profileOf(g);
    p.maxSpindles = spindles;
    p.paths[0].spindles = spindles;
    return p;
}

}  // namespace

TEST_F(StateSpeeds, BareValuesLeaveTheirHeadAlone) {
    unsigned short h = openWith(Gen::Standard);
    Guarded g(sizeof(ActualValue));
    ASSERT_EQ(cnc_actf(h, g.as<ActualValue>()), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 36);
    EXPECT_EQ(g.as<ActualValue>()->data, 1500);
    // The first four bytes belong to the caller: the call fills in data alone and leaves whatever
    // stood before it.
    EXPECT_TRUE(g.untouched(0, 4));
    ASSERT_EQ(cnc_acts(h, g.as<ActualValue>()), 0);
    EXPECT_EQ(g.as<ActualValue>()->data, 1200);
    EXPECT_TRUE(g.guardIntact());
    Guarded css(sizeof(SpindleCss));
    ASSERT_EQ(cnc_rdspcss(h, css.as<SpindleCss>()), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 344);
    EXPECT_EQ(css.as<SpindleCss>()->data[0], 200);
    EXPECT_EQ(css.as<SpindleCss>()->data[2], 3000);
    EXPECT_TRUE(css.guardIntact());
    // The queued reply refuses command 37, which is the block cnc_acts sends. The refusal's first
    // number becomes the return value and the second lands in the CNC detail store.
    e.pushCommandReply(37, refuse(5, 3, 4));
    EXPECT_EQ(cnc_acts(h, g.as<ActualValue>()), 5);
    EXPECT_EQ(cncDetail(h).detail1, 3);
}

// One command serves four calls that differ in the kind they ask for: 3 for cnc_acts2, 0 for load,
// 1 for maximum speed and 2 for gear. The reading arrives with 32 bits, but its low 16 bits are
// what counts, taken as signed.
TEST_F(StateSpeeds, SpindleDataKindsAndTheirWidths) {
    unsigned short h = openWith(Gen::Standard);
    setSpindleKind(3, 0x1FFFF);    // low half -1
    setSpindleKind(0, 0x12345);    // low half 0x2345
    Guarded g4(sizeof(SpindleData4));
    ASSERT_EQ(cnc_acts2(h, -1, g4.as<SpindleData4>()), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 64);
    EXPECT_EQ(lastRequest(e)[0].a1, 3);
    EXPECT_EQ(lastRequest(e)[0].a2, -1);
    EXPECT_EQ(g4.as<SpindleData4>()->spindle, -1);
    EXPECT_EQ(g4.as<SpindleData4>()->data[0], -1);
    // Bytes 2 and 3 lie between the spindle number and the data and are not written. With one
    // spindle the written data ends at byte 8.
    EXPECT_TRUE(g4.untouched(2, 4));
    EXPECT_TRUE(g4.untouched(8, g4.buf.size()));
    struct {
        short (*call)(unsigned short, short, SpindleData2*);
        int32_t kind;
        int16_t value;
    } cases[] = {{cnc_rdspload, 0, 0x2345}, {cnc_rdspmaxrpm, 1, 6000}, {cnc_rdspgear, 2, 1}};
    // Here a spindle is named instead of -1. The number goes into the request and the record as it
    // is, and the single answer still lands in data[0], not in the slot of that number.
    for (auto& c : cases) {
        Guarded g2(sizeof(SpindleData2));
        ASSERT_EQ(c.call(h, 1, g2.as<SpindleData2>()), 0) << c.kind;
        EXPECT_EQ(lastRequest(e)[0].a1, c.kind);
        EXPECT_EQ(lastRequest(e)[0].a2, 1);
        EXPECT_EQ(g2.as<SpindleData2>()->spindle, 1);
        EXPECT_EQ(g2.as<SpindleData2>()->data[0], c.value) << c.kind;
        EXPECT_TRUE(g2.untouched(6, g2.buf.size()));
    }
    // Above the path's spindle count: 3 before any exchange.
    SpindleData2 d;
    const size_t before = requestCount(e);
    EXPECT_EQ(cnc_rdspload(h, 2, &d), 3);
    EXPECT_EQ(requestCount(e), before);
}

// The reply carries 40 entries, more than the record has slots. The copy must stop at
// TELMA_MAX_SPINDLE whatever the controller sends, or it would run over the caller's memory.
TEST_F(StateSpeeds, MoreSpindlesThanTheRecordHoldsWriteNothingPastIt) {
    unsigned short h = openWith(withSpindles(Gen::Standard, 40));
    emu::Be be;
    // Each entry is eight bytes, the value and a zero word. Entry i carries i + 1, so the last
    // slot of the record must read TELMA_MAX_SPINDLE.
    for (int i = 0; i < 40; ++i) be.i32(i + 1).u32(0);
    emu::Resp many;
    many.data = be.b;
    e.pushCommandReply(64, many);
    Guarded g(sizeof(SpindleData2));
    ASSERT_EQ(cnc_rdspgear(h, -1, g.as<SpindleData2>()), 0);
    EXPECT_EQ(g.as<SpindleData2>()->data[TELMA_MAX_SPINDLE - 1], TELMA_MAX_SPINDLE);
    EXPECT_TRUE(g.guardIntact());
}

// On this protocol the spindle count comes from the reply and not from the profile, which claims
// two here while the model has one. A bad spindle number therefore costs an exchange, unlike on
// the standard controller.
TEST_F(StateSpeeds, ProtocolThreeCountsTheSpindlesAfterTheExchange) {
    unsigned short h = openWith(withSpindles(Gen::New, 2));
    SpindleData4 d;
    ASSERT_EQ(cnc_acts2(h, 1, &d), 0);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{164, 64, 164}));
    EXPECT_EQ(lastRequest(e)[0].a1, 1);
    EXPECT_EQ(d.data[0], 1200);
    // The controller reports one spindle: spindle 2 is refused once it has answered.
    size_t before = requestCount(e);
    EXPECT_EQ(cnc_acts2(h, 2, &d), 3);
    EXPECT_EQ(requestCount(e), before + 1);
    {
        auto l = model.lock();
        model.paths[0].spindles.clear();
    }
    SpindleData2 d2;
    // With no spindle left even a request for all of them fails, with 6 instead of 3, and again
    // after its exchange.
    EXPECT_EQ(cnc_rdspload(h, -1, &d2), 6);
    EXPECT_EQ(requestCount(e), before + 2);
}

// ---- cnc_rdspeed ----

namespace {

// One row of the suffix table: the path type, the two parameters and the signal byte going in, and
// the suffix expected on the spindle element.
struct SuffixCase {
    bool pathT;
    int32_t p3106, p9936;
    uint8_t signal;
    char suffix;
};

}  // namespace

// The suffix is decided in steps. Without a T path or with parameter 3106 at 0 it stays 0.
// Otherwise it is '1', and it becomes '2' only when parameter 9936 is 0x20 and the signal byte has
// bit 7 set. The rows with 0x7F and with 9936 at 0 each lack one of the two and give '1'.
TEST_F(StateSpeeds, StandardSpeedSuffixesOnlyOnATPath) {
    const SuffixCase cases[] = {
        {false, 8, 0x20, 0x80, 0}, {true, 0, 0x20, 0x80, 0},   {true, 8, 0, 0x80, '1'},
        {true, 8, 0x20, 0x7F, '1'}, {true, 8, 0x20, 0x80, '2'},
    };
    for (auto& c : cases) {
        // Every row gets its own emulator and models, so no parameter or connection carries over
        // from the row before. The profile and the values are in place before the handle is
        // opened.
        emu::Emulator em;
        emu::StateModel sm;
        emu::PositionsModel pm(sm);
        emu::PmcModel pmc(em);
        sm.attach(em);
        pm.attach(em);
        emu::Profile p = profileOf(Gen::Standard);
        if (c.pathT) p.paths[0].type = 0x2054;
        em.setProfile(p);
        {
            auto l = pm.lock();
            pm.paths[0].parameters[3106] = {c.p3106};
            pm.paths[0].parameters[9936] = {c.p9936};
        }
        pmc.setBytes(1, 0, 28, {c.signal});
        unsigned short h = open(em);
        Guarded g(2 * sizeof(SpeedElement));
        ASSERT_EQ(cnc_rdspeed(h, -1, g.as<SpeedElement>()), 0);
        auto req = lastRequest(em);
        // All eight blocks go out in every row, also on a path that is not T. The suffix is worked
        // out from the replies and does not change the request.
        ASSERT_EQ(commands(req), (std::vector<uint16_t>{36, 37, 136, 14, 14, 14, 33, 0x8001}));
        EXPECT_EQ(req[3].a1, 3106);
        EXPECT_EQ(req[3].a3, 0);
        EXPECT_EQ(req[7].cls, 2);
        EXPECT_EQ(req[7].a1, 28);
        EXPECT_EQ(req[7].a2, 28);
        EXPECT_EQ(req[7].a3, 0);
        EXPECT_EQ(req[7].a4, 0);
        auto* s = g.as<SpeedElement>();
        EXPECT_EQ(s[0].name, 'F');
        EXPECT_EQ(s[0].flag, 1);
        EXPECT_EQ(s[0].data, 1500);
        EXPECT_EQ(s[1].name, 'S');
        EXPECT_EQ(s[1].unit, 2);
        EXPECT_EQ(s[1].data, 1200);
        EXPECT_EQ(s[1].suffix, c.suffix) << c.pathT << " " << c.p3106 << " " << c.p9936 << " " << int(c.signal);
        EXPECT_TRUE(g.guardIntact());
        // The handle is released while the row's emulator still exists; both are rebuilt for the
        // next row.
        cnc_freelibhndl(h);
    }
}

// Refusal 3 of parameter 3106 is taken as a parameter that does not exist: the call succeeds and
// the suffix stays 0. The same block refused with 5 fails the call.
TEST_F(StateSpeeds, StandardSpeedToleratesOnlyAMissingParameter3106) {
    emu::Profile p = profileOf(Gen::Standard);
    p.paths[0].type = 0x2054;
    emu::PmcModel pmc(e);
    unsigned short h = openWith(p);
    setParameter(3107, {8});
    {
        auto l = positions.lock();
        positions.paths[0].speedMode = 1;
    }
    refuseKind(14, 3106, 3);
    SpeedElement s[2];
    ASSERT_EQ(cnc_rdspeed(h, -1, s), 0);
    EXPECT_EQ(s[1].suffix, 0);
    EXPECT_EQ(s[0].unit, 3) << "unit + 3 with parameter 3107 bit 3 and mode 1";
    refuseKind(14, 3106, 5);
    EXPECT_EQ(cnc_rdspeed(h, -1, s), 5);
    // The parameter answers again, so the next failure can only stem from the PMC block.
    refuseKind(14, 3106, 0);
    // A refused PMC byte goes to the PMC detail store.
    pmc.refuse(0x8001, 1, 5, 9, 0);
    EXPECT_EQ(cnc_rdspeed(h, -1, s), 5);
    TelmaDetail d{};
    pmc_getdtailerr(h, &d);
    EXPECT_EQ(d.detail1, 9);
    // Type out of range: 4 with no exchange.
    const size_t before = requestCount(e);
    // -1 asks for both elements, 0 for the feed and 1 for the spindle. The values just outside
    // that range are turned away.
    EXPECT_EQ(cnc_rdspeed(h, 2, s), 4);
    EXPECT_EQ(cnc_rdspeed(h, -2, s), 4);
    EXPECT_EQ(requestCount(e), before);
}

// The PMC numbers its paths within the group, not across the controller. For path 2 with no group
// the byte is 1000 * (2 - 1) + 28 = 1028; in a group that starts at path 2 it is the first path's
// byte, 28.
TEST_F(StateSpeeds, TheSpindleSignalAddressFollowsThePathGroup) {
    for (uint16_t groupStart : {0, 2}) {
        emu::Emulator em;
        emu::StateModel sm;
        emu::PositionsModel pm(sm);
        emu::PmcModel pmc(em);
        // The second path has to exist in both models as well as in the profile, or the blocks
        // sent for path 2 would find nothing to read.
        sm.paths.push_back(sm.paths[0]);
        pm.paths.push_back(pm.paths[0]);
        sm.attach(em);
        pm.attach(em);
        emu::Profile p = profileOf(Gen::Standard);
        p.paths.push_back(p.paths[0]);
        p.maxPathNumber = 2;
        p.pathRangeStart = groupStart;
        p.pathRangeCount = groupStart ? 1 : 0;
        em.setProfile(p);
        unsigned short h = open(em);
        ASSERT_EQ(cnc_setpath(h, 2), 0);
        SpeedElement s[2];
        ASSERT_EQ(cnc_rdspeed(h, 1, s), 0) << groupStart;
        auto req = lastRequest(em);
        // The CNC blocks keep the controller-wide path number 2 in both rounds; the group shifts
        // the PMC address alone.
        EXPECT_EQ(req[0].path, 2);
        EXPECT_EQ(req[7].a1, groupStart ? 28 : 1028) << groupStart;
        cnc_freelibhndl(h);
    }
}

// The selected spindle is a number counted from 1 into the list of names. With two spindles 1 and
// 2 pick a name, while 0, 3 and 65535 lie outside and must not index the list.
TEST_F(StateSpeeds, Class2TakesTheSpindleNameItSelects) {
    unsigned short h = openWith(Gen::Class2);
    {
        auto l = model.lock();
        model.paths[0].spindles.push_back(emu::StateSpindle{"S2", 0, 0, 0});
    }
    struct {
        uint16_t selected;
        char name, suffix;
    } cases[] = {{1, 'S', '1'}, {2, 'S', '2'}, {0, 0, 0}, {3, 0, 0}, {65535, 0, 0}};
    for (auto& c : cases) {
        {
            auto l = positions.lock();
            positions.paths[0].selectedSpindle = c.selected;
        }
        SpeedElement s[2];
        // The fill pattern makes a written zero visible: a name or suffix the call had skipped
        // would still read 0x5A.
        std::memset(s, 0x5A, sizeof s);
        ASSERT_EQ(cnc_rdspeed(h, -1, s), 0);
        EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{36, 37, 136, 149, 138}));
        EXPECT_EQ(s[1].name, c.name) << c.selected;
        EXPECT_EQ(s[1].suffix, c.suffix) << c.selected;
        EXPECT_EQ(s[1].flag, 1);
        EXPECT_EQ(s[0].unit, 0);
    }
}

// This controller is not asked for a spindle speed, since command 37 is missing from the request.
// The spindle element is still filled in, with zeros and a single 1, so the caller never reads
// stale data.
TEST_F(StateSpeeds, PathWHasNoSpindleSpeed) {
    unsigned short h = openWith(Gen::PathW);
    {
        auto l = positions.lock();
        positions.paths[0].decimalsW = 2;
    }
    Guarded g(2 * sizeof(SpeedElement));
    ASSERT_EQ(cnc_rdspeed(h, 1, g.as<SpeedElement>()), 0);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{36, 136, 27}));
    EXPECT_EQ(lastRequest(e)[2].a1, 6);
    // Type 1 writes to the second element even when it is the only one wanted. The caller needs
    // room for two elements for every type.
    EXPECT_TRUE(g.untouched(0, 12));
    const SpeedElement want{0, 0, 0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(g.as<SpeedElement>() + 1, &want, sizeof want), 0);
    // Type 0 fills the first element. Its decimals come from the controller, which was told 2
    // above.
    ASSERT_EQ(cnc_rdspeed(h, 0, g.as<SpeedElement>()), 0);
    EXPECT_EQ(g.as<SpeedElement>()[0].decimals, 2);
    EXPECT_EQ(g.as<SpeedElement>()[0].name, 'F');
}

// The request is framed by command 164 at both ends, and the spindle name comes from block 138
// without any parameter or signal block. The suffix is therefore the '1' of the name itself.
TEST_F(StateSpeeds, ProtocolThreeSpeedsComeFromTheSpeedClass) {
    unsigned short h = openWith(Gen::New);
    SpeedElement s[2];
    ASSERT_EQ(cnc_rdspeed(h, -1, s), 0);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{164, 138, 136, 136, 36, 37, 164}));
    EXPECT_EQ(s[0].data, 1500);
    EXPECT_EQ(s[1].data, 1200);
    EXPECT_EQ(s[1].flag, 1);
    EXPECT_EQ(s[1].name, 'S');
    EXPECT_EQ(s[1].suffix, '1');
}

// ---- Meters ----

TEST_F(StateSpeeds, ServoMetersAreMagnitudes) {
    unsigned short h = openWith(Gen::Standard);
    {
        auto l = model.lock();
        model.paths[0].axes[0].servoLoad = -37;
        // INT32_MIN has no positive counterpart in 32 bits, so a plain negation would overflow.
        // The result must be INT32_MAX, while -37 simply becomes 37.
        model.paths[0].axes[1].servoLoad = INT32_MIN;
        model.paths[0].axes[1].name = "YA";
    }
    Guarded g(5 * sizeof(LoadElement));
    // n is the caller's room on entry and the number of elements written on return: 5 goes in and
    // 3 comes out for three axes. The two spare elements keep their pattern.
    short n = 5;
    ASSERT_EQ(cnc_rdsvmeter(h, &n, g.as<LoadElement>()), 0);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{86, 137}));
    EXPECT_EQ(lastRequest(e)[1].a1, 1);
    EXPECT_EQ(n, 3);
    auto* el = g.as<LoadElement>();
    EXPECT_EQ(el[0].data, 37);
    EXPECT_EQ(el[1].data, INT32_MAX);
    // The name is spread over three characters: "YA" gives 'Y', then 'A', and 0 for the missing
    // third.
    EXPECT_EQ(el[1].name, 'Y');
    EXPECT_EQ(el[1].firstSuffix, 'A');
    EXPECT_EQ(el[1].secondSuffix, 0);
    EXPECT_EQ(el[2].unit, 0);
    EXPECT_TRUE(g.untouched(3 * 12, g.buf.size()));
    // No room at all is an argument error, not an empty success.
    n = 0;
    EXPECT_EQ(cnc_rdsvmeter(h, &n, el), 2);
}

// The new protocol sends other blocks in another order, yet the limit must hold here too:
// INT32_MIN comes out as INT32_MAX.
TEST_F(StateSpeeds, ServoMetersOnProtocolThree) {
    emu::Profile p = profileOf(Gen::New);
    p.servoAxes = 3;
    unsigned short h = openWith(p);
    {
        auto l = model.lock();
        model.paths[0].axes[2].servoLoad = INT32_MIN;
    }
    Guarded g(3 * sizeof(LoadElement));
    short n = 3;
    ASSERT_EQ(cnc_rdsvmeter(h, &n, g.as<LoadElement>()), 0);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{164, 137, 86, 164}));
    EXPECT_EQ(g.as<LoadElement>()[0].data, 20);
    EXPECT_EQ(g.as<LoadElement>()[2].data, INT32_MAX);
    EXPECT_TRUE(g.guardIntact());
}

// Follows one handle through the switch. The meter reader is tried first; when kind 4 is refused
// with code 4, the handle is flagged and the same call repeats itself with the scaled reader. The
// flag stays for the life of the handle, and other handles are not affected.
TEST_F(StateSpeeds, SpindleMetersSwitchToTheScaledReaderForTheHandle) {
    unsigned short h = openWith(Gen::Standard);
    // Each spindle takes two elements, load first and speed second, so room for one spindle means
    // two elements.
    Guarded g(2 * sizeof(LoadElement));
    short n = 1;
    ASSERT_EQ(cnc_rdspmeter(h, -1, &n, g.as<LoadElement>()), 0);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{64, 64, 138}));
    EXPECT_EQ(g.as<LoadElement>()[0].data, 35);
    EXPECT_EQ(g.as<LoadElement>()[1].data, 1200);
    EXPECT_EQ(g.as<LoadElement>()[1].unit, 1);
    EXPECT_EQ(g.as<LoadElement>()[1].name, 'S');
    EXPECT_EQ(g.as<LoadElement>()[1].firstSuffix, '1');
    EXPECT_FALSE(rec(h).hasFlag(core::kFlagSpmeterFallback));

    // The controller refuses the meter kinds: the same call answers through the scaled reader.
    refuseKind(64, 4, 4);
    setSpindleKind(0, -3000);
    setSpindleKind(1, 8000);
    size_t before = requestCount(e);
    n = 1;
    ASSERT_EQ(cnc_rdspmeter(h, -1, &n, g.as<LoadElement>()), 0);
    // The refused attempt and the scaled one are two exchanges within a single call.
    EXPECT_EQ(requestCount(e), before + 2);
    EXPECT_TRUE(rec(h).hasFlag(core::kFlagSpmeterFallback));
    auto req = lastRequest(e);
    ASSERT_EQ(commands(req), (std::vector<uint16_t>{64, 64, 138, 14, 14, 14, 14}));
    EXPECT_EQ(req[0].a1, 0);
    EXPECT_EQ(req[3].a1, 4127);
    EXPECT_EQ(req[6].a1, 4196);
    // The load is a magnitude scaled to a full range of 32767: 3000 * 100 / 32767 is 9 after
    // integer division. The speed uses 16383: 8000 * 6000 / 16383 gives 2929.
    EXPECT_EQ(g.as<LoadElement>()[0].data, 3000 * 100 / 32767);
    EXPECT_EQ(g.as<LoadElement>()[1].data, 8000 * 6000 / 16383);
    EXPECT_EQ(g.as<LoadElement>()[0].decimals, 0);
    // From now on one exchange, scaled only, even when the controller would answer.
    refuseKind(64, 4, 0);
    before = requestCount(e);
    n = 1;
    ASSERT_EQ(cnc_rdspmeter(h, 0, &n, g.as<LoadElement>()), 0);
    EXPECT_EQ(requestCount(e), before + 1);
    EXPECT_EQ(lastRequest(e).size(), 7u);
    EXPECT_TRUE(g.guardIntact());
    // A new handle starts with the meter reader again.
    unsigned short h2 = open(e);
    n = 1;
    ASSERT_EQ(cnc_rdspmeter(h2, -1, &n, g.as<LoadElement>()), 0);
    EXPECT_EQ(lastRequest(e).size(), 3u);
}

// The third character of the spindle name chooses the scale parameters. "S12" and "S32" end in '2'
// there and use 4274 and 4196; "S2" has its '2' in second place and uses 4127 and 4020.
TEST_F(StateSpeeds, ScaledMetersPickTheSecondPairAndSaturate) {
    unsigned short h = openWith(withSpindles(Gen::Standard, 3));
    // Setting the flag by hand sends the call straight to the scaled reader, with no refusal to
    // stage first.
    rec(h).setFlag(core::kFlagSpmeterFallback);
    {
        auto l = model.lock();
        model.paths[0].spindles = {emu::StateSpindle{"S12", 0, 0, 0}, emu::StateSpindle{"S2", 0, 0, 0},
                                   emu::StateSpindle{"S32", 0, 0, 0}};
    }
    {
        auto l = positions.lock();
        auto& p = positions.paths[0];
        emu::PositionsSpindle s;
        p.spindles = {s, s, s};
        // Readings at full scale return the parameter unchanged, 32767 * 40 / 32767 = 40, so each
        // result names the parameter it came from. Every parameter holds one value per spindle,
        // and all the values differ.
        p.spindles[0].kinds = {{0, 32767}, {1, 16383}};
        p.spindles[1].kinds = {{0, 32767}, {1, 16383}};
        p.spindles[2].kinds = {{0, INT32_MIN}, {1, INT32_MIN}};
        p.parameters[4127] = {10, 20, 30};
        p.parameters[4274] = {40, 50, INT32_MAX};
        p.parameters[4020] = {60, 70, 80};
        p.parameters[4196] = {90, 100, INT32_MIN};
    }
    Guarded g(4 * 2 * sizeof(LoadElement));
    short n = 4;
    ASSERT_EQ(cnc_rdspmeter(h, -1, &n, g.as<LoadElement>()), 0);
    EXPECT_EQ(n, 3);
    auto* el = g.as<LoadElement>();
    EXPECT_EQ(el[0].data, 40) << "third character '2': parameter 4274";
    EXPECT_EQ(el[1].data, 90) << "and 4196";
    EXPECT_EQ(el[2].data, 20) << "any other: 4127";
    EXPECT_EQ(el[3].data, 70) << "and 4020";
    EXPECT_EQ(el[4].data, INT32_MAX) << "a product beyond 32 bits saturates";
    // The scale is negative here, and the result stops at the lower limit instead of wrapping
    // around.
    EXPECT_EQ(el[5].data, INT32_MIN);
    EXPECT_EQ(el[0].secondSuffix, '2');
    EXPECT_TRUE(g.untouched(3 * 24, g.buf.size()));
}

// A zero count gives 2 and a type outside -1 to 1 gives 4, both without an exchange. On the new
// protocol type 1 sends a single command 64 block, for kind 5.
TEST_F(StateSpeeds, SpindleMeterArgumentsAndProtocolThree) {
    unsigned short h = openWith(Gen::Standard);
    LoadElement el[2];
    short n = 0;
    const size_t before = requestCount(e);
    EXPECT_EQ(cnc_rdspmeter(h, -1, &n, el), 2);
    n = 1;
    EXPECT_EQ(cnc_rdspmeter(h, 2, &n, el), 4);
    EXPECT_EQ(requestCount(e), before);
    // Another refusal of the first block is the call's failure.
    refuseKind(64, 4, 5);
    EXPECT_EQ(cnc_rdspmeter(h, -1, &n, el), 5);
    // Only code 4 moves the handle to the scaled reader. Any other code leaves the flag clear, or
    // a passing error would change the handle for good.
    EXPECT_FALSE(rec(h).hasFlag(core::kFlagSpmeterFallback));
    cnc_freelibhndl(h);   // the address's connection closes with its last user

    emu::Emulator em;
    emu::StateModel sm;
    sm.attach(em);
    em.setProfile(profileOf(Gen::New));
    unsigned short h3 = open(em);
    n = 1;
    Guarded g(2 * sizeof(LoadElement));
    ASSERT_EQ(cnc_rdspmeter(h3, 1, &n, g.as<LoadElement>()), 0);
    EXPECT_EQ(commands(lastRequest(em)), (std::vector<uint16_t>{164, 138, 64, 164}));
    EXPECT_EQ(lastRequest(em)[2].a1, 5);
    // As with the speeds, the speed element keeps its place in the pair and the load element
    // before it stays the caller's.
    EXPECT_TRUE(g.untouched(0, 12));
    EXPECT_EQ(g.as<LoadElement>()[1].data, 1200);
    EXPECT_EQ(g.as<LoadElement>()[1].unit, 1);
}
