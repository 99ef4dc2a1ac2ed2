// SRAM status entries: the request and wire entry by protocol, chunks that fit one reply,
// the ends of the read, and the caller's entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_state_blocks.h"
#include "state_support.h"
#include "support/corefixture.h"

namespace {

using statetest::Guarded;

// Fixture that opens its handle per test, because the protocol version decides which command,
// entry size and chunk length are used.
class StateSramStat : public CoreTest {
protected:
    // The version goes into the profile before the handle is opened, so the connection is made
    // with it.
    unsigned short openWith(uint16_t version) {
        emu::Profile p;
        p.version = version;
        e.setProfile(p);
        return open(e);
    }
    // Replaces the list with n entries that tell their own index: entry i has number 100 + i and
    // the text "file" followed by i. Clearing first lets a test call it again for a fresh list.
    void entries(size_t n) {
        auto l = m.lock();
        m.state().status.clear();
        for (size_t i = 0; i < n; ++i)
            m.state().status.push_back({static_cast<uint16_t>(100 + i), "file" + std::to_string(i)});
    }
    emu::Emulator e;
    emu::BlockModel m{e};
};

// 50 entries do not fit one reply, so the read is split: 44 entries of 32 bytes, 1408 in all, then
// the remaining 6 from index 44. In each block the first argument is the start and the second the
// number wanted.
TEST_F(StateSramStat, NewProtocolReadsChunksOf44ThirtyTwoByteEntries) {
    const unsigned short h = openWith(3);
    entries(50);
    {
        auto l = m.lock();
        m.state().status[1].second = std::string(30, 'x');   // fills the wire field: no terminator
    }
    unsigned short count = 50;
    Guarded out(50 * sizeof(SramStatEntry));
    ASSERT_EQ(cnc_sramstat(h, 0, &count, out.as<SramStatEntry>()), 0);
    EXPECT_EQ(count, 50);
    auto rq = e.blocksOf(233);
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_EQ(rq[0].a1, 0);
    EXPECT_EQ(rq[0].a2, 44);
    EXPECT_EQ(rq[1].a1, 44);
    EXPECT_EQ(rq[1].a2, 6);
    const SramStatEntry* s = out.as<SramStatEntry>();
    EXPECT_EQ(s[0].number, 100);
    EXPECT_STREQ(s[0].text, "file0");
    EXPECT_EQ(s[1].text[28], 'x');
    // All 30 bytes of the wire text are in use and the caller's field is no longer, so the last
    // character gives way to the terminator and 29 remain.
    EXPECT_EQ(s[1].text[29], '\0');
    EXPECT_EQ(s[49].number, 149);
    EXPECT_STREQ(s[49].text, "file49");
    // Behind a terminator the caller's bytes stay.
    EXPECT_EQ(static_cast<uint8_t>(s[0].text[6]), Guarded::kPattern);
    EXPECT_TRUE(out.guardIntact());
}

// With the larger entries 21 make a chunk, 21 * 66 = 1386 bytes, and 30 are read as 21 and 9.
// cnc_sramstat has no counterpart on this protocol: it answers 1 at once and leaves the count as
// it was.
TEST_F(StateSramStat, OldProtocolStatusGoesIn21SixtySixByteEntriesAndStatNeedsTheNewOne) {
    const unsigned short h = openWith(2);
    entries(30);
    unsigned short count = 30;
    Guarded out(30 * sizeof(SramStatusEntry));
    ASSERT_EQ(cnc_sramstatus(h, 0, &count, out.as<SramStatusEntry>()), 0);
    EXPECT_EQ(count, 30);
    auto rq = e.blocksOf(235);
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_EQ(rq[0].a2, 21);
    EXPECT_EQ(rq[1].a1, 21);
    EXPECT_EQ(rq[1].a2, 9);
    EXPECT_TRUE(e.blocksOf(233).empty());
    const SramStatusEntry* s = out.as<SramStatusEntry>();
    EXPECT_EQ(s[29].number, 129);
    EXPECT_STREQ(s[29].text, "file29");
    EXPECT_TRUE(out.guardIntact());

    const size_t before = e.receivedCount();
    count = 5;
    SramStatEntry small[5];
    EXPECT_EQ(cnc_sramstat(h, 0, &count, small), 1);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(e.receivedCount(), before);
}

// The chunks follow the wire entry of 32 bytes, not the caller's 66: 46 entries go as 44 and 2.
// The wider text field takes all 30 characters and a terminator, so nothing is cut here.
TEST_F(StateSramStat, NewProtocolStatusTakesThe32ByteEntriesIntoSixtySixByteOnes) {
    const unsigned short h = openWith(3);
    entries(46);
    {
        auto l = m.lock();
        m.state().status[45].second = std::string(30, 'y');
    }
    unsigned short count = 46;
    Guarded out(46 * sizeof(SramStatusEntry));
    ASSERT_EQ(cnc_sramstatus(h, 0, &count, out.as<SramStatusEntry>()), 0);
    auto rq = e.blocksOf(233);
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_EQ(rq[0].a2, 44);
    EXPECT_EQ(rq[1].a2, 2);
    const SramStatusEntry* s = out.as<SramStatusEntry>();
    EXPECT_EQ(std::string(s[45].text), std::string(30, 'y'));
    EXPECT_TRUE(out.guardIntact());
}

// A list can end in two ways: a full chunk followed by a refusal, or a chunk with fewer entries
// than asked for. Both are a success, and count then tells how many entries were written.
TEST_F(StateSramStat, TheReadEndsOnALaterRefusalOrAShortChunk) {
    const unsigned short h = openWith(3);
    entries(44);
    unsigned short count = 60;
    Guarded out(60 * sizeof(SramStatEntry));
    ASSERT_EQ(cnc_sramstat(h, 0, &count, out.as<SramStatEntry>()), 0);
    EXPECT_EQ(count, 44);   // the second chunk was answered 3
    EXPECT_EQ(e.blocksOf(233).size(), 2u);
    EXPECT_TRUE(out.untouched(44 * 32, 60 * 32));

    e.clearReceived();
    count = 60;
    Guarded wide(60 * sizeof(SramStatusEntry));
    // Starting at 10 leaves 34 of the 44 entries. That is less than the 44 asked for, so no second
    // request is sent.
    ASSERT_EQ(cnc_sramstatus(h, 10, &count, wide.as<SramStatusEntry>()), 0);
    EXPECT_EQ(count, 34);   // a short first chunk ends it
    EXPECT_EQ(e.blocksOf(233).size(), 1u);
    EXPECT_TRUE(wide.untouched(34 * 66, 60 * 66));
    EXPECT_TRUE(wide.guardIntact());

    e.pushCommandReply(233, emu::dataResp(std::vector<uint8_t>(44 * 32, 0)));
    // A refusal with another code, 5 instead of 3, ends the read in the same way once a chunk has
    // arrived.
    e.pushCommandReply(233, emu::refusal(5, 2, 0));
    count = 60;
    ASSERT_EQ(cnc_sramstat(h, 0, &count, out.as<SramStatEntry>()), 0);
    EXPECT_EQ(count, 44);

    // The same refusal on the first chunk fails the call, the count as it was.
    e.pushCommandReply(233, emu::refusal(5, 2, 0));
    count = 7;
    EXPECT_EQ(cnc_sramstat(h, 0, &count, out.as<SramStatEntry>()), 5);
    EXPECT_EQ(count, 7);
    count = 7;
    // A start just behind the last entry is refused on the first chunk, so the 3 that ended the
    // read above is now the result of the call.
    EXPECT_EQ(cnc_sramstat(h, 44, &count, out.as<SramStatEntry>()), 3);
}

// A negative start gives 5 and a count of zero gives 3, the same for both calls. Nothing is sent,
// so buf is not filled either.
TEST_F(StateSramStat, ArgumentChecksComeBeforeTheExchange) {
    const unsigned short h = openWith(3);
    const size_t before = e.receivedCount();
    SramStatusEntry buf[2];
    unsigned short count = 2;
    EXPECT_EQ(cnc_sramstatus(h, -1, &count, buf), 5);
    EXPECT_EQ(cnc_sramstat(h, -1, &count, reinterpret_cast<SramStatEntry*>(buf)), 5);
    count = 0;
    EXPECT_EQ(cnc_sramstatus(h, 0, &count, buf), 3);
    EXPECT_EQ(cnc_sramstat(h, 0, &count, reinterpret_cast<SramStatEntry*>(buf)), 3);
    EXPECT_EQ(e.receivedCount(), before);
}

}  // namespace
