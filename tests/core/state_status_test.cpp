// Run status, alarm status, alarm lists and the cached system description.
#include <gtest/gtest.h>

#include <cstring>

#include "model_state.h"
#include "core/unexported.h"
#include "state_support.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using namespace statetest;

namespace {

// Drives the status, alarm and system-information calls against an emulator held in the fixture
// and checks two things: the request blocks that reach the controller and the bytes left in the
// caller's record. The model is attached to the emulator before a test opens a handle. From then
// on a test edits the model under its lock, makes the call and compares. A reply queued with
// pushCommandReply stands in for the model's answer to that command once, after which the model
// answers again. Records are prefilled with a pattern, so a byte the library did not write can be
// told from one it wrote as zero.
class StateStatus : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        model.attach(e);
    }
    // The profile has to be in place first, because the handle is opened against the controller it
    // describes.
    unsigned short openWith(const emu::Profile& p) {
        e.setProfile(p);
        return open(e);
    }
    // Declared before the model, so the emulator is constructed first and destroyed last.
    emu::Emulator e;
    emu::StateModel model;
};

// Changes nothing but the axis count, which decides between the narrow and the wide alarm layout:
// 8 gives narrow items, 32 gives wide ones.
emu::Profile axes(uint16_t maxAxes) {
    emu::Profile p;
    p.maxAxes = maxAxes;
    return p;
}

}  // namespace

// One call sends three blocks. The answers to 225 and 152 become word[0] and word[1], and the data
// of the status block follows from word[2]. The side blocks may fail without failing the call,
// while a refused status block decides the return code.
TEST_F(StateStatus, StatinfoRefusedSideBlocksLeaveZeroRefusedStatusFails) {
    unsigned short h = open(e);
    {
        auto l = model.lock();
        model.paths[0].word225 = 7;
        model.paths[0].word152 = 9;
        // Three words land in word[2] to word[4], so word[5] is the first one the reply does not
        // reach.
        model.paths[0].status = {1, 2, 3};
    }
    StatusRecord st;
    std::memset(&st, 0xEE, sizeof st);
    ASSERT_EQ(cnc_statinfo(h, &st), 0);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{25, 225, 152}));
    EXPECT_EQ(st.word[0], 7);
    EXPECT_EQ(st.word[1], 9);
    EXPECT_EQ(st.word[2], 1);
    EXPECT_EQ(st.word[4], 3);
    EXPECT_EQ(st.word[5], 0xEEEE) << "only the words the reply carries";

    // The record still holds 7 and 9 from the call above, so the zeros checked below must have
    // been written by this call.
    e.pushCommandReply(225, refuse(5));
    e.pushCommandReply(152, refuse(1));
    ASSERT_EQ(cnc_statinfo(h, &st), 0);
    EXPECT_EQ(st.word[0], 0);
    EXPECT_EQ(st.word[1], 0);
    EXPECT_EQ(st.word[2], 1);

    // The two side refusals are used up by now, so 225 and 152 answer 7 and 9 from the model again
    // while the status block itself is refused.
    e.pushCommandReply(226, refuse(5, 3, 4));
    std::memset(&st, 0xEE, sizeof st);
    EXPECT_EQ(cnc_statinfo2(h, &st), 5);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{226, 225, 152}));
    EXPECT_EQ(st.word[0], 7) << "written before the status block is examined";
    EXPECT_EQ(st.word[1], 9);
    EXPECT_EQ(st.word[2], 0xEEEE);
    // The detail pair is taken from the refusing block, here 3 and 4.
    TelmaDetail d{};
    cnc_getdtailerr(h, &d);
    EXPECT_EQ(d.detail1, 3);
    EXPECT_EQ(d.detail2, 4);
}

TEST_F(StateStatus, StatinfoCopyIsBoundedByTheRecord) {
    unsigned short h = open(e);
    {
        auto l = model.lock();
        // 200 words are more than the record can hold. The copy has to stop after
        // TELMA_STATUS_WORDS, with the last of these filled and the guard bytes intact.
        model.paths[0].status.assign(200, 0x1234);
    }
    Guarded g(sizeof(StatusRecord));
    ASSERT_EQ(cnc_statinfo(h, g.as<StatusRecord>()), 0);
    EXPECT_TRUE(g.guardIntact());
    EXPECT_EQ(g.as<StatusRecord>()->word[2 + TELMA_STATUS_WORDS - 1], 0x1234);
}

TEST_F(StateStatus, AlarmStatusBothWidths) {
    unsigned short h = open(e);
    {
        auto l = model.lock();
        // The two halves differ, so the 16-bit call must give the low half 0x5678 and the 32-bit
        // call the whole value.
        model.paths[0].alarmStatus = 0x12345678;
    }
    AlarmStatus a;
    std::memset(&a, 0x77, sizeof a);
    ASSERT_EQ(cnc_alarm(h, &a), 0);
    EXPECT_EQ(a.status, 0x5678);
    EXPECT_EQ(a.reserved[0], 0x7777) << "bytes 0-3 untouched";
    uint32_t w = 0;
    ASSERT_EQ(cnc_alarm2(h, &w), 0);
    EXPECT_EQ(w, 0x12345678u);
}

TEST_F(StateStatus, AlarmMessagesCountClampAndBounds) {
    unsigned short h = open(e);
    {
        auto l = model.lock();
        model.paths[0].alarms.clear();
        // Numbers above 0xFFFF show whether the upper half survives, and the axis 0x20001 shows
        // that its upper half is dropped. Forty alarms are more than one call asks for.
        for (uint32_t i = 0; i < 40; ++i)
            model.paths[0].alarms.push_back(emu::StateAlarm{0x10000 + i, 3, 0x20001, "TEXT " + std::to_string(i)});
    }
    // The count goes in as the room in the array and comes back as the number of records filled.
    // Here 40 is cut to 29 before the request is built.
    short n = 40;
    std::vector<AlarmMessageRecord> recs(40);
    ASSERT_EQ(cnc_rdalmmsg(h, -1, &n, recs.data()), 0) << "result 2 is cleared";
    auto req = lastRequest(e);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].cmd, 35);
    EXPECT_EQ(req[0].a1, -1) << "kind sign-extended";
    EXPECT_EQ(req[0].a2, 29);
    EXPECT_EQ(req[0].a3, 2);
    EXPECT_EQ(req[0].a4, 32);
    EXPECT_EQ(n, 29);
    EXPECT_EQ(recs[28].alarmNumber, 0x10000 + 28) << "whole 32 bits";
    EXPECT_EQ(recs[0].type, 3);
    EXPECT_EQ(recs[0].axis, 1) << "low 16 bits";
    EXPECT_EQ(recs[0].messageLength, 6);
    EXPECT_EQ(std::string(recs[0].message, 6), "TEXT 0");

    // A controller that sends more items than asked writes no entry past the caller's count.
    emu::Be be;
    // An item on the wire is 48 bytes: four 32-bit words, the last being the text length, then a
    // 32-byte text field, here 4 letters and 28 zeros.
    for (int i = 0; i < 5; ++i) be.u32(i).u32(0).u32(0).u32(4).str("ABCD").zeros(28);
    emu::Resp many;
    many.data = be.b;
    e.pushCommandReply(35, many);
    // Room for exactly two records, so a third item copied from the five in the reply would hit
    // the guard.
    Guarded g(2 * sizeof(AlarmMessageRecord));
    n = 2;
    ASSERT_EQ(cnc_rdalmmsg(h, 0, &n, g.as<AlarmMessageRecord>()), 0);
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(g.guardIntact());

    Guarded g2(3 * sizeof(AlarmMessageRecord2));
    n = 3;
    ASSERT_EQ(cnc_rdalmmsg2(h, -1, &n, g2.as<AlarmMessageRecord2>()), 0);
    // The second record form asks for 64 where the first asks for 32.
    EXPECT_EQ(lastRequest(e)[0].a4, 64);
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(g2.guardIntact());
    EXPECT_EQ(std::string(g2.as<AlarmMessageRecord2>()[1].message, 6), "TEXT 1");

    size_t before = requestCount(e);
    for (short bad : {0, -1}) {
        n = bad;
        EXPECT_EQ(cnc_rdalmmsg(h, -1, &n, recs.data()), 2);
        // The count is still zero or negative here, so this call is refused for the count as well,
        // before the missing record can matter.
        EXPECT_EQ(cnc_rdalmmsg2(h, -1, &n, nullptr), 2);
    }
    EXPECT_EQ(requestCount(e), before) << "nothing sent";
    n = 40;
    // With a usable count but no record, this form leaves the caller's count at 40.
    cnc_rdalmmsg2(h, -1, &n, nullptr);
    EXPECT_EQ(n, 40);
}

TEST_F(StateStatus, AlarmMessageCountReadsBackBeforeTheExchange) {
    unsigned short h = open(e);
    short n = 40;
    short seen = 0;
    // The handler runs in the middle of the call and captures n by reference, so it sees what the
    // library has stored there so far. Its empty reply holds no items, which is why n ends at 0.
    e.onCommand(35, [&](const emu::ReqBlock&) {
        seen = n;   // the caller's count as the controller is asked
        return emu::Resp{};
    });
    ASSERT_EQ(cnc_rdalmmsg(h, -1, &n, nullptr) , 2);
    // 29 records are enough although n may say 40, because the call cuts the count first.
    std::vector<AlarmMessageRecord> recs(29);
    ASSERT_EQ(cnc_rdalmmsg(h, -1, &n, recs.data()), 0);
    EXPECT_EQ(seen, 29);
    EXPECT_EQ(n, 0);
}

TEST_F(StateStatus, AlarmInfoFourLayoutsWithTheirEndMarks) {
    // The length is two items plus the end mark: 2*4+2 = 10, 2*38+2 = 78, 2*8+4 = 20 and 2*40+4 =
    // 84. The library has to work back from the length to two items.
    struct Case {
        uint16_t maxAxes;
        short form, length;
        int items, itemSize, endMark;
    } cases[] = {
        {8, 0, 10, 2, 4, 2},      // narrow short: room 8
        {8, 1, 78, 2, 38, 2},     // narrow long
        {32, 0, 20, 2, 8, 4},     // wide short
        {32, 1, 84, 2, 40, 4},    // wide long: exactly 84 bytes
    };
    // A fresh emulator and model per row, as the axis count must be set before the handle is
    // opened.
    for (const Case& c : cases) {
        emu::Emulator em;
        emu::StateModel m;
        {
            auto l = m.lock();
            m.paths[0].alarms.clear();
            m.paths[0].alarms.push_back(emu::StateAlarm{0x10007, 1, 0xFFFE, "ABC"});   // axis -2
            m.paths[0].alarms.push_back(emu::StateAlarm{8, 1, 3, "DEFG"});
            m.paths[0].alarms.push_back(emu::StateAlarm{9, 1, 4, "NOT ASKED"});
        }
        m.attach(em);
        em.setProfile(axes(c.maxAxes));
        unsigned short h = open(em);
        Guarded g(static_cast<size_t>(c.length));
        short rc = cnc_rdalminfo(h, c.form, -1, c.length, g.as<AlarmInfoRecord>());
        EXPECT_EQ(rc, 2) << "three pending, two asked: filled, then 2";
        auto req = lastRequest(em);
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0].a2, c.items);
        EXPECT_EQ(req[0].a3, c.form);
        EXPECT_EQ(req[0].a4, 32);
        const uint8_t* p = g.data();
        uint16_t u;
        int32_t i32;
        // A narrow item holds a 16-bit axis at 0 and the number at 2. The long form adds the text
        // length at 4 and the text at 6.
        if (c.endMark == 2) {
            std::memcpy(&u, p, 2);
            EXPECT_EQ(u, 0xFFFE);
            std::memcpy(&u, p + 2, 2);
            EXPECT_EQ(u, 7) << "low 16 bits of the number";
            if (c.form) {
                std::memcpy(&u, p + c.itemSize + 4, 2);
                EXPECT_EQ(u, 4);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + c.itemSize + 6), 4), "DEFG");
            }
            std::memcpy(&u, p + c.items * c.itemSize, 2);
            EXPECT_EQ(u, 0xFFFF);
        } else {
            // A wide item holds a 32-bit axis at 0 and the number at 4. The long form adds the
            // text length at 6 and the text at 8.
            std::memcpy(&i32, p, 4);
            EXPECT_EQ(i32, -2) << "sign-extended from 16 bits";
            std::memcpy(&u, p + 4, 2);
            EXPECT_EQ(u, 7);
            if (c.form) {
                std::memcpy(&u, p + c.itemSize + 6, 2);
                EXPECT_EQ(u, 4);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + c.itemSize + 8), 4), "DEFG");
            } else {
                EXPECT_TRUE(g.untouched(6, 8)) << "bytes 6-7 of a wide short item";
            }
            // The end mark follows the last item directly, at 16 for the short form and 80 for the
            // long one.
            std::memcpy(&i32, p + c.items * c.itemSize, 4);
            EXPECT_EQ(i32, -1);
        }
        EXPECT_EQ(c.items * c.itemSize + c.endMark, c.length);
        EXPECT_TRUE(g.guardIntact());
        // Released before the emulator it was opened on goes out of scope.
        cnc_freelibhndl(h);
    }
}

TEST_F(StateStatus, AlarmInfoRoomAndTheTwentyNineLimit) {
    unsigned short h = open(e);
    size_t before = requestCount(e);
    std::vector<uint8_t> big(4096);
    auto* rec = reinterpret_cast<AlarmInfoRecord*>(big.data());
    // 32770 becomes -32766 as a short, and taking off the end mark keeps it below zero.
    EXPECT_EQ(cnc_rdalminfo(h, 0, -1, static_cast<short>(32770), rec), 2) << "16-bit room is negative";
    EXPECT_EQ(cnc_rdalminfo(h, 0, -1, 5, rec), 2) << "room 3: no item fits";
    EXPECT_EQ(cnc_rdalminfo(h, 0, -1, 2, rec), 2);
    EXPECT_EQ(requestCount(e), before);

    {
        auto l = model.lock();
        model.paths[0].alarms.assign(35, emu::StateAlarm{1, 1, 1, "X"});
    }
    // (2000-2)/38 gives 52 items, which is cut to 29. The end mark then sits at 29*38 = 1102, not
    // at the end of the buffer.
    EXPECT_EQ(cnc_rdalminfo(h, 1, -1, 2000, rec), 0) << "29 asked: result 2 is not passed on";
    EXPECT_EQ(lastRequest(e)[0].a2, 29);
    uint16_t end;
    std::memcpy(&end, big.data() + 29 * 38, 2);
    EXPECT_EQ(end, 0xFFFF);

    // An over-long reply stops at the count asked.
    emu::Be be;
    for (int i = 0; i < 6; ++i) be.u32(i).u32(0).u32(0).u32(1).str("A").zeros(31);
    emu::Resp many;
    many.data = be.b;
    e.pushCommandReply(35, many);
    // (10-2)/4 gives two items, so four of the six in the reply must be dropped.
    Guarded g(10);
    EXPECT_EQ(cnc_rdalminfo(h, 0, -1, 10, g.as<AlarmInfoRecord>()), 0);
    EXPECT_TRUE(g.guardIntact());
}

TEST_F(StateStatus, UnexportedClearAndPowerOffAlarm) {
    unsigned short h = open(e);
    ASSERT_EQ(cnc_clralm(h, 4), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 135);
    EXPECT_EQ(lastRequest(e)[0].a1, 4);
    e.pushCommandReply(426, refuse(7, 1, 2));
    EXPECT_EQ(cnc_pwoff_alarm(h), 7);
    // The log line holds the call with its arguments, then the result and the two detail words.
    EXPECT_TRUE(ringlog::contains("cnc_pwoff_alarm(" + std::to_string(h) + "): 7 1 2"));
}

TEST_F(StateStatus, SysinfoRewritesUnderscoreWInTheCopyOnly) {
    emu::Profile p;
    p.paths[0].machineType = "_W";
    p.paths[0].sys0 = 0x0102;
    unsigned short h = openWith(p);
    Guarded g(sizeof(SystemInfoRecord));
    ASSERT_EQ(cnc_sysinfo(h, g.as<SystemInfoRecord>()), 0);
    EXPECT_EQ(std::string(g.as<SystemInfoRecord>()->machineType, 2), " W");
    EXPECT_EQ(g.as<SystemInfoRecord>()->word0, 0x0102);
    EXPECT_TRUE(g.guardIntact());
    EXPECT_FALSE(rec(h).isMachineTypeW()) << "the cache keeps _W";

    // Both calls must still answer with the circuit marked lost, while a handle that was not
    // opened gives -8.
    rec(h).setFlag(core::kFlagCircuitLost);
    EXPECT_EQ(cnc_sysinfo(h, g.as<SystemInfoRecord>()), 0) << "no lost check";
    SystemInfoExRecord ex;
    EXPECT_EQ(cnc_sysinfo_ex(h, &ex), 0);
    EXPECT_EQ(cnc_sysinfo(0x7000, g.as<SystemInfoRecord>()), -8);
}

TEST_F(StateStatus, SysinfoExWritesTenPathEntries) {
    emu::Profile p;
    p.maxAxes = 6;
    p.paths = {emu::Path{}, emu::Path{}};
    p.paths[1].axes = 5;
    unsigned short h = openWith(p);
    Guarded g(sizeof(SystemInfoExRecord));
    ASSERT_EQ(cnc_sysinfo_ex(h, g.as<SystemInfoExRecord>()), 0);
    auto* ex = g.as<SystemInfoExRecord>();
    EXPECT_EQ(ex->maxAxisCount, 6);
    EXPECT_EQ(ex->pathCount, 2);
    // Bytes 20 to 23, just before the path entries, are left as the caller had them.
    EXPECT_TRUE(g.untouched(20, 24));
    EXPECT_EQ(ex->path[0].w[0], 0x204D);
    EXPECT_EQ(ex->path[1].w[3], 5);
    // With two paths configured, entry 9 reads 0 and not the 0xA5A5 fill, so it was written.
    EXPECT_EQ(ex->path[9].w[0], 0) << "entries up to 10 are written";
    EXPECT_TRUE(g.untouched(24 + 16 * 10, sizeof(SystemInfoExRecord))) << "not past 10";
    // An entry is 16 bytes and its last two stay untouched, for entry 0 bytes 38 and 39.
    for (int k = 0; k < 10; ++k) EXPECT_TRUE(g.untouched(24 + 16 * k + 14, 24 + 16 * k + 16)) << k;
}
