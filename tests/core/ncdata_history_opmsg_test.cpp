// Operator-message history: recording, information, count, the two entry forms with their
// continuation rules and bounds, and clearing by protocol.
#include "ncdata_history_support.h"

using namespace histtest;
using emu::HistoryModel;

namespace {
// Plain alias of HistoryTest that gives these tests their own suite name. The tests fill the model
// with setMessages, call a function and compare the request blocks from sent() with the caller's
// buffer. sent() lists everything since the last clearReceived, so a second check of request
// counts in one test has to clear first.
class MessageHistoryTest : public HistoryTest {};
}  // namespace

TEST_F(MessageHistoryTest, OneRequestFunctions) {
    start();
    m.setMessages(9);
    EXPECT_EQ(cnc_startomhis(h), 0);
    EXPECT_EQ(cnc_stopomhis(h), 0);
    OperatorMessageHistoryInfo info{};
    ASSERT_EQ(cnc_rdomhisinfo(h, &info), 0);
    EXPECT_EQ(info.info[0], 1);
    EXPECT_EQ(info.info[1], 2);
    EXPECT_EQ(info.info[2], 3);
    unsigned short n = 0;
    ASSERT_EQ(cnc_rdomhisno(h, &n), 0);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(cnc_clearomhis(h), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].cmd, 113);
    EXPECT_EQ(s[1].cmd, 112);
    EXPECT_EQ(s[2].cmd, 114);
    EXPECT_EQ(s[3].cmd, 436);
    EXPECT_EQ(s[4].cmd, 116);
    EXPECT_EQ(s[4].a1, 2) << "protocol 3";
    // restart drops the handle and sockets and opens again with version 2. The same clear call
    // then carries argument 0 where protocol 3 had 2.
    restart(Layout::Old);
    EXPECT_EQ(cnc_clearomhis(h), 0);
    EXPECT_EQ(sent().back().a1, 0);
}

TEST_F(MessageHistoryTest, EntriesAfterANumber) {
    start();
    m.setMessages(30);
    unsigned short count = 0;
    Guarded z(270);
    // A count of 0 is refused with 2 before anything goes out.
    EXPECT_EQ(cnc_rdomhistry(h, 0, &count, z.as<OperatorMessageHistoryRecord>()), 2);
    EXPECT_TRUE(sent().empty());

    // after 0, count 12: (1, 5), (6, 10), (11, 12); the records hold exactly 12.
    count = 12;
    // Sized to the byte for 12 records of 270, so a write behind the last requested record would
    // show in intact().
    Guarded g(12 * 270);
    ASSERT_EQ(cnc_rdomhistry(h, 0, &count, g.as<OperatorMessageHistoryRecord>()), 0);
    EXPECT_EQ(count, 12);
    EXPECT_TRUE(g.intact());
    auto s = sent();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].a1, 1);
    EXPECT_EQ(s[0].a2, 5);
    EXPECT_EQ(s[2].a1, 11);
    EXPECT_EQ(s[2].a2, 12);
    // Entry 12 is the twelfth record, at 11 * 270 = 2970. Its 32-bit wire number is cut to 16
    // bits.
    const std::uint8_t* r = g.buf.data() + 11 * 270;
    const auto w = HistoryModel::messageEntry(12);
    EXPECT_EQ(u16(r, 0), static_cast<std::uint16_t>(be32(w, 0)));
    EXPECT_EQ(u16(r, 2), 24) << "stamp word 1 modulo 100";
    EXPECT_EQ(u16(r, 4), 5);
    EXPECT_EQ(u16(r, 12), 56);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 14)), "MESSAGE 12");

    // Past the end: the records there are; a reply of more entries than asked stores the batch.
    count = 10;
    e.clearReceived();
    // Of 30 entries only 26 to 30 lie behind number 25, so the count goes from 10 down to 5.
    ASSERT_EQ(cnc_rdomhistry(h, 25, &count, g.as<OperatorMessageHistoryRecord>()), 0);
    EXPECT_EQ(count, 5);
    std::vector<std::uint8_t> many;
    for (int i = 1; i <= 5; ++i) {
        auto x = HistoryModel::messageEntry(i);
        many.insert(many.end(), x.begin(), x.end());
    }
    // Five entries are queued against a count of 2. The two-record buffer shows that the surplus
    // is dropped.
    reply(115, many);
    count = 2;
    Guarded two(2 * 270);
    ASSERT_EQ(cnc_rdomhistry(h, 0, &count, two.as<OperatorMessageHistoryRecord>()), 0);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(two.intact());

    // A later failure keeps the count as given.
    reply(115, many);
    // Queued replies are used in order: the first request gets five entries, the second gets this
    // refusal with 5. The count stays 8 and does not drop to the five already read.
    refuse(115, 5, 3, 0);
    count = 8;
    EXPECT_EQ(cnc_rdomhistry(h, 0, &count, g.as<OperatorMessageHistoryRecord>()), 5);
    EXPECT_EQ(count, 8);
    EXPECT_TRUE(ringlog::contains(": cnc_rdomhistry(" + std::to_string(h) + " 0 8 "));
}

TEST_F(MessageHistoryTest, SecondFormFollowsTheReplyHead) {
    start();
    m.setMessages(30);
    // Entries 3 to 20 are 18 records of 272 bytes behind a four-byte head that holds the first and
    // last number.
    Guarded g(4 + 18 * 272);
    ASSERT_EQ(cnc_rdomhistry2(h, 3, 20, static_cast<unsigned short>(g.n), g.as<OperatorMessageHistory2>()), 0);
    EXPECT_TRUE(g.intact());
    EXPECT_EQ(u16(g.buf.data(), 0), 3);
    EXPECT_EQ(u16(g.buf.data(), 2), 20);
    auto s = sent();
    // Eighteen entries in batches of five make 3 to 7, 8 to 12, 13 to 17 and 18 to 20.
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ((std::vector<std::int32_t>{s[0].a1, s[0].a2, s[0].a3, s[0].a4}), (std::vector<std::int32_t>{3, 7, 5, 1}));
    const std::uint8_t* r = g.buf.data() + 4 + 17 * 272;
    const auto w = HistoryModel::messageEntry2(20);
    // All eight words are copied as they are, without the modulo 100 of the first form. The text
    // follows at byte 16.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(u16(r, 2 * static_cast<size_t>(k)), be16(w, 2 * static_cast<size_t>(k)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 16)), "MESSAGE2 20");

    // A head naming entry 9 after 5 entries: the next request is (10, 14).
    auto batch = [](int from, int headLast) {
        // The head's last number is given apart from the entries, so that it can contradict them.
        emu::Be be;
        be.u16(0).u16(static_cast<std::uint16_t>(headLast));
        for (int i = from; i < from + 5; ++i) be.bytes(HistoryModel::messageEntry2(i));
        return be.b;
    };
    e.clearReceived();
    reply(437, batch(3, 9));
    ASSERT_EQ(cnc_rdomhistry2(h, 3, 20, static_cast<unsigned short>(g.n), g.as<OperatorMessageHistory2>()), 0);
    s = sent();
    // Only the second request matters here: it starts at 9 + 1, not behind entry 7, the last one
    // received.
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[1].a1, 10);
    EXPECT_EQ(s[1].a2, 14);

    // A head that does not move on ends the read with what was stored.
    e.clearReceived();
    reply(437, batch(3, 2));
    // The request began at 3 and the head names 2, so going on from there would ask for entry 3
    // again. The call still succeeds, and the caller's last number is 3 + 5 - 1 = 7.
    ASSERT_EQ(cnc_rdomhistry2(h, 3, 20, static_cast<unsigned short>(g.n), g.as<OperatorMessageHistory2>()), 0);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(u16(g.buf.data(), 2), 7);

    // The records stop at the caller's length: entries past it fail with 2, the earlier stay.
    e.clearReceived();
    // There is room for seven records. Entries 1 to 5 fit, but the next batch of five does not and
    // is dropped whole, so the sixth record stays untouched. The head keeps its fill pattern too,
    // since this failure leaves it unwritten.
    Guarded small(4 + 7 * 272);
    EXPECT_EQ(cnc_rdomhistry2(h, 1, 10, static_cast<unsigned short>(small.n), small.as<OperatorMessageHistory2>()), 2);
    EXPECT_TRUE(small.intact());
    EXPECT_EQ(u16(small.buf.data(), 0), 0xA5A5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(small.buf.data() + 4 + 4 * 272 + 16)), "MESSAGE2 5");
    EXPECT_EQ(u8(small.buf.data(), 4 + 5 * 272), 0xA5);
    EXPECT_EQ(cnc_rdomhistry2(h, 4, 3, 2000, small.as<OperatorMessageHistory2>()), 3);
    EXPECT_TRUE(ringlog::contains(": cnc_rdomhistry2(" + std::to_string(h) + " 4 3 2000): 3 0 0"));
}
