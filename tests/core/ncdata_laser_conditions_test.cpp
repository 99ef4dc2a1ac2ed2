// Laser and punch conditions by dedicated command (protocol 3) or by parameters, and the
// path guard that every laser and punch function shares.
#include <functional>

#include "ncdata_laser_support.h"

namespace {

// Every laser and punch function, called with records large enough for any of them.
std::vector<std::pair<const char*, std::function<short(unsigned short)>>> allLaserFunctions() {
    // The callables keep the pointer p and run after this function has returned, so the buffer has
    // to be static.
    static std::vector<std::uint8_t> buf(64 * 1024);
    static LppfbdtSelect sel{{0, 1, 0, 0, 0, 0}};
    void* p = buf.data();
    // Static variables are not captured by copy: every callable that takes a count works on this
    // one object, and a value stored there stays for the next.
    static long lcount = 1;
    static short scount = 1;
    static unsigned short u = 0;
    // Each callable binds all arguments but the handle, which gives functions of different
    // signatures one common form. The name serves only to label a failed expectation.
    std::vector<std::pair<const char*, std::function<short(unsigned short)>>> v = {
        {"rdlagslt", [=](unsigned short h) { return cnc_rdlagslt(h, (LagsltRecord*)p); }},
        {"wrlagslt", [=](unsigned short h) { return cnc_wrlagslt(h, (LagsltRecord*)p); }},
        {"rdledgprc", [=](unsigned short h) { return cnc_rdledgprc(h, (LedgprcRecord*)p); }},
        {"wrledgprc", [=](unsigned short h) { return cnc_wrledgprc(h, (LedgprcRecord*)p); }},
        {"rdlprcprc", [=](unsigned short h) { return cnc_rdlprcprc(h, (LprcprcRecord*)p); }},
        {"wrlprcprc", [=](unsigned short h) { return cnc_wrlprcprc(h, (LprcprcRecord*)p); }},
        {"rdlpwrdty", [=](unsigned short h) { return cnc_rdlpwrdty(h, (LpwrdtyRecord*)p); }},
        {"wrlpwrdty", [=](unsigned short h) { return cnc_wrlpwrdty(h, (LpwrdtyRecord*)p); }},
        {"rdlpwrctrl", [=](unsigned short h) { return cnc_rdlpwrctrl(h, &u); }},
        {"wrlpwrctrl", [=](unsigned short h) { return cnc_wrlpwrctrl(h, 1); }},
        {"rdlpwrslt", [=](unsigned short h) { return cnc_rdlpwrslt(h, &u); }},
        {"wrlpwrslt", [=](unsigned short h) { return cnc_wrlpwrslt(h, 1); }},
        {"rdlagst", [=](unsigned short h) { return cnc_rdlagst(h, (LagstRecord*)p); }},
        {"wrlagst", [=](unsigned short h) { return cnc_wrlagst(h, (LagstRecord*)p); }},
        {"rdldsplc", [=](unsigned short h) { return cnc_rdldsplc(h, &u); }},
        {"wrldsplc", [=](unsigned short h) { return cnc_wrldsplc(h, 1); }},
        {"rdlpwrcpst", [=](unsigned short h) { return cnc_rdlpwrcpst(h, &u); }},
        {"wrlpwrcpst", [=](unsigned short h) { return cnc_wrlpwrcpst(h, 1); }},
        {"rddischarge", [=](unsigned short h) { return cnc_rddischarge(h, (DischargeRecord*)p); }},
        {"rddischrgalm", [=](unsigned short h) { return cnc_rddischrgalm(h, 0, &lcount, (DischrgalmEntry*)p); }},
        {"rdlactnum", [=](unsigned short h) { return cnc_rdlactnum(h, (LactnumRecord*)p); }},
        {"rdlagingmode", [=](unsigned short h) { return cnc_rdlagingmode(h, &u); }},
        {"wrlagingmode", [=](unsigned short h) { return cnc_wrlagingmode(h, 1); }},
        {"rdlagingtime", [=](unsigned short h) { return cnc_rdlagingtime(h, &u); }},
        {"rdlcmmt", [=](unsigned short h) { return cnc_rdlcmmt(h, (LcmmtRecord*)p); }},
        {"rdldsplc2", [=](unsigned short h) { return cnc_rdldsplc2(h, (Ldsplc2Record*)p); }},
        {"wrldsplc2", [=](unsigned short h) { return cnc_wrldsplc2(h, (Ldsplc2Record*)p); }},
        {"rdlerrz", [=](unsigned short h) { return cnc_rdlerrz(h, &u); }},
        {"rdlhsstate", [=](unsigned short h) { return cnc_rdlhsstate(h, (LhsstateRecord*)p); }},
        {"rdlnzlmcn", [=](unsigned short h) { return cnc_rdlnzlmcn(h, 1, 132, (LnzlmcnRecord*)p); }},
        {"rdlpoweroffset", [=](unsigned short h) { return cnc_rdlpoweroffset(h, (LpoweroffsetRecord*)p); }},
        {"rdlpscdpwrctl", [=](unsigned short h) { return cnc_rdlpscdpwrctl(h, 0, &scount, (LpscdpwrctlEntry*)p); }},
        {"wrlpscdpwrctl", [=](unsigned short h) { return cnc_wrlpscdpwrctl(h, 0, &scount, (LpscdpwrctlEntry*)p); }},
        {"rdmngtime", [=](unsigned short h) { return cnc_rdmngtime(h, 0, &lcount, (MngtimeEntry*)p); }},
        {"wrmngtime", [=](unsigned short h) { return cnc_wrmngtime(h, 0, (MngtimeEntry*)p); }},
        {"rdpwofsthis", [=](unsigned short h) { return cnc_rdpwofsthis(h, 0, &lcount, (PwofsthisEntry*)p); }},
        {"rdpscdproc", [=](unsigned short h) { return cnc_rdpscdproc(h, 0, &scount, (PscdprocRecord*)p); }},
        {"wrpscdproc", [=](unsigned short h) { return cnc_wrpscdproc(h, 0, &scount, (PscdprocRecord*)p); }},
        {"rdpscdpirc", [=](unsigned short h) { return cnc_rdpscdpirc(h, 0, &scount, (PscdpircRecord*)p); }},
        {"wrpscdpirc", [=](unsigned short h) { return cnc_wrpscdpirc(h, 0, &scount, (PscdpircRecord*)p); }},
        {"rdpscdedge", [=](unsigned short h) { return cnc_rdpscdedge(h, 0, &scount, (PscdedgeRecord*)p); }},
        {"wrpscdedge", [=](unsigned short h) { return cnc_wrpscdedge(h, 0, &scount, (PscdedgeRecord*)p); }},
        {"rdpscdslop", [=](unsigned short h) { return cnc_rdpscdslop(h, 0, &scount, (PscdslopRecord*)p); }},
        {"wrpscdslop", [=](unsigned short h) { return cnc_wrpscdslop(h, 0, &scount, (PscdslopRecord*)p); }},
        {"rdpscdedge2", [=](unsigned short h) { return cnc_rdpscdedge2(h, 201, &scount, (Pscdedge2Record*)p); }},
        {"wrpscdedge2", [=](unsigned short h) { return cnc_wrpscdedge2(h, 201, &scount, (Pscdedge2Record*)p); }},
        {"rdlcmddat", [=](unsigned short h) { return cnc_rdlcmddat(h, (LcmddatRecord*)p); }},
        {"rdlpwrdat", [=](unsigned short h) { return cnc_rdlpwrdat(h, (LpwrdatRecord*)p); }},
        {"rdlppfbdt", [=](unsigned short h) { return cnc_rdlppfbdt(h, &sel, &scount, (LppfbdtRecord*)p); }},
        {"wrlppfbdt", [=](unsigned short h) { return cnc_wrlppfbdt(h, &sel, &scount, (LppfbdtRecord*)p); }},
    };
    return v;
}

// Values 1..8 as a condition record with the given mask.
template <class R>
R withValues(std::uint16_t mask, std::int16_t base = 100) {
    // All eight values are filled, 100 to 107 by default, whatever the mask selects. A test can
    // then change one field and leave the others in range.
    R rec{};
    rec.mask = mask;
    for (int i = 0; i < 8; ++i) rec.value[i] = static_cast<std::int16_t>(base + i);
    return rec;
}

// The parameter write of one PDU: number, axis, type and value.
struct ParamWrite { std::int32_t number; std::int16_t type; std::int32_t value; };
ParamWrite paramWrite(const LaserSent& s) {
    // The first value starts at byte 8, behind the number and the axis and type words. Later slots
    // are not looked at.
    return {LaserTest::be32(s.data, 0), LaserTest::be16(s.data, 6), LaserTest::be32(s.data, 8)};
}

using LaserConditions = LaserTest;

TEST_F(LaserConditions, EveryFunctionNeedsALaserOrPunchPath) {
    auto fns = allLaserFunctions();
    // The total is fixed, so adding or removing a table line means changing this number as well.
    EXPECT_EQ(fns.size(), 50u);
    // Both versions are run because some functions switch between parameters and dedicated
    // commands. The guard has to answer before either way sends anything.
    for (std::uint16_t version : {2, 3}) {
        start(version, " M");
        for (auto& [name, f] : fns) {
            EXPECT_EQ(f(h), 1) << name;
            const TelmaDetail d = detail();
            EXPECT_EQ(d.detail1, 0) << name;
            EXPECT_EQ(d.detail2, 0) << name;
        }
        EXPECT_TRUE(sent().empty());
        // The next start opens another handle, so this one is released first.
        core::theHandleMgr().releaseAll();
    }
    // A punch path passes the guard.
    start(3, " P");
    // The start value 9 differs from the model's 4, which shows that the call really stored its
    // result.
    unsigned short u = 9;
    m.setWord(601, 4);
    EXPECT_EQ(cnc_rdlagingmode(h, &u), 0);
    EXPECT_EQ(u, 4);
}

TEST_F(LaserConditions, ParameterReadsShareOnePduAndLeaveTheRestOfTheRecord) {
    start(2);
    word(15100, 0x12345);   // only the low 16 bits of a word parameter count
    word(15101, -7);
    Guarded g(sizeof(LagsltRecord));
    // A fill of its own for the record, so that bytes the call leaves alone can be told from zeros
    // it might have written.
    std::memset(g.buf.data(), 0x5A, sizeof(LagsltRecord));
    ASSERT_EQ(cnc_rdlagslt(h, g.as<LagsltRecord>()), 0);
    auto p = pdus();
    ASSERT_EQ(p.size(), 1u);
    // Both parameters travel as two blocks of a single PDU, each block asking for a range of one
    // number.
    ASSERT_EQ(p[0].size(), 2u);
    EXPECT_EQ(p[0][0].cmd, 14);
    EXPECT_EQ(p[0][0].a1, 15100);
    EXPECT_EQ(p[0][0].a2, 15100);
    EXPECT_EQ(p[0][1].a1, 15101);
    EXPECT_EQ(p[0][1].a2, 15101);
    // The mask is built from the parameters read, one bit each: 1 + 2 = 3.
    EXPECT_EQ(g.i16(0), 3);
    EXPECT_EQ(g.i16(2), 0x2345);
    EXPECT_EQ(g.i16(4), -7);
    // The mask and two values take bytes 0 to 5. Everything behind them keeps the fill.
    for (size_t i = 6; i < sizeof(LagsltRecord); ++i) EXPECT_EQ(g.buf[i], 0x5A) << i;
    EXPECT_TRUE(g.intact());

    // Four parameters, the last two-word, in one PDU.
    word(15080, 1), word(15081, 2), word(15083, 3), word(15087, 123456789);
    e.clearReceived();
    LprcprcRecord rec{};
    ASSERT_EQ(cnc_rdlprcprc(h, &rec), 0);
    ASSERT_EQ(pdus().size(), 1u);
    EXPECT_EQ(pdus()[0].size(), 4u);
    // Four parameters give 1 + 2 + 4 + 8. The first three go to value1 in order and the two-word
    // one to value4.
    EXPECT_EQ(rec.mask, 15);
    EXPECT_EQ(rec.value1[2], 3);
    EXPECT_EQ(rec.value4, 123456789);

    // A refused block ends the call with the controller's result.
    e.clearReceived();
    LpwrdtyRecord d{};
    EXPECT_EQ(cnc_rdlpwrdty(h, &d), 3);   // 15093 is not there
    // The mask is not set on a failed read, so a caller cannot take the record for a filled one.
    EXPECT_EQ(d.mask, 0);
}

TEST_F(LaserConditions, GasSettingsReadAsFifteenParameters) {
    start(2);
    // First parameter number of each value, in the order of the record and not of the numbers.
    // Entry e2 adds its index: value[3] of entry 1 comes from 15108 + 1 = 15109 and holds 10 * 1 +
    // 3 = 13.
    const int base[5] = {15102, 15114, 15120, 15108, 15126};
    for (int e2 = 0; e2 < 3; ++e2)
        for (int k = 0; k < 5; ++k) word(base[k] + e2, 10 * e2 + k);
    LagstRecord rec;
    std::memset(&rec, 0x77, sizeof rec);
    ASSERT_EQ(cnc_rdlagst(h, &rec), 0);
    ASSERT_EQ(pdus().size(), 1u);
    EXPECT_EQ(pdus()[0].size(), 15u);
    for (int e2 = 0; e2 < 3; ++e2) {
        // Five values per entry give the mask 31, set in every entry separately.
        EXPECT_EQ(rec.entry[e2].mask, 31);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(rec.entry[e2].value[k], 10 * e2 + k);
        EXPECT_EQ(rec.entry[e2].unused[0], 0x77);
    }
}

TEST_F(LaserConditions, ParameterWritesFollowTheMaskInTableOrder) {
    start(2);
    word(15083, 0), word(15087, 0);
    LprcprcRecord rec{};
    // 12 is 4 + 8, which selects the third and fourth field, so 15080 and 15081 are not sent.
    rec.mask = 12;
    rec.value1[2] = -3;
    rec.value4 = -12345678;
    ASSERT_EQ(cnc_wrlprcprc(h, &rec), 0);
    auto p = pdus();
    // Unlike reads, writes are not gathered: each selected parameter goes in a PDU of its own,
    // which is why an earlier one can stick when a later one fails.
    ASSERT_EQ(p.size(), 2u);
    ASSERT_EQ(p[0].size(), 1u);
    EXPECT_EQ(p[0][0].cmd, 15);
    // Eight bytes of number, axis and type come before kSlots values of four bytes, and the block
    // has this full size even for a single value.
    EXPECT_EQ(p[0][0].data.size(), (kSlots + 2) * 4u);
    ParamWrite w0 = paramWrite(p[0][0]), w1 = paramWrite(p[1][0]);
    EXPECT_EQ(w0.number, 15083);
    // Type 2 marks a word parameter and type 3 below a two-word one. Both carry their value in
    // four bytes.
    EXPECT_EQ(w0.type, 2);
    EXPECT_EQ(w0.value, -3);   // sign-extended
    EXPECT_EQ(w1.number, 15087);
    EXPECT_EQ(w1.type, 3);
    EXPECT_EQ(w1.value, -12345678);
    EXPECT_EQ(word(15087), -12345678);

    // Bits above the low byte of the mask do not count.
    e.clearReceived();
    // With no selected field the call succeeds without a request.
    rec.mask = 0x0100;
    EXPECT_EQ(cnc_wrlprcprc(h, &rec), 0);
    EXPECT_TRUE(sent().empty());

    // A failure stops the writing; what was written stays.
    e.clearReceived();
    word(15100, 0);
    auto ls = withValues<LagsltRecord>(3);
    // Mask 3 selects two fields. The first write meets this refusal, so the second is never sent
    // and one request remains.
    refuse(15, 4, 7, 8);
    EXPECT_EQ(cnc_wrlagslt(h, &ls), 4);
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(LaserConditions, FieldRangesAndControllerRefusalsCarryTheFieldDetails) {
    start(2);
    word(15040, 0), word(15041, 0), word(15042, 0);
    // A word of 10000 fails before anything is sent.
    auto rec = withValues<LedgprcRecord>(7);
    rec.value[0] = 10000;
    EXPECT_EQ(cnc_wrledgprc(h, &rec), 5);
    EXPECT_TRUE(sent().empty());
    TelmaDetail d = detail();
    // The first detail is the number of the field counted from 1. The second stays 0 for records
    // without entries.
    EXPECT_EQ(d.detail1, 1);
    EXPECT_EQ(d.detail2, 0);
    // The third field out of range: the first two are written.
    rec.value[0] = 9999;
    // 9999 and -9999 are the outermost accepted words. Each field is tested just before its own
    // write, so the two good ones have gone out when -10000 in the third fails with detail 3.
    rec.value[1] = -9999;
    rec.value[2] = -10000;
    EXPECT_EQ(cnc_wrledgprc(h, &rec), 5);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(detail().detail1, 3);

    // A two-word value of 100000000.
    e.clearReceived();
    LprcprcRecord p{};
    p.mask = 8;
    // Two-word values have their own limit, and value4 is the fourth field, hence detail 4.
    p.value4 = 100000000;
    EXPECT_EQ(cnc_wrlprcprc(h, &p), 5);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(detail().detail1, 4);

    // The controller's 5 becomes 5 with the field's details; other refusals keep theirs.
    word(15093, 0), word(15092, 0);
    // Mask 2 selects the second field alone, so the details must become 2 and 0 in place of the 40
    // and 41 queued below.
    auto dty = withValues<LpwrdtyRecord>(2);
    refuse(15, 5, 40, 41);
    EXPECT_EQ(cnc_wrlpwrdty(h, &dty), 5);
    d = detail();
    EXPECT_EQ(d.detail1, 2);
    EXPECT_EQ(d.detail2, 0);

    // Without details no range test, and the controller's details stay.
    e.clearReceived();
    word(15530, 0);
    // 20000 would fail the word range of the record functions, but here it is sent unchanged.
    EXPECT_EQ(cnc_wrldsplc(h, 20000), 0);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(paramWrite(sent()[0]).value, 20000);
    refuse(15, 5, 40, 41);
    EXPECT_EQ(cnc_wrlpwrcpst(h, 1), 5);
    d = detail();
    EXPECT_EQ(d.detail1, 40);
    EXPECT_EQ(d.detail2, 41);
    unsigned short u = 0;
    // The result is an unsigned short, so a stored -2 comes back as its low 16 bits, 0xFFFE.
    word(15530, -2);
    EXPECT_EQ(cnc_rdldsplc(h, &u), 0);
    EXPECT_EQ(u, 0xFFFE);
}

TEST_F(LaserConditions, GasSettingWritesNameTheirEntry) {
    start(2);
    for (int n = 15102; n <= 15131; ++n) word(n, 0);
    LagstRecord rec{};
    // Bit 0x10 selects the fifth value. Its numbers start at 15126, and entry index 2 leads to
    // 15128.
    rec.entry[2].mask = 0x10;
    rec.entry[2].value[4] = 44;
    rec.entry[1].mask = 0x100;   // not in the low byte
    ASSERT_EQ(cnc_wrlagst(h, &rec), 0);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(paramWrite(sent()[0]).number, 15128);
    EXPECT_EQ(word(15128), 44);
    e.clearReceived();
    rec.entry[2].value[4] = -10000;
    EXPECT_EQ(cnc_wrlagst(h, &rec), 5);
    EXPECT_TRUE(sent().empty());
    TelmaDetail d = detail();
    // Field 5 and entry 3, both counted from 1. Only records with entries use the second detail.
    EXPECT_EQ(d.detail1, 5);
    EXPECT_EQ(d.detail2, 3);
    refuse(15, 5);
    // The value is in range again, so the request goes out and meets the queued refusal, which
    // ends in the same two details.
    rec.entry[2].value[4] = 1;
    EXPECT_EQ(cnc_wrlagst(h, &rec), 5);
    d = detail();
    EXPECT_EQ(d.detail1, 5);
    EXPECT_EQ(d.detail2, 3);
}

TEST_F(LaserConditions, SwitchBitsAreUpdatedInTheirByteParameter) {
    start(2);
    // The two switches sit at different bits. 0xA4 has bit 0 clear, so the first reads 0; 0xE5 has
    // bit 6 set, so the second reads 1.
    word(15000, 0xA4);
    word(15002, 0xE5);
    unsigned short u = 9;
    EXPECT_EQ(cnc_rdlpwrctrl(h, &u), 0);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(cnc_rdlpwrslt(h, &u), 0);
    EXPECT_EQ(u, 1);
    e.clearReceived();
    ASSERT_EQ(cnc_wrlpwrctrl(h, 1), 0);
    auto s = sent();
    // A write first reads the parameter and then sends it back with one bit changed, so the other
    // bits survive: 0xA4 becomes 0xA5.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, 14);
    EXPECT_EQ(s[1].cmd, 15);
    EXPECT_EQ(paramWrite(s[1]).type, 0);
    EXPECT_EQ(paramWrite(s[1]).value, 0xA5);
    ASSERT_EQ(cnc_wrlpwrslt(h, 0), 0);
    // Switching off clears bit 6 alone: 0xE5 - 0x40 = 0xA5.
    EXPECT_EQ(word(15002), 0xA5);
    // The new value keeps only the low byte.
    word(15000, 0x1FE);
    // 0x1FE gains bit 0 and loses bit 8, which leaves 0xFF.
    ASSERT_EQ(cnc_wrlpwrctrl(h, 7), 0);
    EXPECT_EQ(word(15000), 0xFF);
}

TEST_F(LaserConditions, ProtocolThreeUsesTheDedicatedCommands) {
    start(3);
    // Reads convert the whole record, mask included, from big-endian.
    std::vector<std::uint8_t> d;
    // Nine big-endian words, 0x0010 to 0x0018: the mask and the eight values. The mask is taken
    // from the reply here and not built from the fields read.
    for (int i = 0; i < 9; ++i) d.push_back(0), d.push_back(static_cast<std::uint8_t>(0x10 + i));
    m.setRecord(587, d);
    LagsltRecord rec;
    std::memset(&rec, 0xEE, sizeof rec);
    ASSERT_EQ(cnc_rdlagslt(h, &rec), 0);
    EXPECT_EQ(rec.mask, 0x10);
    EXPECT_EQ(rec.value[7], 0x18);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].cmd, 587);
    EXPECT_TRUE(sent()[0].data.empty());

    // A short reply fills what it does not carry with zeros.
    m.setRecord(591, {0, 15, 0, 1});
    // The reply has four bytes, the mask and the first value. The 0xEE fill shows that the
    // remaining fields are really cleared, where the parameter form would leave them alone.
    LprcprcRecord p;
    std::memset(&p, 0xEE, sizeof p);
    ASSERT_EQ(cnc_rdlprcprc(h, &p), 0);
    EXPECT_EQ(p.mask, 15);
    EXPECT_EQ(p.value1[0], 1);
    EXPECT_EQ(p.value4, 0);
    EXPECT_EQ(p.value5[3], 0);

    // Writes send the record big-endian, 32-bit field in place.
    e.clearReceived();
    p = {};
    // The mask is sent along and does not filter: with only bit 0 set, value4 and value5 still
    // travel.
    p.mask = 1;
    p.value4 = 0x01020304;
    p.value5[0] = -2;
    ASSERT_EQ(cnc_wrlprcprc(h, &p), 0);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].cmd, 592);
    const auto w = sent()[0].data;
    // Two bytes of mask, three words, one 32-bit value and four words make 20, which puts value4
    // at byte 8 and value5 at byte 12.
    ASSERT_EQ(w.size(), 20u);
    EXPECT_EQ(be16(w, 0), 1);
    EXPECT_EQ(be32(w, 8), 0x01020304);
    EXPECT_EQ(be16(w, 12), -2);

    // Switches: a word reply, and the value in argument 1 with two data bytes.
    e.clearReceived();
    m.setWord(597, 1);
    unsigned short u = 0;
    ASSERT_EQ(cnc_rdlpwrctrl(h, &u), 0);
    EXPECT_EQ(u, 1);
    // The 5 goes out as given. It is not reduced to a single bit as in the byte parameter.
    ASSERT_EQ(cnc_wrlpwrslt(h, 5), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].cmd, 596);
    EXPECT_EQ(s[1].a1, 5);
    EXPECT_EQ(s[1].data, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(m.word(595), 5);

    // Functions without dedicated commands use the parameters on protocol 3 too.
    e.clearReceived();
    word(15215, 12);
    ASSERT_EQ(cnc_rdlpwrcpst(h, &u), 0);
    EXPECT_EQ(u, 12);
    EXPECT_EQ(sent()[0].cmd, 14);
    refuse(588, 5, 1, 2);
    // Mask 3 makes no difference to the details here: the dedicated command sends the record as
    // one request, so a refusal with 5 is not tied to a field. The parameter form would have
    // reported 1 and 0.
    auto ls = withValues<LagsltRecord>(3);
    EXPECT_EQ(cnc_wrlagslt(h, &ls), 5);
    EXPECT_EQ(detail().detail1, 1);   // the controller's details
    EXPECT_EQ(detail().detail2, 2);
}

}  // namespace
