// Fieldbus configuration: the version to slave-parameter form table, the layout tables in a
// round trip with their wire offsets, 8-bit fields widened by sign or not, and readers that
// write nothing past their record and nothing on a refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/unexported.h"
#include "model_pmc_fieldnet.h"
#include "pmc/pmc_internal.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "telma_pmc.h"

using namespace core;

namespace {

// Neighbouring bytes differ by 13, so swapped or shifted bytes show. The values repeat after 256
// bytes.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + seed);
    return v;
}

class PmcFieldbus : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
    }
    std::vector<emu::ReqBlock> blocks(uint16_t cmd) const { return e.blocksOf(cmd); }
    // The model is built on e, so e has to be declared first.
    emu::Emulator e;
    emu::FieldNetModel m{e};
    unsigned short h = 0;
};

TEST_F(PmcFieldbus, VersionChoosesTheSlaveParameterForm) {
    struct Case {
        uint16_t w0, w1;
        short rc;
        size_t bytes;   // caller bytes written
    };
    // With w0 at 0, w1 up to 7 gives the short form of 226 bytes, 8 is refused and 9 gives the
    // long form of 400. A w0 of 1 is refused with either w1 tried here, and a w0 of 2 gives the
    // long form even with w1 at 0.
    const Case cases[] = {{0, 8, -7, 0}, {1, 0, -7, 0}, {1, 9, -7, 0}, {0, 7, 0, 226}, {0, 0, 0, 226},
                          {0, 9, 0, 400}, {2, 0, 0, 400}};
    m.setData(0x176, pattern(408, 1));
    for (const Case& c : cases) {
        m.setVersion(c.w0, c.w1);
        // For a refused version the buffer takes the long form's size, so a stray write of either
        // form would land where the loop below sees it.
        Guarded rec(c.bytes == 0 ? 400 : c.bytes);
        EXPECT_EQ(pmc_prfrdslvprm(h, 3, rec.buf.data()), c.rc) << c.w0 << "," << c.w1;
        EXPECT_TRUE(rec.intact()) << c.w0 << "," << c.w1;
        if (c.rc != 0) {
            for (size_t i = 0; i < rec.n; ++i) ASSERT_EQ(rec.buf[i], 0xA5) << "untouched on -7";
            e.clearReceived();
            // The writer checks the version as well and must stop before 0x177 goes out.
            EXPECT_EQ(pmc_prfwrslvprm(h, 3, rec.buf.data()), -7);
            EXPECT_TRUE(blocks(0x177).empty()) << "no write after the refusal";
            continue;
        }
        const auto got = blocks(0x176).back();
        EXPECT_EQ(got.cls, 2);
        EXPECT_EQ(got.a1, 3);
        uint16_t w232;
        // The same wire field at 240 lands at record offset 232 in the long form and at 58 in the
        // short one. The pattern gives 0x31 and 0x3E there, so the field reads 0x313E.
        std::memcpy(&w232, rec.buf.data() + (c.bytes == 400 ? 232 : 58), 2);
        const auto wire = pattern(408, 1);
        EXPECT_EQ(w232, (wire[240] << 8) | wire[241]) << "the field behind the block, by form";

        // The write sends 408 bytes in either form; the short form leaves d66..d239 zero.
        e.clearReceived();
        // The record just read is written back, so the sent data can be compared with the wire
        // bytes it came from.
        ASSERT_EQ(pmc_prfwrslvprm(h, -2, rec.buf.data()), 0);
        ASSERT_EQ(blocks(0x177).size(), 1u);
        const auto sent = blocks(0x177)[0];
        EXPECT_EQ(sent.a1, -2) << "slave sign-extended";
        ASSERT_EQ(sent.data.size(), 408u);
        EXPECT_EQ(blocks(0x172).size(), 1u);
        if (c.bytes == 226)
            for (size_t i = 66; i < 240; ++i) ASSERT_EQ(sent.data[i], 0) << i;
        // The last 168 bytes, 240 to 407, are the same in both forms, although they come from
        // different record offsets.
        EXPECT_EQ(std::vector<uint8_t>(sent.data.begin() + 240, sent.data.end()),
                  std::vector<uint8_t>(wire.begin() + 240, wire.end()));
    }
}

// Every layout: a record encoded and decoded again comes back in its mapped bytes; the wire
// takes each field at its own offset in its own order; unmapped caller bytes stay as they were.
TEST(PmcFieldbusLayout, RoundTripAndWireOffsets) {
    // The list is kept by hand, so a new layout is covered only once it is added here.
    const pmc::Layout* all[] = {&pmc::kPrfInfo,      &pmc::kPrfConfig,    &pmc::kPrfMode,  &pmc::kPrfBus,
                                &pmc::kPrfAlloc,     &pmc::kPrfSlaveAddr, &pmc::kPrfSlaveId,
                                &pmc::kPrfSlaveStatus, &pmc::kPrfIndi,    &pmc::kPrfDido,  &pmc::kPrfSlave2,
                                &pmc::kPrfSlaveLong, &pmc::kPrfSlaveShort};
    for (const pmc::Layout* l : all) {
        const auto record = pattern(static_cast<size_t>(l->recordBytes), 7);
        std::vector<uint8_t> wire(static_cast<size_t>(l->wireBytes), 0);
        pmc::encodeLayout(*l, record.data(), wire.data());
        // The record is decoded into a buffer with the 0xA5 fill instead of over the source, so
        // that bytes no field maps can be told apart from decoded ones.
        Guarded back(static_cast<size_t>(l->recordBytes));
        RecordWriter w(back.buf.data(), l->recordBytes);
        pmc::decodeLayout(*l, BlockReader(wire.data(), static_cast<int>(wire.size())), w);
        EXPECT_TRUE(back.intact());
        std::vector<bool> mapped(record.size(), false);
        for (int i = 0; i < l->count; ++i) {
            const pmc::Field& f = l->fields[i];
            // This is the field's size in the record. A kind other than Copy, Be32 and Be16 counts
            // as one byte there.
            const int n = f.kind == pmc::FieldKind::Copy ? f.n : f.kind == pmc::FieldKind::Be32 ? 4
                          : f.kind == pmc::FieldKind::Be16 ? 2 : 1;
            ASSERT_LE(f.r + n, l->recordBytes);
            // A one-byte field is widened to a word on the wire, so it needs two bytes of room
            // there.
            ASSERT_LE(f.d + (n == 1 ? 2 : n), l->wireBytes);
            for (int k = 0; k < n; ++k) {
                mapped[f.r + k] = true;
                // The value of a widened byte sits in the second wire byte; its sign byte is not
                // compared here. The other numbers are compared in reverse, which assumes a
                // little-endian host: for the 32-bit field at d16, record byte 0 matches wire byte
                // 19.
                const uint8_t w = f.kind == pmc::FieldKind::Copy ? wire[f.d + k]
                                  : n == 1                         ? wire[f.d + 1]
                                                                   : wire[f.d + n - 1 - k];   // big-endian
                EXPECT_EQ(w, record[f.r + k]) << "record " << l->recordBytes << " field r" << f.r;
            }
        }
        for (size_t i = 0; i < record.size(); ++i)
            EXPECT_EQ(back.buf[i], mapped[i] ? record[i] : 0xA5) << "record " << l->recordBytes << " byte " << i;
    }
    // The bus parameters' 32-bit field r12 lies at d16, the last block r128 at d136.
    EXPECT_EQ(pmc::kPrfBus.fields[7].d, 16);
    // The indexes 7 and 19 are positions in the table, so a field inserted ahead of them shifts
    // what these two lines check.
    EXPECT_EQ(pmc::kPrfBus.fields[19].d, 136);
}

TEST_F(PmcFieldbus, ByteFieldsWidenAsEachFieldSaysAndReadersKeepTheLowByte) {
    PmcPrfAllocAddr a{};
    a.b0 = static_cast<int8_t>(0x80);
    a.b1 = 0x7F;
    ASSERT_EQ(pmc_prfwrallcadr(h, 4, &a), 0);
    const auto sent = blocks(0x179).back();
    ASSERT_EQ(sent.data.size(), 22u);
    // b0 is -128 and goes out as 0xFF80; b1 is positive and gets a zero high byte.
    EXPECT_EQ(sent.data[0], 0xFF);
    EXPECT_EQ(sent.data[1], 0x80);
    EXPECT_EQ(sent.data[3], 0x7F);

    PmcPrfIndiAddr i{};
    // Here b0 is unsigned and b1 signed, so the same 0x80 must leave as two different words.
    i.b0 = 0x80;
    i.b1 = static_cast<int8_t>(0x80);
    ASSERT_EQ(pmc_prfwrindiadr(h, &i), 0);
    const auto ind = blocks(0x184).back();
    ASSERT_EQ(ind.data.size(), 6u);
    EXPECT_EQ(ind.data[0], 0x00) << "unsigned: 0x0080";
    EXPECT_EQ(ind.data[1], 0x80);
    EXPECT_EQ(ind.data[2], 0xFF) << "signed: 0xFF80";

    // The reply holds three words: 0x1234, 0xABCD and 0x0102. The byte fields drop the upper
    // halves 0x12 and 0xAB, and the record's remaining fields have no data behind them.
    m.setData(0x178, {0x12, 0x34, 0xAB, 0xCD, 0x01, 0x02});
    Guarded rec(sizeof(PmcPrfAllocAddr));
    ASSERT_EQ(pmc_prfrdallcadr(h, 4, rec.as<PmcPrfAllocAddr>()), 0);
    const auto* got = rec.as<PmcPrfAllocAddr>();
    EXPECT_EQ(static_cast<uint8_t>(got->b0), 0x34);
    EXPECT_EQ(static_cast<uint8_t>(got->b1), 0xCD);
    EXPECT_EQ(got->w2, 0x0102);
    // The buffer held 0xA5 before the call, so a zero here was stored by the reader.
    EXPECT_EQ(got->w4, 0) << "a field the short reply lacks is zero";
    EXPECT_EQ(got->w14, 0);
    EXPECT_TRUE(rec.intact());
}

TEST_F(PmcFieldbus, ReadersStayInsideTheirRecordAndRefusalsLeaveItAlone) {
    m.setData(0x17A, pattern(1000, 3));   // more than the record's wire size
    Guarded addr(17);
    ASSERT_EQ(pmc_prfrdslvaddr(h, addr.as<PmcPrfSlaveAddr>()), 0);
    EXPECT_TRUE(addr.intact()) << "17 bytes, not sizeof";
    EXPECT_EQ(addr.buf[3], 0xA5) << "the unmapped byte stays";

    m.setData(0x181, pattern(148, 5));
    Guarded dido(143);
    ASSERT_EQ(pmc_prfrddido(h, 1, dido.as<PmcPrfDiDo>()), 0);
    EXPECT_TRUE(dido.intact());
    // The record's last byte, 142, comes from wire byte 147, as the wire form is five bytes
    // longer.
    EXPECT_EQ(dido.buf[142], pattern(148, 5)[147]);

    // Result 5 with details 7 and 9 must reach the caller through the return value and the detail
    // call, leaving the record alone.
    e.pushCommandReply(0x174, emu::Resp{5, 7, 9, 2, {}, {}});
    Guarded bus(sizeof(PmcPrfBusParam));
    EXPECT_EQ(pmc_prfrdbusprm(h, bus.as<PmcPrfBusParam>()), 5);
    for (uint8_t b : bus.buf) ASSERT_EQ(b, 0xA5);
    TelmaDetail d{};
    pmc_getdtailerr(h, &d);
    EXPECT_EQ(d.detail1, 7);
    EXPECT_EQ(d.detail2, 9);

    unsigned short mode = 0, result = 0;
    ASSERT_EQ(pmc_prfwropmode(h, -3, &result), 0);
    EXPECT_EQ(blocks(0x1BE).back().a1, -3);
    // The result comes from the reply and not from the argument, which would be 0xFFFD.
    EXPECT_EQ(result, 0xFFFE);
    ASSERT_EQ(pmc_prfrdopmode(h, &mode), 0);
    // Of the 0xFFFD written before, the low byte comes back with a zero high byte.
    EXPECT_EQ(mode, 0x00FD);
}

}  // namespace
