// Detail-store rules, closing that never stalls other work, and bounded unloading.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/entry.h"
#include "platform/sys.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using namespace core;

TEST(DetailStore, Rules) {
    struct Step {
        std::int16_t code;
        std::uint16_t d1, d2, kind;
        DetailError cnc, pmc;   // both stores after the step
    } steps[] = {
        {5, 10, 20, 1, {5, 10, 20}, {0, 0, 0}},
        {2, 30, 40, 1, {2, 10, 20}, {0, 0, 0}},           // 2 carries no details
        {18, 1, 2, 1, {18, 10, 20}, {0, 0, 0}},           // 18 carries none in the CNC store
        {18, 3, 4, 2, {18, 10, 20}, {18, 3, 4}},          // ... but does in the PMC store
        {5, 2, 9, 2, {18, 10, 20}, {5, 2, 9}},            // class 2 reaches the PMC store only
        {-17, 7, 4, 2, {-17, 7, 4}, {-17, 7, 4}},         // -17 goes to both, whatever the kind
        {-16, 4, 10054, 1, {-16, 4, 10054}, {-16, 4, 10054}},
        {-17, 7, 5, 1, {-16, 4, 10054}, {-16, 4, 10054}},  // a stored -16 stays
        {3, 1, 1, 1, {-16, 4, 10054}, {-16, 4, 10054}},
    };
    Handle h;
    for (const Step& s : steps) {
        h.setDetail(s.code, s.d1, s.d2, s.kind);
        EXPECT_EQ(h.cncDetail.code, s.cnc.code) << s.code;
        EXPECT_EQ(h.cncDetail.detail1, s.cnc.detail1) << s.code;
        EXPECT_EQ(h.cncDetail.detail2, s.cnc.detail2) << s.code;
        EXPECT_EQ(h.pmcDetail.code, s.pmc.code) << s.code;
        EXPECT_EQ(h.pmcDetail.detail1, s.pmc.detail1) << s.code;
        EXPECT_EQ(h.pmcDetail.detail2, s.pmc.detail2) << s.code;
    }
    Handle g;
    g.setDetail(5, 1, 2, 1);
    g.setLastError(ErrObj(0, 9, 9, 1));
    EXPECT_EQ(g.lastCtrlError.code, 0);
    EXPECT_EQ(g.cncDetail.code, 0);
    EXPECT_EQ(g.cncDetail.detail1, 1) << "code 0 keeps the stored details";
    std::ostringstream os;
    os << ErrObj(-16, 9, 0xFFFF, 1);
    EXPECT_EQ(os.str(), "-16 9 -1");
}

using CloseThreads = CoreTest;

// A close that stalls holds neither the connection table nor the handle table: other
// controllers open and other handles work meanwhile.
TEST_F(CloseThreads, StalledCloseBlocksNobodyElse) {
    emu::Emulator e(2);
    e.setFault(emu::Step::Close1, emu::Fault::Silence);
    unsigned short mine = open(e, 1);
    std::atomic<bool> done{false};
    std::thread t([&] {
        unsigned short h = open(e, 0, 0);   // no time-out: the close waits until the controller goes
        (void)h;
        // The thread's end releases its handle and sends the close, which is never answered.
    });
    std::thread watcher([&] {
        t.join();
        done = true;
    });
    size_t closes = 0;
    for (int i = 0; i < 2000 && closes == 0; ++i) {
        plat::sleepMs(1);
        closes = countType(e.received(), 0x02, 1);
    }
    ASSERT_EQ(closes, 1u) << "the thread's close went out";
    short v = 9;
    EXPECT_EQ(cnc_getmactype(mine, &v), 0) << "the handle table is free";
    unsigned short other = 0;
    EXPECT_EQ(cnc_allclibhndl3(e.host(1).c_str(), e.port(), 3, &other), 0) << "the connection table is free";
    EXPECT_FALSE(done.load());
    e.setFault(emu::Step::Close1, emu::Fault::None);
    e.sendNow(1, emu::pdu(3, 0x02, 2, {}), 0);   // the answer comes at last
    watcher.join();
    EXPECT_TRUE(done.load());
}

using Unload = CoreTest;

TEST_F(Unload, CloseWaitsAreBoundedAtProcessDetach) {
    plat::setClockScale(10);
    emu::Emulator e;
    e.setFault(emu::Step::Close1, emu::Fault::Silence);
    open(e, 0, 0);
    std::uint32_t start = plat::tickMs();
    processDetach();   // would wait for ever with time-out 0
    std::uint32_t took = plat::tickMs() - start;
    plat::setClockScale(1);
    EXPECT_GE(took, 3000u);
    // The bound ends the wait after about 3 s; the margin holds however busy the machine is.
    EXPECT_LT(took, 20000u) << "a few seconds at most";
    EXPECT_EQ(theHandleMgr().size(), 0u);
    EXPECT_EQ(theSocketMgr().size(), 0u);
    EXPECT_TRUE(ringlog::contains("-16 9 1") || ringlog::contains("Timeout: recv(PDU header)"));
}

// The bound holds for the unload as a whole, not for each connection: closes that would
// start once it is spent are not sent.
TEST_F(Unload, TheBoundCoversEveryConnectionTogether) {
    // A slow test clock: scheduling delays count four times only, so the margin below is
    // about half a second of real time, on a loaded machine or under Wine too.
    plat::setClockScale(4);
    emu::Emulator e(3);
    for (int a = 0; a < 3; ++a) {
        e.setFault(emu::Step::Close1, emu::Fault::Silence, {}, a);
        open(e, a, 0);
    }
    std::uint32_t start = plat::tickMs();
    processDetach();
    std::uint32_t took = plat::tickMs() - start;
    plat::setClockScale(1);
    // One bound of 4 s for the three, where a bound per connection would take twice as long.
    EXPECT_LT(took, 6000u) << "three silent controllers, one bound";
    EXPECT_EQ(theHandleMgr().size(), 0u);
    EXPECT_EQ(theSocketMgr().size(), 0u);
    EXPECT_EQ(countType(e.received(), 0x02, 1), 1u) << "the first close used the bound up";
}
