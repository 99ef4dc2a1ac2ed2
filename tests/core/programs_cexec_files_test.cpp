// C-executor files through the program transfer, the C-executor SRAM in chunks, and the
// C-executor folder listing in batches.
#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_programs_cexec.h"
#include "platform/sys.h"
#include "programs_support.h"
#include "state_support.h"
#include "support/corefixture.h"

using namespace core;
using statetest::Guarded;
using statetest::refuse;

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// Upload data calls until the end of the data; rc is the result that ended them.
std::vector<uint8_t> readAll(unsigned short h, short& rc) {
    std::vector<uint8_t> out;
    char buf[700];
    for (int i = 0; i < 100000; ++i) {
        long n = sizeof buf;
        rc = cnc_rdcexefile(h, buf, &n);
        if (rc == 10) {
            plat::sleepMs(1);
            continue;
        }
        if (rc != 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

short writeAll(unsigned short h, const std::vector<uint8_t>& data) {
    size_t off = 0;
    for (int i = 0; off < data.size() && i < 100000; ++i) {
        long n = static_cast<long>(data.size() - off);
        const short rc = cnc_wrcexefile(h, reinterpret_cast<const char*>(data.data() + off), &n);
        if (rc == 10) {
            plat::sleepMs(1);
            continue;
        }
        if (rc != 0) return rc;
        off += static_cast<size_t>(n);
    }
    return off == data.size() ? 0 : 10;
}

}  // namespace

using ProgramsCexec = CoreTest;

// Read and write by name, the append form adding to the file; the close ends whichever
// transfer is open, and without one it says 1.
TEST_F(ProgramsCexec, FilesMoveThroughTheTransferByTheirNameAsItStands) {
    emu::Emulator e;
    emu::CexecModel model(e);
    unsigned short h = open(e);
    EXPECT_EQ(cnc_closecexefile(h), 1);

    const auto first = pattern(3000);
    ASSERT_EQ(cnc_opencexefile(h, "//CEXE/APP.MEM", 1, 0), 0);
    EXPECT_EQ(writeAll(h, first), 0);
    EXPECT_EQ(cnc_closecexefile(h), 0);
    const std::vector<uint8_t> more = {'A', 'B', 'C'};
    ASSERT_EQ(cnc_opencexefile(h, "//CEXE/APP.MEM", 1, 1), 0);
    EXPECT_EQ(writeAll(h, more), 0);
    EXPECT_EQ(cnc_closecexefile(h), 0);

    auto ts = e.transfers();
    ASSERT_EQ(ts.size(), 2u);
    EXPECT_EQ(ts[0].start.type, 0x11);
    EXPECT_EQ(ts[0].start.dataType, 0x8004);
    EXPECT_EQ(ts[1].start.dataType, 0x8005);
    EXPECT_EQ(ts[1].start.name1, "//CEXE/APP.MEM");
    EXPECT_EQ(ts[1].start.name2, "");

    ASSERT_EQ(cnc_opencexefile(h, "//CEXE/APP.MEM", 0, 1), 0) << "a read ignores the append word";
    short rc = 0;
    auto got = readAll(h, rc);
    EXPECT_EQ(rc, -2);
    auto want = first;
    want.insert(want.end(), more.begin(), more.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(e.transfers().back().start.type, 0x15);
    EXPECT_EQ(e.transfers().back().start.dataType, 0x8004);
    EXPECT_EQ(cnc_closecexefile(h), 0);
    EXPECT_EQ(cnc_closecexefile(h), 1);
    EXPECT_FALSE(rec(h).fileLock.held());

    // A name the start field cannot hold is refused, not cut to another file's name.
    const std::string longName(256, 'N');
    EXPECT_EQ(cnc_opencexefile(h, longName.c_str(), 1, 0), 5);
    EXPECT_EQ(e.transfers().size(), 3u);
    cnc_freelibhndl(h);
}

// 3000 bytes go as 1432, 1432 and 136 from the offset on; nothing lands past the caller's
// length even when a reply carries more than asked.
TEST_F(ProgramsCexec, SramReadsInChunksAndStopsAtTheAreaEnd) {
    emu::Emulator e;
    emu::CexecModel model(e);
    model.state().sram = pattern(8000);
    unsigned short h = open(e);

    Guarded buf(3000);
    long length = 3000;
    ASSERT_EQ(cnc_rdcexesram(h, 100, buf.data(), &length), 0);
    EXPECT_EQ(length, 3000);
    EXPECT_TRUE(buf.guardIntact());
    EXPECT_EQ(0, std::memcmp(buf.data(), model.state().sram.data() + 100, 3000));
    auto bs = e.blocksOf(316);
    ASSERT_EQ(bs.size(), 3u);
    const int32_t want[3][2] = {{100, 1432}, {1532, 1432}, {2964, 136}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bs[i].a1, want[i][0]);
        EXPECT_EQ(bs[i].a2, want[i][1]);
    }

    // The area ends at the second chunk: what came is the result.
    model.state().sram = pattern(1432);
    length = 3000;
    EXPECT_EQ(cnc_rdcexesram(h, 0, buf.data(), &length), 0);
    EXPECT_EQ(length, 1432);
    // ... at the first: the call fails.
    length = 10;
    EXPECT_EQ(cnc_rdcexesram(h, 5000, buf.data(), &length), 3);
    // A short chunk ends the read.
    model.state().sram = pattern(2000);
    length = 3000;
    EXPECT_EQ(cnc_rdcexesram(h, 0, buf.data(), &length), 0);
    EXPECT_EQ(length, 2000);

    // A reply longer than the chunk asked.
    emu::Resp big;
    big.data = pattern(1400);
    e.pushCommandReply(316, big);
    Guarded small(100);
    length = 100;
    EXPECT_EQ(cnc_rdcexesram(h, 0, small.data(), &length), 0);
    EXPECT_EQ(length, 100);
    EXPECT_TRUE(small.guardIntact());

    const size_t before = e.blocksOf(316).size();
    length = 0;
    EXPECT_EQ(cnc_rdcexesram(h, 0, buf.data(), &length), 2);
    length = 10;
    EXPECT_EQ(cnc_rdcexesram(h, -1, buf.data(), &length), 3);
    EXPECT_EQ(e.blocksOf(316).size(), before);
    cnc_freelibhndl(h);
}

// Chunks of 1420 bytes; the controller's accepted count advances the offset and a short
// one ends the write.
TEST_F(ProgramsCexec, SramWritesInChunksByTheAcceptedCount) {
    emu::Emulator e;
    emu::CexecModel model(e);
    model.state().sram.assign(8000, 0);
    unsigned short h = open(e);
    const auto data = pattern(3000);
    long length = 3000;
    ASSERT_EQ(cnc_wrcexesram(h, 10, data.data(), &length), 0);
    EXPECT_EQ(length, 3000);
    EXPECT_EQ(0, std::memcmp(model.state().sram.data() + 10, data.data(), 3000));
    auto bs = e.blocksOf(317);
    ASSERT_EQ(bs.size(), 3u);
    EXPECT_EQ(bs[0].a1, 10);
    EXPECT_EQ(bs[0].data.size(), 1420u);
    EXPECT_EQ(bs[1].a1, 1430);
    EXPECT_EQ(bs[2].a1, 2850);
    EXPECT_EQ(bs[2].data.size(), 160u);
    EXPECT_EQ(0, std::memcmp(bs[2].data.data(), data.data() + 2840, 160));

    model.state().sram.assign(1500, 0);
    length = 3000;
    EXPECT_EQ(cnc_wrcexesram(h, 10, data.data(), &length), 0);
    EXPECT_EQ(length, 1490);
    EXPECT_EQ(e.blocksOf(317).size(), 5u);

    // An accepted count above the chunk counts as the chunk.
    e.pushCommandReply(317, statetest::words({0x7FFF, 0xFFFF}));
    length = 100;
    EXPECT_EQ(cnc_wrcexesram(h, 0, data.data(), &length), 0);
    EXPECT_EQ(length, 100);
    cnc_freelibhndl(h);
}

TEST_F(ProgramsCexec, SramSizeAndInformation) {
    emu::Emulator e;
    emu::CexecModel model(e);
    model.state().sram.assign(65536, 0);
    model.state().sramInfo[0] = 0xABCD0012;
    model.state().sramInfo[1] = 0x80000001;
    unsigned short h = open(e);
    long size = 0;
    EXPECT_EQ(cnc_cexesramsize(h, &size), 0);
    EXPECT_EQ(size, 65536);
    short first = 0;
    long second = 0, third = 0;
    EXPECT_EQ(cnc_cexesraminfo(h, &first, &second, &third), 0);
    EXPECT_EQ(first, 0x12);
    EXPECT_EQ(second, static_cast<long>(static_cast<int32_t>(0x80000001)));
    EXPECT_EQ(third, 9);
    e.pushCommandReply(318, refuse(6));
    EXPECT_EQ(cnc_cexesramsize(h, &size), 6);
    cnc_freelibhndl(h);
}

// Batches of 39 from the start index, bounded by the caller's count; a batch answered short
// or with 3 after the first ends the listing.
TEST_F(ProgramsCexec, DirectoryListsInBatchesBoundedByTheCallersCount) {
    emu::Emulator e;
    emu::CexecModel model(e);
    for (int i = 0; i < 100; ++i) {
        emu::CexeEntry c;
        c.name = "F" + std::to_string(i) + ".BIN";
        c.first = 1000 + i;
        c.second = 0x80000000u + i;
        for (int k = 0; k < 6; ++k) c.words[k] = static_cast<uint16_t>(i * 10 + k);
        model.state().directory.push_back(c);
    }
    unsigned short h = open(e);

    Guarded recs(90 * sizeof(TelmaCexeDirEntry));
    unsigned short count = 90;
    ASSERT_EQ(cnc_cexedirectory(h, "//CEXE/", &count, 5, recs.as<TelmaCexeDirEntry>()), 0);
    EXPECT_EQ(count, 90);
    EXPECT_TRUE(recs.guardIntact());
    auto bs = e.blocksOf(346);
    ASSERT_EQ(bs.size(), 3u);
    const int32_t want[3][2] = {{5, 39}, {44, 39}, {83, 12}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bs[i].a1, want[i][0]);
        EXPECT_EQ(bs[i].a2, want[i][1]);
        ASSERT_EQ(bs[i].data.size(), 256u);
        EXPECT_STREQ(reinterpret_cast<const char*>(bs[i].data.data()), "//CEXE/");
    }
    const TelmaCexeDirEntry& r = recs.as<TelmaCexeDirEntry>()[89];
    EXPECT_EQ(std::string(r.name, 7), "F94.BIN");
    EXPECT_EQ(r.first, 1094);
    EXPECT_EQ(r.second, static_cast<int32_t>(0x8000005Eu));
    EXPECT_EQ(r.words[5], 945);

    // 45 entries past the start: the second batch is short.
    count = 60;
    ASSERT_EQ(cnc_cexedirectory(h, "//CEXE/", &count, 55, recs.as<TelmaCexeDirEntry>()), 0);
    EXPECT_EQ(count, 45);
    // The start is the end: 3 on the first batch fails, on a later one it ends the listing.
    count = 10;
    EXPECT_EQ(cnc_cexedirectory(h, "//CEXE/", &count, 100, recs.as<TelmaCexeDirEntry>()), 3);
    count = 78;
    ASSERT_EQ(cnc_cexedirectory(h, "//CEXE/", &count, 61, recs.as<TelmaCexeDirEntry>()), 0);
    EXPECT_EQ(count, 39);

    // A reply of more entries than asked writes only what was asked.
    Guarded three(3 * sizeof(TelmaCexeDirEntry));
    emu::Be be;
    for (int i = 0; i < 20; ++i) be.zeros(36);
    emu::Resp big;
    big.data = be.b;
    e.pushCommandReply(346, big);
    count = 3;
    ASSERT_EQ(cnc_cexedirectory(h, "//CEXE/", &count, 0, three.as<TelmaCexeDirEntry>()), 0);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(three.guardIntact());

    const size_t before = e.blocksOf(346).size();
    count = 0;
    EXPECT_EQ(cnc_cexedirectory(h, "//CEXE/", &count, 0, recs.as<TelmaCexeDirEntry>()), 2);
    const std::string longPath(256, 'P');
    count = 3;
    EXPECT_EQ(cnc_cexedirectory(h, longPath.c_str(), &count, 0, recs.as<TelmaCexeDirEntry>()), 5);
    EXPECT_EQ(e.blocksOf(346).size(), before);
    cnc_freelibhndl(h);
}
