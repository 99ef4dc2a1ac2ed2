// PMC parameters and keep memory: the parameter length bounds, the pieces of 1432 bytes read
// and 1420 written at their offsets, and `long` arguments taken as 32-bit values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/unexported.h"
#include "model_pmc.h"
#include "model_pmc_data.h"
#include "support/corefixture.h"
#include "support/guarded.h"

using namespace core;

namespace {

constexpr uint8_t kUntouched = 0xA5;

// The step of 7 is odd, so the values repeat only after 256 bytes. The piece sizes 1432 and 1420
// are not multiples of 256, so a piece stored at its neighbour's place does not match. Different
// seeds tell one block of data from another.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed);
    return v;
}

// Every test starts with the same keep memory content, seed 3. The expected bytes are then read
// from the model itself, so earlier writes within a test are taken into account.
class PmcKeep : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
        // More than 65535 bytes, so that the longest 16-bit length can be read in full and the
        // size reader has to return a value that does not fit 16 bits.
        m.setKeepSize(1, 70000);
        m.setKeep(1, 0, pattern(70000, 3));
    }
    std::vector<emu::ReqBlock> blocks(uint16_t cmd) const { return e.blocksOf(cmd); }
    emu::Emulator e;
    emu::PmcDataModel m{e};
    unsigned short h = 0;
};

TEST_F(PmcKeep, ParameterLengthBoundsAndTheLengthGivenBack) {
    Guarded data(PMC_PARAM_MAX_BYTES);
    // Just outside the accepted range of 1 to 1024 on both sides, and a negative value. Both
    // directions must answer 2 before anything is sent and leave the caller's length alone.
    for (long bad : {0L, 1025L, -1L}) {
        long length = bad;
        const size_t seen = e.receivedCount();
        EXPECT_EQ(pmc_rdpmcparam(h, &length, data.buf.data()), 2) << bad;
        EXPECT_EQ(pmc_wrpmcparam(h, &length, data.buf.data()), 2) << bad;
        EXPECT_EQ(e.receivedCount(), seen);
        EXPECT_EQ(length, bad);
    }

    // Only 600 bytes exist while 1024 are asked for below, so the length given back must come from
    // the reply and not from the request.
    m.setParams(1, pattern(600, 9));
    ASSERT_EQ(pmc_rdprmstart(h), 0);
    long length = static_cast<long>(0xFFFFFFFF00000400ULL);   // 1024 in the low 32 bits, ones above
    ASSERT_EQ(pmc_rdpmcparam(h, &length, data.buf.data()), 0);
    ASSERT_EQ(pmc_rdprmend(h), 0);
    EXPECT_EQ(length, 600) << "written whole: no stale upper bytes";
    EXPECT_EQ(blocks(0x8052).back().a1, 1024) << "the low 32 bits of the caller's long";
    EXPECT_EQ(std::vector<uint8_t>(data.buf.begin(), data.buf.begin() + 600), pattern(600, 9));
    for (size_t i = 600; i < data.buf.size(); ++i) ASSERT_EQ(data.buf[i], kUntouched) << i;
    EXPECT_EQ(m.paramStarts(1), 1);
    EXPECT_EQ(m.paramEnds(1), 1);

    // A reply longer than asked: only what was asked is stored, and that is the length given back.
    e.pushCommandReply(0x8052, emu::pmcReply(std::vector<uint8_t>(900, 0x5C)));
    // The prepared reply brings 900 bytes for this 100-byte buffer, so copying by the reply's
    // length would break the guard.
    Guarded small(100);
    length = 100;
    ASSERT_EQ(pmc_rdpmcparam(h, &length, small.buf.data()), 0);
    EXPECT_EQ(length, 100);
    EXPECT_TRUE(small.intact());

    const auto written = pattern(300, 1);
    length = 300;
    ASSERT_EQ(pmc_wrprmstart(h), 0);
    ASSERT_EQ(pmc_wrpmcparam(h, &length, written.data()), 0);
    ASSERT_EQ(pmc_wrprmend(h), 0);
    EXPECT_EQ(m.params(1), written);
    EXPECT_EQ(length, 300) << "the reply's data length";
    EXPECT_EQ(blocks(0x8055).back().a1, 300);
    // The model counts read and write starts together: one from the read above, one from this
    // write.
    EXPECT_EQ(m.paramStarts(1), 2);

    // On a refusal the length must stay at the caller's 10, unlike on success, where it is
    // replaced.
    m.refuse(0x8052, 1, 5, 2, 3);
    length = 10;
    EXPECT_EQ(pmc_rdpmcparam(h, &length, data.buf.data()), 5);
    EXPECT_EQ(length, 10);
    int16_t code;
    uint16_t d1, d2;
    rec(h).getPmcDetail(code, d1, d2);
    EXPECT_EQ(code, 5);
}

TEST_F(PmcKeep, ReadsInPiecesOf1432AtTheirOffsets) {
    Guarded data(3000);
    // Where long is 64 bits, the bits above the low 32 do not count.
    const long length = static_cast<long>(0xFFFFFFFF00000BB8ULL);   // 3000
    const unsigned long offset = static_cast<unsigned long>(0x700000064ULL);   // 100
    ASSERT_EQ(pmc_rdkpm2(h, offset, data.buf.data(), length), 0);
    auto rq = blocks(0x8008);
    ASSERT_EQ(rq.size(), 3u);
    // Offset and length of each request. 3000 bytes split into 1432 + 1432 + 136, and each offset
    // is the one before plus 1432: 100, 1532, 2964.
    const int32_t want[3][2] = {{100, 1432}, {1532, 1432}, {2964, 136}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rq[static_cast<size_t>(i)].cls, 2);
        EXPECT_EQ(rq[static_cast<size_t>(i)].a1, want[i][0]);
        EXPECT_EQ(rq[static_cast<size_t>(i)].a2, want[i][1]);
    }
    EXPECT_EQ(std::vector<uint8_t>(data.buf.begin(), data.buf.begin() + 3000), m.keep(1, 100, 3000));
    EXPECT_TRUE(data.intact());

    // The 16-bit length is unsigned: 0xFFFF reads 65535 bytes.
    e.clearReceived();
    Guarded big(65535);
    ASSERT_EQ(pmc_rdkpm(h, 0, big.buf.data(), 0xFFFF), 0);
    // 45 full pieces cover 64440 bytes, and the 46th brings the remaining 1095.
    EXPECT_EQ(blocks(0x8008).size(), 46u);
    EXPECT_EQ(std::vector<uint8_t>(big.buf.begin(), big.buf.begin() + 65535), m.keep(1, 0, 65535));
    EXPECT_TRUE(big.intact());

    e.clearReceived();
    // With a length of 0 the null buffer is accepted, since the call returns 0 before it has a
    // byte to store.
    EXPECT_EQ(pmc_rdkpm2(h, 0, nullptr, 0), 0);
    EXPECT_EQ(pmc_rdkpm2(h, 0, data.buf.data(), -5), 0);
    EXPECT_EQ(pmc_rdkpm(h, 0, data.buf.data(), 0), 0);
    EXPECT_EQ(pmc_wrkpm2(h, 0, data.buf.data(), -1), 0);
    EXPECT_EQ(e.receivedCount(), 0u) << "nothing to move, no exchange";

    uint32_t size = 0;
    ASSERT_EQ(pmc_kpmsiz(h, &size), 0);
    EXPECT_EQ(size, 70000u);
}

TEST_F(PmcKeep, ShortAndRefusedPieces) {
    // A short first piece leaves the rest of it as it was; the second lands at its own place.
    e.pushCommandReply(0x8008, emu::pmcReply(std::vector<uint8_t>(10, 0x11)));
    // 2000 bytes need two pieces, 1432 and 568. The prepared 10-byte reply answers the first one
    // only; the second is served by the model.
    Guarded data(2000);
    ASSERT_EQ(pmc_rdkpm2(h, 0, data.buf.data(), 2000), 0);
    EXPECT_EQ(data.buf[9], 0x11);
    for (size_t i = 10; i < 1432; ++i) ASSERT_EQ(data.buf[i], kUntouched) << i;
    EXPECT_EQ(std::vector<uint8_t>(data.buf.begin() + 1432, data.buf.begin() + 2000), m.keep(1, 1432, 568));

    // A reply longer than its piece stays within the piece and the caller's length.
    e.pushCommandReply(0x8008, emu::pmcReply(std::vector<uint8_t>(1432, 0x22)));
    // Five bytes are asked for, but the prepared reply carries 1432. The store must be limited by
    // the request.
    Guarded few(5);
    ASSERT_EQ(pmc_rdkpm2(h, 0, few.buf.data(), 5), 0);
    EXPECT_TRUE(few.intact());

    // A refusal of the second piece: the first stays, the call fails through the PMC store.
    m.refuse(0x8008, 2, 3, 7, 8);
    Guarded part(3000);
    // The caller gets the refusal code although 1432 bytes have arrived. On an error the buffer
    // can therefore be partly filled, and the rest keeps its old content.
    EXPECT_EQ(pmc_rdkpm2(h, 0, part.buf.data(), 3000), 3);
    EXPECT_EQ(std::vector<uint8_t>(part.buf.begin(), part.buf.begin() + 1432), m.keep(1, 0, 1432));
    for (size_t i = 1432; i < part.buf.size(); ++i) ASSERT_EQ(part.buf[i], kUntouched);
    int16_t code;
    uint16_t d1, d2;
    rec(h).getPmcDetail(code, d1, d2);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(d1, 7);
}

TEST_F(PmcKeep, WritesInPiecesOf1420) {
    const auto data = pattern(3000, 77);
    ASSERT_EQ(pmc_wrkpm2(h, 10, data.data(), 3000), 0);
    auto wb = blocks(0x8009);
    ASSERT_EQ(wb.size(), 3u);
    // 3000 bytes split into 1420 + 1420 + 160, written at 10, 1430 and 2850. Unlike in a read, the
    // second argument stays 0, and the length shows only in the size of the data sent.
    const size_t sizes[3] = {1420, 1420, 160};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(wb[i].a1, static_cast<int32_t>(10 + 1420 * i));
        EXPECT_EQ(wb[i].a2, 0);
        EXPECT_EQ(wb[i].data.size(), sizes[i]);
    }
    EXPECT_EQ(m.keep(1, 10, 3000), data);

    e.clearReceived();
    const auto small = pattern(0x10, 5);
    ASSERT_EQ(pmc_wrkpm(h, 60000, small.data(), 0x10), 0);
    EXPECT_EQ(m.keep(1, 60000, 0x10), small);

    m.refuse(0x8009, 2, 5, 1, 2);
    // The new seed differs from what the memory holds at this point, so finding it in the first
    // 1420 bytes proves that this write put it there.
    const auto other = pattern(3000, 1);
    EXPECT_EQ(pmc_wrkpm2(h, 0, other.data(), 3000), 5);
    // One block is left from the 16-byte write after the clearing, and two belong to this call:
    // the accepted piece and the refused one. A third piece would make it 4.
    EXPECT_EQ(blocks(0x8009).size(), 3u) << "no piece after the refusal";
    EXPECT_EQ(m.keep(1, 0, 1420), std::vector<uint8_t>(other.begin(), other.begin() + 1420)) << "the first stays written";
}

}  // namespace
