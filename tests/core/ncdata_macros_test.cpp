// Custom and P-code macro variables against the controller model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model_ncdata.h"
#include "core/unexported.h"
#include "ncdata/ncdata.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using emu::NcDataModel;

namespace {

// Runs the macro calls against an emulated controller and checks three things: the code returned,
// the requests sent and the bytes left in the caller's record. A test starts a layout, which sets
// the profile, defines the variable areas and opens the handle. It then calls the library and
// looks at the request blocks or at the model's stored value. Some tests queue replies in advance
// to force a refusal or an empty answer, and these are used up in order, one per request of that
// command. Clearing the received requests between steps keeps the block indexes counted from zero.
enum class Layout { New, Old, Class2 };

// Old and Class2 share version 2 and differ only in the class word, while New and Old share class
// 1 and differ only in the version. A difference between two layouts therefore points at one word
// of the profile.
emu::Profile profileOf(Layout l, const std::string& machine) {
    emu::Profile p;
    p.version = l == Layout::New ? 3 : 2;
    p.cls = l == Layout::Class2 ? 2 : 1;
    p.paths[0].machineType = machine;
    return p;
}

emu::Resp refuse(std::int16_t code) {
    emu::Resp r;
    r.result = code;
    return r;
}

class MacroTest : public CoreTest {
protected:
    // The profile and the variables are in place before the handle opens, so the connection never
    // meets the default profile. Numbers outside these four areas do not exist until a test
    // defines them, as is done for 2000 and 20000.
    void start(Layout l, const std::string& machine = " M") {
        e.setProfile(profileOf(l, machine));
        m.defineMacros(1, false, 1, 999);
        m.defineMacros(1, false, 13000, 13999);
        m.defineMacros(1, true, 100, 999);
        m.defineMacros(1, true, 150000, 150999);
        h = open(e);
    }
    // Keeps the blocks sent as type 0x21 on channel 2, without commands 24 and 140, so a test can
    // count only the requests its own call caused. The blocks stay in the order of sending, and
    // the checks by index depend on that.
    std::vector<emu::ReqBlock> asked() const {
        std::vector<emu::ReqBlock> v;
        for (auto& r : e.received())
            if (r.type == 0x21 && r.channel == 2)
                for (auto& b : r.blocks)
                    if (b.cmd != 24 && b.cmd != 140) v.push_back(b);
        return v;
    }
    // Reads start..end into a record big enough for all; returns the code and the end read.
    short read(short first, short last, short* endRead = nullptr) {
        // The buffer holds 1200 items but the call is told of 1000, a length of 8008 that still
        // fits a short. Ranges in this table stay below that, so the length never decides the
        // result.
        buf.assign(8 + 8 * 1200, 0);
        short rc = cnc_rdmacror(h, first, last, static_cast<short>(8 + 8 * 1000), reinterpret_cast<TelmaMacroRange*>(buf.data()));
        if (endRead) *endRead = reinterpret_cast<TelmaMacroRange*>(buf.data())->end;
        return rc;
    }
    emu::Emulator e;
    NcDataModel m{e};
    unsigned short h = 0;
    std::vector<std::uint8_t> buf;
};

// For a case with a nonzero rc the end column is not compared, so the 0 there is only a filler.
struct BlockCase { Layout l; const char* machine; short first, last; short rc, end; };

class MacroBlocks : public MacroTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(MacroBlocks, RangesAreClippedToTheirBlock) {
    const BlockCase& c = GetParam();
    start(c.l, c.machine);
    short end = 0;
    EXPECT_EQ(read(c.first, c.last, &end), c.rc);
    if (c.rc == 0) {
        EXPECT_EQ(end, c.end);
        auto a = asked();
        ASSERT_FALSE(a.empty());
        // The clipping has to show in the request too, not just in the record: for 100..600 on the
        // new layout the last block must stop at 499.
        EXPECT_EQ(a.back().a2, c.end);
        // An item takes 8 bytes in a reply, so 179 of them make 1432 bytes. The 400 variables
        // 100..499 therefore need at least three blocks.
        for (auto& b : a) EXPECT_LE(b.a2 - b.a1 + 1, 179);
    } else if (c.first < c.last) {
        EXPECT_TRUE(ringlog::contains("Error: cannot read from range of macro system variables"));
        EXPECT_TRUE(asked().empty());
    }
}

// The rows pair up around one difference each: 100..600 ends at 499 or 199 by class, and
// 13000..13005 is refused on an old " M" path but read on " W" or on the new layout. A single
// system variable is still readable on the old " M" path.
INSTANTIATE_TEST_SUITE_P(
    Table, MacroBlocks,
    ::testing::Values(BlockCase{Layout::New, " M", 95, 105, 0, 99}, BlockCase{Layout::New, " M", 100, 600, 0, 499},
                      BlockCase{Layout::Class2, " M", 100, 600, 0, 199},
                      BlockCase{Layout::Old, " W", 13000, 13005, 0, 13005},
                      BlockCase{Layout::Old, " M", 13000, 13005, 3, 0},
                      BlockCase{Layout::Old, " M", 13000, 13000, 0, 13000},
                      BlockCase{Layout::New, " M", 13000, 13005, 0, 13005},
                      BlockCase{Layout::New, " M", 99, 50, 3, 0}));

TEST_F(MacroTest, ShortItemFallbackStaysInForceForTheRestOfTheCall) {
    start(Layout::Old);
    m.setShortItems(false);
    std::vector<std::uint8_t> rec(12 + 8 * 1000);
    ASSERT_EQ(cnc_rdpmacror(h, 150000, 150999, static_cast<unsigned short>(rec.size()),
                            reinterpret_cast<TelmaPmacroRange*>(rec.data())),
              0);
    auto a = asked();
    ASSERT_GE(a.size(), 3u);
    EXPECT_EQ(a[0].cmd, 300);
    // Short items take 2 bytes, so 716 of them fill the same 1432 bytes as 179 long ones.
    EXPECT_EQ(a[0].a2, 150000 + 715);
    EXPECT_EQ(a[1].cmd, 45);
    EXPECT_EQ(a[1].a1, 150000);   // the refused batch asked again
    EXPECT_EQ(a[1].a2, 150000 + 178);
    // Asking for short items again after the refusal would cost one wasted request per batch, so
    // command 300 may appear only at index 0.
    for (size_t i = 1; i < a.size(); ++i) EXPECT_EQ(a[i].cmd, 45);
    EXPECT_EQ(reinterpret_cast<TelmaPmacroRange*>(rec.data())->end, 150999);

    // With short items: two batches of 716 and 284, values sign-extended, scale 0.
    e.clearReceived();
    // The same handle goes back to command 300 here, so the fallback is forgotten when a call ends
    // and is not kept for the connection.
    m.setShortItems(true);
    m.setMacro(1, true, 150999, {-3, 10, 0});
    ASSERT_EQ(cnc_rdpmacror(h, 150000, 150999, static_cast<unsigned short>(rec.size()),
                            reinterpret_cast<TelmaPmacroRange*>(rec.data())),
              0);
    a = asked();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1].cmd, 300);
    EXPECT_EQ(a[1].a1, 150716);
    auto* r = reinterpret_cast<TelmaPmacroRange*>(rec.data());
    EXPECT_EQ(r->data[999].value, -3);
    EXPECT_EQ(r->data[999].scale, 0);
}

TEST_F(MacroTest, ValueFormsBothWays) {
    start(Layout::New);
    m.setMacro(1, false, 500, {5, 2, 0});        // binary 5 * 2^0
    m.setMacro(1, true, 500, {5, 2, 0});
    m.setMacro(1, false, 501, {12345, 10, 3});   // decimal 12.345
    m.setMacro(1, true, 501, {12345, 10, 3});
    TelmaMacro c{};
    TelmaPmacro p{};
    ASSERT_EQ(cnc_rdmacro(h, 500, 10, &c), 0);
    // The binary 5 is scaled up to nine decimal digits: 500000000 / 10^8 = 5.
    EXPECT_EQ(c.value, 500000000);
    EXPECT_EQ(c.scale, 8);
    ASSERT_EQ(cnc_rdpmacro(h, 500, &p), 0);
    EXPECT_EQ(p.value, 5);                       // scale 0: left as it came
    EXPECT_EQ(p.scale, 0);
    ASSERT_EQ(cnc_rdmacro(h, 501, 10, &c), 0);
    EXPECT_EQ(c.value, 12345);

    // Value form 1: decimal items turn binary on reading, and back on writing.
    ASSERT_EQ(cnc_setmactype(h, 1), 0);
    ASSERT_EQ(cnc_setpmactype(h, 1), 0);
    ASSERT_EQ(cnc_rdmacro(h, 501, 10, &c), 0);
    // 12.345 x 2^27 is 1656917852.16, cut to a whole number. An exponent of 28 would double it
    // past the largest signed 32-bit value, so 27 keeps the most digits.
    EXPECT_EQ(c.value, 1656917852);
    EXPECT_EQ(c.scale, 27);
    ASSERT_EQ(cnc_rdpmacro(h, 501, &p), 0);
    EXPECT_EQ(p.value, 1656917852);
    ASSERT_EQ(cnc_wrmacro(h, 502, 10, 1656917852, 27), 0);
    auto w = m.macro(1, false, 502);
    EXPECT_EQ(w.form, 10);
    EXPECT_EQ(w.scale, 7);
    EXPECT_NEAR(w.value / 1e7, 12.345, 1e-6);   // within the last binary digit, not exact
    EXPECT_EQ(cnc_setmactype(h, 2), 4);
}

TEST_F(MacroTest, WriteFormsFollowTheLayout) {
    start(Layout::Old);
    // Below 1000 on an old controller: binary.
    ASSERT_EQ(cnc_wrmacro(h, 500, 10, 12345, 3), 0);
    // The caller passed decimal 12345 with 3 places, and the model must hold the converted pair,
    // with form 2 marking it as binary.
    auto b = m.macro(1, false, 500);
    EXPECT_EQ(b.form, 2);
    EXPECT_EQ(b.value, 1656917852);
    EXPECT_EQ(b.scale, 27);
    // From 1000 on, off " W": decimal without trailing zeros.
    m.defineMacros(1, false, 2000, 2000);
    // 1200 with 3 places is 1.2, so both trailing zeros go and 12 with 1 place is stored.
    ASSERT_EQ(cnc_wrmacro(h, 2000, 10, 1200, 3), 0);
    auto d = m.macro(1, false, 2000);
    EXPECT_EQ(d.form, 10);
    EXPECT_EQ(d.value, 12);
    EXPECT_EQ(d.scale, 1);
    // P-code on an old controller: binary.
    ASSERT_EQ(cnc_wrpmacro(h, 500, 7, 0), 0);
    EXPECT_EQ(m.macro(1, true, 500).form, 2);
    // 7 is shifted left until one more step would overflow 31 bits, which gives 7 x 2^28 =
    // 1879048192.
    EXPECT_EQ(m.macro(1, true, 500).value, 7 << 28);
}

TEST_F(MacroTest, WriterChecks) {
    start(Layout::New);
    EXPECT_EQ(cnc_wrmacro(h, 3, 10, 1, 0), 3);
    EXPECT_TRUE(ringlog::contains("Error: cannot write to macro local variables"));
    EXPECT_EQ(cnc_wrpmacro(h, 50, 1, 0), 3);
    EXPECT_TRUE(ringlog::contains("Error: cannot write to p-macro local variables"));
    // A single record needs 10 bytes, so 9 fails with 2. The next line passes the length check and
    // fails with 5 on its 200 decimal places.
    EXPECT_EQ(cnc_wrmacro(h, 500, 9, 1, 0), 2);
    EXPECT_EQ(cnc_wrmacro(h, 500, 10, 1, 200), 5);
    EXPECT_TRUE(asked().empty());   // none of these sent anything

    // A range: each batch of 177 is checked against the length before it goes.
    std::vector<std::uint8_t> rec(8 + 8 * 200, 0);
    auto* r = reinterpret_cast<TelmaMacroRange*>(rec.data());
    r->start = 500;
    r->end = 699;
    for (int i = 0; i < 200; ++i) r->data[i].value = i;
    // The length covers 190 of the 200 values. The first batch of 177 fits and is sent, the second
    // would need all 200 and is stopped, so a result of 2 can leave the range partly written.
    EXPECT_EQ(cnc_wrmacror(h, static_cast<short>(8 + 8 * 190), r), 2);
    auto a = asked();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].a2 - a[0].a1 + 1, 177);
    // Value 176 belongs to variable 500 + 176 = 676, the last one of the batch that went out.
    EXPECT_EQ(m.macro(1, false, 676).value, 176);
    ASSERT_EQ(cnc_wrmacror(h, static_cast<short>(rec.size()), r), 0);
    EXPECT_EQ(m.macro(1, false, 699).value, 199);
    EXPECT_EQ(m.macro(1, false, 699).form, 10);

    // Result 3 after a batch went through is the end.
    e.clearReceived();
    // The first call takes two of these replies, one for each batch of its 200 values. The refusal
    // pushed later then meets the first batch of a new call, where 3 is a real failure.
    e.pushCommandReply(22, emu::Resp{});
    e.pushCommandReply(22, refuse(3));
    EXPECT_EQ(cnc_wrmacror(h, static_cast<short>(rec.size()), r), 0);
    e.pushCommandReply(22, refuse(3));
    EXPECT_EQ(cnc_wrmacror(h, static_cast<short>(rec.size()), r), 3);
}

TEST_F(MacroTest, LocalVariablesAreWrittenOnWPaths) {
    start(Layout::Old, " W");
    // The same variable 3 is refused with 3 on the " M" path in WriterChecks.
    ASSERT_EQ(cnc_wrmacro(h, 3, 10, 4, 0), 0);
    EXPECT_EQ(m.macro(1, false, 3).value, 4 << 28);
}

TEST_F(MacroTest, ShortItemWritesFallBackToo) {
    start(Layout::Old);
    m.setShortItems(false);
    std::vector<std::uint8_t> rec(12 + 8 * 2, 0);
    auto* r = reinterpret_cast<TelmaPmacroRange*>(rec.data());
    r->start = 150000;
    r->end = 150001;
    r->data[0] = {3, 0, 0};
    r->data[1] = {4, 0, 0};
    ASSERT_EQ(cnc_wrpmacror(h, static_cast<short>(rec.size()), r), 0);
    auto a = asked();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].cmd, 301);
    // Two values of 2 bytes each in the short form. The repeat with command 46 carries the same
    // two values as 8-byte items.
    EXPECT_EQ(a[0].data.size(), 4u);
    EXPECT_EQ(a[1].cmd, 46);
    EXPECT_EQ(a[1].data.size(), 16u);
    EXPECT_EQ(m.macro(1, true, 150001).value, 4 << 28);
    // The range record starts with a 12-byte head, so 11 cannot even hold the start and end
    // numbers.
    EXPECT_EQ(cnc_wrpmacror(h, 11, r), 2);
}

TEST_F(MacroTest, ReadsNeverPassTheCallerLength) {
    start(Layout::New);
    // The 64 bytes past the stated length hold a known pattern, so a single byte written too far
    // shows up with its position.
    std::vector<std::uint8_t> g(8 + 8 * 3 + 64, 0xA5);
    EXPECT_EQ(cnc_rdmacror(h, 100, 104, 8 + 8 * 3, reinterpret_cast<TelmaMacroRange*>(g.data())), 2);
    for (size_t i = 8 + 8 * 3; i < g.size(); ++i) ASSERT_EQ(g[i], 0xA5) << i;
    std::vector<std::uint8_t> pg(12 + 8 * 3 + 64, 0xA5);
    EXPECT_EQ(cnc_rdpmacror(h, 100, 104, 12 + 8 * 3, reinterpret_cast<TelmaPmacroRange*>(pg.data())), 2);
    for (size_t i = 12 + 8 * 3; i < pg.size(); ++i) ASSERT_EQ(pg[i], 0xA5) << i;

    // A single read with a short length asks nothing; its record is written up to 10 bytes.
    e.clearReceived();
    std::vector<std::uint8_t> one(10 + 8, 0xA5);
    EXPECT_EQ(cnc_rdmacro(h, 100, 9, reinterpret_cast<TelmaMacro*>(one.data())), 2);
    EXPECT_TRUE(asked().empty());
    ASSERT_EQ(cnc_rdmacro(h, 100, 10, reinterpret_cast<TelmaMacro*>(one.data())), 0);
    for (size_t i = 10; i < one.size(); ++i) EXPECT_EQ(one[i], 0xA5);

    // Past the end of the variables: result 3 on the first request fails, on a later one ends.
    EXPECT_EQ(cnc_rdmacro(h, 1000, 10, reinterpret_cast<TelmaMacro*>(one.data())), 3);
    short end = 0;
    // One full batch of 179 decimal items answers 100..278, and the refusal queued after it
    // answers the next request. Both must be queued before the read, which sends its requests in
    // one go.
    e.pushCommandReply(21, [] {
        emu::Be be;
        for (int i = 0; i < 179; ++i) be.i32(i).u16(10).u16(0);
        emu::Resp r;
        r.data = be.b;
        return r;
    }());
    e.pushCommandReply(21, refuse(3));
    ASSERT_EQ(read(100, 400, &end), 0);
    // The end is pulled back from 400 to 278, the last variable that really arrived, and this is
    // how a caller learns that the range was cut.
    EXPECT_EQ(end, 100 + 178);
}

TEST_F(MacroTest, EmptyReplyNeverWritesAHeadPastAShortRecord) {
    start(Layout::Old);
    // The lengths are zero and one byte less than the head, which is 8 bytes for the common record
    // and 12 for P-code.
    struct Case {
        bool pcode;
        short length;
    } cases[] = {{false, 0}, {false, 7}, {true, 0}, {true, 11}};
    for (const Case& c : cases) {
        // With no items there is nothing to check against the length, so the head alone has to be
        // checked before the end number is stored in it.
        e.pushCommandReply(c.pcode ? 45 : 21, emu::Resp{});   // success without items
        std::vector<std::uint8_t> g(static_cast<size_t>(c.length) + 32, 0xA5);
        short rc = c.pcode ? cnc_rdpmacror(h, 100, 104, c.length, reinterpret_cast<TelmaPmacroRange*>(g.data()))
                           : cnc_rdmacror(h, 100, 104, c.length, reinterpret_cast<TelmaMacroRange*>(g.data()));
        EXPECT_EQ(rc, 2) << c.pcode << " " << c.length;
        for (size_t i = static_cast<size_t>(c.length); i < g.size(); ++i) ASSERT_EQ(g[i], 0xA5) << i;
    }
}

TEST_F(MacroTest, InformationQueries) {
    start(Layout::New, " W");
    m.setMacroInfo(23, emu::Be().u32(0x10021).u32(7).b);
    TelmaMacroInfo ci{};
    ASSERT_EQ(cnc_rdmacroinfo(h, &ci), 0);
    // Only the low 16 bits of 0x10021 are kept.
    EXPECT_EQ(ci.info[0], 0x21);
    EXPECT_EQ(ci.info[1], 3);   // " W": 5 and more count 4 less

    m.setMacroInfo(47, emu::Be().zeros(12).u32(0x10005).u32(0x20009).u16(0).u16(1).b);
    TelmaPmacroInfo pi{};
    ASSERT_EQ(cnc_rdpmacroinfo(h, &pi), 0);
    EXPECT_EQ(pi.info[0], 5);
    EXPECT_EQ(pi.info[1], 9);
    EXPECT_EQ(pi.info[2], 1);
    m.setMacroInfo(47, emu::Be().zeros(12).u32(1).u32(0x20009).u16(0).u16(2).b);
    ASSERT_EQ(cnc_rdpmacroinfo(h, &pi), 0);
    // 0x20009 does not fit 16 bits. With a last word of 1 it came out as its low half, 9, but with
    // 2 it is reported as 0xFFFF.
    EXPECT_EQ(pi.info[1], 0xFFFF);
    m.setMacroInfo(47, {});   // a reply without data reads as zeros
    ASSERT_EQ(cnc_rdpmacroinfo(h, &pi), 0);
    EXPECT_EQ(pi.info[0], 0);

    // Extended areas (protocol 3): short items only where the information says the area exists.
    m.setMacroInfo(231, emu::Be().zeros(12).u32(1).u32(2).u32(3).u16(4).u16(2).u16(1).b);
    TelmaPmacroInfo2 p2{};
    ASSERT_EQ(cnc_rdpmacroinfo2(h, &p2), 0);
    EXPECT_EQ(p2.words[2], 3u);
    EXPECT_EQ(p2.info[0], 4);
    EXPECT_TRUE(ncdata::chk_pmacro_range(h, 20000));
    EXPECT_FALSE(ncdata::chk_pmacro_range(h, 200000));
    EXPECT_FALSE(ncdata::chk_pmacro_range(h, 150000));
    m.defineMacros(1, true, 20000, 20009);
    e.clearReceived();
    std::vector<std::uint8_t> rec(12 + 8 * 10);
    ASSERT_EQ(cnc_rdpmacror(h, 20000, 20009, static_cast<unsigned short>(rec.size()),
                            reinterpret_cast<TelmaPmacroRange*>(rec.data())),
              0);
    auto a = asked();
    ASSERT_EQ(a.size(), 2u);
    // The area is asked about again within the read, although cnc_rdpmacroinfo2 fetched the same
    // information just before. Short items follow only after that answer.
    EXPECT_EQ(a[0].cmd, 231);
    EXPECT_EQ(a[1].cmd, 300);
}

TEST_F(MacroTest, ClassWordOneReportsTwoForThree) {
    emu::Profile p = profileOf(Layout::New, " M");
    p.cls = 1;
    e.setProfile(p);
    h = open(e);
    m.setMacroInfo(23, emu::Be().u32(1).u32(3).b);
    TelmaMacroInfo ci{};
    ASSERT_EQ(cnc_rdmacroinfo(h, &ci), 0);
    // The 3 that a " W" path makes from 7 in InformationQueries stays 3 under this same class, so
    // the two adjustments are not applied one after the other.
    EXPECT_EQ(ci.info[1], 2);
}

}  // namespace
