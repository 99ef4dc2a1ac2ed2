// Program conversion: the thin commands' arguments, the start data, the information arrays,
// the alarm texts, the table records with their doubles, the stop time, and the conversion
// program's download into the controller's store.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_programs_io.h"
#include "programs_support.h"
#include "state_support.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using programs_test::ofType;
using statetest::Guarded;
using statetest::lastRequest;
using statetest::requestCount;

namespace {

// Takes the bit pattern through memcpy and shifts the highest byte out first, so the result does
// not depend on the host's byte order. 1.5 is 0x3FF8000000000000 and gives 3F F8 followed by six
// zeros.
std::vector<uint8_t> beDouble(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    std::vector<uint8_t> out(8);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(u >> (56 - 8 * i));
    return out;
}

// Bytes i = 0, 1, 2 ... as the reply data.
std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> v(n);
    // The byte at offset i is i + 1, wrapping to 0 after 255. A field's value therefore tells
    // where it was read: a 32-bit field at offset 20 must be 0x15161718.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i + 1);
    return v;
}

}  // namespace

using ProgramsIoConversion = CoreTest;

TEST_F(ProgramsIoConversion, ThinCommandsPlaceTheirArguments) {
    emu::Emulator e;
    emu::ProgramsIoModel io(e);
    unsigned short h = open(e);
    struct Case {
        std::function<short()> call;
        uint16_t cmd;
        int32_t a1, a2;
    };
    // The negative arguments must arrive sign-extended in the 32-bit word: -32768 stays -32768 and
    // does not turn into 32768.
    const std::vector<Case> cases = {
        {[&] { return cnc_clrptdata(h); }, 517, 0, 0},
        {[&] { return cnc_ptlink(h, -2); }, 518, -2, 0},
        {[&] { return cnc_slctptdata(h, -32768); }, 566, -32768, 0},
        {[&] { return cnc_ptlink2(h); }, 567, 0, 0},
        {[&] { return cnc_slctpttype(h, 3); }, 569, 3, 0},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(k.call(), 0) << k.cmd;
        auto bs = lastRequest(e);
        ASSERT_EQ(bs.size(), 1u);
        EXPECT_EQ(bs[0].cmd, k.cmd);
        EXPECT_EQ(bs[0].a1, k.a1) << k.cmd;
        EXPECT_TRUE(bs[0].data.empty());
    }
    // The model's state shows that the commands were understood and not just sent. conversion()
    // gives a state that is changed locally below and takes effect through setConversion().
    auto st = io.conversion();
    EXPECT_TRUE(st.cleared);
    EXPECT_EQ(st.link, -2);
    EXPECT_EQ(st.selectedData, -32768);
    EXPECT_EQ(st.selectedType, 3);
    EXPECT_EQ(st.link2Count, 1);

    // Unsigned table selectors travel zero-extended.
    st.axisTables[{65535, 2}] = std::vector<uint8_t>(46);
    st.spindleTables[{1, 65534}] = std::vector<uint8_t>(55);
    st.axisFunctionTables[40000] = std::vector<uint8_t>(52);
    io.setConversion(st);
    PtAxisTable at{};
    PtSpindleTable sp{};
    PtAxisFunctionTable af{};
    ASSERT_EQ(cnc_rdptaxitablestatus(h, 65535, 2, &at), 0);
    EXPECT_EQ(lastRequest(e).at(0).a1, 65535);
    EXPECT_EQ(lastRequest(e).at(0).a2, 2);
    ASSERT_EQ(cnc_rdptsptablestatus(h, 1, 65534, &sp), 0);
    EXPECT_EQ(lastRequest(e).at(0).a2, 65534);
    ASSERT_EQ(cnc_rdptaxfunctablestatus(h, 40000, &af), 0);
    EXPECT_EQ(lastRequest(e).at(0).a1, 40000);
    // A table the controller lacks fails with its code and details.
    EXPECT_EQ(cnc_rdptaxitablestatus(h, 9, 9, &at), 5);
    TelmaDetail d{};
    ASSERT_EQ(cnc_getdtailerr(h, &d), 0);
    EXPECT_EQ(d.detail1, 471);
    cnc_freelibhndl(h);
}

TEST_F(ProgramsIoConversion, StartDataAndInformationArrays) {
    emu::Emulator e;
    emu::ProgramsIoModel io(e);
    unsigned short h = open(e);
    // 0xFFFF and 0x8000 do not fit a signed 16-bit value and must pass unchanged. Index 3 lands at
    // byte 6 and index 9 at byte 18 of the 20 bytes, high byte first.
    const unsigned short values[10] = {1, 2, 3, 0xFFFF, 5, 6, 7, 8, 9, 0x8000};
    ASSERT_EQ(cnc_startptcnv(h, values), 0);
    auto b = lastRequest(e).at(0);
    EXPECT_EQ(b.cmd, 468);
    ASSERT_EQ(b.data.size(), 20u);
    EXPECT_EQ(b.data[6], 0xFF);
    EXPECT_EQ(b.data[18], 0x80);
    ASSERT_TRUE(io.conversion().started);
    EXPECT_EQ((*io.conversion().started)[9], 0x8000);

    auto st = io.conversion();
    // The 80 bytes are 10 words, 10 longs and 10 words, starting at offsets 0, 20 and 60. The
    // first and last element of each array are checked below: the last long is at offset 56, so it
    // reads 0x393A3B3C.
    st.info = counting(80);
    io.setConversion(st);
    Guarded a(20), l(40), c(20);
    ASSERT_EQ(cnc_rdptcnvinfo(h, a.as<unsigned short>(), l.as<uint32_t>(),
                              c.as<unsigned short>()),
              0);
    EXPECT_EQ(a.as<unsigned short>()[0], 0x0102);
    EXPECT_EQ(a.as<unsigned short>()[9], 0x1314);
    EXPECT_EQ(l.as<uint32_t>()[0], 0x15161718u);
    EXPECT_EQ(l.as<uint32_t>()[9], 0x393A3B3Cu);
    EXPECT_EQ(c.as<unsigned short>()[0], 0x3D3E);
    EXPECT_EQ(c.as<unsigned short>()[9], 0x4F50);
    EXPECT_TRUE(a.guardIntact() && l.guardIntact() && c.guardIntact());

    // A reply of 30 bytes: the rest reads as zeros, not as the caller's stale bytes.
    e.pushCommandReply(469, emu::Resp{0, 0, 0, 1, counting(30), {}});
    Guarded a2(20), l2(40), c2(20);
    ASSERT_EQ(cnc_rdptcnvinfo(h, a2.as<unsigned short>(), l2.as<uint32_t>(), c2.as<unsigned short>()), 0);
    EXPECT_EQ(l2.as<uint32_t>()[1], 0x191A1B1Cu);
    EXPECT_EQ(l2.as<uint32_t>()[2], 0u) << "a field the reply covers only in part";
    EXPECT_EQ(l2.as<uint32_t>()[3], 0u);
    EXPECT_EQ(c2.as<unsigned short>()[9], 0);
    EXPECT_TRUE(a2.guardIntact() && l2.guardIntact() && c2.guardIntact());

    // Null pointers have to be refused before a request goes out, so the request count is compared
    // around both calls.
    const size_t before = requestCount(e);
    EXPECT_EQ(cnc_startptcnv(h, nullptr), 2);
    EXPECT_EQ(cnc_rdptcnvinfo(h, nullptr, l.as<uint32_t>(), c.as<unsigned short>()), 2);
    EXPECT_EQ(requestCount(e), before);
    cnc_freelibhndl(h);
}

// Each text up to and including its NUL; a field without one gives 256 bytes; what follows
// the NUL in the caller's buffer is left as it was.
TEST_F(ProgramsIoConversion, AlarmTextsStopAtTheirTerminator) {
    emu::Emulator e;
    emu::ProgramsIoModel io(e);
    unsigned short h = open(e);
    auto st = io.conversion();
    emu::Be be;
    // The alarm number is followed by two 256-byte fields: 11 characters and 245 zeros, then 256
    // times 'Z' with no NUL at all.
    be.u32(0x01020304).str("OVER TRAVEL").zeros(256 - 11);
    be.bytes(std::vector<uint8_t>(256, 'Z'));
    st.alarm = be.b;
    io.setConversion(st);
    uint32_t alarm = 0;
    Guarded t1(256), t2(256);
    ASSERT_EQ(cnc_rdptcnvalm(h, &alarm, reinterpret_cast<char*>(t1.data()), reinterpret_cast<char*>(t2.data())), 0);
    EXPECT_EQ(alarm, 0x01020304u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t1.data())), "OVER TRAVEL");
    // 11 characters and the NUL are 12 bytes, so everything from byte 12 on, with the 64 guard
    // bytes, must be unchanged. A caller can rely on no more than the text being written.
    EXPECT_TRUE(t1.untouched(12, 256 + 64));
    // This text fills its buffer without a terminator, so it is taken by length; reading it as a C
    // string would run on into the guard.
    EXPECT_EQ(std::string(t2.buf.begin(), t2.buf.begin() + 256), std::string(256, 'Z'));
    EXPECT_TRUE(t2.guardIntact());

    // A reply that ends inside the first text: that text is cut there, the second is empty.
    e.pushCommandReply(470, emu::Resp{0, 0, 0, 1, emu::Be().u32(7).str("ABC").b, {}});
    Guarded s1(256), s2(256);
    ASSERT_EQ(cnc_rdptcnvalm(h, &alarm, reinterpret_cast<char*>(s1.data()), reinterpret_cast<char*>(s2.data())), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s1.data())), "ABC");
    EXPECT_EQ(s2.data()[0], 0);
    // The second text is just its NUL at byte 0; the bytes behind it stay as they were.
    EXPECT_TRUE(s2.untouched(1, 256 + 64));
    cnc_freelibhndl(h);
}

TEST_F(ProgramsIoConversion, TableRecordsCarryBigEndianDoubles) {
    emu::Emulator e;
    emu::ProgramsIoModel io(e);
    unsigned short h = open(e);
    auto st = io.conversion();
    emu::Be ax;
    for (double v : {1.5, -2.25, 1e10, 0.0}) ax.bytes(beDouble(v));
    // The seven words follow the doubles at byte 32. The last one is 7 * 0x101 = 0x707 and is
    // checked as words[6].
    for (uint16_t w = 1; w <= 7; ++w) ax.u16(static_cast<uint16_t>(w * 0x101));
    st.axisTables[{1, 2}] = ax.b;
    emu::Be sp;
    for (double v : {3.0, 4.0, 5.0, 6.5}) sp.bytes(beDouble(v));
    // The longs start at byte 32, the words at 44 and the single byte sits at 54. The first long
    // has its top bit set, so it must come back as an unsigned value.
    sp.u32(0xA0000001).u32(2).u32(3).u16(10).u16(11).u16(12).u16(13).u16(14).u8(0xEE);
    st.spindleTables[{0, 0}] = sp.b;
    emu::Be af;
    for (double v : {-1.0, 0.125, 8.0}) af.bytes(beDouble(v));
    af.u32(9).u32(8).u32(7);
    for (uint16_t w = 0; w < 8; ++w) af.u16(w);
    st.axisFunctionTables[5] = af.b;
    io.setConversion(st);

    Guarded g1(sizeof(PtAxisTable)), g2(sizeof(PtSpindleTable)), g3(sizeof(PtAxisFunctionTable));
    ASSERT_EQ(cnc_rdptaxitablestatus(h, 1, 2, g1.as<PtAxisTable>()), 0);
    ASSERT_EQ(cnc_rdptsptablestatus(h, 0, 0, g2.as<PtSpindleTable>()), 0);
    ASSERT_EQ(cnc_rdptaxfunctablestatus(h, 5, g3.as<PtAxisFunctionTable>()), 0);
    PtAxisTable a;
    // The record is copied out of the byte buffer into a typed local before its fields are read;
    // the buffer itself remains in use for the guard check.
    std::memcpy(&a, g1.data(), sizeof a);
    EXPECT_EQ(a.values[0], 1.5);
    EXPECT_EQ(a.values[1], -2.25);
    EXPECT_EQ(a.values[2], 1e10);
    EXPECT_EQ(a.words[6], 0x707);
    PtSpindleTable s;
    std::memcpy(&s, g2.data(), sizeof s);
    EXPECT_EQ(s.values[3], 6.5);
    EXPECT_EQ(s.longs[0], 0xA0000001u);
    EXPECT_EQ(s.words[4], 14);
    EXPECT_EQ(s.byte, 0xEE);
    PtAxisFunctionTable f;
    std::memcpy(&f, g3.data(), sizeof f);
    EXPECT_EQ(f.values[1], 0.125);
    EXPECT_EQ(f.longs[2], 7u);
    EXPECT_EQ(f.words[7], 7);
    EXPECT_TRUE(g1.guardIntact() && g2.guardIntact() && g3.guardIntact());

    // A reply longer than the record writes nothing past it; a short one gives zeros.
    e.pushCommandReply(471, emu::Resp{0, 0, 0, 1, std::vector<uint8_t>(1400, 0x7F), {}});
    // Eight bytes cover values[0] and nothing else, so the other doubles, the longs and the final
    // byte must be zero.
    e.pushCommandReply(472, emu::Resp{0, 0, 0, 1, beDouble(2.0), {}});
    Guarded l1(sizeof(PtAxisTable)), l2(sizeof(PtSpindleTable));
    ASSERT_EQ(cnc_rdptaxitablestatus(h, 1, 2, l1.as<PtAxisTable>()), 0);
    ASSERT_EQ(cnc_rdptsptablestatus(h, 0, 0, l2.as<PtSpindleTable>()), 0);
    EXPECT_TRUE(l1.guardIntact() && l2.guardIntact());
    std::memcpy(&s, l2.data(), sizeof s);
    EXPECT_EQ(s.values[0], 2.0);
    EXPECT_EQ(s.values[1], 0.0);
    EXPECT_EQ(s.longs[0], 0u);
    EXPECT_EQ(s.byte, 0);
    cnc_freelibhndl(h);
}

TEST_F(ProgramsIoConversion, CommentInfo2AndAlarmWord) {
    emu::Emulator e;
    emu::ProgramsIoModel io(e);
    unsigned short h = open(e);
    auto st = io.conversion();
    // 4 bytes of value, 4 raw bytes and 320 bytes of text. raw[3] is the byte at offset 7 and
    // therefore 8.
    st.comment = counting(328);
    st.comment[8 + 31] = 'X';   // the first text filled to its end: no terminator is added
    st.info2 = counting(160);
    st.exeDistAlarm = 0x80000001u;
    io.setConversion(st);
    Guarded c(sizeof(PtComment)), i2(sizeof(PtConvInfo2));
    ASSERT_EQ(cnc_rdptcomment(h, c.as<PtComment>()), 0);
    PtComment pc;
    std::memcpy(&pc, c.data(), sizeof pc);
    EXPECT_EQ(pc.value, 0x01020304u);
    EXPECT_EQ(pc.raw[3], 8);
    // The text area is compared as raw bytes because it must match the reply exactly, with no NUL
    // put in.
    EXPECT_EQ(std::memcmp(pc.text, st.comment.data() + 8, 320), 0);
    EXPECT_TRUE(c.guardIntact());
    ASSERT_EQ(cnc_rdptcnvinfo2(h, i2.as<PtConvInfo2>()), 0);
    PtConvInfo2 ci;
    std::memcpy(&ci, i2.data(), sizeof ci);
    EXPECT_EQ(ci.words1[0], 0x0102);
    // values1 starts at offset 40, hence 0x292A2B2C; words4[9] is the last word of the 160 bytes,
    // at offset 158, hence 0x9FA0.
    EXPECT_EQ(ci.values1[0], 0x292A2B2Cu);
    EXPECT_EQ(ci.words4[9], 0x9FA0);
    EXPECT_TRUE(i2.guardIntact());
    uint32_t alarm = 0;
    ASSERT_EQ(cnc_rdptexedistalm(h, &alarm), 0);
    EXPECT_EQ(alarm, 0x80000001u);
    EXPECT_EQ(cnc_rdptcomment(h, nullptr), 2);
    cnc_freelibhndl(h);
}

TEST_F(ProgramsIoConversion, StopTimeTravelsAsBigEndianIeee) {
    emu::Emulator e;
    emu::ProgramsIoModel io(e);
    unsigned short h = open(e);
    ASSERT_EQ(cnc_wrptstoptime(h, 1.5), 0);
    auto b = lastRequest(e).at(0);
    EXPECT_EQ(b.cmd, 635);
    EXPECT_EQ(b.data, (std::vector<uint8_t>{0x3F, 0xF8, 0, 0, 0, 0, 0, 0}));
    double v = 0;
    ASSERT_EQ(cnc_rdptstoptime(h, &v), 0);
    EXPECT_EQ(v, 1.5);
    // 0.0625 is 1/16, so the number has an exact binary form and can be compared for equality
    // after the round trip.
    ASSERT_EQ(cnc_wrptstoptime(h, -1234.0625), 0);
    ASSERT_EQ(cnc_rdptstoptime(h, &v), 0);
    EXPECT_EQ(v, -1234.0625);
    EXPECT_EQ(cnc_rdptstoptime(h, nullptr), 2);
    cnc_freelibhndl(h);
}

// The conversion download starts with its own data type and reaches the controller's store;
// it holds the connection like any download.
TEST_F(ProgramsIoConversion, ConversionDownloadReachesTheStore) {
    emu::Emulator e;
    emu::ProgramsIoModel io(e, true);
    unsigned short h = open(e);
    unsigned short other = open(e);
    ASSERT_EQ(cnc_ptdwnstart(h), 0);
    // While h has a download open, a second handle can start neither a conversion download nor an
    // ordinary one; both give -1.
    EXPECT_EQ(cnc_ptdwnstart(other), -1);
    EXPECT_EQ(cnc_dwnstart4(other, 0, "O1"), -1);
    const auto text = programs_test::programText(8, 3000);
    long sent = 0;
    while (sent < static_cast<long>(text.size())) {
        long n = static_cast<long>(text.size()) - sent;
        // n goes in as the number of bytes left and comes back as the number taken, so it is
        // computed again on each turn. An answer of 10 means that nothing was taken: the position
        // stays and the same data is offered again.
        const short rc = cnc_ptdownload(h, &n, reinterpret_cast<const char*>(text.data()) + sent);
        ASSERT_TRUE(rc == 0 || rc == 10) << rc;
        if (rc == 0) sent += n;
    }
    ASSERT_EQ(cnc_ptdwnend(h), 0);
    auto starts = ofType(e.received(), 0x11);
    // Three starts were called but one start telegram arrived, so the two refused ones ended
    // before sending theirs.
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_GE(starts[0].body.size(), 4u);
    EXPECT_EQ(emu::rd16(starts[0].body.data()), 0x8008);
    auto progs = io.conversion().programs;
    ASSERT_EQ(progs.size(), 1u);
    EXPECT_EQ(progs[0].first, "N:");
    EXPECT_EQ(progs[0].second, text);
    // The transfer is over: data and end without a start answer 1.
    long n = 1;
    EXPECT_EQ(cnc_ptdownload(h, &n, "x"), 1);
    EXPECT_EQ(cnc_ptdwnend(h), 1);
    // A refused start closes the transfer again and logs under the start worker.
    emu::TransferPlan plan;
    plan.start = emu::TransferPlan::StartAnswer::Notice;
    plan.code = 7;
    e.setTransferPlan(plan);
    EXPECT_EQ(cnc_ptdwnstart(h), 7);
    EXPECT_TRUE(ringlog::contains("cnc_dwnstart3_f("));
    plan.start = emu::TransferPlan::StartAnswer::Accept;
    e.setTransferPlan(plan);
    // The other handle was turned away while a download was open. That it can start now shows that
    // the refused start left nothing held.
    ASSERT_EQ(cnc_ptdwnstart(other), 0);
    ASSERT_EQ(cnc_ptdwnend(other), 0);
    cnc_freelibhndl(other);
    cnc_freelibhndl(h);
}
