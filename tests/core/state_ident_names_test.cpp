// Axis and spindle names bounded by the path's limits, figures by data kind, and the small
// readers of coordinate systems, language and axis counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/unexported.h"
#include "state_ident_support.h"

using namespace statetest;
using namespace identtest;

namespace {
// Checks that name readers never store more entries than the reply, the path's limit and the
// caller's count allow, then covers data figures and several one-value readers. The model is
// loaded with more names or pairs than the limits permit, and guarded buffers show where writing
// stops. Below protocol 3 the limit is the path's own axis or spindle count; from protocol 3 on it
// is the controller's maximum from the profile. Wrong arguments must be refused without a request.
class IdentNames : public IdentTest {};

// Eight names exceed every limit used in these tests, and the index in each name shows which
// position an entry came from.
std::vector<std::string> eight(const char* prefix) {
    std::vector<std::string> v;
    for (int i = 0; i < 8; ++i) v.push_back(prefix + std::to_string(i));
    return v;
}
}  // namespace

TEST_F(IdentNames, CountsAreBoundByReplyPathLimitAndCaller) {
    {
        auto l = model.lock();
        model.paths[0].axisNames = eight("A");
        model.paths[0].spindleNames = eight("S");
        model.paths[0].axisNames2 = eight("B");
        model.paths[0].spindleNames2 = eight("T");
    }
    // Below protocol 3 the path's limits are its own counts: 3 axes, 1 spindle.
    unsigned short h = openWith(profile(2));
    // Each row gives the command expected on the wire, the path's limit, the call wrapped to a
    // common signature, and the entry size in bytes. For cnc_exaxisname2 the first selector picks
    // axes or spindles and the second picks the first or second name list, which has commands of
    // its own.
    struct Case {
        const char* name;
        uint16_t cmd;
        int limit;
        std::function<short(short*, void*)> call;
        size_t entry;
    } cases[] = {
        {"rdaxisname", 137, 3, [&](short* n, void* p) { return cnc_rdaxisname(h, n, static_cast<AxisName*>(p)); }, 2},
        {"rdspdlname", 138, 1, [&](short* n, void* p) { return cnc_rdspdlname(h, n, static_cast<ExAxisName*>(p)); }, 4},
        {"exaxisname 0", 137, 3, [&](short* n, void* p) { return cnc_exaxisname(h, 0, n, static_cast<ExAxisName*>(p)); }, 4},
        {"exaxisname 1", 138, 1, [&](short* n, void* p) { return cnc_exaxisname(h, 1, n, static_cast<ExAxisName*>(p)); }, 4},
        {"exaxisname2 0 0", 137, 3,
         [&](short* n, void* p) { return cnc_exaxisname2(h, 0, 0, n, static_cast<ExAxisName*>(p)); }, 4},
        {"exaxisname2 0 1", 394, 3,
         [&](short* n, void* p) { return cnc_exaxisname2(h, 0, 1, n, static_cast<ExAxisName*>(p)); }, 4},
        {"exaxisname2 1 1", 395, 1,
         [&](short* n, void* p) { return cnc_exaxisname2(h, 1, 1, n, static_cast<ExAxisName*>(p)); }, 4},
    };
    for (const Case& c : cases) {
        // 32 exceeds the limit and the eight names in the reply, while 2 and 1 let the caller's
        // count decide. With a limit of 3 the results are 3, 2 and 1.
        for (short asked : {32, 2, 1}) {
            // The buffer is exactly as large as the count asked for, so one entry too many would
            // hit the guard.
            Guarded g(static_cast<size_t>(asked) * c.entry);
            short n = asked;
            ASSERT_EQ(c.call(&n, g.data()), 0) << c.name;
            EXPECT_EQ(lastRequest(e)[0].cmd, c.cmd) << c.name;
            const int want = std::min<int>(asked, c.limit);
            EXPECT_EQ(n, want) << c.name << " asked " << asked;
            // Room between the last stored name and the end of the buffer stays as it was; it is
            // not cleared.
            EXPECT_TRUE(g.untouched(static_cast<size_t>(want) * c.entry, g.n)) << c.name;
            EXPECT_TRUE(g.guardIntact()) << c.name;
        }
    }
    short n = 3;
    ExAxisName ex[3];
    ASSERT_EQ(cnc_exaxisname2(h, 0, 1, &n, ex), 0);
    // Comparing all four bytes also covers the zero padding after "B2", which a plain string
    // comparison would skip.
    EXPECT_EQ(std::string(ex[2].name, 4), std::string("B2\0\0", 4)) << "the wire item's four bytes";
    AxisName an[3];
    n = 3;
    ASSERT_EQ(cnc_rdaxisname(h, &n, an), 0);
    EXPECT_EQ(an[1].name, 'A');
    EXPECT_EQ(an[1].suffix, '1');
}

TEST_F(IdentNames, ProtocolThreeBoundsByTheControllersMaximaAndShortRepliesByTheirItems) {
    emu::Profile p = profile(3);
    // The maxima are set apart from the path's own counts: five axes are allowed here although the
    // path has three. The spindle maximum of 2 is higher than the single name in the reply, so
    // there the reply decides.
    p.maxAxes = 5;
    p.maxSpindles = 2;
    {
        auto l = model.lock();
        model.paths[0].axisNames = eight("A");
        model.paths[0].spindleNames = {"S1"};
    }
    unsigned short h = openWith(p);
    short n = 32;
    std::vector<ExAxisName> out(32);
    ASSERT_EQ(cnc_exaxisname(h, 0, &n, out.data()), 0);
    EXPECT_EQ(n, 5) << "8 in the reply, limit 5";
    n = 32;
    ASSERT_EQ(cnc_exaxisname(h, 1, &n, out.data()), 0);
    EXPECT_EQ(n, 1) << "the reply carries one";
}

// The count is judged before the selectors: with both wrong the result is 2, and only a valid
// count lets a wrong selector give 4. A refused count is handed back unchanged.
TEST_F(IdentNames, ArgumentChecksBeforeAnyExchange) {
    unsigned short h = openWith();
    ExAxisName ex[2];
    AxisName an[2];
    const size_t before = requestCount(e);
    for (short bad : {0, -1}) {
        short n = bad;
        EXPECT_EQ(cnc_rdaxisname(h, &n, an), 2);
        EXPECT_EQ(cnc_rdspdlname(h, &n, ex), 2);
        EXPECT_EQ(cnc_exaxisname(h, 5, &n, ex), 2) << "the count first";
        EXPECT_EQ(cnc_exaxisname2(h, 0, 0, &n, ex), 2);
        EXPECT_EQ(n, bad);
    }
    short n = 2;
    EXPECT_EQ(cnc_exaxisname(h, 2, &n, ex), 4);
    EXPECT_EQ(cnc_exaxisname(h, 65535, &n, ex), 4);
    EXPECT_EQ(cnc_exaxisname2(h, 2, 0, &n, ex), 4);
    EXPECT_EQ(cnc_exaxisname2(h, 0, 2, &n, ex), 4);
    EXPECT_EQ(cnc_rdaxisname(h, nullptr, an), 2);
    EXPECT_EQ(requestCount(e), before);
}

// Kinds 3 to 6 are renumbered for the wire: 3 sends 5, 4 sends 6, 5 sends 3 and 6 sends 4. Kinds 0
// to 2 and negative ones pass unchanged, and anything above 6 is refused with 4 before a request.
TEST_F(IdentNames, FigureKindsMapAndArraysStopAtTheirSize) {
    unsigned short h = openWith();
    struct Case {
        short kind;
        int32_t sent;
    } kinds[] = {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {4, 6}, {5, 3}, {6, 4}, {-1, -1}, {-300, -300}};
    for (const Case& c : kinds) {
        unsigned short count = 0, a[TELMA_FIGURE_ITEMS] = {}, b[TELMA_FIGURE_ITEMS] = {};
        ASSERT_EQ(cnc_getfigure(h, c.kind, &count, a, b), 0) << c.kind;
        EXPECT_EQ(lastRequest(e)[0].cmd, 27);
        EXPECT_EQ(lastRequest(e)[0].a1, c.sent) << c.kind;
        EXPECT_EQ(count, 3);
        EXPECT_EQ(a[2], 5);
        EXPECT_EQ(b[2], 4);
    }
    const size_t before = requestCount(e);
    unsigned short count = 0, a[TELMA_FIGURE_ITEMS], b[TELMA_FIGURE_ITEMS];
    for (short bad : {7, 32767}) EXPECT_EQ(cnc_getfigure(h, bad, &count, a, b), 4);
    EXPECT_EQ(requestCount(e), before);

    {
        auto l = model.lock();
        // The count is cut to 16 bits, 0x10050 to 0x50, and reported separately from the pairs
        // stored. The arrays stop at TELMA_FIGURE_ITEMS whatever the controller announces.
        model.figureCount = 0x10050;
        model.figures.assign(100, {1, 2});
    }
    Guarded ga(TELMA_FIGURE_ITEMS * 2), gb(TELMA_FIGURE_ITEMS * 2);
    ASSERT_EQ(cnc_getfigure(h, 0, &count, ga.as<unsigned short>(), gb.as<unsigned short>()), 0);
    EXPECT_EQ(count, 0x50);
    EXPECT_EQ(ga.as<unsigned short>()[TELMA_FIGURE_ITEMS - 1], 1);
    EXPECT_EQ(gb.as<unsigned short>()[TELMA_FIGURE_ITEMS - 1], 2);
    EXPECT_TRUE(ga.guardIntact());
    EXPECT_TRUE(gb.guardIntact());

    // Two bytes are too few for the count. The call still succeeds, so count is preset to 9 to
    // show that the 0 is really written.
    e.pushCommandReply(27, reply({0, 0}));
    std::memset(a, 0xEE, sizeof a);
    count = 9;
    ASSERT_EQ(cnc_getfigure(h, 0, &count, a, b), 0);
    EXPECT_EQ(count, 0) << "a count the reply lacks is 0";
    EXPECT_EQ(a[0], 0xEEEE) << "no pairs";
}

// Values wider than the caller's type lose their upper bits: 0x20030 reads as 0x30. The language
// is then taken as signed, so 0xFFFE reads as -2.
TEST_F(IdentNames, SmallReaders) {
    unsigned short h = openWith();
    {
        auto l = model.lock();
        model.coordinates = 0x20030;
        model.language = 0xFFFE;
    }
    short v = 0;
    ASSERT_EQ(cnc_rdcoordnum(h, &v), 0);
    EXPECT_EQ(v, 0x30);
    ASSERT_EQ(cnc_getlanguage(h, &v), 0);
    EXPECT_EQ(v, -2);
    ASSERT_EQ(cnc_axisnum(h, 0, &v), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 164);
    EXPECT_EQ(v, 3);
    ASSERT_EQ(cnc_axisnum(h, -1, &v), 0);
    EXPECT_EQ(lastRequest(e)[0].a1, -1);
    EXPECT_EQ(v, 1);

    // Only the low byte of the language is sent, and with its sign: 0x1FF keeps 0xFF, which goes
    // out as -1.
    ASSERT_EQ(cnc_chglang(h, 0x1FF), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 244);
    EXPECT_EQ(lastRequest(e)[0].a1, -1) << "a signed byte";
    ASSERT_EQ(cnc_chglang(h, 5), 0);
    EXPECT_EQ(lastRequest(e)[0].a1, 5);

    e.pushCommandReply(221, refuse(1));
    EXPECT_EQ(cnc_getlanguage(h, &v), 1);
    // Both readers share one signature, so a loop over function pointers can check that a null
    // output gives 2 in each.
    for (auto* f : {&cnc_rdcoordnum, &cnc_getlanguage}) EXPECT_EQ(f(h, nullptr), 2);
}
