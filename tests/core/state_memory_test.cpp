// Controller memory through its API names: areas, chunks, checks, and the workers' error lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_pmc_memory.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"

namespace {

// Opens one handle per test on an emulated controller whose memory the model holds. Tests compare
// the buffers and the model's bytes with the blocks sent: 39 and 40 read and write an area, 171
// and 172 the controller memory.
class StateMemory : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
    }
    emu::Emulator e;
    emu::ControllerMemoryModel m{e};
    unsigned short h = 0;
};

TEST_F(StateMemory, AreaReadGoesInChunksOfWholeReplies) {
    std::vector<uint8_t> bytes(2000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 5 + 3);
    m.setBytes(5, 0x1000, bytes);
    Guarded out(2000);
    // The second argument sets the unit size: 0 is one byte, 1 two and 2 four. Here 1000 units are
    // 2000 bytes, split into 716 units (1432 bytes) and the remaining 284.
    ASSERT_EQ(cnc_rdzdekmem(h, 1, 5, 0x1000, 1000, out.buf.data()), 0);
    auto rq = e.blocksOf(39);
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_EQ(rq[0].a1, 5);
    EXPECT_EQ(rq[0].a2, 0x1000);
    EXPECT_EQ(rq[0].a3, 1);
    EXPECT_EQ(rq[0].a4, 716);
    EXPECT_EQ(rq[1].a2, 0x1000 + 1432);
    EXPECT_EQ(rq[1].a4, 284);
    EXPECT_TRUE(out.intact());
    uint16_t u = 0;
    std::memcpy(&u, out.buf.data() + 2 * 999, 2);
    // Units travel high byte first and are turned into host order. The last one is made of bytes 9
    // and 14, giving 0x090E.
    EXPECT_EQ(u, static_cast<uint16_t>(bytes[1998] << 8 | bytes[1999]));
}

TEST_F(StateMemory, ControllerMemoryIsAreaMinusOneSentAsZero) {
    const uint32_t three[3] = {1, 2, 0x01020304};
    ASSERT_EQ(cnc_wrcncmem(h, 2, 0x200, 3, three), 0);
    auto w = e.blocksOf(172);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].a1, 0);
    EXPECT_EQ(w[0].a2, 0x200);
    EXPECT_EQ(w[0].data.size(), 12u);
    // The third unit lies at 0x200 + 2 * 4 = 0x208 and is stored high byte first.
    EXPECT_EQ(m.bytes(-1, 0x208, 4), (std::vector<uint8_t>{1, 2, 3, 4}));

    Guarded back(12);
    ASSERT_EQ(cnc_rdcncmem(h, 2, 0x200, 3, back.buf.data()), 0);
    auto r = e.blocksOf(171);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].a1, 0);
    EXPECT_EQ(std::memcmp(back.buf.data(), three, 12), 0);
    EXPECT_TRUE(back.intact());

    // The plain area writer reaches the same memory through 40 with the area unchanged.
    const uint8_t one[2] = {9, 8};
    ASSERT_EQ(cnc_wrzdekmem(h, 0, 7, 0x10, 2, one), 0);
    ASSERT_EQ(e.blocksOf(40).size(), 1u);
    EXPECT_EQ(m.bytes(7, 0x10, 2), (std::vector<uint8_t>{9, 8}));
}

TEST_F(StateMemory, ShortRepliesFillOnlyTheirUnitsAndTheNextChunkStillAdvances) {
    m.setBytes(3, 0, std::vector<uint8_t>(3000, 0x11));
    m.setUnitsPerReply(100);
    Guarded out(2000);
    std::memset(out.buf.data(), 0xEE, 2000);
    ASSERT_EQ(inter_rdmemory(h, 0, 3, 0, 2000, out.buf.data()), 0);
    auto rq = e.blocksOf(39);
    ASSERT_EQ(rq.size(), 2u);
    // The second request starts at 1432 and not at 100: the address moves by what was asked, not
    // by what arrived. Bytes 100 to 1431 therefore keep the caller's content although the call
    // returns 0.
    EXPECT_EQ(rq[1].a2, 1432);
    EXPECT_EQ(out.buf[99], 0x11);
    EXPECT_EQ(out.buf[100], 0xEE);
    EXPECT_EQ(out.buf[1432 + 99], 0x11);
    EXPECT_EQ(out.buf[1432 + 100], 0xEE);
    EXPECT_TRUE(out.intact());
}

TEST_F(StateMemory, ChecksComeBeforeAnyExchangeAndLogUnderTheWorker) {
    uint8_t buf[16] = {};
    // Taken after the handle is open, so that only traffic from the calls below would change it.
    const size_t before = e.receivedCount();
    EXPECT_EQ(cnc_rdcncmem(h, 3, 0, 1, buf), 4);
    EXPECT_EQ(cnc_wrcncmem(h, 3, 0, 1, buf), 4);
    EXPECT_EQ(cnc_rdzdekmem(h, 0, 2, 0, 0, buf), 2);
    EXPECT_EQ(cnc_wrzdekmem(h, 0, 2, 0, 0, buf), 2);
    // A negative length is no error: it returns 0 with nothing sent, while a length of 0 gives 2.
    EXPECT_EQ(cnc_rdcncmem(h, 0, 0, -5, buf), 0);
    EXPECT_EQ(inter_wrmemory(h, 0, 2, 0, -5, buf), 0);
    EXPECT_EQ(e.receivedCount(), before);
    // The controller memory's area of -1 appears in the log as the unsigned 16-bit number 65535.
    EXPECT_TRUE(ringlog::contains(": inter_rdmemory(" + std::to_string(h) + " 3 65535 0 1 "));
    EXPECT_TRUE(ringlog::contains(": inter_wrmemory(" + std::to_string(h) + " 0 2 0 0 "));
    EXPECT_FALSE(ringlog::contains("cnc_rdcncmem("));
    EXPECT_FALSE(ringlog::contains("cnc_wrzdekmem("));
}

TEST_F(StateMemory, ARefusedChunkEndsTheTransferWithTheControllersResult) {
    e.pushCommandReply(39, emu::Resp{0, 0, 0, 1, std::vector<uint8_t>(1432, 0x22), {}});
    e.pushCommandReply(39, emu::Resp{7, 1, 2, 1, {}, {}});
    Guarded out(3000);
    // 3000 bytes need three requests. The second is refused, so the third is not sent, and the
    // first chunk's bytes stay in the buffer.
    EXPECT_EQ(cnc_rdzdekmem(h, 0, 4, 0, 3000, out.buf.data()), 7);
    EXPECT_EQ(e.blocksOf(39).size(), 2u);
    EXPECT_EQ(out.buf[1431], 0x22);
    EXPECT_TRUE(out.intact());
}

}  // namespace
