// Data-server listings: the batches of commands 677 and 678, the caller's count and the
// folder's total as the two bounds, and nothing written past the caller's entries.
#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_programs_dataserver.h"
#include "programs_support.h"
#include "state_support.h"
#include "support/corefixture.h"

using statetest::Guarded;
using statetest::requestCount;

namespace {

TelmaDsQuery query(uint16_t count, const char* pattern = "*.NC") {
    TelmaDsQuery q{};
    std::strncpy(q.pattern, pattern, sizeof q.pattern - 1);
    q.count = count;
    return q;
}

std::string textAt(const std::vector<uint8_t>& d, size_t at, size_t n) {
    std::string s;
    for (size_t i = at; i < at + n && i < d.size() && d[i] != 0; ++i) s.push_back(static_cast<char>(d[i]));
    return s;
}

// A reply of command 677 or 678: header first..last, then `entries` entries named E<i>.
emu::Resp rogueListing(int32_t first, int32_t last, int entries, size_t cut = 0) {
    emu::Be be;
    be.u16(7).u16(0).u32(9).u32(static_cast<uint32_t>(first)).u32(static_cast<uint32_t>(last)).u32(11);
    be.str("/ROGUE").zeros(256 - 6);
    for (int i = 0; i < entries; ++i) {
        be.u16(0).u16(1).u16(2).u16(3).u16(4).u16(5).u32(100).u32(static_cast<uint32_t>(i));
        std::string n = "E" + std::to_string(i);
        be.str(n).zeros(36 - n.size()).zeros(128);
    }
    emu::Resp r;
    r.data = be.b;
    if (cut > 0) r.data.resize(r.data.size() - cut);
    return r;
}

}  // namespace

using ProgramsDsList = CoreTest;

// 30 of 40 files: 677 for the first 14, then 678 for 14 and 2, each batch asking what is
// left, the index reached sent along; the caller's array holds exactly 30 and stays so.
TEST_F(ProgramsDsList, BatchesOfFourteenUpToTheCount) {
    emu::Emulator e;
    emu::DataServerModel ds(e);
    ds.fill("/", 40);
    unsigned short h = open(e);
    TelmaDsQuery q = query(30);
    TelmaDsHeader head{};
    Guarded g(30 * sizeof(TelmaDsEntry));
    ASSERT_EQ(cnc_dschdir(h, "HOST1", "/", &q, &head, g.as<TelmaDsEntry>()), 0);
    EXPECT_TRUE(g.guardIntact());
    EXPECT_EQ(head.first, 1);
    EXPECT_EQ(head.last, 40);
    EXPECT_STREQ(head.folder, "/");
    const TelmaDsEntry* es = g.as<TelmaDsEntry>();
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(std::string(es[i].name), "F" + std::to_string(i + 1) + ".NC") << i;
        EXPECT_EQ(es[i].value1, 10 + i);
        EXPECT_STREQ(es[i].text, "FILE");
    }
    EXPECT_EQ(q.count, 30) << "the caller's query is not changed";

    auto first = e.blocksOf(677);
    auto next = e.blocksOf(678);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(next.size(), 2u);
    ASSERT_EQ(first[0].data.size(), 410u);
    EXPECT_EQ(textAt(first[0].data, 0, 12), "HOST1");
    EXPECT_EQ(textAt(first[0].data, 12, 128), "/");
    EXPECT_EQ(textAt(first[0].data, 140, 256), "*.NC");
    EXPECT_EQ(emu::rd16(first[0].data.data() + 404), 14);
    ASSERT_EQ(next[0].data.size(), 282u);
    EXPECT_EQ(textAt(next[0].data, 12, 256), "*.NC");
    EXPECT_EQ(emu::rd32(next[0].data.data() + 272), 15u) << "the index reached";
    EXPECT_EQ(emu::rd16(next[0].data.data() + 276), 14);
    EXPECT_EQ(emu::rd32(next[1].data.data() + 272), 29u);
    EXPECT_EQ(emu::rd16(next[1].data.data() + 276), 2);
}

// The folder's total ends the loop before the count; an empty folder asks once.
TEST_F(ProgramsDsList, TheTotalEndsTheLoop) {
    emu::Emulator e;
    emu::DataServerModel ds(e);
    ds.fill("/", 5);
    emu::DataServerState st = ds.state();
    st.folders["/EMPTY"];
    ds.setState(st);
    unsigned short h = open(e);
    TelmaDsQuery q = query(32);
    TelmaDsHeader head{};
    std::vector<TelmaDsEntry> es(32);
    ASSERT_EQ(cnc_dschdir(h, "HOST1", "/", &q, &head, es.data()), 0);
    EXPECT_EQ(e.blocksOf(677).size() + e.blocksOf(678).size(), 1u);
    EXPECT_STREQ(es[4].name, "F5.NC");
    EXPECT_EQ(es[5].name[0], 0);
    ASSERT_EQ(cnc_dschdir(h, "HOST1", "/EMPTY", &q, &head, es.data()), 0);
    EXPECT_EQ(e.blocksOf(678).size(), 0u);
    EXPECT_EQ(cnc_dschdir(h, "HOST1", "/NONE", &q, &head, es.data()), 5);
}

TEST_F(ProgramsDsList, ACountAboveThirtyTwoSendsNothing) {
    emu::Emulator e;
    emu::DataServerModel ds(e);
    unsigned short h = open(e);
    TelmaDsQuery q = query(33);
    TelmaDsHeader head{};
    std::vector<TelmaDsEntry> es(40);
    const size_t before = requestCount(e);
    EXPECT_EQ(cnc_dschdir(h, "HOST1", "/", &q, &head, es.data()), 2);
    EXPECT_EQ(cnc_rddsfile(h, "HOST1", &q, es.data()), 2);
    EXPECT_EQ(requestCount(e), before);
}

// Replies that carry more entries than asked, or claim a total they do not carry: the
// caller's count bounds every write, and a cut entry reads as zeros from the reply.
TEST_F(ProgramsDsList, RogueRepliesStayInsideTheCallersEntries) {
    emu::Emulator e;
    unsigned short h = open(e);
    TelmaDsHeader head{};
    {
        e.pushCommandReply(677, rogueListing(1, 100, 14));
        TelmaDsQuery q = query(3);
        Guarded g(3 * sizeof(TelmaDsEntry));
        ASSERT_EQ(cnc_dschdir(h, "HOST1", "/", &q, &head, g.as<TelmaDsEntry>()), 0);
        EXPECT_TRUE(g.guardIntact());
        EXPECT_STREQ(g.as<TelmaDsEntry>()[2].name, "E2");
        EXPECT_EQ(head.word, 7);
        EXPECT_STREQ(head.folder, "/ROGUE");
    }
    {
        // The last entry lacks its text's final 100 bytes: zeros there, not the buffer's.
        e.pushCommandReply(677, rogueListing(1, 2, 2, 100));
        TelmaDsQuery q = query(2);
        Guarded g(2 * sizeof(TelmaDsEntry));
        std::memset(g.data(), 0x5A, 2 * sizeof(TelmaDsEntry));
        ASSERT_EQ(cnc_dschdir(h, "HOST1", "/", &q, &head, g.as<TelmaDsEntry>()), 0);
        EXPECT_TRUE(g.guardIntact());
        const TelmaDsEntry& last = g.as<TelmaDsEntry>()[1];
        EXPECT_STREQ(last.name, "E1");
        for (int i = 28; i < 128; ++i) EXPECT_EQ(last.text[i], 0) << i;
    }
    {
        // A total of 2 but no entries carried: two entries of zeros, one request.
        const size_t before = e.blocksOf(678).size();
        e.pushCommandReply(677, rogueListing(1, 2, 0));
        TelmaDsQuery q = query(2);
        Guarded g(2 * sizeof(TelmaDsEntry));
        ASSERT_EQ(cnc_dschdir(h, "HOST1", "/", &q, &head, g.as<TelmaDsEntry>()), 0);
        EXPECT_TRUE(g.guardIntact());
        for (size_t i = 0; i < 2 * sizeof(TelmaDsEntry); ++i) ASSERT_EQ(g.data()[i], 0) << i;
        EXPECT_EQ(e.blocksOf(678).size(), before);
        // A header whose total is negative: nothing written.
        e.pushCommandReply(677, rogueListing(5, 1, 3));
        Guarded none(2 * sizeof(TelmaDsEntry));
        ASSERT_EQ(cnc_dschdir(h, "HOST1", "/", &q, &head, none.as<TelmaDsEntry>()), 0);
        EXPECT_EQ(none.data()[0], Guarded::kPattern);
    }
    {
        // The data server itself: one request of 677 with the query's words zero.
        const size_t before = e.blocksOf(677).size();
        const size_t nextBefore = e.blocksOf(678).size();
        e.pushCommandReply(677, rogueListing(1, 100, 14));
        TelmaDsQuery q = query(2);
        q.value1 = 77;
        Guarded g(2 * sizeof(TelmaDsEntry));
        ASSERT_EQ(cnc_dschdir(h, "DATA_SV", "/", &q, &head, g.as<TelmaDsEntry>()), 0);
        EXPECT_TRUE(g.guardIntact());
        auto bs = e.blocksOf(677);
        ASSERT_EQ(bs.size(), before + 1);
        EXPECT_EQ(e.blocksOf(678).size(), nextBefore);
        for (size_t i = 396; i < 410; ++i) EXPECT_EQ(bs.back().data[i], 0) << i;
    }
}

// The file listing: every batch is command 678, the header kept to the call.
TEST_F(ProgramsDsList, FileListingUsesTheNextCommandOnly) {
    emu::Emulator e;
    emu::DataServerModel ds(e);
    ds.fill("/", 20);
    unsigned short h = open(e);
    TelmaDsQuery q = query(16);
    Guarded g(16 * sizeof(TelmaDsEntry));
    ASSERT_EQ(cnc_rddsfile(h, "HOST1", &q, g.as<TelmaDsEntry>()), 0);
    EXPECT_TRUE(g.guardIntact());
    EXPECT_EQ(e.blocksOf(677).size(), 0u);
    EXPECT_EQ(e.blocksOf(678).size(), 2u);
    EXPECT_STREQ(g.as<TelmaDsEntry>()[15].name, "F16.NC");
}
