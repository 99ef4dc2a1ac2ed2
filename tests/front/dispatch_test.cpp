// The dispatch entries: routing, caching, argument widths and results, for every table row.
#include <atomic>
#include <functional>
#include <thread>
#include <string_view>
#include <type_traits>

#include "sandbox.h"
#include "telma.h"

using front::Request;

namespace {

// Values that show a wrong width or sign: S -1, U 65535, W a pointer above 4 GiB.
constexpr std::uintptr_t kFarAddress = 0x7F1234567890u;
// Builds the argument handed to an entry for one parameter type. The pointer test comes first, and
// the last branch serves the remaining integers: where T has 64 bits it keeps 0x1234567890, so a
// path that narrows it to 32 bits delivers 0x34567890 and fails the comparison.
template <class T>
T sample() {
    if constexpr (std::is_pointer_v<T>) return reinterpret_cast<T>(kFarAddress);
    else if constexpr (std::is_same_v<T, short>) return -1;
    else if constexpr (std::is_same_v<T, unsigned short>) return 0xFFFF;
    else return static_cast<T>(0x1234567890LL);
}
// The same argument as the backend logs it, widened to 64 bits. A short of -1 is sign-extended to
// all ones, while 0xFFFF is zero-extended, so mixing up the two types shows. Each branch must stay
// in step with sample().
template <class T>
std::uint64_t expected() {
    if constexpr (std::is_pointer_v<T>) return kFarAddress;
    else if constexpr (std::is_same_v<T, short>) return ~std::uint64_t{0};
    else if constexpr (std::is_same_v<T, unsigned short>) return 0xFFFF;
    else return 0x1234567890u;
}

struct Row {
    const char* name;
    bool net;
    std::function<short(unsigned short)> call;
    std::vector<std::uint64_t> args;
};

// T... is deduced from the parameters after the handle, so the entry's own signature chooses the
// samples. Both expansions below walk the same pack, which keeps args[i] matched to parameter i.
template <class... T>
Row makeRow(const char* name, bool net, short(TELMA_CALL* f)(unsigned short, T...)) {
    return {name, net, [f](unsigned short h) { return f(h, sample<T>()...); }, {expected<T>()...}};
}

std::vector<Row> table() {
    std::vector<Row> rows;
// Each table row expands to one push_back wrapped in the TELMA_FRONT_ macro that its exp column
// selects. Only a column spelled NET sets the net flag.
#define TELMA_ROW(n, exp, frame, labels, params, types, args) \
    TELMA_FRONT_##exp(rows.push_back(makeRow(#n, std::string_view(#exp) == "NET", &n));)
#include "telma_rows.h"
    return rows;
}

struct Dispatch : FrontTest {
    void openNetwork() {
        // The backend has to be provided before the open that loads it. ASSERT_EQ returns from
        // this helper only, so after a failed open the calling test still runs on.
        provide(13);
        unsigned short h = 0;
        ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", 8193, 10, &h), 0);
    }
};

TEST(Table, Shape) {
    const auto rows = table();
    EXPECT_EQ(rows.size(), 350u);
    int net = 0;
    for (auto& r : rows) net += r.net;
    // The other 18 rows are the ones expected to answer -7 on a network handle.
    EXPECT_EQ(net, 332);
}

TEST_F(Dispatch, NothingIsServedBeforeABackendIsLoaded) {
    node(1, 1);
    provide(1);
    provide(13);
    for (auto& r : table()) {
        // Bit 15 marks a network handle. Without it the bits above 10 are the node: 0x0805 >> 11
        // is 1, with 5 left as the backend's own handle.
        EXPECT_EQ(r.call(0x8001), -8) << r.name;
        EXPECT_EQ(r.call(0x0805), -8) << r.name;
    }
    EXPECT_TRUE(hub::calls().empty());
    EXPECT_TRUE(fake::driver().log.empty()) << "no entry loads or asks anything by itself";
}

TEST_F(Dispatch, EveryEntryReachesTheNetworkBackendIntact) {
    openNetwork();
    hub::clear();
    // One result differs from the default 1013, which shows that the value comes from the
    // backend's function for that very name.
    hub::setResult(13, "cnc_rdparam", 7);
    for (auto& r : table()) {
        // Emptying the log for each row lets the size check below prove that one call makes
        // exactly one backend call.
        hub::clear();
        const short got = r.call(0x8123);
        if (!r.net) {
            EXPECT_EQ(got, -7) << r.name;
            EXPECT_EQ(r.call(0x8123), -7) << r.name << ": every call";
            EXPECT_TRUE(hub::calls().empty()) << r.name;
            continue;
        }
        EXPECT_EQ(got, std::string(r.name) == "cnc_rdparam" ? 7 : 1013) << r.name;
        const auto c = hub::calls();
        ASSERT_EQ(c.size(), 1u) << r.name;
        EXPECT_EQ(c[0].name, r.name);
        EXPECT_EQ(c[0].row, 13);
        EXPECT_EQ(c[0].handle, 0x8123u) << "all 16 bits";
        EXPECT_EQ(c[0].args, r.args) << r.name;
    }
}

TEST_F(Dispatch, EveryEntryReachesTheNodeBackendIntact) {
    node(3, 5);
    provide(5);
    unsigned short h = 0;
    ASSERT_EQ(cnc_allclibhndl2(3, &h), 0);
    // The backend hands out 5 and the front adds the node above it: (3 << 11) | 5 = 0x1805.
    ASSERT_EQ(h, 0x1805);
    hub::setResult(5, "pmc_rdpmcrng", -1);
    for (auto& r : table()) {
        hub::clear();
        // The net flag plays no part here: rows that give -7 on a network handle must reach a node
        // backend too.
        EXPECT_EQ(r.call(h), std::string(r.name) == "pmc_rdpmcrng" ? -1 : 1005) << r.name;
        const auto c = hub::calls();
        ASSERT_EQ(c.size(), 1u) << r.name;
        EXPECT_EQ(c[0].name, r.name);
        EXPECT_EQ(c[0].row, 5);
        EXPECT_EQ(c[0].handle, 5u) << "bits 0-10 only";
        EXPECT_EQ(c[0].args, r.args) << r.name;
    }
}

TEST_F(Dispatch, NodeIndexChoosesSlotAndBackend) {
    fake::driver().count = 4;
    node(3, 2);
    node(1, 7);
    // Status 0 makes node 2 absent, although it is within the count of 4.
    node(2, 3).status = 0;
    provide(2);
    provide(7);
    unsigned short h = 0;
    ASSERT_EQ(cnc_allclibhndl2(3, &h), 0);
    // 0x1805 >> 11 is node 3, served by row 2, hence 1002. 0x0805 is node 1 on row 7, hence 1007,
    // though no handle was opened on that node.
    EXPECT_EQ(cnc_statinfo(0x1805, nullptr), 1002);
    EXPECT_EQ(cnc_statinfo(0x0805, nullptr), 1007);
    const auto c = callsOf("cnc_statinfo");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].handle, 5u);
    EXPECT_EQ(c[1].handle, 5u);
    // Cached: further calls resolve nothing, other entries and nodes resolve on their own.
    const int records = fake::driver().requests(Request::NodeStatus);
    cnc_statinfo(0x1805, nullptr);
    cnc_statinfo(0x0805, nullptr);
    EXPECT_EQ(fake::driver().requests(Request::NodeStatus), records);
    EXPECT_EQ(cnc_sysinfo(0x1805, nullptr), 1002) << "another entry looks its name up; the row is known";
    EXPECT_EQ(fake::driver().requests(Request::NodeStatus), records);
    EXPECT_EQ(cnc_statinfo(0x1005, nullptr), -8) << "node 2 is absent";
    EXPECT_EQ(cnc_statinfo(0x2805, nullptr), -8) << "node 5 is beyond the count";
}

TEST_F(Dispatch, LookupFailuresPassThroughAndAreRetried) {
    node(1, 1);
    // Row 8 is never provided, so node 2 (0x1001 >> 11) exists but its backend cannot be loaded,
    // which gives -15.
    node(2, 8);
    node(3, 4);
    provide(1);
    provide(4);
    unsigned short h = 0;
    ASSERT_EQ(cnc_allclibhndl2(1, &h), 0);
    EXPECT_EQ(cnc_rdparam(0x1001, 0, 0, 0, nullptr), -15);
    EXPECT_EQ(cnc_rdparam(0x1801, 0, 0, 0, nullptr), -7) << "this backend lacks the name";
    EXPECT_EQ(cnc_rdposofs(0x1801, nullptr), 1004);
    // The request itself fails, giving -3 for node 5 (0x2801 >> 11). That answer must not be
    // cached, or the last call would not see the node added below.
    fake::driver().failing.insert(Request::NodeStatus);
    EXPECT_EQ(cnc_rdposofs(0x2801, nullptr), -3);
    fake::driver().failing.clear();
    node(5, 1);
    EXPECT_EQ(cnc_rdposofs(0x2801, nullptr), 1001) << "the next call asks again";
}

TEST_F(Dispatch, NetworkHandleUnknownToTheBackend) {
    openNetwork();
    hub::setResult(13, "cnc_statinfo", -8);
    EXPECT_EQ(cnc_statinfo(0x8400, nullptr), -8);
    // The front also uses -8 for its own refusals, so the logged call is what proves that this one
    // came from the backend.
    EXPECT_EQ(callsOf("cnc_statinfo").size(), 1u);
    hub::setResult(13, "cnc_statinfo", 32767);
    EXPECT_EQ(cnc_statinfo(0x8400, nullptr), 32767);
}

TEST_F(Dispatch, BackendCallsItsOwnFunctions) {
    openNetwork();
    // Makes the backend's pmc_rdprmend call cnc_statinfo(0x0001) from inside its own library, so
    // the 77 scripted for that name comes back through the outer call.
    hub::setSelfCall(13, "pmc_rdprmend");
    hub::setResult(13, "cnc_statinfo", 77);
    // Bound to the front's entry, the inner call would get -8 (no node backend is loaded).
    EXPECT_EQ(pmc_rdprmend(0x8001), 77);
    const auto c = callsOf("cnc_statinfo");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].handle, 1u);
}

TEST_F(Dispatch, BlockedBackendCallDoesNotBlockOthers) {
    openNetwork();
    node(2, 3);
    node(4, 6);
    provide(3);
    provide(6);
    hub::setBlocking(13, "cnc_rdparam");
    std::atomic<short> blocked{0};
    std::thread t([&] { blocked = cnc_rdparam(0x8001, 1, 2, 3, nullptr); });
    // Without this wait the cnc_rdparam call further down could arrive first and block the main
    // thread, with nobody left to release it.
    hub::waitUntilBlocked();
    unsigned short h = 0;
    // EXPECT rather than ASSERT while the thread runs: an early return would destroy a joinable
    // std::thread, which terminates the process.
    EXPECT_EQ(cnc_allclibhndl2(2, &h), 0) << "loading another backend";
    EXPECT_EQ(cnc_statinfo(0x8001, nullptr), 1013);
    EXPECT_EQ(cnc_rdparam(0x8002, 0, 0, 0, nullptr), 1013) << "the same entry";
    EXPECT_EQ(cnc_rdparam(0x2005, 0, 0, 0, nullptr), 1006) << "resolving a node";
    // Must precede the join, since the thread leaves the backend only after the release.
    hub::unblock();
    t.join();
    EXPECT_EQ(blocked, 1013);
}

TEST_F(Dispatch, ConcurrentFirstCallsResolveOnce) {
    openNetwork();
    node(1, 2);
    provide(2);
    // A null handle pointer is accepted; the open is made only to load the node backend.
    ASSERT_EQ(cnc_allclibhndl2(1, nullptr), 0);
    std::vector<std::thread> ts;
    // The threads count mismatches here and the main thread checks once, after all 8 x 50 x 2 =
    // 800 calls have been joined.
    std::atomic<int> bad{0};
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&, i] {
            for (int k = 0; k < 50; ++k) {
                if (cnc_rdspeed(0x8001, 1, nullptr) != 1013) ++bad;
                if (cnc_rdspeed(0x0805, static_cast<short>(i), nullptr) != 1002) ++bad;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
