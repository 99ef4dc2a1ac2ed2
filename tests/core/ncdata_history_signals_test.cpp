// History signal selection: both entry forms read and written, the record's bound on what a
// reply fills, and the writers' count checks.
#include "ncdata_history_support.h"

using namespace histtest;

namespace {

// The model keeps a separate byte block for each entry form, 1 and 3. Reader tests put wire bytes
// in with setSignals, and writer tests take them out with signals.
class SignalTest : public HistoryTest {};

std::vector<std::uint8_t> wire1(int n) {
    emu::Be be;
    // Each 12-byte wire entry has bits that the 6-byte caller entry must lose. For i = 9, 0x10009
    // becomes 9, 0xFFFFFFF1 becomes -15, 0x1FF becomes 0xFF, 0x89 stays, and the closing 0xEE is
    // not copied.
    for (int i = 0; i < n; ++i) be.u32(0x10000u + std::uint32_t(i)).u32(0xFFFFFFF0u + std::uint32_t(i % 8)).u16(0x1FF).u8(std::uint8_t(0x80 + i)).u8(0xEE);
    return be.b;
}

}  // namespace

TEST_F(SignalTest, ReadersFillEntriesAndLeaveTheHead) {
    start();
    // 125 bytes: 10 entries, bytes 4 to 63.
    std::vector<std::uint8_t> w = wire1(10);
    // Ten entries take 120 bytes. The five bytes of 0x77 are an incomplete eleventh entry and must
    // not reach byte 64.
    w.resize(125, 0x77);
    m.setSignals(1, w);
    Guarded g(sizeof(HistorySignals));
    ASSERT_EQ(cnc_rdhissgnl(h, g.as<HistorySignals>()), 0);
    EXPECT_EQ(u32(g.buf.data(), 0), 0xA5A5A5A5u) << "the head is left";
    EXPECT_EQ(s16(g.buf.data(), 4 + 9 * 6), 9);
    EXPECT_EQ(s16(g.buf.data(), 4 + 9 * 6 + 2), -15);
    EXPECT_EQ(u8(g.buf.data(), 4 + 9 * 6 + 4), 0xFF);
    EXPECT_EQ(u8(g.buf.data(), 4 + 9 * 6 + 5), 0x89);
    EXPECT_EQ(u8(g.buf.data(), 64), 0xA5);

    // A reply of more entries than the record holds fills the record and no more.
    m.setSignals(1, wire1(119));
    Guarded full(sizeof(HistorySignals));
    ASSERT_EQ(cnc_rdhissgnl(h, full.as<HistorySignals>()), 0);
    EXPECT_TRUE(full.intact());
    // The record holds 118 entries, so index 117 is the last one filled and the 119th is dropped.
    EXPECT_EQ(s16(full.buf.data(), 4 + 117 * 6), 117);

    emu::Be be3;
    // This form has one more 32-bit field: 16 wire bytes become 8. The third value 0x20002 of the
    // last entry reads as 2, and 0x0101 as 1.
    for (int i = 0; i < 3; ++i) be3.u32(i).u32(0xFFFFFFFF).u32(0x20000u + std::uint32_t(i)).u16(0x0101).u8(9).u8(0);
    m.setSignals(3, be3.b);
    Guarded g3(sizeof(HistorySignals3));
    ASSERT_EQ(cnc_rdhissgnl3(h, g3.as<HistorySignals3>()), 0);
    EXPECT_EQ(s16(g3.buf.data(), 4 + 2 * 8), 2);
    EXPECT_EQ(s16(g3.buf.data(), 4 + 2 * 8 + 2), -1);
    EXPECT_EQ(s16(g3.buf.data(), 4 + 2 * 8 + 4), 2);
    EXPECT_EQ(u8(g3.buf.data(), 4 + 2 * 8 + 6), 1);
    EXPECT_EQ(u8(g3.buf.data(), 4 + 2 * 8 + 7), 9);
    EXPECT_EQ(u8(g3.buf.data(), 4 + 3 * 8), 0xA5);
}

TEST_F(SignalTest, WritersSignExtendAndBoundTheCount) {
    start();
    HistorySignals s{};
    s.count = 2;
    // Entry 0 stays zero, so the values checked below start at wire byte 12.
    s.entry[1] = {-1, 300, -1, 0xC3};
    ASSERT_EQ(cnc_wrhissgnl(h, &s), 0);
    std::vector<std::uint8_t> d = m.signals(1);
    ASSERT_EQ(d.size(), 24u);
    EXPECT_EQ(be32(d, 12), 0xFFFFFFFFu);
    EXPECT_EQ(be32(d, 16), 300u);
    EXPECT_EQ(be16(d, 20), 0xFFFF);
    EXPECT_EQ(d[22], 0xC3);
    EXPECT_EQ(d[23], 0);
    EXPECT_EQ(sent().back().a1, 0);

    HistorySignals3 s3{};
    s3.count = 1;
    // -128 travels in a 16-bit field as 0xFF80, and -300 is widened to 32 bits.
    s3.entry[0] = {-2, 5, -300, -128, 7};
    ASSERT_EQ(cnc_wrhissgnl3(h, &s3), 0);
    d = m.signals(3);
    ASSERT_EQ(d.size(), 16u);
    EXPECT_EQ(be32(d, 0), 0xFFFFFFFEu);
    EXPECT_EQ(be32(d, 8), static_cast<std::uint32_t>(-300));
    EXPECT_EQ(be16(d, 12), 0xFF80);
    EXPECT_EQ(d[14], 7);
    EXPECT_EQ(sent().back().a1, 1) << "the count as argument 1";

    // n 0: a block without data; below 0 or past one request: 2, nothing sent.
    s.count = 0;
    ASSERT_EQ(cnc_wrhissgnl(h, &s), 0);
    EXPECT_TRUE(sent().back().data.empty());
    e.clearReceived();
    for (short n : {-1, 119, 32767}) {
        s.count = n;
        EXPECT_EQ(cnc_wrhissgnl(h, &s), 2) << n;
    }
    // One above the limit of this form: 88 entries of 16 bytes are 1408 bytes, while the first
    // form takes 118 of 12, which are 1416.
    s3.count = 89;
    EXPECT_EQ(cnc_wrhissgnl3(h, &s3), 2);
    EXPECT_TRUE(sent().empty());
    s.count = 118;
    EXPECT_EQ(cnc_wrhissgnl(h, &s), 0);
    EXPECT_EQ(sent().back().data.size(), 118u * 12);
    s3.count = 88;
    EXPECT_EQ(cnc_wrhissgnl3(h, &s3), 0);
    EXPECT_EQ(sent().back().data.size(), 88u * 16);
}
