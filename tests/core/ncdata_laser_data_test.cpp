// Laser and punch data of the dedicated commands: single records, the numbered lists and
// their writers, and the nozzle values per axis.
#include <functional>

#include "ncdata_laser_support.h"

namespace {

using LaserData = LaserTest;

// Byte k of the result holds from + k, so an expected field value shows which wire offset it was
// read from: with the default start, a 16-bit field at offset 0 reads 0x0102. The cast wraps above
// 255.
std::vector<std::uint8_t> counting(size_t n, std::uint8_t from = 1) {
    std::vector<std::uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(from + i);
    return v;
}

// A list reader: its command, limit, entry size and the call.
struct ListCase {
    const char* name;
    std::uint16_t cmd;
    int limit;
    size_t size;
    // The entry pointer is untyped so that one loop can drive readers with different record types;
    // each lambda casts it back.
    std::function<short(unsigned short, long first, long* count, void* entries)> call;
};
std::vector<ListCase> listCases() {
    return {
        {"rddischrgalm", 352, 6, 216,
         [](unsigned short h, long f, long* c, void* p) { return cnc_rddischrgalm(h, f, c, (DischrgalmEntry*)p); }},
        {"rdlpscdpwrctl", 599, 44, 32,
         [](unsigned short h, long f, long* c, void* p) {
             // This reader counts in a short, so the count passes through a local and is copied
             // back after a failure too. The checks on the count after a refusal therefore see
             // what the reader left there.
             short s = static_cast<short>(*c);
             short rc = cnc_rdlpscdpwrctl(h, static_cast<short>(f), &s, (LpscdpwrctlEntry*)p);
             *c = s;
             return rc;
         }},
        {"rdmngtime", 349, 179, 8,
         [](unsigned short h, long f, long* c, void* p) { return cnc_rdmngtime(h, f, c, (MngtimeEntry*)p); }},
        {"rdpwofsthis", 348, 71, 20,
         [](unsigned short h, long f, long* c, void* p) { return cnc_rdpwofsthis(h, f, c, (PwofsthisEntry*)p); }},
    };
}

TEST_F(LaserData, ListReadersAskForTheirLimitAndStoreWhatCame) {
    start(3);
    for (const ListCase& c : listCases()) {
        SCOPED_TRACE(c.name);
        // Entries 0 to 299 exist, so the longest read, 179 entries from number 3, stays inside
        // them and the limit alone decides the count.
        m.defineEntries(c.cmd, 0, 299, c.size);
        // More than the limit asked: the request is cut to it and all of it arrives.
        e.clearReceived();
        long count = 500;
        // The buffer holds exactly the limit while count says 500. A reader that stored by the
        // caller's count would run past its end.
        Guarded g(c.limit * c.size);
        ASSERT_EQ(c.call(h, 3, &count, g.buf.data()), 0);
        EXPECT_EQ(count, c.limit);
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].a1, 3);
        EXPECT_EQ(sent()[0].a2, c.limit);
        EXPECT_TRUE(g.intact());
        // A reply of more entries than asked stores only those asked.
        e.clearReceived();
        std::vector<std::uint8_t> three(3 * c.size, 0x11);
        reply(c.cmd, three);
        count = 2;
        Guarded two(2 * c.size);
        ASSERT_EQ(c.call(h, 0, &count, two.buf.data()), 0);
        EXPECT_EQ(count, 2);
        EXPECT_TRUE(two.intact());
        // Less than one entry: success with none.
        reply(c.cmd, std::vector<std::uint8_t>(c.size - 1, 0x22));
        count = 4;
        Guarded none(4 * c.size);
        ASSERT_EQ(c.call(h, 0, &count, none.buf.data()), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(none.buf[0], 0xA5);
        // Argument checks before any exchange, and a refusal that leaves the count.
        e.clearReceived();
        count = 1;
        // A negative first number gives 3 and a zero count gives 2. The empty log afterwards shows
        // that both were decided locally.
        EXPECT_EQ(c.call(h, -1, &count, none.buf.data()), 3);
        count = 0;
        EXPECT_EQ(c.call(h, 0, &count, none.buf.data()), 2);
        EXPECT_TRUE(sent().empty());
        // Queued after the argument checks, because those calls send nothing and would leave the
        // reply waiting for a later request.
        refuse(c.cmd, 3);
        count = 5;
        EXPECT_EQ(c.call(h, 0, &count, none.buf.data()), 3);
        EXPECT_EQ(count, 5);
    }
}

TEST_F(LaserData, EntriesConvertFieldByField) {
    start(3);
    // The power control entry: wire bytes 24-27 go to record bytes 28-31; record 24-27 stay.
    m.setEntry(599, 0, counting(32));
    short count = 1;
    LpscdpwrctlEntry pc;
    // The 0xCC fill makes record bytes that the reader skips distinguishable from bytes it sets to
    // zero.
    std::memset(&pc, 0xCC, sizeof pc);
    ASSERT_EQ(cnc_rdlpscdpwrctl(h, 0, &count, &pc), 0);
    EXPECT_EQ(pc.w0[0], 0x0102);
    EXPECT_EQ(pc.w0[6], 0x0D0E);
    EXPECT_EQ(pc.bytes[0], 15);
    EXPECT_EQ(pc.bytes[1], 16);
    EXPECT_EQ(pc.l16, 0x11121314);
    EXPECT_EQ(pc.w20[1], 0x1718);
    EXPECT_EQ(pc.unused[0], 0xCC);
    EXPECT_EQ(pc.w28[0], 0x191A);
    EXPECT_EQ(pc.w28[1], 0x1B1C);

    // The alarm entry's 32-bit runs.
    m.setEntry(352, 0, counting(216, 0));
    long lc = 1;
    DischrgalmEntry da{};
    ASSERT_EQ(cnc_rddischrgalm(h, 0, &lc, &da), 0);
    EXPECT_EQ(da.w0[5], 0x0A0B);
    EXPECT_EQ(da.l12[1], 0x10111213);
    EXPECT_EQ(da.l28, 0x1C1D1E1F);
    EXPECT_EQ(da.l40[39], static_cast<std::int32_t>(0xC4C5C6C7));
    EXPECT_EQ(da.w200[7], static_cast<std::int16_t>(0xD6D7));

    // Single records.
    m.setRecord(269, {0, 1, 0x80, 2, 0, 3, 0xFF, 0xFE, 0, 0, 0x12, 0x34, 9, 9, 0, 5});
    LactnumRecord an{};
    ASSERT_EQ(cnc_rdlactnum(h, &an), 0);
    EXPECT_EQ(an.value[0], static_cast<std::int16_t>(0x8002));
    EXPECT_EQ(an.value[1], -2);
    EXPECT_EQ(an.value[2], 0x1234);
    EXPECT_EQ(an.value[3], 5);
    m.setRecord(270, counting(30, 'A'));
    Guarded cm(sizeof(LcmmtRecord));
    ASSERT_EQ(cnc_rdlcmmt(h, cm.as<LcmmtRecord>()), 0);
    EXPECT_EQ(cm.buf[0], 'A');
    EXPECT_EQ(cm.buf[24], 'A' + 24);
    EXPECT_TRUE(cm.intact());
    m.setRecord(624, counting(20));
    LhsstateRecord hs{};
    ASSERT_EQ(cnc_rdlhsstate(h, &hs), 0);
    // The 32-bit run starts at wire 0, the 16-bit run at 8 and the bytes at 14, so bytes[5] is
    // wire byte 19, holding 20.
    EXPECT_EQ(hs.l[1], 0x05060708);
    EXPECT_EQ(hs.w[2], 0x0D0E);
    EXPECT_EQ(hs.bytes[5], 20);
    m.setRecord(351, counting(100));   // short: the rest reads as zero
    DischargeRecord dc;
    std::memset(&dc, 0x5A, sizeof dc);
    ASSERT_EQ(cnc_rddischarge(h, &dc), 0);
    EXPECT_EQ(dc.word[10], 0x1516);
    // Wire bytes 22 and 23, between the words and the values, do arrive but are not copied, so the
    // fill survives.
    EXPECT_EQ(dc.unused[0], 0x5A);
    EXPECT_EQ(dc.value[0], 0x191A1B1C);
    // value[40] would start at wire 24 + 160 = 184, beyond the 100 bytes sent. Zero instead of
    // 0x5A shows that the missing part is cleared and not merely left alone.
    EXPECT_EQ(dc.value[40], 0);

    // The value at data 36, and zero when a reply is too short for it.
    std::vector<std::uint8_t> z(40);
    // The upper half, 0x7F00, is there to be dropped: the result is the low 16 bits of the 32-bit
    // value.
    z[36] = 0x7F, z[37] = 0x00, z[38] = 0xAB, z[39] = 0xCD;
    m.setRecord(268, z);
    unsigned short u = 1;
    ASSERT_EQ(cnc_rdlerrz(h, &u), 0);
    EXPECT_EQ(u, 0xABCD);
    // 38 bytes cover just half of the value at 36-39. The variable still holds 0xABCD from the
    // call before, so the zero must have been written.
    m.setRecord(268, std::vector<std::uint8_t>(38, 0xFF));
    ASSERT_EQ(cnc_rdlerrz(h, &u), 0);
    EXPECT_EQ(u, 0);
}

TEST_F(LaserData, RecordWritersSendBigEndianAndNothingInTheUnusedBytes) {
    start(3);
    Ldsplc2Record rec;
    // Unused fields start as 0xEE, so the zeros expected at wire bytes 2, 3 and 11 cannot have
    // been copied from the record.
    std::memset(&rec, 0xEE, sizeof rec);
    rec.w0 = 1;
    rec.l4 = -2;
    rec.w8 = 3;
    rec.b10 = -4;
    for (int i = 0; i < 4; ++i) rec.w12[i] = static_cast<std::int16_t>(10 + i);
    ASSERT_EQ(cnc_wrldsplc2(h, &rec), 0);
    ASSERT_EQ(sent().size(), 1u);
    const auto d = sent()[0].data;
    ASSERT_EQ(d.size(), 20u);
    EXPECT_EQ(be16(d, 0), 1);
    EXPECT_EQ(d[2], 0);
    EXPECT_EQ(d[3], 0);
    EXPECT_EQ(be32(d, 4), -2);
    EXPECT_EQ(be16(d, 8), 3);
    EXPECT_EQ(d[10], 0xFC);
    EXPECT_EQ(d[11], 0);
    EXPECT_EQ(be16(d, 18), 13);
    // Read back through the model.
    Ldsplc2Record back{};
    ASSERT_EQ(cnc_rdldsplc2(h, &back), 0);
    EXPECT_EQ(back.l4, -2);
    EXPECT_EQ(back.b10, -4);
    EXPECT_EQ(back.unused2[0], 0);

    e.clearReceived();
    ASSERT_EQ(cnc_wrlagingmode(h, 3), 0);
    unsigned short mode = 0;
    ASSERT_EQ(cnc_rdlagingmode(h, &mode), 0);
    EXPECT_EQ(mode, 3);
    // The log holds the write and then the read back; index 0 is the write.
    EXPECT_EQ(sent()[0].cmd, 602);
    EXPECT_EQ(sent()[0].data.size(), 2u);

    e.clearReceived();
    MngtimeEntry t{{0x01020304, -1}};
    EXPECT_EQ(cnc_wrmngtime(h, -1, &t), 3);
    EXPECT_TRUE(sent().empty());
    m.defineEntries(349, 0, 9, 8);
    ASSERT_EQ(cnc_wrmngtime(h, 4, &t), 0);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].a1, 4);
    EXPECT_EQ(sent()[0].data, (std::vector<std::uint8_t>{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(LaserData, PowerControlWriterSendsItsLimitAndClampsTheCountTaken) {
    start(3);
    m.defineEntries(599, 0, 99, 32);
    std::vector<LpscdpwrctlEntry> in(50);
    for (auto& x : in) std::memset(&x, 0x33, sizeof x);
    // This differs from the 0x33 fill, so the move from record offset 28 to wire offset 24 can be
    // seen.
    in[0].w28[0] = 0x0102;
    short count = 50;
    ASSERT_EQ(cnc_wrlpscdpwrctl(h, 2, &count, in.data()), 0);
    EXPECT_EQ(count, 44);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].a1, 2);
    EXPECT_EQ(sent()[0].a2, 44);
    const auto d = sent()[0].data;
    ASSERT_EQ(d.size(), 44u * 32);
    EXPECT_EQ(be16(d, 24), 0x0102);   // record bytes 28-29 travel at 24-25
    EXPECT_EQ(be32(d, 28), 0);        // wire bytes 28-31 not set
    // A controller reporting more than were sent.
    emu::Resp r;
    // The reply claims 0x7FFF = 32767 entries taken. The caller's count has to stay at the 3 sent,
    // or a caller would go on past its own array. The reply is queued for 600, the write command,
    // while the entries are defined under 599.
    r.data = {0x7F, 0xFF};
    e.pushCommandReply(600, r);
    count = 3;
    ASSERT_EQ(cnc_wrlpscdpwrctl(h, 0, &count, in.data()), 0);
    EXPECT_EQ(count, 3);
    // From here the model takes one entry per write, so a smaller number taken does lower the
    // count.
    m.setTakenLimit(1);
    count = 3;
    ASSERT_EQ(cnc_wrlpscdpwrctl(h, 0, &count, in.data()), 0);
    EXPECT_EQ(count, 1);
    count = 0;
    EXPECT_EQ(cnc_wrlpscdpwrctl(h, 0, &count, in.data()), 2);
    count = 1;
    EXPECT_EQ(cnc_wrlpscdpwrctl(h, -1, &count, in.data()), 3);
}

TEST_F(LaserData, NozzleValuesPerAxisCheckAxisAndLength) {
    start(3);
    Guarded g(16);
    // The path has three axes, so number 4 is refused before a request goes out.
    EXPECT_EQ(cnc_rdlnzlmcn(h, 4, 16, g.as<LnzlmcnRecord>()), 4);
    EXPECT_TRUE(sent().empty());
    m.setAxisValues({11, -22, 33});
    // The record takes 4 + 4 * 3 = 16 bytes for three axes, so 15 is too short. This check fails
    // after one request has already been sent, unlike the axis check above.
    EXPECT_EQ(cnc_rdlnzlmcn(h, 1, 15, g.as<LnzlmcnRecord>()), 2);
    EXPECT_EQ(sent().size(), 1u);
    ASSERT_EQ(cnc_rdlnzlmcn(h, 3, 16, g.as<LnzlmcnRecord>()), 0);
    EXPECT_EQ(g.buf[0], 0xA5);   // bytes 0-1 not written
    EXPECT_EQ(g.i16(2), 3);
    EXPECT_EQ(g.i32(4), 11);
    EXPECT_EQ(g.i32(8), -22);
    EXPECT_EQ(g.i32(12), 33);
    EXPECT_TRUE(g.intact());
    // A reply with more items than the path has axes fills only those.
    m.setAxisValues({1, 2, 3, 4, 5});
    // The third value fills bytes 12-15; a fourth would land at 16, outside this buffer.
    Guarded g2(16);
    ASSERT_EQ(cnc_rdlnzlmcn(h, 0, 16, g2.as<LnzlmcnRecord>()), 0);
    EXPECT_EQ(g2.i32(12), 3);
    EXPECT_TRUE(g2.intact());
}

}  // namespace
