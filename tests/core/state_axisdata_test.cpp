// The axis-data protocol: classes, types, counts and the record strides.
#include <gtest/gtest.h>

#include <cstring>

#include "model_state.h"
#include "core/unexported.h"
#include "state/state_api.h"
#include "state_support.h"
#include "support/corefixture.h"

using namespace statetest;

namespace {

// Keeps the emulator and the model that answers for it together, so that a test can change axis
// values in the model and then look at the requests the emulator received.
class StateAxisData : public CoreTest {
protected:
    // The profile is set before open(), so the handle is opened against this version and class.
    // Tests that need another number of spindles or their own emulator do these steps themselves.
    unsigned short openWith(uint16_t version, uint16_t cls = 1) {
        model.attach(e);
        emu::Profile p;
        p.version = version;
        p.cls = cls;
        p.maxAxes = 8;
        p.totalSpindles = 1;
        e.setProfile(p);
        return open(e);
    }
    emu::Emulator e;
    emu::StateModel model;
};

}  // namespace

TEST_F(StateAxisData, ChecksInOrderBeforeAnyExchange) {
    unsigned short h = openWith(3);
    size_t before = requestCount(e);
    // Five entries, because one case below passes a count of 5.
    short types[5] = {0, 1, 2, 3, 0};
    AxisDataRecord recs[40];
    struct {
        // An axis count of 0 gives 2 even when class and type count are wrong as well, as {9, 9,
        // 0, 2} shows. With a good axis count, a type count of 0 or 5 gives 4, and class 0 or 6
        // gives 3.
        short cls, count, axes, code;
    } cases[] = {
        {1, 1, 0, 2}, {9, 9, 0, 2}, {1, 5, 4, 4}, {1, 0, 4, 4}, {6, 1, 4, 3}, {0, 1, 4, 3},
    };
    for (auto& c : cases) {
        // The call takes the axis count by pointer and may change it, so each case starts from a
        // fresh copy.
        short n = c.axes;
        EXPECT_EQ(cnc_rdaxisdata(h, c.cls, types, c.count, &n, recs), c.code) << c.cls << " " << c.count;
    }
    short bad[1] = {18};
    short n = 4;
    EXPECT_EQ(cnc_rdaxisdata(h, 1, bad, 1, &n, recs), 4);
    // Which types are valid depends on the class: type 3 is refused for class 2, though class 1
    // accepts it in the element test below.
    bad[0] = 3;
    EXPECT_EQ(cnc_rdaxisdata(h, 2, bad, 1, &n, recs), 4);
    EXPECT_EQ(requestCount(e), before);
}

TEST_F(StateAxisData, NeedsProtocolThree) {
    for (uint16_t cls : {1, 2}) {
        emu::Emulator em;
        emu::Profile p;
        p.version = 2;
        p.cls = cls;
        em.setProfile(p);
        unsigned short h = open(em);
        short types[1] = {0}, n = 1;
        AxisDataRecord r;
        EXPECT_EQ(cnc_rdaxisdata(h, 1, types, 1, &n, &r), 1);
        // Starts at -1 so that a detail1 of 0 proves the field was written.
        TelmaDetail d{-1, -1};
        cnc_getdtailerr(h, &d);
        EXPECT_EQ(d.detail1, 0);
        cnc_freelibhndl(h);
    }
}

TEST_F(StateAxisData, PositionsKeepTheStrideWhenTheCountShrinks) {
    unsigned short h = openWith(3);
    {
        auto l = model.lock();
        model.paths[0].axes[1].flags = 0x0802;   // p = 1: bit 0 | w >> 11; others: bit 1
        model.paths[0].axes[1].unit = 2;
    }
    short types[2] = {1, 0};
    short n = 5;   // three axes answer
    // Two types with five requested axes of 16 bytes each: the buffer is sized by the count on
    // entry, not by the three axes that answer.
    Guarded g(2 * 5 * 16);
    ASSERT_EQ(cnc_rdaxisdata(h, 1, types, 2, &n, g.as<AxisDataRecord>()), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{164, 137, 136, 136, 163, 38, 38, 164}));
    // Index 5 is the first of the two 38 blocks. It carries type 1, the first in the caller's
    // list, so the blocks follow the list's order.
    EXPECT_EQ(lastRequest(e)[5].a1, 1);
    auto* r = g.as<AxisDataRecord>();
    EXPECT_EQ(std::string(r[1].name, 1), "Y");
    EXPECT_EQ(r[1].data, -6789 + 500) << "type 1: machine position";
    EXPECT_EQ(r[1].decimals, 3);
    EXPECT_EQ(r[1].flag, 1);
    EXPECT_EQ(r[5].data, 12345) << "list entry 1 starts at the requested stride 5";
    // Worked out from flags 0x0802: bit 1 is set and gives 1, and 0x0802 >> 3 is 0x100, together
    // 0x101. Type 1 used bit 0, which is clear, and 0x0802 >> 11, which is 1.
    EXPECT_EQ(r[6].flag, 0x101) << "bit 1, ORed with w >> 3 as it stands";
    EXPECT_TRUE(g.untouched(3 * 16, 5 * 16)) << "records behind the returned count";
    EXPECT_TRUE(g.untouched(8 * 16, 10 * 16));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(g.untouched(i * 16 + 14, i * 16 + 16)) << "reserved " << i;
    EXPECT_TRUE(g.guardIntact());

    // A count of 0 from the controller writes nothing.
    emu::Resp zero = words({0});
    // Queues one prepared reply to command 164, which is used in place of the model's answer.
    e.pushCommandReply(164, zero);
    n = 2;
    Guarded gz(16 * 2);
    ASSERT_EQ(cnc_rdaxisdata(h, 1, types, 1, &n, gz.as<AxisDataRecord>()), 0);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(gz.untouched(0, 32));

    // More entries than asked never go past the caller's records.
    n = 1;
    // Room for a single record although the model has three axes, so a second record would damage
    // the guard.
    Guarded g1(16);
    ASSERT_EQ(cnc_rdaxisdata(h, 1, types, 1, &n, g1.as<AxisDataRecord>()), 0);
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(g1.guardIntact());
}

TEST_F(StateAxisData, ServoSpindleAndSpeedClasses) {
    unsigned short h = openWith(3);
    {
        auto l = model.lock();
        // The magnitude of INT32_MIN does not fit in 32 bits, so this value tests the limit of
        // type 0.
        model.paths[0].axes[0].servoLoad = INT32_MIN;
        model.paths[0].axes[1].servoLoad = -40;
    }
    short servo[2] = {0, 1};
    short n = 3;
    AxisDataRecord r[27] = {};   // class 5 with 3 types and n = 9 on entry: 27 records
    ASSERT_EQ(cnc_rdaxisdata(h, 2, servo, 2, &n, r), 0);
    EXPECT_EQ(r[0].data, INT32_MAX) << "the most negative value saturates";
    EXPECT_EQ(r[1].data, 40) << "type 0: magnitude";
    // With a stride of 3, list entry 1 and axis 1 meet at 1 * 3 + 1 = 4.
    EXPECT_EQ(r[4].data, -40) << "type 1: with its sign";
    EXPECT_EQ(r[1].unit, 8);

    short spindle[2] = {0, 1};
    // Two spindles are asked for and one exists. n comes back as 1, but type 1 still starts at the
    // requested stride, in r[2].
    n = 2;
    ASSERT_EQ(cnc_rdaxisdata(h, 3, spindle, 2, &n, r), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{164, 138, 64, 64, 164}));
    EXPECT_EQ(lastRequest(e)[0].a1, 1);
    EXPECT_EQ(lastRequest(e)[2].a2, -1);
    EXPECT_EQ(r[0].data, 35);
    EXPECT_EQ(r[2].data, 1200);
    EXPECT_EQ(r[2].unit, 5);
    ASSERT_EQ(cnc_rdaxisdata(h, 4, spindle, 1, &n, r), 0);
    EXPECT_EQ(lastRequest(e)[0].a1, 3);
    EXPECT_EQ(lastRequest(e)[1].a1, 1);

    short speed[3] = {0, 1, 2};
    n = 9;
    // The library leaves name bytes 2 and 3 alone, so they must be zero beforehand for the names
    // to end where the test reads them as strings.
    std::memset(r, 0, sizeof r);
    ASSERT_EQ(cnc_rdaxisdata(h, 5, speed, 3, &n, r), 0);
    EXPECT_EQ(n, 1) << "class 5 always returns 1";
    EXPECT_EQ(std::string(r[0].name), "F");
    EXPECT_EQ(r[0].data, 1500);
    EXPECT_EQ(std::string(r[9].name, 2), "S1");
    EXPECT_EQ(r[9].flag, 1);
    EXPECT_EQ(std::string(r[18].name), "F");

    // No spindle reported: the spindle record keeps "S" and flag 0.
    e.pushCommandReply(164, words({0}));
    short one[1] = {1};
    n = 1;
    // A fill other than zero makes bytes that the call skips recognizable.
    std::memset(r, 0x41, sizeof r);
    ASSERT_EQ(cnc_rdaxisdata(h, 5, one, 1, &n, r), 0);
    EXPECT_EQ(r[0].name[0], 'S');
    EXPECT_EQ(r[0].name[1], 0);
    EXPECT_EQ(r[0].name[2], 0x41) << "bytes 2 and 3 not written";
    EXPECT_EQ(r[0].flag, 0);
}

TEST_F(StateAxisData, SpindleClassesNeedASpindle) {
    // openWith() always reports one spindle, so the steps are repeated here with none. The refusal
    // comes without a request, from what the handle learned when it was opened.
    model.attach(e);
    emu::Profile p;
    p.totalSpindles = 0;
    e.setProfile(p);
    unsigned short h = open(e);
    size_t before = requestCount(e);
    short types[1] = {0}, n = 1;
    AxisDataRecord r;
    EXPECT_EQ(cnc_rdaxisdata(h, 3, types, 1, &n, &r), 6);
    EXPECT_EQ(requestCount(e), before);
}

TEST_F(StateAxisData, ElementAdapterAndJogDryRun) {
    unsigned short h = openWith(3);
    short types[4] = {0, 1, 2, 3};
    short n = 3;
    Guarded g(3 * 4 * 12);
    // The arguments 4 and 2 are the number of types and the index of the one wanted. Elements are
    // 12 bytes and laid out by axis, so axis 1 lands in element 1 * 4 + 2 = 6.
    ASSERT_NO_THROW(state::rdAxisDataElem(rec(h), 1, types, 4, 2, &n, g.data()));
    auto* el = g.as<PositionElement>();
    EXPECT_EQ(el[2].data, 12345 - 250) << "axis 0, entry 2 at (0 * 4 + 2)";
    EXPECT_EQ(el[4 + 2].name, 'Y');
    EXPECT_TRUE(g.untouched(0, 24)) << "unselected entries are not written";
    EXPECT_TRUE(g.guardIntact());
    // Index 4 is one past the last of four types. This inner function throws where the cnc_ calls
    // return a code.
    EXPECT_THROW(state::rdAxisDataElem(rec(h), 1, types, 4, 4, &n, g.data()), core::ErrObj);

    SpeedElement jog;
    std::memset(&jog, 0, sizeof jog);
    ASSERT_EQ(cnc_rdjogdrun(h, 99, &jog), 0);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{164, 138, 136, 136, 165, 164}));
    EXPECT_EQ(jog.name, 'J');
    EXPECT_EQ(jog.suffix, 'F');
    EXPECT_EQ(jog.data, 1500);
}
