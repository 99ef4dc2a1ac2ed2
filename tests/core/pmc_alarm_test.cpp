// PMC alarm messages: the walk over the status bytes of older controllers with the alarm
// text table, and the controller's own texts from protocol 3 on.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model_pmc.h"
#include "platform/fs.h"
#include "support/corefixture.h"
#include "pmc/alarm_text_table.h"
#include "core/unexported.h"
#include "pmc/pmc_internal.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

// Checks alarm messages from the inside out: walkAlarms on a status filled by hand,
// formatAlarmText on single texts, then pmc_rdalmmsg against an emulated controller. With a
// version 2 profile the call reads status bytes and takes its texts from the process-wide alarm
// text table; with protocol 3 it fetches pages of finished texts from the controller. Tests that
// use the table remove its file and refill it first, because texts loaded by another test would
// otherwise remain. Output buffers start out full of a guard byte, so a write beyond the texts
// reported is noticed.
constexpr char kGuard = '\x5A';
constexpr int kText = 128;

// count texts of 128 bytes with guard bytes behind them.
struct TextBuf {
    // One extra slot of guard bytes stands behind the texts: a count of 4 gives 5 * 128 = 640
    // bytes. The name count means the parameter in both initialisers, so the size doesn't depend
    // on the order of the members.
    explicit TextBuf(int count) : count(count), buf(static_cast<size_t>(count + 1) * kText, kGuard) {}
    char* data() { return buf.data(); }
    // Reads up to the first NUL, so it is meant for slots that have been filled; the guard bytes
    // of an unused slot contain none.
    std::string text(int i) const { return std::string(buf.data() + i * kText); }
    // Checks from the start of the given slot through the extra one at the end, so passing the
    // number of texts covers both unused slots and an overrun.
    bool untouchedFrom(int slot) const {
        for (size_t i = static_cast<size_t>(slot) * kText; i < buf.size(); ++i)
            if (buf[i] != kGuard) return false;
        return true;
    }
    int count;
    std::vector<char> buf;
};

std::string alarmFile() { return plat::windowsDirectory() + "/Qzlib/" + pmc::kAlarmTextFileName; }

void writeAlarmFile(const std::string& content) {
    fs::create_directories(fs::path(alarmFile()).parent_path());
    // The stream is a temporary and closes at the end of this statement, so the text is in the
    // file before the table is filled from it.
    std::ofstream(alarmFile(), std::ios::binary | std::ios::trunc) << content;
    pmc::initPmcAlarmTextTable();
}

// Value of the status entry at an R address.
void setR(pmc::PmcAlarmStatus& s, uint16_t address, uint16_t value) {
    for (auto& e : s.entries)
        if (e.address == address) e.value = value;
}

class PmcAlarmWalk : public testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        fs::remove(alarmFile(), ec);
        pmc::initPmcAlarmTextTable();   // built-in texts
    }
    // The table outlives the test, so the same steps run again to take out texts that a test
    // loaded from its file.
    void TearDown() override { SetUp(); }
};

TEST_F(PmcAlarmWalk, StatusBytesToTexts) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint16_t, uint16_t>> r;   // R address, value
        uint16_t cls;
        // start counts active alarms from 1, not slots or bits: with two alarms active, 2 skips
        // the first and 3 skips both.
        int start, wanted;
        std::vector<std::string> texts;
        int16_t count;
        // 0xFFFF means no alarm was found, 0 that the walk got to the end, and 1 that it stopped
        // with further alarms active. Starting past the last alarm gives 0 and not 0xFFFF, since
        // alarms do exist.
        uint16_t status;
    };
    // In a plain status byte each bit is an alarm: 0x05 has bits 0 and 2 set and gives ER00 and
    // ER02. For R9048, 0x27 gives the ER34 text with detail 7. For R9050, 0x20 selects the input
    // text and the rest is the number, so 0x25 gives input group 05 and 0x05 output group 05. The
    // texts follow the order of the entries, which puts R9044 before R9038.
    const Case cases[] = {
        {"nothing", {}, 1, 1, 4, {}, 0, 0xFFFF},
        {"two bits", {{9044, 0x05}}, 1, 1, 4, {"Undefine Alarm(ER00)", "ER02 Program Size Over"}, 2, 0},
        {"count reached", {{9044, 0x05}}, 1, 1, 1, {"Undefine Alarm(ER00)"}, 1, 1},
        {"from the second", {{9044, 0x05}}, 1, 2, 5, {"ER02 Program Size Over"}, 1, 0},
        {"start past all", {{9044, 0x05}}, 1, 3, 5, {}, 0, 0},
        {"stop spans entries", {{9044, 0x01}, {9045, 0x02}}, 1, 1, 1, {"Undefine Alarm(ER00)"}, 1, 1},
        {"entry order, not address order", {{9038, 0x01}, {9044, 0x02}}, 1, 1, 4,
         {"ER01 Program Data Error", "WN01 Ladder Max. Size Error"}, 2, 0},
        {"kind 2 sub 1", {{9048, 0x30}}, 1, 1, 4, {"ER33 SLC Error"}, 1, 0},
        {"kind 2 sub 2 with detail", {{9048, 0x27}}, 1, 1, 4, {"ER34 SLC Error(07)"}, 1, 0},
        {"kind 2 0x40 at R9048", {{9048, 0x40}}, 1, 1, 4, {"ER32 NO I/O Device"}, 1, 0},
        {"kind 2 0x40 quiet on class 0", {{9048, 0x40}, {9055, 1}}, 0, 1, 4, {}, 0, 0xFFFF},
        {"kind 2 0x40 at R9054", {{9054, 0x40}}, 1, 1, 4, {}, 0, 0xFFFF},
        {"kind 2 at R9054", {{9054, 0x50}}, 1, 1, 4, {"ER33 SLC Error(CH2)"}, 1, 0},
        {"kind 3 value 2 high", {{9049, 2}, {9050, 0x25}}, 1, 1, 4, {"ER36 Too Much Input Data in Group(05)"}, 1, 0},
        {"kind 3 value 2 low", {{9049, 2}, {9050, 0x05}}, 1, 1, 4, {"ER35 Too Much Output Data in Group(05)"}, 1, 0},
        {"kind 3 value 3", {{9049, 3}}, 1, 1, 4, {"ER37 Too Much Slot in Base"}, 1, 0},
        {"kind 3 value 4 high", {{9049, 4}, {9050, 40}}, 1, 1, 4, {"ER39 Max. Setting Input Data Over(08)"}, 1, 0},
        {"kind 3 other value", {{9049, 5}, {9050, 1}}, 1, 1, 4, {}, 0, 0xFFFF},
        {"kind 3 on CH2", {{9055, 4}, {9056, 3}}, 1, 1, 4, {"ER38 Max. Setting Output Data Over(CH2 03)"}, 1, 0},
        {"kind 4 in hex", {{9118, 0x1A}}, 1, 1, 4, {"ER48 Step Sequence Time Over (1aH)"}, 1, 0},
        {"last entry", {{9092, 0x80}}, 1, 1, 4, {"Undefine Alarm(WN56)"}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pmc::PmcAlarmStatus s;
        s.controllerClass = c.cls;
        for (auto [a, v] : c.r) setR(s, a, v);
        // The buffer has room for just the number wanted, so one text too many lands in the guard
        // slot.
        TextBuf out(c.wanted);
        pmc::AlarmWalkResult w = pmc::walkAlarms(s, c.start, c.wanted, out.data());
        EXPECT_EQ(w.count, c.count);
        EXPECT_EQ(w.status, c.status);
        for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(out.text(static_cast<int>(i)), c.texts[i]);
        // Slots that were asked for but not needed must stay as they were, not be cleared.
        EXPECT_TRUE(out.untouchedFrom(static_cast<int>(c.texts.size())));
    }
}

TEST(PmcAlarmText, OnePlaceholderReplacedAndEverythingElseLiteral) {
    struct Case { const char* text; unsigned detail; const char* want; };
    // Two digits are a minimum, so 123 and 1abc appear in full. Only the first %02d or %02x is
    // replaced; other percent signs and later placeholders are copied as they stand, so the text
    // can't call for arguments that don't exist.
    const Case cases[] = {
        {"ER34 SLC Error(%02d)", 7, "ER34 SLC Error(07)"},
        {"ER34 SLC Error(%02d)", 123, "ER34 SLC Error(123)"},
        {"(%02xH)", 0x1A, "(1aH)"},
        {"(%02xH)", 0x1ABC, "(1abcH)"},
        {"%s %n %x %d 100% %02d then %02d %02x", 5, "%s %n %x %d 100% 05 then %02d %02x"},
        {"%02x before %02d", 255, "ff before %02d"},
        {"no placeholder %", 9, "no placeholder %"},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        // The 8 bytes behind the 128 of the text keep the guard value, and index 128 is the first
        // that must not be written.
        char out[kText + 8];
        std::memset(out, kGuard, sizeof out);
        pmc::formatAlarmText(c.text, c.detail, out);
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(out[kText], kGuard);
    }
    // Cut to 127 characters, the replacement included.
    const std::string longText = std::string(125, 'a') + "%02d" + "tail";
    char out[kText + 8];
    std::memset(out, kGuard, sizeof out);
    pmc::formatAlarmText(longText.c_str(), 42, out);
    // 125 letters and the two digits "42" make 127 characters, so "tail" is dropped and the NUL
    // takes the last byte.
    EXPECT_EQ(std::string(out), std::string(125, 'a') + "42");
    EXPECT_EQ(out[kText], kGuard);
}

TEST_F(PmcAlarmWalk, IniTextsOverrideAndAreNeverAFormat) {
    writeAlarmFile("[OTHERS]\n"
                   "ER00=Zero alarm\n"
                   "ER02=\n"
                   "ER34_1=Value %s %n %x %02d and %02d 100%\n"
                   "NULL=not for keyless slots\n");
    pmc::PmcAlarmStatus s;
    // Bits 0 and 2 give the first two texts, and 0x27 at R9048 gives the third, whose detail 7
    // goes into the replaced ER34_1 text.
    setR(s, 9044, 0x05);
    setR(s, 9048, 0x27);
    TextBuf out(4);
    pmc::AlarmWalkResult w = pmc::walkAlarms(s, 1, 4, out.data());
    ASSERT_EQ(w.count, 3);
    EXPECT_EQ(out.text(0), "Zero alarm");
    EXPECT_EQ(out.text(1), "") << "an empty value is an empty text";
    EXPECT_EQ(out.text(2), "Value %s %n %x 07 and %02d 100%");
    for (int slot : {35, 39, 48, 56, 97, 103, 168, 175}) EXPECT_STREQ(pmc::pmcAlarmText(slot), "No Message") << slot;
    EXPECT_STREQ(pmc::pmcAlarmText(1), "ER01 Program Data Error") << "keys the file lacks keep the built-in text";
}

// ---------------------------------------------------------------------------------------
// Through the API, on both protocol generations.

class PmcAlarmOld : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        std::error_code ec;
        fs::remove(alarmFile(), ec);
        pmc::initPmcAlarmTextTable();
        emu::Profile p;
        p.version = 2;
        p.cls = 1;
        // The profile has to be in place before the connection is opened, so that the handle is
        // opened against a version 2 controller.
        e.setProfile(p);
        h = open(e);
    }
    emu::Emulator e;
    emu::PmcModel m{e};
    unsigned short h = 0;
    // The address kind of the R area, as passed to the model and expected in a3 of each status
    // request.
    static constexpr int R = 5;
};

TEST_F(PmcAlarmOld, ReadsTheStatusBytesInOnePdu) {
    m.setBytes(1, R, 9044, {0x05});
    m.setBytes(1, R, 9118, {0x1A});
    TextBuf out(2);
    // count goes in as the number of texts wanted and comes back as the number delivered, so it
    // has to be set again before each call.
    short count = 2;
    unsigned short status = 0x1234;
    ASSERT_EQ(pmc_rdalmmsg(h, 1, &count, &status, out.data()), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(status, 1) << "the step-time alarm is a third one";
    EXPECT_EQ(out.text(0), "Undefine Alarm(ER00)");
    EXPECT_EQ(out.text(1), "ER02 Program Size Over");
    EXPECT_TRUE(out.untouchedFrom(2));

    auto rs = e.received();
    ASSERT_FALSE(rs.empty());
    // A reference into rs, which therefore has to stay a named variable for as long as the blocks
    // are looked at.
    const auto& blocks = rs.back().blocks;
    ASSERT_EQ(blocks.size(), 2u);
    for (const auto& b : blocks) {
        EXPECT_EQ(b.cls, 2);
        EXPECT_EQ(b.cmd, 0x8001);
        EXPECT_EQ(b.a3, R);
        EXPECT_EQ(b.a4, 0);
    }
    // The first block covers R9038 to R9092, which is 55 bytes, and the second asks for R9118
    // alone. Separate blocks let a controller refuse R9118 while still answering the main range.
    EXPECT_EQ(blocks[0].a1, 9038);
    EXPECT_EQ(blocks[0].a2, 9092);
    EXPECT_EQ(blocks[1].a1, 9118);
    EXPECT_EQ(blocks[1].a2, 9118);

    count = 5;
    // Numbering runs on across both ranges: two alarms come from R9044, so the third is the
    // step-time alarm from R9118.
    ASSERT_EQ(pmc_rdalmmsg(h, 3, &count, &status, out.data()), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.text(0), "ER48 Step Sequence Time Over (1aH)");
}

TEST_F(PmcAlarmOld, WithoutR9118AndOnRefusals) {
    m.setBytes(1, R, 9118, {0x1A});
    m.setHasR9118(false);
    TextBuf out(4);
    short count = 4;
    unsigned short status = 0;
    ASSERT_EQ(pmc_rdalmmsg(h, 1, &count, &status, out.data()), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(status, 0xFFFF) << "no R9118: no step-time alarm";

    m.setHasR9118(true);
    // The 2 picks the second 0x8001 block of the request. Its failure counts as no step-time
    // alarm, and the call still succeeds.
    m.refuse(0x8001, 2, 5, 1, 2);   // the R9118 block with a result other than 3
    // The call before stored 0 here, which would be turned down as a count.
    count = 4;
    ASSERT_EQ(pmc_rdalmmsg(h, 1, &count, &status, out.data()), 0);
    EXPECT_EQ(status, 0xFFFF);

    m.refuse(0x8001, 1, 5, 33, 44);   // the status block fails the call
    count = 4;
    status = 7;
    EXPECT_EQ(pmc_rdalmmsg(h, 1, &count, &status, out.data()), 5);
    // When the call fails on its status block, neither count nor status is written, and the
    // refusal's code and details are kept with the handle.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(status, 7);
    int16_t code;
    uint16_t d1, d2;
    rec(h).getPmcDetail(code, d1, d2);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(d1, 33);
    EXPECT_EQ(d2, 44);
}

TEST_F(PmcAlarmOld, ArgumentChecksBeforeAnyExchange) {
    struct Case { short start, count; short want; };
    // start is checked before count: -5 with a count of 0 gives 3, the result for a bad start, and
    // not 5.
    for (const Case& c : {Case{0, 1, 3}, Case{-5, 0, 3}, Case{1, 0, 5}, Case{1, -1, 5}}) {
        const size_t seen = e.receivedCount();
        TextBuf out(1);
        short count = c.count;
        unsigned short status = 9;
        EXPECT_EQ(pmc_rdalmmsg(h, c.start, &count, &status, out.data()), c.want);
        EXPECT_EQ(e.receivedCount(), seen);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(status, 9);
        EXPECT_TRUE(out.untouchedFrom(0));
    }
}

class PmcAlarmNew : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);   // protocol 3
    }
    // Gathers the text requests from all received messages in order of arrival, leaving out any
    // blocks that opening the connection sent.
    std::vector<emu::ReqBlock> textRequests() const {
        std::vector<emu::ReqBlock> out;
        for (const auto& r : e.received())
            for (const auto& b : r.blocks)
                if (b.cmd == 0x8010) out.push_back(b);
        return out;
    }
    static std::vector<std::string> numbered(int n) {
        std::vector<std::string> v;
        for (int i = 1; i <= n; ++i) v.push_back("PMC ALARM " + std::to_string(i));
        return v;
    }
    // Builds a text reply by hand: two big-endian 32-bit numbers, then 128 bytes for each text. n
    // and more are free arguments, so the header can disagree with the texts that follow.
    static emu::Resp reply(uint32_t n, uint32_t more, std::vector<std::string> texts, bool terminate = true) {
        emu::Be b;
        b.u32(n).u32(more);
        for (auto& t : texts) {
            std::string s = t.substr(0, kText);
            b.str(s);
            // Shorter texts are padded with zeros to 128 bytes, while one of 128 characters fills
            // its slot and has no NUL.
            if (terminate || s.size() < kText) b.zeros(kText - s.size());
        }
        emu::Resp r;
        r.cls = 2;
        r.data = b.b;
        return r;
    }
    emu::Emulator e;
    emu::PmcModel m{e};
    unsigned short h = 0;
};

TEST_F(PmcAlarmNew, PagesOfElevenTexts) {
    m.setAlarmTexts(numbered(25));
    TextBuf out(25);
    short count = 25;
    unsigned short status = 9;
    ASSERT_EQ(pmc_rdalmmsg(h, 1, &count, &status, out.data()), 0);
    EXPECT_EQ(count, 25);
    EXPECT_EQ(status, 0);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(out.text(i), "PMC ALARM " + std::to_string(i + 1));
    EXPECT_TRUE(out.untouchedFrom(25));
    auto rq = textRequests();
    ASSERT_EQ(rq.size(), 3u);
    // The header takes 8 bytes, so 11 texts make 8 + 11 * 128 = 1416 bytes. The 25 texts are asked
    // for as 11 + 11 + 3, each request starting where the previous one ended.
    const int want[3][2] = {{1, 11}, {12, 11}, {23, 3}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rq[i].cls, 2);
        EXPECT_EQ(rq[i].a1, want[i][0]);
        EXPECT_EQ(rq[i].a2, want[i][1]);
    }

    // A page from the middle: the status is the controller's "more" of the last reply.
    e.clearReceived();
    TextBuf page(5);
    count = 5;
    ASSERT_EQ(pmc_rdalmmsg(h, 12, &count, &status, page.data()), 0);
    EXPECT_EQ(count, 5);
    // The call before left 0 in status, so the 9 was written by this one: texts 12 to 16 were
    // delivered and 17 to 25 remain.
    EXPECT_EQ(status, 9) << "25 - 16 texts left";
    EXPECT_EQ(page.text(0), "PMC ALARM 12");
    EXPECT_EQ(textRequests().size(), 1u);
}

TEST_F(PmcAlarmNew, CountsOnlyTheTextsCopied) {
    // More texts than asked for: only the caller's count is copied and counted.
    e.pushCommandReply(0x8010, reply(5, 0, numbered(5)));
    TextBuf two(2);
    short count = 2;
    unsigned short status = 9;
    ASSERT_EQ(pmc_rdalmmsg(h, 1, &count, &status, two.data()), 0);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(two.untouchedFrom(2));

    // n larger than the texts that arrived, and a text without its NUL.
    const std::string full(kText, 'X');
    // The header claims three texts but only one arrived, and count follows the data that is
    // there.
    e.pushCommandReply(0x8010, reply(3, 0, {full}, false));
    TextBuf four(4);
    count = 4;
    ASSERT_EQ(pmc_rdalmmsg(h, 1, &count, &status, four.data()), 0);
    EXPECT_EQ(count, 1);
    // A text that fills all 128 bytes loses its last character to the NUL.
    EXPECT_EQ(four.text(0), std::string(kText - 1, 'X'));
    EXPECT_TRUE(four.untouchedFrom(1));

    // No text while still reporting more ends the call instead of asking again and again.
    e.clearReceived();
    e.pushCommandReply(0x8010, reply(0, 1, {}));
    count = 4;
    ASSERT_EQ(pmc_rdalmmsg(h, 1, &count, &status, four.data()), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(textRequests().size(), 1u);
}

TEST_F(PmcAlarmNew, MoreIsAnUnsignedCount) {
    // 0x80000000 and 0xFFFFFFFF texts left are more to come, not a negative end; 0 ends.
    for (uint32_t more : {0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(more);
        e.clearReceived();
        // Eleven of the 15 texts wanted arrive with more to come, so the next request has to ask
        // for 15 - 11 = 4 from number 12. Taken as signed, both values of more would be negative
        // and could end the loop here.
        e.pushCommandReply(0x8010, reply(11, more, numbered(11)));
        e.pushCommandReply(0x8010, reply(2, 0, {"TWELVE", "THIRTEEN"}));
        TextBuf out(15);
        short count = 15;
        unsigned short status = 9;
        ASSERT_EQ(pmc_rdalmmsg(h, 1, &count, &status, out.data()), 0);
        EXPECT_EQ(count, 13);
        // status comes from the last reply, so the large number in the first one must not show up
        // in it.
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out.text(12), "THIRTEEN");
        EXPECT_TRUE(out.untouchedFrom(13));
        auto rq = textRequests();
        ASSERT_EQ(rq.size(), 2u);
        EXPECT_EQ(rq[1].a1, 12);
        EXPECT_EQ(rq[1].a2, 4);
    }
}

TEST_F(PmcAlarmNew, RefusalKeepsTheTextsDelivered) {
    m.setAlarmTexts(numbered(25));
    // The second text request is refused with code 5. The first page has been copied by then, so
    // count is set to 11 even though the call returns an error.
    m.refuse(0x8010, 2, 5, 6, 7);
    TextBuf out(25);
    short count = 25;
    unsigned short status = 9;
    EXPECT_EQ(pmc_rdalmmsg(h, 1, &count, &status, out.data()), 5);
    EXPECT_EQ(count, 11);
    EXPECT_EQ(out.text(10), "PMC ALARM 11");
    EXPECT_TRUE(out.untouchedFrom(11));
    int16_t code;
    uint16_t d1, d2;
    rec(h).getPmcDetail(code, d1, d2);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(d1, 6);
}

TEST_F(PmcAlarmNew, AlarmStatusWord) {
    m.setAlarmStatusWord(7, 0xDEADBEEF);
    uint32_t v = 0;
    ASSERT_EQ(pmc_get_alarm_status(h, 7, &v), 0);
    EXPECT_EQ(v, 0xDEADBEEFu);
    auto rs = e.received();
    EXPECT_EQ(rs.back().blocks.at(0).cmd, 0x8019);
    EXPECT_EQ(rs.back().blocks.at(0).cls, 2);
    // The refusal is set up after a successful read of the same number, so the changed result can
    // only come from the refusal.
    m.refuse(0x8019, 1, 3, 1, 0);
    EXPECT_EQ(pmc_get_alarm_status(h, 7, &v), 3);
}

}  // namespace
