// Tool offsets, btofs offsets, work zero offsets, fixture offsets and the work shift against
// the offset model.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_ncdata_offsets.h"
#include "support/corefixture.h"
#include "support/guarded.h"

using emu::OffsetModel;

namespace {

// Checks the offset calls for record sizes, batch limits and the difference between the 8 axis
// slots a controller carries and the fewer axes a path has. A test starts a kind of path, defines
// a table in the model, calls the library on a guarded buffer and then compares the requests, the
// record and the untouched bytes behind it. Model values are built from number, type and position,
// so a value in the wrong place cannot pass for the right one. In a caller's record a value takes
// 2 or 4 bytes, in a request or reply 8, which is why batch sizes and record lengths follow
// different sums.
constexpr int kSlots = 8;

// The type also picks the machine type string in start(): 0x2054 gives " T", anything else " M".
// The last two words go into w10 and w11 of the path record and are zero unless a case sets them.
struct PathKind {
    std::uint16_t type;      // path record word 0
    std::uint16_t version;   // 3: protocol 3 (version word 3)
    std::uint16_t word13 = 0, word14 = 0;
};
constexpr PathKind kT{0x2054, 3};
constexpr PathKind kOldM{0x204D, 2};
constexpr PathKind kNewM{0x204D, 3, 4};

// Holds its own copy of the block's data, so it stays usable after the emulator's list is cleared.
struct Sent { std::uint16_t cmd; std::int32_t a1, a2, a3; std::vector<std::uint8_t> data; };

class OffsetTest : public CoreTest {
protected:
    // The slot count stays at 8 whatever the number of axes, so with the default of 3 the slots 4
    // to 8 exist on the controller but not on the path.
    void start(PathKind k, std::uint16_t axes = 3) {
        emu::Profile p;
        p.version = k.version;
        p.maxAxes = kSlots;
        p.paths[0].type = k.type;
        p.paths[0].machineType = k.type == 0x2054 ? " T" : " M";
        p.paths[0].axes = axes;
        p.paths[0].w10 = k.word13;
        p.paths[0].w11 = k.word14;
        e.setProfile(p);
        h = open(e);
    }
    // Commands 24 and 140 are left out, so an empty result means that the call under test asked
    // for nothing.
    std::vector<Sent> sent() const {
        std::vector<Sent> v;
        for (auto& r : e.received())
            if (r.type == 0x21 && r.channel == 2)
                for (auto& b : r.blocks)
                    if (b.cmd != 24 && b.cmd != 140) v.push_back({b.cmd, b.a1, b.a2, b.a3, b.data});
        return v;
    }
    // Drops every handle and socket so that the next start() connects afresh under its own
    // profile. The value in h is stale from here until start() sets it again.
    void reset() {
        core::theHandleMgr().releaseAll();
        core::theSocketMgr().closeAll();
        e.clearReceived();
    }
    emu::Emulator e;
    OffsetModel m{e, kSlots};
    unsigned short h = 0;
};

// The values per number and their width by layout and type: a read of numbers 1..3 needs
// exactly 8 + 3 x v x width bytes, one less fails with 2 before any exchange.
TEST_F(OffsetTest, ValuesPerNumberByLayoutAndType) {
    // The same type code can change width with the layout: type 9 takes 2 bytes on the old " M"
    // path and 4 on " T", and type 0 is the other way round. The two " T" rows for type -10 differ
    // only in the path's last word, which turns one value into two.
    struct Case { PathKind k; short type; int v; int width; };
    const Case cases[] = {
        {kT, -1, 5, 4},     {kOldM, -1, 1, 4},  {kNewM, -1, 5, 4},   {kT, -2, 9, 4},    {kOldM, -2, 2, 4},
        {kOldM, -3, 4, 4},  {kT, -3, 1, 4},     {kOldM, -6, 5, 4},   {kOldM, -10, 2, 4}, {kT, -10, 1, 4},
        {{0x2054, 3, 0, 1}, -10, 2, 4},          {kT, -13, 2, 4},     {kT, -33, 2, 4},   {kT, -120, 3, 4},
        {kT, 0, 1, 2},      {kOldM, 0, 1, 4},   {kOldM, 9, 1, 2},    {kT, 9, 1, 4},     {kT, 20, 1, 2},
        {kOldM, 20, 1, 2},  {kT, 5, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k.type) + "/" + std::to_string(c.k.version) + " type " + std::to_string(c.type));
        // Without this each case would run on top of the previous connection, and its requests
        // would spoil the check that nothing was sent.
        reset();
        start(c.k);
        m.defineValues(OffsetModel::ToolOffsets, 1, c.type, 1, 3, c.v);
        // Type -1 on " T" needs 8 + 3 x 5 x 4 = 68 bytes, type 0 there only 8 + 3 x 1 x 2 = 14.
        const short need = static_cast<short>(8 + 3 * c.v * c.width);
        Guarded g(static_cast<size_t>(need));
        EXPECT_EQ(cnc_rdtofsr(h, 1, c.type, 3, static_cast<short>(need - 1), g.as<TelmaToolOffsetRange>()), 2);
        EXPECT_TRUE(sent().empty());
        ASSERT_EQ(cnc_rdtofsr(h, 1, c.type, 3, need, g.as<TelmaToolOffsetRange>()), 0);
        EXPECT_TRUE(g.intact());
        EXPECT_EQ(g.i16(0), 1);
        EXPECT_EQ(g.i16(2), c.type);
        EXPECT_EQ(g.i16(4), 3);
        const std::int32_t last = m.values(OffsetModel::ToolOffsets, 1, c.type, 3).back();
        // The last value must end exactly at the end of the record, so a wrong count or a wrong
        // width moves it away from this place.
        const size_t at = static_cast<size_t>(need - c.width);
        EXPECT_EQ(c.width == 2 ? g.i16(at) : g.i32(at), c.width == 2 ? static_cast<std::int16_t>(last) : last);
    }
}

TEST_F(OffsetTest, ToolOffsetReadsNeed208ForTenNumbersOfFiveAndGoIn35s) {
    start(kT);
    m.defineValues(OffsetModel::ToolOffsets, 1, -1, 1, 200, 5);
    // 8 + 10 x 5 x 4 = 208.
    Guarded g(208);
    EXPECT_EQ(cnc_rdtofsr(h, 1, -1, 10, 207, g.as<TelmaToolOffsetRange>()), 2);
    ASSERT_EQ(cnc_rdtofsr(h, 1, -1, 10, 208, g.as<TelmaToolOffsetRange>()), 0);
    EXPECT_TRUE(g.intact());

    e.clearReceived();
    Guarded all(8 + 200 * 5 * 4);
    ASSERT_EQ(cnc_rdtofsr(h, 1, -1, 200, static_cast<short>(all.n), all.as<TelmaToolOffsetRange>()), 0);
    auto s = sent();
    // 35 numbers of 5 values at 8 bytes each make 1400 bytes of reply, and one more number would
    // make 1440.
    ASSERT_EQ(s.size(), 6u);   // 5 x 35 + 25
    EXPECT_EQ(s[0].cmd, 8);
    EXPECT_EQ(s[0].a2, 35);
    EXPECT_EQ(s[1].a1, 36);
    EXPECT_EQ(s[5].a1, 176);
    EXPECT_EQ(s[5].a2, 200);
    EXPECT_EQ(s[5].a3, -1);
    // Number 200, type -1 and fifth value give 200014. It sits in the last place of the record, so
    // one batch stored at a wrong offset would already show here.
    EXPECT_EQ(all.i32(8 + (199 * 5 + 4) * 4), 1000 * 200 + 10 + 4);
    EXPECT_TRUE(all.intact());
}

TEST_F(OffsetTest, ToolOffsetRepliesFillTheirOwnBatchOnly) {
    start(kT);
    // An oversized reply: 100 items for 2 numbers of 5 values. A short one: 3 items.
    emu::Be big, small;
    for (int i = 0; i < 100; ++i) big.i32(7000 + i).u16(0).u16(0xFFFF);
    for (int i = 0; i < 3; ++i) small.i32(8000 + i).u16(0).u16(0xFFFF);
    // The reply is queued before the read and stands in for the model's answer, so no table has to
    // be defined in this test.
    e.pushCommandReply(8, emu::Resp{0, 0, 0, 1, big.b, {}});
    Guarded g(8 + 2 * 5 * 4);
    ASSERT_EQ(cnc_rdtofsr(h, 1, -1, 2, static_cast<short>(g.n), g.as<TelmaToolOffsetRange>()), 0);
    // Two numbers of five values take 10 items, so item 9 is the last one stored and the other 90
    // are dropped.
    EXPECT_EQ(g.i32(8 + 9 * 4), 7009);
    EXPECT_TRUE(g.intact());

    // Values a short reply does not carry are zero, not what the buffer held.
    e.pushCommandReply(8, emu::Resp{0, 0, 0, 1, small.b, {}});
    Guarded t(8 + 2 * 5 * 4);
    ASSERT_EQ(cnc_rdtofsr(h, 1, -1, 2, static_cast<short>(t.n), t.as<TelmaToolOffsetRange>()), 0);
    EXPECT_EQ(t.i32(8 + 2 * 4), 8002);
    // A fresh guarded buffer does not hold zeros, so a zero here proves that the call wrote it.
    EXPECT_EQ(t.i32(8 + 3 * 4), 0);
    EXPECT_EQ(t.i32(8 + 9 * 4), 0);
    EXPECT_TRUE(t.intact());
}

TEST_F(OffsetTest, SingleToolOffsetAndWriters) {
    start(kOldM);
    // The single calls add 1000 to the type before sending, so the model is filled under 1002 and
    // 1000 while the caller passes 2 and 0.
    m.defineValues(OffsetModel::ToolOffsets, 1, 1002, 7, 7, 1);
    m.defineValues(OffsetModel::ToolOffsets, 1, 1000, 7, 7, 1);
    TelmaToolOffset one{};
    EXPECT_EQ(cnc_rdtofs(h, 7, 2, 7, &one), 2);
    EXPECT_TRUE(sent().empty());
    Guarded g(8);
    ASSERT_EQ(cnc_rdtofs(h, 7, 0, 8, g.as<TelmaToolOffset>()), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].a3, 1000);
    EXPECT_EQ(g.i16(0), 7);
    // The caller gets back type 0 as passed, not the 1000 that was sent.
    EXPECT_EQ(g.i16(2), 0);
    EXPECT_EQ(g.i32(4), 7000 + 10000);
    EXPECT_TRUE(g.intact());

    e.clearReceived();
    ASSERT_EQ(cnc_wrtofs(h, 7, 2, 8, 4321), 0);
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cmd, 9);
    EXPECT_EQ(s[0].a3, 1002);
    EXPECT_EQ(m.values(OffsetModel::ToolOffsets, 1, 1002, 7)[0], 4321);
    EXPECT_EQ(cnc_wrtofs(h, 7, 2, 7, 1), 2);

    // The range writer: narrow values (type 9 on this layout) go sign-extended.
    m.defineValues(OffsetModel::ToolOffsets, 1, 9, 1, 300, 1);
    // Type 9 takes 2 bytes per value on this layout, so the record is 8 + 300 x 2 = 608 bytes.
    std::vector<std::uint8_t> rec(8 + 300 * 2);
    TelmaToolOffsetRange* r = reinterpret_cast<TelmaToolOffsetRange*>(rec.data());
    r->start = 1;
    r->type = 9;
    r->end = 300;
    for (int i = 0; i < 300; ++i) {
        const std::int16_t v = static_cast<std::int16_t>(-i);
        // The values are packed as 16-bit words behind the head, so they are copied by byte
        // position.
        std::memcpy(&rec[8 + 2 * static_cast<size_t>(i)], &v, 2);
    }
    e.clearReceived();
    EXPECT_EQ(cnc_wrtofsr(h, static_cast<short>(rec.size() - 1), r), 2);
    ASSERT_EQ(cnc_wrtofsr(h, static_cast<short>(rec.size()), r), 0);
    s = sent();
    // The call one byte short came after the clearing as well, so two requests in total also show
    // that it sent none. This writer checks the whole length first, before its first batch.
    ASSERT_EQ(s.size(), 2u);   // 1420 / 8 = 177 numbers per request
    EXPECT_EQ(s[0].a2, 177);
    EXPECT_EQ(s[1].a1, 178);
    EXPECT_EQ(m.values(OffsetModel::ToolOffsets, 1, 9, 300)[0], -299);
    // An end below the start gives 3 even though the length is ample.
    r->end = 0;
    EXPECT_EQ(cnc_wrtofsr(h, static_cast<short>(rec.size()), r), 3);
}

TEST_F(OffsetTest, InformationAndInputRanges) {
    start(kT);
    // Both calls take the same record type, but the older one fills 4 bytes and the newer one 6.
    // The smaller buffer is sized to catch a third word written by cnc_rdtofsinfo.
    Guarded info2(6), info(4);
    ASSERT_EQ(cnc_rdtofsinfo2(h, info2.as<TelmaToolOffsetInfo>()), 0);
    EXPECT_EQ(info2.i16(0), 400);
    EXPECT_EQ(info2.i16(2), 0x64);
    EXPECT_EQ(info2.i16(4), 7);
    ASSERT_EQ(cnc_rdtofsinfo(h, info.as<TelmaToolOffsetInfo>()), 0);
    EXPECT_EQ(info.i16(2), 0x64);
    EXPECT_TRUE(info.intact());   // two words only

    TelmaInputRange range{};
    ASSERT_EQ(cnc_tofs_rnge(h, 3, 2, &range), 0);
    EXPECT_EQ(range.value[0], 3);
    EXPECT_EQ(range.value[1], 1002);   // type + 1000
    ASSERT_EQ(cnc_zofs_rnge(h, 4, 5, &range), 0);
    EXPECT_EQ(range.value[2], 9);
    ASSERT_EQ(cnc_wksft_rnge(h, 6, &range), 0);
    EXPECT_EQ(range.value[0], 6);
    EXPECT_EQ(range.value[1], 0);

    short zinfo = 0;
    ASSERT_EQ(cnc_rdzofsinfo(h, &zinfo), 0);
    EXPECT_EQ(zinfo, 0x30);
    Guarded b(6);
    ASSERT_EQ(cnc_rdbtofsinfo(h, b.as<TelmaBtofsInfo>()), 0);
    EXPECT_EQ(b.i16(0), 9);
    EXPECT_EQ(b.i16(2), 0x11);
    EXPECT_EQ(b.i16(4), 0x22);
    EXPECT_TRUE(b.intact());
}

TEST_F(OffsetTest, FurtherToolOffsetRequests) {
    start(kT);
    // The calls are lambdas that capture the output variables by reference, so those variables
    // must outlive the table. Their contents are checked once after the loop.
    struct Case { const char* name; std::function<short()> call; std::uint16_t cmd; std::int32_t a1, a2, a3;
                  std::vector<std::uint8_t> data; };
    unsigned char enabled = 0;
    TelmaToolData td{};
    TelmaToolMeasureInfo mi{};
    double d1 = 0, d2 = 0;
    // Two bytes come back and only the first is the answer, so a result of 1 shows that the 9 is
    // ignored.
    e.onCommand(405, [](const emu::ReqBlock&) { return emu::Resp{0, 0, 0, 1, {1, 9}, {}}; });
    e.onCommand(401, [](const emu::ReqBlock&) { return emu::Resp{0, 0, 0, 1, emu::Be().i32(-5).i32(6).i32(7).b, {}}; });
    e.onCommand(404, [](const emu::ReqBlock&) {
        return emu::Resp{0, 0, 0, 1, emu::Be().i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).b, {}};
    });
    // The first value has its top bit set. Taken as signed it would become -1, so 4294967295 is
    // expected in the double.
    e.onCommand(400, [](const emu::ReqBlock&) { return emu::Resp{0, 0, 0, 1, emu::Be().u32(0xFFFFFFFF).u32(12).b, {}}; });
    // Success without data is enough for the calls that only send something.
    for (std::uint16_t cmd : {439, 665, 406, 402}) e.onCommand(cmd, [](const emu::ReqBlock&) { return emu::Resp{}; });
    const Case cases[] = {
        {"cnc_clrtofs", [&] { return cnc_clrtofs(h, -3); }, 439, -3, 0, 0, {}},
        {"cnc_rdtofsenbl", [&] { return cnc_rdtofsenbl(h, &enabled); }, 405, 0, 0, 0, {}},
        {"cnc_wrtofsdrctinp", [&] { return cnc_wrtofsdrctinp(h, 4, 5, -2, 300); }, 665, 4, 5, 0,
         emu::Be().i32(-2).i32(300).b},
        {"cnc_wrtofsms", [&] { return cnc_wrtofsms(h, 11, 12); }, 406, 11, 12, 0, {}},
        {"cnc_rdtldata", [&] { return cnc_rdtldata(h, &td); }, 401, 0, 0, 0, {}},
        {"cnc_wrtldata", [&] { return cnc_wrtldata(h, 1, 2, 3); }, 402, 1, 2, 3, {}},
        {"cnc_rdtlmsinfo", [&] { return cnc_rdtlmsinfo(h, &mi); }, 404, 0, 0, 0, {}},
        {"cnc_rdzofsmes", [&] { return cnc_rdzofsmes(h, 7, 8, 9, &d1, &d2); }, 400, 7, 8, 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in every round, because the count and index checks below expect the list to hold
        // one request.
        e.clearReceived();
        ASSERT_EQ(c.call(), 0);
        auto s = sent();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].cmd, c.cmd);
        EXPECT_EQ(s[0].a1, c.a1);
        EXPECT_EQ(s[0].a2, c.a2);
        EXPECT_EQ(s[0].a3, c.a3);
        EXPECT_EQ(s[0].data, c.data);
    }
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(td.word[0], -5);
    EXPECT_EQ(td.word[1], 6);
    EXPECT_EQ(mi.word[4], 5);
    EXPECT_EQ(d1, 4294967295.0);
    EXPECT_EQ(d2, 12.0);
}

TEST_F(OffsetTest, ZeroOffsetAxisAboveThePathFailsWithFourBeforeAnyExchange) {
    start(kT, 3);
    m.defineAxes(OffsetModel::ZeroOffsets, 1, 1, 10);
    Guarded g(200);
    // Axis 4 would be a valid slot of the 8, but the path has 3 axes, and the path's count is the
    // limit.
    EXPECT_EQ(cnc_rdzofsr(h, 1, 4, 2, 200, g.as<TelmaZeroOffsetRange>()), 4);
    EXPECT_EQ(cnc_rdzofs(h, 1, 4, 200, g.as<TelmaZeroOffset>()), 4);
    EXPECT_EQ(cnc_rdfixofs(h, 1, 4, 2, 200, g.as<TelmaZeroOffsetRange>()), 4);
    EXPECT_EQ(cnc_rdwkcdshft(h, 4, 200, g.as<TelmaWorkShift>()), 4);
    // The axis is fine here, but start 3 lies above end 2, which gives 3 instead of 4.
    EXPECT_EQ(cnc_rdzofsr(h, 3, 1, 2, 200, g.as<TelmaZeroOffsetRange>()), 3);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(g.intact());
    // A refused call does not touch the head of the record either.
    EXPECT_EQ(g.buf[0], 0xA5);
    // An axis of the path is one value.
    ASSERT_EQ(cnc_rdzofs(h, 2, 3, 8, g.as<TelmaZeroOffset>()), 0);
    // The value is 100 x number + slot counted from zero: number 2, axis 3 gives 202.
    EXPECT_EQ(g.i32(4), 202);
}

TEST_F(OffsetTest, ZeroOffsetsCarryEverySlotAndTheCallerGetsTheValues) {
    start(kT, 3);
    m.defineAxes(OffsetModel::ZeroOffsets, 1, 1, 30);
    // The single form: the path's 3 axes of the 8 slots.
    EXPECT_EQ(cnc_rdzofs(h, 5, -1, 15, Guarded(16).as<TelmaZeroOffset>()), 2);
    Guarded one(16);
    ASSERT_EQ(cnc_rdzofs(h, 5, -1, 16, one.as<TelmaZeroOffset>()), 0);
    EXPECT_EQ(one.i16(0), 5);
    EXPECT_EQ(one.i16(2), -1);
    EXPECT_EQ(one.i32(12), 502);
    EXPECT_TRUE(one.intact());
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].a3, -1);

    // The range: 22 numbers of 8 slots per request; the end is the last number read.
    e.clearReceived();
    Guarded g(8 + 4 * 8 * 50);
    ASSERT_EQ(cnc_rdzofsr(h, 1, -1, 50, static_cast<short>(g.n), g.as<TelmaZeroOffsetRange>()), 0);
    s = sent();
    ASSERT_EQ(s.size(), 2u);
    // 22 numbers of 8 slots at 8 bytes each make 1408 bytes, and a 23rd would make 1472.
    EXPECT_EQ(s[0].a2, 22);
    EXPECT_EQ(s[1].a1, 23);
    EXPECT_EQ(s[1].a2, 44);
    // The table ends at 30, so the second reply brings 8 numbers instead of 22. The read stops
    // there without a third request and replaces the requested end of 50 by 30.
    EXPECT_EQ(g.i16(4), 30);
    EXPECT_EQ(g.i32(8 + 4 * (8 * 29 + 7)), 3007);
    EXPECT_EQ(g.buf[8 + 4 * 8 * 30], 0xA5);
    EXPECT_TRUE(g.intact());

    // Each reply is checked against the length before it is stored.
    Guarded t(8 + 4 * 8 * 25);
    EXPECT_EQ(cnc_rdzofsr(h, 1, -1, 50, static_cast<short>(t.n), t.as<TelmaZeroOffsetRange>()), 2);
    EXPECT_EQ(t.i32(8 + 4 * (8 * 21 + 7)), 2207);
    // A reply is stored whole or not at all: numbers 23 to 25 would have fitted, yet their places
    // stay untouched.
    EXPECT_EQ(t.buf[8 + 4 * 8 * 22], 0xA5);
    EXPECT_TRUE(t.intact());
    // A negative length holds nothing.
    EXPECT_EQ(cnc_rdzofsr(h, 1, -1, 2, -1, t.as<TelmaZeroOffsetRange>()), 2);

    // Fixture offsets: the same with commands 298 and 299.
    m.defineAxes(OffsetModel::FixtureOffsets, 1, 1, 3);
    e.clearReceived();
    Guarded f(8 + 4 * 8 * 5);
    ASSERT_EQ(cnc_rdfixofs(h, 1, -1, 5, static_cast<short>(f.n), f.as<TelmaZeroOffsetRange>()), 0);
    EXPECT_EQ(sent().at(0).cmd, 298);
    // Five numbers are asked for and three exist, so the end shrinks here in the same way.
    EXPECT_EQ(f.i16(4), 3);
    EXPECT_EQ(f.i32(8 + 4 * 8 * 2), 300);
}

TEST_F(OffsetTest, ZeroOffsetWritersFillEverySlotTheyAreNotGivenWithZero) {
    start(kT, 3);
    m.defineAxes(OffsetModel::ZeroOffsets, 1, 1, 40);
    // The two leading 32-bit words are the 8-byte head, and 8 slots for each of the 40 numbers
    // follow. A slot takes 4 bytes here but 8 in the request.
    std::vector<std::int32_t> rec(2 + 8 * 40);
    auto* r = reinterpret_cast<TelmaZeroOffsetRange*>(rec.data());
    r->start = 1;
    r->axis = -1;
    r->end = 40;
    for (int i = 0; i < 8 * 40; ++i) rec[2 + static_cast<size_t>(i)] = -i;
    ASSERT_EQ(cnc_wrzofsr(h, static_cast<short>(4 * rec.size()), r), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 2u);   // 1420 / 64 = 22 numbers per request
    EXPECT_EQ(s[0].data.size(), 22u * 64);
    // The last slot of number 40 holds minus its index, 8 x 39 + 7 = 319, so it also shows that
    // the second batch was taken from the right part of the record.
    EXPECT_EQ(m.axes(OffsetModel::ZeroOffsets, 1, 40)[7], -(8 * 39 + 7));
    EXPECT_EQ(cnc_wrzofsr(h, static_cast<short>(4 * rec.size() - 1), r), 2);

    // The single form: the path's 3 axes, the other slots zero.
    e.clearReceived();
    std::int32_t single[2 + 3] = {};
    auto* z = reinterpret_cast<TelmaZeroOffset*>(single);
    z->number = 6;
    z->axis = -1;
    // Number and axis share the first 32-bit word, so the three values start at index 1.
    single[1] = 11, single[2] = 12, single[3] = 13;
    EXPECT_EQ(cnc_wrzofs(h, 15, z), 2);
    ASSERT_EQ(cnc_wrzofs(h, 16, z), 0);
    auto six = m.axes(OffsetModel::ZeroOffsets, 1, 6);
    // Slots 4 to 8 held values from the range write just before, so the zeros are really written
    // and are not leftovers.
    EXPECT_EQ(six, (std::vector<std::int32_t>{11, 12, 13, 0, 0, 0, 0, 0}));

    // Fixture offsets are written with 299.
    m.defineAxes(OffsetModel::FixtureOffsets, 1, 1, 1);
    r->end = 1;
    e.clearReceived();
    // The record is the one filled above, now cut to one number: 8 bytes of head and 32 of slots.
    ASSERT_EQ(cnc_wrfixofs(h, 8 + 32, r), 0);
    EXPECT_EQ(sent().at(0).cmd, 299);
    // Slot 4 lies beyond the path's 3 axes and is still written, because the range form takes all
    // 8 slots from the caller.
    EXPECT_EQ(m.axes(OffsetModel::FixtureOffsets, 1, 1)[3], -3);
}

TEST_F(OffsetTest, WorkShiftOfBothKinds) {
    start(kT, 4);
    // A 4-byte head and one value for each of the path's 4 axes.
    Guarded g(4 + 4 * 4);
    EXPECT_EQ(cnc_rdwkcdshft(h, 9, static_cast<short>(g.n), g.as<TelmaWorkShift>()), 4);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(cnc_rdwkcdshft(h, -1, 19, g.as<TelmaWorkShift>()), 2);
    ASSERT_EQ(cnc_rdwkcdshft(h, -1, static_cast<short>(g.n), g.as<TelmaWorkShift>()), 0);
    EXPECT_EQ(g.buf[0], 0xA5);   // not used
    EXPECT_EQ(g.i16(2), -1);
    // Values are 10 x axis + kind: 40 is axis 4 of kind 0, and the 21 read further down through
    // cnc_rdwkcdsfms is axis 2 of kind 1.
    EXPECT_EQ(g.i32(16), 40);
    EXPECT_TRUE(g.intact());
    ASSERT_EQ(cnc_rdwkcdsfms(h, 2, 8, g.as<TelmaWorkShift>()), 0);
    EXPECT_EQ(g.i32(4), 21);

    std::int32_t w[2 + 4] = {};
    auto* ws = reinterpret_cast<TelmaWorkShift*>(w);
    ws->axis = -1;
    w[1] = 5, w[2] = 6, w[3] = 7, w[4] = 8;
    EXPECT_EQ(cnc_wrwkcdshft(h, 19, ws), 2);
    e.clearReceived();
    ASSERT_EQ(cnc_wrwkcdshft(h, 20, ws), 0);
    // The request carries 8 slots of 8 bytes although the caller gave 4 values, and the missing
    // ones go out as zero.
    EXPECT_EQ(sent().at(0).data.size(), 8u * kSlots);
    EXPECT_EQ(m.workShift(1, 0), (std::vector<std::int32_t>{5, 6, 7, 8, 0, 0, 0, 0}));
    ws->axis = 2;
    ASSERT_EQ(cnc_wrwkcdsfms(h, 8, ws), 0);
    // The axis counts from 1 and the model's list from 0, so axis 2 is found at index 1. A single
    // axis takes the first value of the record, here 5.
    EXPECT_EQ(m.workShift(1, 1)[1], 5);
}

TEST_F(OffsetTest, BtofsTypeMinus2NeedsTwoValuesPerNumber) {
    start(kT);
    m.defineValues(OffsetModel::Btofs, 1, -2, 1, 100, 2);
    // 8 + 5 x 2 x 4 = 48.
    Guarded g(48);
    EXPECT_EQ(cnc_rdbtofsr(h, 1, -2, 5, 47, g.as<TelmaBtofsRange>()), 2);
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(cnc_rdbtofsr(h, 1, -2, 5, 48, g.as<TelmaBtofsRange>()), 0);
    EXPECT_EQ(g.i32(44), 5000 + 20 + 1);
    EXPECT_TRUE(g.intact());

    e.clearReceived();
    Guarded all(8 + 4 * 2 * 120);
    ASSERT_EQ(cnc_rdbtofsr(h, 1, -2, 120, static_cast<short>(all.n), all.as<TelmaBtofsRange>()), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 2u);   // 89 numbers, then the rest; the table ends at 100
    // 89 numbers of two 8-byte items make 1424 bytes, and 90 would make 1440.
    EXPECT_EQ(s[0].cmd, 124);
    EXPECT_EQ(s[0].a2, 89);
    EXPECT_EQ(s[1].a1, 90);
    EXPECT_EQ(s[1].a2, 120);
    EXPECT_EQ(all.i32(8 + 4 * 199), 100000 + 20 + 1);
    EXPECT_EQ(all.buf[8 + 4 * 200], 0xA5);
    // Unlike the zero offsets, this read leaves the end at the requested 120 although the table
    // stops at 100. The caller cannot tell from the record where the values end.
    EXPECT_EQ(all.i16(4), 120);
    EXPECT_TRUE(all.intact());

    // Writes: 1420 / 16 = 88 numbers per request.
    std::vector<std::int32_t> rec(2 + 2 * 100);
    // The signed values lie two per number behind the 8-byte head, so number 100 owns the last
    // pair, 198 and 199.
    auto* r = reinterpret_cast<TelmaBtofsRange*>(rec.data());
    r->start = 1, r->type = -2, r->end = 100;
    for (int i = 0; i < 200; ++i) rec[2 + static_cast<size_t>(i)] = i;
    e.clearReceived();
    ASSERT_EQ(cnc_wrbtofsr(h, static_cast<short>(4 * rec.size()), r), 0);
    s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].a2, 88);
    EXPECT_EQ(s[0].data.size(), 88u * 16);
    EXPECT_EQ(m.values(OffsetModel::Btofs, 1, -2, 100)[1], 199);
}

TEST_F(OffsetTest, ActiveFixtureOffsetIsBoundedByThePathAxes) {
    start(kT, 3);
    Guarded g(sizeof(TelmaActiveFixOffset));
    ASSERT_EQ(cnc_rdactfixofs(h, -1, g.as<TelmaActiveFixOffset>()), 0);
    EXPECT_EQ(g.i16(0), 0x36);
    EXPECT_EQ(g.i16(2), -1);
    EXPECT_EQ(g.i32(12), 502);
    // 4 bytes of head and 3 values of 4 bytes end at 16, so the five items for the slots beyond
    // the path must not be stored.
    EXPECT_EQ(g.buf[16], 0xA5);   // eight items, three axes
    EXPECT_TRUE(g.intact());

    // A reply without a whole item stores no value.
    e.pushCommandReply(297, emu::Resp{0, 0, 0, 1, emu::Be().u32(3).u32(1).b, {}});
    Guarded t(sizeof(TelmaActiveFixOffset));
    ASSERT_EQ(cnc_rdactfixofs(h, 2, t.as<TelmaActiveFixOffset>()), 0);
    // The head is filled even though no value follows.
    EXPECT_EQ(t.i16(0), 3);
    EXPECT_EQ(t.buf[4], 0xA5);
    // Far more items than axes.
    emu::Be many;
    many.u32(1);
    // The head word and 100 items would overrun the record many times if the item count of the
    // reply set the limit.
    for (int i = 0; i < 100; ++i) many.i32(i).u16(0).u16(0xFFFF);
    e.pushCommandReply(297, emu::Resp{0, 0, 0, 1, many.b, {}});
    Guarded u(sizeof(TelmaActiveFixOffset));
    ASSERT_EQ(cnc_rdactfixofs(h, -1, u.as<TelmaActiveFixOffset>()), 0);
    // Item 2 is the third and last one kept, because the path's 3 axes bound the copy.
    EXPECT_EQ(u.i32(12), 2);
    EXPECT_EQ(u.buf[16], 0xA5);
    EXPECT_TRUE(u.intact());
}

}  // namespace
