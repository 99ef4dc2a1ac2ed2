// Choosing, loading and caching backend libraries; the handle openers; the unload order.
#include "sandbox.h"
#include "telma.h"

using front::Request;

namespace {

using Resolve = FrontTest;

TEST_F(Resolve, NodeHandleArithmetic) {
    node(3, 3);
    provide(3);
    unsigned short h = 0;
    ASSERT_EQ(cnc_allclibhndl2(3, &h), 0);
    // The front puts the node number above the backend's handle: 3 * 0x800 + 5 = 0x1805, where 5
    // is the fake's default handle.
    EXPECT_EQ(h, 0x1805);
    ASSERT_EQ(callsOf("cnc_allclibhndl2").size(), 1u);
    EXPECT_EQ(callsOf("cnc_allclibhndl2")[0].handle, 3u) << "the backend is given the node number";

    hub::setResult(3, "cnc_allclibhndl2", 5);
    h = 0;
    EXPECT_EQ(cnc_allclibhndl2(3, &h), 5);
    EXPECT_EQ(h, 0) << "no node bits on a failure";
}

TEST_F(Resolve, NodeOutOfRangeTouchesNothing) {
    // Nodes 0 to 15 fill bits 11 to 14, at most 0x7800, which stays below the network backend's
    // 0x8001. 16 is the first number that does not fit.
    for (long n : {16L, 32L, -1L}) {
        unsigned short h = 0x1234;
        EXPECT_EQ(cnc_allclibhndl2(n, &h), 3);
        EXPECT_EQ(h, 0x1234);
    }
    // An empty log shows that the range check comes before any driver request.
    EXPECT_TRUE(fake::driver().log.empty());
    EXPECT_FALSE(front::anyNodeBackendReady());
}

TEST_F(Resolve, OversizedBackendHandleIsRefusedAndFreed) {
    node(2, 2);
    provide(2);
    // 0x800 is the first handle that would run into the node bits. The front must give it back to
    // the backend under its raw value, since the caller never receives a usable handle.
    hub::setOpenHandle(2, 0x800);
    unsigned short h = 0;
    EXPECT_EQ(cnc_allclibhndl2(2, &h), -8);
    auto freed = callsOf("cnc_freelibhndl");
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].handle, 0x800u);
}

TEST_F(Resolve, AbsentNode) {
    fake::driver().count = 4;
    node(0, 1).status = 0;
    // The library is present, so the failures below come from the node itself and not from a
    // missing backend.
    provide(1);
    unsigned short h = 0;
    EXPECT_EQ(cnc_allclibhndl(&h), -8);
    EXPECT_EQ(cnc_allclibhndl2(0, &h), 3);
    EXPECT_EQ(cnc_allclibhndl2(5, &h), 3) << "beyond the node count";
    void* slot = nullptr;
    EXPECT_EQ(front::resolveNodeProc(40, "cnc_rdparam", slot), 3);
}

TEST_F(Resolve, OneNodeLinkIsServed) {
    fake::driver().count = 1;
    node(0, 6);
    provide(6);
    unsigned short h = 0;
    EXPECT_EQ(cnc_allclibhndl(&h), 0);
    // Node 0 adds no node bits, so the backend's handle comes through as it is.
    EXPECT_EQ(h, 5);
    fake::driver().count = 0;  // held from the first answer
    // The fake's default result is 1000 + row, so 1006 proves that row 6 served the call.
    EXPECT_EQ(cnc_rdparam(h, 1, 2, 3, nullptr), 1006);
}

TEST_F(Resolve, EmptyLinkHasNoNodes) {
    fake::driver().count = 0;
    // The node record and the library are both in place, which leaves the count of 0 as the reason
    // for the refusal.
    node(0, 1);
    provide(1);
    unsigned short h = 0;
    EXPECT_EQ(cnc_allclibhndl2(0, &h), 3);
}

TEST_F(Resolve, MissingLibraryIsRememberedPerNode) {
    fake::driver().count = 4;
    node(1, 4);
    node(3, 4);
    unsigned short h = 0;
    EXPECT_EQ(cnc_allclibhndl2(1, &h), -15);
    const int records = fake::driver().requests(Request::NodeStatus);
    provide(4);
    EXPECT_EQ(cnc_allclibhndl2(1, &h), -15) << "node 1 keeps its row and does not retry";
    EXPECT_EQ(fake::driver().requests(Request::NodeStatus), records);
    EXPECT_EQ(cnc_allclibhndl2(3, &h), 0) << "an uncached node of that type retries the load";
    EXPECT_EQ(h, 0x1805);
    // Node 3's retry filled the row that node 1 also points to, so node 1 now works without a
    // retry of its own.
    EXPECT_EQ(cnc_allclibhndl2(1, &h), 0);
    EXPECT_EQ(h, 0x0805);
}

TEST_F(Resolve, UnservedControllerType) {
    node(1, 12);
    unsigned short h = 0;
    EXPECT_EQ(cnc_allclibhndl2(1, &h), -7);
    EXPECT_EQ(cnc_allclibhndl2(1, &h), -7);
    // An unserved type is not stored for the node, unlike the missing library above, so the second
    // call asks the driver again.
    EXPECT_EQ(fake::driver().requests(Request::ControllerType), 2) << "the record is read each time";
}

TEST_F(Resolve, NoDriverStillServesTheSimulator) {
    fake::driver().present = false;
    unsigned short h = 0;
    EXPECT_EQ(cnc_allclibhndl2(2, &h), -3);
    EXPECT_EQ(cnc_allclibhndl2(9, &h), -3) << "nor simulator memory yet";
    simulator("Q4", 0);
    provide(11);
    EXPECT_EQ(cnc_allclibhndl2(9, &h), 0);
    // The simulator is node 9: 9 * 0x800 + 5 = 0x4805.
    EXPECT_EQ(h, 0x4805);
    EXPECT_EQ(callsOf("cnc_allclibhndl2").at(0).row, 11);
}

TEST_F(Resolve, SimulatorRowFollowsEachProbe) {
    provide(11);
    provide(12);
    simulator("Q1", 0);
    // A null handle pointer is accepted here, and the backend is still called and recorded.
    EXPECT_EQ(cnc_allclibhndl2(9, nullptr), 0);
    simulator("J7", 3);
    void* slot = nullptr;
    ASSERT_EQ(front::resolveNodeProc(9, "cnc_rdparam", slot), 0);
    EXPECT_NE(slot, nullptr);
    EXPECT_EQ(callsOf("cnc_allclibhndl2").at(0).row, 11);
    // Calling through the slot with the raw handle 5 bypasses the front, so the recorded row tells
    // which library the address came from. J7 with version 3 is group 1 and leads to row 12, where
    // Q1 led to row 11.
    reinterpret_cast<decltype(&cnc_rdparam)>(slot)(5, 0, 0, 0, nullptr);
    EXPECT_EQ(callsOf("cnc_rdparam").at(0).row, 12);
}

TEST_F(Resolve, SeriesBackendByProbe) {
    fake::Node& n = node(2, 9);
    fake::writeChain([&](std::uint32_t a, std::uint32_t v, int k) { n.putWindow(a, v, k); }, 0x3000, "J7", 4);
    provide(10);
    unsigned short h = 0;
    ASSERT_EQ(cnc_allclibhndl2(2, &h), 0);
    // A node of type 9 gets its row from the probe: group 1 leads to row 10, and the K5 chain
    // below, group 0, to row 9.
    EXPECT_EQ(callsOf("cnc_allclibhndl2").at(0).row, 10);

    fake::Node& m = node(4, 9);
    // One bad status is scripted, so the first probe ends with -9 and the next one gets past the
    // link check.
    m.statusBytes = {0x00};
    EXPECT_EQ(cnc_allclibhndl2(4, &h), -9);
    fake::writeChain([&](std::uint32_t a, std::uint32_t v, int k) { m.putWindow(a, v, k); }, 0x3000, "K5", 0);
    provide(9);
    EXPECT_EQ(cnc_allclibhndl2(4, &h), 0) << "a failed probe is not remembered";
    EXPECT_EQ(callsOf("cnc_allclibhndl2").back().row, 9);
}

TEST_F(Resolve, NetworkOpenRetriesTheLoad) {
    unsigned short h = 0;
    EXPECT_EQ(cnc_allclibhndl3("10.0.0.1", 8193, 3, &h), -15);
    EXPECT_EQ(cnc_allclibhndl3("10.0.0.1", 8193, 3, &h), -15);
    provide(13);
    ASSERT_EQ(cnc_allclibhndl3("cnc-7", 40000, -2, &h), 0);
    EXPECT_EQ(h, 0x8001);
    const auto c = callsOf("cnc_allclibhndl3").at(0);
    EXPECT_EQ(c.text, "cnc-7");
    // 40000 does not fit a signed short, so it shows that the port is widened without a sign,
    // while the -2 after it must keep its sign.
    EXPECT_EQ(c.args[1], 40000u);
    EXPECT_EQ(static_cast<std::int64_t>(c.args[2]), -2);
    hub::setResult(13, "cnc_allclibhndl3", -16);
    EXPECT_EQ(cnc_allclibhndl3("cnc-7", 1, 1, &h), -16);
}

TEST_F(Resolve, DetachReleasesInRowOrder) {
    node(1, 3);
    fake::Node& n = node(2, 9);
    fake::writeChain([&](std::uint32_t a, std::uint32_t v, int k) { n.putWindow(a, v, k); }, 0x3000, "J7", 1);
    simulator("K2", 0);
    for (int row : {3, 10, 11, 13}) provide(row);
    unsigned short h = 0;
    // The four opens load rows 13, 10, 11 and 3, in that order.
    ASSERT_EQ(cnc_allclibhndl3("x", 1, 1, &h), 0);
    ASSERT_EQ(cnc_allclibhndl2(2, &h), 0);
    ASSERT_EQ(cnc_allclibhndl2(9, &h), 0);
    ASSERT_EQ(cnc_allclibhndl2(1, &h), 0);
    front::processDetach();
    // Row 11 is expected ahead of row 10, so the release order is not plain ascending row numbers.
    EXPECT_EQ(hub::unloads(), (std::vector<int>{3, 11, 10, 13}));
}

}  // namespace
