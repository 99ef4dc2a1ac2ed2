// Raw PMC memory: the controller memory workers' chunks, checks and failures, the memory
// window check, and the window table from "semem.cfg" or its built-in windows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "core/controller_memory.h"
#include "core/unexported.h"
#include "model_pmc_memory.h"
#include "pmc/semem_table.h"
#include "platform/fs.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

// The length is passed explicitly, so the parser gets the exact text size and does not have to
// look for a terminating NUL.
pmc::SememRangeTable parse(const std::string& text) { return pmc::parseSememRangeTable(text.data(), text.size()); }

// ---- the window check and the table ---------------------------------------------------------

TEST(PmcSememTable, WindowCheckOnTheBuiltInWindows) {
    const pmc::SememRangeTable t = pmc::builtinSememRangeTable();
    ASSERT_EQ(t.count, 7);
    EXPECT_EQ(t.windows[5].start, 0x832000u);
    EXPECT_EQ(t.windows[5].length, 0x8000u);
    // The unit is a power of two: 0, 1 and 2 mean 1, 2 and 4 bytes. The wanted answers are 0 for a
    // range inside one window, 2 for a range that starts in a window but leaves it, 3 when no
    // window holds a whole unit at the address, and 4 for an unknown unit. For example, 0x50FFFC
    // plus 4 bytes ends exactly at 0x510000 and passes, while 0x50FFFD does not. 0x40000000 units
    // of 4 bytes make 2^32, which 32-bit arithmetic would turn into 0, so the size has to be
    // computed wider.
    struct Case {
        uint16_t unit;
        uint32_t address;
        int32_t count;
        short want;
    } cases[] = {
        {0, 0x500000, 16, 0},         // the start of window 1
        {0, 0x50FFFF, 1, 0},          // its last byte
        {0, 0x50FFFF, 2, 2},          // two bytes there leave it
        {1, 0x50FFFE, 1, 0},
        {2, 0x50FFFC, 1, 0},          // the last 4-byte unit of window 1
        {2, 0x50FFFD, 1, 3},          // three bytes from the end: no window holds a whole unit
        {0, 0x540000, 1, 3},          // between windows 4 and 5
        {0, 0x7FFFFF, 1, 3},
        {0, 0x4FFFFF, 1, 3},
        {3, 0x500000, 1, 4},
        {0, 0x510000, 0x10000, 0},    // all of window 2
        {0, 0x510000, 0x10001, 2},    // a window is not continued by the next one
        {0, 0x500000, 0x7FFFFFFF, 2}, // a huge count cannot wrap past the end
        {2, 0x500000, 0x40000000, 2},
        {0, 0xFFFFFFFF, 1, 3},
        {0, 0x9FFFFF, 1, 0},
        {0, 0x500000, -5, 0},         // left to the worker: nothing is sent
    };
    for (const Case& c : cases)
        EXPECT_EQ(pmc::checkMemoryWindow(t, c.unit, c.address, c.count), c.want)
            << c.unit << " " << std::hex << c.address << " " << std::dec << c.count;

    // A table without windows accepts no address, yet a bad unit still answers 4 instead of 3,
    // which fixes the order of the two checks.
    pmc::SememRangeTable none;
    EXPECT_EQ(pmc::checkMemoryWindow(none, 0, 0x500000, 1), 3);
    EXPECT_EQ(pmc::checkMemoryWindow(none, 3, 0x500000, 1), 4) << "the unit first";
}

TEST(PmcSememTable, FileLines) {
    // The length is read as hexadecimal, 0x20000, and limited to 0x10000 instead of the line being
    // rejected.
    pmc::SememRangeTable t = parse("500000,20000\n");
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(t.windows[0].start, 0x500000u);
    EXPECT_EQ(t.windows[0].length, 0x10000u) << "cut";

    // Four lines count. The first has prefixes, blanks and trailing words, "200,10" ends in
    // several CRs, "5000,1" is plain, and "800 , 8" has no line end. The others are skipped
    // without stopping the parser: no comma, a length of zero, a start or length over 32 bits, no
    // hexadecimal digits, or a minus sign.
    t = parse("  0x100 ,\t0X20  trailing words\r\n\r\n\n\t\n  200,10\r\r\n300 40\n400,0\n5000,1"
              "\n1FFFFFFFF,10\n600,100000000\nzz,5\n700,-1\n0x,5\n800 , 8");
    ASSERT_EQ(t.count, 4);
    const pmc::MemoryWindow want[4] = {{0x100, 0x20}, {0x200, 0x10}, {0x5000, 1}, {0x800, 8}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t.windows[i].start, want[i].start) << i;
        EXPECT_EQ(t.windows[i].length, want[i].length) << i;
    }
    // A CR anywhere in a line is dropped.
    t = parse("5\r00,1\r0\n");
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(t.windows[0].start, 0x500u);
    EXPECT_EQ(t.windows[0].length, 0x10u);

    std::string forty;
    for (int i = 0; i < 40; ++i) forty += std::to_string(i + 1) + "000,100\n";
    t = parse(forty);
    ASSERT_EQ(t.count, 32);
    EXPECT_EQ(t.windows[31].start, 0x32000u);

    t = parse("500000 20000\n\n");
    EXPECT_EQ(t.count, 0) << "a blank is no separator";
    EXPECT_EQ(pmc::checkMemoryWindow(t, 0, 0x500000, 1), 3);
    EXPECT_EQ(parse("").count, 0);
}

// These tests work on the real file location and on the table shared by the whole process. What
// they leave behind would therefore reach other tests, so the clean-up matters as much as the
// set-up.
class PmcSememFile : public ::testing::Test {
protected:
    // Makes sure the folder exists and no file from an earlier run remains. The error_code form
    // keeps a failed removal from throwing. The shared table is not refreshed here, so a test has
    // to call reloadSememRangeTable() before relying on it.
    void SetUp() override {
        dir = plat::windowsDirectory() + sep + pmc::kSememFolder;
        fs::create_directories(dir);
        std::error_code ec;
        fs::remove(file(), ec);
    }
    // The file must go before the reload. The other way round, the table would be filled from the
    // test's file again and stay that way for the tests that follow.
    void TearDown() override {
        std::error_code ec;
        fs::remove(file(), ec);
        pmc::reloadSememRangeTable();
    }
    std::string file() const { return dir + sep + pmc::kSememFileName; }
    // Binary mode keeps line ends exactly as given. The stream closes when the function returns,
    // so the text is on disk before the caller reloads.
    void write(const std::string& text) {
        std::ofstream f(file(), std::ios::binary);
        f << text;
    }
    std::string dir;
    const char sep = plat::pathSeparator();
};

TEST_F(PmcSememFile, TheProcessTableFromTheFileOrBuiltIn) {
    EXPECT_EQ(pmc::sememFilePath(plat::windowsDirectory()), file());
    EXPECT_EQ(pmc::sememFilePath(plat::windowsDirectory() + sep), file()) << "no second separator";
    EXPECT_EQ(pmc::sememFilePath(""), "");
    pmc::reloadSememRangeTable();
    EXPECT_EQ(pmc::sememRangeTable().count, 7) << "no file";
    EXPECT_EQ(pmc::loadSememRangeTable("").count, 7);

    write("0x600000,0x100\n");
    EXPECT_EQ(pmc::sememRangeTable().count, 7) << "filled once: the file is read again only on reload";
    pmc::reloadSememRangeTable();
    ASSERT_EQ(pmc::sememRangeTable().count, 1);
    EXPECT_EQ(pmc::sememRangeTable().windows[0].start, 0x600000u);
    // Handle 0 and a null buffer are enough here because the window check answers first. 0x500000
    // is in a built-in window but not in the file's, so the file replaces the built-in windows and
    // is not added to them.
    EXPECT_EQ(pmc_rdpmcsemem(0, 0, 0x500000, 1, nullptr), 3);
    // The only window runs from 0x600000 to 0x6000FF. The address is its last byte, and the second
    // byte requested falls outside.
    EXPECT_EQ(pmc_rdpmcsemem(0, 0, 0x6000FF, 2, nullptr), 2);

    // A file that exists but has no usable line gives an empty table. Only a missing file leads to
    // the built-in windows, so here even 0x500000 is refused.
    write("no window here\n");
    pmc::reloadSememRangeTable();
    EXPECT_EQ(pmc::sememRangeTable().count, 0);
    EXPECT_EQ(pmc_wrpmcsemem(0, 0, 0x500000, 1, nullptr), 3);
}

// The first use may come from many threads at once: each sees the whole table.
TEST(PmcSememFirstUse, ManyThreadsAtOnce) {
    // The number of threads is also the barrier's target. Each thread adds itself to ready and
    // spins until all eight have done so, which makes their calls to sememRangeTable() fall as
    // close together as possible.
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> seen[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            const pmc::SememRangeTable& table = pmc::sememRangeTable();
            // Checks a window's content along with the count: 0x9FFFFF is accepted only when its
            // window is filled in. A thread that sees an incomplete table stores -1 or a count
            // other than 7.
            seen[t] = pmc::checkMemoryWindow(table, 0, 0x9FFFFF, 1) == 0 ? table.count : -1;
        });
    }
    // The results are read only after all threads have finished, so each entry of seen has been
    // written by then.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t].load(), 7) << t;
}

// ---- through the exchange -------------------------------------------------------------------

class PmcMemory : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The table is shared by the process, so it is filled afresh and does not keep what an
        // earlier test loaded.
        pmc::reloadSememRangeTable();
        h = open(e);
    }
    emu::Emulator e;
    // Built from e, so it has to be declared after it.
    emu::ControllerMemoryModel m{e};
    unsigned short h = 0;
};

// Neighbouring bytes differ by 7, so a unit whose bytes are stored in the wrong order does not
// compare equal.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed);
    return v;
}

TEST_F(PmcMemory, ReadsInChunksOfTheUnitsOneReplyHolds) {
    m.setBytes(1, 0x500000, pattern(2000, 1));
    // 1000 units of 2 bytes.
    Guarded out(2000);
    ASSERT_EQ(pmc_rdpmcmem(h, 1, 0x500000, 1000, out.buf.data()), 0);
    auto rq = e.blocksOf(39);
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_EQ(rq[0].cls, 1);
    EXPECT_EQ(rq[0].a1, 1) << "PMC memory is area 1";
    EXPECT_EQ(rq[0].a2, 0x500000);
    EXPECT_EQ(rq[0].a3, 1);
    // A reply carries up to 1432 bytes, that is 716 units of 2 bytes. The second request asks for
    // the remaining 284 and starts 1432 bytes further on: the address advances in bytes, while a4
    // counts units.
    EXPECT_EQ(rq[0].a4, 716);
    EXPECT_EQ(rq[1].a2, 0x500000 + 1432);
    EXPECT_EQ(rq[1].a4, 284);
    // Units in host order.
    const auto wire = m.bytes(1, 0x500000, 2000);
    for (size_t i = 0; i < 2000; i += 2) {
        uint16_t v;
        std::memcpy(&v, out.buf.data() + i, 2);
        // The wire carries the high byte first. The expected value is computed by shifting and the
        // stored one is fetched with memcpy, so the check holds whatever the host's byte order.
        ASSERT_EQ(v, (wire[i] << 8) | wire[i + 1]) << i;
    }
    EXPECT_TRUE(out.intact());

    // The checked form reads the same, inside its window.
    e.clearReceived();
    Guarded four(16);
    ASSERT_EQ(pmc_rdpmcsemem(h, 2, 0x500000, 4, four.buf.data()), 0);
    ASSERT_EQ(e.blocksOf(39).size(), 1u);
    uint32_t first;
    std::memcpy(&first, four.buf.data(), 4);
    EXPECT_EQ(first, (uint32_t(wire[0]) << 24) | (uint32_t(wire[1]) << 16) | (uint32_t(wire[2]) << 8) | wire[3]);
    EXPECT_TRUE(four.intact());
}

TEST_F(PmcMemory, AShortReplyFillsOnlyItsUnitsAndTheNextChunkKeepsItsPlace) {
    m.setBytes(1, 0, pattern(3000, 5));
    // Limits the model's replies to 1000 units, so the first two requests, for 1432 bytes each,
    // are answered only in part.
    m.setUnitsPerReply(1000);
    Guarded out(3000);
    ASSERT_EQ(pmc_rdpmcmem(h, 0, 0, 3000, out.buf.data()), 0);
    auto rq = e.blocksOf(39);
    ASSERT_EQ(rq.size(), 3u);
    // The next chunk starts at 1432, after what was asked for, and not at 1000, after what
    // arrived. The gap from 1000 to 1431 is not requested again and keeps the fill, although the
    // call returns 0.
    EXPECT_EQ(rq[1].a2, 1432);
    EXPECT_EQ(rq[2].a2, 2864);
    const auto wire = m.bytes(1, 0, 3000);
    EXPECT_EQ(std::vector<uint8_t>(out.buf.begin(), out.buf.begin() + 1000), std::vector<uint8_t>(wire.begin(), wire.begin() + 1000));
    for (size_t i = 1000; i < 1432; ++i) ASSERT_EQ(out.buf[i], 0xA5) << i;
    EXPECT_EQ(std::vector<uint8_t>(out.buf.begin() + 1432, out.buf.begin() + 2432),
              std::vector<uint8_t>(wire.begin() + 1432, wire.begin() + 2432));
    EXPECT_TRUE(out.intact());

    // A reply with more units than asked stores no more than asked.
    e.pushCommandReply(39, emu::Resp{0, 0, 0, 1, std::vector<uint8_t>(1432, 0x66), {}});
    // Four units of 2 bytes, while the prepared reply brings 1432 bytes.
    Guarded small(8);
    ASSERT_EQ(pmc_rdpmcmem(h, 1, 0, 4, small.buf.data()), 0);
    EXPECT_TRUE(small.intact());
}

TEST_F(PmcMemory, WritesInChunksOfUnitsBigEndian) {
    std::vector<uint8_t> data(2000 * 4);
    for (size_t i = 0; i < 2000; ++i) {
        // Each unit gets its own value, so a chunk written at the wrong address is noticed. The
        // last one is 0x01020304 + 1999 = 0x01020AD3, which gives the bytes 1, 2, 0x0A, 0xD3
        // checked below.
        const uint32_t v = 0x01020304u + static_cast<uint32_t>(i);
        std::memcpy(data.data() + 4 * i, &v, 4);
    }
    ASSERT_EQ(pmc_wrpmcmem(h, 2, 0x800000, 2000, data.data()), 0);
    auto wq = e.blocksOf(40);
    ASSERT_EQ(wq.size(), 6u);   // 355 units a request
    EXPECT_EQ(wq[0].a1, 1);
    EXPECT_EQ(wq[0].a3, 2);
    // A write sends no count in a4. The number of units follows from the size of the data.
    EXPECT_EQ(wq[0].a4, 0);
    EXPECT_EQ(wq[0].data.size(), 1420u);
    EXPECT_EQ(wq[1].a2, 0x800000 + 1420);
    // Five requests of 355 units leave 225, so the last one carries 900 bytes.
    EXPECT_EQ(wq[5].data.size(), (2000 - 5 * 355) * 4u);
    EXPECT_EQ(m.bytes(1, 0x800000, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(m.bytes(1, 0x800000 + 4 * 1999, 4), (std::vector<uint8_t>{1, 2, 0x0A, 0xD3}));

    // The controller's own memory: commands 171 and 172 with area 0 sent.
    e.clearReceived();
    // Small values show the byte order clearly: 1 must be stored as 0, 0, 0, 1.
    const uint32_t three[3] = {1, 2, 3};
    ASSERT_EQ(core::writeControllerMemory(h, 2, core::kMemoryAreaController, 0x100, 3, three), 0);
    auto own = e.blocksOf(172);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].a1, 0);
    EXPECT_EQ(own[0].data.size(), 12u);
    // The model files this memory under -1, although the request carries area 0. The two areas are
    // kept apart, so the bytes are looked up there and not under area 1.
    EXPECT_EQ(m.bytes(-1, 0x100, 12), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}));
    uint32_t back[3] = {};
    ASSERT_EQ(core::readControllerMemory(h, 2, core::kMemoryAreaController, 0x100, 3, back), 0);
    EXPECT_EQ(e.blocksOf(171).size(), 1u);
    EXPECT_EQ(back[2], 3u);
}

TEST_F(PmcMemory, ChecksAndFailures) {
    uint8_t buf[16] = {};
    const size_t before = e.receivedCount();
    // The answers before any exchange: 4 for an unknown unit, 2 for a count of zero or a null
    // buffer, and 0 for a negative count, which is treated as nothing to do.
    EXPECT_EQ(pmc_rdpmcmem(h, 3, 0, 1, buf), 4);
    EXPECT_EQ(pmc_wrpmcmem(h, 3, 0, 1, buf), 4);
    EXPECT_EQ(pmc_rdpmcmem(h, 0, 0, 0, buf), 2);
    EXPECT_EQ(pmc_wrpmcmem(h, 0, 0, 0, buf), 2);
    EXPECT_EQ(pmc_rdpmcmem(h, 0, 0, -5, buf), 0);
    EXPECT_EQ(pmc_wrpmcmem(h, 0, 0, -5, buf), 0);
    EXPECT_EQ(pmc_rdpmcmem(h, 0, 0, 5, nullptr), 2);
    EXPECT_EQ(e.receivedCount(), before);
    // The line lists handle, unit, area, address and count in decimal. It is written even though
    // the call failed its check, and under the shared worker's name; pmc_rdpmcmem itself leaves no
    // line of its own.
    EXPECT_TRUE(ringlog::contains(": inter_rdmemory(" + std::to_string(h) + " 3 1 0 1 "));
    EXPECT_TRUE(ringlog::contains(": inter_wrmemory(" + std::to_string(h) + " 0 1 0 0 "));
    EXPECT_FALSE(ringlog::contains("pmc_rdpmcmem("));

    // A failed window check: before the handle, without a line or a stored detail.
    const int lines = static_cast<int>(ringlog::records().size());
    // Puts a known zero into the stored detail. If one of the failing window checks below stored
    // its result, the code read back afterwards would no longer be 0.
    rec(h).setDetail(0, 0, 0, 1);
    EXPECT_EQ(pmc_rdpmcsemem(h, 0, 0x540000, 1, buf), 3);
    EXPECT_EQ(pmc_wrpmcsemem(h, 0, 0x50FFFF, 2, buf), 2);
    EXPECT_EQ(pmc_rdpmcsemem(h, 3, 0x500000, 1, buf), 4);
    // The handle is not open, yet the answer is still 3 from the window check. The same handle
    // with an address inside a window gives -8 further down.
    EXPECT_EQ(pmc_rdpmcsemem(0x1234, 0, 0x540000, 1, buf), 3);
    EXPECT_EQ(pmc_rdpmcsemem(h, 0, 0x500000, 0x7FFFFFFF, buf), 2);
    EXPECT_EQ(static_cast<int>(ringlog::records().size()), lines);
    int16_t code;
    uint16_t d1, d2;
    rec(h).getCncDetail(code, d1, d2);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(e.receivedCount(), before);
    EXPECT_EQ(pmc_rdpmcsemem(0x1234, 0, 0x500000, 1, buf), -8) << "a passed check reaches the handle";

    // A refused later chunk: earlier chunks are in, the controller's result and details in
    // the CNC store, whatever class the reply block names.
    m.setBytes(1, 0x500000, pattern(2000, 9));
    Guarded out(2000);
    // The two replies are used in the order they were queued: the first chunk succeeds with 1432
    // bytes, and the second is refused with code 5 and the details 21 and 22.
    e.pushCommandReply(39, emu::Resp{0, 0, 0, 1, m.bytes(1, 0x500000, 1432), {}});
    e.pushCommandReply(39, emu::Resp{5, 21, 22, 2, {}, {}});
    EXPECT_EQ(pmc_rdpmcsemem(h, 0, 0x500000, 2000, out.buf.data()), 5);
    EXPECT_EQ(std::vector<uint8_t>(out.buf.begin(), out.buf.begin() + 1432), m.bytes(1, 0x500000, 1432));
    // The first byte of the refused chunk is still the fill, so only the chunk that succeeded was
    // stored.
    EXPECT_EQ(out.buf[1432], 0xA5);
    // The refusal names class 2, but its result belongs in the CNC store, because these commands
    // are sent with class 1. The readers of PMC information leave theirs in the PMC store instead.
    rec(h).getCncDetail(code, d1, d2);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(d1, 21);
    EXPECT_EQ(d2, 22);
    // 5242880 is 0x500000 in decimal. The count is the caller's 2000, not the size of a single
    // chunk.
    EXPECT_TRUE(ringlog::contains(": inter_rdmemory(" + std::to_string(h) + " 0 1 5242880 2000 "));

    // Refuses the first and only chunk of the write. The code 7 must reach the caller unchanged
    // through the window check and the worker.
    e.pushCommandReply(40, emu::Resp{7, 1, 2, 1, {}, {}});
    EXPECT_EQ(pmc_wrpmcsemem(h, 0, 0x500000, 4, buf), 7);
    EXPECT_TRUE(ringlog::contains(": inter_wrmemory(" + std::to_string(h) + " 0 1 5242880 4 "));
}

}  // namespace
