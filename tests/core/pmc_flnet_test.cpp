// FL-net data, pbm parameters and the ladder screen request: message batches and their end,
// SRAM pieces and the end of the SRAM, the parameter block on the wire, the pbm kind checks,
// and the exact command texts of the ladder screen with its build errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_pmc_fieldnet.h"
#include "pmc/pmc_internal.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"
#include "telma_pmc.h"

using namespace core;

namespace {

// The step of 11 makes neighbouring bytes differ, and the seed tells one block from another.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 11 + seed);
    return v;
}

// Each message is 40 bytes. The first two hold its number, most significant byte first and counted
// from 1, so index 79 carries number 80. The other 38 are a pattern seeded by the index.
std::vector<std::vector<uint8_t>> messages(size_t n) {
    std::vector<std::vector<uint8_t>> v;
    for (size_t i = 0; i < n; ++i) {
        std::vector<uint8_t> m = pattern(40, static_cast<uint8_t>(i));
        m[0] = static_cast<uint8_t>(i >> 8);
        m[1] = static_cast<uint8_t>(i + 1);
        v.push_back(m);
    }
    return v;
}

class FieldNet : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
    }
    std::vector<emu::ReqBlock> blocks(uint16_t cmd) const { return e.blocksOf(cmd); }
    // This fetches the details stored for the handle. They can stem from an earlier call, because
    // some failures leave the store as it was.
    TelmaDetail detail() {
        TelmaDetail d{};
        cnc_getdtailerr(h, &d);
        return d;
    }
    // The model is built on e, so e has to be declared first.
    emu::Emulator e;
    emu::FieldNetModel m{e};
    unsigned short h = 0;
};

TEST_F(FieldNet, MessagesComeInBatchesOf35AndNeverPastTheCount) {
    m.setMessages(messages(100));
    Guarded list(FLNT_MSG_LIST_BYTES(80));
    ASSERT_EQ(flnt_rdmsg(h, 4, 1, 80, list.as<FlntMessageList>()), 0);
    const auto b = blocks(506);
    ASSERT_EQ(b.size(), 3u);
    // 80 messages split into 35, 35 and 10. Each batch starts where the one before ended, at 1, 36
    // and 71, and the last asks just for what is left.
    const int want[3][2] = {{1, 35}, {36, 35}, {71, 10}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b[i].cls, 1);
        EXPECT_EQ(b[i].a1, 4);
        EXPECT_EQ(b[i].a2, want[i][0]);
        EXPECT_EQ(b[i].a3, want[i][1]);
    }
    EXPECT_EQ(list.i16(0), 80);
    EXPECT_TRUE(list.intact());
    const auto* msg = list.as<FlntMessageList>()->message;
    EXPECT_EQ(msg[79].number, 80);
    // The number has its own field, so head is compared from the third wire byte on.
    EXPECT_EQ(0, std::memcmp(msg[79].head, messages(100)[79].data() + 2, 38));
    for (int i = 2; i < 16; ++i) EXPECT_EQ(list.buf[i], 0xA5) << "bytes 2-15 not written";

    // (5, 2, 302) ends the read once messages came; on the first batch it is the failure.
    m.setMessages(messages(35));
    // The model has 35 messages, so the first batch fills and the second, from 36, is refused.
    // That refusal counts as the end and the call succeeds with 35.
    ASSERT_EQ(flnt_rdmsg(h, 4, 1, 80, list.as<FlntMessageList>()), 0);
    EXPECT_EQ(list.i16(0), 35);
    // The count is overwritten with a marker, so that a store of it during the failing call would
    // show.
    list.buf[0] = 0x11;
    list.buf[1] = 0x22;
    EXPECT_EQ(flnt_rdmsg(h, 4, 36, 80, list.as<FlntMessageList>()), 5);
    EXPECT_EQ(list.buf[0], 0x11) << "the count is not written on a failure";
    EXPECT_EQ(detail().detail2, 302);

    const size_t seen = e.receivedCount();
    // A count of zero is rejected locally with 5 and details 2 and 303, without an exchange.
    EXPECT_EQ(flnt_rdmsg(h, 4, 1, 0, list.as<FlntMessageList>()), 5);
    EXPECT_EQ(e.receivedCount(), seen);
    EXPECT_EQ(detail().detail1, 2);
    EXPECT_EQ(detail().detail2, 303);
}

TEST_F(FieldNet, AMessageCountFromTheReplyIsHeldToTheBatchAndItsData) {
    struct Case {
        int16_t count;   // what the reply claims
        size_t records;  // what it carries
        int16_t want;
    };
    // The claimed count is held to three limits: 50 is cut to the 3 asked for, -5 counts as 0, and
    // 3 with data for a single message counts as 1.
    for (const Case c : {Case{50, 50, 3}, Case{-5, 3, 0}, Case{3, 1, 1}}) {
        emu::Be w;
        // The reply starts with a 16-byte head, the count in its first two bytes, and the 40-byte
        // messages follow.
        w.u16(static_cast<uint16_t>(c.count)).zeros(14);
        for (size_t i = 0; i < c.records; ++i) w.bytes(pattern(40, 9));
        emu::Resp r;
        r.data = w.b;
        e.pushCommandReply(506, r);
        // The list has room for just the three messages asked for, so storing more of the 50 would
        // break the guard.
        Guarded list(FLNT_MSG_LIST_BYTES(3));
        ASSERT_EQ(flnt_rdmsg(h, 0, 1, 3, list.as<FlntMessageList>()), 0) << c.count;
        EXPECT_EQ(list.i16(0), c.want) << c.count;
        EXPECT_TRUE(list.intact()) << c.count;
        // A batch that brings fewer messages than asked also ends the read; no second request
        // follows.
        EXPECT_EQ(blocks(506).size(), 1u);
        e.clearReceived();
    }
}

TEST_F(FieldNet, SramPiecesAndTheEndOfTheSram) {
    m.setSram(pattern(2000, 1));
    Guarded data(3000);
    uint32_t length = 3000;
    ASSERT_EQ(cnc_rdflnetsram(h, 2, 0, &length, data.buf.data()), 0);
    EXPECT_EQ(length, 2000u);
    auto b = blocks(245);
    // The second piece starts at 1432 and brings 2000 - 1432 = 568 bytes. Being short, it ends the
    // read, although 3000 were asked for, and length is set to what came.
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].a2, 0);
    EXPECT_EQ(b[0].a3, 1432);
    EXPECT_EQ(b[1].a2, 1432);
    EXPECT_EQ(b[1].a3, 1432);
    EXPECT_EQ(std::vector<uint8_t>(data.buf.begin(), data.buf.begin() + 2000), pattern(2000, 1));
    for (size_t i = 2000; i < data.buf.size(); ++i) ASSERT_EQ(data.buf[i], 0xA5) << i;

    // From the end on: 3 before any byte fails, *length unchanged.
    length = 10;
    // Offset 2000 is the first one past the model's data, so the very first piece fails and its 3
    // is returned.
    EXPECT_EQ(cnc_rdflnetsram(h, 2, 2000, &length, data.buf.data()), 3);
    EXPECT_EQ(length, 10u);

    // Writing 3000 bytes: pieces of 1420; the controller takes 580 of the second, then it ends.
    e.clearReceived();
    const auto src = pattern(3000, 5);
    length = 3000;
    // The total counts what the controller took, not what was sent: 1420 + 580 = 2000. The second
    // piece still goes out at its full 1420 bytes, and the short count stops a third.
    ASSERT_EQ(cnc_wrflnetsram(h, 2, 0, &length, src.data()), 0);
    EXPECT_EQ(length, 2000u);
    b = blocks(246);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].data.size(), 1420u);
    EXPECT_EQ(b[1].a2, 1420);
    EXPECT_EQ(b[1].data, std::vector<uint8_t>(src.begin() + 1420, src.begin() + 2840));
    EXPECT_EQ(m.sram(), std::vector<uint8_t>(src.begin(), src.begin() + 2000));

    // A controller claiming more bytes than it was sent counts no more than the piece.
    emu::Resp big;
    big.data = {0xFF, 0xFF, 0xFF, 0xFF};
    // The reply claims 0xFFFFFFFF bytes for a piece of 100. Without the limit, the total and the
    // next offset would run far past the caller's data.
    e.pushCommandReply(246, big);
    length = 100;
    ASSERT_EQ(cnc_wrflnetsram(h, 2, 0, &length, src.data()), 0);
    EXPECT_EQ(length, 100u);
}

TEST_F(FieldNet, ParameterBlockOnTheWireAndTheSharedStepsNames) {
    uint8_t prefix[FLNT_PARAM_PREFIX_BYTES];
    std::memset(prefix, 0x5A, sizeof prefix);
    FlntParamBlock block;
    for (int i = 0; i < 132; ++i) block.bytes[i] = static_cast<uint8_t>(i);
    const uint16_t v = 0x1234;
    // The value is stored in host order over pattern bytes 52 and 53, so the swap on the wire can
    // be seen at a known place.
    std::memcpy(block.bytes + 52, &v, 2);
    ASSERT_EQ(flnt_wrparam(h, prefix, &block), 0);
    const auto sent = blocks(499).back();
    // The 164 bytes are 32 ahead of the block and 132 of the block itself. The prefix still covers
    // byte 28, and the gap behind it has to be zero.
    ASSERT_EQ(sent.data.size(), 164u);
    EXPECT_EQ(sent.data[28], 0x5A);
    EXPECT_EQ(sent.data[29], 0);
    EXPECT_EQ(sent.data[31], 0);
    EXPECT_EQ(sent.data[84], 0x12) << "block offset 52 at data offset 84, big-endian";
    EXPECT_EQ(sent.data[85], 0x34);
    EXPECT_EQ(sent.data[32 + 60], 60) << "bytes copied unchanged";

    // The read form: the block 16 bytes further on, its words swapped there.
    std::vector<uint8_t> wire = pattern(148, 0);
    // The read form has 16 bytes ahead of the block, so block offset 52 lies at 16 + 52 = 68,
    // against 84 in the write form.
    wire[68] = 0xAB;
    wire[69] = 0xCD;
    m.setData(498, wire);
    FlntParamRecord rec;
    ASSERT_EQ(flnt_rdparam(h, &rec), 0);
    uint16_t got;
    std::memcpy(&got, rec.block.bytes + 52, 2);
    EXPECT_EQ(got, 0xABCD);
    EXPECT_EQ(rec.head[3], wire[3]);

    // A refusal is queued so that the call leaves a log line, which carries the name of the shared
    // inner step and not that of the function called.
    e.pushCommandReply(617, emu::Resp{5, 1, 2, 1, {}, {}});
    EXPECT_EQ(flnt_rdparam2(h, 7, &rec), 5);
    EXPECT_TRUE(ringlog::contains(": inter_flnt_rdparam(" + std::to_string(h) + " 7 "));
    e.pushCommandReply(618, emu::Resp{5, 1, 2, 1, {}, {}});
    FlntNodeInfo node;
    EXPECT_EQ(flnt_rdnodeinfo2(h, 7, 200, &node), 5);
    EXPECT_TRUE(ringlog::contains(": inter_flnt_rdnodeinfo(" + std::to_string(h) + " 7 200 "));
    const auto nb = blocks(618).back();
    // The arguments 7 and 200 change places in the request: 200 goes in a1 and 7 in a2.
    EXPECT_EQ(nb.a1, 200);
    EXPECT_EQ(nb.a2, 7);
}

TEST_F(FieldNet, PbmKindsAreCheckedBeforeAWriteAndAfterARead) {
    std::vector<uint8_t> key(28, 0x33), rec = pattern(390, 2);
    ASSERT_EQ(pbm_wr_param(h, 21, key.data(), rec.data()), 0);
    const auto sent = blocks(622).back();
    // 28 key bytes and 390 record bytes make 418, so a record offset n lies at 28 + n in the data.
    ASSERT_EQ(sent.data.size(), 418u);
    EXPECT_EQ(sent.a1, 21);
    uint16_t w20;
    std::memcpy(&w20, rec.data() + 20, 2);
    // The word at record offset 20 is sent high byte first, while byte 19 before it is copied as
    // it is.
    EXPECT_EQ(sent.data[28 + 20], w20 >> 8);
    EXPECT_EQ(sent.data[28 + 19], rec[19]);

    const size_t seen = e.receivedCount();
    // Kind 2 is turned down before anything is sent, with details 3 and the kind itself.
    EXPECT_EQ(pbm_wr_param(h, 2, key.data(), rec.data()), 5);
    EXPECT_EQ(e.receivedCount(), seen) << "nothing sent";
    EXPECT_EQ(detail().detail1, 3);
    EXPECT_EQ(detail().detail2, 2);

    Guarded out(PBM_KIND0_BYTES);
    // For a read the same kind is turned down after the exchange, so the request is seen while the
    // caller's buffer keeps its fill.
    EXPECT_EQ(pbm_rd_param(h, 2, key.data(), out.buf.data()), 5);
    EXPECT_EQ(blocks(621).size(), 1u) << "the read is sent first";
    EXPECT_EQ(blocks(621)[0].data.size(), 2u);
    for (uint8_t b : out.buf) ASSERT_EQ(b, 0xA5);

    // Kind 0: the 32-bit field at 12 most significant byte first; bytes 10 and 11 left alone.
    std::vector<uint8_t> wire(128, 0);
    wire[12] = 0x01;
    wire[13] = 0x02;
    wire[14] = 0x03;
    wire[15] = 0x04;
    // This value would appear in the record if byte 10 were copied, which makes the check of the
    // fill below meaningful.
    wire[10] = 0x77;
    m.setData(621, wire);
    ASSERT_EQ(pbm_rd_param(h, 0, key.data(), out.buf.data()), 0);
    uint32_t v;
    std::memcpy(&v, out.buf.data() + 12, 4);
    EXPECT_EQ(v, 0x01020304u);
    EXPECT_EQ(out.buf[10], 0xA5);
    EXPECT_TRUE(out.intact());

    PbmModeRecord mode{};
    // Reply byte 0 goes to byte0, and bytes 2 and 3 form the big-endian word 0x1234.
    m.setData(623, {9, 8, 0x12, 0x34});
    ASSERT_EQ(pbm_chg_mode(h, 200, &mode), 0);
    EXPECT_EQ(blocks(623).back().a1, 200);
    EXPECT_EQ(mode.byte0, 9);
    EXPECT_EQ(mode.word, 0x1234);
}

// The length 8 is given explicitly because the literal holds zero bytes; without it the string
// would end after PCLD. One zero byte closes the text.
std::string pcld(const std::string& text) { return std::string("PCLD\0\0\0\0", 8) + text + std::string(1, '\0'); }

TEST_F(FieldNet, LadderScreenTexts) {
    PmcLadderScreenHead head{nullptr, 3, 0, 7};
    // With mode 0 and no search, the text is just the screen field built from the head's numbers.
    // A null caption adds nothing after the line feed.
    ASSERT_EQ(cnc_pmclad_screen(h, 0, nullptr, &head), 0);
    auto text = blocks(681).back();
    EXPECT_EQ(std::string(text.data.begin(), text.data.end()), pcld("MLN=3;CL=0;BG=7\n"));
    const auto show = blocks(230).back();
    EXPECT_EQ(show.a1, 3075) << "its refusal by the model is not looked at";

    PmcLadderAddressSearch a{1, 0, 5, 100, 3};
    // Without a head the screen field is left out. Program 0 becomes PG, and type 5, number 100
    // and bit 3 become R100.3.
    ASSERT_EQ(cnc_pmclad_screen(h, 1, &a, nullptr), 0);
    text = blocks(681).back();
    EXPECT_EQ(std::string(text.data.begin(), text.data.end()), pcld("\fU1\fPG\fS/R100.3/GWT"));

    // Unit 9 is written as US and program -4 as PC. That program also changes the search part: it
    // starts with C and has no GWT at the end.
    PmcLadderTextSearch t{9, -4, "A/B"};
    head.caption = "Title";
    ASSERT_EQ(cnc_pmclad_screen(h, 2, &t, &head), 0);
    text = blocks(681).back();
    EXPECT_EQ(std::string(text.data.begin(), text.data.end()), pcld("MLN=3;CL=0;BG=7\nTitle\fUS\fPC\fC!A/B!"));

    struct Case {
        int unit, program;
        const char* text;
        std::string want;
    };
    // The delimiter must not occur in the search text. The slash is tried first, then the
    // characters from 33 up, so this string leaves just the hash sign.
    std::string allButOne;
    for (int c = 33; c <= 126; ++c)
        if (c != '#') allButOne += static_cast<char>(c);
    // With every character from 33 to 126 in use, the line feed is the delimiter left over.
    std::string all;
    for (int c = 33; c <= 126; ++c) all += static_cast<char>(c);
    // Programs -1, -2 and -3 become PL1, PL2 and PL3, and a positive number is written as it is.
    // The last two cases keep pointers into allButOne and all, which must stay unchanged until the
    // loop ends.
    const Case cases[] = {{2, 12, "X", "\fU2\fP12\fS/X/GWT"},
                          {5, -2, "/!", "\fU5\fPL2\fS\"/!\"GWT"},
                          {3, -1, allButOne.c_str(), "\fU3\fPL1\fS#" + allButOne + "#GWT"},
                          {4, -3, all.c_str(), "\fU4\fPL3\fS\n" + all + "\nGWT"}};
    for (const Case& c : cases) {
        PmcLadderTextSearch s{c.unit, c.program, c.text};
        ASSERT_EQ(cnc_pmclad_screen(h, 2, &s, nullptr), 0) << c.want;
        text = blocks(681).back();
        EXPECT_EQ(std::string(text.data.begin(), text.data.end()), pcld(c.want));
    }

    // A long caption ends the screen field at 255 bytes; a long text is cut at 128.
    const std::string caption(400, 'c'), longText(300, 't');
    head.caption = caption.c_str();
    PmcLadderTextSearch s{1, 1, longText.c_str()};
    // The fixed part of the screen field is 16 characters, so 255 - 16 = 239 of the caption fit.
    // The cut text is still followed by its closing delimiter and GWT.
    ASSERT_EQ(cnc_pmclad_screen(h, 2, &s, &head), 0);
    text = blocks(681).back();
    const std::string field = "MLN=3;CL=0;BG=7\n";
    EXPECT_EQ(std::string(text.data.begin(), text.data.end()),
              pcld(field + std::string(255 - field.size(), 'c') + "\fU1\fP1\fS/" + std::string(128, 't') + "/GWT"));
}

TEST_F(FieldNet, LadderScreenBuildErrorsAreResult2WithTheStoreKeepingItsDetails) {
    // Details that the store holds from before: code 2 does not replace them.
    e.pushCommandReply(502, emu::Resp{5, 44, 55, 1, {}, {}});
    FlntNetworkStatus st;
    // This failing call puts 44 and 55 into the detail store; the loop below expects to find them
    // there after each build error.
    ASSERT_EQ(flnt_rdnetwork(h, &st), 5);

    PmcLadderScreenHead good{nullptr, 1, 0, 0};
    // Each record has a value out of range in one place, so the number in the log tells which
    // check stopped the call.
    PmcLadderScreenHead line9{nullptr, 9, 0, 0}, col16{nullptr, 1, 16, 0}, bg{nullptr, 1, 0, -1};
    PmcLadderAddressSearch type13{1, 0, 13, 1, 0}, negative{1, 0, 5, -1, 0}, unit6{6, 0, 5, 1, 0},
        prog5{1, -5, 5, 1, 0};
    PmcLadderTextSearch control{1, 0, "a\tb"}, none{1, 0, nullptr};
    struct Case {
        uint32_t mode;
        const void* search;
        const PmcLadderScreenHead* head;
        int number;
    };
    // The last column is the expected error number. The pair of type13 and line9 is wrong in two
    // places and gives 5, so the search is checked before the head, whose line alone gives 8. A
    // null search and a null text both give 2.
    const Case cases[] = {{3, nullptr, &good, 1},  {1, nullptr, &good, 2},  {2, &none, &good, 2},
                          {1, &type13, &line9, 5}, {1, &negative, &good, 6}, {0, nullptr, &line9, 8},
                          {0, nullptr, &col16, 9}, {0, nullptr, &bg, 9},     {1, &unit6, &good, 3},
                          {1, &prog5, &good, 4},   {2, &control, &good, 7}};
    const size_t seen = e.receivedCount();
    for (const Case& c : cases) {
        EXPECT_EQ(cnc_pmclad_screen(h, c.mode, c.search, c.head), 2) << c.number;
        EXPECT_TRUE(ringlog::contains("cnc_pmclad_screen(" + std::to_string(h) + " " + std::to_string(c.mode) +
                                      " "));
        // The error number goes into the log line behind the result; the caller gets just the 2.
        EXPECT_TRUE(ringlog::contains("): 2 " + std::to_string(c.number) + " 0")) << c.number;
        EXPECT_EQ(detail().detail1, 44) << c.number;
        EXPECT_EQ(detail().detail2, 55) << c.number;
    }
    EXPECT_EQ(e.receivedCount(), seen) << "no exchange for a build error";

    // A refusal of the text block is the call's result.
    e.pushCommandReply(681, emu::Resp{5, 6, 7, 1, {}, {}});
    // Mode 0 takes a null head as well, so the text block is sent. Its refusal, unlike a build
    // error, replaces the stored details.
    EXPECT_EQ(cnc_pmclad_screen(h, 0, nullptr, nullptr), 5);
    EXPECT_EQ(detail().detail1, 6);
}

}  // namespace
