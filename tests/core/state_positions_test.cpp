// Positions by kind, the handle-interruption pair, the extended-digit positions and the
// position display readers of every controller generation.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "state_positions_support.h"
#include "support/ringlog.h"

using namespace statetest;

namespace {

// The tests cover two families of calls. The simple ones ask for one kind of position through a
// shared reader, which sends the kind and axis and copies as many values as the path has axes. The
// display calls pick a reader by the controller generation found at opening, gather values, units,
// names and flags in one exchange, and write one element per axis and type. Tests compare the
// commands sent and use guarded buffers to show which bytes were written. Replies queued for a
// command answer its next requests in order, ahead of the models.
class StatePositions : public PositionsTest {};

using Entry = short(TELMA_CALL*)(unsigned short, short, short, PositionValues*);

// Gives the call the signature of Entry so that it fits the table of cases below. Selector 0 asks
// for kind 24.
short TELMA_CALL machine2(unsigned short h, short axis, short length, PositionValues* rec) {
    return cnc_machine2(h, axis, length, 0, rec);
}
// Selector 2 asks for kind 23; selectors 0 and 1 are tried separately because they lead to kinds
// 22 and 1.
short TELMA_CALL machine3(unsigned short h, short axis, short length, PositionValues* rec) {
    return cnc_machine3(h, axis, length, 2, rec);
}

}  // namespace

TEST_F(StatePositions, EachEntryAsksItsKindThroughTheSharedReader) {
    unsigned short h = openWith(Gen::Standard);
    struct {
        const char* name;
        Entry call;
        int32_t kind;
    } cases[] = {
        {"absolute2", cnc_absolute2, 0}, {"machine", cnc_machine, 1},   {"relative2", cnc_relative2, 2},
        {"absolute", cnc_absolute, 4},   {"relative", cnc_relative, 6}, {"distance", cnc_distance, 7},
        {"skip", cnc_skip, 8},           {"srvdelay", cnc_srvdelay, 9}, {"accdecdly", cnc_accdecdly, 10},
        {"slide", cnc_slide, 17},        {"allowance", cnc_allowance, 18}, {"machine2", machine2, 24},
        {"machine3", machine3, 23},
    };
    for (auto& c : cases) {
        // Exactly the room for three axes: a 4-byte head and three 4-byte values, 16 in all, which
        // is also the length passed. One value too many would hit the guard.
        Guarded g(4 + 4 * 3);
        ASSERT_EQ(c.call(h, -1, 16, g.as<PositionValues>()), 0) << c.name;
        auto req = lastRequest(e);
        ASSERT_EQ(req.size(), 1u) << c.name;
        EXPECT_EQ(req[0].cmd, 38) << c.name;
        EXPECT_EQ(req[0].a1, c.kind) << c.name;
        EXPECT_EQ(req[0].a2, -1) << c.name;
        // The first two bytes of the head are left to the caller; the axis is written in the two
        // after them.
        EXPECT_TRUE(g.untouched(0, 2)) << c.name;
        EXPECT_EQ(g.as<PositionValues>()->axis, -1) << c.name;
        EXPECT_TRUE(g.guardIntact()) << c.name;
    }
    PositionValues v;
    ASSERT_EQ(cnc_absolute(h, -1, sizeof v, &v), 0);
    EXPECT_EQ(v.data[0], 12345);
    EXPECT_EQ(v.data[1], -6789);
    EXPECT_EQ(v.data[2], 100000);
    ASSERT_EQ(cnc_skip(h, 2, sizeof v, &v), 0);
    EXPECT_EQ(v.axis, 2);
    // A single axis is stored in the first slot, not in the slot of its number.
    EXPECT_EQ(v.data[0], 101);
    EXPECT_EQ(lastRequest(e)[0].a2, 2);
    ASSERT_EQ(cnc_machine3(h, -1, sizeof v, 0, &v), 0);
    EXPECT_EQ(lastRequest(e)[0].a1, 22);
    ASSERT_EQ(cnc_machine3(h, -1, sizeof v, 1, &v), 0);
    // Selector 1 asks for the same kind as cnc_machine.
    EXPECT_EQ(lastRequest(e)[0].a1, 1);
}

TEST_F(StatePositions, LengthIsCheckedAfterTheExchangeAgainstWhatCame) {
    unsigned short h = openWith(Gen::Standard);
    Guarded g(16);
    size_t before = requestCount(e);
    // Three axes need 4 + 4 * 3 = 16 bytes, so 15 is one too few. The need is known only from the
    // reply, which is why the request has already gone out.
    EXPECT_EQ(cnc_absolute(h, -1, 15, g.as<PositionValues>()), 2);
    EXPECT_EQ(requestCount(e), before + 1) << "the controller was asked";
    EXPECT_TRUE(g.untouched(0, g.buf.size())) << "nothing is written";
    // The failure is the library's own, so no details from the controller go with it.
    EXPECT_EQ(cncDetail(h).detail1, 0);
    EXPECT_EQ(cnc_absolute(h, -1, 16, g.as<PositionValues>()), 0);
    EXPECT_TRUE(g.guardIntact());
    // One axis answered: 8 bytes suffice; a negative length passes as unsigned.
    EXPECT_EQ(cnc_absolute(h, 1, 8, g.as<PositionValues>()), 0);
    EXPECT_EQ(cnc_absolute(h, -1, -1, g.as<PositionValues>()), 0);
    EXPECT_TRUE(g.guardIntact());
}

TEST_F(StatePositions, AxisAboveThePathLimitIsRefusedWithoutAnExchange) {
    unsigned short h = openWith(Gen::Standard);   // axis limit 3
    PositionValues v;
    size_t before = requestCount(e);
    EXPECT_EQ(cnc_machine(h, 4, sizeof v, &v), 4);
    EXPECT_EQ(cnc_relative(h, 32767, sizeof v, &v), 4);
    EXPECT_EQ(requestCount(e), before);
    // 0 and other negatives are the controller's to judge (this one refuses them).
    EXPECT_EQ(cnc_machine(h, 0, sizeof v, &v), 4);
    // Both refusals return 4, so the request count is what tells the library's check from the
    // controller's answer.
    EXPECT_EQ(requestCount(e), before + 1);
    EXPECT_EQ(lastRequest(e)[0].a2, 0);
    EXPECT_EQ(cnc_machine(h, -5, sizeof v, &v), 4);
    EXPECT_EQ(lastRequest(e)[0].a2, -5);
}

TEST_F(StatePositions, MoreEntriesThanThePathLimitCopyTheLimit) {
    unsigned short h = openWith(Gen::Standard);
    // Nine entries for a path of three axes. The limit is applied before the length check: three
    // values need 16 bytes and pass, whereas nine would need 40 and fail with 2.
    e.pushCommandReply(38, valueEntries({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    Guarded g(4 + 4 * 3);
    ASSERT_EQ(cnc_absolute(h, -1, 16, g.as<PositionValues>()), 0);
    EXPECT_EQ(g.as<PositionValues>()->data[2], 3);
    EXPECT_TRUE(g.guardIntact());
}

TEST_F(StatePositions, UnknownSelectorsReturnFourWithNoExchangeDetailOrLine) {
    unsigned short h = openWith(Gen::Standard);
    PositionValues v;
    const size_t before = requestCount(e);
    // The next free slot of the log stands still if no line is written, so comparing it catches a
    // line under whatever name.
    const int mark = ringlog::nextSlot();
    EXPECT_EQ(cnc_machine3(h, -1, sizeof v, 3, &v), 4);
    EXPECT_EQ(cnc_machine3(h, -1, sizeof v, -1, &v), 4);
    EXPECT_EQ(cnc_machine2(h, -1, sizeof v, 1, &v), 4);
    EXPECT_EQ(requestCount(e), before);
    EXPECT_EQ(ringlog::nextSlot(), mark);
    EXPECT_EQ(cncDetail(h).detail1, 0);
}

TEST_F(StatePositions, TheSharedReadersLogUnderTheirOwnNames) {
    unsigned short h = openWith(Gen::Standard);
    PositionValues v;
    e.pushCommandReply(38, refuse(5, 7, 8));
    EXPECT_EQ(cnc_distance(h, 2, sizeof v, &v), 5);
    // cnc_distance leaves its trace under the shared reader's name, with its kind 7 in front of
    // the axis and the length. A search of the log for the called function would miss it.
    EXPECT_TRUE(ringlog::contains("cnc_rdpos(" + std::to_string(h) + " 7 2 " + std::to_string(sizeof v) + " "));
    EXPECT_EQ(cncDetail(h).detail1, 7);
    PositionExDigit x[4];
    e.pushCommandReply(718, refuse(5, 1, 2));
    EXPECT_EQ(cnc_machine_exdgt(h, x), 5);
    // The extended-digit calls share a reader too, and the 1 after the handle is the kind for
    // machine positions.
    EXPECT_TRUE(ringlog::contains("inter_rdpos_exdgt(" + std::to_string(h) + " 1 "));
}

TEST_F(StatePositions, ExtendedDigitsAreDoublesBoundedByThePathLimit) {
    unsigned short h = openWith(Gen::Standard);
    // Room for exactly the three axes of the path, so a fourth element would hit the guard.
    Guarded g(3 * sizeof(PositionExDigit));
    ASSERT_EQ(cnc_absolute2_exdgt(h, g.as<PositionExDigit>()), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 718);
    EXPECT_EQ(lastRequest(e)[0].a1, 0);
    auto* x = g.as<PositionExDigit>();
    EXPECT_DOUBLE_EQ(x[0].data, 12.345);
    EXPECT_DOUBLE_EQ(x[2].data, 14.345);
    EXPECT_EQ(x[1].word1, 3);
    EXPECT_EQ(x[2].word2, 2);
    for (auto f : {cnc_machine_exdgt, cnc_relative2_exdgt, cnc_distance_exdgt}) ASSERT_EQ(f(h, x), 0);
    // The last function of the loop asks for the distance, which has kind 7 here as well.
    EXPECT_EQ(lastRequest(e)[0].a1, 7);
    // The reply says how many come; no more than the path has axes are written.
    emu::Be be;
    // Each entry is a double sent high word first, then two 32-bit words. 0x40000000 followed by 0
    // is 2.0 in IEEE 754: the exponent field is 1024, one above the bias of 1023, with an empty
    // fraction.
    for (int i = 0; i < 10; ++i) be.u32(0x40000000).u32(0).i32(i).i32(i);
    emu::Resp many;
    many.data = be.b;
    e.pushCommandReply(718, many);
    ASSERT_EQ(cnc_relative2_exdgt(h, x), 0);
    EXPECT_DOUBLE_EQ(x[2].data, 2.0);
    EXPECT_TRUE(g.guardIntact());
}

TEST_F(StatePositions, InterruptionPairChecksBeforeAndPacksTheSecondKindBehind) {
    unsigned short h = openWith(Gen::Standard);   // four axis slots
    // The room asked for is two kinds of 4 bytes for each of the four axis slots, plus the head: 4
    // + 8 * 4 = 36. It follows the maximum axis count, not the three axes in use.
    Guarded g(4 + 8 * 4);
    const size_t before = requestCount(e);
    // Only the request for all axes is taken here. Unlike the simple calls, this one checks the
    // length before it asks, against the largest possible answer.
    EXPECT_EQ(cnc_rdmovrlap(h, 1, 36, g.as<PositionValues>()), 4);
    EXPECT_EQ(cnc_rdmovrlap(h, -1, 35, g.as<PositionValues>()), 2);
    EXPECT_EQ(requestCount(e), before);
    // Three axes answer: the type-12 values follow the three type-11 values.
    ASSERT_EQ(cnc_rdmovrlap(h, -1, 36, g.as<PositionValues>()), 0);
    auto req = lastRequest(e);
    ASSERT_EQ(req.size(), 2u);
    EXPECT_EQ(req[0].a1, 11);
    EXPECT_EQ(req[1].a1, 12);
    EXPECT_EQ(req[1].a2, -1);
    auto* v = g.as<PositionValues>();
    EXPECT_EQ(v->axis, -1);
    const int32_t want[6] = {10, 20, 30, -10, -20, -30};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v->data[i], want[i]) << i;
    // Six values end at byte 28, so the 8 bytes kept for a fourth axis stay as they were.
    EXPECT_TRUE(g.untouched(4 + 24, g.buf.size()));
    // A refused second block leaves the first block's values, and not the axis field.
    Guarded g2(36);
    e.pushCommandReply(38, valueEntries({1, 2}));
    e.pushCommandReply(38, refuse(3));
    EXPECT_EQ(cnc_rdmovrlap(h, -1, 36, g2.as<PositionValues>()), 3);
    EXPECT_EQ(g2.as<PositionValues>()->data[1], 2);
    // The axis field is written after both blocks have succeeded, so after a failure the values
    // may be new while the head is still old.
    EXPECT_TRUE(g2.untouched(0, 4));
}

// ---- Position display ----

namespace {

// The exact order of commands one generation sends for all types, first for the positions and then
// for the interruption pair.
struct VariantCase {
    Gen gen;
    std::vector<uint16_t> position;
    std::vector<uint16_t> interrupt;
};

}  // namespace

TEST_F(StatePositions, EachGenerationHasItsReader) {
    const VariantCase cases[] = {
        {Gen::New, {164, 137, 136, 136, 163, 38, 38, 38, 38, 164}, {164, 137, 136, 136, 163, 38, 38, 164}},
        {Gen::Standard, {25, 38, 38, 38, 38, 137, 14, 136, 25}, {38, 38, 137, 14, 136}},
        {Gen::Class2, {38, 38, 38, 38, 137, 136, 140}, {38, 38, 137, 136, 140}},
        // " W" has a reader of its own for the positions only.
        {Gen::PathW, {38, 38, 38, 137, 136, 14, 14}, {38, 38, 137, 14, 136}},
    };
    for (auto& c : cases) {
        // A fresh emulator and models for each generation keep the request history and settings of
        // one case out of the next. The models are attached before the handle is opened.
        emu::Emulator em;
        emu::StateModel sm;
        emu::PositionsModel pm(sm);
        sm.attach(em);
        pm.attach(em);
        em.setProfile(profileOf(c.gen));
        unsigned short h = open(em);
        short n = 3;
        // Up to four axes with four types each; the interruption call uses two elements per axis
        // and fits in the same array.
        PositionElement el[4 * 4];
        ASSERT_EQ(cnc_rdposition(h, -1, &n, el), 0) << genName(c.gen);
        EXPECT_EQ(commands(lastRequest(em)), c.position) << genName(c.gen);
        n = 3;
        ASSERT_EQ(cnc_rdhndintrpt(h, -1, &n, el), 0) << genName(c.gen);
        EXPECT_EQ(commands(lastRequest(em)), c.interrupt) << genName(c.gen);
        // Out-of-range types on every generation, before any exchange.
        const size_t before = requestCount(em);
        n = 3;
        // The first type past each range: positions have types 0 to 3, the interruption pair 0 and
        // 1. -1 means all types, so -2 is the first bad value below.
        EXPECT_EQ(cnc_rdposition(h, 4, &n, el), 4) << genName(c.gen);
        EXPECT_EQ(cnc_rdhndintrpt(h, 2, &n, el), 4) << genName(c.gen);
        EXPECT_EQ(cnc_rdposition(h, -2, &n, el), 4) << genName(c.gen);
        n = 0;
        // A count of zero gives 2, also before a request is made.
        EXPECT_EQ(cnc_rdposition(h, -1, &n, el), 2) << genName(c.gen);
        EXPECT_EQ(requestCount(em), before) << genName(c.gen);
        cnc_freelibhndl(h);
    }
}

TEST_F(StatePositions, StandardReaderFlagsUnitsNamesAndAnUnknownDistance) {
    unsigned short h = openWith(Gen::Standard);
    // One value per axis, chosen so that each of the three axes gets a different set of display
    // flags.
    setParameter(3115, {0, 1, 2});
    {
        auto l = model.lock();
        // A name of two letters is split: the first goes to the name field, the second to the
        // suffix.
        model.paths[0].axes[1].name = "YB";
        model.paths[0].axes[1].unit = 7;
    }
    // Requested five: the path has three.
    Guarded g(5 * 48);
    // The count goes both ways: the caller gives its room in axes and gets back how many were
    // filled.
    short n = 5;
    ASSERT_EQ(cnc_rdposition(h, -1, &n, g.as<PositionElement>()), 0);
    EXPECT_EQ(n, 3);
    auto* el = g.as<PositionElement>();
    EXPECT_EQ(el[0].data, 12345);
    EXPECT_EQ(el[0].decimals, 3);
    EXPECT_EQ(el[0].name, 'X');
    // Elements are grouped by axis with four types each, so axis k and type j are at 4 * k + j.
    // This is the machine position of the second axis.
    EXPECT_EQ(el[4 + 1].data, -6789 + 500);
    EXPECT_EQ(el[4 + 1].unit, 7);
    EXPECT_EQ(el[4 + 1].name, 'Y');
    EXPECT_EQ(el[4 + 1].suffix, 'B');
    // Display flags: absolute, relative and distance when P & 3 is 0; machine when bit 0 is 0.
    const int16_t flags[3][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 1, 0, 0}};
    // Types are in the order absolute, machine, relative, distance. The third axis has the value
    // 2: P & 3 is not 0, so three types are hidden, but bit 0 is clear and the machine position
    // stays shown.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(el[4 * k + j].displayFlag, flags[k][j]) << k << " " << j;
    EXPECT_EQ(el[3].data, 1000);
    // Three axes fill 144 bytes; the room for the fourth and fifth is not cleared.
    EXPECT_TRUE(g.untouched(3 * 48, g.buf.size()));

    // A status other than 0, 1 or 10 after the positions: the distance is unknown.
    e.pushCommandReply(25, words({1}));
    // Command 25 is sent twice in the exchange, before and after the position blocks. The first
    // queued reply answers the one before, this one the one after.
    e.pushCommandReply(25, words({3}));
    n = 3;
    ASSERT_EQ(cnc_rdposition(h, -1, &n, el), 0);
    EXPECT_EQ(el[3].data, 0);
    // -1 decimals mark the value as unknown, which a plain 0 could not. The name is still filled
    // and the other types keep their values.
    EXPECT_EQ(el[3].decimals, -1);
    EXPECT_EQ(el[3].name, 'X');
    EXPECT_EQ(el[0].data, 12345);
}

TEST_F(StatePositions, OneTypeWritesOnlyItsElementAndAFailureWritesNothing) {
    unsigned short h = openWith(Gen::Standard);
    Guarded g(3 * 48);
    short n = 3;
    ASSERT_EQ(cnc_rdposition(h, 1, &n, g.as<PositionElement>()), 0);
    for (int k = 0; k < 3; ++k) {
        // Type 1 is the second 12-byte element of each 48-byte axis group. A single type keeps its
        // place in the full layout, so the array must be as large as for all types.
        EXPECT_TRUE(g.untouched(48 * k, 48 * k + 12)) << k;
        EXPECT_FALSE(g.untouched(48 * k + 12, 48 * k + 24)) << k;
        EXPECT_TRUE(g.untouched(48 * k + 24, 48 * k + 48)) << k;
    }
    // The parameter block refused: its code, no element and no count written back.
    Guarded g2(3 * 48);
    {
        auto l = positions.lock();
        // The key is a command with its first argument: the read of parameter 3115 is refused with
        // code 6 while the other blocks of the exchange succeed.
        positions.refusals[{14, 3115}] = 6;
    }
    n = 3;
    EXPECT_EQ(cnc_rdposition(h, -1, &n, g2.as<PositionElement>()), 6);
    // The caller's count changes on success only, so after a failure it still holds what was
    // requested.
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(g2.untouched(0, g2.buf.size()));
}

TEST_F(StatePositions, PathWReaderScalesFlagsByParameter3401AndZeroesTheDistance) {
    unsigned short h = openWith(Gen::PathW);
    setParameter(3115, {0, 1, 0});
    // With 8 in this parameter a shown element gets flag 2 instead of 1. A hidden one stays 0, as
    // the second axis shows.
    setParameter(3401, {8});
    Guarded g(3 * 48);
    short n = 3;
    ASSERT_EQ(cnc_rdposition(h, -1, &n, g.as<PositionElement>()), 0);
    auto* el = g.as<PositionElement>();
    const PositionElement zero{};
    for (int k = 0; k < 3; ++k) {
        const int16_t want = k == 1 ? 0 : 2;
        for (int j = 0; j < 3; ++j) EXPECT_EQ(el[4 * k + j].displayFlag, want) << k << " " << j;
        // This reader has no distance to give and clears the whole element, name included, so no
        // old data of the caller is left in it.
        EXPECT_EQ(std::memcmp(&el[4 * k + 3], &zero, sizeof zero), 0) << k;
    }
    EXPECT_EQ(el[4].name, 'Y');
    EXPECT_EQ(lastRequest(e)[3].a1, 0);
    // Of the two parameter reads that close the exchange, this is the second.
    EXPECT_EQ(lastRequest(e)[6].a1, 3401);
    setParameter(3401, {0});
    ASSERT_EQ(cnc_rdposition(h, 3, &n, el), 0);
    // Asking for the distance alone is no error here: the call succeeds and hands out the cleared
    // element.
    EXPECT_EQ(std::memcmp(&el[3], &zero, sizeof zero), 0);
    ASSERT_EQ(cnc_rdposition(h, 0, &n, el), 0);
    EXPECT_EQ(el[0].displayFlag, 1);
}

TEST_F(StatePositions, Class2FlagsComeFromCommand140AndTheCountFromItsAxisCount) {
    emu::Profile p = profileOf(Gen::Class2);
    // Fewer axes than the path's three, to show which of the two counts the class-2 reader
    // follows.
    p.cmd140w0 = 2;
    unsigned short h = openWith(p);
    emu::Be flags;
    // The flags start at the third word, one for each axis: 5 for the first and 6 for the second.
    // The 7 belongs to a third axis beyond the count and must not appear.
    flags.u16(2).u16(0).u16(5).u16(6).u16(7);
    emu::Resp r140;
    r140.data = flags.b;
    e.pushCommandReply(140, r140);
    Guarded g(3 * 48);
    short n = 3;
    ASSERT_EQ(cnc_rdposition(h, -1, &n, g.as<PositionElement>()), 0);
    EXPECT_EQ(n, 2);
    auto* el = g.as<PositionElement>();
    for (int j = 0; j < 4; ++j) {
        // The word is handed on as it came, not reduced to 0 or 1, and is the same for the four
        // types of an axis.
        EXPECT_EQ(el[j].displayFlag, 5);
        EXPECT_EQ(el[4 + j].displayFlag, 6);
    }
    EXPECT_TRUE(g.untouched(2 * 48, g.buf.size()));
    // Queued again because the first call used up its reply.
    e.pushCommandReply(140, r140);
    Guarded g2(3 * 24);
    n = 3;
    ASSERT_EQ(cnc_rdhndintrpt(h, -1, &n, g2.as<PositionElement>()), 0);
    // With two elements per axis, index 3 is the second value of the second axis.
    EXPECT_EQ(g2.as<PositionElement>()[3].displayFlag, 6);
    EXPECT_EQ(g2.as<PositionElement>()[2].data, 20);
    EXPECT_EQ(g2.as<PositionElement>()[3].data, -20);
    EXPECT_TRUE(g2.untouched(2 * 24, g2.buf.size()));
}

TEST_F(StatePositions, InterruptionStandardReaderFlagsAndUnits) {
    unsigned short h = openWith(Gen::Standard);
    setParameter(3115, {1, 2, 0});
    Guarded g(3 * 24);
    short n = 3;
    ASSERT_EQ(cnc_rdhndintrpt(h, -1, &n, g.as<PositionElement>()), 0);
    auto* el = g.as<PositionElement>();
    // In the interruption exchange the third and fifth blocks, commands 137 and 136, carry 1 as
    // their first argument.
    EXPECT_EQ(lastRequest(e)[2].a1, 1);
    EXPECT_EQ(lastRequest(e)[4].a1, 1);
    const int16_t flags[3][2] = {{0, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(el[2 * k].data, 10 * (k + 1));
        EXPECT_EQ(el[2 * k + 1].data, -10 * (k + 1));
        // The first element follows P & 3 and the second follows bit 0. With P = 2 on the second
        // axis this gives 0 and 1.
        for (int j = 0; j < 2; ++j) EXPECT_EQ(el[2 * k + j].displayFlag, flags[k][j]) << k << " " << j;
    }
    EXPECT_EQ(el[2].name, 'Y');
    EXPECT_TRUE(g.guardIntact());
}

TEST_F(StatePositions, ProtocolThreeUsesTheElementAdapter) {
    unsigned short h = openWith(Gen::New);
    Guarded g(3 * 48);
    short n = 3;
    ASSERT_EQ(cnc_rdposition(h, 2, &n, g.as<PositionElement>()), 0);
    auto* el = g.as<PositionElement>();
    // Type 2 is the relative position, which the model holds 250 below the absolute one.
    EXPECT_EQ(el[2].data, 12345 - 250);
    EXPECT_EQ(el[2].name, 'X');
    EXPECT_TRUE(g.untouched(0, 24));
    // The sixth block is the first position request, after the five that open the exchange. For a
    // single type it asks for that type's kind at once.
    EXPECT_EQ(lastRequest(e)[5].a1, 2);
    Guarded g2(3 * 24);
    n = 3;
    ASSERT_EQ(cnc_rdhndintrpt(h, -1, &n, g2.as<PositionElement>()), 0);
    EXPECT_EQ(lastRequest(e)[5].a1, 11);
    EXPECT_EQ(lastRequest(e)[6].a1, 12);
    // Third axis, second value: 2 * 2 + 1 = 5.
    EXPECT_EQ(g2.as<PositionElement>()[5].data, -30);
    EXPECT_TRUE(g2.guardIntact());
}
