// Program directory, memory figures and processing times.
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model_programs.h"
#include "programs_support.h"
#include "core/unexported.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using namespace core;
using Bytes = std::vector<uint8_t>;

namespace {

// Text length follows the position, not the number: fill(m, 2, 7) stores program 7 with 10
// characters and program 8 with 11. Three programs from 1 hold 10 + 11 + 12 = 33 characters in
// all. The expected lengths and comments below rest on this.
void fill(emu::ProgramsModel& m, int count, uint32_t from = 1) {
    for (int i = 0; i < count; ++i) {
        emu::StoredProgram p;
        p.number = from + static_cast<uint32_t>(i);
        p.comment = "(C" + std::to_string(p.number) + ")";
        p.text.assign(10 + i, 'x');
        m.put(p);
    }
}

// Collects argument 2 of each request sent under cmd, in sending order. For the directory commands
// this is the number of entries asked for, so the result shows how a walk was split into batches.
std::vector<int> asked(const emu::Emulator& e, uint16_t cmd) {
    std::vector<int> out;
    for (auto& b : e.blocksOf(cmd)) out.push_back(b.a2);
    return out;
}

}  // namespace

using ProgramsDirectory = CoreTest;

TEST_F(ProgramsDirectory, WalkBatchesAndStops) {
    struct Case {
        int programs;
        short count;
        std::vector<int> batches;
        short read;
    };
    // A batch asks for at most 19 entries. 40 wanted of 45 stored goes as 19 + 19 + 2. With 25
    // stored, the second batch asks for 19 and gets 6, and that short answer ends the walk. With
    // 19 wanted, one full batch meets the count and no further request is sent.
    for (const Case& c : {Case{45, 40, {19, 19, 2}, 40}, Case{25, 40, {19, 19}, 25}, Case{19, 19, {19}, 19}}) {
        // A fresh emulator for each case keeps the request list down to that case's own walk.
        emu::Emulator e;
        emu::ProgramsModel m(e);
        fill(m, c.programs, 100);
        unsigned short h = open(e);
        std::vector<TelmaProgDir2> recs(60);
        short start = 100, count = c.count;
        ASSERT_EQ(cnc_rdprogdir2(h, 2, &start, &count, recs.data()), 0);
        EXPECT_EQ(count, c.read);
        EXPECT_EQ(start, 100);
        EXPECT_EQ(asked(e, 6), c.batches) << c.programs << " programs";
        auto bs = e.blocksOf(6);
        // The first batch returns 100 to 118, so the next one has to start at 119. Starting at 118
        // would list that program twice.
        if (bs.size() > 1) { EXPECT_EQ(bs[1].a1, 119) << "continues after the last number"; }
        // Type 2 goes out unchanged here, unlike in cnc_rdprogdir3, which sends it as 3.
        EXPECT_EQ(bs[0].a3, 2);
        EXPECT_EQ(recs[c.read - 1].number, 100 + c.read - 1);
        EXPECT_EQ(recs[0].length, 10);
        EXPECT_EQ(std::string(recs[0].comment), "(C100)");
        cnc_freelibhndl(h);
    }
}

TEST_F(ProgramsDirectory, ResultThreeOnTheFirstBatchFailsOnALaterOneEnds) {
    emu::Emulator e;
    emu::ProgramsModel m(e);
    fill(m, 19);
    unsigned short h = open(e);
    std::vector<TelmaProgDir2> recs(40);
    long start = 500;
    short count = 40;
    // All the stored numbers are below 500, so the very first request is answered with 3 and the
    // caller gets that result.
    EXPECT_EQ(cnc_rdprogdir2o8(h, 1, &start, &count, recs.data()), 3) << "nothing from 500 on";
    start = 1;
    count = 40;
    // 19 entries fill the first batch without reaching 40, so the walk must ask again from 20. The
    // 3 it gets then only means there is no more, and the call succeeds with what it has.
    ASSERT_EQ(cnc_rdprogdir2o8(h, 1, &start, &count, recs.data()), 0) << "3 after 19 entries is the end";
    EXPECT_EQ(count, 19);
    // One request belongs to the failed call from 500 and two to the walk from 1.
    EXPECT_EQ(asked(e, 6).size(), 3u);

    // Arguments are refused with different results: 2 for a count of zero or a null record array,
    // 4 for type 3 in cnc_rdprogdir2o8.
    count = 0;
    EXPECT_EQ(cnc_rdprogdir2o8(h, 1, &start, &count, recs.data()), 2);
    count = 1;
    EXPECT_EQ(cnc_rdprogdir2o8(h, 3, &start, &count, recs.data()), 4);
    EXPECT_EQ(cnc_rdprogdir3(h, 3, &start, &count, nullptr), 2);
}

TEST_F(ProgramsDirectory, RepliesWithMoreEntriesThanAskedAreClamped) {
    emu::Emulator e;
    unsigned short h = open(e);
    emu::Resp r;
    // The reply holds 30 entries of 72 bytes each (number, length, 64 comment bytes) although only
    // 3 are asked for. Copying by the reply's size would run past the caller's array.
    for (int i = 0; i < 30; ++i) r.data = emu::Be().bytes(r.data).u32(i + 1).u32(0).zeros(64).b;
    e.pushCommandReply(6, r);
    // The guard lies right behind the three records, so a fourth entry written there changes its
    // pattern.
    struct Guarded {
        TelmaProgDir2 recs[3];
        unsigned char guard[200];
    } g;
    // The pattern does two jobs: it reveals writes into the guard, and it shows which record
    // fields the call left alone.
    std::memset(&g, 0xA5, sizeof g);
    long start = 1;
    short count = 3;
    ASSERT_EQ(cnc_rdprogdir2o8(h, 0, &start, &count, g.recs), 0);
    EXPECT_EQ(count, 3);
    for (unsigned char b : g.guard) ASSERT_EQ(b, 0xA5);
    EXPECT_EQ(g.recs[2].number, 3);
    EXPECT_EQ(static_cast<unsigned char>(g.recs[0].comment[0]), 0xA5) << "type 0 leaves the comment";
}

// Machine type " W" switches the request to command 339 with batches of 18, while " M" uses
// command 6 with batches of 19. The two replies fill different parts of the same record, so both
// are run.
TEST_F(ProgramsDirectory, Dir3ByMachineTypeAndDirTime) {
    for (bool w : {false, true}) {
        emu::Emulator e;
        emu::Profile p = e.profile();
        p.paths[0].machineType = w ? " W" : " M";
        e.setProfile(p);
        emu::ProgramsModel m(e);
        fill(m, 2, 7);
        unsigned short h = open(e);
        TelmaProgDir3 recs[20];
        // A value of 0x5A5A or 0x5A5A5A5A found later marks a field that the call did not fill.
        std::memset(recs, 0x5A, sizeof recs);
        long start = 0;
        short count = 20;
        ASSERT_EQ(cnc_rdprogdir3(h, 2, &start, &count, recs), 0);
        // The start goes in as 0 and comes back as the first number found.
        EXPECT_EQ(start, 7);
        EXPECT_EQ(count, 2);
        auto bs = e.blocksOf(w ? 339 : 6);
        ASSERT_EQ(bs.size(), 1u);
        EXPECT_EQ(bs[0].a3, 3) << "type 2 goes as 3";
        EXPECT_EQ(bs[0].a2, w ? 18 : 19);
        EXPECT_EQ(recs[1].number, 8);
        EXPECT_EQ(recs[1].length, 11);
        EXPECT_EQ(std::string(recs[1].comment), "(C8)");
        // With " W" the dates come from two groups: words1 takes group B, words2 group A, and
        // words1[3] stays untouched. In the other form words1 is written up to index 5, and third
        // is left alone.
        if (w) {
            EXPECT_EQ(recs[0].third, 70);
            EXPECT_EQ(recs[0].words1[0], 2024) << "group B";
            EXPECT_EQ(recs[0].words1[2], 4);
            EXPECT_EQ(recs[0].words2[0], 2023) << "group A";
            EXPECT_EQ(recs[0].words2[2], 2);
            EXPECT_EQ(recs[0].words1[3], 0x5A5A) << "not written";
        } else {
            EXPECT_EQ(recs[0].words1[0], 2024);
            EXPECT_EQ(recs[0].words1[5], 0);
            EXPECT_EQ(recs[0].third, 0x5A5A5A5A) << "not written";
        }

        TelmaProgDirTime t[2];
        start = 0;
        count = 2;
        ASSERT_EQ(cnc_rdprgdirtime(h, &start, &count, t), 0);
        EXPECT_EQ(t[1].number, 8);
        EXPECT_EQ(std::string(t[1].comment), "(C8)");
        // Compared over 13 characters, so the check does not depend on a NUL after the time.
        EXPECT_EQ(std::string(t[1].time, 13), "24/05/17 1030");
        EXPECT_EQ(asked(e, 118), (std::vector<int>{2}));
        cnc_freelibhndl(h);
    }
}

TEST_F(ProgramsDirectory, TextDirectoryInBothStyles) {
    struct Case {
        const char* what;
        bool cutStyle;
        short type;
        unsigned short length;
        short rc;
        std::string text;
    };
    // Worked lengths: with room for 4, "O1O2" would leave no place for the closing percent sign,
    // so the second item is dropped. With 9, "%\nO1(C1)\n" fits exactly but the closing sign would
    // be the tenth character, so only "%" remains. The cut style does not keep items whole: with
    // 10 it fills the buffer and stops after the "O" of the second item. In both styles a listing
    // that does not fit returns 2.
    const Case cases[] = {
        {"type 1", false, 1, 100, 0, "%\nO1(C1)\nO2(C2)\n%"},
        {"type 0", false, 0, 100, 0, "O1O2%"},
        {"type 2", false, 2, 100, 0, "O1(C1)10O2(C2)11%"},
        {"no room for the closing %", false, 0, 4, 2, "O1%"},
        {"first type-1 item does not fit", false, 1, 9, 2, "%"},
        {"cut style, type 1", true, 1, 100, 0, "%\nO1(C1)\nO2(C2)\n%"},
        {"cut style, cut item", true, 1, 10, 2, "%\nO1(C1)\nO"},
        {"cut style, length 1", true, 1, 1, 2, "%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emu::Emulator e;
        emu::ProgramsModel m(e);
        fill(m, 2);
        unsigned short h = open(e);
        // The style is a flag in the handle's own record, so it can only be set once the handle is
        // open.
        if (c.cutStyle) rec(h).setFlag(kFlagOldClass2);
        char text[128];
        std::memset(text, '#', sizeof text);
        ASSERT_EQ(cnc_rdprogdir(h, c.type, 1, 2, c.length, text), c.rc);
        EXPECT_EQ(std::string(text, c.text.size()), c.text);
        EXPECT_EQ(text[c.text.size()], '#') << "no NUL, nothing more";
        cnc_freelibhndl(h);
    }
    emu::Emulator e;
    emu::ProgramsModel m(e);
    // The range 5 to 25 covers 21 programs, more than one batch of 19. Programs 26 to 30 are
    // stored as well and must not show up in the text.
    fill(m, 30);
    unsigned short h = open(e);
    char text[512];
    ASSERT_EQ(cnc_rdprogdir(h, 0, 5, 25, sizeof text, text), 0);
    std::string want;
    for (int i = 5; i <= 25; ++i) want += "O" + std::to_string(i);
    EXPECT_EQ(std::string(text, want.size() + 1), want + "%") << "over two walks, stopped at the last number";
    EXPECT_EQ(cnc_rdprogdir(h, 3, 1, 2, 10, text), 4);
    EXPECT_EQ(cnc_rdprogdir(h, 0, 1, 2, 0, text), 2);
    // A first number above the last and a range without programs both give 3.
    EXPECT_EQ(cnc_rdprogdir(h, 0, 3, 2, 10, text), 3);
    EXPECT_EQ(cnc_rdprogdir(h, 0, 100, 200, 10, text), 3) << "no programs";
}

TEST_F(ProgramsDirectory, ProgramInfoLengthsAndText) {
    emu::Emulator e;
    emu::ProgramsModel m(e);
    fill(m, 3);
    unsigned short h = open(e);
    TelmaProgInfo info{};
    ASSERT_EQ(cnc_rdproginfo(h, 0, 12, &info), 0);
    EXPECT_EQ(info.value1, 3);
    EXPECT_EQ(info.value2, 397);
    // 33 is the sum of the stored text lengths, 10 + 11 + 12.
    EXPECT_EQ(info.value3, 33);
    char text[64];
    // The text form needs a length of at least 31, even though this text takes only 19 characters
    // and a NUL.
    EXPECT_EQ(cnc_rdproginfo(h, 1, 30, text), 2);
    ASSERT_EQ(cnc_rdproginfo(h, 1, 31, text), 0);
    EXPECT_STREQ(text, "%\n3\n397\n33\n511967\n%");
    EXPECT_EQ(cnc_rdproginfo(h, 2, 64, text), 4);
    // The flag raises the minimum lengths: 12 was enough for the binary form before and now 15 is
    // refused, and the text form needs 35 instead of 31.
    rec(h).setFlag(kFlagOldClass2);
    EXPECT_EQ(cnc_rdproginfo(h, 1, 34, text), 2);
    EXPECT_EQ(cnc_rdproginfo(h, 0, 15, &info), 2);
    EXPECT_EQ(cnc_rdproginfo(h, 1, 35, text), 0);

    // Values whose text is longer than the caller's length are refused, not written past it.
    e.pushCommandReply(7, emu::Resp{0, 0, 0, 1, emu::Be().u32(0x80000000u).u32(0x80000000u).u32(0x80000000u).u32(0x80000000u).b, {}});
    struct {
        char t[40];
        unsigned char guard[16];
    } g;
    std::memset(&g, 0xA5, sizeof g);
    // A length of 40 passes the minimum of 35, so the refusal comes from the text itself. Each
    // value has at least ten digits, and four of them with their newlines take 44 characters
    // before the percent signs are counted.
    EXPECT_EQ(cnc_rdproginfo(h, 1, 40, g.t), 2);
    for (unsigned char b : g.guard) ASSERT_EQ(b, 0xA5);
}

TEST_F(ProgramsDirectory, ProcessingTimes) {
    emu::Emulator e;
    emu::ProgramsModel m(e);
    fill(m, 2, 40);
    unsigned short h = open(e);
    TelmaProcTime t{};
    ASSERT_EQ(cnc_rdproctime(h, &t), 0);
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(t.entry[1].value, 41);
    EXPECT_EQ(t.entry[1].word1, 1);
    EXPECT_EQ(t.entry[1].word3, 3);

    emu::Resp r;
    std::string name(40, 'N');   // longer than the field: cut to 36
    // An entry is 42 bytes: a name of 36 and three 16-bit words. The middle word has a non-zero
    // upper byte on purpose, as 0x1207 must come back as 7.
    for (int i = 0; i < 2; ++i) r.data = emu::Be().bytes(r.data).bytes(name.data(), 36).u16(5).u16(0x1207).u16(9).b;
    e.pushCommandReply(693, r);
    TelmaProcTime2 t2{};
    ASSERT_EQ(cnc_rdproctime2(h, &t2), 0);
    EXPECT_EQ(t2.count, 2);
    // The name fills its field, so it is compared by length rather than up to a NUL.
    EXPECT_EQ(std::string(t2.entry[1].name, 36), std::string(36, 'N'));
    EXPECT_EQ(t2.entry[1].word2, 7);
    EXPECT_EQ(t2.entry[1].word3, 9);
}

// The 16-bit form is a function of its own: its failures name it with the caller's arguments.
TEST_F(ProgramsDirectory, Dir2LogsUnderItsOwnName) {
    emu::Emulator e;
    unsigned short h = open(e);
    emu::Resp refused;
    refused.result = 5;
    refused.d1 = 9;
    e.pushCommandReply(6, refused);
    std::vector<TelmaProgDir2> recs(4);
    short start = 1, count = 4;
    // The log may already hold such lines from earlier calls, so the test compares the count
    // before and after instead of expecting zero.
    const int others = ringlog::count("cnc_rdprogdir2o8(");
    EXPECT_EQ(cnc_rdprogdir2(h, 1, &start, &count, recs.data()), 5);
    std::ostringstream want;
    // The expected line holds the handle, the type and the caller's own three pointers, then the
    // result and both details. The second detail was not set in the reply and shows as 0.
    want << ": cnc_rdprogdir2(" << h << " 1 " << PtrText{&start} << " " << PtrText{&count} << " "
         << PtrText{recs.data()} << "): 5 9 0";
    EXPECT_TRUE(ringlog::contains(want.str())) << want.str();
    EXPECT_EQ(ringlog::count("cnc_rdprogdir2o8("), others);
    EXPECT_EQ(rec(h).detailAsErrObj(1).detail1, 9);
    EXPECT_EQ(start, 1) << "left as it was";
}

// The handle is checked before anything else of the call, by its owner only.
TEST_F(ProgramsDirectory, TextDirectoryChecksTheHandleFirst) {
    emu::Emulator e;
    emu::ProgramsModel m(e);
    fill(m, 3);
    unsigned short h = open(e);
    char text[64];
    // Type 9 is invalid too, so -8 rather than 4 proves that the handle is checked first. The next
    // call does the same with a reversed range, a zero length and a null buffer.
    EXPECT_EQ(cnc_rdprogdiro8(static_cast<unsigned short>(h + 1), 9, 1, 2, sizeof text, text), -8);
    EXPECT_EQ(cnc_rdprogdir(static_cast<unsigned short>(h + 1), 0, 2, 1, 0, nullptr), -8);
    // Opening the handle may already have sent requests, so the count is taken here and compared
    // later.
    const size_t before = e.receivedCount();
    short fromOther = 0;
    // The handle and the other arguments are valid here, which leaves the calling thread as the
    // only reason for -8. Joining at once makes fromOther ready to read.
    std::thread([&] { fromOther = cnc_rdprogdiro8(h, 0, 1, 9, sizeof text, text); }).join();
    EXPECT_EQ(fromOther, -8) << "not the owner's thread";
    EXPECT_EQ(e.receivedCount(), before);
    // A lost circuit also comes before the type check: type 9 gives -16 here, and that code is
    // stored as the handle's error detail.
    rec(h).setFlag(kFlagCircuitLost);
    EXPECT_EQ(cnc_rdprogdiro8(h, 9, 1, 2, sizeof text, text), -16);
    EXPECT_EQ(rec(h).detailAsErrObj(1).code, -16);
    EXPECT_EQ(e.receivedCount(), before);
}

// A caller's long is its low 32 bits; a number the library gives back is written whole.
TEST_F(ProgramsDirectory, LongArgumentsAreTheirLow32Bits) {
    if (sizeof(long) < 8) GTEST_SKIP() << "long is 32 bits here";
    emu::Emulator e;
    emu::ProgramsModel m(e);
    fill(m, 3);
    unsigned short h = open(e);
    char text[64];
    // The directory text has no NUL of its own. Zeroing the buffer supplies one, and the second
    // text has the same five characters, so it still ends there.
    std::memset(text, 0, sizeof text);
    const long upper = static_cast<long>(0xFFFFFFFF00000000ull);
    // The low half of the last number is 2. Taken whole it would lie above every stored program,
    // and O3 would be listed as well.
    ASSERT_EQ(cnc_rdprogdiro8(h, 0, 1, (1L << 32) + 2, sizeof text, text), 0);
    EXPECT_EQ(std::string(text), "O1O2%") << "the last number is 2";
    ASSERT_EQ(cnc_rdprogdiro8(h, 0, upper | 2, 3, sizeof text, text), 0);
    EXPECT_EQ(std::string(text), "O2O3%") << "the first number is 2";

    // Program numbers at and above 2^31 come back as the signed values they are.
    emu::StoredProgram big;
    big.number = 0x80000005u;
    m.put(big);
    TelmaProgDir2 recs[2];
    // Numbers are ordered as unsigned: from 0x7FFFFFFF on, programs 1 to 3 are already passed and
    // only 0x80000005 is left.
    long start = upper | 0x7FFFFFFF;
    short count = 2;
    ASSERT_EQ(cnc_rdprogdir2o8(h, 0, &start, &count, recs), 0);
    EXPECT_EQ(e.blocksOf(6).back().a1, 0x7FFFFFFF);
    EXPECT_EQ(count, 1);
    // 0x80000005 as a signed 32-bit value is -2147483643. The whole long is written, so the
    // caller's former upper half plays no part in it.
    EXPECT_EQ(start, -2147483643L);
    TelmaProgDir3 recs3[2];
    start = upper | 3;
    count = 2;
    ASSERT_EQ(cnc_rdprogdir3(h, 0, &start, &count, recs3), 0);
    // The upper bits that went in with the start are gone, since the number found replaces the
    // entire long.
    EXPECT_EQ(start, 3);
    EXPECT_EQ(count, 2);
}
