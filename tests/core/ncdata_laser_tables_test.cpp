// Laser and punch condition tables: the item-list tables in both forms, the second edge
// table and its number checks, the single item records and the power tables.
#include <functional>

#include "ncdata_laser_support.h"

namespace {

class LaserTables : public LaserTest {
protected:
    // Needs an open handle, so call it after start(). It changes the stored controller information
    // directly, which sends nothing and lets the next call see the new word at once.
    void setOptionWord(std::uint16_t w) {
        core::Handle* r = core::theHandleMgr().lookup(h);
        ASSERT_NE(r, nullptr);
        r->controllerInfo.paths[0].w[15] = w;
    }
    // A wire entry of the item lists: lead and items with values lead + 1 + i.
    static std::vector<std::uint8_t> itemEntry(std::int32_t lead, int items) {
        emu::Be b;
        b.i32(lead);
        // An item takes 8 bytes: the value, a zero word and 0xFFFF. With the 4-byte lead, 16 items
        // make 132 bytes, 22 make 180 and 25 make 204, the entry sizes in the table below.
        for (int i = 0; i < items; ++i) b.i32(lead + 1 + i).u16(0).u16(0xFFFF);
        return b.b;
    }
};

// The endings 1 and 2 stand for the form used with protocol 2 and protocol 3. record is the size
// of the caller's structure, which stays the same while the wire entry size and the limits may
// change.
struct TableCase {
    const char* name;
    std::uint16_t read, write;
    size_t record, wire1, wire2;
    int readLimit1, readLimit2, writeLimit1, writeLimit2;
    std::function<short(unsigned short, short, short*, void*)> rd, wr;
};
// The limits go with the entry size: ten entries of 132 bytes make 1320, seven of 204 make 1428.
// In form 2 the first two tables write six entries, one fewer than they read.
std::vector<TableCase> tableCases() {
    return {
        {"pscdproc", 258, 259, 44, 132, 204, 10, 7, 10, 6,
         [](unsigned short h, short f, short* c, void* p) { return cnc_rdpscdproc(h, f, c, (PscdprocRecord*)p); },
         [](unsigned short h, short f, short* c, void* p) { return cnc_wrpscdproc(h, f, c, (PscdprocRecord*)p); }},
        {"pscdpirc", 260, 261, 36, 132, 204, 10, 7, 10, 6,
         [](unsigned short h, short f, short* c, void* p) { return cnc_rdpscdpirc(h, f, c, (PscdpircRecord*)p); },
         [](unsigned short h, short f, short* c, void* p) { return cnc_wrpscdpirc(h, f, c, (PscdpircRecord*)p); }},
        {"pscdedge", 262, 263, 40, 132, 132, 10, 10, 10, 10,
         [](unsigned short h, short f, short* c, void* p) { return cnc_rdpscdedge(h, f, c, (PscdedgeRecord*)p); },
         [](unsigned short h, short f, short* c, void* p) { return cnc_wrpscdedge(h, f, c, (PscdedgeRecord*)p); }},
        {"pscdslop", 264, 265, 72, 180, 180, 7, 7, 7, 7,
         [](unsigned short h, short f, short* c, void* p) { return cnc_rdpscdslop(h, f, c, (PscdslopRecord*)p); },
         [](unsigned short h, short f, short* c, void* p) { return cnc_wrpscdslop(h, f, c, (PscdslopRecord*)p); }},
    };
}

TEST_F(LaserTables, FormSizesAndLimitsPerProtocol) {
    for (std::uint16_t version : {2, 3}) {
        start(version);
        for (const TableCase& c : tableCases()) {
            SCOPED_TRACE(std::string(c.name) + (version == 3 ? " form 2" : " form 1"));
            const size_t wire = version == 3 ? c.wire2 : c.wire1;
            const int rl = version == 3 ? c.readLimit2 : c.readLimit1;
            const int wl = version == 3 ? c.writeLimit2 : c.writeLimit1;
            // Entries 0 to 29 cover the 20 asked for from number 1, so the count returned comes
            // from the limit and not from the model running out.
            m.defineEntries(c.read, 0, 29, wire);
            e.clearReceived();
            short count = 20;
            Guarded g(20 * c.record);
            ASSERT_EQ(c.rd(h, 1, &count, g.buf.data()), 0);
            EXPECT_EQ(count, rl);
            ASSERT_EQ(sent().size(), 1u);
            EXPECT_EQ(sent()[0].a1, 1);
            EXPECT_EQ(sent()[0].a2, rl);
            EXPECT_TRUE(g.intact());
            // Writers send their limit of entries with the first number only.
            e.clearReceived();
            count = 20;
            ASSERT_EQ(c.wr(h, 1, &count, g.buf.data()), 0);
            EXPECT_EQ(count, wl);
            ASSERT_EQ(sent().size(), 1u);
            EXPECT_EQ(sent()[0].a2, 0);
            // With a2 zero, the number of entries shows in the length of the data alone.
            EXPECT_EQ(sent()[0].data.size(), wl * wire);
            // Count checks, a reply of fewer bytes than an entry, and a refusal that keeps the count.
            count = 0;
            EXPECT_EQ(c.rd(h, 1, &count, g.buf.data()), 2);
            EXPECT_EQ(c.wr(h, 1, &count, g.buf.data()), 2);
            reply(c.read, std::vector<std::uint8_t>(wire - 1));
            count = 3;
            ASSERT_EQ(c.rd(h, 1, &count, g.buf.data()), 0);
            EXPECT_EQ(count, 0);
            refuse(c.read, 3);
            count = 3;
            EXPECT_EQ(c.rd(h, 1, &count, g.buf.data()), 3);
            EXPECT_EQ(count, 3);
            // A reply of more entries than asked.
            reply(c.read, std::vector<std::uint8_t>(5 * wire, 0x44));
            count = 2;
            // Five entries arrive, but the buffer has room for the two asked for.
            Guarded two(2 * c.record);
            ASSERT_EQ(c.rd(h, 1, &count, two.buf.data()), 0);
            EXPECT_EQ(count, 2);
            EXPECT_TRUE(two.intact());
        }
        // Closes the handle before the next start() opens one with the other protocol version.
        core::theHandleMgr().releaseAll();
    }
}

TEST_F(LaserTables, ItemsFillTheFieldsOfTheirForm) {
    start(3);
    m.setEntry(258, 0, itemEntry(100, 25));
    m.setEntry(258, 1, itemEntry(200, 25));
    // Three numbers meet here: 9 asked for, 7 requested because of the form 2 limit, and 2
    // delivered because the model has just entries 0 and 1.
    short count = 9;
    Guarded g(9 * sizeof(PscdprocRecord));
    ASSERT_EQ(cnc_rdpscdproc(h, 0, &count, g.as<PscdprocRecord>()), 0);
    EXPECT_EQ(sent()[0].a2, 7);
    EXPECT_EQ(count, 2);
    const PscdprocRecord* p = g.as<PscdprocRecord>();
    EXPECT_EQ(p[0].lead, 100);
    EXPECT_EQ(p[0].item0, 101);
    // Item i carries lead + 1 + i, so item1[6], which is item 7, reads 108, and item9[2], which is
    // item 11, reads 112.
    EXPECT_EQ(p[0].item1[6], 108);
    EXPECT_EQ(p[0].item8, 109);
    EXPECT_EQ(p[0].item9[2], 112);
    EXPECT_EQ(p[1].item12, 213);
    // Item 16 of the second entry is 217, too large for a signed byte; it is stored as -39.
    EXPECT_EQ(p[1].item13[3], static_cast<std::int8_t>(217 & 0xFF));
    EXPECT_EQ(g.buf[2], 0xA5);   // not used
    EXPECT_EQ(g.buf[2 * sizeof(PscdprocRecord)], 0xA5);
    EXPECT_TRUE(g.intact());

    // Form 1 leaves the second form's fields as they were.
    core::theHandleMgr().releaseAll();
    start(2);
    // Sixteen items make the 132-byte entry of form 1. The last eight bytes of the record belong
    // to items that are filled in form 2 only, so they keep their fill.
    m.setEntry(258, 0, itemEntry(300, 16));
    count = 1;
    Guarded one(sizeof(PscdprocRecord));
    ASSERT_EQ(cnc_rdpscdproc(h, 0, &count, one.as<PscdprocRecord>()), 0);
    EXPECT_EQ(one.as<PscdprocRecord>()->item9[0], 310);
    for (size_t i = 36; i < 44; ++i) EXPECT_EQ(one.buf[i], 0xA5) << i;

    // The slope table's 32-bit lead and the edge table's unused tail.
    m.setEntry(264, 0, itemEntry(-70000, 22));
    PscdslopRecord s{};
    count = 1;
    ASSERT_EQ(cnc_rdpscdslop(h, 0, &count, &s), 0);
    EXPECT_EQ(s.lead, -70000);
    EXPECT_EQ(s.item11, -70000 + 12);
    EXPECT_EQ(s.item12[9], static_cast<std::int16_t>(-70000 + 22));
}

TEST_F(LaserTables, WritersSendItemsAsIntegerReals) {
    start(2);
    m.defineEntries(260, 0, 20, 132);
    std::vector<PscdpircRecord> in(12);
    for (auto& r : in) std::memset(&r, 0, sizeof r);
    in[0].lead = -1;
    in[0].item0[0] = -1;
    in[0].item7 = -100000;
    in[0].item13[0] = -3;   // form 2 only: not sent in form 1
    short count = 12;
    ASSERT_EQ(cnc_wrpscdpirc(h, 5, &count, in.data()), 0);
    EXPECT_EQ(count, 10);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].a1, 5);
    const auto d = sent()[0].data;
    ASSERT_EQ(d.size(), 1320u);
    EXPECT_EQ(be32(d, 0), -1);
    // A negative short has to be sign-extended to 32 bits on the wire; zero extension would send
    // 0x0000FFFF.
    EXPECT_EQ(static_cast<std::uint32_t>(be32(d, 4)), 0xFFFFFFFFu);
    EXPECT_EQ(be16(d, 8), 0);
    EXPECT_EQ(static_cast<std::uint16_t>(be16(d, 10)), 0xFFFF);
    EXPECT_EQ(be32(d, 4 + 8 * 7), -100000);
    // Item 12 has no field in form 1. Its 8 bytes are zero throughout, without the 0xFFFF that a
    // sent item carries.
    EXPECT_EQ(be32(d, 4 + 8 * 12), 0);   // items the form does not name stay zero
    EXPECT_EQ(be16(d, 4 + 8 * 12 + 6), 0);
    // The count taken, never above what was sent.
    emu::Resp r;
    // The reply claims 99 entries taken, while the call sent two.
    r.data = {0, 99};
    e.pushCommandReply(261, r);
    count = 2;
    ASSERT_EQ(cnc_wrpscdpirc(h, 5, &count, in.data()), 0);
    EXPECT_EQ(count, 2);
    m.setTakenLimit(1);
    count = 2;
    ASSERT_EQ(cnc_wrpscdpirc(h, 5, &count, in.data()), 0);
    EXPECT_EQ(count, 1);
}

TEST_F(LaserTables, SecondEdgeTableChecksItsOptionWordAndNumbers) {
    start(3);
    m.defineEntries(583, 201, 220, 48);
    std::vector<Pscdedge2Record> recs(20);
    struct Case { std::uint16_t option; short first, count; short rc; };
    // Options 0 and 2 lack the lowest bit and give 6. Option 1 allows numbers 201-205 and option 3
    // extends them to 220. A first number outside gives 3; a count of zero or a run past the end
    // gives 2: 205 with two entries ends at 206, and 215 with seven ends at 221.
    const Case cases[] = {
        {0, 201, 1, 6}, {2, 201, 1, 6}, {1, 206, 1, 3}, {1, 200, 1, 3}, {3, 221, 1, 3},
        {1, 201, 0, 2}, {1, 205, 2, 2}, {3, 215, 7, 2},
    };
    for (const Case& c : cases) {
        setOptionWord(c.option);
        short count = c.count;
        EXPECT_EQ(cnc_rdpscdedge2(h, c.first, &count, recs.data()), c.rc) << c.option << " " << c.first;
        // A failed check sets the count to zero here, unlike the list readers, which leave it. It
        // has to be set again before the writer is tried.
        EXPECT_EQ(count, 0);
        count = c.count;
        EXPECT_EQ(cnc_wrpscdedge2(h, c.first, &count, recs.data()), c.rc);
        EXPECT_EQ(count, 0);
    }
    EXPECT_TRUE(sent().empty());

    setOptionWord(3);
    short count = 1;
    Guarded g(sizeof(Pscdedge2Record));
    std::vector<std::uint8_t> w(48);
    // Byte i holds i, so values name their wire offsets: l12[4] starts at 12 + 16 = 28 = 0x1C.
    for (int i = 0; i < 48; ++i) w[i] = static_cast<std::uint8_t>(i);
    m.setEntry(583, 220, w);
    ASSERT_EQ(cnc_rdpscdedge2(h, 220, &count, g.as<Pscdedge2Record>()), 0);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].a1, 220);
    EXPECT_EQ(sent()[0].a2, 1);
    const Pscdedge2Record* r = g.as<Pscdedge2Record>();
    EXPECT_EQ(r->w0[5], 0x0A0B);
    EXPECT_EQ(r->l12[4], 0x1C1D1E1F);
    EXPECT_EQ(r->bytes[5], 41);
    // Record bytes 42-43 are skipped, so from here on the record runs two bytes ahead of the wire.
    EXPECT_EQ(g.buf[42], 0xA5);
    EXPECT_EQ(r->w44[0], 0x2A2B);   // wire 42-45
    EXPECT_EQ(r->w44[1], 0x2C2D);
    EXPECT_TRUE(g.intact());

    // A short reply ends the read; the count stays as given.
    m.defineEntries(583, 201, 205, 48);
    setOptionWord(1);
    // Five entries from 201 end at 205, the longest run that option 1 accepts.
    count = 5;
    e.clearReceived();
    Guarded five(5 * sizeof(Pscdedge2Record));
    ASSERT_EQ(cnc_rdpscdedge2(h, 201, &count, five.as<Pscdedge2Record>()), 0);
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(five.intact());
    refuse(583, 3);
    EXPECT_EQ(cnc_rdpscdedge2(h, 201, &count, five.as<Pscdedge2Record>()), 3);

    // The writer: wire bytes 46-47 not set, the count taken.
    e.clearReceived();
    // The records are filled throughout, so the zeros at wire 46 and 47 come from the writer. Wire
    // byte 42 is taken from record byte 44.
    std::memset(recs.data(), 0x66, recs.size() * sizeof(Pscdedge2Record));
    count = 3;
    ASSERT_EQ(cnc_wrpscdedge2(h, 202, &count, recs.data()), 0);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(sent().size(), 1u);
    const auto d = sent()[0].data;
    ASSERT_EQ(d.size(), 3u * 48);
    EXPECT_EQ(sent()[0].a1, 202);
    EXPECT_EQ(sent()[0].a2, 3);
    EXPECT_EQ(d[42], 0x66);
    EXPECT_EQ(d[46], 0);
    EXPECT_EQ(d[47], 0);
    m.setTakenLimit(2);
    // The writer does put the number taken into the count, here 2 of 3, while the reader above
    // left the count as given.
    count = 3;
    ASSERT_EQ(cnc_wrpscdedge2(h, 202, &count, recs.data()), 0);
    EXPECT_EQ(count, 2);
}

TEST_F(LaserTables, SingleItemRecordsByForm) {
    start(2);
    m.setRecord(267, itemEntry(10, 14));
    Guarded g(sizeof(LcmddatRecord));
    ASSERT_EQ(cnc_rdlcmddat(h, g.as<LcmddatRecord>()), 0);
    EXPECT_EQ(g.as<LcmddatRecord>()->item8, 19);
    for (size_t i = 28; i < 36; ++i) EXPECT_EQ(g.buf[i], 0xA5) << i;
    core::theHandleMgr().releaseAll();
    start(3);
    // The model keeps record 267 across the new connection, and the same buffer is used again.
    // Fields skipped in form 1 are filled now: item 9 gives 10 + 10 = 20 and item 13 gives 24.
    ASSERT_EQ(cnc_rdlcmddat(h, g.as<LcmddatRecord>()), 0);
    EXPECT_EQ(g.as<LcmddatRecord>()->item9, 20);
    EXPECT_EQ(g.as<LcmddatRecord>()->item10[3], 24);
    EXPECT_TRUE(g.intact());

    // The lead -5 is followed by items -4 to 0, narrowed to the field widths: item 2 is the short
    // at 6, item 3 the long at 8 and item 4 the byte at 12. Its zero differs from the buffer's
    // fill, so it was really written.
    m.setRecord(266, itemEntry(-5, 5));
    Guarded p(sizeof(LpwrdatRecord));
    ASSERT_EQ(cnc_rdlpwrdat(h, p.as<LpwrdatRecord>()), 0);
    EXPECT_EQ(p.i16(0), -5);
    EXPECT_EQ(p.i16(6), -2);
    EXPECT_EQ(p.i32(8), -1);
    EXPECT_EQ(static_cast<std::int8_t>(p.buf[12]), 0);
    EXPECT_TRUE(p.intact());
}

TEST_F(LaserTables, PowerTableSelectionDefaultsAndDetails) {
    start(2);
    // A -1 as the first index selects the full range: 0 to 7 for the first pair and 0 to 5 for the
    // second. 0x1F becomes 15, its low four bits. The call writes these values back into the
    // caller's selection.
    LppfbdtSelect sel{{0, 0x1F, -1, 0, -1, 0}};
    short count = 2;
    std::vector<LppfbdtRecord> recs(2);
    Guarded g(2 * sizeof(LppfbdtRecord));
    ASSERT_EQ(cnc_rdlppfbdt(h, &sel, &count, g.as<LppfbdtRecord>()), 0);
    EXPECT_EQ(std::vector<std::int16_t>(sel.word, sel.word + 6), (std::vector<std::int16_t>{0, 15, 0, 7, 0, 5}));
    ASSERT_EQ(sent().size(), 1u);
    const auto d = sent()[0].data;
    ASSERT_EQ(d.size(), 14u);
    // The request repeats the six completed words and adds the number of tables as the seventh.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(be16(d, 2 * i), (std::vector<int>{0, 15, 0, 7, 0, 5, 2})[i]) << i;
    const LppfbdtRecord* r = g.as<LppfbdtRecord>();
    EXPECT_EQ(r[1].table, 1);
    EXPECT_EQ(r[1].range1[7], 1007);
    EXPECT_EQ(r[1].range1[8], 0);   // cleared, not in the reply
    EXPECT_EQ(r[1].range2[5], 1105);
    // The model's values encode their place: 1000 * table + 200 + 10 * row + column gives 1257 for
    // table 1, row 5, column 7. The ranges use 1000 * table + index, with 100 more for the second
    // range.
    EXPECT_EQ(r[1].matrix[5][7], 1257);
    EXPECT_EQ(r[0].matrix[0][0], 200);
    EXPECT_TRUE(g.intact());

    // Each field's check names it in detail 1; nothing is sent.
    e.clearReceived();
    struct Case { LppfbdtSelect s; short count; short rc; std::uint16_t d1; };
    // The table number must be 0-7, the first pair 0-7 and the second 0-5, with first not above
    // last. A wrong order is reported against the first index: 3 to 2 gives detail 3, while 0 to 8
    // gives detail 4. Table 7 with two tables would reach 8, which is a count error, so it returns
    // 2 and its detail is not checked.
    const Case cases[] = {
        {{{8, 1, 0, 0, 0, 0}}, 1, 3, 1}, {{{-1, 1, 0, 0, 0, 0}}, 1, 3, 1}, {{{0, 0x30, 0, 0, 0, 0}}, 1, 3, 2},
        {{{0, 1, 3, 2, 0, 0}}, 1, 3, 3}, {{{0, 1, 8, 9, 0, 0}}, 1, 3, 3}, {{{0, 1, 0, 8, 0, 0}}, 1, 3, 4},
        {{{0, 1, 0, 0, 6, 6}}, 1, 3, 5}, {{{0, 1, 0, 0, 2, 1}}, 1, 3, 5}, {{{0, 1, 0, 0, 0, 6}}, 1, 3, 6},
        {{{7, 1, 0, 0, 0, 0}}, 2, 2, 0}, {{{0, 1, 0, 0, 0, 0}}, 0, 2, 0},
    };
    for (const Case& c : cases) {
        // The call can write completed values into the selection, so the reader and the writer
        // each start from a new copy.
        LppfbdtSelect s = c.s;
        short n = c.count;
        EXPECT_EQ(cnc_rdlppfbdt(h, &s, &n, recs.data()), c.rc) << c.s.word[0] << " " << c.s.word[1];
        if (c.rc == 3) {
            EXPECT_EQ(detail().detail1, c.d1) << c.s.word[0];
        }
        s = c.s;
        EXPECT_EQ(cnc_wrlppfbdt(h, &s, &n, recs.data()), c.rc);
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(LaserTables, PowerTableRepliesAreCheckedAndBounded) {
    start(2);
    std::vector<LppfbdtRecord> recs(8);
    // Seven tables: five, then two.
    LppfbdtSelect sel{{1, 3, 2, 4, 1, 1}};
    // Tables 1 to 7 need two requests, as one asks for at most five: first 1 with count 5, then 6
    // with count 2.
    short count = 7;
    ASSERT_EQ(cnc_rdlppfbdt(h, &sel, &count, recs.data()), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(be16(s[0].data, 0), 1);
    EXPECT_EQ(be16(s[0].data, 12), 5);
    EXPECT_EQ(be16(s[1].data, 0), 6);
    EXPECT_EQ(be16(s[1].data, 12), 2);
    EXPECT_EQ(recs[6].table, 7);
    EXPECT_EQ(recs[6].range1[4], 7004);
    // Indices 2 to 4 were selected, so place 1 lies outside the range and is cleared.
    EXPECT_EQ(recs[6].range1[1], 0);
    EXPECT_EQ(recs[6].matrix[1][3], 7213);

    // Indices outside the ten places, or first above last: -17.
    for (auto [a, b, c2, d2] : {std::array<int, 4>{0, 10, 0, 0}, {3, 2, 0, 0}, {0, 0, -1, 0}, {0, 0, 4, 12}}) {
        m.setPowerReply(a, b, c2, d2, 1);
        sel = {{0, 1, 0, 0, 0, 0}};
        count = 1;
        EXPECT_EQ(cnc_rdlppfbdt(h, &sel, &count, recs.data()), -17) << a << " " << b;
    }
    // More tables than asked: only those asked are stored.
    m.setPowerReply(0, 9, 0, 9, 4);
    Guarded g(sizeof(LppfbdtRecord));
    count = 1;
    ASSERT_EQ(cnc_rdlppfbdt(h, &sel, &count, g.as<LppfbdtRecord>()), 0);
    EXPECT_EQ(g.as<LppfbdtRecord>()->matrix[9][9], 299);
    EXPECT_TRUE(g.intact());
    // A reply shorter than its count announces: -17.
    emu::Be b;
    // Only the header is sent: it announces one table with both ranges 0 to 9, but no values
    // follow it.
    b.u16(0).u16(0).u16(0).u16(9).u16(0).u16(9).u16(1).u16(0);
    reply(254, b.b);
    EXPECT_EQ(cnc_rdlppfbdt(h, &sel, &count, recs.data()), -17);
    // No table in the reply ends the read.
    m.setPowerReply(0, 0, 0, 0, 0);
    e.clearReceived();
    count = 3;
    EXPECT_EQ(cnc_rdlppfbdt(h, &sel, &count, recs.data()), 0);
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(LaserTables, PowerTableWritesOneTableEachAndReportWhereTheyStopped) {
    start(2);
    std::vector<LppfbdtRecord> recs(3);
    for (int t = 0; t < 3; ++t) {
        std::memset(&recs[t], 0, sizeof recs[t]);
        // The table field, 40 to 42, differs on purpose from the numbers written, 2 to 4. It
        // travels in the data at offset 10, while a1 carries the selection's table number plus the
        // position in the array.
        recs[t].table = static_cast<std::int16_t>(40 + t);
        recs[t].range1[0] = static_cast<std::int16_t>(t + 1);
        recs[t].matrix[9][9] = static_cast<std::int16_t>(-t - 1);
    }
    LppfbdtSelect sel{{2, 5, -1, 0, -1, 0}};
    short count = 3;
    ASSERT_EQ(cnc_wrlppfbdt(h, &sel, &count, recs.data()), 0);
    EXPECT_EQ(count, 3);
    auto s = sent();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].a1, 3);
    // 12 bytes of header words, two ranges of ten words and a 10 by 10 matrix make 12 + 40 + 200 =
    // 252 bytes, so matrix[9][9] is the last word, at 250.
    ASSERT_EQ(s[1].data.size(), 252u);
    EXPECT_EQ(be16(s[1].data, 0), 5);
    EXPECT_EQ(be16(s[1].data, 2), 0);
    EXPECT_EQ(be16(s[1].data, 4), 7);
    EXPECT_EQ(be16(s[1].data, 10), 41);
    EXPECT_EQ(be16(s[1].data, 12), 2);
    EXPECT_EQ(be16(s[1].data, 250), -2);
    EXPECT_EQ(m.power(4).matrix[9][9], -3);

    e.clearReceived();
    // The first table is accepted and the second refused with 5. The third must not be sent, so
    // two requests remain in the log.
    emu::Resp ok;
    e.pushCommandReply(255, ok);
    refuse(255, 5, 1, 1);
    count = 3;
    EXPECT_EQ(cnc_wrlppfbdt(h, &sel, &count, recs.data()), 5);
    EXPECT_EQ(count, 3);   // the table number where it stopped: 2 + 1
    EXPECT_EQ(sent().size(), 2u);

    // Protocol 3 checks only the count.
    core::theHandleMgr().releaseAll();
    start(3);
    // Table 9 with a zero second word would fail the protocol 2 checks with 3. Here a zero count
    // still gives 2, and with a count of 1 the 3 comes from the controller's reply.
    LppfbdtSelect any{{9, 0, 0, 0, 0, 0}};
    count = 0;
    EXPECT_EQ(cnc_wrlppfbdt(h, &any, &count, recs.data()), 2);
    count = 1;
    EXPECT_EQ(cnc_wrlppfbdt(h, &any, &count, recs.data()), 3);   // the model has no table 9
    // As above, the count holds the table number where the write stopped: 9 + 0.
    EXPECT_EQ(count, 9);
}

}  // namespace
