// SRAM file contents: the caller's length bounds both directions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/unexported.h"
#include "model_state_sram.h"
#include "support/corefixture.h"
#include "support/guarded.h"

namespace {

// Fixture with an emulated file store and an open handle. Files are known by a pair of numbers,
// and each test compares the store with the caller's buffer.
class StateSram : public CoreTest {
protected:
    void SetUp() override {
        // The base set-up runs first, as the handle is opened on top of it.
        CoreTest::SetUp();
        h = open(e);
    }
    emu::Emulator e;
    // The model is built on e, so e has to be declared before it.
    emu::SramFileModel m{e};
    unsigned short h = 0;
};

// Writes and reads back the largest allowed run, 512 bytes, then reads with lengths on either side
// of the stored size. A pair without a file answers 5.
TEST_F(StateSram, ReadAndWriteRuns) {
    std::vector<uint8_t> data(512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(cnc_wrfile_sram(h, 1, -2, 512, data.data()), 0);
    EXPECT_EQ(m.file(1, -2), data);

    // A reply longer than the caller's length is cut; a shorter one leaves zeros.
    Guarded out(100);
    ASSERT_EQ(cnc_rdfile_sram(h, 1, -2, 100, out.buf.data()), 0);
    EXPECT_EQ(std::memcmp(out.buf.data(), data.data(), 100), 0);
    EXPECT_TRUE(out.intact());
    m.setFile(3, 4, {7, 8});
    Guarded shortFile(6);
    ASSERT_EQ(cnc_rdfile_sram(h, 3, 4, 6, shortFile.buf.data()), 0);
    EXPECT_EQ(shortFile.buf[1], 8);
    EXPECT_EQ(shortFile.buf[2], 0);
    EXPECT_TRUE(shortFile.intact());
    EXPECT_EQ(cnc_rdfile_sram(h, 9, 9, 4, out.buf.data()), 5);
}

TEST_F(StateSram, LengthOutsideOneTo512IsRefusedBeforeTheExchange) {
    uint8_t buf[600] = {};
    const size_t before = e.receivedCount();
    // The values sit right at the edges of the allowed range, and both directions must refuse them
    // alike.
    for (int32_t bad : {0, -1, 513}) {
        EXPECT_EQ(cnc_rdfile_sram(h, 0, 0, bad, buf), 2) << bad;
        EXPECT_EQ(cnc_wrfile_sram(h, 0, 0, bad, buf), 2) << bad;
    }
    EXPECT_EQ(e.receivedCount(), before);
}

}  // namespace
