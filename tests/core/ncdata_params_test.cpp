// Parameters, setting data and diagnosis data against the controller model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "model_ncdata.h"
#include "core/unexported.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using emu::NcDataModel;

namespace {

enum class Layout { New, Old, Class2 };   // protocol 3; below 3 (flag bit 4); below 3, class 2 (bit 5)

// This count has to match in three places: the profile's maxAxes, the width given to NcDataModel,
// and the slots rangeReply writes by hand. An entry is an 8-byte header plus the slots, so 8 + 8 *
// 8 = 72 bytes with 8-byte items and 8 + 4 * 8 = 40 with 4-byte items.
constexpr int kSlots = 8;

// Old and Class2 share version 2 and differ just in cls, so a test that tells them apart is
// testing the class and not the protocol number. The path has three axes and two spindles, which
// is why per-axis reads below return three items and spindle reads two.
emu::Profile profileOf(Layout l, const std::string& machine = " M") {
    emu::Profile p;
    p.version = l == Layout::New ? 3 : 2;
    p.cls = l == Layout::Class2 ? 2 : 1;
    p.maxAxes = kSlots;
    p.maxSpindles = 2;
    p.paths[0].axes = 3;
    p.paths[0].spindles = 2;
    p.paths[0].machineType = machine;
    return p;
}

// Each value becomes one item with zero decimals. Tests that need another data type overwrite
// dataType on the returned entry.
NcDataModel::Entry twoWord(std::vector<std::int32_t> v, bool perAxis = false) {
    NcDataModel::Entry e;
    e.perAxis = perAxis;
    e.dataType = 3;
    for (auto x : v) e.items.push_back({x, 0});
    return e;
}

// A caller record followed by guard bytes.
struct Guarded {
    static constexpr std::uint8_t kPattern = 0xA5;
    // The record area is filled with the pattern as well as the 64 bytes behind it, so a field the
    // call leaves alone reads as 0xA5 and not as a plausible zero.
    explicit Guarded(size_t size) : n(size), buf(size + 64, kPattern) {}
    template <class T> T* as() { return reinterpret_cast<T*>(buf.data()); }
    // Scanning starts at n, the size the test promised to the call; changes inside the record
    // itself do not count.
    bool guardIntact() const {
        for (size_t i = n; i < buf.size(); ++i)
            if (buf[i] != kPattern) return false;
        return true;
    }
    // Copying with memcpy lets a test read a field at any byte offset without alignment trouble.
    // The offset is not checked against the buffer, so the caller must keep it in range.
    std::int16_t i16(size_t at) const { std::int16_t v; std::memcpy(&v, &buf[at], 2); return v; }
    std::int32_t i32(size_t at) const { std::int32_t v; std::memcpy(&v, &buf[at], 4); return v; }
    size_t n;
    std::vector<std::uint8_t> buf;
};

// The reply carries a result code and no data, standing for a controller that rejects the command.
emu::Resp refuse(std::int16_t code) {
    emu::Resp r;
    r.result = code;
    return r;
}

class ParamTest : public CoreTest {
protected:
    // The profile has to be in place before open, so that the handle is made against the
    // controller form under test.
    unsigned short start(Layout l, const std::string& machine = " M") {
        e.setProfile(profileOf(l, machine));
        h = open(e);
        return h;
    }
    // Blocks of the requests on the second channel, in order.
    std::vector<std::vector<emu::ReqBlock>> requests() const {
        // One inner vector is kept per request, so the outer size counts exchanges and the inner
        // size counts the blocks packed into one of them. Requests that begin with command 24 or
        // 140 are dropped, which keeps them out of the expected counts.
        std::vector<std::vector<emu::ReqBlock>> v;
        for (auto& r : e.received())
            if (r.type == 0x21 && r.channel == 2 && !r.blocks.empty() && r.blocks[0].cmd != 24 && r.blocks[0].cmd != 140)
                v.push_back(r.blocks);
        return v;
    }
    emu::Emulator e;
    // The model is built from e, and members are initialised in declaration order, so it must stay
    // declared after the emulator.
    NcDataModel m{e, kSlots};
    unsigned short h = 0;
};

// Each form gets its own emulator and model, runs the same five calls, and then has its complete
// command sequence compared. For New that is 141, 144, 147, 16, 160, 142.
TEST_F(ParamTest, CommandsFollowFlagBitsFourAndFive) {
    struct Case { Layout l; std::uint16_t read, set, diag, info, write; };
    for (Case c : {Case{Layout::New, 141, 144, 147, 16, 142}, Case{Layout::Old, 14, 41, 48, 16, 15},
                   Case{Layout::Class2, 141, 144, 147, 143, 142}}) {
        emu::Emulator em;
        NcDataModel model(em, kSlots);
        em.setProfile(profileOf(c.l));
        model.setEntry(1, NcDataModel::Param, 6711, twoWord({7}));
        model.setEntry(1, NcDataModel::Setting, 2, twoWord({8}));
        model.setEntry(1, NcDataModel::Diag, 300, twoWord({9}));
        unsigned short hh = open(em);
        TelmaParam p{};
        EXPECT_EQ(cnc_rdparam(hh, 6711, 0, 8, &p), 0);
        EXPECT_EQ(p.u.twoWordValue, 7);
        EXPECT_EQ(cnc_rdset(hh, 2, 0, 8, &p), 0);
        EXPECT_EQ(cnc_diagnoss(hh, 300, 0, 8, &p), 0);
        // Six header bytes and one four-byte entry, since information is asked for a single
        // number.
        Guarded info(6 + 4);
        EXPECT_EQ(cnc_rdparainfo(hh, 6711, 1, info.as<TelmaParaInfo>()), 0);
        p.number = 6711;
        // Class 2 is expected to write without asking for information first, so the record itself
        // must carry the data type: 3 in the high byte gives 0x0300. The other two forms leave it
        // at 0 and look the type up.
        p.type = static_cast<std::int16_t>(c.l == Layout::Class2 ? 0x0300 : 0);
        p.u.twoWordValue = 11;
        EXPECT_EQ(cnc_wrparam(hh, 8, &p), 0);
        std::vector<std::uint16_t> cmds;
        for (auto& r : em.received())
            if (r.type == 0x21 && r.channel == 2)
                for (auto& b : r.blocks)
                    if (b.cmd != 24 && b.cmd != 140) cmds.push_back(b.cmd);
        std::vector<std::uint16_t> want = {c.read, c.set, c.diag, c.info};
        if (c.l == Layout::Old) want.push_back(16);          // the writer asks the type first
        if (c.l == Layout::New) want.push_back(160);
        want.push_back(c.write);
        EXPECT_EQ(cmds, want) << int(c.l);
        EXPECT_EQ(model.entry(1, NcDataModel::Param, 6711).items[0].value, 11);
        // Handles and sockets are held outside this loop, so they are let go here, before the
        // emulator they are connected to is destroyed at the end of the pass.
        core::theHandleMgr().releaseAll();
        core::theSocketMgr().closeAll();
    }
}

// The items hold 1 to 8, so the last value returned equals the number of items. That lets one
// formula check the count for every case.
TEST_F(ParamTest, SpindleRuleChoosesTheItemCount) {
    start(Layout::New);
    m.setEntry(1, NcDataModel::Param, 4100, twoWord({1, 2, 3, 4, 5, 6, 7, 8}, true));
    auto spindle = twoWord({1, 2, 3, 4, 5, 6, 7, 8}, true);
    // 4850 and 4851 are stored alike except for this flag, so their different counts, two spindles
    // against three axes, can come from nothing else.
    spindle.spindle = true;
    m.setEntry(1, NcDataModel::Param, 4850, spindle);
    m.setEntry(1, NcDataModel::Param, 4851, twoWord({1, 2, 3, 4, 5, 6, 7, 8}, true));
    m.setEntry(1, NcDataModel::Param, 5000, twoWord({1, 2, 3, 4, 5, 6, 7, 8}, true));

    struct Case { short number; short exactLength; size_t requests; };
    // 4100 and 5000 are settled by the number alone, with one request. 4850 and 4851 need an
    // information request before the read, hence two.
    for (Case c : {Case{4100, 4 + 2 * 4, 1}, Case{4850, 4 + 2 * 4, 2}, Case{4851, 4 + 3 * 4, 2},
                   Case{5000, 4 + 3 * 4, 1}}) {
        e.clearReceived();
        Guarded g(static_cast<size_t>(c.exactLength));
        ASSERT_EQ(cnc_rdparam(h, c.number, 0, c.exactLength, g.as<TelmaParam>()), 0) << c.number;
        EXPECT_TRUE(g.guardIntact()) << c.number;
        // For length 12 the count is (12 - 4) / 4 = 2, the offset is 4 + 4 * 1 = 8, and the value
        // there must be 2.
        EXPECT_EQ(g.i32(4 + 4 * ((c.exactLength - 4) / 4 - 1)), (c.exactLength - 4) / 4) << c.number;
        auto rq = requests();
        ASSERT_EQ(rq.size(), c.requests) << c.number;
        if (c.requests == 2) {
            EXPECT_EQ(rq[0][0].cmd, 160);
            EXPECT_EQ(rq[0][0].a1, c.number);
            EXPECT_EQ(rq[0][0].a2, 1);
        }
    }

    // An information reply of the wrong size refuses the read.
    e.pushCommandReply(160, emu::Resp{});
    TelmaParam p{};
    EXPECT_EQ(cnc_rdparam(h, 4850, 0, sizeof p, &p), 3);
    EXPECT_TRUE(ringlog::contains("Error: cnc_rdparainfo(" + std::to_string(h) + ") in cnc_rdparam"));
}

// Three axes need 4 + 3 * 4 = 16 bytes, so 15 is one short. The single recorded request shows that
// the length is judged against the reply and not beforehand.
TEST_F(ParamTest, LengthIsCheckedAfterTheExchangeAndNeverWrittenPast) {
    start(Layout::Old);
    m.setEntry(1, NcDataModel::Param, 1851, twoWord({10, 20, 30}, true));
    Guarded g(15);
    EXPECT_EQ(cnc_rdparam(h, 1851, 0, 15, g.as<TelmaParam>()), 2);
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_TRUE(g.guardIntact());
    EXPECT_TRUE(ringlog::contains("inter_rdparam(" + std::to_string(h) + " 1851 0 15 "));

    Guarded ok(16);
    ASSERT_EQ(cnc_rdparam(h, 1851, 0, 16, ok.as<TelmaParam>()), 0);
    EXPECT_TRUE(ok.guardIntact());
    EXPECT_EQ(ok.i16(0), 1851);
    // A per-axis entry comes back with 0x8000 in the type field; the stored data type 3 does not
    // show in it.
    EXPECT_EQ(static_cast<std::uint16_t>(ok.i16(2)), 0x8000);
    EXPECT_EQ(ok.i32(12), 30);

    // Three bytes cannot even hold the number and type that start the record, and this gives the
    // same code 2 as a length that is short of data.
    EXPECT_EQ(cnc_rdparam(h, 1851, 0, 3, ok.as<TelmaParam>()), 2);
    EXPECT_EQ(cnc_rdparam(h, 1234, 0, 16, ok.as<TelmaParam>()), 3);   // no such number: the controller's 3
}

// Stored types 3 and 4 both come back as a single byte, so 0x1FF is cut to 0xFF and 0x2FE to 0xFE.
// Type 5 is a real and type 1 a word. The lengths follow from that: 4 + 1 = 5, 4 + 8 = 12 and 4 +
// 2 = 6.
TEST_F(ParamTest, DiagnosisTypesAreRecoded) {
    start(Layout::Class2);
    NcDataModel::Entry b3 = twoWord({0x1FF}), b4 = twoWord({0x2FE}), real;
    b3.dataType = 3;
    b4.dataType = 4;
    real.dataType = 5;
    real.items = {{12345, 3}};
    NcDataModel::Entry word = twoWord({-2});
    word.dataType = 1;
    m.setEntry(1, NcDataModel::Diag, 10, b3);
    m.setEntry(1, NcDataModel::Diag, 11, b4);
    m.setEntry(1, NcDataModel::Diag, 12, real);
    m.setEntry(1, NcDataModel::Diag, 13, word);
    TelmaParam p{};
    ASSERT_EQ(cnc_diagnoss(h, 10, 0, 5, &p), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(p.u.byteValue), 0xFF);
    EXPECT_EQ(static_cast<std::uint16_t>(p.type), 0x0300);   // packed: data type in the high byte
    ASSERT_EQ(cnc_diagnoss(h, 11, 0, 5, &p), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(p.u.byteValue), 0xFE);
    ASSERT_EQ(cnc_diagnoss(h, 12, 0, 12, &p), 0);
    EXPECT_EQ(p.u.realValue.value, 12345);
    EXPECT_EQ(p.u.realValue.decimals, 3);
    // A real takes eight bytes after the four-byte head, so 11 is refused where 12 was accepted.
    EXPECT_EQ(cnc_diagnoss(h, 12, 0, 11, &p), 2);
    ASSERT_EQ(cnc_diagnoss(h, 13, 0, 6, &p), 0);
    EXPECT_EQ(p.u.wordValue, -2);
}

// A range reply of n entries from first, each of the wide layout.
emu::Resp rangeReply(std::int32_t first, int n, int step = 1) {
    // An entry is the number, two 16-bit words and then eight slots of eight bytes. Slot 0 repeats
    // the number as its value, so a test can tell from the data which entry it came from; step
    // leaves gaps between the numbers.
    emu::Be be;
    for (int i = 0; i < n; ++i) {
        be.i32(first + i * step).u16(0).u16(3);
        for (int s = 0; s < kSlots; ++s) be.i32(s == 0 ? first + i * step : 0).u16(0).u16(0xFFFF);
    }
    emu::Resp r;
    r.data = be.b;
    return r;
}

// The controller may return fewer entries than the range holds, so the reader asks again from the
// last number received plus one: 105 leads to 106, and 110 to 111. The upper bound sent stays the
// caller's 200.
TEST_F(ParamTest, RangeReadEndsOnALaterThreeAndContinuesAfterTheLastNumber) {
    start(Layout::New);
    e.pushCommandReply(141, rangeReply(100, 2, 5));   // 100, 105
    e.pushCommandReply(141, rangeReply(110, 1));
    e.pushCommandReply(141, refuse(3));
    Guarded g(64);
    short first = 100, last = 200, length = 64;
    ASSERT_EQ(cnc_rdparar(h, &first, 0, &last, &length, g.as<TelmaParam>()), 0);
    // Three records of 4 + 4 bytes. The second starts at offset 8, and the value of the third sits
    // at 2 * 8 + 4 = 20.
    EXPECT_EQ(length, 24);
    EXPECT_EQ(first, 100);
    // The bounds are in-out arguments: last comes back as the highest number actually read, not
    // the 200 passed in.
    EXPECT_EQ(last, 110);
    EXPECT_EQ(g.i16(8), 105);
    EXPECT_EQ(g.i32(20), 110);
    auto rq = requests();
    ASSERT_EQ(rq.size(), 3u);
    EXPECT_EQ(rq[1][0].a1, 106);
    EXPECT_EQ(rq[2][0].a1, 111);
    EXPECT_EQ(rq[2][0].a2, 200);

    // Three on the first request fails; two is decoded as success.
    e.pushCommandReply(141, refuse(3));
    EXPECT_EQ(cnc_rdparar(h, &first, 0, &last, &length, g.as<TelmaParam>()), 3);
    auto two = rangeReply(7, 1);
    two.result = 2;
    e.pushCommandReply(141, two);
    e.pushCommandReply(141, emu::Resp{});   // no entries: the end
    // Earlier calls have written to these three arguments, so they are set again before use.
    first = 7, last = 9, length = 64;
    ASSERT_EQ(cnc_rdparar(h, &first, 0, &last, &length, g.as<TelmaParam>()), 0);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(last, 7);

    // A range whose start lies above its end is answered with 3, the same code as a missing
    // number.
    first = 9, last = 8;
    EXPECT_EQ(cnc_rdparar(h, &first, 0, &last, &length, g.as<TelmaParam>()), 3);
}

TEST_F(ParamTest, RangeReadNeverPassesTheCallerLengthNorLoopsOnNumbersGoingBack) {
    start(Layout::New);
    e.pushCommandReply(141, rangeReply(1, 3));
    // The reply holds three records of 8 bytes, 24 in total, so the third does not fit into 20.
    Guarded g(20);
    short first = 1, last = 9, length = 20;
    EXPECT_EQ(cnc_rdparar(h, &first, 0, &last, &length, g.as<TelmaParam>()), 2);
    EXPECT_TRUE(g.guardIntact());

    // Every reply brings number 1 again: the second one does not advance, and ends the read.
    e.clearReceived();
    // A standing handler is used here instead of queued replies, so a reader that failed to stop
    // would keep getting answers and the request count would show it.
    e.onCommand(141, [](const emu::ReqBlock&) { return rangeReply(1, 1); });
    Guarded g2(64);
    first = 1, last = 9, length = 64;
    ASSERT_EQ(cnc_rdparar(h, &first, 0, &last, &length, g2.as<TelmaParam>()), 0);
    EXPECT_EQ(requests().size(), 2u);
    // The repeated record is still stored before the read stops, which makes 2 * 8 = 16 bytes.
    EXPECT_EQ(length, 16);
    EXPECT_TRUE(g2.guardIntact());
}

// Each number costs two blocks, information and then data, so 22 numbers make 44 blocks and the
// remaining three make 6.
TEST_F(ParamTest, ListReadSplitsThePduAndMarksMissingNumbers) {
    start(Layout::New);   // 2908 / (8 * 8 + 68) = 22 numbers per PDU
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < 25; ++i) {
        numbers.push_back(1000 + i);
        // Number 1001 is left undefined. The call still succeeds, and just that record is marked,
        // with type -1, while its neighbours keep their places.
        if (i != 1) m.setEntry(1, NcDataModel::Param, 1000 + i, twoWord({i, i + 1}, true));
    }
    std::vector<TelmaParamExt> out(25);
    ASSERT_EQ(cnc_rdparam_ext(h, numbers.data(), 25, out.data()), 0);
    auto rq = requests();
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_EQ(rq[0].size(), 44u);
    EXPECT_EQ(rq[1].size(), 6u);
    EXPECT_EQ(rq[0][0].cmd, 160);
    EXPECT_EQ(rq[0][1].cmd, 141);
    EXPECT_EQ(rq[0][1].a3, -1);
    EXPECT_EQ(out[1].number, 1001);
    EXPECT_EQ(out[1].type, -1);
    EXPECT_EQ(out[2].type, 3);
    EXPECT_EQ(out[2].attributes[0], 1u);   // per axis: 2 * w1 - 1
    EXPECT_EQ(out[24].data[1].value, 25);
}

TEST_F(ParamTest, ListReadOnOldLayoutsUsesTheirBatchesAndAttributes) {
    start(Layout::Old);   // 1448 / (4 * 8 + 56) = 16 per PDU
    // The same number 17 times is allowed: duplicates are not merged, and each one gets its own
    // pair of blocks and its own record.
    std::vector<std::int32_t> numbers(17, 5);
    auto en = twoWord({42});
    // Traced: 0x10C >> 7 is 2 and 0x10C >> 2 is 67, which is odd, giving 2 + 1 = 3. 0x10C >> 3 is
    // 33, and 33 & 31 is 1.
    en.infoType = 0x10C;   // attribute 1 = ((t >> 7) & 2) + ((t >> 2) & 1) = 3, attribute 2 = (t >> 3) & 31 = 1
    m.setEntry(1, NcDataModel::Param, 5, en);
    std::vector<TelmaParamExt> out(17);
    ASSERT_EQ(cnc_rdparam_ext(h, numbers.data(), 17, out.data()), 0);
    auto rq = requests();
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_EQ(rq[0].size(), 32u);
    EXPECT_EQ(rq[0][0].cmd, 16);
    EXPECT_EQ(rq[0][1].cmd, 14);
    // Record 16 is the one filled from the second request, so this also checks that results
    // continue at the right index after a batch ends.
    EXPECT_EQ(out[16].attributes[0], 3u);
    EXPECT_EQ(out[16].attributes[1], 1u);
    EXPECT_EQ(out[16].data[0].value, 42);
    EXPECT_EQ(out[16].data[0].decimals, 0);
}

// 200 numbers are asked as 178 and then 22, the second batch starting at 179. The extended form
// fits 71 per request, so 100 becomes 71 and 29.
TEST_F(ParamTest, InformationInBatchesOf178And71) {
    start(Layout::New);
    for (int n = 1; n <= 300; ++n) m.setEntry(1, NcDataModel::Param, n, twoWord({n}));
    Guarded g(6 + 4 * 200);
    ASSERT_EQ(cnc_rdparainfo(h, 1, 200, g.as<TelmaParaInfo>()), 0);
    auto rq = requests();
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_EQ(rq[0][0].a2, 178);
    EXPECT_EQ(rq[1][0].a1, 179);
    EXPECT_EQ(rq[1][0].a2, 22);
    auto* info = g.as<TelmaParaInfo>();
    EXPECT_EQ(info->count, 200);
    EXPECT_EQ(info->nextNumber, 201);
    EXPECT_TRUE(g.guardIntact());

    // A first reply shorter than asked is the end.
    e.clearReceived();
    Guarded few(6 + 4 * 200);
    ASSERT_EQ(cnc_rdparainfo(h, 250, 200, few.as<TelmaParaInfo>()), 0);
    EXPECT_EQ(requests().size(), 1u);
    // Numbers 250 to 300 exist, which is 51 entries. That is below the 178 asked in the first
    // batch, so no second request follows.
    EXPECT_EQ(few.as<TelmaParaInfo>()->count, 51);
    EXPECT_EQ(few.as<TelmaParaInfo>()->previousNumber, 249);

    // A reply with more entries than asked stores only those asked for.
    emu::Be be;
    be.i32(0).i32(50);
    for (int i = 0; i < 10; ++i) be.i32(i + 1).u32(3);
    emu::Resp big;
    big.data = be.b;
    e.pushCommandReply(16, big);
    // There is room for two entries while the reply brings ten; storing them all would run into
    // the guard bytes.
    Guarded two(6 + 4 * 2);
    ASSERT_EQ(cnc_rdparainfo(h, 1, 2, two.as<TelmaParaInfo>()), 0);
    EXPECT_EQ(two.as<TelmaParaInfo>()->count, 2);
    EXPECT_TRUE(two.guardIntact());
    EXPECT_EQ(cnc_rdparainfo(h, 1, 0, two.as<TelmaParaInfo>()), 2);

    e.clearReceived();
    std::vector<TelmaParaInfo2> recs(100);
    short count = 100, prev = 0, next = 0;
    ASSERT_EQ(cnc_rdparainfo3(h, 1, &count, &prev, &next, recs.data()), 0);
    rq = requests();
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_EQ(rq[0][0].cmd, 160);
    EXPECT_EQ(rq[0][0].a2, 71);
    // This entry point sends 1 in a5, which sets its requests apart from those of cnc_rdparainfo2.
    EXPECT_EQ(rq[0][0].a5, 1);
    EXPECT_EQ(rq[1][0].a2, 29);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(next, 101);
    EXPECT_EQ(recs[99].number, 100);
    EXPECT_EQ(recs[99].attributes[0], 3);
    count = 0;
    EXPECT_EQ(cnc_rdparainfo3(h, 1, &count, &prev, &next, recs.data()), 2);
    // The refused call is logged under the name of the worker, not under the entry point that was
    // called.
    EXPECT_TRUE(ringlog::contains("inter_rdparainfo2("));
}

// Replies are queued by hand, so the type conversion is tested on exact raw bits. The result is
// read at offset 8: six header bytes plus the two-byte number of the first entry.
TEST_F(ParamTest, InformationTypesOfClass2Controllers) {
    start(Layout::Class2);
    emu::Be be;
    be.i32(0).i32(9);
    be.i32(1).u32(0x0F);    // 143: ((t >> 1) & 0x1FC) + ((t & 7) << 9) = 4 + 0xE00
    emu::Resp r;
    r.data = be.b;
    e.pushCommandReply(143, r);
    Guarded g(10);
    ASSERT_EQ(cnc_rdparainfo(h, 1, 1, g.as<TelmaParaInfo>()), 0);
    EXPECT_EQ(static_cast<std::uint16_t>(g.i16(8)), 0xE04);

    emu::Be d;
    d.i32(0).i32(9);
    d.i32(1).u32(0x314);    // 148: d = 4 -> 5; (0x300) + ((16 + 10) * 8) | 4
    r.data = d.b;
    e.pushCommandReply(148, r);
    ASSERT_EQ(cnc_rddiaginfo(h, 1, 1, g.as<TelmaParaInfo>()), 0);
    // The raw 0x314 becomes 768 + 208 + 4 = 980, or 0x3D4.
    EXPECT_EQ(static_cast<std::uint16_t>(g.i16(8)), 0x300 + 26 * 8 + 4);
}

TEST_F(ParamTest, NumberRange) {
    start(Layout::New);
    // Both bounds exceed 16 bits on purpose: the low halves of 0x10001 and 0x2FFFF are 1 and
    // 0xFFFF, and those are what the caller gets.
    m.setNumberRange(NcDataModel::Setting, 0x10001, 0x2FFFF, 7);
    TelmaParaNum n{};
    ASSERT_EQ(cnc_rdsetnum(h, &n), 0);
    EXPECT_EQ(n.firstNumber, 1);
    EXPECT_EQ(n.lastNumber, 0xFFFF);
    EXPECT_EQ(n.total, 7);
    EXPECT_EQ(cnc_rddiagnum(h, &n), 1);
}

TEST_F(ParamTest, WritersNeedTheExactLengthAndSendWireForms) {
    start(Layout::New);
    m.setEntry(1, NcDataModel::Param, 1851, twoWord({0, 0, 0}, true));
    NcDataModel::Entry real;
    real.dataType = 4;
    real.items = {{0, 0}};
    m.setEntry(1, NcDataModel::Param, 1420, real);

    TelmaParam p{};
    p.number = 1851;
    p.type = static_cast<std::int16_t>(0x8000);
    p.u.twoWordValues[0] = -1;
    p.u.twoWordValues[1] = 2;
    p.u.twoWordValues[2] = 3;
    EXPECT_EQ(cnc_wrparam(h, 15, &p), 2);
    // Unlike the reader, which needs at least enough room, the writer also refuses a length that
    // is too long.
    EXPECT_EQ(cnc_wrparam(h, 17, &p), 2);
    e.clearReceived();
    ASSERT_EQ(cnc_wrparam(h, 16, &p), 0);
    auto rq = requests();
    ASSERT_EQ(rq.size(), 2u);
    const auto& d = rq[1][0].data;
    // The write carries all eight slots although the path has three axes. Data for the axes ends
    // at 8 + 3 * 8 = 32, and the rest must be zero.
    ASSERT_EQ(d.size(), 8u + 8 * kSlots);
    EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 8, d.begin() + 16),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_TRUE(std::all_of(d.begin() + 32, d.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(m.entry(1, NcDataModel::Param, 1851).items[2].value, 3);

    p.number = 1420;
    p.type = 0;
    p.u.realValue = {12345, 3};
    ASSERT_EQ(cnc_wrparam(h, 12, &p), 0);
    // The data is copied because requests() returns a temporary; a reference into it would dangle
    // after this statement.
    const auto r = requests().back()[0].data;
    EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 8, r.begin() + 16),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x30, 0x39, 0x00, 0x0A, 0x00, 0x03}));
    EXPECT_EQ(m.entry(1, NcDataModel::Param, 1420).items[0].dec, 3);
    EXPECT_TRUE(ringlog::contains("inter_wrparam("));
}

// Records follow one another without an index, so the writer must derive each size from the type
// in the record's high byte: 3 is a two-word and 2 a word. A wrong size would misplace every later
// record.
TEST_F(ParamTest, RangeWriterWalksPackedRecords) {
    start(Layout::Old);   // 4-byte items, entries of 8 + 4 * 8 bytes
    m.setEntry(1, NcDataModel::Param, 10, twoWord({0}));
    NcDataModel::Entry word;
    word.dataType = 2;
    word.items = {{0, 0}};
    m.setEntry(1, NcDataModel::Param, 11, word);
    // Record 10: a 2-word (8 bytes); record 11: a word padded to 8 bytes.
    std::uint8_t buf[16] = {};
    std::int16_t w;
    std::int32_t l = 77;
    w = 10; std::memcpy(buf, &w, 2);
    w = 0x0300; std::memcpy(buf + 2, &w, 2);
    std::memcpy(buf + 4, &l, 4);
    w = 11; std::memcpy(buf + 8, &w, 2);
    w = 0x0200; std::memcpy(buf + 10, &w, 2);
    w = -5; std::memcpy(buf + 12, &w, 2);
    // 14 is 8 plus an unpadded 6. Padding counts for the last record too, so just 16 adds up.
    EXPECT_EQ(cnc_wrparas(h, 14, reinterpret_cast<TelmaParam*>(buf)), 2);
    EXPECT_EQ(requests().size(), 0u);   // nothing sent for a length that does not add up
    ASSERT_EQ(cnc_wrparas(h, 16, reinterpret_cast<TelmaParam*>(buf)), 0);
    auto rq = requests();
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0][0].cmd, 15);
    // Both entries travel in one block, each widened to the full eight slots: 2 * 40 = 80 bytes.
    EXPECT_EQ(rq[0][0].data.size(), 2u * (8 + 4 * kSlots));
    EXPECT_EQ(m.entry(1, NcDataModel::Param, 10).items[0].value, 77);
    EXPECT_EQ(m.entry(1, NcDataModel::Param, 11).items[0].value, -5);
}

}  // namespace
