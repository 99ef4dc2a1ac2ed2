// Interference-check data, M-code groups, the contour-control tuning requests and the
// M-code readers that answer "not available".
#include "ncdata_comp_support.h"

namespace {

// Checks reading and writing of tables that do not fit into one request, and a few short requests,
// against the emulated controller's model. A test fills a table of m after start(), makes the call
// and compares both the split into batches seen in sent() and the caller's buffer with the table.
// Buffers start as 0xA5, so untouched bytes can be told apart. Changing a batch size or record
// layout shifts the offsets computed in the tests.
class IntChkTest : public CompTest {};

// Values per number: one for types of 0 or more, for negative types 8 on " T" paths and 6
// elsewhere; numbers per request 1432 / (8 v).
TEST_F(IntChkTest, ValuesPerNumberByTypeAndPath) {
    struct Case { std::uint16_t path; short type; int v; std::int32_t perRequest; };
    // For example, 1432 / (8 * 8) = 22 and 1432 / (8 * 6) = 29, rounded down, and 1432 / 8 = 179.
    const Case cases[] = {{0x2054, -1, 8, 22}, {0x204D, -1, 6, 29}, {0x2054, 2, 1, 179}, {0x204D, 0, 1, 179}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.path) + " type " + std::to_string(c.type));
        // The cases differ in path, so the previous connection is dropped before start() opens the
        // next one.
        core::theHandleMgr().releaseAll();
        core::theSocketMgr().closeAll();
        start(c.path, c.path == 0x2054 ? " T" : " M");
        m.defineIntChk(1, c.type, 1, 300, c.v);
        const int numbers = 200;
        // Values follow a head of 8 bytes. The largest case takes 8 + 4 * 200 * 8 = 6408 bytes,
        // which still fits the short length argument.
        Guarded g(static_cast<size_t>(8 + 4 * numbers * c.v));
        ASSERT_EQ(cnc_rdintchk(h, 1, c.type, numbers, static_cast<short>(g.n), g.as<TelmaIntChkRange>()), 0);
        EXPECT_EQ(g.i16(0), 1);
        EXPECT_EQ(g.i16(2), c.type);
        EXPECT_EQ(g.i16(4), numbers);
        // The last value of every 37th number is compared, which reveals a wrong stride or a shift
        // between batches.
        for (int n = 1; n <= numbers; n += 37)
            EXPECT_EQ(g.i32(static_cast<size_t>(8 + 4 * ((n - 1) * c.v + c.v - 1))), m.intchk(1, c.type, n).back());
        EXPECT_TRUE(g.intact());
        const auto s = sent();
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s[0].cmd, 121);
        EXPECT_EQ(s[0].a2 - s[0].a1 + 1, c.perRequest);
        EXPECT_EQ(s[0].a3, c.type);
    }
}

TEST_F(IntChkTest, TableEndLengthAndRange) {
    start(0x2054, " T");
    m.defineIntChk(1, -1, 1, 30, 8);
    Guarded g(8 + 4 * 8 * 40);
    ASSERT_EQ(cnc_rdintchk(h, 1, -1, 40, static_cast<short>(g.n), g.as<TelmaIntChkRange>()), 0);
    // The first request covers 22 numbers and the second finds 8 more. The end field is rewritten
    // from 40 to 30 so that the caller knows what is valid.
    EXPECT_EQ(g.i16(4), 30);   // the second batch came short
    EXPECT_EQ(sent().size(), 2u);
    // With no number read at all, the end of the table is an error and not a short success.
    EXPECT_EQ(cnc_rdintchk(h, 31, -1, 40, static_cast<short>(g.n), g.as<TelmaIntChkRange>()), 3);
    // Five numbers of eight values need 168 bytes; with 167 the call fails and the buffer, head
    // included, stays untouched.
    Guarded small(8 + 4 * 8 * 5 - 1);
    EXPECT_EQ(cnc_rdintchk(h, 1, -1, 5, static_cast<short>(small.n), small.as<TelmaIntChkRange>()), 2);
    for (size_t i = 0; i < small.buf.size(); ++i) ASSERT_EQ(small.buf[i], 0xA5);
    e.clearReceived();
    EXPECT_EQ(cnc_rdintchk(h, 2, -1, 1, 100, g.as<TelmaIntChkRange>()), 3);
    EXPECT_TRUE(sent().empty());
}

TEST_F(IntChkTest, WriterAndInformation) {
    start();
    m.defineIntChk(1, -2, 1, 100, 6);
    // The head of 8 bytes takes the first two elements, so the values start at buf[2].
    std::vector<std::int32_t> buf(2 + 6 * 60);
    auto* rec = reinterpret_cast<TelmaIntChkRange*>(buf.data());
    rec->start = 1;
    rec->type = -2;
    rec->end = 60;
    for (int i = 0; i < 360; ++i) buf[2 + static_cast<size_t>(i)] = -i;
    ASSERT_EQ(cnc_wrintchk(h, static_cast<short>(4 * buf.size()), rec), 0);
    const auto s = sent();
    ASSERT_EQ(s.size(), 3u);   // 29 numbers per request
    EXPECT_EQ(s[0].a2, 29);
    // 60 numbers split into 29 + 29 + 2, the last request starting at 59. Number 60 ends with
    // element 359, hence -359 in the model.
    EXPECT_EQ(s[2].a1, 59);
    EXPECT_EQ(m.intchk(1, -2, 60).back(), -359);
    EXPECT_EQ(cnc_wrintchk(h, static_cast<short>(4 * buf.size() - 1), rec), 2);
    rec->end = 0;
    // An end below the start gives 3, as in the reader.
    EXPECT_EQ(cnc_wrintchk(h, 100, rec), 3);

    short info = 0;
    ASSERT_EQ(cnc_rdintinfo(h, &info), 0);
    EXPECT_EQ(info, 9);
}

TEST_F(IntChkTest, MCodeGroupsInBatchesOf44WithTheirTerminator) {
    start();
    m.defineGroups(1, 200);
    short count = 100;
    Guarded g(28 * 100);
    ASSERT_EQ(cnc_rdmgrpdata(h, 1, &count, g.as<TelmaMgrpEntry>()), 0);
    EXPECT_EQ(count, 100);
    const auto s = sent();
    ASSERT_EQ(s.size(), 3u);
    const std::int32_t first[] = {1, 45, 89}, asked[] = {44, 44, 12};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s[i].cmd, 119);
        EXPECT_EQ(s[i].a1, first[i]);
        EXPECT_EQ(s[i].a2, asked[i]);
    }
    const auto* e5 = g.as<TelmaMgrpEntry>() + 4;   // number 5: name length 5
    EXPECT_EQ(e5->code, 105);
    EXPECT_EQ(e5->group, 5);
    EXPECT_STREQ(e5->name, "abcde");
    // The name starts at offset 6 of the entry, so the terminator for length 5 falls on offset 11,
    // in place of the 'f' that was sent.
    EXPECT_EQ(g.buf[28 * 4 + 11], 0);
    EXPECT_EQ(g.buf[28 * 4 + 12], 'g');   // the rest of the 20 bytes as sent
    const auto* e22 = g.as<TelmaMgrpEntry>() + 21;   // length 22 is cut at 20
    EXPECT_EQ(std::string(e22->name), "abcdefghijklmnopqrst");
    // The 20 characters end at offset 25 and the terminator is at 26, leaving offset 27 alone.
    EXPECT_EQ(g.buf[28 * 21 + 27], 0xA5);   // the entry's last byte is not written
    EXPECT_TRUE(g.intact());
}

TEST_F(IntChkTest, MCodeGroupsEndAndCounts) {
    start();
    m.defineGroups(1, 50);
    short count = 100;
    Guarded g(28 * 100);
    ASSERT_EQ(cnc_rdmgrpdata(h, 1, &count, g.as<TelmaMgrpEntry>()), 0);
    // The second batch brings 6 of its 44 entries, which ends the read with 44 + 6 = 50.
    EXPECT_EQ(count, 50);
    EXPECT_EQ(sent().size(), 2u);
    count = 0;
    EXPECT_EQ(cnc_rdmgrpdata(h, 1, &count, g.as<TelmaMgrpEntry>()), 2);
    count = 5;
    EXPECT_EQ(cnc_rdmgrpdata(h, 51, &count, g.as<TelmaMgrpEntry>()), 3);

    // A reply with more entries than asked stores what was asked.
    emu::Be be;
    for (int i = 0; i < 10; ++i) be.u32(1).u32(2).u32(3).zeros(20);
    emu::Resp big;
    big.data = be.b;
    e.pushCommandReply(119, big);
    Guarded two(28 * 2);
    count = 2;
    ASSERT_EQ(cnc_rdmgrpdata(h, 1, &count, two.as<TelmaMgrpEntry>()), 0);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(two.intact());

    e.clearReceived();
    std::vector<std::int32_t> w(1 + 400);
    // The two shorts of the head share w[0], so the values begin at w[1].
    auto* rec = reinterpret_cast<TelmaMgrpWrite*>(w.data());
    rec->first = 3;
    rec->count = 400;
    for (int i = 0; i < 400; ++i) w[1 + static_cast<size_t>(i)] = 1000 + i;
    ASSERT_EQ(cnc_wrmgrpdata(h, rec), 0);
    const auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, 120);
    EXPECT_EQ(s[0].data.size(), 4u * 355);
    EXPECT_EQ(s[1].a1, 3 + 355);
    // 400 values go out as 355 + 45. Number 402 is the last, 3 + 399, and holds 1000 + 399.
    EXPECT_EQ(m.groupWritten(1, 402), 1399);
    rec->count = 0;
    EXPECT_EQ(cnc_wrmgrpdata(h, rec), 2);
}

TEST_F(IntChkTest, TuningRequestsAndTheUnavailableMCodeReaders) {
    start();
    short v = 0;
    ASSERT_EQ(cnc_mtqaattune(h, 41, &v), 0);
    EXPECT_EQ(v, 42);
    ASSERT_EQ(cnc_mtqaactfine(h, &v), 0);
    EXPECT_EQ(v, 77);
    ASSERT_EQ(cnc_mtqaselfine(h, 3), 0);
    ASSERT_EQ(cnc_mtqaatset(h), 0);
    const auto s = sent();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].cmd, 292);
    EXPECT_EQ(s[0].a1, 41);
    EXPECT_EQ(s[2].cmd, 294);
    EXPECT_EQ(s[2].a1, 3);
    EXPECT_EQ(s[3].cmd, 291);

    e.clearReceived();
    short n = 0;
    EXPECT_EQ(cnc_rdexecmcode(h, 0, &n, nullptr), 1);
    // Even another handle value gets 1 here, and the null buffer is accepted, since these calls
    // send no request.
    EXPECT_EQ(cnc_rdrstrmcode(static_cast<unsigned short>(h + 1), 0, &n, nullptr), 1);
    EXPECT_TRUE(sent().empty());
}

}  // namespace
