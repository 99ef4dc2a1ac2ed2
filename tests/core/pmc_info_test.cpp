// PMC information, titles and system data: what each reader takes from its reply, what it
// leaves of the caller's record, and the stubs that answer 1.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_pmc.h"
#include "model_pmc_data.h"
#include "support/corefixture.h"
#include "support/guarded.h"

using namespace core;

namespace {

// The fill value these checks expect in buffer bytes that a call has not written. It has to match
// what Guarded puts there, or the "untouched" checks below would compare with the wrong byte.
constexpr uint8_t kUntouched = 0xA5;

// Each test gets its own emulator, a PMC data model attached to it and one open handle. Tests
// shape replies in two ways: the model's setters give standing data that it serves on request,
// while pushCommandReply hands out one prepared reply for a command, which allows lengths and
// counts that the model would not produce.
class PmcInfo : public CoreTest {
protected:
    // The base set-up runs before the handle is opened, so open() works on a prepared fixture. The
    // opening itself is finished before a test body starts, which is why tests that count requests
    // take their starting count first.
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
    }
    // Gives the newest request block of a command. If none was received it returns a default
    // block, because back() on an empty vector is undefined; the comparison in the test then fails
    // in the ordinary way instead of crashing.
    emu::ReqBlock lastBlock(uint16_t cmd) const {
        auto all = e.blocksOf(cmd);
        return all.empty() ? emu::ReqBlock{} : all.back();
    }
    static emu::Resp reply(std::vector<uint8_t> data) { return emu::pmcReply(std::move(data)); }
    // Compares only the result code. The two detail words are fetched because getPmcDetail fills
    // three outputs at once, so the values a test passes to refuse() for them are not examined
    // here.
    void expectRefusalInPmcStore(int16_t want) {
        int16_t code;
        uint16_t d1, d2;
        rec(h).getPmcDetail(code, d1, d2);
        EXPECT_EQ(code, want);
    }
    emu::Emulator e;
    // Must stay declared after the emulator: members are initialised in declaration order, and
    // this one is built from e.
    emu::PmcDataModel m{e};
    unsigned short h = 0;
};

TEST_F(PmcInfo, AreasKeepTheLowPartsAndOnlyWhatArrived) {
    // The first area is deliberately too wide for the caller's record: 0x1247 must shrink to 0x47,
    // 0x0301 to 0x01, 0x00010000 to 0 and 0x0001FFFF to 0xFFFF. The second fits and must come
    // through unchanged.
    m.setAreas(1, -1, {{0x1247, 0x0301, 0x00010000, 0x0001FFFF}, {'R', 2, 0, 8191}});
    Guarded g(sizeof(PmcInfoRecord));
    auto* info = g.as<PmcInfoRecord>();
    ASSERT_EQ(pmc_rdpmcinfo(h, -1, info), 0);
    EXPECT_EQ(lastBlock(0x8003).a1, -1) << "the kind goes sign-extended";
    EXPECT_EQ(lastBlock(0x8003).cls, 2);
    EXPECT_EQ(info->count, 2);
    EXPECT_EQ(info->areas[0].letter, 0x47);
    EXPECT_EQ(info->areas[0].attribute, 0x01);
    EXPECT_EQ(info->areas[0].first, 0);
    EXPECT_EQ(info->areas[0].last, 0xFFFF);
    EXPECT_EQ(info->areas[1].letter, 'R');
    EXPECT_EQ(info->areas[1].last, 8191);
    // The count takes 2 bytes and each area 6, so two areas end at byte 14. From there on the fill
    // must survive, which shows that the reader does not clear the record first.
    for (size_t i = 2 + 2 * 6; i < g.buf.size(); ++i) ASSERT_EQ(g.buf[i], kUntouched) << "never zeroed: byte " << i;

    // The count stored is the entries converted: a reply that announces more than it brings,
    // or more than the record holds, never makes the caller read stale entries.
    struct Case { uint32_t announced; int sent; int want; };
    // Announced 5 with 2 sent gives 2, limited by the data. 0x10003 with 3 sent gives 3. 0x8000
    // with 4 sent gives 0, as a signed 16-bit count would be negative there. 200 with 130 sent
    // stops at the record's capacity.
    const Case cases[] = {{0, 0, 0}, {5, 2, 2}, {0x10003, 3, 3}, {0x8000, 4, 0}, {200, 130, PMC_INFO_AREAS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        emu::Be b;
        b.u32(c.announced);
        // One entry is 12 bytes in the reply but 6 in the record. Its start is set to k, so an
        // area tells which entry it was converted from.
        for (int k = 0; k < c.sent; ++k) b.u16(0x41).u16(1).u32(static_cast<uint32_t>(k)).u32(static_cast<uint32_t>(k + 1));
        e.pushCommandReply(0x8003, reply(b.b));
        Guarded r(sizeof(PmcInfoRecord));
        ASSERT_EQ(pmc_rdpmcinfo(h, 0, r.as<PmcInfoRecord>()), 0);
        EXPECT_EQ(r.as<PmcInfoRecord>()->count, c.want);
        // Looking at the last stored area is enough to catch a shift: with a wanted count of 3,
        // areas[2].first has to be 2.
        if (c.want > 0) EXPECT_EQ(r.as<PmcInfoRecord>()->areas[c.want - 1].first, c.want - 1);
        // With a wanted count of 0 the check starts at byte 2: the count itself is written even
        // when no area follows.
        for (size_t i = 2 + 6 * static_cast<size_t>(c.want); i < r.buf.size(); ++i) ASSERT_EQ(r.buf[i], kUntouched) << i;
    }

    // After the command come the position of the request to refuse, counted from now, then the
    // result code and two detail words. Here the very next 0x8003 fails with 5.
    m.refuse(0x8003, 1, 5, 3, 4);
    Guarded r(sizeof(PmcInfoRecord));
    EXPECT_EQ(pmc_rdpmcinfo(h, -1, r.as<PmcInfoRecord>()), 5);
    expectRefusalInPmcStore(5);
    for (uint8_t byte : r.buf) ASSERT_EQ(byte, kUntouched);
}

// The copies of the two title records, as (reply offset, bytes, record offset).
struct TitleCopy { int from, count, to; };
// The record is wider than the reply, so holes remain between the copies: bytes 32 to 47 after the
// first text, 148 to 151 after the 4-byte field, and 364 to 379 at the end. No copy covers them,
// so they must read zero.
const std::vector<TitleCopy> kTitle = {{0, 32, 0},    {32, 32, 48},   {64, 32, 96},   {96, 4, 144},   {100, 2, 152},
                                       {102, 32, 156}, {134, 16, 204}, {150, 32, 236}, {182, 32, 284}, {214, 32, 332}};
// Compared with the first table, two copies are added from reply bytes 246 to 255. The 4 bytes at
// 148 follow directly on the field at 144, and the 6 bytes at 162 follow on the 2-byte field at
// 160, which moves the later texts up by 20.
const std::vector<TitleCopy> kTitle2 = {{0, 32, 0},     {32, 32, 48},   {64, 32, 96},   {96, 4, 144},
                                        {100, 2, 160},  {102, 32, 176}, {134, 16, 224}, {150, 32, 256},
                                        {182, 32, 304}, {214, 32, 352}, {246, 4, 148},  {250, 6, 162}};

// Builds the wanted record from zeros, so holes and bytes past the end of the reply both come out
// as zero. With 40 data bytes, the copy from 32 to 48 brings 8 real bytes to 48 to 55 and zeros to
// 56 to 79.
std::vector<uint8_t> expectedTitle(const std::vector<uint8_t>& data, const std::vector<TitleCopy>& copies, size_t size) {
    std::vector<uint8_t> out(size, 0);
    for (const TitleCopy& c : copies)
        for (int i = 0; i < c.count; ++i) {
            const size_t from = static_cast<size_t>(c.from + i);
            out[static_cast<size_t>(c.to + i)] = from < data.size() ? data[from] : 0;
        }
    return out;
}

TEST_F(PmcInfo, TitleRecordsAreZeroedThenCopiedAfterASuccessfulReply) {
    std::vector<uint8_t> data(256);
    // The high and low bits are forced on, so no data byte is zero. A zero in the record can
    // therefore only come from the clearing, not from the reply.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x80 | (i & 0x7F) | 1);
    m.setTitle(1, data);

    Guarded t(sizeof(PmcTitleRecord));
    ASSERT_EQ(pmc_rdpmctitle(h, t.as<PmcTitleRecord>()), 0);
    EXPECT_EQ(std::vector<uint8_t>(t.buf.begin(), t.buf.begin() + 380), expectedTitle(data, kTitle, 380));
    for (int i = 32; i < 48; ++i) EXPECT_EQ(t.buf[static_cast<size_t>(i)], 0) << i;
    for (int i = 148; i < 152; ++i) EXPECT_EQ(t.buf[static_cast<size_t>(i)], 0) << i;
    EXPECT_TRUE(t.intact());

    Guarded t2(sizeof(PmcTitle2Record));
    ASSERT_EQ(pmc_rdpmctitle2(h, t2.as<PmcTitle2Record>()), 0);
    EXPECT_EQ(std::vector<uint8_t>(t2.buf.begin(), t2.buf.begin() + 400), expectedTitle(data, kTitle2, 400));
    // These two fields exist only in the second record. In the first one, bytes 148 to 151 were
    // required to be zero.
    EXPECT_EQ(std::memcmp(&t2.buf[148], &data[246], 4), 0);
    EXPECT_EQ(std::memcmp(&t2.buf[162], &data[250], 6), 0);
    EXPECT_TRUE(t2.intact());

    // A short reply: what it does not cover is zero, never what the buffer held.
    e.pushCommandReply(0x800B, reply(std::vector<uint8_t>(40, 0x33)));
    Guarded s(sizeof(PmcTitleRecord));
    ASSERT_EQ(pmc_rdpmctitle(h, s.as<PmcTitleRecord>()), 0);
    EXPECT_EQ(std::vector<uint8_t>(s.buf.begin(), s.buf.begin() + 380),
              expectedTitle(std::vector<uint8_t>(40, 0x33), kTitle, 380));
    EXPECT_TRUE(s.intact());

    // A refusal leaves the record as it was: the zeroing comes after the reply.
    m.refuse(0x800B, 1, 3, 1, 2);
    m.refuse(0x8060, 1, 8);
    // One buffer of the larger record's size serves both refused calls. Neither may write, so a
    // single pass over it afterwards covers the two of them.
    Guarded f(sizeof(PmcTitle2Record));
    EXPECT_EQ(pmc_rdpmctitle(h, f.as<PmcTitleRecord>()), 3);
    expectRefusalInPmcStore(3);
    EXPECT_EQ(pmc_rdpmctitle2(h, f.as<PmcTitle2Record>()), 8);
    for (uint8_t byte : f.buf) ASSERT_EQ(byte, kUntouched);
}

TEST_F(PmcInfo, TitleTextsAreBoundedByTheReply) {
    m.setIoConfigTitle(1, 7, "IO CONFIG 7");
    m.setMessageTitle(1, 3, "MESSAGES");
    Guarded io(64);
    ASSERT_EQ(pmc_rdioconfigtitle(h, 0x100000007UL, io.as<char>()), 0);
    EXPECT_EQ(lastBlock(0x8062).a1, 7) << "a long number is taken as its low 32 bits";
    EXPECT_STREQ(io.as<char>(), "IO CONFIG 7");
    // "IO CONFIG 7" has 11 characters, and the NUL makes 12 bytes written.
    for (size_t i = 12; i < io.buf.size(); ++i) ASSERT_EQ(io.buf[i], kUntouched);
    Guarded msg(64);
    ASSERT_EQ(pmc_rdmessagetitle(h, 3, msg.as<char>()), 0);
    EXPECT_STREQ(msg.as<char>(), "MESSAGES");

    // Without a NUL the text keeps data length - 1 characters; nothing goes past the data.
    struct Case { std::vector<uint8_t> data; std::string want; size_t written; };
    // The third value is the number of bytes stored, NUL included. Twenty X give 19 characters,
    // since the last byte is given up for the NUL. "AB" stops at its own NUL after 3 bytes, so C
    // and D are not copied. Of 2000 Y, no more than 1432 bytes count, which leaves 1431
    // characters.
    const Case cases[] = {
        {std::vector<uint8_t>(20, 'X'), std::string(19, 'X'), 20},
        {{'A', 'B', 0, 'C', 'D'}, "AB", 3},
        {{}, "", 1},   // no data: the empty text
        {std::vector<uint8_t>(2000, 'Y'), std::string(1431, 'Y'), 1432},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        e.pushCommandReply(0x8062, reply(c.data));
        // Larger than the longest reply, so that a copy running past 1432 bytes would show up in
        // the fill instead of leaving the buffer.
        Guarded t(2100);
        ASSERT_EQ(pmc_rdioconfigtitle(h, 1, t.as<char>()), 0);
        EXPECT_EQ(std::string(t.as<char>()), c.want);
        for (size_t i = c.written; i < t.buf.size(); ++i) ASSERT_EQ(t.buf[i], kUntouched) << i;
    }
}

TEST_F(PmcInfo, SystemDataReaders) {
    // Two bytes longer than the 12-byte field. The 0xEE at the end would break the guard if the
    // reader copied the whole reply.
    const std::vector<uint8_t> version = {'P', 'M', 'C', '-', 'S', 'B', '7', ' ', '0', '1', '2', '3', 0xEE, 0xEE};
    m.setSoftwareVersion(1, version);
    Guarded v(PMC_SOFTWARE_VERSION_SIZE);
    ASSERT_EQ(pmc_read_pmc_software_version(h, v.as<char>()), 0);
    EXPECT_EQ(std::memcmp(v.buf.data(), version.data(), 12), 0);
    EXPECT_TRUE(v.intact()) << "12 bytes, whatever the reply carries";
    e.pushCommandReply(0x8016, reply({'A', 'B', 'C'}));
    // The buffer still holds the previous version text. Nine zeros after "ABC" show that the
    // remainder is overwritten and no old characters stay behind.
    ASSERT_EQ(pmc_read_pmc_software_version(h, v.as<char>()), 0);
    EXPECT_EQ(std::vector<uint8_t>(v.buf.begin(), v.buf.begin() + 12),
              (std::vector<uint8_t>{'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    emu::Be seq;
    // Four 32-bit words and two 32-byte texts. The texts fill their fields without a NUL, which is
    // why the checks below build strings with an explicit length of 32.
    seq.u32(1).u32(0x80000002).u32(3).u32(0xDEADBEEF).str(std::string(32, 'T')).str(std::string(32, 'U'));
    m.setSeqProgram(1, seq.b);
    Guarded sp(sizeof(PmcSeqProgramRecord));
    auto* s = sp.as<PmcSeqProgramRecord>();
    ASSERT_EQ(pmc_read_seq_program_and_momory_type(h, s), 0);
    EXPECT_EQ(s->value[1], 0x80000002u);
    EXPECT_EQ(s->value[3], 0xDEADBEEFu);
    EXPECT_EQ(std::string(s->text1, 32), std::string(32, 'T'));
    EXPECT_EQ(std::string(s->text2, 32), std::string(32, 'U'));
    EXPECT_TRUE(sp.intact());

    m.setSeqStatus(1, 0x81);
    Guarded st(1);
    ASSERT_EQ(pmc_read_seq_program_status(h, st.as<unsigned char>()), 0);
    EXPECT_EQ(st.buf[0], 0x81);
    EXPECT_TRUE(st.intact());

    m.setSystemLanguage(1, 0x12345678);
    uint32_t lang = 0;
    ASSERT_EQ(pmc_get_system_language(h, &lang), 0);
    EXPECT_EQ(lang, 0x12345678u);
    // Only the low 32 bits go into the request, so the ones above must vanish and 4 be sent. The
    // model takes the new language over, and pmc_get_language then reads it back.
    ASSERT_EQ(pmc_set_language(h, 0xFFFFFFFF00000004UL), 0);
    EXPECT_EQ(lastBlock(0x8014).a1, 4);
    EXPECT_EQ(m.language(1), 4u);
    ASSERT_EQ(pmc_get_language(h, &lang), 0);
    EXPECT_EQ(lang, 4u);

    // Pairs each command with the reader that sends it. The lambdas capture by reference, so they
    // reuse the buffers filled above and must be called before those go out of scope.
    const std::pair<uint16_t, std::function<short()>> refusals[] = {
        {0x8016, [&] { return pmc_read_pmc_software_version(h, v.as<char>()); }},
        {0x804C, [&] { return pmc_read_seq_program_and_momory_type(h, s); }},
        {0x8028, [&] { return pmc_read_seq_program_status(h, st.as<unsigned char>()); }},
        {0x8013, [&] { return pmc_get_system_language(h, &lang); }},
        {0x8014, [&] { return pmc_set_language(h, 1); }},
        {0x8015, [&] { return pmc_get_language(h, &lang); }},
    };
    for (const auto& [cmd, call] : refusals) {
        m.refuse(cmd, 1, 5, 9, 9);
        EXPECT_EQ(call(), 5) << std::hex << cmd;
        expectRefusalInPmcStore(5);
    }
}

TEST_F(PmcInfo, MessageStubsAnswerOneWithoutAnExchange) {
    // Opening the handle has already caused traffic, so the comparison is with this count and not
    // with zero.
    const size_t seen = e.receivedCount();
    // 0x7FFF was not opened by this fixture, and both pointers are null. The same answer of 1
    // shows that the stubs depend on neither.
    for (unsigned short handle : {h, static_cast<unsigned short>(0x7FFF)}) {
        EXPECT_EQ(pmc_rdmsg(handle, nullptr, nullptr), 1);
        EXPECT_EQ(pmc_wrmsg(handle, nullptr, nullptr), 1);
        EXPECT_EQ(pmc_crdmsg(handle, nullptr, nullptr), 1);
        EXPECT_EQ(pmc_cwrmsg(handle, nullptr, nullptr), 1);
    }
    EXPECT_EQ(e.receivedCount(), seen);
}

}  // namespace
