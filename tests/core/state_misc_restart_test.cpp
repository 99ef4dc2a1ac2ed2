// Program restart information: seven blocks in one exchange, lists cut to their rooms,
// position lists bounded by the maximum axis count and the record; the restart search.
#include <gtest/gtest.h>

#include "state_misc_support.h"

using namespace statetest;
using namespace misctest;

namespace {

// Each test opens a handle against the emulator, fills the model under its lock or queues replies
// for single blocks, and then makes the restart call. The request that went out is compared block
// by block, and the caller's record is checked byte by byte inside a guarded buffer. Queued
// replies have to be in place before the call that takes them. The record keeps two kinds of data
// apart: counts, which report what the controller sent, and lists, which hold what fitted.
class Restart : public MiscTest {};

// Consecutive values make an expected element easy to work out: element i is from + i, so
// counting(200, 40) runs from 200 to 239 and a shifted copy shows at once.
std::vector<int32_t> counting(int32_t from, size_t n) {
    std::vector<int32_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(from + static_cast<int32_t>(i));
    return v;
}

}  // namespace

TEST_F(Restart, InfoListsAreCutToTheirRoomsAndCountTheReply) {
    {
        auto l = model.lock();
        // The sizes pick the cases: list 1 is longer than its room, list 3 is empty, and both
        // position lists hold 8 values against an axis count of 4.
        model.restartLists = {counting(100, 3), counting(200, 40), counting(300, 1), {}, counting(500, 2)};
        model.restartPositions[13] = counting(1300, 8);
        model.restartPositions[14] = counting(1400, 8);
    }
    unsigned short h = openWith(profile(3, 1, 4));   // a maximum axis count of 4
    Guarded g(sizeof(RestartInfoRecord));
    ASSERT_EQ(cnc_rdprstrinfo(h, g.as<RestartInfoRecord>()), 0);
    auto req = lastRequest(e);
    EXPECT_EQ(commands(req), (std::vector<uint16_t>{67, 67, 67, 67, 67, 38, 38}));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(req[i].a1, i);
    EXPECT_EQ(req[5].a1, 13);
    EXPECT_EQ(req[5].a2, -1);
    EXPECT_EQ(req[6].a1, 14);
    EXPECT_EQ(req[6].a2, -1);

    const RestartInfoRecord& r = *g.as<RestartInfoRecord>();
    EXPECT_TRUE(g.untouched(0, 4));
    EXPECT_TRUE(g.untouched(14, 16));
    // The counts are not cut with the lists. List 1 reports 40 though 35 values are stored, so a
    // reader of the record must bound its loop by the room and not by the count.
    const int16_t counts[5] = {3, 40, 1, 0, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.count[i], counts[i]) << i;
    EXPECT_EQ(r.list0[0], 100);
    EXPECT_EQ(r.list1[0], 200);
    EXPECT_EQ(r.list1[34], 234) << "35 of the 40";
    EXPECT_EQ(r.list2[0], 300);
    EXPECT_TRUE(g.untouched(164, 172)) << "list 2's second value and the empty list 3";
    EXPECT_EQ(r.list4[0], 500);
    for (int k = 0; k < 4; ++k) {
        // Four of the eight values are kept per type. The first list fills bytes 176 to 191, so
        // the second begins at 176 + 4 * 4 = 192.
        EXPECT_EQ(i32At(g, 176 + 4 * k), 1300 + k);
        EXPECT_EQ(i32At(g, 192 + 4 * k), 1400 + k) << "type 14 from offset 192";
    }
    EXPECT_TRUE(g.untouched(208, g.buf.size()));

    Guarded b(sizeof(RestartPositions));
    {
        auto l = model.lock();
        model.restartPositions[15] = counting(1500, 2);
        model.restartPositions[16] = counting(1600, 9);
    }
    ASSERT_EQ(cnc_rdbrstrinfo(h, b.as<RestartPositions>()), 0);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{38, 38}));
    EXPECT_EQ(lastRequest(e)[0].a1, 15);
    EXPECT_EQ(lastRequest(e)[1].a1, 16);
    // The second list follows the values that came for the first, not a fixed slot: type 15 gives
    // two values, so type 16 starts at index 2 and its nine values are cut to four.
    const int32_t want[] = {1500, 1501, 1600, 1601, 1602, 1603};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b.as<RestartPositions>()->value[i], want[i]) << i;
    // Six values of 4 bytes end at offset 24.
    EXPECT_TRUE(b.untouched(24, b.buf.size()));
}

TEST_F(Restart, PositionListsNeverRunPastTheRecord) {
    {
        auto l = model.lock();
        model.restartLists[1] = counting(0, 100);
        for (int32_t t : {13, 14, 15, 16}) model.restartPositions[t] = counting(t * 100, 60);
    }
    // A maximum axis count above what the record holds.
    unsigned short h = openWith(profile(3, 1, 40));
    Guarded g(sizeof(RestartInfoRecord));
    ASSERT_EQ(cnc_rdprstrinfo(h, g.as<RestartInfoRecord>()), 0);
    EXPECT_EQ(g.as<RestartInfoRecord>()->count[1], 100);
    // The axis count of 40 is lowered to TELMA_MAX_AXIS, so the second list starts at that index.
    EXPECT_EQ(g.as<RestartInfoRecord>()->positions[TELMA_MAX_AXIS], 1400);
    EXPECT_TRUE(g.guardIntact());
    Guarded b(sizeof(RestartPositions));
    ASSERT_EQ(cnc_rdbrstrinfo(h, b.as<RestartPositions>()), 0);
    // The last slot of the record holds the last value kept of type 16, which shows that both
    // lists are filled up to the bound and no further.
    EXPECT_EQ(b.as<RestartPositions>()->value[2 * TELMA_MAX_AXIS - 1], 1600 + TELMA_MAX_AXIS - 1);
    EXPECT_TRUE(b.guardIntact());
}

TEST_F(Restart, ARefusedBlockFailsWithTheListsBeforeItWritten) {
    unsigned short h = openWith();
    e.pushCommandReply(67, words32({11}));
    e.pushCommandReply(67, words32({21, 22}));
    // Third of the five list blocks: lists 0 and 1 are already stored when the refusal ends the
    // call with code 5.
    e.pushCommandReply(67, refuse(5, 6, 7));
    Guarded g(sizeof(RestartInfoRecord));
    EXPECT_EQ(cnc_rdprstrinfo(h, g.as<RestartInfoRecord>()), 5);
    EXPECT_EQ(detail(h).detail1, 6);
    EXPECT_TRUE(ringlog::contains(": cnc_rdprstrinfo(" + std::to_string(h) + " "));
    const RestartInfoRecord& r = *g.as<RestartInfoRecord>();
    EXPECT_EQ(r.count[0], 1);
    EXPECT_EQ(r.count[1], 2);
    EXPECT_EQ(r.list1[1], 22);
    EXPECT_TRUE(g.untouched(8, 14)) << "the later counts";
    EXPECT_TRUE(g.untouched(160, g.buf.size())) << "the later lists";

    e.pushCommandReply(38, reply({}));
    e.pushCommandReply(38, refuse(4));
    Guarded b(sizeof(RestartPositions));
    EXPECT_EQ(cnc_rdbrstrinfo(h, b.as<RestartPositions>()), 4);
    // The empty first block succeeds with nothing to store, and the refusal of the second ends the
    // call before its list is copied.
    EXPECT_TRUE(b.untouched(0, b.buf.size())) << "the first list was empty";
}

TEST_F(Restart, SearchSendsValueThreeFirstAndTheShortFormLogsUnderTheLongOne) {
    unsigned short h = openWith();
    ASSERT_EQ(cnc_rstrseqsrch2(h, 1000, -2, 3, -4, 0x7FFFFFFF), 0);
    auto req = lastRequest(e);
    EXPECT_EQ(req[0].cmd, 68);
    // The third and fourth arguments travel as the block's own arguments. The data carries the
    // fifth argument first, then the first two: 0x7FFFFFFF, 1000, -2.
    EXPECT_EQ(req[0].a1, 3);
    EXPECT_EQ(req[0].a2, -4);
    ASSERT_EQ(req[0].data.size(), 12u);
    EXPECT_EQ(be32(req[0].data, 0), 0x7FFFFFFF);
    EXPECT_EQ(be32(req[0].data, 4), 1000);
    EXPECT_EQ(be32(req[0].data, 8), -2);

    ASSERT_EQ(cnc_rstrseqsrch(h, 5, 6, 1, 2), 0);
    req = lastRequest(e);
    ASSERT_EQ(req[0].data.size(), 12u);
    // The short form has no fifth argument and sends 0 in its place.
    EXPECT_EQ(be32(req[0].data, 0), 0);
    EXPECT_EQ(be32(req[0].data, 4), 5);
    EXPECT_EQ(be32(req[0].data, 8), 6);

    e.pushCommandReply(68, refuse(5, 3, 0));
    EXPECT_EQ(cnc_rstrseqsrch(h, 5, 6, 1, 2), 5);
    EXPECT_TRUE(ringlog::contains(": cnc_rstrseqsrch2(" + std::to_string(h) + " 5 6 1 2 0): 5"));
    // The opening bracket matters: without it the text would also match the name ending in 2.
    EXPECT_FALSE(ringlog::contains(": cnc_rstrseqsrch(" + std::to_string(h)));
    EXPECT_EQ(cnc_rstrseqsrch(0x1234, 0, 0, 0, 0), -8);
}
