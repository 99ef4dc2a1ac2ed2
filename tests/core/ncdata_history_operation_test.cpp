// Operation history: the one-request functions, the fixed typed records, the packed records
// with their fit logic, and the walk of 432 with its more-entries word.
#include "ncdata_history_support.h"

using namespace histtest;
using emu::HistoryModel;

namespace {

class OperationHistoryTest : public HistoryTest {
protected:
    // Entries 1..n of the given types, in turn.
    void types(std::vector<std::uint32_t> t, int n) {
        std::vector<HistoryModel::OpEntry> v;
        for (int i = 1; i <= n; ++i) v.push_back(HistoryModel::defaultOperation(i, t[static_cast<size_t>(i - 1) % t.size()]));
        m.setOperations(v);
    }
};

}  // namespace

TEST_F(OperationHistoryTest, RecordingClearingKeysAndCounts) {
    start();
    types({0}, 7);
    EXPECT_EQ(cnc_startophis(h), 0);
    EXPECT_EQ(cnc_stopophis(h), 0);
    EXPECT_EQ(cnc_clearophis(h, -2), 0);
    EXPECT_EQ(cnc_wrkeyhistry(h, static_cast<char>(-3)), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].cmd, 104);
    EXPECT_EQ(s[1].cmd, 103);
    EXPECT_EQ(s[2].cmd, 109);
    EXPECT_EQ(s[2].a1, -2);
    EXPECT_EQ(s[3].cmd, 698);
    EXPECT_EQ(s[3].a1, -3);
    types({0}, 7);
    unsigned short n = 0;
    ASSERT_EQ(cnc_rdophisno(h, &n), 0);
    EXPECT_EQ(n, 7);
    n = 0;
    ASSERT_EQ(cnc_rdophisno3(h, &n), 0);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(sent().back().cmd, 215);

    refuse(698, 5, 1, 0);
    EXPECT_EQ(cnc_wrkeyhistry(h, 'A'), 5);
    EXPECT_TRUE(ringlog::contains(": cnc_wrkeyhistry(" + std::to_string(h) + " 65): 5 1 0"));
}

TEST_F(OperationHistoryTest, FixedRecordsByType) {
    start();
    // Types 0..13, then type 3 with 2024 in its first u16.
    std::vector<HistoryModel::OpEntry> v;
    for (std::uint32_t t = 0; t <= 13; ++t) v.push_back(HistoryModel::defaultOperation(static_cast<int>(t) + 1, t));
    HistoryModel::OpEntry y = HistoryModel::defaultOperation(15, 3);
    y.data[0] = 0x07;
    y.data[1] = 0xE8;
    v.push_back(y);
    m.setOperations(v);
    Guarded g(6 + 15 * 8);
    ASSERT_EQ(cnc_rdophistry(h, 1, 15, static_cast<unsigned short>(g.n), g.as<OperationHistory>()), 0);
    EXPECT_TRUE(g.intact());
    EXPECT_EQ(u16(g.buf.data(), 0), 1);
    EXPECT_EQ(u16(g.buf.data(), 2), 0xA5A5);
    EXPECT_EQ(u16(g.buf.data(), 4), 15);
    for (int i = 1; i <= 15; ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t* rec = g.buf.data() + 6 + (i - 1) * 8;
        const auto w = m.operationWire(i, 16);
        const std::uint32_t t = be32(w, 0);
        EXPECT_EQ(u16(rec, 0), t);
        switch (t) {
            case 0: case 5: case 10:
                EXPECT_EQ(u8(rec, 2), w[5]);
                EXPECT_EQ(u8(rec, 3), w[7]);
                EXPECT_EQ(u32(rec, 4), 0xA5A5A5A5u);
                break;
            case 1: case 6: case 11:
                EXPECT_EQ(u8(rec, 2), w[9]);
                EXPECT_EQ(u8(rec, 3), w[10]);
                EXPECT_EQ(u8(rec, 4), w[11]);
                EXPECT_EQ(u8(rec, 5), 0xA5);
                EXPECT_EQ(u16(rec, 6), static_cast<std::uint16_t>(be32(w, 4)));
                break;
            case 2: case 7: case 12:
                EXPECT_EQ(u16(rec, 2), static_cast<std::uint16_t>(be32(w, 8)));
                EXPECT_EQ(u16(rec, 4), static_cast<std::uint16_t>(be32(w, 4)));
                EXPECT_EQ(u8(rec, 6), w[15]);
                EXPECT_EQ(u8(rec, 7), 0xA5);
                break;
            case 3:
                EXPECT_EQ(u8(rec, 2), be16(w, 4) % 100);
                EXPECT_EQ(u8(rec, 5), w[11]);
                if (i == 15) {
                    EXPECT_EQ(u8(rec, 2), 24);
                }
                break;
            case 4:
                EXPECT_EQ(u8(rec, 5), w[11]);
                EXPECT_EQ(u16(rec, 6), 0xA5A5);
                break;
            default:   // 8, 9, 13: the type alone
                EXPECT_EQ(u16(rec, 2), 0xA5A5);
                EXPECT_EQ(u32(rec, 4), 0xA5A5A5A5u);
        }
    }

    // 1..100 goes as (1, 89) and (90, 100) and needs 806 bytes.
    types({0}, 100);
    e.clearReceived();
    Guarded all(806);
    EXPECT_EQ(cnc_rdophistry(h, 1, 100, 805, all.as<OperationHistory>()), 2);
    ASSERT_EQ(cnc_rdophistry(h, 1, 100, 806, all.as<OperationHistory>()), 0);
    EXPECT_TRUE(all.intact());
    auto s = sent();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[2].a1, 1);
    EXPECT_EQ(s[2].a2, 89);
    EXPECT_EQ(s[3].a1, 90);
    EXPECT_EQ(s[3].a2, 100);
    EXPECT_EQ(cnc_rdophistry(h, 5, 4, 806, all.as<OperationHistory>()), 3);
}

TEST_F(OperationHistoryTest, PackedRecordsFitWhatTheBufferHolds) {
    start();
    unsigned short last = 5, length = 20;
    Guarded g(600);
    // A first record of 24 bytes in 20: 2, the length value already cleared.
    types({2}, 5);
    EXPECT_EQ(cnc_rdophistry2(h, 1, &last, &length, g.buf.data()), 2);
    EXPECT_EQ(length, 0);
    // Type 0 (8 bytes) then type 2 (24): the first fits, the reading ends there.
    types({0, 2}, 5);
    last = 5;
    length = 20;
    ASSERT_EQ(cnc_rdophistry2(h, 3, &last, &length, g.buf.data()), 0);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(u16(g.buf.data(), 0), 8);
    EXPECT_EQ(u16(g.buf.data(), 2), 0);
    EXPECT_EQ(u8(g.buf.data(), 8), 0xA5);

    // Every type at once, and their fields.
    types({0, 1, 2, 3}, 4);
    last = 4;
    length = 600;
    ASSERT_EQ(cnc_rdophistry2(h, 1, &last, &length, g.buf.data()), 0);
    EXPECT_EQ(length, 8 + 12 + 24 + 20);
    EXPECT_EQ(last, 4);
    const std::uint8_t* p = g.buf.data();
    auto w1 = m.operationWire(2, 24), w2 = m.operationWire(3, 24), w3 = m.operationWire(4, 24);
    EXPECT_EQ(u16(p, 8), 12);
    EXPECT_EQ(u16(p, 8 + 4), be16(w1, 8));
    EXPECT_EQ(u16(p, 8 + 6), static_cast<std::uint16_t>(be32(w1, 4)));
    EXPECT_EQ(u8(p, 8 + 9), w1[11]);
    EXPECT_EQ(u16(p, 20 + 8), be16(w2, 10));
    EXPECT_EQ(u16(p, 20 + 20), be16(w2, 22));
    EXPECT_EQ(u16(p, 44 + 16), be16(w3, 16));
    EXPECT_EQ(u16(p, 44 + 18), 0xA5A5);
    EXPECT_EQ(u8(p, 64), 0xA5);

    // Batches of 59; an unknown type fails with -7 and keeps what was stored.
    types({0}, 100);
    e.clearReceived();
    last = 100;
    length = 60000;
    std::vector<std::uint8_t> big(60000);
    ASSERT_EQ(cnc_rdophistry2(h, 1, &last, &length, big.data()), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].a2, 59);
    EXPECT_EQ(s[1].a1, 60);
    EXPECT_EQ(s[1].a2, 100);
    EXPECT_EQ(length, 800);
    types({0, 0, 9}, 5);
    last = 5;
    length = 600;
    EXPECT_EQ(cnc_rdophistry2(h, 1, &last, &length, g.buf.data()), -7);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(last, 2);
    // Result 3 on a later request ends the read.
    types({0}, 59);
    last = 70;
    length = 600;
    ASSERT_EQ(cnc_rdophistry2(h, 1, &last, &length, big.data()), 0);
    EXPECT_EQ(last, 59);
    EXPECT_TRUE(g.intact());
}

TEST_F(OperationHistoryTest, Walk432) {
    start();
    unsigned short last = 5, length = 1000;
    Guarded g(1000);
    EXPECT_EQ(cnc_rdophistry4(h, 0, &last, &length, g.buf.data()), 3);
    EXPECT_EQ(length, 1000) << "argument errors come before the length value is cleared";
    EXPECT_TRUE(sent().empty());

    // Three entries and no more: last = first + 2, length = their sizes.
    types({0, 7, 0xFFFF}, 3);
    last = 9;
    ASSERT_EQ(cnc_rdophistry4(h, 1, &last, &length, g.buf.data()), 0);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(length, 16 + 28 + 4);
    const std::uint8_t* p = g.buf.data();
    auto w0 = m.operationWire(1, 20), w7 = m.operationWire(2, 40);
    EXPECT_EQ(u8(p, 5), w0[7]);
    EXPECT_EQ(u16(p, 14), be16(w0, 16));
    EXPECT_EQ(u16(p, 16), 28);
    EXPECT_EQ(u16(p, 16 + 4), be16(w7, 8));
    EXPECT_EQ(u16(p, 16 + 6), static_cast<std::uint16_t>(be32(w7, 4)));
    EXPECT_EQ(u32(p, 16 + 16), be32(w7, 20));
    EXPECT_EQ(u16(p, 16 + 26), be16(w7, 30));
    EXPECT_EQ(u16(p, 44), 4);
    EXPECT_EQ(u16(p, 46), 0xFFFF);
    EXPECT_EQ(u8(p, 48), 0xA5);

    // More entries follow: the next request starts behind them and still ends at the last value.
    types({9, 3}, 12);
    m.setOperationsPerReply(4);
    e.clearReceived();
    std::vector<std::uint8_t> big(20000);
    last = 10;
    length = 20000;
    ASSERT_EQ(cnc_rdophistry4(h, 2, &last, &length, big.data()), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].a1, 6);
    EXPECT_EQ(s[1].a2, 10);
    EXPECT_EQ(s[2].a1, 10);
    EXPECT_EQ(last, 10);
    auto w9 = m.operationWire(3, 456);
    EXPECT_EQ(u16(big.data(), 0), 20) << "entry 2 is of type 3";
    EXPECT_EQ(u16(big.data(), 20), 456);
    EXPECT_EQ(u32(big.data(), 20 + 296), be32(w9, 296));
    EXPECT_EQ(std::memcmp(big.data() + 20 + 424, w9.data() + 424, 32), 0);

    // An unknown type: -7, the records before it described by the values.
    types({1, 13}, 2);
    last = 2;
    length = 1000;
    EXPECT_EQ(cnc_rdophistry4(h, 1, &last, &length, g.buf.data()), -7);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(length, 20);
    EXPECT_TRUE(ringlog::contains(": cnc_rdophistry4(" + std::to_string(h) + " 1 2 1000): -7 0 0"));

    // More entries said, none carried: one request, the read ends with what was stored.
    e.clearReceived();
    reply(432, emu::Be().u32(1).u32(0).b);
    last = 5;
    length = 1000;
    ASSERT_EQ(cnc_rdophistry4(h, 1, &last, &length, g.buf.data()), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(sent().size(), 1u);
    // A count beyond what arrived: only the entries wholly in the reply, then on from there.
    reply(432, emu::Be().u32(1).u32(50).u32(12).zeros(12).u32(12).zeros(4).b);
    reply(432, emu::Be().u32(0).u32(0).b);
    e.clearReceived();
    last = 60;
    length = 1000;
    ASSERT_EQ(cnc_rdophistry4(h, 1, &last, &length, g.buf.data()), 0);
    EXPECT_EQ(length, 16);
    s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].a1, 2);
    EXPECT_TRUE(g.intact());

    // Records that fill the buffer exactly, then one that does not fit: the read ends there.
    types({12}, 40);
    Guarded exact(16 * 3);
    last = 40;
    length = 16 * 3 + 15;
    ASSERT_EQ(cnc_rdophistry4(h, 1, &last, &length, exact.buf.data()), 0);
    EXPECT_EQ(length, 48);
    EXPECT_EQ(last, 3);
    EXPECT_TRUE(exact.intact()) << "no part of the record that did not fit";
}
