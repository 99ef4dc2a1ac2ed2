// The memory block (plain and by units), its parameters by number and the EDM memory:
// chunks, checks, short and empty replies, and the caller's bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/unexported.h"
#include "model_state_blocks.h"
#include "state_support.h"
#include "support/corefixture.h"

namespace {

using statetest::Guarded;

// Each byte is i * 7 + seed, cut to 8 bits: pattern(3, 1) is 1, 8, 15. The sequence repeats after
// 256 bytes, and neither 1420 nor 1432 is a multiple of that, so a chunk put in another's place
// shows up.
std::vector<uint8_t> pattern(size_t n, int seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed);
    return v;
}

// Copies the value out instead of casting the pointer, so off needs no alignment. The result is in
// the host's byte order, and off plus the size of T must stay inside the buffer.
template <class T> T at(const Guarded& g, size_t off) {
    T v;
    std::memcpy(&v, g.buf.data() + off, sizeof v);
    return v;
}

// The base opens the handle h against the emulator e, with the model m answering. Tests prepare
// the model's state, make a library call, then check the caller's buffer and the blocks that e
// received.
class StateBlocks : public OpenedTest<emu::BlockModel> {
protected:
    // Use this only while m.lock() is held, since the emulator answers from the same state on
    // other threads. The tests end the lock's scope before the next library call.
    emu::BlockState& st() { return m.state(); }
};

TEST_F(StateBlocks, BlockWritesGoIn1420AndReadsIn1432ByteChunks) {
    const auto data = pattern(3000, 1);
    ASSERT_EQ(cnc_wrcbmem(h, 100, 3000, data.data()), 0);
    // The blocks the emulator received for this command, in order. 3000 bytes split into 1420 +
    // 1420 + 160, so the offsets run 100, 1520, 2940.
    auto w = e.blocksOf(210);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].a1, 100);
    EXPECT_EQ(w[1].a1, 1520);
    EXPECT_EQ(w[2].a1, 2940);
    EXPECT_EQ(w[0].data.size(), 1420u);
    EXPECT_EQ(w[2].data.size(), 160u);
    // A write block carries no length in a2; the size of its data tells it.
    for (const auto& b : w) EXPECT_EQ(b.a2, 0);
    {
        auto l = m.lock();
        EXPECT_TRUE(std::equal(data.begin(), data.end(), st().block.begin() + 100));
    }

    Guarded out(3000);
    ASSERT_EQ(cnc_rdcbmem(h, 100, 3000, out.data()), 0);
    auto r = e.blocksOf(209);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].a1, 100);
    // A read has to name its length, because its request carries no data. The last of the three
    // asks for 3000 - 2 * 1432 = 136 bytes.
    EXPECT_EQ(r[0].a2, 1432);
    EXPECT_EQ(r[1].a1, 1532);
    EXPECT_EQ(r[2].a1, 2964);
    EXPECT_EQ(r[2].a2, 136);
    EXPECT_EQ(std::memcmp(out.data(), data.data(), 3000), 0);
    EXPECT_TRUE(out.guardIntact());
}

TEST_F(StateBlocks, AShortReplyMakesTheNextChunkStartBehindWhatCame) {
    {
        auto l = m.lock();
        st().block = pattern(8192, 3);
        // The model now sends at most 1000 bytes, fewer than the 1432 a chunk asks for. The second
        // request must go by what arrived, from offset 1000 with 1000 bytes left, or the result
        // would have a gap.
        st().mostPerReply = 1000;
    }
    Guarded out(2000);
    ASSERT_EQ(cnc_rdcbmem(h, 0, 2000, out.data()), 0);
    auto r = e.blocksOf(209);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].a1, 1000);
    EXPECT_EQ(r[1].a2, 1000);
    const auto want = pattern(2000, 3);
    EXPECT_EQ(std::memcmp(out.data(), want.data(), 2000), 0);
    EXPECT_TRUE(out.guardIntact());
}

TEST_F(StateBlocks, RangeChecksComeBeforeAnyExchange) {
    uint8_t buf[8] = {};
    // A negative offset gives 3 and is checked before the length, as {-1, 0, 3} shows. A length of
    // zero, below zero or above 4096 gives 2.
    struct Case { int32_t offset, length; short code; } cases[] = {{-1, 8, 3}, {0, 0, 2}, {0, -4, 2}, {0, 4097, 2}, {-1, 0, 3}};
    const size_t before = e.receivedCount();
    for (const auto& c : cases) {
        EXPECT_EQ(cnc_rdcbmem(h, c.offset, c.length, buf), c.code) << c.offset << " " << c.length;
        EXPECT_EQ(cnc_wrcbmem(h, c.offset, c.length, buf), c.code) << c.offset << " " << c.length;
        EXPECT_EQ(cnc_rdcbmem2(h, 1, c.offset, c.length, buf), c.code) << c.offset << " " << c.length;
        EXPECT_EQ(cnc_wrcbmem2(h, 1, c.offset, c.length, buf), c.code) << c.offset << " " << c.length;
    }
    // Types without a unit, and lengths that are no whole number of units.
    EXPECT_EQ(cnc_rdcbmem2(h, 3, 0, 8, buf), 4);
    EXPECT_EQ(cnc_wrcbmem2(h, 199, 0, 8, buf), 4);
    EXPECT_EQ(cnc_rdcbmem2(h, -1, 0, 8, buf), 4);
    // Type 101 has units of 2 bytes and type 2 units of 4, so lengths of 5 and 6 leave a part of a
    // unit over.
    EXPECT_EQ(cnc_rdcbmem2(h, 101, 0, 5, buf), 2);
    EXPECT_EQ(cnc_wrcbmem2(h, 2, 0, 6, buf), 2);
    EXPECT_EQ(e.receivedCount(), before);

    // 4096 is the largest length accepted, and it takes three chunks: 1432 + 1432 + 1232.
    std::vector<uint8_t> whole(4096);
    EXPECT_EQ(cnc_rdcbmem(h, 0, 4096, whole.data()), 0);
    EXPECT_EQ(e.blocksOf(209).size(), 3u);
}

TEST_F(StateBlocks, AnEmptyReplyWhileBytesAreLeftFailsWithFiveAndARefusalWithItsCode) {
    {
        auto l = m.lock();
        st().block = pattern(8192, 5);
    }
    // The first reply is full and the second empty, with 568 bytes still due. The read stops there
    // without asking again, and the bytes already stored stay in the caller's buffer.
    e.pushCommandReply(209, emu::dataResp(std::vector<uint8_t>(1432, 0x33)));
    e.pushCommandReply(209, emu::dataResp());
    Guarded out(2000);
    EXPECT_EQ(cnc_rdcbmem(h, 0, 2000, out.data()), 5);
    EXPECT_EQ(e.blocksOf(209).size(), 2u);
    EXPECT_EQ(out.buf[1431], 0x33);
    EXPECT_TRUE(out.untouched(1432, 2000));
    EXPECT_TRUE(out.guardIntact());

    // The first argument of refusal() becomes the result of the call.
    e.pushCommandReply(563, emu::refusal(7, 1, 2));
    EXPECT_EQ(cnc_rdcbmem2(h, 0, 0, 10, out.data()), 7);
    e.pushCommandReply(210, emu::refusal(6));
    EXPECT_EQ(cnc_wrcbmem(h, 0, 10, out.data()), 6);
}

TEST_F(StateBlocks, UnitAwareFormsConvertUnitsByTheTypesLastTwoDigits) {
    const uint16_t words[3] = {0x0102, 0xA0B0, 0x7FFF};
    // Offset and length are in bytes even in the forms with units: 6 bytes are three 16-bit words.
    // They travel with the high byte first, whatever the host's order.
    ASSERT_EQ(cnc_wrcbmem2(h, 101, 4, 6, words), 0);
    auto w = e.blocksOf(564);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].a1, 101);
    EXPECT_EQ(w[0].a2, 4);
    EXPECT_EQ(w[0].data, (std::vector<uint8_t>{0x01, 0x02, 0xA0, 0xB0, 0x7F, 0xFF}));

    Guarded back(6);
    ASSERT_EQ(cnc_rdcbmem2(h, 101, 4, 6, back.data()), 0);
    auto r = e.blocksOf(563);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].a1, 101);
    EXPECT_EQ(r[0].a2, 4);
    EXPECT_EQ(r[0].a3, 6);
    EXPECT_EQ(std::memcmp(back.data(), words, 6), 0);
    EXPECT_TRUE(back.guardIntact());

    // 32-bit units: 1420 bytes a write are 355 units; a reply of a partial unit stores only whole ones.
    std::vector<uint32_t> longs(400);
    // Puts the index in the top byte and a fixed 0x0203 below, so swapped or shifted units can be
    // told apart. From index 256 on the unsigned product wraps, which is well defined.
    for (size_t i = 0; i < longs.size(); ++i) longs[i] = 0x01000000u * static_cast<uint32_t>(i) + 0x0203;
    ASSERT_EQ(cnc_wrcbmem2(h, 2, 0, 1600, longs.data()), 0);
    w = e.blocksOf(564);
    // blocksOf() still holds the earlier request for this command at index 0, so the two chunks of
    // this write, 1420 + 180 bytes, are at 1 and 2.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[1].data.size(), 1420u);
    EXPECT_EQ(w[2].a2, 1420);
    EXPECT_EQ(w[2].data.size(), 180u);
    // Six bytes hold one whole 4-byte unit. The two left over are dropped, and the next request
    // starts at offset 4 and fetches that unit again from the model.
    e.pushCommandReply(563, emu::dataResp({0, 0, 2, 3, 9, 9}));
    Guarded two(8);
    EXPECT_EQ(cnc_rdcbmem2(h, 2, 0, 8, two.data()), 0);
    EXPECT_EQ(at<uint32_t>(two, 0), 0x0203u);
    EXPECT_EQ(at<uint32_t>(two, 4), 0x01000203u);
    EXPECT_EQ(e.blocksOf(563).back().a2, 4);
    EXPECT_TRUE(two.guardIntact());
}

// ---- Block parameters ----

std::vector<uint8_t> be32Values(std::initializer_list<int32_t> vs) {
    emu::Be be;
    for (int32_t v : vs) be.i32(v);
    return be.b;
}

TEST_F(StateBlocks, ParameterReadAsksTheLayoutThenChunksAndPacksTheItems) {
    {
        auto l = m.lock();
        st().paramType = 3;
        // At 100 bytes an item, a reply of 1432 bytes holds 14, which splits 2000 to 2029 at 2014
        // and 2028.
        st().itemSize = 100;
        for (int n = 2000; n < 2030; ++n)
            if (n != 2005) st().items[n] = emu::BlockModel::item(100, static_cast<uint16_t>(n), 7, be32Values({n * 10}));
    }
    // All three are passed by pointer. On entry length is the room in bytes, here exactly 30 items
    // of 100; on return it is what was stored.
    short first = 2000, last = 2029, length = 3000;
    Guarded out(3000);
    ASSERT_EQ(cnc_rdcbprm(h, &first, 2, &last, &length, out.data()), 0);
    auto info = e.blocksOf(628);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].a1, 2000);
    EXPECT_EQ(info[0].a2, 2);
    auto rq = e.blocksOf(626);
    ASSERT_EQ(rq.size(), 3u);   // 14 items of 100 bytes a reply
    EXPECT_EQ(rq[0].a1, 2000);
    EXPECT_EQ(rq[0].a2, 2);
    EXPECT_EQ(rq[0].a3, 2013);
    EXPECT_EQ(rq[0].a4, 0x55);
    EXPECT_EQ(rq[1].a1, 2014);
    EXPECT_EQ(rq[2].a1, 2028);
    EXPECT_EQ(rq[2].a3, 2029);
    // 29 items, packed: the missing 2005 leaves no hole.
    EXPECT_EQ(length, 2900);
    EXPECT_EQ(last, 2029);
    EXPECT_EQ(first, 2000);
    EXPECT_EQ(at<uint16_t>(out, 0), 2000);
    EXPECT_EQ(at<uint16_t>(out, 2), 7);
    EXPECT_EQ(at<int32_t>(out, 4), 20000);
    // With 2005 missing, item 2006 moves up to index 5, byte 500. The last item, 2029, is at index
    // 28, so its value follows the 4-byte header at 2804.
    EXPECT_EQ(at<uint16_t>(out, 500), 2006);
    EXPECT_EQ(at<int32_t>(out, 2804), 20290);
    // Item bytes behind the values stay the caller's; so does all behind the items.
    EXPECT_TRUE(out.untouched(8, 100));
    EXPECT_TRUE(out.untouched(2900, 3000));
    EXPECT_TRUE(out.guardIntact());
}

TEST_F(StateBlocks, ParameterChecksAndTheControllersLayoutFaults) {
    short buf[64] = {};
    // A first number above the last gives 3, and so does a range that steps over a multiple of
    // 1000, such as 999 to 1000.
    struct Case { short first, last; short code; } cases[] = {{1000, 999, 3}, {999, 1000, 3}, {1999, 2000, 3}, {5, 4, 3}};
    const size_t before = e.receivedCount();
    for (const auto& c : cases) {
        short f = c.first, l = c.last, n = 128;
        EXPECT_EQ(cnc_rdcbprm(h, &f, 0, &l, &n, buf), c.code) << c.first << ".." << c.last;
        EXPECT_EQ(cnc_wrcbprm(h, &f, 0, &l, &n, buf), c.code) << c.first << ".." << c.last;
    }
    EXPECT_EQ(e.receivedCount(), before);

    // The caller's length against the layout: after 628, before any item request.
    short f = 1000, l = 1015, n = 127;
    {
        auto lk = m.lock();
        st().itemSize = 8;
    }
    // 1000 to 1015 are 16 items of 8 bytes, so 128 bytes are needed and 127 is one too few. The
    // item size is known only from the reply to 628, so this check can't come before that
    // exchange.
    EXPECT_EQ(cnc_rdcbprm(h, &f, 0, &l, &n, buf), 2);
    EXPECT_EQ(cnc_wrcbprm(h, &f, 0, &l, &n, buf), 2);
    EXPECT_EQ(e.blocksOf(628).size(), 2u);
    EXPECT_TRUE(e.blocksOf(626).empty());

    // An item size of 0, or one that no reply could carry, is a malformed layout.
    for (uint16_t size : {0, 1433}) {
        {
            auto lk = m.lock();
            st().itemSize = size;
        }
        n = 128;
        // 1433 is one byte more than a reply's 1432. Although the caller's 128 bytes passed before
        // the layout changed, the fault is now the layout's and gives -17.
        EXPECT_EQ(cnc_rdcbprm(h, &f, 0, &l, &n, buf), -17) << size;
    }
    EXPECT_TRUE(e.blocksOf(626).empty());
    EXPECT_EQ(n, 128);
}

TEST_F(StateBlocks, ParameterReadEndsOnALaterThreeAndValuesFollowTheType) {
    // Negative axis: one value per axis slot (the profile's 8), 16-bit values.
    {
        auto l = m.lock();
        st().paramType = 2;
        // A 4-byte header and eight 16-bit values make 20 bytes.
        st().itemSize = 20;
        emu::Be v;
        for (int k = 0; k < 8; ++k) v.u16(static_cast<uint16_t>(0x100 + k));
        for (int n = 3000; n < 3080; ++n) st().items[n] = emu::BlockModel::item(20, static_cast<uint16_t>(n), 1, v.b);
    }
    // The range has 100 numbers and the room fits them all, but the model holds only the first 80.
    short first = 3000, last = 3099, length = 2000;
    Guarded out(2000);
    ASSERT_EQ(cnc_rdcbprm(h, &first, -1, &last, &length, out.data()), 0);
    auto rq = e.blocksOf(626);
    ASSERT_EQ(rq.size(), 2u);   // 71 items a reply
    EXPECT_EQ(rq[0].a3, 3070);
    EXPECT_EQ(rq[1].a1, 3071);
    EXPECT_EQ(rq[0].a2, -1);
    // The second chunk brought only 3071..3079.
    EXPECT_EQ(length, 80 * 20);
    // The second chunk was answered without an error, so last keeps the requested end although the
    // final item stored is 3079.
    EXPECT_EQ(last, 3099);
    EXPECT_EQ(at<uint16_t>(out, 4), 0x100);
    // Slot 7 lies at 4 + 7 * 2 = 18.
    EXPECT_EQ(at<uint16_t>(out, 18), 0x107);
    EXPECT_EQ(at<uint16_t>(out, 79 * 20), 3079);
    EXPECT_TRUE(out.untouched(1600, 2000));

    // A first chunk answered 3 fails the call; a later one ends it with what came.
    {
        auto l = m.lock();
        // Leaves exactly the 71 items of the first chunk, so the model refuses the second request
        // with 3. Unlike the short answer above, this sets last to 3070, the end of the chunk that
        // worked.
        st().items.erase(st().items.lower_bound(3071), st().items.end());
    }
    first = 3000, last = 3099, length = 2000;
    ASSERT_EQ(cnc_rdcbprm(h, &first, -1, &last, &length, out.data()), 0);
    EXPECT_EQ(length, 71 * 20);
    EXPECT_EQ(last, 3070);
    first = 3100, last = 3110, length = 2000;
    EXPECT_EQ(cnc_rdcbprm(h, &first, -1, &last, &length, out.data()), 3);
    // When the call fails, the caller's length stays as it was.
    EXPECT_EQ(length, 2000);

    // A type the library does not know leaves the items untouched.
    {
        auto l = m.lock();
        st().paramType = 9;
    }
    Guarded raw(200);
    first = 3000, last = 3004, length = 200;
    ASSERT_EQ(cnc_rdcbprm(h, &first, -1, &last, &length, raw.data()), 0);
    // The five items count in the length, 5 * 20 bytes, although none of their bytes were stored.
    EXPECT_EQ(length, 100);
    EXPECT_TRUE(raw.untouched(0, 200));
    EXPECT_TRUE(raw.guardIntact());
}

TEST_F(StateBlocks, ParameterWriteSendsItemsInTheControllersOrder) {
    {
        auto l = m.lock();
        st().paramType = 4;   // pairs of 32-bit words
        st().itemSize = 12;
    }
    // Must match the item size of 12 set above: two 16-bit words and two 32-bit values, with no
    // padding between them.
    struct Item { uint16_t number, second; int32_t a, b; };
    std::vector<Item> items;
    for (int i = 0; i < 200; ++i) items.push_back({static_cast<uint16_t>(4000 + i), 3, i, -i});
    short first = 4000, last = 4199, length = static_cast<short>(items.size() * sizeof(Item));
    ASSERT_EQ(cnc_wrcbprm(h, &first, 1, &last, &length, items.data()), 0);
    auto w = e.blocksOf(627);
    // 1420 / 12 leaves room for 118 whole items, 1416 bytes. Items are not split between requests,
    // so the second starts at 4118 with the remaining 82.
    ASSERT_EQ(w.size(), 2u);   // 118 items of 12 bytes a request
    EXPECT_EQ(w[0].a1, 4000);
    EXPECT_EQ(w[0].a2, 1);
    EXPECT_EQ(w[0].a3, 4117);
    EXPECT_EQ(w[0].a4, 0x55);
    EXPECT_EQ(w[0].data.size(), 118u * 12);
    EXPECT_EQ(w[1].a1, 4118);
    EXPECT_EQ(w[1].data.size(), 82u * 12);
    EXPECT_EQ(length, 2400);
    EXPECT_EQ(last, 4199);
    auto l = m.lock();
    ASSERT_EQ(st().items.size(), 200u);
    // 4150 is 0x1036, the second word is 3, and the values are 150 and -150, which is 0xFFFFFF6A,
    // each with the high byte first.
    EXPECT_EQ(st().items[4150], (std::vector<uint8_t>{0x10, 0x36, 0, 3, 0, 0, 0, 150, 0xFF, 0xFF, 0xFF, 0x6A}));
}

TEST_F(StateBlocks, ParameterWriteOfAnUnknownTypeIsRefused) {
    {
        auto l = m.lock();
        // Reading accepts an unknown type and leaves the items alone. Writing refuses it with 4
        // before any item request, since the values could not be put in the controller's order.
        st().paramType = -1;
    }
    uint8_t data[64] = {};
    short first = 1, last = 2, length = 64;
    EXPECT_EQ(cnc_wrcbprm(h, &first, 0, &last, &length, data), 4);
    EXPECT_TRUE(e.blocksOf(627).empty());
}

// ---- EDM memory ----

TEST_F(StateBlocks, EdmReadGoesInUnitChunksAndTakesResultTwoAsTheLastChunk) {
    {
        auto l = m.lock();
        st().edm = pattern(4096, 9);
    }
    // Counts units, not bytes. Type 1 has 2-byte units, so a chunk of 1432 bytes is 716 units and
    // 284 are left, while the address in a1 moves on in bytes.
    uint32_t count = 1000;
    Guarded out(2000);
    ASSERT_EQ(cnc_rdedmcram(h, 0x10, 1, &count, out.data()), 0);
    auto r = e.blocksOf(550);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].a1, 0x10);
    EXPECT_EQ(r[0].a2, 1);
    EXPECT_EQ(r[0].a3, 716);
    EXPECT_EQ(r[1].a1, 0x10 + 1432);
    EXPECT_EQ(r[1].a3, 284);
    EXPECT_EQ(count, 1000u);
    const auto mem = pattern(4096, 9);
    EXPECT_EQ(at<uint16_t>(out, 2 * 999), static_cast<uint16_t>(mem[0x10 + 1998] << 8 | mem[0x10 + 1999]));
    EXPECT_TRUE(out.guardIntact());

    // Past the end of the memory the controller answers 2 with what is left.
    count = 300;
    Guarded tail(1200);
    // Forty bytes before the end are 10 units of 4 bytes, though 300 are asked for. Because data
    // came with the controller's 2, the call returns 0 and reports 10.
    ASSERT_EQ(cnc_rdedmcram(h, 4096 - 40, 2, &count, tail.data()), 0);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(at<uint32_t>(tail, 36), emu::rd32(mem.data() + 4092));
    EXPECT_TRUE(tail.untouched(40, 1200));
    EXPECT_TRUE(tail.guardIntact());
}

TEST_F(StateBlocks, EdmChecksAndTheCountOfAFailingRead) {
    uint32_t count = 5;
    uint8_t buf[64] = {};
    const size_t before = e.receivedCount();
    EXPECT_EQ(cnc_rdedmcram(h, 0, 3, &count, buf), 4);
    EXPECT_EQ(count, 0u);
    count = 5;
    EXPECT_EQ(cnc_wredmcram(h, 0, 7, &count, buf), 4);
    EXPECT_EQ(count, 0u);
    // The count is still 0 from the refused call above, and that is what gives 2 here.
    EXPECT_EQ(cnc_rdedmcram(h, 0, 0, &count, buf), 2);
    EXPECT_EQ(cnc_wredmcram(h, 0, 0, &count, buf), 2);
    EXPECT_EQ(e.receivedCount(), before);

    // The count keeps what arrived before an empty reply ends the read with 5.
    e.pushCommandReply(550, emu::dataResp(std::vector<uint8_t>(1432, 1)));
    e.pushCommandReply(550, emu::dataResp());
    count = 2000;
    std::vector<uint8_t> big(2000);
    EXPECT_EQ(cnc_rdedmcram(h, 0, 0, &count, big.data()), 5);
    EXPECT_EQ(count, 1432u);
    e.pushCommandReply(550, emu::refusal(3, 4, 5));
    count = 4;
    EXPECT_EQ(cnc_rdedmcram(h, 0, 0, &count, big.data()), 3);
    // Refused at the first chunk, so nothing arrived and the count drops from 4 to 0.
    EXPECT_EQ(count, 0u);
}

TEST_F(StateBlocks, EdmWriteGoesIn1420ByteChunksOfUnits) {
    std::vector<uint32_t> longs(400);
    for (size_t i = 0; i < longs.size(); ++i) longs[i] = static_cast<uint32_t>(i) << 8 | 0x11;
    uint32_t count = 400;
    ASSERT_EQ(cnc_wredmcram(h, 0x20, 2, &count, longs.data()), 0);
    EXPECT_EQ(count, 400u);
    auto w = e.blocksOf(551);
    ASSERT_EQ(w.size(), 2u);
    // 355 units of 4 bytes fill a write chunk exactly, which leaves 400 - 355 = 45 for the second.
    EXPECT_EQ(w[0].a3, 355);
    EXPECT_EQ(w[0].data.size(), 1420u);
    EXPECT_EQ(w[1].a1, 0x20 + 1420);
    EXPECT_EQ(w[1].a3, 45);
    auto l = m.lock();
    EXPECT_EQ(emu::rd32(st().edm.data() + 0x20 + 4 * 399), (399u << 8) | 0x11);
}

TEST_F(StateBlocks, EdmWriteRefusedLaterReportsWhatWasTaken) {
    std::vector<uint8_t> bytes(3000, 2);
    // For a write an empty reply means the chunk was taken; for a read it would be an error. The
    // second chunk is then refused, so the count covers the first alone.
    e.pushCommandReply(551, emu::dataResp());
    e.pushCommandReply(551, emu::refusal(5, 1, 0));
    uint32_t count = 3000;
    EXPECT_EQ(cnc_wredmcram(h, 0, 0, &count, bytes.data()), 5);
    EXPECT_EQ(count, 1420u);
}

TEST_F(StateBlocks, SramInformationIsTwoWords) {
    {
        auto l = m.lock();
        st().info[3] = {-2, 70000};
    }
    // The third element is there to show that the call writes two words and no more.
    int32_t info[3] = {9, 9, 9};
    ASSERT_EQ(cnc_rdfsraminfo(h, 3, info), 0);
    EXPECT_EQ(info[0], -2);
    EXPECT_EQ(info[1], 70000);
    EXPECT_EQ(info[2], 9);
    EXPECT_EQ(e.blocksOf(427).back().a1, 3);
    // A short reply reads as zeros, not as what the record held.
    e.pushCommandReply(427, emu::dataResp({0, 0, 0, 5}));
    ASSERT_EQ(cnc_rdfsraminfo(h, 3, info), 0);
    EXPECT_EQ(info[0], 5);
    EXPECT_EQ(info[1], 0);
    // The test set up no entry for number 4, and the call returns 5.
    EXPECT_EQ(cnc_rdfsraminfo(h, 4, info), 5);
}

}  // namespace
