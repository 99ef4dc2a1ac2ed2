// Driver requests, node memory reads and the controller-series probe.
#include "sandbox.h"

using front::Request;

namespace {

// Tests prepare a fake node or simulator memory and then call probe(). It returns the result code
// and, on success, leaves group as 0 or 1; the failing cases that look at group expect it to stay
// kUndecided.
struct Probe : FrontTest {
    short probe(std::uint32_t n, int& group) { return front::probeSeries(n, group); }
};

TEST(DriverCodes, NtAndLegacyCodes) {
    EXPECT_EQ(front::controlCode(Request::NodeStatus, true), 0x9C406004u);
    EXPECT_EQ(front::controlCode(Request::NodeStatus, false), 1u);
    // LinkStatus gives the long code even with false as the second argument, whereas NodeStatus
    // and Window switch to a small number.
    EXPECT_EQ(front::controlCode(Request::LinkStatus, false), 0x9C406050u);
    EXPECT_EQ(front::controlCode(Request::Window, false), 0x14u);
    EXPECT_EQ(front::controlCode(Request::Window, true), 0x9C406058u);
    // The expected value is 0x80000000 + 5 * 0x4000000 + 0x12345, so the node number starts at bit
    // 26.
    EXPECT_EQ(front::segmentedAddress(5, 0x12345), 0x94012345u);
    // The window base and the offset are added below the node bits: 0x80000000 + 2 * 0x4000000 +
    // 0x100000 + 0xD0004.
    EXPECT_EQ(front::windowAddress(2, 0x100000, 0xD0004), 0x881D0004u);
}

TEST_F(Probe, NodeCountIsCachedOnlyWhenNonZero) {
    fake::driver().count = 0;
    std::int32_t n = -1;
    EXPECT_EQ(front::cnc_rdnodecnt(&n), 0);
    EXPECT_EQ(n, 0);
    fake::driver().count = 3;
    EXPECT_EQ(front::cnc_rdnodecnt(&n), 0);
    fake::driver().count = 7;
    EXPECT_EQ(front::cnc_rdnodecnt(&n), 0);
    EXPECT_EQ(n, 3);
    // The zero answer and the 3 each cost a request. The third call was served from the held 3,
    // which is why the driver's 7 does not show.
    EXPECT_EQ(fake::driver().requests(Request::NodeCount), 2);
    fake::driver().present = false;
    EXPECT_EQ(front::cnc_rdnodecnt(&n), 0) << "a held count needs no driver";
}

TEST_F(Probe, NodeRecordBoundsAndPartialFailure) {
    fake::driver().count = 3;
    node(2, 4).status = 6;
    front::NodeRecord r{};
    // With a count of 3 the valid nodes are 0 to 2, so the count itself is already out of range.
    EXPECT_EQ(front::cnc_rdnoderec(3, &r), 3);
    EXPECT_EQ(front::cnc_rdnoderec(-1, &r), 3);
    ASSERT_EQ(front::cnc_rdnoderec(2, &r), 0);
    EXPECT_EQ(r.node, 2);
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.controllerType, 4);
    EXPECT_STREQ(r.name, "node");
    // The record is gathered by several requests, and a failure in one of them fails the whole
    // call although the status could be read.
    fake::driver().failing.insert(Request::NodeName);
    EXPECT_EQ(front::cnc_rdnoderec(2, &r), -3);
    EXPECT_EQ(fake::driver().opened, fake::driver().closed);
    fake::driver().present = false;
    EXPECT_EQ(front::cnc_rdnoderec(2, &r), -3);
}

// One row of the link check: the status byte the driver answers, the word stored at 0x400000 and
// the result expected from the probe.
struct LinkCase { std::uint8_t status; std::uint16_t word; short expected; };

TEST_F(Probe, LinkStatusTable) {
    // The probe's first step is the link check; a passing check goes on to the series (R8: group 0).
    const LinkCase cases[] = {{0x40, 0x0008, -5}, {0x60, 0x0100, -4}, {0x60, 0x0001, -11},
                              {0x60, 0x0000, -10}, {0x00, 0x0000, -9}, {0x40, 0x0000, 0}};
    // With status 0x60 the word picks the error: 0x0100 gives -4, 0x0001 gives -11 and 0 gives
    // -10. Status 0x40 passes with word 0, yet 0x0008 still turns it into -5, so the word matters
    // on a good status too.
    for (const auto& c : cases) {
        fake::Node& n = node(1, 9);
        n.put(0x400000, c.word, 2);
        n.statusBytes = {c.status};
        // A valid chain is written for each row, so a failure can be put down to the link check.
        fake::writeChain([&](std::uint32_t a, std::uint32_t v, int k) { n.putWindow(a, v, k); }, 0x1000, "R8", 1);
        int group = front::kUndecided;
        EXPECT_EQ(probe(1, group), c.expected) << std::hex << int(c.status) << " " << c.word;
        EXPECT_EQ(group, c.expected == 0 ? 0 : front::kUndecided);
    }
    EXPECT_EQ(fake::driver().opened, fake::driver().closed);
}

TEST_F(Probe, MemoryNotReady) {
    struct { std::uint32_t addr; bool window; short expected; } cases[] = {
        {0x400006, false, -1}, {0x400002, false, -1}, {0xD0004, true, -1}};
    for (const auto& c : cases) {
        // node() runs ready() again on the same record, so a round starts from a ready node before
        // its one word is zeroed.
        fake::Node& n = node(1, 9);
        if (c.window) n.putWindow(c.addr, 0, 2);
        else n.put(c.addr, 0, 2);
        int group = front::kUndecided;
        EXPECT_EQ(probe(1, group), c.expected);
    }
    fake::Node& n = node(1, 9);
    // A node without a window is an access failure, -3, and is kept apart from the -1 of a word
    // that is not ready yet.
    n.window = 0;
    int group = front::kUndecided;
    EXPECT_EQ(probe(1, group), -3);
}

TEST_F(Probe, PlainAttachReadsWithoutMutex) {
    fake::Node& n = node(3, 9);
    fake::writeChain([&](std::uint32_t a, std::uint32_t v, int k) { n.putWindow(a, v, k); }, 0x2000, "J7", 5);
    int group = front::kUndecided;
    ASSERT_EQ(probe(3, group), 0);
    EXPECT_EQ(group, 1);
    int reads = 0;
    for (auto& e : fake::driver().log)
        if (e.isRead) {
            ++reads;
            EXPECT_EQ(e.in, 3u);
            EXPECT_FALSE(e.lockHeld);
        }
    // The sum fixes the exact number of reads, so an added or repeated read in the probe shows up
    // here.
    EXPECT_EQ(reads, 3 + 1 + 6);
}

TEST_F(Probe, SharedAttachReadsUnderTheNodeMutex) {
    fake::Node& n = node(3, 9);
    // Refusing the plain attach makes the probe fall back to the shared one, which is the path
    // that needs the node mutex.
    n.refusePlain = true;
    fake::writeChain([&](std::uint32_t a, std::uint32_t v, int k) { n.putWindow(a, v, k); }, 0x2000, "J7", 6);
    int group = front::kUndecided;
    ASSERT_EQ(probe(3, group), 0);
    EXPECT_EQ(group, 0);
    int reads = 0;
    for (auto& e : fake::driver().log)
        if (e.isRead) {
            ++reads;
            // The shared attach is marked by 0x10000 on top of the node number, here 3.
            EXPECT_EQ(e.in, 0x10003u);
            EXPECT_TRUE(e.lockHeld);
        }
    EXPECT_GT(reads, 0);
    // The mutex name ends in the node number. This second object can take it only if the probe has
    // let go.
    auto m = plat::NamedMutex::create("Global\\KorvaOptlMemIOMutex3");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->tryWait()) << "released and closed after the probe";
}

TEST_F(Probe, AttachFailures) {
    // The first two rows refuse version 4 on the plain attach and then on the shared one; in the
    // last row both attaches are refused.
    struct { bool plain, shared; std::uint32_t version; } cases[] = {{false, false, 4}, {true, false, 4}, {true, true, 9}};
    for (const auto& c : cases) {
        fake::Node& n = node(2, 9);
        n.refusePlain = c.plain;
        n.refuseShared = c.shared;
        n.version = c.version;
        int group = front::kUndecided;
        EXPECT_EQ(probe(2, group), -3);
        EXPECT_EQ(fake::driver().opened, fake::driver().closed);
    }
    fake::driver().present = false;
    int group = front::kUndecided;
    EXPECT_EQ(probe(2, group), -3);
}

TEST_F(Probe, AllOnesIsGenuineOnlyWhenTheLinkVouchesForIt) {
    // The chain's first pointer reads 0xFFFFFFFF from unwritten memory.
    fake::Node& n = node(1, 9);
    // 0x40 is a passing link status, so the fresh check after the all-ones read accepts 0xFFFFFFFF
    // as data and the probe goes on to fail with -7.
    n.defaultStatus = 0x40;
    int group = front::kUndecided;
    EXPECT_EQ(probe(1, group), -7) << "0xFF.. taken as a value leads to no known series";
    // The same with the link reporting an error: the read faults, the fresh check decides.
    fake::Node& m = node(1, 9);
    m.statusBytes = {0x40, 0x40, 0x40, 0x40};  // link check and three readiness words pass
    m.defaultStatus = 0x60;                    // then the link goes into error
    group = front::kUndecided;
    // This is the link table's answer for status 0x60 with word 0, so the link error is reported
    // in place of the unknown series.
    EXPECT_EQ(probe(1, group), -10);
    EXPECT_EQ(group, front::kUndecided);
    EXPECT_EQ(fake::driver().opened, fake::driver().closed);
}

TEST(SeriesTable, Decisions) {
    // Packs the two characters with the first in the high byte: "J7" becomes 0x4A37.
    auto code = [](const char* s) { return static_cast<std::uint16_t>((s[0] << 8) | s[1]); };
    // The version decides for J7: 5 gives group 1 and 6 gives group 0.
    EXPECT_EQ(front::classifySeries(code("J7"), 5, false), 1);
    EXPECT_EQ(front::classifySeries(code("J7"), 6, true), 0);
    for (const char* s : {"Q1", "Q2", "Q4", "Q6", "K2", "K3", "K5"}) {
        EXPECT_EQ(front::classifySeries(code(s), 0, false), 0) << s;
        EXPECT_EQ(front::classifySeries(code(s), 0, true), 0) << s;
    }
    // R8 is accepted with the flag false, while the simulator test below gets -7 for the same
    // code.
    EXPECT_EQ(front::classifySeries(code("R8"), 0, false), 0);
    EXPECT_EQ(front::classifySeries(code("R9"), 0, true), -7);
    EXPECT_EQ(front::classifySeries(code("Q3"), 0, false), -7);
}

TEST_F(Probe, SimulatorAddressRuleAndBounds) {
    int group = front::kUndecided;
    EXPECT_EQ(probe(9, group), -3) << "no simulator memory";
    simulator("K3", 1, 0x30000);          // pointers below 0x40000 live at 0x200000 + a
    EXPECT_EQ(probe(9, group), 0);
    EXPECT_EQ(group, 0);
    simulator("J7", 2, 0x50000);          // and above at a itself
    group = front::kUndecided;
    EXPECT_EQ(probe(9, group), 0);
    EXPECT_EQ(group, 1);
    simulator("R8", 2, 0x50000);
    EXPECT_EQ(probe(9, group), -7);
    // A chain that leaves the view is a failure, never a decision.
    simulator("J7", 2, 0x2FFF00);
    group = front::kUndecided;
    EXPECT_EQ(probe(9, group), -7);
    // With a size of 0x200000, an address below 0x40000 maps to 0x200000 + a, at or past the end,
    // although the first pointer itself lies inside.
    simulator("J7", 2, 0x50000, 0x200000);  // the low region is not published at all
    EXPECT_EQ(probe(9, group), -7);
}

}  // namespace
