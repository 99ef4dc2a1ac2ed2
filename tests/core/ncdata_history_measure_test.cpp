// Measurement history: the one-request functions, the information list in batches of 119,
// the PMC data worker and its two entry points, the NC data bounds and the typed records.
#include "ncdata_history_support.h"

using namespace histtest;
using emu::HistoryModel;

namespace {
// Calls the measurement history functions and compares what they store with the bytes the model
// generates for the same numbers, so a shifted field or a lost sign shows up. Results are
// prefilled with 0xA5 to tell bytes a reader leaves alone from bytes it sets to zero. Requests
// gather over a whole test unless they are cleared, so some checks look at a fixed position and
// others at the last request. Queued replies and refusals replace the model's own answer for the
// next requests of that command.
class MeasureTest : public HistoryTest {};
}  // namespace

TEST_F(MeasureTest, SwitchesAndCounts) {
    start();
    m.setMeasurements(6);
    EXPECT_EQ(cnc_msr_start_sample(h), 0);
    EXPECT_EQ(cnc_msr_stop_sample(h), 0);
    EXPECT_EQ(cnc_msr_delhis_all(h), 0);
    unsigned short n = 0;
    ASSERT_EQ(cnc_msr_rdhis_allnum(h, &n), 0);
    EXPECT_EQ(n, 6);
    ASSERT_EQ(cnc_msr_rdmon_msunum(h, &n), 0);
    EXPECT_EQ(n, 4);
    ASSERT_EQ(cnc_msr_rdhis_ohisnum(h, 0xFFFF, &n), 0);
    EXPECT_EQ(n, 19) << "low 16 bits of 0x10000 + (-1 + 20)";
    auto s = sent();
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[0].cmd, 571);
    EXPECT_EQ(s[1].cmd, 570);
    EXPECT_EQ(s[2].cmd, 579);
    EXPECT_EQ(s[5].a1, -1) << "kind sign-extended";
}

TEST_F(MeasureTest, InformationListGoesIn119s) {
    start();
    m.setMeasurements(400);
    unsigned short count = 0;
    // A count of 0 is refused with 2 here, before the null buffer could matter and before a
    // request is sent.
    EXPECT_EQ(cnc_msr_rdhis_inf(h, 1, &count, nullptr), 2);
    EXPECT_TRUE(sent().empty());
    count = 300;
    Guarded g(300 * 16);
    ASSERT_EQ(cnc_msr_rdhis_inf(h, 1, &count, g.as<MsrHistoryInfoEntry>()), 0);
    EXPECT_EQ(count, 300);
    EXPECT_TRUE(g.intact());
    auto s = sent();
    // 300 entries go as 119 + 119 + 62, starting at 1, 120 and 239. The second argument is a
    // number of entries, not the last entry.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ((std::vector<std::int32_t>{s[0].a1, s[0].a2, s[1].a1, s[1].a2, s[2].a1, s[2].a2}),
              (std::vector<std::int32_t>{1, 119, 120, 119, 239, 62}));
    // The last of the 300 entries. Each takes 16 bytes in the buffer but 12 on the wire.
    const std::uint8_t* r = g.buf.data() + 299 * 16;
    const auto w = HistoryModel::measureInfo(300);
    EXPECT_EQ(u16(r, 0), be16(w, 0));
    EXPECT_EQ(std::memcmp(r + 2, w.data() + 2, 8), 0);
    EXPECT_EQ(u8(r, 10), 0xA5) << "bytes 10-15 are not written";

    // A short reply ends the list; every refusal fails it, a later 3 included.
    count = 10;
    ASSERT_EQ(cnc_msr_rdhis_inf(h, 395, &count, g.as<MsrHistoryInfoEntry>()), 0);
    // Entries 395 to 400 are the 6 left of 400.
    EXPECT_EQ(count, 6);
    // 119 entries of 12 bytes are a full batch, so the reader goes on and its second request meets
    // the refusal. The count keeps the 200 asked for, although 119 entries had arrived.
    reply(573, std::vector<std::uint8_t>(119 * 12, 1));
    refuse(573, 3, 1, 0);
    count = 200;
    EXPECT_EQ(cnc_msr_rdhis_inf(h, 1, &count, g.as<MsrHistoryInfoEntry>()), 3);
    EXPECT_EQ(count, 200);
}

TEST_F(MeasureTest, PmcDataWorker) {
    start();
    MsuPmcData d;
    std::memset(&d, 0xA5, sizeof d);
    // Both marks are taken before the calls, to prove that the two refusals neither send nor log.
    const size_t before = e.receivedCount();
    const int mark = ringlog::nextSlot();
    EXPECT_EQ(cnc_msr_rdhis_pmc(h, 0, &d), 5);
    EXPECT_EQ(cnc_msr_rdhis_pmc(0x7777, -3, &d), 5) << "not even the handle is looked at";
    EXPECT_EQ(e.receivedCount(), before);
    EXPECT_EQ(ringlog::nextSlot(), mark) << "nothing logged";
    TelmaDetail det{};
    cnc_getdtailerr(h, &det);
    EXPECT_EQ(det.detail1, 0);
    // With a valid number the same unopened handle gives -8, so the number is tested before the
    // handle.
    EXPECT_EQ(cnc_msr_rdhis_pmc(0x7777, 1, &d), -8);

    ASSERT_EQ(cnc_msr_rdhis_pmc(h, 2, &d), 0);
    const auto w = HistoryModel::pattern(48, 2);
    // The 48 bytes are four slots of 12: slot 3 starts at 36 with a big-endian word, and five
    // single bytes follow at 40.
    EXPECT_EQ(static_cast<std::uint32_t>(d.slot[3].value), be32(w, 36));
    EXPECT_EQ(std::memcmp(d.slot[3].bytes, w.data() + 40, 5), 0);
    EXPECT_EQ(d.slot[3].reserved[0], 0xA5);
    ASSERT_EQ(cnc_msr_rdmon_pmcinf(h, &d), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].a1, 2);
    // The monitor call goes through the same worker with -1 as its number, a value the history
    // call would refuse since it is below 1.
    EXPECT_EQ(s[1].a1, -1);
    EXPECT_EQ(s[1].cmd, 575);

    // The worker logs under its own name.
    refuse(575, 5, 2, 0);
    EXPECT_EQ(cnc_msr_rdmon_pmcinf(h, &d), 5);
    EXPECT_TRUE(ringlog::contains(": msu_rdcmn_pmcdat(" + std::to_string(h) + " -1 "));
    EXPECT_FALSE(ringlog::contains("cnc_msr_rdmon_pmcinf("));
    // Set last, because from here on the handle answers -16 even to a valid number.
    rec(h).setFlag(core::kFlagCircuitLost);
    EXPECT_EQ(cnc_msr_rdhis_pmc(h, 1, &d), -16);
}

TEST_F(MeasureTest, UnitAndNcData) {
    start();
    MsuData u;
    std::memset(&u, 0xA5, sizeof u);
    ASSERT_EQ(cnc_msr_rdhis_msudat(h, 1, 0xFFFF, &u), 0);
    auto s = sent();
    // The unit is sign-extended, so 0xFFFF goes out as -1. The expected pattern is then the one
    // for 10 - 1 = 9.
    EXPECT_EQ(s.back().a2, -1);
    const auto w = HistoryModel::pattern(204, 10 - 1);
    EXPECT_EQ(u.byte0, w[0]);
    EXPECT_EQ(u.reserved1[0], 0xA5);
    EXPECT_EQ(static_cast<std::uint32_t>(u.value[1]), be32(w, 8));
    // The 16 slots start at 12 and take 8 bytes each, with the bytes ahead of the word. Slot 15 is
    // therefore at 12 + 120, and the 16-bit values follow at 140 in steps of 4.
    EXPECT_EQ(std::memcmp(u.slot[15].bytes, w.data() + 12 + 120, 4), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(u.slot[15].value), be32(w, 12 + 124));
    EXPECT_EQ(static_cast<std::uint16_t>(u.word[15].value), be16(w, 140 + 60));
    EXPECT_EQ(u.word[15].reserved[1], 0xA5);
    ASSERT_EQ(cnc_msr_rdmon_msudat(h, 3, &u), 0);
    EXPECT_EQ(sent().back().cmd, 581);

    // Counts 3 and 2: those items, nothing behind them; the text up to its zero.
    Guarded g(sizeof(MsrNcData));
    ASSERT_EQ(cnc_msr_rdhis_ncdat(h, 1, 2, g.as<MsrNcData>()), 0);
    EXPECT_TRUE(g.intact());
    const auto nc = m.ncData();
    const MsrNcData* d = g.as<MsrNcData>();
    EXPECT_EQ(d->firstCount, 3);
    EXPECT_EQ(d->secondCount, 2);
    // Items take 16 bytes: item 2 of the first group starts at 4 + 32, and its value is 4 bytes
    // further on.
    EXPECT_EQ(static_cast<std::uint32_t>(d->group1[2].value), be32(nc, 4 + 32 + 4));
    EXPECT_EQ(u8(g.buf.data(), 4 + 3 * 16), 0xA5);
    // Item 2 is filled here as well, so the second group follows the first count, 3. The third
    // group at 1028 follows the second count and stops after two items.
    EXPECT_EQ(static_cast<std::uint16_t>(d->group2[2].word[2]), be16(nc, 516 + 32 + 12));
    EXPECT_EQ(d->group2[2].reserved[0], 0xA5);
    EXPECT_EQ(u8(g.buf.data(), 1028 + 2 * 16), 0xA5);
    EXPECT_EQ(std::string(d->text), "MEASURE NC");
    EXPECT_EQ(u8(g.buf.data(), 1172 + 11), 0xA5) << "nothing past the zero";
    EXPECT_EQ(static_cast<std::uint32_t>(d->value), be32(nc, 1420));
    EXPECT_EQ(static_cast<std::uint32_t>(d->one.value[1]), be32(nc, 1520));

    // Counts past the groups and a text without its zero: bounded.
    std::vector<std::uint8_t> big = HistoryModel::pattern(1524, 3);
    // The counts become 0x7FFF and 0x0040, far above what the groups hold. The loop below fills
    // the 248 text bytes without leaving a zero.
    big[0] = 0x7F; big[1] = 0xFF; big[2] = 0x00; big[3] = 0x40;
    for (int i = 1172; i < 1420; ++i) big[static_cast<size_t>(i)] = 'x';
    m.setNcData(big);
    Guarded b(sizeof(MsrNcData));
    ASSERT_EQ(cnc_msr_rdhis_ncdat(h, 1, 2, b.as<MsrNcData>()), 0);
    EXPECT_TRUE(b.intact());
    const MsrNcData* bd = b.as<MsrNcData>();
    EXPECT_EQ(bd->text[246], 'x');
    // The last text place is kept for the terminator, so only 247 of the 248 characters are
    // stored.
    EXPECT_EQ(bd->text[247], 0);
    EXPECT_EQ(static_cast<std::uint32_t>(bd->group3[7].value), be32(big, 1028 + 7 * 16 + 4));
    // The item at 1156 lies directly behind the eight items of the third group, so a count taken
    // as sent would have run over it.
    EXPECT_EQ(static_cast<std::uint32_t>(bd->item.value), be32(big, 1156 + 4));
    // A short reply: the fields it does not carry are zero.
    reply(576, std::vector<std::uint8_t>{0, 1, 0, 0});
    Guarded sh(sizeof(MsrNcData));
    ASSERT_EQ(cnc_msr_rdhis_ncdat(h, 1, 2, sh.as<MsrNcData>()), 0);
    EXPECT_EQ(sh.as<MsrNcData>()->group1[0].value, 0);
    EXPECT_EQ(sh.as<MsrNcData>()->value, 0);
    EXPECT_EQ(sh.as<MsrNcData>()->text[0], 0);
    // A missing text becomes a single zero byte, and the byte behind it is not cleared.
    EXPECT_EQ(u8(sh.buf.data(), 1173), 0xA5);
}

TEST_F(MeasureTest, TypedRecords) {
    start();
    m.setMeasurements(9);
    unsigned short last = 9, length = 500;
    Guarded g(500);
    ASSERT_EQ(cnc_msr_rdhis_ohisrec(h, 7, 1, &last, &length, g.buf.data()), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    // The request carries the kind, the first and last entry and their number.
    EXPECT_EQ((std::vector<std::int32_t>{s[0].a1, s[0].a2, s[0].a3, s[0].a4}), (std::vector<std::int32_t>{7, 1, 9, 9}));
    EXPECT_EQ(last, 9);
    // Types 1, 2, 3, 0, 1, 2, 3, 0, 1: sizes 12 + 24 + 20 + 8 + 12 + 24 + 20 + 8 + 12.
    EXPECT_EQ(length, 140);
    auto w1 = HistoryModel::pattern(32, 1 + 7);
    // A record starts with its own size and type, which lets a caller step through records of
    // different lengths.
    EXPECT_EQ(u16(g.buf.data(), 0), 12);
    EXPECT_EQ(u16(g.buf.data(), 2), 1);
    EXPECT_EQ(u16(g.buf.data(), 4), be16(w1, 8));
    EXPECT_EQ(u8(g.buf.data(), 9), w1[13]);
    EXPECT_EQ(u16(g.buf.data(), 10), be16(w1, 10));
    auto w4 = HistoryModel::pattern(32, 4 + 7);
    // The fourth record starts at 12 + 24 + 20 = 56. Its type is 0, the shortest form, with 8
    // bytes.
    EXPECT_EQ(u16(g.buf.data(), 56), 8);
    EXPECT_EQ(u16(g.buf.data(), 62), be16(w4, 8));
    EXPECT_EQ(u8(g.buf.data(), 140), 0xA5);

    last = 2;
    // One byte less than the 12 the first record needs.
    length = 11;
    EXPECT_EQ(cnc_msr_rdhis_ohisrec(h, 7, 1, &last, &length, g.buf.data()), 2);
    last = 1;
    // A first entry behind the last one gives 3.
    EXPECT_EQ(cnc_msr_rdhis_ohisrec(h, 7, 2, &last, &length, g.buf.data()), 3);
    // 44 per request.
    m.setMeasurements(50);
    e.clearReceived();
    // Fifty records of at most 24 bytes need no more than 1200, so the length cannot end this read
    // early.
    std::vector<std::uint8_t> big(4000);
    last = 50;
    length = 4000;
    ASSERT_EQ(cnc_msr_rdhis_ohisrec(h, 0, 1, &last, &length, big.data()), 0);
    s = sent();
    ASSERT_EQ(s.size(), 2u);
    // 50 entries go as 1 to 44 and 45 to 50, the second request asking for 6.
    EXPECT_EQ(s[0].a3, 44);
    EXPECT_EQ(s[1].a2, 45);
    EXPECT_EQ(s[1].a4, 6);
}
