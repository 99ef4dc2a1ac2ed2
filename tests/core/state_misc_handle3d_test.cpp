// Three-dimensional handle and five-axis readers: both data sets in one exchange, a missing
// second set, groups bounded by their room, and the clear and cancel requests.
#include <gtest/gtest.h>

#include <functional>

#include "state_misc_support.h"

using namespace statetest;
using namespace misctest;

namespace {

// The records checked here hold two groups, one for each data set. Set numbers on the wire start
// at 1, while model.sets and the record's set array start at 0.
class Handle3d : public MiscTest {};

// One row for each reader of a Handle3dData record. The two share the record layout and the axis
// command 272 and differ in the command that fetches the values, so valueCmd also picks the
// expected numbers.
struct GroupReader {
    const char* name;
    uint16_t valueCmd;
    short (*call)(unsigned short, Handle3dData*);
};
const GroupReader kGroupReaders[] = {{"rd3dmovrlap", 274, &cnc_rd3dmovrlap}, {"rd3dtooltip", 273, &cnc_rd3dtooltip}};

}  // namespace

TEST_F(Handle3d, GroupReadersAskBothSetsInOneExchangeAndFillAsManyAxesAsReported) {
    {
        // The inner block ends the lock before any reader is called. The sets get three and two
        // axes, so a reader that used one count for both groups would fail.
        auto l = model.lock();
        model.sets[0].axes = {1, 2, 3};
        model.sets[0].overlap = {10, 20, 30};
        model.sets[0].tooltip = {-11, -21, -31};
        model.sets[1].axes = {4, 5};
        model.sets[1].overlap = {40, 50};
        model.sets[1].tooltip = {41, 51};
    }
    unsigned short h = openWith();
    for (const GroupReader& c : kGroupReaders) {
        Guarded g(sizeof(Handle3dData));
        // The exchange count is taken before the call, so the check proves that both sets travel
        // in a single request of four blocks.
        const size_t before = requestCount(e);
        ASSERT_EQ(c.call(h, g.as<Handle3dData>()), 0) << c.name;
        EXPECT_EQ(requestCount(e), before + 1) << c.name;
        auto req = lastRequest(e);
        ASSERT_EQ(req.size(), 4u);
        // For each set the axis numbers (272) come first and the values second, with the set
        // number in a1. The reply blocks are matched to the groups by this order.
        EXPECT_EQ(commands(req), (std::vector<uint16_t>{272, c.valueCmd, 272, c.valueCmd})) << c.name;
        EXPECT_EQ(req[0].a1, 1);
        EXPECT_EQ(req[1].a1, 1);
        EXPECT_EQ(req[2].a1, 2);
        EXPECT_EQ(req[3].a1, 2);
        const Handle3dData& d = *g.as<Handle3dData>();
        EXPECT_EQ(d.set[0].axis[2], 3);
        // Both lists use the same slots, so slot 0 of set 1 is 10 for the overlap reader and -11
        // for the tooltip reader.
        EXPECT_EQ(d.set[0].value[0], c.valueCmd == 274 ? 10 : -11);
        EXPECT_EQ(d.set[0].value[2], c.valueCmd == 274 ? 30 : -31);
        EXPECT_EQ(d.set[1].axis[1], 5);
        EXPECT_EQ(d.set[1].value[1], c.valueCmd == 274 ? 50 : 51);
        // Slots the reply does not fill stay as they were.
        EXPECT_TRUE(g.untouched(offsetof(Handle3dGroup, axis) + 6, offsetof(Handle3dGroup, value))) << c.name;
        // The second group starts at byte 32, with its values 12 bytes in. Two axes fill bytes 32
        // to 35 and two values fill bytes 44 to 51, so bytes 36 to 43 and those from 52 on keep
        // the fill pattern.
        EXPECT_TRUE(g.untouched(32 + 4, 32 + 12)) << c.name;
        EXPECT_TRUE(g.untouched(32 + 12 + 8, 64)) << c.name;
        EXPECT_TRUE(g.guardIntact()) << c.name;
    }
}

TEST_F(Handle3d, AControllerWithOneDataSetLeavesTheSecondGroupUntouched) {
    {
        auto l = model.lock();
        // With one set left, the request for set 2 has nothing to answer it. The readers must take
        // that as the end of the data and still return 0.
        model.sets.resize(1);
    }
    unsigned short h = openWith();
    for (const GroupReader& c : kGroupReaders) {
        Guarded g(sizeof(Handle3dData));
        ASSERT_EQ(c.call(h, g.as<Handle3dData>()), 0) << c.name;
        EXPECT_EQ(g.as<Handle3dData>()->set[0].axis[0], 1);
        EXPECT_TRUE(g.untouched(32, g.buf.size())) << c.name;
    }
    Guarded p(sizeof(Handle3dPulse));
    ASSERT_EQ(cnc_rd3dpulse(h, p.as<Handle3dPulse>()), 0);
    EXPECT_EQ(p.as<Handle3dPulse>()->set[0][0], 100);
    // A pulse group is five 32-bit values, so the second one begins at byte 20.
    EXPECT_TRUE(p.untouched(20, p.buf.size())) << "only the first 20-byte group";
    Guarded o(sizeof(Handle3dOffsetChange));
    ASSERT_EQ(cnc_rd3dofschg(h, o.as<Handle3dOffsetChange>()), 0);
    // The offset change is one 32-bit value for each set, so with a single set only the first 4
    // bytes are written.
    EXPECT_EQ(o.as<Handle3dOffsetChange>()->set[0], 105);
    EXPECT_TRUE(o.untouched(4, o.buf.size()));
}

TEST_F(Handle3d, ARefusedBlockFailsWithItsDetailsAndKeepsTheGroupsBeforeIt) {
    unsigned short h = openWith();
    // Set 1's value block refused: nothing of group 0 is written.
    e.pushCommandReply(274, refuse(5, 7, 8));
    // The axis block of set 1 succeeds here and only its value block is refused. A reader that
    // stored the axis numbers before checking both blocks would leave them in the record and fail
    // the check below.
    Guarded g(sizeof(Handle3dData));
    // The refused block's result becomes the return value, and its two detail numbers can be read
    // back through the handle.
    EXPECT_EQ(cnc_rd3dmovrlap(h, g.as<Handle3dData>()), 5);
    EXPECT_EQ(detail(h).detail1, 7);
    EXPECT_EQ(detail(h).detail2, 8);
    EXPECT_TRUE(g.untouched(0, g.buf.size()));
    EXPECT_TRUE(ringlog::contains(": cnc_rd3dmovrlap(" + std::to_string(h) + " "));

    // Set 2's first block with another result than 6: group 0 stands, the call fails.
    e.pushCommandReply(272, words({9}));
    // Queued replies to one command are used in request order, so the first 272 reply serves set 1
    // and this refusal meets set 2. The value block of set 1 still comes from the model.
    e.pushCommandReply(272, refuse(3));
    Guarded g2(sizeof(Handle3dData));
    EXPECT_EQ(cnc_rd3dtooltip(h, g2.as<Handle3dData>()), 3);
    EXPECT_EQ(g2.as<Handle3dData>()->set[0].axis[0], 9);
    EXPECT_TRUE(g2.untouched(32, g2.buf.size()));

    // The empty reply counts as a success with no data, so group 0 is written as five zeros before
    // the refusal of the second block fails the call.
    e.pushCommandReply(275, reply({}));
    e.pushCommandReply(275, refuse(5, 1, 0));
    Guarded p(sizeof(Handle3dPulse));
    EXPECT_EQ(cnc_rd3dpulse(h, p.as<Handle3dPulse>()), 5);
    EXPECT_EQ(p.as<Handle3dPulse>()->set[0][4], 0) << "a short reply reads as zeros";
    EXPECT_TRUE(p.untouched(20, p.buf.size()));
}

TEST_F(Handle3d, GroupsHoldFiveAxesHoweverManyTheControllerReports) {
    {
        auto l = model.lock();
        // Eight axes are more than a group's five slots. Copying by the reported count would run
        // from the axis list into the spare word and the values.
        model.sets[0].axes = {1, 2, 3, 4, 5, 6, 7, 8};
        model.sets[0].overlap = {1, 2, 3, 4, 5, 6, 7, 8};
        model.sets[1].axes = {9, 9, 9, 9, 9, 9, 9};
        model.sets[1].overlap = {};   // fewer values than axes: zeros, not stale bytes
    }
    unsigned short h = openWith();
    Guarded g(sizeof(Handle3dData));
    ASSERT_EQ(cnc_rd3dmovrlap(h, g.as<Handle3dData>()), 0);
    const Handle3dData& d = *g.as<Handle3dData>();
    EXPECT_EQ(d.set[0].axis[4], 5);
    EXPECT_EQ(d.set[0].value[4], 5);
    EXPECT_EQ(d.set[1].axis[0], 9);
    // Five axis numbers are stored for set 2 but no value arrives, so all five value slots must be
    // overwritten with zeros.
    for (int k = 0; k < TELMA_3D_AXES; ++k) EXPECT_EQ(d.set[1].value[k], 0) << k;
    // Five 16-bit axis numbers end at byte 10 and the 32-bit values start at byte 12. An unclamped
    // axis copy would show up in these two bytes first.
    EXPECT_TRUE(g.untouched(10, 12)) << "the group's spare word";
    EXPECT_TRUE(g.guardIntact());
}

TEST_F(Handle3d, PulsesTakeTheirEntriesInTheRecordsOrder) {
    {
        auto l = model.lock();
        // Each entry is 100 or 200 plus its own index, so a stored value tells which entry it came
        // from.
        model.sets[0].pulses = {100, 101, 102, 103, 104, 105};
        model.sets[1].pulses = {200, 201, 202, 203, 204, 205};
    }
    unsigned short h = openWith();
    Guarded p(sizeof(Handle3dPulse));
    ASSERT_EQ(cnc_rd3dpulse(h, p.as<Handle3dPulse>()), 0);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{275, 275}));
    // The record takes entries 0, 1, 4, 2 and 3 of the reply. For set 1, slot 2 therefore holds
    // 104 and slot 3 holds 102.
    const int32_t want[2][5] = {{100, 101, 104, 102, 103}, {200, 201, 204, 202, 203}};
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 5; ++i) EXPECT_EQ(p.as<Handle3dPulse>()->set[s][i], want[s][i]) << s << " " << i;
    EXPECT_TRUE(p.guardIntact());
    Handle3dOffsetChange o{};
    // Entry 5, which the pulse record leaves out, is what this reader returns: 105 for set 1 and
    // 205 for set 2.
    ASSERT_EQ(cnc_rd3dofschg(h, &o), 0);
    EXPECT_EQ(o.set[0], 105);
    EXPECT_EQ(o.set[1], 205);
}

TEST_F(Handle3d, FiveAxisManualDataStaysInsideItsRecord) {
    unsigned short h = openWith();
    {
        auto l = model.lock();
        // The upper half of each word is 0xAB, so the 16-bit fields match only if they take the
        // low half. The low half is the word's index.
        for (uint32_t i = 0; i < 16; ++i) model.fiveAxisManual[i] = 0xAB0000u + i;
    }
    Guarded g(sizeof(FiveAxisManualData));
    ASSERT_EQ(cnc_rd5axmandt(h, g.as<FiveAxisManualData>()), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 203);
    const FiveAxisManualData& d = *g.as<FiveAxisManualData>();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.word[i], i) << "the low 16 bits";
    EXPECT_TRUE(g.untouched(6, 8));
    // Words 0 to 2 go to the three 16-bit fields and words 3 to 14 to the twelve values, so
    // value[0] is 0xAB0003. Word 15 is dropped.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(d.value[i], 0xAB0003 + i) << i;
    EXPECT_TRUE(g.guardIntact()) << "the reply's last word has no room";

    e.pushCommandReply(203, words32({1}));
    Guarded s(sizeof(FiveAxisManualData));
    ASSERT_EQ(cnc_rd5axmandt(h, s.as<FiveAxisManualData>()), 0);
    EXPECT_EQ(s.as<FiveAxisManualData>()->word[1], 0);
    EXPECT_EQ(s.as<FiveAxisManualData>()->value[11], 0) << "a short reply reads as zeros";
}

TEST_F(Handle3d, FiveAxisOverlapClearsAndFillsOnlyTheCallersLength) {
    unsigned short h = openWith();
    // 40 values: the record behind them is zero.
    Guarded g(sizeof(FiveAxisOverlap));
    // The length covers the whole record including its 4-byte head, while the request asks for the
    // values alone: 388 bytes become 384, room for 96 values.
    ASSERT_EQ(cnc_rd5axovrlap(h, 3, static_cast<short>(sizeof(FiveAxisOverlap)), g.as<FiveAxisOverlap>()), 0);
    auto req = lastRequest(e);
    EXPECT_EQ(req[0].cmd, 204);
    EXPECT_EQ(req[0].a1, 3);
    EXPECT_EQ(req[0].a2, 384);
    const FiveAxisOverlap& d = *g.as<FiveAxisOverlap>();
    EXPECT_EQ(d.zero, 0);
    EXPECT_EQ(d.axis, 3);
    EXPECT_EQ(d.value[39], 539);
    for (int i = 40; i < TELMA_5AX_VALUES; ++i) ASSERT_EQ(d.value[i], 0) << i;
    EXPECT_TRUE(g.guardIntact());

    // A shorter record: only its own bytes are cleared and filled.
    Guarded s(44);
    // 44 bytes less the head leave 40, which is ten values. The last one, 509, sits at byte 40,
    // right before the guard.
    ASSERT_EQ(cnc_rd5axovrlap(h, -1, 44, s.as<FiveAxisOverlap>()), 0);
    EXPECT_EQ(lastRequest(e)[0].a2, 40);
    EXPECT_EQ(i32At(s, 40), 509);
    EXPECT_TRUE(s.guardIntact());

    // More values than the record holds.
    {
        auto l = model.lock();
        model.fiveAxisOverlap.assign(200, 7);
    }
    Guarded big(sizeof(FiveAxisOverlap));
    // The passed length of 2000 is larger than the record. The fill must also stop at the record's
    // own 96 values, or the 200 in the reply would overrun it.
    ASSERT_EQ(cnc_rd5axovrlap(h, 1, 2000, big.as<FiveAxisOverlap>()), 0);
    EXPECT_EQ(big.as<FiveAxisOverlap>()->value[95], 7);
    EXPECT_TRUE(big.guardIntact());

    // The length travels as (length - 4) in 16 bits, sign-extended.
    for (auto [length, sent] : {std::pair<short, int32_t>{2, -2}, {-32768, 32764}, {0, -4}}) {
        Guarded z(sizeof(FiveAxisOverlap));
        // The result stays 0 even for lengths below the head. For -32768 the subtraction gives
        // -32772, which wraps in 16 bits to 32764.
        ASSERT_EQ(cnc_rd5axovrlap(h, 1, length, z.as<FiveAxisOverlap>()), 0);
        EXPECT_EQ(lastRequest(e)[0].a2, sent) << length;
        // With length 2 only the first two bytes may change, and with 0 or a negative length none
        // may.
        EXPECT_TRUE(z.untouched(length > 0 ? static_cast<size_t>(length) : 0, z.buf.size())) << length;
    }

    // A refusal leaves the record as it was.
    e.pushCommandReply(204, refuse(5));
    // Clearing has to wait until the reply is known to be good. Done before the exchange, it would
    // wipe the caller's record on this refusal.
    Guarded r(sizeof(FiveAxisOverlap));
    EXPECT_EQ(cnc_rd5axovrlap(h, 1, static_cast<short>(sizeof(FiveAxisOverlap)), r.as<FiveAxisOverlap>()), 5);
    EXPECT_TRUE(r.untouched(0, r.buf.size()));
}

TEST_F(Handle3d, ClearSelectorsMapToSetAndKindAndUnknownOnesReturnFiveSilently) {
    unsigned short h = openWith();
    // Each pair is the (a1, a2) of one block, set number and kind. Selectors 1 to 5 address set 1
    // and 6 to 10 set 2. Within a set the kinds run 0, 1, 4, 2, 3, the same order in which the
    // pulse record takes its entries.
    struct Case {
        short selector;
        std::vector<std::pair<int32_t, int32_t>> blocks;
    } cases[] = {{-1, {{1, -1}, {2, -1}}}, {1, {{1, 0}}}, {2, {{1, 1}}}, {3, {{1, 4}}}, {4, {{1, 2}}},
                 {5, {{1, 3}}}, {6, {{2, 0}}}, {7, {{2, 1}}}, {8, {{2, 4}}}, {9, {{2, 2}}}, {10, {{2, 3}}}};
    for (const Case& c : cases) {
        ASSERT_EQ(cnc_clr3dplsmov(h, c.selector), 0) << c.selector;
        auto req = lastRequest(e);
        ASSERT_EQ(req.size(), c.blocks.size()) << c.selector;
        for (size_t i = 0; i < req.size(); ++i) {
            EXPECT_EQ(req[i].cmd, 276);
            EXPECT_EQ(req[i].a1, c.blocks[i].first) << c.selector;
            EXPECT_EQ(req[i].a2, c.blocks[i].second) << c.selector;
        }
    }
    // An earlier failure's details stay; no line, no exchange.
    e.pushCommandReply(276, refuse(5, 3, 4));
    // This refusal stores detail 3. The rejected selectors below also return 5, so only the
    // unchanged detail, log position and request count tell the two cases apart.
    EXPECT_EQ(cnc_clr3dplsmov(h, 1), 5);
    const size_t before = requestCount(e);
    const int mark = ringlog::nextSlot();
    for (short bad : {0, 11, -2, 32767}) EXPECT_EQ(cnc_clr3dplsmov(h, bad), 5) << bad;
    EXPECT_EQ(requestCount(e), before);
    EXPECT_EQ(ringlog::nextSlot(), mark);
    EXPECT_EQ(detail(h).detail1, 3);

    // With selector -1 only the first block's result counts.
    e.pushCommandReply(276, reply({}));
    e.pushCommandReply(276, refuse(5));
    EXPECT_EQ(cnc_clr3dplsmov(h, -1), 0);
}

TEST_F(Handle3d, FiveAxisPulseMaskAndOverlapCancel) {
    unsigned short h = openWith();
    // Axis n becomes bit n - 1, so axis 3 sends 4 and axis 8 sends 0x80. Axis -1 stands for all
    // eight bits.
    for (auto [axis, mask] : {std::pair<short, int32_t>{-1, 0xFF}, {1, 1}, {3, 4}, {8, 0x80}}) {
        ASSERT_EQ(cnc_clr5axpls(h, axis), 0) << axis;
        EXPECT_EQ(lastRequest(e)[0].cmd, 205);
        EXPECT_EQ(lastRequest(e)[0].a1, mask) << axis;
    }
    const size_t before = requestCount(e);
    for (short bad : {0, 9, -2}) {
        // Unlike an unknown selector of cnc_clr3dplsmov, a bad axis does write a log line, though
        // it is also rejected without an exchange.
        EXPECT_EQ(cnc_clr5axpls(h, bad), 3) << bad;
        EXPECT_TRUE(ringlog::contains(": cnc_clr5axpls(" + std::to_string(h) + " " + std::to_string(bad) + "): 3"))
            << bad;
    }
    EXPECT_EQ(requestCount(e), before);

    // The argument has no range check here: -5 reaches the controller as it is.
    ASSERT_EQ(cnc_canmovrlap(h, -5), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 63);
    EXPECT_EQ(lastRequest(e)[0].a1, -5);
    e.pushCommandReply(63, refuse(5, 2, 0));
    EXPECT_EQ(cnc_canmovrlap(h, 1), 5);
    EXPECT_EQ(detail(h).detail1, 2);
}
