// cnc_modal's type map onto its two workers, G-code bytes, aux entries, G-code texts and
// commanded values.
#include <gtest/gtest.h>

#include "core/unexported.h"
#include "state_ident_support.h"

using namespace statetest;
using namespace identtest;

namespace {
// Checks how one modal call is split between command 33 for G-code bytes and command 34 for aux
// entries, and how each reply is laid into the shared ModalRecord. The type alone picks the
// command and the number sent, and unsupported types end with result 3 before any exchange.
// Several tests queue a reply of their own to reach lengths the model does not produce. The last
// two tests cover the separate readers for G-code texts and commanded values, which treat a count
// that is too small differently.
class IdentModal : public IdentTest {};

// Gives the item number behind each aux position. Type 100 + i sends kAuxMap[i], so 110 sends 18,
// and in a read of all items entry i is filled from item kAuxMap[i]. The order must match the
// reader's own map, as the expected values are computed from it.
constexpr int kAuxMap[27] = {1, 3, 4, 5, 6, 10, 11, 21, 22, 20, 18, 19, 0, 2, 7, 8, 9, 16, 17, 23, 24, 25, 26, 27, 28, 12, 13};
}  // namespace

// The ranges shift differently: -5 and -4 send type + 2, -3 and -2 send type + 1, 200 to 299 send
// type - 100 and 300 to 399 send type - 200. Types 100 to 126 go through the aux map instead. The
// rows sit on both sides of each boundary.
TEST_F(IdentModal, EveryTypeRangeReachesItsWorkerOrFailsWithoutAnExchange) {
    unsigned short h = openWith();
    struct Case {
        short type;
        uint16_t cmd;   // 0: result 3, nothing sent
        int32_t sent;
    } cases[] = {
        {-32768, 0, 0}, {-6, 0, 0},   {-5, 33, -3},  {-4, 33, -2},  {-3, 34, -2},  {-2, 34, -1},
        {-1, 33, -1},   {0, 33, 0},   {5, 33, 5},    {100, 34, 1},  {110, 34, 18}, {126, 34, 13},
        {127, 0, 0},    {150, 0, 0},  {199, 0, 0},   {200, 34, 100}, {250, 34, 150}, {299, 34, 199},
        {300, 33, 100}, {350, 33, 150}, {399, 33, 199}, {400, 0, 0},  {32767, 0, 0},
    };
    for (const Case& c : cases) {
        ModalRecord m;
        std::memset(&m, 0xEE, sizeof m);
        const size_t before = requestCount(e);
        const short rc = cnc_modal(h, c.type, 7, &m);
        // Type and block are stored before the range is judged, so a failed call still changes the
        // first bytes of the caller's record.
        EXPECT_EQ(m.type, c.type) << "the head is written in every case";
        EXPECT_EQ(m.block, 7);
        if (c.cmd == 0) {
            EXPECT_EQ(rc, 3) << c.type;
            EXPECT_EQ(requestCount(e), before) << c.type;
            continue;
        }
        // Exactly one more request also rules out a first try through the other command.
        ASSERT_EQ(requestCount(e), before + 1) << c.type;
        auto req = lastRequest(e);
        EXPECT_EQ(req[0].cmd, c.cmd) << c.type;
        EXPECT_EQ(req[0].a1, c.sent) << c.type;
        EXPECT_EQ(req[0].a2, 7) << c.type;
    }
}

// Types outside every range are turned away before the handle is looked up. Types such as 150 do
// reach the aux worker, whose refusal has the same result code but leaves a log line.
TEST_F(IdentModal, OutOfRangeTypesTouchNeitherHandleNorLogNorStore) {
    unsigned short h = openWith();
    // This refusal puts detail 1 into the handle's error store, as a marker to see whether the
    // later calls overwrite it.
    e.pushCommandReply(33, refuse(5, 1, 2));
    ModalRecord m;
    EXPECT_EQ(cnc_modal(h, 0, 0, &m), 5);
    const int mark = ringlog::nextSlot();
    EXPECT_EQ(cnc_modal(h, 400, 0, &m), 3);
    EXPECT_EQ(cnc_modal(0x1234, -6, 0, &m), 3) << "not even the handle is looked at";
    EXPECT_EQ(ringlog::nextSlot(), mark) << "no line";
    TelmaDetail d{};
    cnc_getdtailerr(h, &d);
    EXPECT_EQ(d.detail1, 1) << "the store keeps the earlier failure";
    // The same unknown handle with a valid type gives -8, which shows that the range check comes
    // before the handle check for -6.
    EXPECT_EQ(cnc_modal(0x1234, 0, 0, &m), -8);

    // The aux worker's own range check runs in its frame: logged and stored under its name.
    EXPECT_EQ(cnc_modal(h, 150, 0, &m), 3);
    // The worker sees the type after the shift, 150 - 100 = 50, so its log line shows 50 and not
    // the caller's 150.
    EXPECT_TRUE(ringlog::contains(": cnc_amodal(" + std::to_string(h) + " 50 0 "));
    EXPECT_EQ(cnc_modal(h, 3, 0, nullptr), 2);
}

// Each 16-bit reply word becomes one byte: the low byte is the code, and a set high byte turns on
// the top bit. The word 0x0101 therefore reads as 0x81.
TEST_F(IdentModal, GCodeBytesMarkTheCodesTheBlockGives) {
    unsigned short h = openWith();
    ModalRecord m;
    std::memset(&m, 0xEE, sizeof m);
    ASSERT_EQ(cnc_modal(h, -1, 0, &m), 0);
    const uint8_t want[6] = {0x01, 0x91, 0x15, 0x28, 0x41, 0xC9};
    EXPECT_EQ(std::memcmp(m.u.gcode, want, 6), 0);
    EXPECT_EQ(m.u.gcode[6], 0xEE) << "one byte per reply word, no more";

    emu::Be be;
    // 300 words would give 300 bytes. The copy has to stop at the end of the record, while byte
    // 215 is still written.
    for (int i = 0; i < 300; ++i) be.u16(0x0101);
    e.pushCommandReply(33, reply(be.b));
    Guarded g(sizeof(ModalRecord));
    ASSERT_EQ(cnc_modal(h, -1, 0, g.as<ModalRecord>()), 0);
    EXPECT_TRUE(g.guardIntact());
    EXPECT_EQ(g.as<ModalRecord>()->u.gcode[215], 0x81);

    // One byte does not make a whole word, so the call succeeds and leaves the code bytes alone.
    e.pushCommandReply(33, reply({0x05}));
    std::memset(&m, 0xEE, sizeof m);
    ASSERT_EQ(cnc_modal(h, 0, 0, &m), 0);
    EXPECT_EQ(m.u.gcode[0], 0xEE) << "an odd byte is no word";
}

// The model gives item n the value 100 * n and flags derived from n, so each entry reveals which
// item filled it. A " W" path stops after 25 entries, which leaves out the last two positions of
// the map.
TEST_F(IdentModal, AllAuxItemsFollowTheMapAndTheMachineType) {
    for (const char* machine : {" M", " W"}) {
        emu::Emulator em;
        emu::IdentModel md;
        md.attach(em);
        em.setProfile(profile(3, 1, machine));
        unsigned short h = open(em);
        const int count = machine[1] == 'W' ? 25 : 27;
        Guarded g(sizeof(ModalRecord));
        ASSERT_EQ(cnc_modal(h, -2, 0, g.as<ModalRecord>()), 0);
        EXPECT_EQ(lastRequest(em)[0].a1, -1);
        const ModalRecord& m = *g.as<ModalRecord>();
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(m.u.aux[i].value, 100 * kAuxMap[i]) << machine << i;
            EXPECT_EQ(m.u.aux[i].flag1, kAuxMap[i]) << i;
            EXPECT_EQ(m.u.aux[i].flag2, kAuxMap[i]) << "low byte of 0x200 + item";
            EXPECT_EQ(m.u.aux[i].reserved[0], 0xA5) << "the entry's last two bytes stay";
        }
        // The record has a 4-byte head and 8-byte entries. For " W" writing ends at 4 + 8 * 25 =
        // 204, and the remaining bytes must keep the fill.
        EXPECT_TRUE(g.untouched(4 + 8 * count, sizeof(ModalRecord))) << machine;
        EXPECT_TRUE(g.guardIntact());

        // The machine type bounds the single items too.
        const size_t before = requestCount(em);
        // Type 125 is map position 25, just past the 25 positions a " W" path has, so it fails
        // there without a request and succeeds on " M".
        EXPECT_EQ(cnc_modal(h, 125, 0, g.as<ModalRecord>()), machine[1] == 'W' ? 3 : 0);
        EXPECT_EQ(requestCount(em), before + (machine[1] == 'W' ? 0 : 1));
        cnc_freelibhndl(h);
    }
}

// Only a read of all items goes through the map. The other aux types copy the reply from entry 0
// on, for as many items as arrived or as the record can hold.
TEST_F(IdentModal, OtherAuxTypesTakeTheReplyInOrderBoundedByTheRecord) {
    unsigned short h = openWith();
    ModalRecord m;
    std::memset(&m, 0xEE, sizeof m);
    ASSERT_EQ(cnc_modal(h, 250, 0, &m), 0);
    EXPECT_EQ(m.u.aux[0].value, 1150);
    EXPECT_EQ(m.u.aux[0].flag1, 1);
    EXPECT_EQ(m.u.aux[0].flag2, 2);
    // The reply to type 250 carries one item, so the second entry must still show the fill.
    EXPECT_EQ(m.u.aux[1].value, static_cast<int32_t>(0xEEEEEEEE));

    emu::Be be;
    for (int i = 0; i < 40; ++i) be.i32(i).u16(0).u16(0);
    e.pushCommandReply(34, reply(be.b));
    Guarded g(sizeof(ModalRecord));
    ASSERT_EQ(cnc_modal(h, -3, 0, g.as<ModalRecord>()), 0);
    EXPECT_EQ(g.as<ModalRecord>()->u.aux[26].value, 26);
    EXPECT_TRUE(g.guardIntact()) << "40 items, room for 27";

    // Too few items for "all": the missing ones decode as zeros.
    e.pushCommandReply(34, reply(emu::Be().i32(5).u16(0).u16(0).b));
    std::memset(&m, 0xEE, sizeof m);
    ASSERT_EQ(cnc_modal(h, -2, 0, &m), 0);
    EXPECT_EQ(m.u.aux[12].value, 5) << "entry 12 takes item 0";
    // Entry 0 wants item 1, which a reply with only item 0 does not have, so it is set to zero and
    // does not keep the fill.
    EXPECT_EQ(m.u.aux[0].value, 0);
    EXPECT_EQ(m.u.aux[0].flag1, 0);
}

// The count goes in as room and comes back as the number of items stored. A smaller room cuts the
// list and still succeeds.
TEST_F(IdentModal, GCodeTexts) {
    unsigned short h = openWith();
    short count = 5;
    GCodeItem items[5];
    std::memset(items, 0xEE, sizeof items);
    ASSERT_EQ(cnc_rdgcode(h, -1, 1, &count, items), 0);
    auto req = lastRequest(e);
    EXPECT_EQ(req[0].cmd, 150);
    EXPECT_EQ(req[0].a1, -1);
    EXPECT_EQ(req[0].a2, 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(items[0].code), "G01");
    EXPECT_EQ(items[1].group, 1);
    EXPECT_EQ(items[1].flag, 1);
    EXPECT_EQ(std::string(items[1].code), "G17");
    EXPECT_EQ(std::string(items[2].code), "G43.1");
    EXPECT_EQ(items[3].group, 0xEEEE);

    // The code is written with at least two digits, the point is set before the last places, and
    // the text is cut to seven characters. So 5 becomes "05", giving "G0.5" with one place and
    // "G.05" with two. Places beyond the digits are limited to their number: 12345678 gives
    // "G.12345678", cut to "G.12345".
    struct Case {
        int32_t code;
        uint32_t places;
        const char* text;
    } texts[] = {{431, 1, "G43.1"}, {5, 1, "G0.5"}, {5, 2, "G.05"}, {5, 9, "G.05"}, {1234, 0, "G1234"},
                 {123456789, 2, "G123456"}, {12345678, 0xFFFFFFFF, "G.12345"}, {-5, 0, "G-5"}};
    for (const Case& c : texts) {
        e.pushCommandReply(150, reply(emu::Be().u16(0).u16(0).i32(c.code).u32(c.places).b));
        GCodeItem it;
        std::memset(&it, 0xEE, sizeof it);
        count = 1;
        ASSERT_EQ(cnc_rdgcode(h, 0, 0, &count, &it), 0);
        // The bounded length keeps the comparison inside the eight bytes even if the terminator
        // were missing; the next check then demands it.
        EXPECT_EQ(std::string(it.code, strnlen(it.code, 8)), c.text) << c.code << " " << c.places;
        EXPECT_EQ(it.code[7], 0);
    }

    Guarded g(sizeof(GCodeItem));
    count = 1;
    ASSERT_EQ(cnc_rdgcode(h, -1, 0, &count, g.as<GCodeItem>()), 0);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(g.guardIntact());

    const size_t before = requestCount(e);
    for (short bad : {0, -1}) {
        count = bad;
        EXPECT_EQ(cnc_rdgcode(h, -1, 0, &count, items), 2);
        EXPECT_EQ(count, bad);
    }
    EXPECT_EQ(requestCount(e), before);
}

// Unlike the G-code reader, this one does not cut the list. If the reply has more items than the
// count, the call returns 2, writes no item and leaves the count unchanged.
TEST_F(IdentModal, CommandedValuesRefuseMoreItemsThanTheCount) {
    unsigned short h = openWith();
    {
        auto l = model.lock();
        // This makes three items on the path, one more than the count of 2 used first.
        model.paths[0].commands.push_back(emu::IdentCommand{'T', 1, 2, -7, 3});
    }
    short count = 2;
    CommandItem items[3];
    std::memset(items, 0xEE, sizeof items);
    EXPECT_EQ(cnc_rdcommand(h, -1, 65535, &count, items), 2);
    EXPECT_EQ(lastRequest(e)[0].a2, 65535) << "the block is unsigned";
    EXPECT_EQ(count, 2);
    EXPECT_EQ(items[0].value, static_cast<int32_t>(0xEEEEEEEE)) << "nothing written";

    count = 3;
    ASSERT_EQ(cnc_rdcommand(h, -1, 0, &count, items), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(items[0].address, 'F');
    EXPECT_EQ(items[0].value, 1500);
    EXPECT_EQ(items[2].address, 'T');
    EXPECT_EQ(items[2].flag, 1);
    EXPECT_EQ(items[2].kind, 2);
    EXPECT_EQ(items[2].value, -7);
    EXPECT_EQ(items[2].decimals, 3);

    count = 5;
    // Type 1 selects a single item, so the count drops from 5 to 1 and that item lands in entry 0.
    ASSERT_EQ(cnc_rdcommand(h, 1, 0, &count, items), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(items[0].address, 'S');
}
