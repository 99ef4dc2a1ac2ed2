// PMC control data and extended relays: the 179-entry cap on the unsigned numbers, the
// length check after the reply, the reversed entry words, and the writers' checks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/unexported.h"
#include "model_pmc.h"
#include "model_pmc_data.h"
#include "support/corefixture.h"
#include "support/guarded.h"

using namespace core;

namespace {

// This is the fill expected wherever a call stored nothing, so two untouched bytes read back as
// 0xA5A5.
constexpr uint8_t kUntouched = 0xA5;

class PmcControl : public CoreTest {
protected:
    // Relay 0 gets 600 entries, numbered 0 to 599, and relay 1 gets 50. The tests below depend on
    // 599 being the last number.
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
        m.setControlEntries(1, 0, 600);
        m.setControlEntries(1, 1, 50);
        // Each word is derived from the entry number, so a misplaced entry or word shows. Entry 7
        // holds 7, 8, 0x1207 and 0xAB07; the high bytes 0x12 and 0xAB must not reach the byte
        // fields.
        for (uint16_t n = 0; n < 600; ++n) m.setControlEntry(1, 0, n, {uint16_t(n), uint16_t(n + 1), uint16_t(0x1200 | (n & 0xFF)), uint16_t(0xAB00 | (n & 0xFF))});
    }
    std::vector<emu::ReqBlock> blocks(uint16_t cmd) const { return e.blocksOf(cmd); }
    static uint16_t u16At(const Guarded& g, size_t off) {
        uint16_t v;
        std::memcpy(&v, g.buf.data() + off, 2);
        return v;
    }
    // The model is constructed from e and members are built in declaration order, so e has to stay
    // ahead of m.
    emu::Emulator e;
    emu::PmcDataModel m{e};
    unsigned short h = 0;
};

TEST_F(PmcControl, AsksForAtMost179EntriesAndWritesTheHead) {
    const size_t full = 6 + 8 * PMC_CNTL_READ_ENTRIES;
    Guarded g(full);
    auto* rec = g.as<PmcControlDataRecord>();
    // The range 1 to 500 is cut to 179 entries, so the request ends at 1 + 178 = 179 and last
    // reports that number rather than 500.
    ASSERT_EQ(pmc_rdcntldata(h, 1, 500, static_cast<unsigned short>(full), rec), 0);
    auto rq = blocks(0x8004);
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0].cls, 2);
    EXPECT_EQ(rq[0].a1, 1);
    EXPECT_EQ(rq[0].a2, 179);
    EXPECT_EQ(rec->first, 1);
    EXPECT_EQ(u16At(g, 2), 0xA5A5) << "offset 2 is not the library's";
    EXPECT_EQ(rec->last, 179);
    // Wire words w0..w3 land reversed: byte 1 from w3, byte 2 from w2, word 1 from w1, word 2 from w0.
    const PmcControlDataEntry& e7 = rec->entries[6];
    EXPECT_EQ(e7.byte1, 7);
    EXPECT_EQ(e7.byte2, 7);
    EXPECT_EQ(e7.word1, 8);
    EXPECT_EQ(e7.word2, 7);
    EXPECT_EQ(e7.unused[0], kUntouched);
    EXPECT_EQ(e7.unused[1], kUntouched);
    EXPECT_TRUE(g.intact());

    // The minimum on the unsigned numbers; only the result goes out sign-extended.
    struct Case { uint16_t start, end; int32_t a1, a2; };
    // The cap is start + 178. From 0x7FA0 that gives 0x8052, which goes out as a negative number.
    // From 0xFFF0 the sum passes 0xFFFF, so the end asked for stays; a sum cut to 16 bits would
    // give 162. The reversed range 600 to 10 goes out unchanged.
    const Case cases[] = {{5, 5, 5, 5},
                          {0x7FA0, 0x9000, 0x7FA0, static_cast<int16_t>(0x8052)},
                          {0xFFF0, 0xFFFF, static_cast<int16_t>(0xFFF0), -1},
                          {600, 10, 600, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        e.clearReceived();
        Guarded r(full);
        // The return value is left unchecked because some of these ranges lie outside the model's
        // entries; the request is what counts here.
        pmc_rdcntldata(h, c.start, c.end, static_cast<unsigned short>(full), r.as<PmcControlDataRecord>());
        rq = blocks(0x8004);
        ASSERT_EQ(rq.size(), 1u);
        EXPECT_EQ(rq[0].a1, c.a1);
        EXPECT_EQ(rq[0].a2, c.a2);
    }
}

TEST_F(PmcControl, TheLengthIsCheckedAgainstTheEntriesThatCame) {
    // Ten entries need 6 + 8 * 10 = 86 bytes, so 85 is one short and 86 below is the exact fit.
    Guarded small(85);
    EXPECT_EQ(pmc_rdcntldata(h, 0, 9, 85, small.as<PmcControlDataRecord>()), 2);
    for (uint8_t b : small.buf) ASSERT_EQ(b, kUntouched) << "nothing stored";
    int16_t code;
    uint16_t d1, d2;
    // The length failure is also recorded as code 2 in the handle's CNC detail, while the
    // controller's refusal further down is read from the PMC detail.
    rec(h).getCncDetail(code, d1, d2);
    EXPECT_EQ(code, 2);

    Guarded exact(86);
    ASSERT_EQ(pmc_rdcntldata(h, 0, 9, 86, exact.as<PmcControlDataRecord>()), 0);
    EXPECT_EQ(exact.as<PmcControlDataRecord>()->last, 9);
    EXPECT_TRUE(exact.intact());

    // A short reply sets the head by what came; one with more entries than asked stores
    // only those asked for.
    Guarded tail(6 + 8 * 20);
    // Numbers 590 to 609 are asked for but the model ends at 599, so ten entries come and last
    // becomes 590 + 10 - 1 = 599. The room for the other ten, from byte 86 on, keeps its fill.
    ASSERT_EQ(pmc_rdcntldata(h, 590, 609, 6 + 8 * 20, tail.as<PmcControlDataRecord>()), 0);
    EXPECT_EQ(tail.as<PmcControlDataRecord>()->last, 599);
    for (size_t i = 6 + 8 * 10; i < tail.buf.size(); ++i) ASSERT_EQ(tail.buf[i], kUntouched);

    // The queued reply carries 12 entries for a request of ten. The buffer has room for 12, so the
    // length check cannot be what holds back the last two.
    e.pushCommandReply(0x8004, emu::pmcReply(std::vector<uint8_t>(8 * 12, 0x11)));
    Guarded ten(6 + 8 * 12);
    ASSERT_EQ(pmc_rdcntldata(h, 20, 29, 6 + 8 * 12, ten.as<PmcControlDataRecord>()), 0);
    EXPECT_EQ(ten.as<PmcControlDataRecord>()->last, 29);
    for (size_t i = 6 + 8 * 10; i < ten.buf.size(); ++i) ASSERT_EQ(ten.buf[i], kUntouched);

    // The refusal's 3 becomes both the return value and the stored code, and 4 the first detail.
    m.refuse(0x8004, 1, 3, 4, 5);
    Guarded refused(86);
    EXPECT_EQ(pmc_rdcntldata(h, 0, 9, 86, refused.as<PmcControlDataRecord>()), 3);
    rec(h).getPmcDetail(code, d1, d2);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(d1, 4);
    for (uint8_t b : refused.buf) ASSERT_EQ(b, kUntouched);
}

TEST_F(PmcControl, BytesRoundTripSignExtendedOnTheWire) {
    for (int table : {0, 1}) {
        SCOPED_TRACE(table);
        e.clearReceived();
        // Both relays run through the same steps; the function pair and the command numbers are
        // what change.
        const uint16_t writeCmd = table == 0 ? 0x8005 : 0x8058;
        Guarded g(6 + 16);
        auto* rec = g.as<PmcControlDataRecord>();
        rec->first = 3;
        rec->last = 4;
        // The first entry has the top bit set in both bytes and the second has it clear, which
        // covers both directions of sign extension.
        rec->entries[0] = {0xFF, 0x80, 0x1234, 0xFFFF, {kUntouched, kUntouched}};
        rec->entries[1] = {0x7F, 0x01, 0, 0x8000, {kUntouched, kUntouched}};
        const short rc = table == 0 ? pmc_wrcntldata(h, 22, rec) : pmc_wrcntlexrelay(h, 22, rec);
        ASSERT_EQ(rc, 0);
        auto wb = blocks(writeCmd);
        ASSERT_EQ(wb.size(), 1u);
        EXPECT_EQ(wb[0].a1, 3);
        EXPECT_EQ(wb[0].a2, 4);
        // Two entries of 8 bytes make 16; the 6-byte head is not sent as data, its numbers travel
        // in a1 and a2.
        EXPECT_EQ(wb[0].data.size(), 16u);
        // The words lie in reverse order: word2, word1, then byte2 and byte1 widened by sign. So
        // 0x80 becomes 0xFF80, while 0x7F in the next entry becomes 0x007F.
        EXPECT_EQ(m.controlEntry(1, table, 3), (std::array<uint16_t, 4>{0xFFFF, 0x1234, 0xFF80, 0xFFFF}));
        EXPECT_EQ(m.controlEntry(1, table, 4), (std::array<uint16_t, 4>{0x8000, 0, 0x0001, 0x007F}));

        Guarded back(6 + 16);
        auto* r = back.as<PmcControlDataRecord>();
        const short rd = table == 0 ? pmc_rdcntldata(h, 3, 4, 22, r) : pmc_rdcntlexrelay(h, 3, 4, 22, r);
        ASSERT_EQ(rd, 0);
        EXPECT_EQ(blocks(table == 0 ? 0x8004 : 0x8057).size(), 1u);
        EXPECT_EQ(r->entries[0].byte1, 0xFF);
        EXPECT_EQ(r->entries[0].byte2, 0x80);
        EXPECT_EQ(r->entries[0].word1, 0x1234);
        EXPECT_EQ(r->entries[0].word2, 0xFFFF);
        EXPECT_EQ(r->entries[1].word2, 0x8000);
        EXPECT_TRUE(back.intact());
    }
}

TEST_F(PmcControl, WriterChecksBeforeAnyExchange) {
    // The buffer has room for 200 entries, more than the largest range below, so the record behind
    // each case is real memory.
    std::vector<uint8_t> buf(6 + 8 * 200, 0);
    auto* rec = reinterpret_cast<PmcControlDataRecord*>(buf.data());
    struct Case { uint16_t first, last, length; short want; };
    // The needed length is 6 + 8 * count: 177 entries take 1422 bytes and 178 take 1430. A length
    // too small gives 2, and a range that is reversed or too big for one block gives 3.
    const Case cases[] = {
        {1, 177, 1422, 0},      // 1416 data bytes: the most one block carries
        {1, 177, 1421, 2},
        {1, 178, 1430, 3},      // 1424 bytes
        {1, 178, 1000, 2},      // the length first
        {5, 4, 100, 3},         // a reversed range sends nothing
        {0, 0, 5, 2},           // too short for the head
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.last << " " << c.length);
        rec->first = c.first;
        rec->last = c.last;
        const size_t seen = blocks(0x8005).size();
        EXPECT_EQ(pmc_wrcntldata(h, c.length, rec), c.want);
        auto wb = blocks(0x8005);
        // An accepted call adds one write block and a rejected one adds none, which shows that the
        // checks run before sending.
        EXPECT_EQ(wb.size(), seen + (c.want == 0 ? 1 : 0));
        if (c.want == 0) EXPECT_EQ(wb.back().data.size(), 1416u);
    }
    m.refuse(0x8005, 1, 5, 1, 1);
    rec->first = 1;
    rec->last = 1;
    // 14 bytes is the exact length for one entry, so the call passes its own checks and the 5
    // comes from the controller.
    EXPECT_EQ(pmc_wrcntldata(h, 14, rec), 5);
}

TEST_F(PmcControl, Groups) {
    m.setGroups(1, 0, 0x2345);
    unsigned short groups = 0;
    ASSERT_EQ(pmc_rdcntlgrp(h, &groups), 0);
    EXPECT_EQ(groups, 0x2345);
    // The argument is signed and the value read back is unsigned, so -2 returns as 0xFFFE.
    ASSERT_EQ(pmc_wrcntlgrp(h, -2), 0);
    EXPECT_EQ(blocks(0x8007).back().a1, -2);
    ASSERT_EQ(pmc_rdcntlgrp(h, &groups), 0);
    EXPECT_EQ(groups, 0xFFFE);

    ASSERT_EQ(pmc_wrcntl_exrelay_grp(h, 7), 0);
    ASSERT_EQ(pmc_rdcntl_exrelay_grp(h, &groups), 0);
    EXPECT_EQ(groups, 7);
    EXPECT_EQ(blocks(0x8059).size(), 1u);

    // The reply is one big-endian 32-bit word, 0x00018002; its upper half is dropped.
    e.pushCommandReply(0x8006, emu::pmcReply({0x00, 0x01, 0x80, 0x02}));
    ASSERT_EQ(pmc_rdcntlgrp(h, &groups), 0);
    EXPECT_EQ(groups, 0x8002) << "the low 16 bits of the word";
    m.refuse(0x8059, 1, 3);
    EXPECT_EQ(pmc_rdcntl_exrelay_grp(h, &groups), 3);
}

}  // namespace
