// Pitch error compensation data and the msp type data in the same layout, the information
// query and the entry points that answer "not available".
#include "ncdata_comp_support.h"

using emu::CompModel;

namespace {

class PitchTest : public CompTest {};

TEST_F(PitchTest, ReadsInBatchesOf716AndKeepsTheLowByteSigned) {
    start();
    m.defineBytes(CompModel::Pitch, 1, 2000);
    m.setByte(CompModel::Pitch, 1, 1000, -1);   // 0xFFFF on the wire
    m.setByte(CompModel::Pitch, 1, 3, 127);
    Guarded g(6 + 2000);
    ASSERT_EQ(cnc_rdpitchr(h, 0, 1999, 6 + 2000, g.as<TelmaPitchRange>()), 0);
    const auto s = sent();
    ASSERT_EQ(s.size(), 3u);
    const std::int32_t from[] = {0, 716, 1432}, to[] = {715, 1431, 1999};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s[i].cmd, 18);
        EXPECT_EQ(s[i].a1, from[i]);
        EXPECT_EQ(s[i].a2, to[i]);
    }
    EXPECT_EQ(g.i16(0), 0);
    EXPECT_EQ(g.i16(4), 1999);
    for (int n = 0; n < 2000; ++n) ASSERT_EQ(static_cast<std::int8_t>(g.buf[6 + n]), m.byteAt(CompModel::Pitch, 1, n)) << n;
    EXPECT_EQ(static_cast<std::int8_t>(g.buf[6 + 1000]), -1);
    EXPECT_TRUE(g.intact());
}

// A short reply ends the read with what came; result 3 ends it once values came and is the
// failure on the first request.
TEST_F(PitchTest, ShortReplyAndTheTableEnd) {
    start();
    m.defineBytes(CompModel::Pitch, 1, 1000);
    Guarded g(6 + 2000);
    ASSERT_EQ(cnc_rdpitchr(h, 0, 1999, 6 + 2000, g.as<TelmaPitchRange>()), 0);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(g.i16(4), 999);
    EXPECT_EQ(g.buf[6 + 1000], 0xA5);   // not covered: untouched

    m.defineBytes(CompModel::Pitch, 1, 716);   // the second batch answers 3
    e.clearReceived();
    ASSERT_EQ(cnc_rdpitchr(h, 0, 1999, 6 + 2000, g.as<TelmaPitchRange>()), 0);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(g.i16(4), 715);

    Guarded first(6 + 10);
    EXPECT_EQ(cnc_rdpitchr(h, 800, 809, 16, first.as<TelmaPitchRange>()), 3);
    EXPECT_EQ(first.buf[0], 0xA5);
    EXPECT_TRUE(ringlog::contains("cnc_rdpitchr("));
}

// The caller's length bounds every reply: one that does not fit fails with 2 before anything
// of it is stored; a negative length holds nothing; start above end is 3 before any exchange.
TEST_F(PitchTest, LengthAndRangeChecks) {
    start();
    m.defineBytes(CompModel::Pitch, 1, 2000);
    Guarded g(6 + 9);
    EXPECT_EQ(cnc_rdpitchr(h, 0, 9, 6 + 9, g.as<TelmaPitchRange>()), 2);
    for (size_t i = 0; i < g.buf.size(); ++i) ASSERT_EQ(g.buf[i], 0xA5) << i;
    EXPECT_EQ(cnc_rdpitchr(h, 0, 9, -1, g.as<TelmaPitchRange>()), 2);
    EXPECT_TRUE(g.intact());
    e.clearReceived();
    EXPECT_EQ(cnc_rdpitchr(h, 5, 4, 100, g.as<TelmaPitchRange>()), 3);
    EXPECT_TRUE(sent().empty());
}

TEST_F(PitchTest, WriterSendsSignExtendedItemsIn710s) {
    start();
    m.defineBytes(CompModel::Pitch, 1, 2000);
    std::vector<std::uint8_t> buf(6 + 2000);
    auto* rec = reinterpret_cast<TelmaPitchRange*>(buf.data());
    rec->start = 0;
    rec->end = 1999;
    for (int n = 0; n < 2000; ++n) buf[6 + n] = static_cast<std::uint8_t>(200 + n);
    ASSERT_EQ(cnc_wrpitchr(h, 6 + 2000, rec), 0);
    const auto s = sent();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].cmd, 19);
    EXPECT_EQ(s[0].a2, 709);
    EXPECT_EQ(s[1].a1, 710);
    EXPECT_EQ(s[2].a2, 1999);
    EXPECT_EQ(s[2].data.size(), 2u * 580);
    EXPECT_EQ(s[0].data[0], 0xFF);   // 200 as a signed byte is -56: 0xFFC8
    EXPECT_EQ(s[0].data[1], 0xC8);
    for (int n = 0; n < 2000; ++n) ASSERT_EQ(m.byteAt(CompModel::Pitch, 1, n), static_cast<std::int8_t>(200 + n));

    e.clearReceived();
    EXPECT_EQ(cnc_wrpitchr(h, 5, rec), 2);
    EXPECT_EQ(cnc_wrpitchr(h, 6 + 1999, rec), 2);
    rec->start = 2000;
    EXPECT_EQ(cnc_wrpitchr(h, 6 + 2000, rec), 3);
    EXPECT_TRUE(sent().empty());
}

TEST_F(PitchTest, MspTypeDataUseThePitchLayoutOnTheirOwnCommands) {
    start();
    m.defineBytes(CompModel::MspType, 1, 20);
    m.setByte(CompModel::MspType, 1, 2, -3);
    Guarded g(6 + 10);
    ASSERT_EQ(cnc_rdmsptype(h, 0, 9, 16, g.as<TelmaPitchRange>()), 0);
    EXPECT_EQ(static_cast<std::int8_t>(g.buf[8]), -3);
    EXPECT_TRUE(g.intact());
    g.buf[6] = 0x80;
    ASSERT_EQ(cnc_wrmsptype(h, 16, g.as<TelmaPitchRange>()), 0);
    EXPECT_EQ(m.byteAt(CompModel::MspType, 1, 0), -128);
    const auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, 340);
    EXPECT_EQ(s[1].cmd, 341);
    EXPECT_EQ(cnc_wrmsptype(h, 5, g.as<TelmaPitchRange>()), 2);
}

TEST_F(PitchTest, InformationByPathType) {
    start();
    TelmaPitchInfo info;
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_EQ(cnc_rdpitchinfo(h, &info), 0);
    EXPECT_EQ(info.word[0], 5);
    EXPECT_EQ(info.word[1], 0xA5A5);
    EXPECT_EQ(sent()[0].cmd, 20);

    core::theHandleMgr().releaseAll();
    core::theSocketMgr().closeAll();
    start(0x204D, " W");
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_EQ(cnc_rdpitchinfo(h, &info), 0);
    EXPECT_EQ(sent()[0].cmd, 338);
    EXPECT_EQ(info.word[0], 0x100);
    EXPECT_EQ(info.word[1], 0x101);
    EXPECT_EQ(info.word[2], 0x102);
    EXPECT_EQ(info.word[3], 0xA5A5);
}

// A " W" reply with more items than the record has words fills the record and no more.
TEST_F(PitchTest, InformationIsBoundedByTheRecord) {
    start(0x204D, " W");
    emu::Be be;
    for (int i = 0; i < 40; ++i) be.u32(0).u32(static_cast<std::uint32_t>(i));
    emu::Resp big;
    big.data = be.b;
    e.pushCommandReply(338, big);
    Guarded g(sizeof(TelmaPitchInfo));
    ASSERT_EQ(cnc_rdpitchinfo(h, g.as<TelmaPitchInfo>()), 0);
    EXPECT_EQ(g.i16(2 * (TELMA_PITCH_INFO_WORDS - 1)), TELMA_PITCH_INFO_WORDS - 1);
    EXPECT_TRUE(g.intact());
}

TEST_F(PitchTest, UnavailableEntryPointsFailWith1UnderTheirOwnNames) {
    start();
    TelmaPitchRange rec{};
    EXPECT_EQ(cnc_checkpitch(h, 0, 1, &rec), 1);
    EXPECT_TRUE(ringlog::contains("cnc_checkpitch("));
    expectDetail(1, 0);
    EXPECT_EQ(cnc_rdpitchr2(h, 0, 1, 8, &rec), 1);
    EXPECT_TRUE(ringlog::contains("cnc_rdpitchr2("));
    EXPECT_EQ(cnc_wrpitchr2(h, 8, &rec), 1);
    EXPECT_TRUE(ringlog::contains("cnc_wrpitchr2("));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(cnc_checkpitch(static_cast<unsigned short>(h + 1), 0, 1, &rec), -8);
}

}  // namespace
