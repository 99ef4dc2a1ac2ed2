// Timers, the clock with its settling pause, A/D conversion arguments by controller
// generation and axis loads bounded by the caller's length.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/sys.h"
#include "state_misc_support.h"

using namespace statetest;
using namespace misctest;

namespace {

// These tests run the timer, clock, A/D and axis load calls against the emulator and check both
// the request sent and the record filled. Arguments that the library refuses by itself are told
// from those the controller refuses by comparing the request count before and after the call. The
// clock tests may speed up the platform clock, which is shared by the whole process, so the
// fixture sets it back after each test.
class Timers : public MiscTest {
protected:
    // Done here and not at the end of a test body, because a failed ASSERT leaves the body early
    // and the fast clock would then carry over into later tests.
    void TearDown() override {
        plat::setClockScale(1);
        MiscTest::TearDown();
    }
};

}  // namespace

TEST_F(Timers, TimersReadAndWriteTheirTwoValues) {
    unsigned short h = openWith();
    TimerRecord t{};
    ASSERT_EQ(cnc_rdtimer(h, 1, &t), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 288);
    EXPECT_EQ(lastRequest(e)[0].a1, 1);
    EXPECT_EQ(t.value[0], 120);
    EXPECT_EQ(t.value[1], 0);

    // A negative value and one with four different bytes show that the sign and the byte order
    // survive the big-endian transfer.
    const TimerRecord w{{-7, 0x12345678}};
    ASSERT_EQ(cnc_wrtimer(h, 4, &w), 0);
    auto req = lastRequest(e);
    EXPECT_EQ(req[0].cmd, 289);
    EXPECT_EQ(req[0].a1, 4);
    ASSERT_EQ(req[0].data.size(), 8u);
    EXPECT_EQ(be32(req[0].data, 0), -7);
    EXPECT_EQ(be32(req[0].data, 4), 0x12345678);
    // The model keeps what was written, so reading type 4 back proves the round trip.
    ASSERT_EQ(cnc_rdtimer(h, 4, &t), 0);
    EXPECT_EQ(t.value[0], -7);

    e.pushCommandReply(289, refuse(5, 9, 0));
    EXPECT_EQ(cnc_wrtimer(h, 4, &w), 5);
    EXPECT_TRUE(ringlog::contains(": cnc_wrtimer(" + std::to_string(h) + " 4 "));
    EXPECT_EQ(cnc_rdtimer(h, 9, &t), 3) << "a type the controller lacks";
}

TEST_F(Timers, ClockPartsTakeTheirHalfOfTheSixWords) {
    unsigned short h = openWith();
    {
        auto l = model.lock();
        // Six different words tell the halves apart: part 0 must get 10, 11, 12 and part 1 must
        // get 13, 14, 15.
        model.clock = {10, 11, 12, 13, 14, 15};
    }
    for (short part : {0, 1}) {
        ClockRecord c{};
        c.part = part;
        // A marker in the reserved field shows that the call fills the values and leaves the rest
        // of the caller's record as it was.
        c.reserved = 0x5A5A;
        ASSERT_EQ(cnc_gettimer(h, &c), 0) << part;
        EXPECT_EQ(lastRequest(e)[0].cmd, 69);
        EXPECT_EQ(lastRequest(e)[0].a1, part);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(c.value[i], 10 + 3 * part + i) << part;
        EXPECT_EQ(c.part, part);
        EXPECT_EQ(c.reserved, 0x5A5A);
    }
    // A part other than 0 or 1 gives 3 in both directions without a request being sent.
    const size_t before = requestCount(e);
    for (short bad : {2, -1}) {
        ClockRecord c{};
        c.part = bad;
        EXPECT_EQ(cnc_gettimer(h, &c), 3);
        EXPECT_EQ(cnc_settimer(h, &c), 3);
    }
    EXPECT_EQ(requestCount(e), before);
}

TEST_F(Timers, SettingTheClockSendsThePartsWordsAndSettlesOnThePlatformClock) {
    unsigned short h = openWith();
    // 64 ms on a clock sixteen times faster: 4 ms of real time.
    plat::setClockScale(16);
    for (short part : {0, 1}) {
        ClockRecord c{};
        c.part = part;
        c.value[0] = 0x2026;
        c.value[1] = 12;
        c.value[2] = 0xFFFF;
        // Real time is measured, not the scaled platform clock. Only a lower bound is tested,
        // since a sleeping thread may wake late.
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(cnc_settimer(h, &c), 0);
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_GE(took, std::chrono::milliseconds(4)) << "the settling pause";
        auto req = lastRequest(e);
        EXPECT_EQ(req[0].cmd, 70);
        EXPECT_EQ(req[0].a1, part);
        ASSERT_EQ(req[0].data.size(), 12u);
        for (int i = 0; i < 6; ++i) {
            // Index of word i within the part's own half. For part 1, words 0 to 2 give -3 to -1
            // and must be sent as zero, while words 3 to 5 give 0 to 2 and carry the caller's
            // values.
            const int own = i - 3 * part;
            const uint16_t want = own >= 0 && own < 3 ? c.value[own] : 0;
            EXPECT_EQ(be16(req[0].data, 2 * i), want) << part << " word " << i;
        }
    }
    e.pushCommandReply(70, refuse(5, 1, 2));
    ClockRecord c{};
    EXPECT_EQ(cnc_settimer(h, &c), 5);
    EXPECT_EQ(detail(h).detail2, 2);
}

TEST_F(Timers, AdConversionArgumentsFollowTheGenerationsTable) {
    // One call and its outcome: the return code, and for a successful call the two arguments
    // expected in the request. In refused rows a1 and a2 are not looked at.
    struct Case {
        short kind, number;
        short rc;
        int32_t a1, a2;
    };
    // The path's axes: 3 (the emulator's default path).
    const Case class2[] = {{0, 9, 0, 0, 1}, {1, 9, 0, 0, 2}, {100, 9, 0, 3, 0}, {200, 1, 0, 1, 1},
                           {200, 3, 0, 1, 3}, {200, 0, 4, 0, 0}, {200, 4, 4, 0, 0}, {2, 1, 3, 0, 0},
                           {-1, 0, 3, 0, 0}, {300, 0, 3, 0, 0}};
    // Kind 0 sends the number plus one, and 32767 must become 32768 without wrapping in 16 bits.
    // Kind 2 takes an axis from 1 to 3. A number out of range gives 4, an unknown kind 3.
    const Case other[] = {{0, 0, 0, 0, 1}, {0, 5, 0, 0, 6}, {0, 32767, 0, 0, 32768}, {0, -1, 4, 0, 0},
                          {2, 1, 0, 1, 1}, {2, 3, 0, 1, 3}, {2, 0, 4, 0, 0}, {2, 4, 4, 0, 0},
                          {1, 0, 3, 0, 0}, {100, 0, 3, 0, 0}, {-2, 0, 3, 0, 0}};
    // The class-2 table holds below protocol 3 only: a class-2 controller with protocol 3 follows
    // the same table as the standard one.
    struct Generation {
        const char* name;
        emu::Profile p;
        const Case* cases;
        size_t n;
    } gens[] = {{"old class 2", profile(2, 2), class2, std::size(class2)},
                {"old standard", profile(2, 1), other, std::size(other)},
                {"protocol 3", profile(3, 2), other, std::size(other)}};
    for (const Generation& g : gens) {
        unsigned short h = openWith(g.p);
        for (size_t i = 0; i < g.n; ++i) {
            const Case& c = g.cases[i];
            AdcnvRecord rec;
            // The fill pattern shows whether a refused call wrote to the record: kind must still
            // read 0xEEEE.
            std::memset(&rec, 0xEE, sizeof rec);
            const size_t before = requestCount(e);
            ASSERT_EQ(cnc_adcnv(h, c.kind, c.number, &rec), c.rc) << g.name << " kind " << c.kind << " " << c.number;
            if (c.rc != 0) {
                EXPECT_EQ(requestCount(e), before) << g.name;
                EXPECT_EQ(rec.kind, static_cast<short>(0xEEEE));
                continue;
            }
            auto req = lastRequest(e);
            EXPECT_EQ(req[0].cmd, 51);
            EXPECT_EQ(req[0].a1, c.a1) << g.name << " kind " << c.kind;
            EXPECT_EQ(req[0].a2, c.a2) << g.name << " kind " << c.kind;
            EXPECT_EQ(rec.kind, c.kind);
            EXPECT_EQ(rec.number, c.number);
            // The model answers a1 * 1000 + a2, so the value confirms which pair arrived: kind 2
            // with number 3 gives 1003.
            EXPECT_EQ(rec.value, static_cast<uint16_t>(c.a1 * 1000 + c.a2));
        }
        cnc_freelibhndl(h);
    }
    unsigned short h = openWith();
    {
        auto l = model.lock();
        // The key is the pair sent, not the caller's: kind 0 with number 0 goes out as 0 and 1.
        model.adValues[{0, 1}] = 0xABCD1234;
    }
    AdcnvRecord rec{};
    ASSERT_EQ(cnc_adcnv(h, 0, 0, &rec), 0);
    EXPECT_EQ(rec.value, 0x1234) << "the low 16 bits";
    EXPECT_TRUE(ringlog::count(": cnc_adcnv(") > 0) << "the range failures are logged under the function";
}

TEST_F(Timers, LoadValuesAreWrittenOnlyWhenTheCallersLengthHoldsThemAll) {
    unsigned short h = openWith();   // 3 axes on the path
    // Three axes need 4 + 2 * 3 = 10 bytes. 9 is one short, and -10 must be refused as a signed
    // number instead of passing as a huge unsigned one.
    for (short length : {9, 0, -10}) {
        Guarded g(16);
        EXPECT_EQ(cnc_loadtorq(h, 1, -1, length, g.as<LoadRecord>()), 2) << length;
        EXPECT_TRUE(g.untouched(0, g.buf.size())) << length;
    }
    Guarded g(10);
    ASSERT_EQ(cnc_loadtorq(h, 7, -1, 10, g.as<LoadRecord>()), 0);
    auto req = lastRequest(e);
    EXPECT_EQ(req[0].cmd, 253);
    EXPECT_EQ(req[0].a1, 7);
    EXPECT_EQ(req[0].a2, -1);
    EXPECT_EQ(g.as<LoadRecord>()->kind, 7);
    EXPECT_EQ(g.as<LoadRecord>()->axis, -1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(u16At(g, 4 + 2 * i), 1 + i) << "the low 16 bits";
    EXPECT_TRUE(g.guardIntact());

    // A single axis needs 4 + 2 = 6 bytes, and its value goes into the first slot whatever its
    // number.
    ASSERT_EQ(cnc_loadtorq(h, 0, 2, 6, g.as<LoadRecord>()), 0);
    EXPECT_EQ(u16At(g, 4), 2);

    const size_t before = requestCount(e);
    // The generous length rules out the length check, so the 4 comes from the axis.
    EXPECT_EQ(cnc_loadtorq(h, 0, 4, 100, g.as<LoadRecord>()), 4) << "above the path's axes";
    EXPECT_EQ(cnc_loadtorq(h, 0, 32767, 100, g.as<LoadRecord>()), 4);
    EXPECT_EQ(requestCount(e), before);
    EXPECT_EQ(cnc_loadtorq(h, 0, 0, 100, g.as<LoadRecord>()), 4) << "0 goes to the controller, which refuses it";
    EXPECT_EQ(requestCount(e), before + 1);
}
