// Three-dimensional interference check: the plain commands, the object records of both axis
// widths, the interference list filed by group or in order, the results that end or fail a
// read, and replies that would place data outside the caller's records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_state_chk3d.h"
#include "state_support.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

namespace {

using statetest::Guarded;

// An object record is a 4-byte word and ten shapes, each with a 64-byte head and one 24-byte slot
// per axis. With 32 axes a shape takes 64 + 768 = 832 bytes and the record 8324; with 48 it takes
// 1216 and 12164.
constexpr size_t recordBytes(int axes) { return 4 + 10 * (64 + 24 * static_cast<size_t>(axes)); }
constexpr size_t shapeAt(int axes, int k) { return 4 + static_cast<size_t>(k) * (64 + 24 * static_cast<size_t>(axes)); }
// Slots follow their shape's 64-byte head, whose last word, at offset 60, counts the slots filed.
// For 32 axes, slot 14 of shape 2 lies at 4 + 2 * 832 + 64 + 14 * 24 = 2068.
constexpr size_t slotAt(int axes, int k, int slot) { return shapeAt(axes, k) + 64 + 24 * static_cast<size_t>(slot); }

// Copies the bytes out rather than casting the pointer, so an offset need not be aligned. The
// value is read in host order, as a caller of the API would see it.
uint32_t u32At(const Guarded& g, size_t off) {
    uint32_t v;
    std::memcpy(&v, g.buf.data() + off, 4);
    return v;
}
uint16_t u16At(const Guarded& g, size_t off) {
    uint16_t v;
    std::memcpy(&v, g.buf.data() + off, 2);
    return v;
}

// Drives the 3D check calls against an emulated controller. A test sets the axis width through
// openAxes, fills the model with serve and interferences, makes the call, then looks at the
// guarded buffers and at the commands the emulator received.
class Interf3d : public CoreTest {
protected:
    // The profile goes in before the connection is opened, so that the handle belongs to a
    // controller with this axis count.
    unsigned short openAxes(uint16_t axes) {
        emu::Profile p;
        p.maxAxes = axes;
        e.setProfile(p);
        return open(e);
    }
    // Objects the model serves, S shapes and X entries each.
    void serve(uint16_t shapes, uint16_t entries, int axes, int objects, uint16_t more = 0) {
        auto g = m.lock();
        auto& s = m.state();
        s.shapeCount = shapes;
        s.axisCount = entries;
        s.more = more;
        s.objects.clear();
        for (int o = 0; o < objects; ++o)
            s.objects.push_back(emu::chk3dSample(static_cast<uint32_t>(o + 1), shapes, entries, axes));
    }
    // Bases run 100, 200, 300 in list order, so a stored word tells which entry it came from: word
    // 1 of the fourth entry is 401.
    void interferences(std::initializer_list<uint32_t> groups) {
        auto g = m.lock();
        m.state().interferences.clear();
        uint32_t base = 100;
        for (uint32_t grp : groups) {
            m.state().interferences.push_back(emu::chk3dInterference(grp, base));
            base += 100;
        }
    }
    // Counts command blocks over everything the emulator has received so far, not just the last
    // call. A test that has already sent the command must save the count and compare against it.
    size_t sent(uint16_t cmd) const {
        size_t n = 0;
        for (const auto& r : e.received())
            for (const auto& b : r.blocks) n += b.cmd == cmd ? 1 : 0;
        return n;
    }
    TelmaDetail detail() {
        TelmaDetail d{};
        cnc_getdtailerr(h, &d);
        return d;
    }
    emu::Emulator e;
    // Declared after the emulator because it is built on it; members are constructed in this order
    // and destroyed in reverse.
    emu::Chk3dModel m{e};
    unsigned short h = 0;
};

TEST_F(Interf3d, PlainCommandsCarryTheirValues) {
    h = openAxes(32);
    ASSERT_EQ(cnc_3dchk_start(h, -2, 7), 0);
    ASSERT_EQ(cnc_3dchk_start2(h), 0);
    ASSERT_EQ(cnc_3dchk_end(h), 0);
    int32_t stop[20];
    // The negative value at index 3 shows that the sign survives the trip; the other values all
    // differ, so a swapped or shifted entry would show.
    for (int i = 0; i < 20; ++i) stop[i] = i == 3 ? -5 : 1000 * i + 1;
    ASSERT_EQ(cnc_3dchk_mchn_stop(h, stop), 0);
    {
        auto g = m.lock();
        EXPECT_EQ(m.state().starts, 1);
        EXPECT_EQ(m.state().startFirst, -2);
        EXPECT_EQ(m.state().startSecond, 7);
        EXPECT_EQ(m.state().starts2, 1);
        EXPECT_EQ(m.state().ends, 1);
        EXPECT_EQ(m.state().stopValues, std::vector<int32_t>(stop, stop + 20));
    }
    // A queued reply takes the place of the model's own answer to command 612. The result and both
    // details must then appear in the log line in the order 5 3 4.
    e.pushCommandReply(612, emu::refusal(5, 3, 4));
    EXPECT_EQ(cnc_3dchk_end(h), 5);
    EXPECT_TRUE(ringlog::contains("cnc_3dchk_end(" + std::to_string(h) + "): 5 3 4"));
}

TEST_F(Interf3d, ProgramInformationZeroFillsWhatAShortReplyLacks) {
    h = openAxes(48);
    const int32_t values[4] = {1, -2, 3, 0x7FFFFFFF};
    {
        auto g = m.lock();
        m.state().programWord = 0xCAFE0001;
        m.state().programInfo.assign(250, 0x31);   // more than the record holds
    }
    Guarded info(242);
    uint32_t word = 0;
    ASSERT_EQ(cnc_3dchk_getprginfo(h, values, info.as<Chk3dProgramInfo>(), &word), 0);
    EXPECT_EQ(word, 0xCAFE0001u);
    EXPECT_EQ(info.buf[0], 0x31);
    EXPECT_EQ(info.buf[241], 0x31);
    EXPECT_TRUE(info.guardIntact());
    {
        auto g = m.lock();
        EXPECT_EQ(m.state().programAsked, std::vector<int32_t>(values, values + 4));
        m.state().programInfo.assign(10, 0x32);
    }
    // The same buffer is used again on purpose: bytes 10 to 241 still hold 0x31 from the first
    // call, so finding zeros there proves that the call cleared them.
    ASSERT_EQ(cnc_3dchk_getprginfo(h, values, info.as<Chk3dProgramInfo>(), &word), 0);
    EXPECT_EQ(info.buf[9], 0x32);
    for (size_t i = 10; i < 242; ++i) ASSERT_EQ(info.buf[i], 0) << i;
    EXPECT_TRUE(info.guardIntact());
}

// The axis width is the controller's maximum axis count; only 32 and 48 have a layout.
TEST_F(Interf3d, OtherAxisWidthsAreRefusedBeforeAnything) {
    for (uint16_t axes : {8, 31, 33, 64}) {
        SCOPED_TRACE(axes);
        h = openAxes(axes);
        Guarded obj(recordBytes(48));
        unsigned short counters[10] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
        EXPECT_EQ(cnc_3dchk_rddata(h, obj.data()), -7);
        // The missing interference array gives 2 even though the width is also wrong, so for this
        // call the pointer check comes before the width check.
        EXPECT_EQ(cnc_3dchk_rddata2(h, obj.data(), counters, nullptr), 2);
        Guarded found(10 * 2 * 60);
        EXPECT_EQ(cnc_3dchk_rddata2(h, obj.data(), counters, found.as<Chk3dInterference>()), -7);
        EXPECT_EQ(counters[9], 2) << "counters stay as they were";
        EXPECT_EQ(sent(608), 0u);
        EXPECT_TRUE(obj.untouched(0, obj.buf.size()));
        // Drops the handle so that the next width starts with a fresh connection.
        core::theHandleMgr().releaseAll();
    }
}

class Interf3dWidth : public Interf3d, public ::testing::WithParamInterface<int> {};

TEST_P(Interf3dWidth, ObjectsAreFiledInTheShapeAndSlotTheyName) {
    const int A = GetParam();
    h = openAxes(static_cast<uint16_t>(A));
    serve(3, 5, A, 1);
    {
        // Entry 4 would by default name shape 1 and slot 28. Moving it to shape 7 and the last
        // slot tests both limits: the reply describes three shapes, yet the record has room for
        // ten, so an entry may name a shape without a description.
        auto g = m.lock();
        m.state().objects[0].axes[4].slot = static_cast<uint16_t>(A - 1);   // the width's last slot
        m.state().objects[0].axes[4].shape = 7;                             // a shape past S
    }
    Guarded obj(recordBytes(A));
    ASSERT_EQ(cnc_3dchk_rddata(h, obj.data()), 0);
    auto rq = statetest::lastRequest(e);
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0].cmd, 608);
    EXPECT_EQ(rq[0].a1, 0);
    EXPECT_EQ(rq[0].a2, 1);
    EXPECT_EQ(sent(609), 0u);

    EXPECT_EQ(u32At(obj, 0), 3u);
    for (int k = 0; k < 3; ++k) {
        // The sample sets bit 6 in this word, so shape 0 of object 1 is served as 0x10040 and must
        // arrive as 0x10000.
        EXPECT_EQ(u32At(obj, shapeAt(A, k)), 0x10000u + k * 0x100u) << "bit 6 of word 0 cleared";
        EXPECT_EQ(u32At(obj, shapeAt(A, k) + 56), 1000u + k * 20 + 14);
    }
    // Entries 0..3 name shape j % 3 and slot 7j % A; entry 4 was moved above.
    EXPECT_EQ(u32At(obj, shapeAt(A, 0) + 60), 2u);   // entries 0 and 3
    EXPECT_EQ(u32At(obj, shapeAt(A, 1) + 60), 1u);
    EXPECT_EQ(u32At(obj, shapeAt(A, 2) + 60), 1u);
    EXPECT_EQ(u32At(obj, shapeAt(A, 7) + 60), 1u);
    EXPECT_EQ(u32At(obj, shapeAt(A, 9) + 60), 0u) << "every shape's count starts at 0";
    // Entry 2 names shape 2 % 3 = 2 and slot 7 * 2 = 14. Its nine values run from 1521 to 1529, so
    // the checks below pin the order and width of each field in the 24 bytes.
    const size_t s2 = slotAt(A, 2, 14);   // entry 2
    EXPECT_EQ(u16At(obj, s2 + 0), 1521);
    EXPECT_EQ(u16At(obj, s2 + 2), 1522);
    EXPECT_EQ(u32At(obj, s2 + 4), 1523u);
    EXPECT_EQ(u32At(obj, s2 + 8), 1524u);
    EXPECT_EQ(u16At(obj, s2 + 12), 1525);
    EXPECT_EQ(u16At(obj, s2 + 14), 1526);
    EXPECT_EQ(u32At(obj, s2 + 16), 1527u);
    EXPECT_EQ(u16At(obj, s2 + 20), 1528);
    EXPECT_EQ(u16At(obj, s2 + 22), 1529);
    EXPECT_EQ(u16At(obj, slotAt(A, 7, A - 1)), 1541);
    // Slots and shapes the reply does not name keep the caller's bytes.
    EXPECT_TRUE(obj.untouched(slotAt(A, 0, 1), slotAt(A, 0, 1) + 24));
    // The range ends at 60 because the slot count there is set to 0 even for a shape the reply
    // does not describe.
    EXPECT_TRUE(obj.untouched(shapeAt(A, 3), shapeAt(A, 3) + 60));
    EXPECT_TRUE(obj.guardIntact());
}

TEST_P(Interf3dWidth, ManyObjectsStopAtTheCallersCount) {
    const int A = GetParam();
    h = openAxes(static_cast<uint16_t>(A));
    serve(1, 2, A, 5);
    {
        auto g = m.lock();
        // Makes the model send all five objects although three are asked for, so the call itself
        // has to stop at the caller's count.
        m.state().ignoreAsked = true;
    }
    Guarded objs(3 * recordBytes(A));
    uint32_t count = 3;
    // 0xFFFF is -1 as a signed short and means that the interference list is not wanted, which is
    // why the list pointer may be null.
    unsigned short counter = 0xFFFF;
    ASSERT_EQ(cnc_3dchk_rddata4(h, &count, objs.data(), &counter, nullptr), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(statetest::lastRequest(e)[0].a1, 3);
    EXPECT_EQ(statetest::lastRequest(e)[0].a2, 3);
    // The third record starts with shape 0 of object 3, hence 0x30000: the object number sits in
    // the upper half of the word.
    EXPECT_EQ(u32At(objs, 2 * recordBytes(A) + shapeAt(A, 0)), 0x30000u);
    EXPECT_TRUE(objs.guardIntact());

    // Fewer than asked: the count says so and the records behind stay as they were.
    {
        auto g = m.lock();
        m.state().ignoreAsked = false;
        m.state().objects.resize(2);
    }
    Guarded more(4 * recordBytes(A));
    // The count is both input and output. The first call left 3 in it, so it has to be set again
    // before each call.
    count = 4;
    counter = 0xFFFF;
    ASSERT_EQ(cnc_3dchk_rddata4(h, &count, more.data(), &counter, nullptr), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(more.untouched(2 * recordBytes(A), 4 * recordBytes(A)));
    EXPECT_TRUE(more.guardIntact());
}

// Runs each width test with both record layouts, since shape and slot offsets depend on the axis
// count.
INSTANTIATE_TEST_SUITE_P(BothWidths, Interf3dWidth, ::testing::Values(32, 48));

TEST_F(Interf3d, CountsAndCountersAreCheckedFirst) {
    h = openAxes(32);
    Guarded obj(recordBytes(32));
    Guarded found(10 * 3 * 60);
    uint32_t count = 0;
    unsigned short one = 1;
    EXPECT_EQ(cnc_3dchk_rddata4(h, &count, obj.data(), &one, found.as<Chk3dInterferenceItem>()), 3);
    // As a signed 32-bit number this is negative. The result is 3 even with null counters and a
    // null list.
    count = 0x80000000u;
    EXPECT_EQ(cnc_3dchk_rddata3(h, &count, obj.data(), nullptr, nullptr), 3);
    // The ten counters give the room per group and must be equal and nonzero, because group g
    // starts at index g times that room. The last two rows differ from the rest in one place, at
    // the end and near the start.
    struct Case {
        unsigned short counters[10];
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{3, 3, 3, 3, 3, 3, 3, 3, 3, 2}},
        {{3, 4, 3, 3, 3, 3, 3, 3, 3, 3}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(cnc_3dchk_rddata2(h, obj.data(), c.counters, found.as<Chk3dInterference>()), 3);
        // A valid count makes sure that the refusal comes from the counters.
        count = 1;
        EXPECT_EQ(cnc_3dchk_rddata3(h, &count, obj.data(), c.counters, found.as<Chk3dInterference>()), 3);
    }
    EXPECT_EQ(cases[1].counters[9], 2) << "refused counters stay as they were";
    EXPECT_EQ(sent(608), 0u);
}

TEST_F(Interf3d, InterferencesAreFiledByGroup) {
    h = openAxes(32);
    serve(1, 1, 32, 1, 1);
    interferences({0, 3, 9, 3});
    Guarded obj(recordBytes(32));
    Guarded found(10 * 2 * 60);
    unsigned short counters[10] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    ASSERT_EQ(cnc_3dchk_rddata2(h, obj.data(), counters, found.as<Chk3dInterference>()), 0);
    auto rq = statetest::lastRequest(e);
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0].cmd, 609);
    EXPECT_EQ(rq[0].a1, 45);
    // On return the counters hold how many entries each group received: one for group 0, two for
    // group 3 and one for group 9.
    const unsigned short want[10] = {1, 0, 0, 2, 0, 0, 0, 0, 0, 1};
    for (int g = 0; g < 10; ++g) EXPECT_EQ(counters[g], want[g]) << g;
    // Entry 4 (base 400) is group 3's second: index 3 * 2 + 1.
    const size_t at = (3 * 2 + 1) * 60;
    EXPECT_EQ(u32At(found, at), 401u);        // word 1
    EXPECT_EQ(u32At(found, at + 40), 411u);   // word 11
    EXPECT_EQ(u32At(found, at + 44), 4u);     // the running number
    EXPECT_EQ(u32At(found, at + 48), 413u);   // word 13
    EXPECT_EQ(u32At(found, at + 56), 415u);
    // The number follows the order of the whole list, not of the group: group 9's single entry
    // came third.
    EXPECT_EQ(u32At(found, (9 * 2) * 60 + 44), 3u);
    EXPECT_TRUE(found.untouched(1 * 60, 2 * 60)) << "group 0's second place";
    EXPECT_TRUE(found.guardIntact());

    // A third entry for a group of two: refused with what came before filed.
    interferences({5, 5, 5});
    // The first call replaced the room with the counts found. Without this reset the counters
    // would be unequal and the call would end with 3.
    for (auto& c : counters) c = 2;
    Guarded full(10 * 2 * 60);
    EXPECT_EQ(cnc_3dchk_rddata2(h, obj.data(), counters, full.as<Chk3dInterference>()), 5);
    EXPECT_EQ(detail().detail1, 1);
    EXPECT_EQ(detail().detail2, 0);
    EXPECT_EQ(counters[5], 2);
    EXPECT_EQ(u32At(full, (5 * 2 + 1) * 60 + 44), 2u);
    EXPECT_TRUE(full.guardIntact());
}

TEST_F(Interf3d, InterferencesInOrderAndTheUnreadList) {
    h = openAxes(48);
    serve(2, 2, 48, 1, 1);
    interferences({4, 0});
    Guarded obj(recordBytes(48));
    Guarded list(3 * 64);
    uint32_t count = 1;
    unsigned short counter = 3;
    ASSERT_EQ(cnc_3dchk_rddata4(h, &count, obj.data(), &counter, list.as<Chk3dInterferenceItem>()), 0);
    EXPECT_EQ(counter, 2);
    // The records in list order are 64 bytes long and keep word 0, since the position no longer
    // tells the group. Group 4 is stored as 5 and group 0 as 1.
    EXPECT_EQ(u32At(list, 0), 5u) << "word 0 counted from 1";
    EXPECT_EQ(u32At(list, 4), 101u);
    EXPECT_EQ(u32At(list, 60), 115u);
    EXPECT_EQ(u32At(list, 64), 1u);
    EXPECT_TRUE(list.untouched(128, 192));

    // More than the limit: the limit's worth filed, then 5 (1, 0).
    interferences({1, 2, 3, 4});
    counter = 3;
    Guarded three(3 * 64);
    EXPECT_EQ(cnc_3dchk_rddata4(h, &count, obj.data(), &counter, three.as<Chk3dInterferenceItem>()), 5);
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(detail().detail1, 1);
    // The third and last place holds the entry of group 3, stored as 4; the fourth entry is
    // dropped.
    EXPECT_EQ(u32At(three, 128), 4u);
    EXPECT_TRUE(three.guardIntact());

    // A limit of -1 does not read the list; a first result 5 then fails the call.
    const size_t lists = sent(609);
    counter = 0xFFFF;
    EXPECT_EQ(cnc_3dchk_rddata4(h, &count, obj.data(), &counter, nullptr), 0);
    EXPECT_EQ(counter, 0);
    {
        auto g = m.lock();
        m.state().objectsResult = 5;
        m.state().objectsD1 = 7;
    }
    counter = 0xFFFF;
    count = 1;
    EXPECT_EQ(cnc_3dchk_rddata4(h, &count, obj.data(), &counter, nullptr), 5);
    EXPECT_EQ(detail().detail1, 7);
    EXPECT_EQ(sent(609), lists);
}

// A first result 5 is taken; variant 1 then succeeds, variants 2 and 3 fail once all is filed.
// The list's result 5 is taken unless its detail 1 is 1 or 2.
TEST_F(Interf3d, ResultsThatAreTakenAndResultsThatFail) {
    h = openAxes(32);
    // Each row sets the result of the object read, then the result and detail 1 of the list read.
    // The three rc columns are what cnc_3dchk_rddata2, rddata3 and rddata4 must return.
    struct Case {
        int16_t first, list;
        uint16_t listD1;
        short rc2, rc3, rc4;
        bool filed;   // the interference reached the caller's array
    } cases[] = {
        {0, 0, 0, 0, 0, 0, true},
        {5, 0, 0, 0, 5, 5, true},
        {0, 5, 0, 0, 0, 0, true},
        {0, 5, 3, 0, 0, 0, true},
        {0, 5, 1, 5, 5, 5, false},
        {0, 5, 2, 5, 5, 5, false},
        {0, 3, 0, 3, 3, 3, false},
        {3, 0, 0, 3, 3, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.list << " " << c.listD1);
        serve(1, 1, 32, 1, 1);
        interferences({2});
        {
            auto g = m.lock();
            m.state().objectsResult = c.first;
            m.state().listResult = c.list;
            m.state().listD1 = c.listD1;
        }
        Guarded obj(recordBytes(32));
        Guarded found(10 * 60);
        unsigned short counters[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(cnc_3dchk_rddata2(h, obj.data(), counters, found.as<Chk3dInterference>()), c.rc2);
        // On failure the counter is 0 and not the 1 passed in, even when the object read itself
        // failed and no list was available.
        EXPECT_EQ(counters[2], c.filed ? 1 : 0);
        for (auto& k : counters) k = 1;
        uint32_t count = 1;
        EXPECT_EQ(cnc_3dchk_rddata3(h, &count, obj.data(), counters, found.as<Chk3dInterference>()), c.rc3);
        EXPECT_EQ(counters[2], c.filed ? 1 : 0);
        if (c.first == 5) {
            // This has to be checked before the next call, which writes into the same buffer. The
            // call returned 5, yet the record is there.
            EXPECT_EQ(u32At(obj, shapeAt(32, 0)), 0x10040u) << "variant 2 keeps bit 6, and files first";
        }
        unsigned short counter = 1;
        Guarded item(64);
        count = 1;
        EXPECT_EQ(cnc_3dchk_rddata4(h, &count, obj.data(), &counter, item.as<Chk3dInterferenceItem>()), c.rc4);
        EXPECT_EQ(counter, c.filed ? 1 : 0);
        EXPECT_TRUE(found.guardIntact() && item.guardIntact() && obj.guardIntact());
        if (c.first == 3) {
            EXPECT_EQ(count, 1u);
        }
    }
}

// Replies that would place data outside the caller's records are malformed: nothing is filed.
TEST_F(Interf3d, RepliesThatWouldWriteOutOfRangeAreRefused) {
    h = openAxes(32);
    // Builds a reply from a head of four 16-bit numbers, the shape and entry counts first,
    // followed by zeros.
    auto head = [](uint16_t s, uint16_t x, size_t extra) {
        emu::Be b;
        b.u16(s).u16(x).u16(0).u16(0).zeros(extra);
        return emu::dataResp(b.b);
    };
    const std::vector<std::pair<std::string, emu::Resp>> objectReplies = {
        {"no object size", head(0, 0, 200)},
        {"eleven shapes", head(11, 0, 11 * 60)},
    };
    for (const auto& [what, resp] : objectReplies) {
        SCOPED_TRACE(what);
        e.pushCommandReply(608, resp);
        Guarded obj(recordBytes(32));
        EXPECT_EQ(cnc_3dchk_rddata(h, obj.data()), -17);
        EXPECT_TRUE(obj.untouched(0, obj.buf.size()));
    }
    struct Entry {
        const char* what;
        uint16_t shape, slot;
    } entries[] = {{"shape 10", 10, 0}, {"slot at the width", 0, 32}, {"shape and slot", 0xFFFF, 0xFFFF}};
    for (const auto& c : entries) {
        SCOPED_TRACE(c.what);
        serve(1, 3, 32, 2);
        {
            auto g = m.lock();
            // The bad entry is the last one of the second object. The first object is sound and
            // still must not be filed, so the whole reply has to be checked before anything is
            // written.
            m.state().objects[1].axes[2].shape = c.shape;
            m.state().objects[1].axes[2].slot = c.slot;
        }
        Guarded objs(2 * recordBytes(32));
        uint32_t count = 2;
        unsigned short counter = 0xFFFF;
        EXPECT_EQ(cnc_3dchk_rddata4(h, &count, objs.data(), &counter, nullptr), -17);
        EXPECT_EQ(count, 2u);
        EXPECT_TRUE(objs.untouched(0, objs.buf.size()));
    }
    // An interference of group 10 has no counter.
    serve(1, 1, 32, 1, 1);
    // Group 1 is valid and comes first, but the array stays untouched. Its counter still reads 0
    // instead of 4, so the counters are cleared even when the list is refused.
    interferences({1, 10});
    Guarded obj(recordBytes(32));
    Guarded found(10 * 4 * 60);
    unsigned short counters[10] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    EXPECT_EQ(cnc_3dchk_rddata2(h, obj.data(), counters, found.as<Chk3dInterference>()), -17);
    EXPECT_TRUE(found.untouched(0, found.buf.size()));
    EXPECT_EQ(counters[1], 0);
}

// Only whole objects and whole interferences are filed; an empty reply files none.
TEST_F(Interf3d, PartialEntriesAreNotFiled) {
    h = openAxes(32);
    serve(1, 1, 32, 2, 1);
    auto data = emu::chk3dObjectsData(1, 1, 1, {emu::chk3dSample(1, 1, 1, 32), emu::chk3dSample(2, 1, 1, 32)});
    // One byte short, the second object no longer counts as whole.
    data.resize(data.size() - 1);
    e.pushCommandReply(608, emu::dataResp(data));
    emu::Be list;
    for (uint32_t w : emu::chk3dInterference(0, 100)) list.u32(w);
    // An interference takes 64 bytes in the reply, so these 63 fall one short of a second one.
    list.zeros(63);
    e.pushCommandReply(609, emu::dataResp(list.b));
    Guarded objs(2 * recordBytes(32));
    Guarded found(2 * 64);
    uint32_t count = 2;
    unsigned short counter = 2;
    ASSERT_EQ(cnc_3dchk_rddata4(h, &count, objs.data(), &counter, found.as<Chk3dInterferenceItem>()), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(counter, 1);
    EXPECT_TRUE(objs.untouched(recordBytes(32), 2 * recordBytes(32)));
    EXPECT_TRUE(found.untouched(64, 128));

    e.pushCommandReply(608, emu::dataResp({}));
    count = 2;
    counter = 0xFFFF;
    ASSERT_EQ(cnc_3dchk_rddata4(h, &count, objs.data(), &counter, nullptr), 0);
    EXPECT_EQ(count, 0u);
}

}  // namespace
