// Further NC data requests: cross-check alarm, safety status, flow monitor and MCC test
// status, centre and enable information, ecam data, work-setting error data, command 397
// and the servo bus requests.
#include <bit>
#include <cstring>

#include "ncdata_comp_support.h"

namespace {

// Runs client requests against an emulated controller and checks three things: the return code,
// the requests that went out and the bytes left in the caller's memory. A test calls start()
// first, then scripts replies with e.pushCommandReply or fills a table of the model m, makes the
// call and reads the traffic through sent() or pdus(). e.clearReceived() comes before a further
// call when its traffic must be judged apart from what went before. Buffers prefilled with 0xA5
// show which bytes a call left alone, and Guarded also detects writes past the requested size.
class FurtherTest : public CompTest {
protected:
    static emu::Resp reply(const std::vector<std::uint8_t>& d) {
        emu::Resp r;
        r.data = d;
        return r;
    }
    // A 715 reply: count, value and two entries {flags, letter, number in host order}.
    static emu::Resp cross(std::uint8_t count, std::uint8_t value, std::uint8_t f1, char l1, std::uint32_t n1,
                           std::uint8_t f2, char l2, std::uint32_t n2) {
        // Be writes its integers big-endian, but the entry numbers go through bytes() and so keep
        // the host's order. An entry takes 1 + 1 + 4 + 2 = 8 bytes, the whole reply 2 + 2 * 8 =
        // 18.
        emu::Be be;
        be.u8(count).u8(value);
        be.u8(f1).u8(static_cast<std::uint8_t>(l1)).bytes(&n1, 4).u16(0);
        be.u8(f2).u8(static_cast<std::uint8_t>(l2)).bytes(&n2, 4).u16(0);
        return reply(be.b);
    }
};

TEST_F(FurtherTest, CrossCheckStatesAndTexts) {
    start();
    struct Case { std::uint8_t a, b; std::int32_t state; bool first, second; };
    // The state is not a plain sum of the counts: nothing gives 0, the first reply alone 2, the
    // second alone 3 and both together 1.
    const Case cases[] = {{0, 0, 0, false, false}, {1, 0, 2, true, false}, {0, 1, 3, false, true},
                          {1, 1, 1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "/" + std::to_string(c.b));
        // Replies are queued in the order of the two requests, so this one answers a1 = 1 and the
        // next a1 = 9. Flags 0x05 have bits 0 and 2 set, which must become flag[0] and flag[2];
        // 0x80 must become flag[7].
        e.pushCommandReply(715, cross(c.a, 0x42, 0x05, 'X', 12, 0x80, 'Y', 12345));
        e.pushCommandReply(715, cross(c.b, 0x43, 0xFF, 'G', 9999, 0x01, 'F', 7));
        e.clearReceived();
        TelmaCrossChkAlarm rec;
        // The fill makes a field that was skipped differ from one that was stored as zero.
        std::memset(&rec, 0xA5, sizeof rec);
        ASSERT_EQ(cnc_get_crosschk_alarm(h, &rec), 0);
        const auto p = pdus();
        // Both requests must travel in one PDU; two PDUs of one request each would fail here.
        ASSERT_EQ(p.size(), 1u);
        ASSERT_EQ(p[0].size(), 2u);
        EXPECT_EQ(p[0][0].a1, 1);
        EXPECT_EQ(p[0][1].a1, 9);
        EXPECT_EQ(rec.state, c.state);
        if (c.first) {
            EXPECT_EQ(rec.value, 0x42);
            EXPECT_STREQ(rec.entry[0].address, "X0012");
            // 12345 has five digits and the text has room for four after the letter, so asterisks
            // replace the whole address, letter included.
            EXPECT_STREQ(rec.entry[1].address, "*****");
            const std::int32_t f5[8] = {1, 0, 1, 0, 0, 0, 0, 0};
            for (int i = 0; i < 8; ++i) EXPECT_EQ(rec.entry[0].flag[i], f5[i]);
            EXPECT_EQ(rec.entry[1].flag[7], 1);
        } else {
            // The first reply does carry the value 0x42, but with a count of 0 it must not be
            // stored.
            EXPECT_EQ(static_cast<std::uint32_t>(rec.value), 0xA5A5A5A5u);
            EXPECT_EQ(static_cast<std::uint8_t>(rec.entry[0].address[0]), 0xA5);
        }
        if (c.second) {
            EXPECT_STREQ(rec.entry[2].address, "F0007");   // the second reply's entry 2 first
            EXPECT_STREQ(rec.entry[3].address, "G9999");
            // 0xFF sets all eight flags, and they must follow G9999 into entry 3 when the two
            // entries change places.
            for (int i = 0; i < 8; ++i) EXPECT_EQ(rec.entry[3].flag[i], 1);
        } else {
            EXPECT_EQ(static_cast<std::uint8_t>(rec.entry[2].address[0]), 0xA5);
        }
    }
}

// The entry number is taken in the host's order, as the controller is said to send it: a
// number sent big-endian reads as another number on a little-endian host.
TEST_F(FurtherTest, CrossCheckNumberIsTakenWithoutByteOrderConversion) {
    start();
    // On a little-endian host the bytes 00 00 00 0C read as 0x0C000000, or 201326592. That is far
    // beyond four digits, hence the asterisks expected below.
    std::uint32_t be12 = 0;
    const std::uint8_t bytes[4] = {0, 0, 0, 12};
    std::memcpy(&be12, bytes, 4);
    e.pushCommandReply(715, cross(1, 0, 0, 'R', be12, 0, 'D', 0));
    e.pushCommandReply(715, cross(0, 0, 0, 'R', 0, 0, 'D', 0));
    TelmaCrossChkAlarm rec{};
    ASSERT_EQ(cnc_get_crosschk_alarm(h, &rec), 0);
    if (std::endian::native == std::endian::little) EXPECT_STREQ(rec.entry[0].address, "*****");
    else EXPECT_STREQ(rec.entry[0].address, "R0012");
    // A number of 0 is a valid entry and is padded to four digits like the others.
    EXPECT_STREQ(rec.entry[1].address, "D0000");
}

// The count the controller holds (164, in a PDU of its own) clips the caller's; the data
// come from 137 or 138 and 716 in one PDU.
TEST_F(FurtherTest, SafetyStatusInTwoPdus) {
    start();
    e.pushCommandReply(164, reply(emu::Be().u16(3).u16(0).b));
    // Four values arrive although the count is clipped to 3, so the value 44 must not reach the
    // buffer.
    e.pushCommandReply(137, reply(emu::Be().i32(11).i32(22).i32(33).i32(44).b));
    short count = 5;
    Guarded g(24 * 5);
    ASSERT_EQ(cnc_get_safetysts(h, 2, 1, &count, g.as<TelmaSafetySts>()), 0);
    EXPECT_EQ(count, 3);
    const auto p = pdus();
    ASSERT_EQ(p.size(), 2u);
    ASSERT_EQ(p[0].size(), 1u);
    // The count has to be known before the data are asked for, which is why 164 cannot share the
    // PDU of the other two. Its answer of 3 comes back as a3 of command 716.
    EXPECT_EQ(p[0][0].cmd, 164);
    EXPECT_EQ(p[0][0].a1, 2);
    ASSERT_EQ(p[1].size(), 2u);
    EXPECT_EQ(p[1][0].cmd, 137);
    EXPECT_EQ(p[1][1].cmd, 716);
    EXPECT_EQ(p[1][1].a1, 2);
    EXPECT_EQ(p[1][1].a2, 1);
    EXPECT_EQ(p[1][1].a3, 3);
    const auto* r = g.as<TelmaSafetySts>();
    EXPECT_EQ(r[2].value, 33);
    EXPECT_EQ(r[2].reserved, 0);
    EXPECT_DOUBLE_EQ(r[2].data[0], 2.5);
    EXPECT_DOUBLE_EQ(r[2].data[1], -4.0);
    EXPECT_EQ(g.buf[24 * 3], 0xA5);   // past the clipped count
    EXPECT_TRUE(g.intact());

    // This time the controller holds more than the caller wants: 9 against 2 leaves the count at
    // 2.
    e.pushCommandReply(164, reply(emu::Be().u16(9).b));
    e.pushCommandReply(138, reply({}));
    e.clearReceived();
    count = 2;
    ASSERT_EQ(cnc_get_safetysts(h, 1, 2, &count, g.as<TelmaSafetySts>()), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(pdus()[0][0].a1, 1);
    EXPECT_EQ(pdus()[1][0].cmd, 138);
    EXPECT_EQ(r[0].value, 0);   // a reply that does not cover the field gives zero

    e.clearReceived();
    struct Bad { short kind, selector; };
    // The pair {2, 2} has two values that are each accepted elsewhere; it is the combination that
    // is refused. The other pairs have one value out of range.
    for (Bad b : {Bad{0, 1}, Bad{4, 1}, Bad{1, 0}, Bad{1, 3}, Bad{2, 2}}) {
        count = 1;
        EXPECT_EQ(cnc_get_safetysts(h, b.kind, b.selector, &count, g.as<TelmaSafetySts>()), 4);
    }
    // Bad arguments must be caught before the first PDU, so not even the count request 164 may
    // appear.
    EXPECT_TRUE(sent().empty());
}

TEST_F(FurtherTest, SafetyStatus2) {
    start();
    e.pushCommandReply(164, reply(emu::Be().u16(2).b));
    short count = 4;
    Guarded g(24 * 4);
    ASSERT_EQ(cnc_get_safetysts2(h, 4, 2, &count, g.as<TelmaSafetySts2>()), 0);
    EXPECT_EQ(count, 2);
    const auto p = pdus();
    ASSERT_EQ(p.size(), 2u);
    // Kind 4 does not go out as it stands: the count request carries 1 here, unlike
    // cnc_get_safetysts, where the kind itself was seen in a1.
    EXPECT_EQ(p[0][0].a1, 1);
    EXPECT_EQ(p[1][0].cmd, 717);
    EXPECT_EQ(p[1][0].a3, 2);
    const auto* r = g.as<TelmaSafetySts2>();
    EXPECT_DOUBLE_EQ(r[1].data[0], 1.25);
    EXPECT_DOUBLE_EQ(r[1].data[1], 8.0);
    EXPECT_EQ(r[1].word[0], 1);
    EXPECT_EQ(r[1].word[1], -2);
    // These four bytes must arrive in wire order, without the conversion that the doubles and
    // words go through.
    const std::uint8_t raw[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(r[1].raw, raw, 4), 0);
    EXPECT_EQ(g.buf[48], 0xA5);
    EXPECT_TRUE(g.intact());

    e.clearReceived();
    struct Bad { short kind, selector, count; short code; };
    // A bad kind gives 3 here, where cnc_get_safetysts gives 4 for it. A selector that does not
    // suit the kind gives 4 and a count of 0 gives 2.
    for (Bad b : {Bad{0, 1, 1, 3}, Bad{5, 1, 1, 3}, Bad{1, 3, 1, 4}, Bad{2, 2, 1, 4}, Bad{1, 1, 0, 2}}) {
        count = b.count;
        EXPECT_EQ(cnc_get_safetysts2(h, b.kind, b.selector, &count, g.as<TelmaSafetySts2>()), b.code);
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(FurtherTest, FlowMonitorAndMccTestStatusAreBounded) {
    start();
    short count = 5;
    Guarded g(8 * 5);
    ASSERT_EQ(cnc_get_flowmonitor(h, 2, &count, g.as<TelmaFlowMonitor>()), 0);   // the model sends 7
    EXPECT_EQ(count, 5);
    // Offset 36 is the second number of the fifth 8-byte record, the last four bytes of the
    // buffer. The two surplus records would land just behind it.
    EXPECT_EQ(g.i32(8 * 4 + 4), 40);
    EXPECT_TRUE(g.intact());
    count = 1;
    EXPECT_EQ(cnc_get_flowmonitor(h, 5, &count, g.as<TelmaFlowMonitor>()), 4);
    count = 0;
    EXPECT_EQ(cnc_get_flowmonitor(h, 1, &count, g.as<TelmaFlowMonitor>()), 2);
    count = 97;
    EXPECT_EQ(cnc_get_flowmonitor(h, 1, &count, g.as<TelmaFlowMonitor>()), 2);

    std::int32_t a[6], c[6];
    // Each slot gets five values, so the sixth element of these arrays is there to show an
    // overrun.
    std::memset(a, 0xA5, sizeof a);
    std::memset(c, 0xA5, sizeof c);
    Guarded rg(sizeof(TelmaMccTestSts));
    auto* rec = rg.as<TelmaMccTestSts>();
    // Zeroing is needed before the call: the 0xA5 fill of Guarded would otherwise stand in the
    // slot pointers as non-null addresses. After it, a null pointer marks a slot whose values are
    // not wanted.
    std::memset(rec, 0, sizeof *rec);
    rec->slot[0].u.values = a;
    rec->slot[2].u.values = c;   // slot 1 has no array
    short value = 5;
    ASSERT_EQ(cnc_get_mccteststs(h, &value, rec), 0);
    EXPECT_EQ(rec->status, 7);
    EXPECT_EQ(a[0], 105);
    EXPECT_EQ(a[4], 109);
    // Slot 2 still receives its own values although slot 1 was skipped, so the reader must step
    // over the five values of a null slot.
    EXPECT_EQ(c[4], 309);
    EXPECT_EQ(static_cast<std::uint32_t>(a[5]), 0xA5A5A5A5u);
    EXPECT_EQ(rec->slot[1].u.values, nullptr);
    EXPECT_EQ(sent().back().a1, 5);

    // More entries than the record has slots: the slots are filled and nothing else.
    emu::Be be;
    be.i32(1);
    for (int i = 0; i < 5 * 40; ++i) be.i32(i);
    e.pushCommandReply(713, reply(be.b));
    std::vector<std::int32_t> arrays(5 * TELMA_MCC_TEST_SLOTS);
    // The arrays lie back to back, so value i of the reply ends up at arrays[i] and the last
    // element proves that the last slot was filled.
    for (int i = 0; i < TELMA_MCC_TEST_SLOTS; ++i) rec->slot[i].u.values = arrays.data() + 5 * i;
    ASSERT_EQ(cnc_get_mccteststs(h, &value, rec), 0);
    EXPECT_EQ(arrays.back(), 5 * TELMA_MCC_TEST_SLOTS - 1);
    EXPECT_TRUE(rg.intact());
}

TEST_F(FurtherTest, SmallReaders) {
    start();
    double d0 = 0, d1 = 0, d4 = 0, d5 = 0;
    // The nonzero start value shows that the whole long is replaced, not just its low bytes.
    long w2 = 0x7777, w3 = 0;
    ASSERT_EQ(cnc_rdcenter(h, &d0, &d1, &w2, &w3, &d4, &d5), 0);
    EXPECT_DOUBLE_EQ(d0, 4294967295.0);   // taken unsigned
    EXPECT_DOUBLE_EQ(d1, 5.0);
    EXPECT_EQ(w2, -3);
    EXPECT_EQ(w3, 4);
    // 2147483648 is 0x80000000, which would come out negative if it were read as signed.
    EXPECT_DOUBLE_EQ(d5, 2147483648.0);
    unsigned char b1 = 0, b2 = 0;
    // The two entry points have nearly the same name; the different answers 1 and 2 show that they
    // are not mixed up.
    ASSERT_EQ(cnc_rdcenblinfo(h, &b1), 0);
    ASSERT_EQ(cnc_rdenblinfo(h, &b2), 0);
    EXPECT_EQ(b1, 1);
    EXPECT_EQ(b2, 2);
    TelmaWexly w{};
    ASSERT_EQ(cnc_rdwexly(h, &w), 0);
    EXPECT_EQ(w.byte[0], 9);
    EXPECT_EQ(w.byte[3], 6);
    EXPECT_EQ(w.word[11], -111);

    TelmaWsetError ws{};
    ASSERT_EQ(cnc_rdwseterror(h, 2, -1, 3, &ws), 0);
    EXPECT_EQ(ws.word[0], -5);
    EXPECT_EQ(ws.entry[63].value, 1063);
    EXPECT_EQ(ws.entry[63].word2, -63);
    e.clearReceived();
    // The record just read is written back unchanged, so both directions have to agree on the
    // layout.
    ASSERT_EQ(cnc_wrwseterror(h, 2, -1, 3, &ws), 0);
    const auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cmd, 637);
    EXPECT_EQ(s[0].a2, -1);
    // The 572 bytes are a head of 60 and 64 entries of 8. Entry 63 starts at 60 + 504 = 564 and
    // its word2 ends at byte 571, the last one.
    ASSERT_EQ(s[0].data.size(), 572u);
    EXPECT_EQ(s[0].data[3], 0xFB);   // -5 big-endian
    EXPECT_EQ(s[0].data[60 + 8 * 63 + 7], 0xC1);   // -63

    EXPECT_EQ(cnc_svlk_autoset(h, 1), 0);
    EXPECT_EQ(cnc_svlk_reset(h, 0), 0);
    // The mode accepts 0 and 1; values on either side of that give 4.
    EXPECT_EQ(cnc_svlk_autoset(h, 2), 4);
    EXPECT_EQ(cnc_svlk_reset(h, -1), 4);
}

TEST_F(FurtherTest, EcamDataInBatches) {
    start();
    m.defineEcam(1, 1000);
    long count = 800;
    Guarded g(4 * 800);
    ASSERT_EQ(cnc_rdecamdatar(h, 0, &count, g.as<std::int32_t>()), 0);
    EXPECT_EQ(count, 800);
    auto s = sent();
    // 800 values need three requests, 358 + 358 + 84, starting at 0, 358 and 716.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].a2, 358);
    EXPECT_EQ(s[2].a1, 716);
    EXPECT_EQ(s[2].a2, 84);
    // The model's value for number n is 3n + 1, so 2398 in the last place shows that the batches
    // were joined without a gap.
    EXPECT_EQ(g.i32(4 * 799), 3 * 799 + 1);
    EXPECT_TRUE(g.intact());
    count = 0;
    EXPECT_EQ(cnc_rdecamdatar(h, 0, &count, g.as<std::int32_t>()), 2);
    count = 100;
    Guarded tail(400);
    // Numbers 950 to 999 exist, so 50 of the 100 are delivered. The call succeeds and reports the
    // smaller count.
    ASSERT_EQ(cnc_rdecamdatar(h, 950, &count, tail.as<std::int32_t>()), 0);
    EXPECT_EQ(count, 50);

    e.clearReceived();
    std::vector<std::int32_t> v(400);
    for (int i = 0; i < 400; ++i) v[static_cast<size_t>(i)] = -i;
    count = 400;
    ASSERT_EQ(cnc_wrecamdatar(h, 10, &count, v.data()), 0);
    EXPECT_EQ(count, 400);
    s = sent();
    ASSERT_EQ(s.size(), 2u);
    // Writes go in batches of 355, not the 358 of the reader: 400 becomes 355 + 45. The last
    // value, -399, belongs to number 10 + 399 = 409.
    EXPECT_EQ(s[0].a2, 355);
    EXPECT_EQ(s[1].a2, 45);
    EXPECT_EQ(m.ecam(1, 409), -399);

    m.defineEcam(1, 1000, 100);   // the controller takes 100 of a batch: the write ends there
    e.clearReceived();
    count = 400;
    ASSERT_EQ(cnc_wrecamdatar(h, 0, &count, v.data()), 0);
    // The count returned is what the controller took, so a caller has to compare it with what it
    // passed even when the result is 0.
    EXPECT_EQ(count, 100);
    EXPECT_EQ(sent().size(), 1u);
    count = 0;
    EXPECT_EQ(cnc_wrecamdatar(h, 0, &count, v.data()), 2);
}

// Servo bus lists: batches per list, fields copied as they came, the rest untouched.
TEST_F(FurtherTest, ServoBusListsCopyTheirFieldsRaw) {
    start();
    m.defineSvlk(1, 100);
    short count = 50;
    Guarded g(42 * 50);
    ASSERT_EQ(cnc_rdsvlk_amp(h, 7, 1, &count, g.as<TelmaSvlkAmp>()), 0);
    EXPECT_EQ(count, 50);
    auto s = sent();
    // A request holds 34 of these entries, so 50 are split into 34 and 16, the second request
    // starting at entry 35.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, 417);
    EXPECT_EQ(s[0].a1, 7);
    EXPECT_EQ(s[0].a3, 34);
    EXPECT_EQ(s[1].a2, 35);
    EXPECT_EQ(s[1].a3, 16);
    // Entry 2 (the record at 42): byte off of the wire entry is (2 + off) & 0xFF.
    EXPECT_EQ(g.buf[42 + 0], 2);
    EXPECT_EQ(g.buf[42 + 19], 21);
    EXPECT_EQ(g.buf[42 + 20], 0xA5);   // 20-27 not written
    EXPECT_EQ(g.buf[42 + 27], 0xA5);
    EXPECT_EQ(g.buf[42 + 34], 36);
    EXPECT_EQ(g.buf[42 + 35], 0);      // the text ends within its 8 bytes
    EXPECT_EQ(g.buf[42 + 41], 43);
    EXPECT_TRUE(g.intact());

    // One signature lets the loop below drive three readers. The lambdas capture nothing, so they
    // convert to plain function pointers, and plsmod fixes its extra argument at 1.
    struct List { short (*read)(unsigned short, short, short*, void*); std::int32_t per; int size; };
    auto plsmod = [](unsigned short hh, short f, short* c, void* r) {
        return cnc_rdsvlk_plsmod(hh, 1, f, c, static_cast<TelmaSvlkPlsmod*>(r));
    };
    auto axis = [](unsigned short hh, short f, short* c, void* r) {
        return cnc_rdsvlk_axis(hh, f, c, static_cast<TelmaSvlkAxis*>(r));
    };
    auto mainte = [](unsigned short hh, short f, short* c, void* r) {
        return cnc_rdsvlk_mainte(hh, f, c, static_cast<TelmaSvlkMainte*>(r));
    };
    const List lists[] = {{plsmod, 23, 60}, {axis, 44, 32}, {mainte, 24, 58}};
    for (const List& l : lists) {
        e.clearReceived();
        // 60 is more than the largest batch of 44, so the first request of each reader must show
        // its full batch size.
        count = 60;
        Guarded lg(static_cast<size_t>(l.size) * 60);
        ASSERT_EQ(l.read(h, 1, &count, lg.buf.data()), 0);
        EXPECT_EQ(count, 60);
        s = sent();
        // Command 418 carries its extra argument in a1, which moves the batch size from a2 to a3.
        EXPECT_EQ(s[0].cmd == 418 ? s[0].a3 : s[0].a2, l.per) << s[0].cmd;
        EXPECT_EQ(lg.buf[0], 1);
        EXPECT_TRUE(lg.intact());
    }
    // Entry 100 ends the list: a later result 3 ends the read.
    count = 10;
    Guarded last(32 * 10);
    ASSERT_EQ(cnc_rdsvlk_axis(h, 95, &count, last.as<TelmaSvlkAxis>()), 0);
    // Entries 95 to 100 make six, and the shortage is reported through the count, not as an error.
    EXPECT_EQ(count, 6);

    e.clearReceived();
    count = 1;
    // A first argument of 0 gives 4, a start entry of 0 gives 3 and a count of 0 gives 2, in each
    // case without a request.
    EXPECT_EQ(cnc_rdsvlk_amp(h, 0, 1, &count, g.as<TelmaSvlkAmp>()), 4);
    EXPECT_EQ(cnc_rdsvlk_amp(h, 1, 0, &count, g.as<TelmaSvlkAmp>()), 3);
    EXPECT_EQ(cnc_rdsvlk_axis(h, 0, &count, last.as<TelmaSvlkAxis>()), 3);
    count = 0;
    EXPECT_EQ(cnc_rdsvlk_plsmod(h, 1, 1, &count, reinterpret_cast<TelmaSvlkPlsmod*>(g.buf.data())), 2);
    EXPECT_EQ(cnc_rdsvlk_mainte(h, 1, &count, reinterpret_cast<TelmaSvlkMainte*>(g.buf.data())), 2);
    EXPECT_TRUE(sent().empty());
}

// A list reply whose count says more than it carries stores the entries that came.
TEST_F(FurtherTest, ServoBusCountBeyondTheReply) {
    start();
    emu::Be be;
    // The reply announces 40 entries but its 64 bytes hold two of 32, so the bytes that came must
    // decide.
    be.u32(40);
    for (int i = 0; i < 32 * 2; ++i) be.u8(9);
    e.pushCommandReply(420, reply(be.b));
    short count = 44;
    Guarded g(32 * 44);
    ASSERT_EQ(cnc_rdsvlk_axis(h, 1, &count, g.as<TelmaSvlkAxis>()), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(g.buf[32 * 2], 0xA5);
}

// The info count is kept as it came; the pairs are bounded by its big-endian value, by 8 and
// by the reply.
TEST_F(FurtherTest, ServoBusInfoBounds) {
    start();
    Guarded g(sizeof(TelmaSvlkInfo));
    ASSERT_EQ(cnc_rdsvlk_info(h, g.as<TelmaSvlkInfo>()), 0);
    // Bytes 0 and 3 are the big-endian count as received; a converted count would be swapped on a
    // little-endian host.
    EXPECT_EQ(g.buf[0], 0);
    EXPECT_EQ(g.buf[1], 3);
    EXPECT_EQ(g.buf[2], 0x01);   // pair 0: 0x0100 and 0x0200 as they came
    EXPECT_EQ(g.buf[3], 0x00);
    EXPECT_EQ(g.buf[4], 0x02);
    EXPECT_EQ(g.buf[2 + 4 * 2 + 1], 0x02);
    EXPECT_EQ(g.buf[2 + 4 * 3], 0xA5);   // pair 3 not announced

    emu::Be big;
    // 0x0200 is 512 big-endian but 2 if its bytes are swapped. Byte 33 ends the eighth pair (2 + 8
    // * 4 = 34), so it is filled when the right reading is used and then capped at 8.
    big.u16(0x0200);
    for (int i = 0; i < 16; ++i) big.u16(0x1111);
    e.pushCommandReply(423, reply(big.b));
    Guarded all(sizeof(TelmaSvlkInfo));
    ASSERT_EQ(cnc_rdsvlk_info(h, all.as<TelmaSvlkInfo>()), 0);
    EXPECT_EQ(all.buf[33], 0x11);
    EXPECT_TRUE(all.intact());

    emu::Be shortReply;
    shortReply.u16(8);   // the first words only: no pair is whole
    for (int i = 0; i < 8; ++i) shortReply.u16(0x2222);
    e.pushCommandReply(423, reply(shortReply.b));
    Guarded cut(sizeof(TelmaSvlkInfo));
    ASSERT_EQ(cnc_rdsvlk_info(h, cut.as<TelmaSvlkInfo>()), 0);
    EXPECT_EQ(cut.buf[2], 0xA5);
}

TEST_F(FurtherTest, ServoBusWriters) {
    start();
    std::vector<TelmaSvlkAxis> recs(50);
    // Record i is filled with the byte i, so the first byte of a batch tells which record it began
    // with.
    for (size_t i = 0; i < recs.size(); ++i) std::memset(&recs[i], static_cast<int>(i), sizeof recs[i]);
    ASSERT_EQ(cnc_wrsvlk_axis(h, 3, 1, 50, recs.data()), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, 421);
    EXPECT_EQ(s[0].a2, 1);
    EXPECT_EQ(s[0].a3, 44);
    // The second batch starts at entry 3 + 44 = 47 and at record 44 of the array.
    EXPECT_EQ(s[1].a1, 47);
    EXPECT_EQ(s[1].data[0], 44);   // records as they stand
    EXPECT_EQ(cnc_wrsvlk_axis(h, 0, 1, 1, recs.data()), 3);
    EXPECT_EQ(cnc_wrsvlk_axis(h, 1, 2, 1, recs.data()), 4);
    EXPECT_EQ(cnc_wrsvlk_axis(h, 1, 0, 0, recs.data()), 2);

    e.clearReceived();
    const short v[3] = {1, -2, 3};
    ASSERT_EQ(cnc_wrsvlk_axis_num(h, 2, 4, 3, v), 0);
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cmd, 417);
    EXPECT_EQ(s[0].a3, 3);
    // The numbers are sent as big-endian words, so -2 becomes FF FE, whereas the records above
    // went out unconverted.
    const std::vector<std::uint8_t> data = {0, 1, 0xFF, 0xFE, 0, 3};
    EXPECT_EQ(s[0].data, data);
    EXPECT_EQ(cnc_wrsvlk_axis_num(h, 0, 1, 1, v), 4);
    EXPECT_EQ(cnc_wrsvlk_axis_num(h, 1, 0, 1, v), 3);
    EXPECT_EQ(cnc_wrsvlk_axis_num(h, 1, 1, 0, v), 2);
    // Too many numbers are refused, not split into batches. The array has three elements, so the
    // count must be rejected before it is read.
    EXPECT_EQ(cnc_wrsvlk_axis_num(h, 1, 1, 711, v), 2);
}

}  // namespace
