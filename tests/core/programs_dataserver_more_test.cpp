// The M198 folder reader and the data-server log: the reply copied as it came but never past
// the caller's buffer, the log's entries bounded by the count asked, by the reply's own count
// and by what the reply carries whole.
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

constexpr size_t kLogHead = 16;

// A log reply: its count word, the head bytes 0x10.., then `entries` entries filled with 'a'+i,
// the last `cut` bytes dropped.
emu::Resp logReply(uint16_t count, int entries, size_t cut = 0) {
    emu::Be be;
    be.u16(count);
    for (int i = 0; i < 14; ++i) be.u8(static_cast<uint8_t>(0x10 + i));
    for (int i = 0; i < entries; ++i)
        for (int k = 0; k < TELMA_ETH_LOG_ENTRY; ++k) be.u8(static_cast<uint8_t>('a' + i));
    emu::Resp r;
    r.data = be.b;
    r.data.resize(r.data.size() - cut);
    return r;
}

size_t logBytes(int entries) { return kLogHead + static_cast<size_t>(entries) * TELMA_ETH_LOG_ENTRY; }

bool entryIs(const Guarded& g, int i, uint8_t v) {
    for (size_t k = 0; k < TELMA_ETH_LOG_ENTRY; ++k)
        if (g.buf[logBytes(i) + k] != v) return false;
    return true;
}

}  // namespace

using ProgramsDsMore = CoreTest;

// The folder the controller holds for a kind comes back as it was set, the kind sent
// sign-extended; the bytes behind the reply data stay as they were.
TEST_F(ProgramsDsMore, M198FolderReadBack) {
    emu::Emulator e;
    emu::DataServerModel ds(e);
    unsigned short h = open(e);
    ASSERT_EQ(eth_wrdsm198dir(h, 2, "/M198/SUB"), 0);
    Guarded g(sizeof(TelmaDsM198Dir));
    ASSERT_EQ(eth_rddsm198dir(h, 2, g.as<TelmaDsM198Dir>()), 0);
    EXPECT_STREQ(g.as<TelmaDsM198Dir>()->data, "/M198/SUB");
    EXPECT_TRUE(g.untouched(10, sizeof(TelmaDsM198Dir)));
    EXPECT_TRUE(g.guardIntact());
    auto b = e.blocksOf(673).back();
    EXPECT_EQ(b.a1, 2);
    EXPECT_TRUE(b.data.empty());

    ASSERT_EQ(eth_rddsm198dir(h, -1, g.as<TelmaDsM198Dir>()), 0);
    EXPECT_EQ(e.blocksOf(673).back().a1, -1);
    EXPECT_EQ(g.buf[0], 0) << "an empty folder is its NUL alone";

    e.pushCommandReply(673, statetest::refuse(5, 3));
    Guarded kept(sizeof(TelmaDsM198Dir));
    EXPECT_EQ(eth_rddsm198dir(h, 1, kept.as<TelmaDsM198Dir>()), 5);
    EXPECT_TRUE(kept.untouched(0, kept.buf.size())) << "a refused read writes nothing";

    const size_t sent = requestCount(e);
    EXPECT_EQ(eth_rddsm198dir(h, 1, nullptr), 2);
    EXPECT_EQ(requestCount(e), sent);
}

// The largest reply one block can bring fills the buffer exactly; nothing goes past it.
TEST_F(ProgramsDsMore, M198FolderAsLargeAsAReplyCanCarry) {
    emu::Emulator e;
    emu::Profile p = e.profile();
    p.version = 5;
    e.setProfile(p);
    unsigned short h = open(e);
    emu::Resp r;
    r.data.assign(TELMA_DS_M198DIR_MAX, 'M');
    e.pushCommandReply(673, r);
    Guarded g(sizeof(TelmaDsM198Dir));
    ASSERT_EQ(eth_rddsm198dir(h, 0, g.as<TelmaDsM198Dir>()), 0);
    EXPECT_EQ(std::string(g.as<TelmaDsM198Dir>()->data, TELMA_DS_M198DIR_MAX), std::string(TELMA_DS_M198DIR_MAX, 'M'));
    EXPECT_TRUE(g.guardIntact());
}

// Entries of the model's log from the start asked, the head and count as the reply gives
// them, the arguments sent as they were given.
TEST_F(ProgramsDsMore, LogEntriesFromTheStartAsked) {
    emu::Emulator e;
    emu::DataServerModel ds(e);
    emu::DataServerState st = ds.state();
    for (int i = 0; i < 6; ++i) st.log.push_back("ENTRY " + std::to_string(i));
    ds.setState(st);
    unsigned short h = open(e);
    Guarded g(logBytes(3));
    ASSERT_EQ(eth_rdlog(h, 4, 2, 3, g.as<TelmaEthLog>()), 0);
    const TelmaEthLog* log = g.as<TelmaEthLog>();
    EXPECT_EQ(log->count, 3);
    EXPECT_EQ(log->head[0] << 8 | log->head[1], 4) << "the head as the controller laid it out";
    EXPECT_EQ(log->head[5], 6);
    for (int i = 0; i < 3; ++i) {
        const char* text = reinterpret_cast<const char*>(g.buf.data() + logBytes(i));
        EXPECT_EQ(std::string(text), "ENTRY " + std::to_string(2 + i));
    }
    EXPECT_TRUE(g.guardIntact());
    auto b = e.blocksOf(700).back();
    EXPECT_EQ(b.a1, 4);
    EXPECT_EQ(b.a2, 2);
    EXPECT_EQ(b.a3, 3);

    ASSERT_EQ(eth_rdlog(h, 1, 5, 3, g.as<TelmaEthLog>()), 0);
    EXPECT_EQ(g.as<TelmaEthLog>()->count, 1) << "the log ends before the count asked";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.buf.data() + logBytes(0))), "ENTRY 5");

    const size_t sent = requestCount(e);
    EXPECT_EQ(eth_rdlog(h, 1, 0, 3, nullptr), 2);
    EXPECT_EQ(requestCount(e), sent);
    e.pushCommandReply(700, statetest::refuse(3));
    EXPECT_EQ(eth_rdlog(h, 1, 0, 3, g.as<TelmaEthLog>()), 3);
}

// However the reply's count and length disagree with the count asked, no entry is written
// past the caller's count, none from bytes the reply lacks, and the count written back is
// the number of entries written.
TEST_F(ProgramsDsMore, LogBoundedByCountReplyCountAndData) {
    emu::Emulator e;
    unsigned short h = open(e);
    struct Case {
        const char* what;
        short asked;
        emu::Resp reply;
        int written;
    };
    const std::vector<Case> cases = {
        {"reply count above the count asked", 2, logReply(10, 10), 2},
        {"reply count above the entries carried", 4, logReply(5, 2), 2},
        {"a partial entry is not written", 4, logReply(4, 3, 1), 2},
        {"reply count below the entries carried", 4, logReply(1, 4), 1},
        {"reply count zero", 3, logReply(0, 3), 0},
        {"count asked zero", 0, logReply(3, 3), 0},
        {"count asked negative", -1, logReply(3, 3), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e.pushCommandReply(700, c.reply);
        const int room = c.asked > 0 ? c.asked : 0;
        Guarded g(logBytes(room), logBytes(4));
        ASSERT_EQ(eth_rdlog(h, 0, 0, c.asked, g.as<TelmaEthLog>()), 0);
        EXPECT_EQ(g.as<TelmaEthLog>()->count, c.written);
        EXPECT_EQ(g.as<TelmaEthLog>()->head[13], 0x1D);
        for (int i = 0; i < c.written; ++i) EXPECT_TRUE(entryIs(g, i, static_cast<uint8_t>('a' + i))) << i;
        EXPECT_TRUE(g.untouched(logBytes(c.written), g.buf.size()));
    }
}

// A reply shorter than the head: what it lacks is zero, never what the buffer held.
TEST_F(ProgramsDsMore, LogShortReplyReadsZeros) {
    emu::Emulator e;
    unsigned short h = open(e);
    e.pushCommandReply(700, logReply(2, 0, 11));   // count word and three head bytes
    Guarded g(logBytes(2));
    ASSERT_EQ(eth_rdlog(h, 0, 0, 2, g.as<TelmaEthLog>()), 0);
    const TelmaEthLog* log = g.as<TelmaEthLog>();
    EXPECT_EQ(log->count, 0);
    EXPECT_EQ(log->head[2], 0x12);
    for (int i = 3; i < 14; ++i) EXPECT_EQ(log->head[i], 0) << i;
    EXPECT_TRUE(g.untouched(kLogHead, g.buf.size()));
}
