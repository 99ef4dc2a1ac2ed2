// Maintenance item lists: chunked reads that end on a later refusal or a short chunk, never
// more items than the caller's count, and chunked writes that must all be taken.
#include <gtest/gtest.h>

#include "state_misc_support.h"

using namespace statetest;
using namespace misctest;

namespace {

// The helpers look at the emulator's side, so the tests can check how a list was split as well as
// what came back.
class Maint : public MiscTest {
protected:
    // The (start, count) of each request of that command since `from`.
    std::vector<std::pair<int32_t, int32_t>> chunks(uint16_t cmd, size_t from = 0) const {
        // The index `from` counts requests, not blocks. Taking it from receivedCount() just before
        // a call keeps earlier traffic out of the result.
        std::vector<std::pair<int32_t, int32_t>> v;
        auto rs = e.received();
        for (size_t i = from; i < rs.size(); ++i)
            for (auto& b : rs[i].blocks)
                if (b.cmd == cmd) v.emplace_back(b.a1, b.a2);
        return v;
    }
    // Takes the model lock itself and replaces the whole list. Byte b of item i is i * 7 + b
    // modulo 256, so a shifted or swapped item is noticed.
    void items(std::vector<std::vector<uint8_t>>& list, size_t n, size_t size) {
        auto l = model.lock();
        list.clear();
        for (size_t i = 0; i < n; ++i) {
            std::vector<uint8_t> item(size);
            for (size_t b = 0; b < size; ++b) item[b] = static_cast<uint8_t>(i * 7 + b);
            list.push_back(item);
        }
    }
    using Chunks = std::vector<std::pair<int32_t, int32_t>>;
};

}  // namespace

TEST_F(Maint, ItemsWithCountersReadInChunksOfSeventeen) {
    unsigned short h = openWith();
    items(model.exItems, 60, 80);
    Guarded g(40 * sizeof(MaintItemEx));
    short count = 40;
    const size_t from = e.receivedCount();
    // Forty items from number 5 split into 17, 17 and 6, and each start is the previous one plus
    // 17.
    ASSERT_EQ(cnc_rdpm_item(h, 5, &count, g.as<MaintItemEx>()), 0);
    EXPECT_EQ(count, 40);
    EXPECT_EQ(chunks(190, from), (Chunks{{5, 17}, {22, 17}, {39, 6}}));
    // Item 5 + 39 = 44 (model index 43) is the last.
    const MaintItemEx& last = g.as<MaintItemEx>()[39];
    // Item numbers start at 1, so number 44 is index 43. Its first byte is 43 * 7 = 301, which
    // wraps to 45.
    EXPECT_EQ(last.item[0], static_cast<uint8_t>(43 * 7));
    EXPECT_EQ(last.item[61], static_cast<uint8_t>(43 * 7 + 61));
    EXPECT_TRUE(g.untouched(39 * 80 + 62, 39 * 80 + 64)) << "bytes 62-63 are left";
    std::vector<uint8_t> wire;
    {
        auto l = model.lock();
        wire = model.exItems[43];
    }
    // An item is 80 bytes on the wire: 62 bytes of data, 2 spare bytes, then four counters at 64,
    // 68, 72 and 76. The counters are converted from big-endian, while the data bytes are copied
    // as they are.
    EXPECT_EQ(last.counter[0], be32(wire, 64)) << "counters from big-endian";
    EXPECT_EQ(last.counter[3], be32(wire, 76));
    EXPECT_TRUE(g.guardIntact());

    // A short second chunk of 10 stops the read with 27.
    items(model.exItems, 27, 80);
    count = 40;
    const size_t from2 = e.receivedCount();
    // The second chunk still asks for 17, but only items 18 to 27 exist. Getting fewer than asked
    // for ends the read, so no third request follows.
    ASSERT_EQ(cnc_rdpm_item(h, 1, &count, g.as<MaintItemEx>()), 0);
    EXPECT_EQ(count, 27);
    EXPECT_EQ(chunks(190, from2), (Chunks{{1, 17}, {18, 17}}));
}

TEST_F(Maint, ALaterRefusalWithThreeEndsTheReadAndAFirstOneFailsIt) {
    unsigned short h = openWith();
    items(model.cncItems, 23, 62);
    struct Reader {
        const char* name;
        uint16_t cmd;
        std::vector<std::vector<uint8_t>>* list;
        short (*call)(unsigned short, short, short*, MaintItem*);
    } readers[] = {{"rdpm_cncitem", 211, &model.cncItems, &cnc_rdpm_cncitem},
                   {"rdpm_mcnitem", 188, &model.machineItems, &cnc_rdpm_mcnitem}};
    for (const Reader& r : readers) {
        // 23 items fill the first chunk exactly, so it gives no sign that the list has ended. Only
        // the refusal of the second request does.
        items(*r.list, 23, 62);
        Guarded g(30 * sizeof(MaintItem));
        short count = 30;
        const size_t from = e.receivedCount();
        ASSERT_EQ(r.call(h, 1, &count, g.as<MaintItem>()), 0) << r.name;
        EXPECT_EQ(count, 23) << r.name << ": the second chunk is refused with 3";
        // Items of 62 bytes go 23 to a chunk, and the second request asks for the 7 that are left
        // of 30.
        EXPECT_EQ(chunks(r.cmd, from), (Chunks{{1, 23}, {24, 7}})) << r.name;
        EXPECT_EQ(g.as<MaintItem>()[22].item[1], static_cast<uint8_t>(22 * 7 + 1));
        EXPECT_TRUE(g.untouched(23 * 62, g.buf.size())) << r.name;

        count = 5;
        // Item 100 lies beyond the 23 in the model, so nothing has been read when the 3 arrives.
        // The call then returns it and leaves the caller's count alone.
        EXPECT_EQ(r.call(h, 100, &count, g.as<MaintItem>()), 3) << r.name << ": the first chunk refused";
        EXPECT_EQ(count, 5);
        EXPECT_TRUE(ringlog::contains(std::string(": cnc_") + r.name + "(" + std::to_string(h) + " 100 "));
    }
    // Another refusal on a later chunk fails the call.
    e.pushCommandReply(211, reply(std::vector<uint8_t>(23 * 62, 1)));
    e.pushCommandReply(211, refuse(5, 2, 0));
    short count = 30;
    std::vector<MaintItem> out(30);
    EXPECT_EQ(cnc_rdpm_cncitem(h, 1, &count, out.data()), 5);
    // The count is stored on success only. After this failure it still says 30, although a chunk
    // of 23 had already arrived.
    EXPECT_EQ(count, 30);
}

TEST_F(Maint, NeverMoreItemsThanTheCallersCount) {
    unsigned short h = openWith();
    const size_t before = requestCount(e);
    for (short bad : {0, -1}) {
        short count = bad;
        MaintItem one;
        // A count of zero or less is rejected with 2 before anything is sent, and so is a null
        // count pointer below.
        EXPECT_EQ(cnc_rdpm_cncitem(h, 1, &count, &one), 2);
        EXPECT_EQ(count, bad);
        EXPECT_EQ(cnc_wrpm_mcnitem(h, 1, bad, &one), 2);
    }
    EXPECT_EQ(cnc_rdpm_item(h, 1, nullptr, nullptr), 2);
    EXPECT_EQ(requestCount(e), before);

    // A controller that answers with more items than asked for.
    e.pushCommandReply(188, reply(std::vector<uint8_t>(40 * 62, 0x33)));
    Guarded g(5 * sizeof(MaintItem));
    short count = 5;
    // The number of items copied must be limited by what is left of the caller's count, not by the
    // reply's size: 40 arrive and 5 are kept.
    ASSERT_EQ(cnc_rdpm_mcnitem(h, 1, &count, g.as<MaintItem>()), 0);
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(g.guardIntact());
    e.pushCommandReply(190, reply(std::vector<uint8_t>(20 * 80 + 40, 0x44)));
    Guarded x(3 * sizeof(MaintItemEx));
    count = 3;
    ASSERT_EQ(cnc_rdpm_item(h, 1, &count, x.as<MaintItemEx>()), 0);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(x.guardIntact());

    // A partial item at the end of a reply is not an item.
    e.pushCommandReply(211, reply(std::vector<uint8_t>(2 * 62 + 61, 0x55)));
    Guarded p(10 * sizeof(MaintItem));
    count = 10;
    // The reply has 185 bytes, and 185 / 62 is 2 in whole items. The 61 bytes behind them must not
    // reach the caller's buffer.
    ASSERT_EQ(cnc_rdpm_cncitem(h, 1, &count, p.as<MaintItem>()), 0);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(p.untouched(2 * 62, p.buf.size()));
}

TEST_F(Maint, WritersSendChunksOfTheirLimitAndFailOnAnyRefusal) {
    unsigned short h = openWith();
    std::vector<MaintItem> mi(50);
    for (size_t i = 0; i < mi.size(); ++i) std::memset(mi[i].item, static_cast<int>(i + 1), sizeof mi[i].item);
    size_t from = e.receivedCount();
    ASSERT_EQ(cnc_wrpm_mcnitem(h, 3, 50, mi.data()), 0);
    // The writer puts 22 items in a chunk, one fewer than the reader, so 50 items from number 3 go
    // as 22, 22 and 6. The second argument of the request stays 0, and the data size alone carries
    // the number of items.
    EXPECT_EQ(chunks(189, from), (Chunks{{3, 0}, {25, 0}, {47, 0}}));
    auto rs = e.received();
    EXPECT_EQ(rs.back().blocks[0].data.size(), 6u * 62);
    {
        auto l = model.lock();
        // Writing 50 items from number 3 ends at number 52, which is index 51. It holds the fill
        // value 50 of the last source item.
        ASSERT_GE(model.machineItems.size(), 52u);
        EXPECT_EQ(model.machineItems[2][0], 1);
        EXPECT_EQ(model.machineItems[51][61], 50);
    }

    std::vector<MaintItemEx> ex(20);
    for (size_t i = 0; i < ex.size(); ++i) {
        // The spare bytes get a nonzero fill on purpose, because the writer must send them as
        // zeros and not copy the caller's bytes.
        std::memset(&ex[i], static_cast<int>(0x10 + i), sizeof ex[i]);   // bytes 62-63 too
        for (int c = 0; c < 4; ++c) ex[i].counter[c] = static_cast<int32_t>(i * 100 + c) - 50;
    }
    from = e.receivedCount();
    ASSERT_EQ(cnc_wrpm_item(h, 1, 9, 20, ex.data()), 0);
    // The 9 is the caller's third argument. It is repeated unchanged in each chunk while the start
    // moves on by 17.
    EXPECT_EQ(chunks(191, from), (Chunks{{1, 9}, {18, 9}}));
    rs = e.received();
    const auto& data = rs.back().blocks[0].data;
    ASSERT_EQ(data.size(), 3u * 80);
    // The last chunk carries source items 17 to 19, so its first byte is 0x10 + 17 and its first
    // counter is 1650.
    EXPECT_EQ(data[0], 0x10 + 17);
    EXPECT_EQ(data[62], 0);
    EXPECT_EQ(data[63], 0);
    EXPECT_EQ(be32(data, 64), 17 * 100 - 50);
    EXPECT_EQ(be32(data, 2 * 80 + 76), 19 * 100 + 3 - 50);

    // A writer has no early end: a refusal with 3 on a later chunk fails it.
    e.pushCommandReply(189, reply({}));
    e.pushCommandReply(189, refuse(3, 1, 0));
    from = e.receivedCount();
    // Thirty items need two chunks of 22 and 8. The first is accepted and the second refused with
    // 3, which would merely end a read but here becomes the call's result.
    EXPECT_EQ(cnc_wrpm_mcnitem(h, 1, 30, mi.data()), 3);
    EXPECT_EQ(chunks(189, from).size(), 2u);
    EXPECT_TRUE(ringlog::contains(": cnc_wrpm_mcnitem(" + std::to_string(h) + " 1 30 "));
}
