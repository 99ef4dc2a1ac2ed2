// Tool management: the tool table in both formats, magazines and pots, tool names, and the
// tool life writers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/unexported.h"
#include "model_tools_mgmt.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"
#include "telma.h"

namespace {

// The emulator and model are members, but no connection exists until a test calls start(), so each
// test can choose protocol and option word first. Tests that compare several controllers build
// their own emulators and leave these members unused.
class ToolMgmt : public CoreTest {
protected:
    // The profile is set and the model attached before open(), so the connection is made to a
    // controller that already has the requested version and option.
    void start(uint16_t version = 3, uint16_t option = 0) {
        emu::Profile p;
        p.version = version;
        p.w16 = option;   // the tool-management option word, from protocol 3 on
        e.setProfile(p);
        m.attach(e);
        h = open(e);
    }
    // Returns copies in arrival order, so back() is the latest request and stays valid after
    // further calls. Nothing is cleared between calls here: counts cover the whole test so far.
    std::vector<emu::ReqBlock> sent(uint16_t cmd) const {
        std::vector<emu::ReqBlock> out;
        for (const auto& r : e.received())
            if (r.type == 0x21)
                for (const auto& b : r.blocks)
                    if (b.cmd == cmd) out.push_back(b);
        return out;
    }
    // The offset is in bytes into a request's data and is not checked against its size, so the
    // tests assert sizes where a short block is possible.
    static uint32_t be32(const std::vector<uint8_t>& d, size_t at) { return emu::rd32(d.data() + at); }
    static uint16_t be16(const std::vector<uint8_t>& d, size_t at) { return emu::rd16(d.data() + at); }
    emu::Emulator e;
    emu::ToolMgmtModel m;
    unsigned short h = 0;
};

}  // namespace

TEST_F(ToolMgmt, ReadsToolsInBatchesOfNineAndDecodesEveryWidth) {
    start();
    // Each sample field holds the seed plus its offset on the wire. Seeds 1000 apart therefore
    // show both which record and which wire position a decoded value came from.
    for (int i = 1; i <= 20; ++i) m.state().tools[i] = emu::ToolMgmtModel::sampleTool(156, 1000u * i);
    Guarded g(20 * sizeof(TelmaToolMgmt));
    short count = 20;
    ASSERT_EQ(cnc_rdtool(h, 1, &count, g.as<TelmaToolMgmt>()), 0);
    EXPECT_EQ(count, 20);
    // Twenty tools split into 9 + 9 + 2, so the requests start at 1, 10 and 19, and the last one
    // asks only for the remainder.
    const auto reqs = sent(331);
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].a1, 1);
    EXPECT_EQ(reqs[0].a2, 9);
    EXPECT_EQ(reqs[1].a1, 10);
    EXPECT_EQ(reqs[1].a2, 9);
    EXPECT_EQ(reqs[2].a1, 19);
    EXPECT_EQ(reqs[2].a2, 2);
    EXPECT_TRUE(g.intact());
    // Wire and record offsets differ because narrow fields mostly take four bytes on the wire:
    // short20[1] expects 2032, from wire offset 32, although it is the second 16-bit element of
    // its array.
    const TelmaToolMgmt& t = g.as<TelmaToolMgmt>()[1];   // data number 2: seed 2000
    EXPECT_EQ(t.word[3], 2012);
    // Only the low byte survives: 2016 is 7 x 256 + 224, so 224 is expected.
    EXPECT_EQ(t.byte16, static_cast<uint8_t>(2016));
    EXPECT_EQ(t.byte17, static_cast<uint8_t>(2020));
    EXPECT_EQ(t.word18, 2024);
    EXPECT_EQ(t.short20[1], 2032);
    EXPECT_EQ(t.long24[1], 2040);
    EXPECT_EQ(t.short32[4], 2060);
    EXPECT_EQ(t.word42, 2064);
    EXPECT_EQ(t.word44, 2066);   // option bit clear: the word itself
    EXPECT_EQ(t.byte50, 0);
    EXPECT_EQ(t.short46[1], 2072);
    EXPECT_EQ(t.value[0], 2076);
    EXPECT_EQ(t.value[19], 2152);
}

TEST_F(ToolMgmt, TheOptionBitPlacesWord66) {
    // Both ways, each on its own controller.
    for (uint16_t option : {0, 1}) {
        emu::Emulator own;
        emu::Profile p;
        p.w16 = option;
        own.setProfile(p);
        emu::ToolMgmtModel mm;
        mm.attach(own);
        // Seed 0 makes the other fields equal their wire offsets. Bytes 66 and 67 are replaced by
        // 01 02 so the two halves can be told apart: the clear bit yields word44 = 0x0102, the set
        // bit yields byte50 = 0x02 and word44 = 0.
        auto rec = emu::ToolMgmtModel::sampleTool(156, 0);
        rec[66] = 0x01;
        rec[67] = 0x02;
        mm.state().tools[1] = rec;
        unsigned short hh = open(own);
        TelmaToolMgmt t;
        // The fill value makes bytes the call leaves alone distinguishable from bytes it sets to
        // zero.
        std::memset(&t, 0xEE, sizeof t);
        short count = 1;
        ASSERT_EQ(cnc_rdtool(hh, 1, &count, &t), 0);
        EXPECT_EQ(t.word44, option ? 0 : 0x0102);
        EXPECT_EQ(t.byte50, option ? 0x02 : 0);
        EXPECT_EQ(t.unused[0], 0xEE) << "bytes 51 to 59 are never written";

        // The registrar sends the same field back.
        t.byte50 = 0x07;
        t.word44 = 0x0304;
        count = 1;
        ASSERT_EQ(cnc_regtool(hh, 5, &count, &t), 0);
        EXPECT_EQ(count, 1);
        const auto& wire = mm.state().tools[5];
        ASSERT_EQ(wire.size(), 156u);
        EXPECT_EQ(be16(wire, 66), option ? 0x0007 : 0x0304);
        EXPECT_EQ(be32(wire, 16), 16u) << "a byte field goes zero-extended";
        // Released before this pass's emulator goes away, so the next pass does not share a
        // connection with the old controller.
        cnc_freelibhndl(hh);
    }
}

TEST_F(ToolMgmt, BatchesEndWhenTheControllerReportsNothingAndNeverWritePastTheCount) {
    start();
    // The model now answers successfully with no records. The call must then stop with result 0
    // and count 0.
    m.state().mostPerReply = 0;
    Guarded g(5 * sizeof(TelmaToolMgmt2));
    short count = 5;
    ASSERT_EQ(cnc_rdtool_f2(h, 1, &count, g.as<TelmaToolMgmt2>()), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sent(390).size(), 1u) << "k = 0 would repeat the same request";

    // A reply announcing more records than asked for.
    emu::Be d;
    d.i32(50);
    for (int i = 0; i < 6; ++i) d.bytes(emu::ToolMgmtModel::sampleTool(236, 7));
    emu::Resp rsp;
    rsp.data = d.b;
    e.pushCommandReply(390, rsp);
    Guarded g2(2 * sizeof(TelmaToolMgmt2));
    count = 2;
    ASSERT_EQ(cnc_rdtool_f2(h, 1, &count, g2.as<TelmaToolMgmt2>()), 0);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(g2.intact());
    // A first number of 0 is refused with 3.
    EXPECT_EQ(cnc_rdtool(h, 0, &count, g2.as<TelmaToolMgmt>()), 3);
}

TEST_F(ToolMgmt, ARefusalKeepsTheEarlierBatches) {
    start();
    for (int i = 1; i <= 12; ++i) m.state().tools[i] = emu::ToolMgmtModel::sampleTool(156, 1);
    m.state().toolSlots = 12;
    m.state().mostPerReply = -1;
    emu::Resp ok;
    emu::Be d;
    d.i32(9);
    for (int i = 0; i < 9; ++i) d.bytes(emu::ToolMgmtModel::sampleTool(156, 1));
    ok.data = d.b;
    // Queued replies are used in order: the first request gets nine records, the second is
    // refused. The call returns 3 but still sets count to 9, so a caller has to read count even on
    // failure.
    e.pushCommandReply(331, ok);
    emu::Resp no;
    no.result = 3;
    e.pushCommandReply(331, no);
    std::vector<TelmaToolMgmt> out(12);
    short count = 12;
    EXPECT_EQ(cnc_rdtool(h, 1, &count, out.data()), 3) << "3 is a refusal here, not an end";
    EXPECT_EQ(count, 9);
}

TEST_F(ToolMgmt, ItemWritesWidenByItem) {
    start();
    struct Case {
        int16_t item;
        uint8_t bytes[4];
        uint32_t wire;
    };
    // The trailing bytes are deliberately nonzero in the narrow cases, so reading too many shows
    // up. Item 19 takes one unsigned byte, giving 128; item 8 takes 80 FF as a little-endian
    // 16-bit value and sign-extends it; item 20 uses all four bytes.
    const Case cases[] = {
        {19, {128, 0xFF, 0xFF, 0xFF}, 128},
        {5, {7, 1, 2, 3}, 7},
        {8, {0x80, 0xFF, 0x11, 0x22}, 0xFFFFFF80u},   // -128 in 16 bits
        {20, {1, 2, 3, 0x84}, 0x84030201u},
        {4, {1, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        TelmaToolItem it;
        it.item = c.item;
        it.reserved = 0;
        // Copying raw bytes fills the whole value field, including the part a narrow item must
        // ignore.
        std::memcpy(&it.value, c.bytes, 4);
        ASSERT_EQ(cnc_wrtool2(h, 3, &it), 0) << c.item;
        const auto req = sent(333).back();
        EXPECT_EQ(req.a1, 3);
        EXPECT_EQ(be32(req.data, 0), static_cast<uint32_t>(c.item));
        EXPECT_EQ(be32(req.data, 4), c.wire) << c.item;
    }
    TelmaToolItem it{};
    EXPECT_EQ(cnc_wrtool2(h, 0, &it), 3);
}

TEST_F(ToolMgmt, DeleteChecksTheFirstNumberOnlyBelowProtocol3) {
    start(2);
    short count = 2;
    // The request count is taken before the call to show that the refusal happens locally, without
    // asking the controller.
    const size_t before = e.receivedCount();
    EXPECT_EQ(cnc_deltool(h, 0, &count), 3);
    EXPECT_EQ(e.receivedCount(), before);
    cnc_freelibhndl(h);   // connections are shared by address: the next controller is another one

    emu::Emulator newer;
    emu::ToolMgmtModel mm;
    // No profile is set here, so this controller runs on the default one, and a first number of 0
    // goes through to it.
    mm.attach(newer);
    unsigned short hh = open(newer);
    // Only tool 1 exists, so a delete of two records starting at 0 comes back with a count of 1.
    mm.state().tools[1] = emu::ToolMgmtModel::sampleTool(156, 0);
    count = 2;
    EXPECT_EQ(cnc_deltool(hh, 0, &count), 0);
    EXPECT_EQ(count, 1) << "the controller's count of deleted records";
}

TEST_F(ToolMgmt, MagazineTableEntries) {
    start();
    m.state().pots[{1, 2}] = 12;
    m.state().pots[{3, 4}] = 34;
    Guarded g(2 * sizeof(TelmaMagazineEntry));
    // Entries work in both directions: the caller fills the first two members, and the call stores
    // the third from the model's pot table.
    auto* en = g.as<TelmaMagazineEntry>();
    en[0] = {1, 2, 0};
    en[1] = {3, 4, 0};
    short count = 2;
    ASSERT_EQ(cnc_rdmagazine(h, &count, en), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(en[0].value, 12);
    EXPECT_EQ(en[1].value, 34);
    EXPECT_TRUE(g.intact());

    // The 300 entries exceed one request, which holds 118 of them. Each entry becomes three 32-bit
    // words on the wire, hence 12 bytes apiece.
    std::vector<TelmaMagazineEntry> many(300, TelmaMagazineEntry{-1, 5, 9});
    count = 300;
    ASSERT_EQ(cnc_regmagazine(h, &count, many.data()), 0);
    EXPECT_EQ(count, 300);
    const auto regs = sent(334);
    ASSERT_EQ(regs.size(), 3u);   // 118 + 118 + 64
    EXPECT_EQ(regs[0].data.size(), 118u * 12);
    EXPECT_EQ(regs[2].data.size(), 64u * 12);
    EXPECT_EQ(be32(regs[0].data, 0), 0xFFFFFFFFu) << "the magazine number goes sign-extended";

    // Zero entries is refused with 3, here even without an entry array.
    count = 0;
    EXPECT_EQ(cnc_delmagazine(h, &count, nullptr), 3);
}

TEST_F(ToolMgmt, MagazinePropertyCountsAndNumbers) {
    start();
    TelmaMagazineProperty recs[8] = {};
    recs[0].magazine = 5;
    recs[1].magazine = 7;
    short count = 2;
    ASSERT_EQ(cnc_rdmag_property(h, &count, recs), 0);
    EXPECT_EQ(count, 2);
    auto req = sent(536).back();
    // The request carries eight numbers whatever the count. The first two come from the records;
    // the unused places hold their own position, 3 to 8, rather than the zeros in the remaining
    // records.
    std::vector<uint16_t> numbers;
    for (int i = 0; i < 8; ++i) numbers.push_back(be16(req.data, 2 * i));
    EXPECT_EQ(numbers, (std::vector<uint16_t>{5, 7, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(req.a1, 2);

    // A count of -1 asks for all eight magazines: it travels as -1, the numbers are 1 to 8
    // regardless of the records, and count returns as 8.
    count = -1;
    ASSERT_EQ(cnc_rdmag_property(h, &count, recs), 0);
    req = sent(536).back();
    EXPECT_EQ(req.a1, -1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(be16(req.data, 2 * i), i + 1);
    EXPECT_EQ(count, 8);

    // Counts just outside the range 1 to 8 fail with 2 before any request, and count is reset to
    // 0.
    for (short bad : {0, 9}) {
        count = bad;
        const size_t before = e.receivedCount();
        EXPECT_EQ(cnc_rdmag_property(h, &count, recs), 2);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(e.receivedCount(), before);
    }

    // For the writer, -1 likewise means eight records, each 28 bytes on the wire.
    count = -1;
    for (int i = 0; i < 8; ++i) recs[i].magazine = static_cast<uint16_t>(20 + i);
    ASSERT_EQ(cnc_wrmag_property(h, &count, recs), 0);
    req = sent(537).back();
    EXPECT_EQ(req.a1, -1);
    EXPECT_EQ(req.data.size(), 8u * 28);
    EXPECT_EQ(count, 8);
}

TEST_F(ToolMgmt, PotPropertiesInBatchesOf29) {
    start();
    m.state().potsPerMagazine = 100;
    std::vector<TelmaPotProperty> out(60);
    short count = 60;
    ASSERT_EQ(cnc_rdpot_property(h, 4, 1, &count, out.data()), 0);
    EXPECT_EQ(count, 60);
    // Sixty pots split into 29 + 29 + 2, so the starts are 1, 30 and 59. The last record, out[59],
    // belongs to pot 60, whose fourth value in the model is 60 x 1000 + 3.
    auto reqs = sent(539);
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].a2, 30);
    EXPECT_EQ(reqs[2].a2, 59);
    EXPECT_EQ(reqs[2].a3, 2);
    EXPECT_EQ(out[59].word2, 60);
    EXPECT_EQ(out[59].value[3], 60003);

    // Result 3 on the second request ends the reading with the first 29.
    m.state().potsPerMagazine = 29;
    count = 60;
    ASSERT_EQ(cnc_rdpot_property(h, 4, 1, &count, out.data()), 0);
    EXPECT_EQ(count, 29);
    m.state().potsPerMagazine = 0;
    count = 10;
    EXPECT_EQ(cnc_rdpot_property(h, 4, 1, &count, out.data()), 3) << "3 on the first request fails";
    // A count of 0 gives 3 from the reader but 2 from the writer, as the last check of this test
    // shows.
    count = 0;
    EXPECT_EQ(cnc_rdpot_property(h, 4, 1, &count, out.data()), 3);

    // The writer counts what each request took; a partial take ends the call.
    m.state().potsAcceptedPerRequest = 10;
    count = 40;
    ASSERT_EQ(cnc_wrpot_property(h, 4, 1, &count, out.data()), 0);
    EXPECT_EQ(count, 10);
    // With the limit lifted, 29 and then 11 pots are taken, which makes the full 40.
    m.state().potsAcceptedPerRequest = -1;
    count = 40;
    ASSERT_EQ(cnc_wrpot_property(h, 4, 1, &count, out.data()), 0);
    EXPECT_EQ(count, 40);
    count = 0;
    EXPECT_EQ(cnc_wrpot_property(h, 4, 1, &count, out.data()), 2);
}

TEST_F(ToolMgmt, SmallRequests) {
    start();
    // The pot argument goes out as request data and is overwritten by the answer: 5 + 1 + 2 - 3 =
    // 5.
    unsigned short pot = 5;
    ASSERT_EQ(cnc_btlfpotsrh(h, 1, 2, -3, &pot), 0);
    EXPECT_EQ(pot, 5);   // the model answers pot + a + b + c
    EXPECT_EQ(sent(239).back().a3, -3);
    EXPECT_EQ(be16(sent(239).back().data, 0), 5);

    // Both places travel in one block as four big-endian 16-bit values, source before destination.
    TelmaToolPlace from{1, 2}, to{3, 4};
    ASSERT_EQ(cnc_tool_move(h, &from, &to), 0);
    EXPECT_EQ(sent(544).back().data, (std::vector<uint8_t>{0, 1, 0, 2, 0, 3, 0, 4}));
    // Negative members are widened with their sign, so -1 arrives as FFFFFFFF.
    TelmaToolStorage st{{-1, 2, 3}};
    ASSERT_EQ(cnc_reg_toolstrage(h, 200, &st), 0);
    EXPECT_EQ(sent(547).back().a1, 200);
    EXPECT_EQ(be32(sent(547).back().data, 0), 0xFFFFFFFFu);
    short c = 3;
    ASSERT_EQ(cnc_delpot_property(h, 1, 2, &c), 0);
    EXPECT_EQ(c, 3);
    ASSERT_EQ(cnc_wrmagazine(h, 1, 9, 77), 0);
    EXPECT_EQ((m.state().pots[{1, 9}]), 77);
}

TEST_F(ToolMgmt, NamesCopyWhatTheControllerSent) {
    start();
    // Bytes after the zero must not reach the caller: cnc_rdtlname stops at it.
    m.state().toolNames[3] = {'D', 'R', 'I', 'L', 'L', 0, 'x', 'y'};
    m.state().ctNames[4] = {};
    // cnc_rdctname behaves differently: it copies all four bytes, including the embedded zero and
    // the letter after it. For the empty name it writes nothing.
    m.state().ctNames[5] = {'a', 'b', 0, 'c'};
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(cnc_rdtlname(h, 3, buf), 0);
    EXPECT_EQ(std::string(buf, 6), "DRILL#") << "exactly five bytes, no terminator";
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(cnc_rdctname(h, 4, buf), 0);
    EXPECT_EQ(buf[0], '#');
    ASSERT_EQ(cnc_rdctname(h, 5, buf), 0);
    EXPECT_EQ(std::memcmp(buf, "ab\0c#", 5), 0);
    EXPECT_EQ(cnc_rdtlname(h, 9, buf), 3);
    // One value is negative and the other exceeds 16 bits, so losing the sign or the upper half
    // would be noticed.
    m.state().next[0] = -7;
    m.state().next[1] = 70000;
    int32_t a = 0, b = 0;
    ASSERT_EQ(cnc_rdhdnxt(h, &a, &b), 0);
    EXPECT_EQ(a, -7);
    EXPECT_EQ(b, 70000);
}

TEST_F(ToolMgmt, GroupWordWritersByProtocol) {
    for (uint16_t version : {3, 2}) {
        SCOPED_TRACE(version);
        emu::Emulator own;
        emu::Profile p;
        p.version = version;
        own.setProfile(p);
        emu::ToolMgmtModel mm;
        mm.attach(own);
        mm.state().groups = 1000;
        unsigned short hh = open(own);
        // The record keeps the first group at offset 0 and the last at offset 4, both 16-bit, with
        // one 32-bit value per group from offset 8. Group g carries 5000 + g - 1.
        std::vector<uint8_t> rec(8 + 4 * 400);
        int16_t first = 1, last = 400;
        std::memcpy(rec.data(), &first, 2);
        std::memcpy(rec.data() + 4, &last, 2);
        for (int i = 0; i < 400; ++i) {
            int32_t v = 5000 + i;
            std::memcpy(rec.data() + 8 + 4 * i, &v, 4);
        }
        ASSERT_EQ(cnc_wrgrpinfo2(hh, static_cast<short>(rec.size()), reinterpret_cast<TelmaGroupWords*>(rec.data())), 0);
        std::vector<emu::ReqBlock> reqs;
        for (const auto& r : own.received())
            for (const auto& b : r.blocks)
                if (b.cmd == 450 || b.cmd == 76) reqs.push_back(b);
        // Protocol 3 sends bare words under command 450, 355 to a request, so the second request
        // starts at group 356 with value 5355.
        if (version == 3) {
            ASSERT_EQ(reqs.size(), 2u);
            EXPECT_EQ(reqs[0].cmd, 450);
            EXPECT_EQ(reqs[0].data.size(), 355u * 4);
            EXPECT_EQ(reqs[1].a1, 356);
            EXPECT_EQ(reqs[1].a2, 400);
            EXPECT_EQ(be32(reqs[1].data, 0), 5355u);
        } else {
            // Protocol 2 uses command 76 with five words per group, 71 groups to a request: five
            // full requests reach group 355, and the sixth carries the last 45. Words that are not
            // being set go out as -1.
            ASSERT_EQ(reqs.size(), 6u);
            EXPECT_EQ(reqs[5].a1, 356);
            EXPECT_EQ(reqs[5].data.size(), 45u * 20);
            const auto& d = reqs[1].data;   // groups 72..
            EXPECT_EQ(be32(d, 0), 0xFFFFFFFFu);
            EXPECT_EQ(be32(d, 12), 5071u) << "the value in the fourth word";
            EXPECT_EQ(be32(d, 16), 0xFFFFFFFFu);
        }
        cnc_freelibhndl(hh);
    }
}

TEST_F(ToolMgmt, GroupWritersCheckTheirRangeIn32Bits) {
    start();
    m.state().groups = 10;
    std::vector<uint8_t> rec(8 + 16 * 3, 0);
    auto setRange = [&](int16_t f, int16_t l) {
        std::memcpy(rec.data(), &f, 2);
        std::memcpy(rec.data() + 4, &l, 2);
    };
    auto* info = reinterpret_cast<TelmaGroupInfo*>(rec.data());
    // The length 56 fits three groups of 16 bytes exactly, so these refusals come from the range,
    // not the length.
    setRange(3, 2);
    EXPECT_EQ(cnc_wrgrpinfo(h, 56, info), 3);
    setRange(0, 2);
    EXPECT_EQ(cnc_wrgrpinfo(h, 56, info), 3) << "group numbers start at 1";
    // The true size is 48008 bytes, which reads as -17528 in a signed 16-bit number and would pass
    // a comparison with the length. The buffer holds only 56 bytes, so the refusal must come
    // before any group is read.
    setRange(1, 3000);   // 8 + 16 x 3000 wraps in 16 bits
    EXPECT_EQ(cnc_wrgrpinfo(h, 32767, info), 2);
    EXPECT_TRUE(sent(76).empty());

    setRange(1, 3);
    // Distinct values expose the reordering: the second record word goes out first, the fourth
    // goes second and the third goes third. The fourth word sent is -1.
    int32_t life = 111, counter = 222, word3 = 333;
    std::memcpy(rec.data() + 8 + 4, &life, 4);
    std::memcpy(rec.data() + 8 + 8, &counter, 4);
    std::memcpy(rec.data() + 8 + 12, &word3, 4);
    ASSERT_EQ(cnc_wrgrpinfo(h, 56, info), 0);
    const auto d = sent(76).back().data;
    EXPECT_EQ(be32(d, 0), 111u);
    EXPECT_EQ(be32(d, 4), 333u);
    EXPECT_EQ(be32(d, 8), 222u);
    EXPECT_EQ(be32(d, 12), 0xFFFFFFFFu);

    // Groups past the controller's last end the write once some were written.
    m.state().groups = 71;
    std::vector<uint8_t> big(8 + 12 * 400, 0);
    int16_t f = 1, l = 400;
    std::memcpy(big.data(), &f, 2);
    std::memcpy(big.data() + 4, &l, 2);
    EXPECT_EQ(cnc_wrcountr(h, static_cast<short>(big.size()), reinterpret_cast<TelmaToolRange*>(big.data())), 0);
    // With no groups at all, the very first request is refused, so nothing was written and 3 is
    // returned instead of 0.
    m.state().groups = 0;
    EXPECT_EQ(cnc_wrcountr(h, static_cast<short>(big.size()), reinterpret_cast<TelmaToolRange*>(big.data())), 3);
}

TEST_F(ToolMgmt, DetailRewriteHappensAtEveryLogLevel) {
    start();
    std::vector<uint8_t> rec(8 + 4, 0);
    int16_t one = 1;
    std::memcpy(rec.data(), &one, 2);
    std::memcpy(rec.data() + 4, &one, 2);
    for (int level : {0, 1}) {
        core::logLevel = level;
        emu::Resp no;
        no.result = 5;
        // The controller reports detail 7, but the caller must see 2; the second detail passes
        // through unchanged.
        no.d1 = 7;
        no.d2 = 9;
        e.pushCommandReply(451, no);
        // Marking the ring position first keeps records of earlier calls out of the search below.
        const int mark = ringlog::nextSlot();
        EXPECT_EQ(cnc_wrgrpinfo3(h, 12, reinterpret_cast<TelmaGroupWords*>(rec.data())), 5);
        TelmaDetail det{};
        ASSERT_EQ(cnc_getdtailerr(h, &det), 0);
        EXPECT_EQ(det.detail1, 2) << "level " << level;
        EXPECT_EQ(det.detail2, 9);
        if (level == 1) {
            bool seen = false;
            for (auto& r : ringlog::records())
                if (r.slot >= mark && r.message.find("cnc_wrgrpinfo3(") != std::string::npos)
                    seen = r.message.find("): 5 2 9") != std::string::npos;
            EXPECT_TRUE(seen) << "the rewritten error is the one logged";
        }
    }
    emu::Resp no;
    no.result = 5;
    // The same command family with a first detail of 3 shows the case that is not rewritten.
    no.d1 = 3;
    e.pushCommandReply(450, no);
    EXPECT_EQ(cnc_wrgrpinfo2(h, 12, reinterpret_cast<TelmaGroupWords*>(rec.data())), 5);
    TelmaDetail det{};
    cnc_getdtailerr(h, &det);
    EXPECT_EQ(det.detail1, 3) << "below the threshold the detail stays";
}

TEST_F(ToolMgmt, ToolLifeDataWriters) {
    start();
    // Four data words follow the group and tool number; the check at offset 12 confirms that the
    // last of them is sent.
    TelmaToolLifeWrite w{2, -1, {10, 20, 30, 40}};
    ASSERT_EQ(cnc_wr1tlifedata(h, &w), 0);
    auto req = sent(80).back();
    EXPECT_EQ(req.a1, 2);
    EXPECT_EQ(req.a2, -1) << "the 16-bit tool number goes sign-extended";
    EXPECT_EQ(be32(req.data, 12), 40u);
    // The index 4 is sent twice, in a2 and a3, while tool number 500 becomes the first data word.
    // cnc_instlifedt sends the same number as argument a3 instead.
    TelmaToolLifeData d{3, 4, 500, 1, 2, 3};
    ASSERT_EQ(cnc_wr2tlifedata(h, &d), 0);
    req = sent(78).back();
    EXPECT_EQ(req.a2, 4);
    EXPECT_EQ(req.a3, 4);
    EXPECT_EQ(be32(req.data, 0), 500u);
    ASSERT_EQ(cnc_instlifedt(h, &d), 0);
    EXPECT_EQ(sent(84).back().a3, 500);
    // A range whose end lies before its start is refused with 3; the same numbers in order are
    // accepted.
    EXPECT_EQ(cnc_clrcntinfo(h, 5, 4), 3);
    ASSERT_EQ(cnc_clrcntinfo(h, 4, 5), 0);
    ASSERT_EQ(cnc_deltlifegrp(h, 6), 0);
    ASSERT_EQ(cnc_deltlifedt(h, 6, 2), 0);
    EXPECT_EQ(sent(85).back().a2, 2);
}
