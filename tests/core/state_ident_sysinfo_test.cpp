// System software slots and lists, hardware lists and the identification readers.
#include <gtest/gtest.h>

#include "core/unexported.h"
#include "state_ident_support.h"

using namespace statetest;
using namespace identtest;

namespace {
// Checks the decoding of software, hardware and identification replies into the caller's records,
// including replies that are too short, too long or inconsistent. The system software record is
// the involved one: each slot byte selects words from tables and is also looked up in an
// identification list, which leads to the slot's texts. Tests either change the model under its
// lock or queue a raw reply for one command, then check values, untouched bytes and guards. What
// happens to missing data differs by reader: most store zeros, while the id reader leaves those
// words alone.
class IdentSysInfo : public IdentTest {};

// The expected pair of words for one slot, taken from two different tables at the same index.
struct Words {
    uint16_t first, second;
};
}  // namespace

// The low seven bits of a slot byte are the index into a table, and the top bit switches from
// tables 0 and 2 to tables 1 and 3. So 0x85 reads index 5 there and gives 0x2005 and 0x4005. The
// texts do not use that index; they follow the slot's position in the identification list.
TEST_F(IdentSysInfo, SlotsTakeTheirWordsByTheirSlotByteAndTheirTextsByTheirIndex) {
    unsigned short h = openWith();
    Guarded g(TELMA_SYSSOFT_SHORT_SIZE);
    ASSERT_EQ(cnc_rdsyssoft(h, g.as<SystemSoftwareRecord>()), 0);
    EXPECT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{65}));
    EXPECT_TRUE(g.guardIntact()) << "the short form ends at 548 bytes";
    const SystemSoftwareRecord& s = *g.as<SystemSoftwareRecord>();
    EXPECT_EQ(s.slot[0], 0x05);
    EXPECT_EQ(s.slot[1], 0x85);
    EXPECT_EQ(s.slot[3], 0xFF);
    // The slot byte 0x05 is found at list position 2, which is why its text below is "B0A3", the
    // third one in the list.
    EXPECT_EQ(s.slotIndex[0], 2);
    EXPECT_EQ(s.slotIndex[1], 0);
    EXPECT_EQ(s.slotIndex[2], 1);
    for (int k = 3; k < 16; ++k) EXPECT_EQ(s.slotIndex[k], 0xFF) << k;
    // Tables t at D+16+32t hold 0x1000*(t+1)+i: 0x05 reads tables 0 and 2, 0x85 tables 1 and 3.
    const Words want[3] = {{0x1005, 0x3005}, {0x2005, 0x4005}, {0x1001, 0x3001}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.firstWord[k], want[k].first) << k;
        EXPECT_EQ(s.secondWord[k], want[k].second) << k;
    }
    // Unused slots get 0xFFFF in both words, so a word of 0 still means a value that was read or
    // one the reply lacked.
    for (int k = 3; k < 16; ++k) {
        EXPECT_EQ(s.firstWord[k], 0xFFFF) << k;
        EXPECT_EQ(s.secondWord[k], 0xFFFF) << k;
    }
    EXPECT_EQ(text(s.firstText[0], 5), "B0A3");
    EXPECT_EQ(text(s.secondText[0], 5), "0003");
    EXPECT_EQ(text(s.firstText[1], 5), "B0A1");
    EXPECT_EQ(text(s.firstText[2], 5), "B0A2");
    EXPECT_EQ(std::string(s.firstText[3], 5), std::string(5, '\0'));
    EXPECT_EQ(s.flagByte, 0x42);
    EXPECT_EQ(text(s.series[7], 5), "S107");
    EXPECT_EQ(text(s.pairs[23][0], 5), "P123");
    EXPECT_EQ(text(s.pairs[23][1], 5), "V123");
    EXPECT_EQ(text(s.tail[0], 5), "TL01");
    EXPECT_EQ(text(s.tail[1], 5), "TL02");

    Guarded g2(sizeof(SystemSoftwareRecord));
    ASSERT_EQ(cnc_rdsyssoft2(h, g2.as<SystemSoftwareRecord>()), 0);
    EXPECT_TRUE(g2.guardIntact());
    EXPECT_EQ(text(g2.as<SystemSoftwareRecord>()->morePairs[0][0], 5), "Q100");
    EXPECT_EQ(text(g2.as<SystemSoftwareRecord>()->morePairs[19][1], 5), "W119");
    // Both forms must agree on the first 548 bytes; the long form only adds the further pairs
    // after them.
    EXPECT_EQ(std::memcmp(g.data(), g2.data(), TELMA_SYSSOFT_SHORT_SIZE), 0);
}

// Indexes and words are worked out for every slot, but the texts are filled in order and end at
// the first slot missing from the list. Slot 2 therefore has an index and words but no text.
TEST_F(IdentSysInfo, AnUnlistedSlotEndsTheTextsAndFFBytesReadAsZero) {
    {
        auto l = model.lock();
        model.sysSoft[1] = 0x07;   // in no identification entry
        // These four bytes are the first text of slot 0, whose list position is 2. The two 0xFF in
        // the middle turn into zeros and the bytes around them stay, so 41 FF FF 42 becomes 41 00
        // 00 42.
        model.sysSoft[208 + 16] = 0x41;
        model.sysSoft[209 + 16] = 0xFF;
        model.sysSoft[210 + 16] = 0xFF;
        model.sysSoft[211 + 16] = 0x42;
    }
    unsigned short h = openWith();
    SystemSoftwareRecord s;
    std::memset(&s, 0xEE, sizeof s);
    ASSERT_EQ(cnc_rdsyssoft(h, &s), 0);
    EXPECT_EQ(s.slotIndex[1], 0xFF);
    EXPECT_EQ(s.slotIndex[2], 1) << "later slots still get their index";
    EXPECT_EQ(s.firstWord[2], 0x1001) << "and their words";
    const char want[5] = {0x41, 0, 0, 0x42, 0};
    EXPECT_EQ(std::memcmp(s.firstText[0], want, 5), 0);
    EXPECT_EQ(std::string(s.firstText[1], 5), std::string(5, '\0')) << "the texts stop at the unlisted slot";
    EXPECT_EQ(std::string(s.firstText[2], 5), std::string(5, '\0'));
    EXPECT_EQ(static_cast<uint8_t>(s.morePairs[0][0][0]), 0xEE) << "the short form leaves the long tail";
}

// The long form is read from a reply of only 20 bytes. The decoder has to treat everything past
// the end as zero and still report success.
TEST_F(IdentSysInfo, AShortSystemSoftwareReplyDecodesAsZeros) {
    unsigned short h = openWith();
    std::vector<uint8_t> d(20, 0);
    d[0] = 0x05;
    d[1] = 0xFF;
    // This puts 0x1234 at index 0 of the first table. Slot 0 has the byte 0x05 and reads index 5
    // at 16 + 2 * 5 = 26, past the reply, so its word must be 0 and not this value.
    d[16] = 0x12;
    d[17] = 0x34;
    e.pushCommandReply(65, reply(d));
    SystemSoftwareRecord s;
    std::memset(&s, 0xEE, sizeof s);
    ASSERT_EQ(cnc_rdsyssoft2(h, &s), 0);
    EXPECT_EQ(s.slot[0], 0x05);
    EXPECT_EQ(s.slot[1], 0xFF);
    EXPECT_EQ(s.slot[2], 0x00) << "slot bytes the reply lacks";
    EXPECT_EQ(s.slotIndex[0], 0xFF) << "no identification list arrived";
    EXPECT_EQ(s.firstWord[0], 0) << "D+26 lies past the reply";
    EXPECT_EQ(s.secondWord[0], 0);
    // A slot byte of 0xFF marks the slot as unused before any table is read, so its word is 0xFFFF
    // even in a cut reply.
    EXPECT_EQ(s.firstWord[1], 0xFFFF);
    EXPECT_EQ(s.flagByte, 0);
    EXPECT_EQ(std::string(s.series[0], 5), std::string(5, '\0'));
    EXPECT_EQ(std::string(s.morePairs[19][1], 5), std::string(5, '\0'));
}

TEST_F(IdentSysInfo, TheSharedWorkerLogsUnderItsOwnNameWithTheLength) {
    unsigned short h = openWith();
    // The two lengths differ by 200 bytes, the 20 further pairs of two 5-byte texts. The length is
    // the only thing in the log line that tells the two calls apart.
    for (short len : {548, 748}) {
        e.pushCommandReply(65, refuse(5, 7, 8));
        SystemSoftwareRecord s;
        EXPECT_EQ(len == 548 ? cnc_rdsyssoft(h, &s) : cnc_rdsyssoft2(h, &s), 5);
        auto line = ringlog::find("inter_rdsyssoft(" + std::to_string(h) + " ");
        ASSERT_TRUE(line.has_value());
        EXPECT_TRUE(ringlog::contains(":len=" + std::to_string(len) + "): 5 7 8")) << *line;
    }
    EXPECT_EQ(cnc_rdsyssoft(h, nullptr), 2);
}

// The count goes in as room and comes back as the number of items stored. The start is signed for
// the first list but unsigned for the hardware texts, so -1 stays -1 in one request while 65535
// stays 65535 in the other.
TEST_F(IdentSysInfo, ListReadersCountsItemsAndArguments) {
    unsigned short h = openWith();
    short count = 5;
    unsigned short second = 0;
    SystemSoftware3Item soft[5];
    std::memset(soft, 0xEE, sizeof soft);
    ASSERT_EQ(cnc_rdsyssoft3(h, -1, &count, &second, soft), 0);
    auto req = lastRequest(e);
    EXPECT_EQ(req[0].cmd, 440);
    EXPECT_EQ(req[0].a1, -1) << "start sign-extended";
    EXPECT_EQ(req[0].a2, 5);
    EXPECT_EQ(count, 2);
    // The second count is a separate value from the reply, returned next to the number of items
    // stored.
    EXPECT_EQ(second, 2);
    EXPECT_EQ(soft[1].kind, 2);
    EXPECT_EQ(text(soft[1].series, 5), "B0A2");
    EXPECT_EQ(text(soft[1].version, 5), "0003");
    EXPECT_EQ(soft[2].kind, 0xEEEE) << "entries past the count untouched";

    count = 2;
    SystemSoftware3TextItem st[2];
    ASSERT_EQ(cnc_rdsyssoft3_str(h, 1, &count, &second, st), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 558);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(text(st[0].name, 13), "SERVO");
    EXPECT_EQ(text(st[1].step, 3), "B");

    count = 3;
    SystemHardwareItem hw[3];
    ASSERT_EQ(cnc_rdsyshard(h, 1, &count, hw), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 441);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(hw[0].id1, 0x01020304u);
    EXPECT_EQ(hw[0].id2, 0x05060708u);
    EXPECT_EQ(hw[0].word[5], 0x105);

    count = 1;
    SystemHardwareTextItem ht;
    ASSERT_EQ(cnc_rdsyshard_str(h, 65535, &count, &second, &ht), 0);
    EXPECT_EQ(lastRequest(e)[0].a1, 65535) << "start zero-extended";
    EXPECT_EQ(lastRequest(e)[0].cmd, 559);

    {
        auto l = model.lock();
        model.hardware.clear();
    }
    count = 3;
    std::memset(hw, 0xEE, sizeof hw);
    // An empty list is a success with count 0, so a caller has to look at the count before using
    // the array.
    ASSERT_EQ(cnc_rdsyshard(h, 1, &count, hw), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(hw[0].id1, 0xEEEEEEEEu) << "no item: the array is untouched";

    EXPECT_EQ(cnc_rdsyssoft3(h, 1, &count, nullptr, soft), 2) << "the second count is an output";
}

// Replies that carry more items than the caller has room for, or announce more than they carry.
TEST_F(IdentSysInfo, ListReadersWriteNoItemPastTheCallersCount) {
    unsigned short h = openWith();
    struct Case {
        const char* name;
        uint16_t cmd;
        size_t item;
        // The hardware list starts with one 32-bit count, while the other three start with two
        // 16-bit counts. The replies built below must follow this, or the items would be read from
        // the wrong offset.
        bool count32;
    } cases[] = {{"soft3", 440, 12, false}, {"soft3_str", 558, 28, false}, {"hard", 441, 20, true},
                 {"hard_str", 559, 56, false}};
    for (const Case& c : cases) {
        // Nine announces more than the room of two. 0x10002 has bits above the low 16: the 16-bit
        // layouts send only 2, and the 32-bit layout sends the full value. Each case must end with
        // two items.
        for (uint32_t announced : {9u, 0x10002u}) {
            emu::Be be;
            if (c.count32)
                be.u32(announced);
            else
                be.u16(static_cast<uint16_t>(announced)).u16(7);
            // Every item opens with 0x100 plus its index and is filled up with zeros to its full
            // size, so the second stored item has to begin with 0x101.
            for (int i = 0; i < 9; ++i) be.u16(static_cast<uint16_t>(0x100 + i)).zeros(c.item - 2);
            e.pushCommandReply(c.cmd, reply(be.b));
            Guarded g(2 * c.item);
            short count = 2;
            unsigned short second = 0;
            short rc = 0;
            switch (c.cmd) {
                case 440: rc = cnc_rdsyssoft3(h, 1, &count, &second, g.as<SystemSoftware3Item>()); break;
                case 558: rc = cnc_rdsyssoft3_str(h, 1, &count, &second, g.as<SystemSoftware3TextItem>()); break;
                case 441: rc = cnc_rdsyshard(h, 1, &count, g.as<SystemHardwareItem>()); break;
                default: rc = cnc_rdsyshard_str(h, 1, &count, &second, g.as<SystemHardwareTextItem>());
            }
            ASSERT_EQ(rc, 0) << c.name;
            EXPECT_EQ(count, 2) << c.name << " " << announced;
            EXPECT_TRUE(g.guardIntact()) << c.name;
            // The second count is passed on as received and is not limited to the caller's room of
            // two.
            if (!c.count32) EXPECT_EQ(second, 7) << c.name;
            uint16_t kind1 = 0;
            std::memcpy(&kind1, g.data() + c.item, 2);
            if (!c.count32) EXPECT_EQ(kind1, 0x101) << c.name;
        }
    }
    // A count the data does not back: the missing items read as zeros, not stale bytes.
    e.pushCommandReply(440, reply(emu::Be().u16(3).u16(3).u16(1).str("ABCDEFGHIJ").b));
    SystemSoftware3Item soft[3];
    std::memset(soft, 0xEE, sizeof soft);
    short count = 3;
    unsigned short second = 0;
    ASSERT_EQ(cnc_rdsyssoft3(h, 1, &count, &second, soft), 0);
    // The count remains the announced 3 although two of the items are only zeros, so it does not
    // prove that the data arrived.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(soft[0].kind, 1);
    EXPECT_EQ(soft[2].kind, 0);
    EXPECT_EQ(std::string(soft[2].series, 5), std::string(5, '\0'));
}

// These readers store plain numbers or fixed records. The same id buffer is used for three reads
// on purpose, since the last one depends on what the second left behind.
TEST_F(IdentSysInfo, IdentificationReaders) {
    unsigned short h = openWith();
    Guarded id(TELMA_CNCID_WORDS * 4);
    ASSERT_EQ(cnc_rdcncid(h, id.as<uint32_t>()), 0);
    EXPECT_EQ(id.as<uint32_t>()[0], 0x12345678u);
    EXPECT_EQ(id.as<uint32_t>()[3], 0x00C0FFEEu);
    {
        auto l = model.lock();
        model.cncId = {1, 2, 3, 4, 5, 6};
    }
    ASSERT_EQ(cnc_rdcncid(h, id.as<uint32_t>()), 0);
    EXPECT_TRUE(id.guardIntact()) << "at most the declared words";
    EXPECT_EQ(id.as<uint32_t>()[3], 4u);
    {
        auto l = model.lock();
        // One word arrives now. Word 0 becomes 9 and word 1 keeps the 2 of the previous read, so a
        // caller who needs zeros there has to clear the buffer first.
        model.cncId = {9};
    }
    ASSERT_EQ(cnc_rdcncid(h, id.as<uint32_t>()), 0);
    EXPECT_EQ(id.as<uint32_t>()[0], 9u);
    EXPECT_EQ(id.as<uint32_t>()[1], 2u) << "words the reply lacks are not written";

    unsigned short mdl = 0;
    ASSERT_EQ(cnc_getcncmodel(h, &mdl), 0);
    EXPECT_EQ(mdl, 0x0031);
    uint32_t ver = 0;
    ASSERT_EQ(cnc_chkversion(h, &ver), 0);
    EXPECT_EQ(ver, 0x20230512u);
    unsigned short a = 0, b = 0;
    ASSERT_EQ(cnc_rdetherinfo(h, &a, &b), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(cnc_rdetherinfo(h, &a, nullptr), 2);

    Guarded cfg(sizeof(ModuleConfigRecord));
    ASSERT_EQ(cnc_rdmdlconfig2(h, cfg.as<ModuleConfigRecord>()), 0);
    EXPECT_EQ(cfg.as<ModuleConfigRecord>()->bytes[127], 128);
    MacAddressRecord mac;
    ASSERT_EQ(cnc_getmacaddress(h, &mac), 0);
    // Twelve characters and a terminator fill the 13 bytes exactly.
    EXPECT_EQ(text(mac.text, 13), "0800A1B2C3D4");
    EXPECT_EQ(mac.text[12], 0);
}

// Replies shorter than the record: what they lack is 0; longer ones stop at the record.
TEST_F(IdentSysInfo, FixedSizeCopiesOnShortAndLongReplies) {
    unsigned short h = openWith();
    e.pushCommandReply(66, reply({1, 2, 3}));
    Guarded cfg(sizeof(ModuleConfigRecord));
    ASSERT_EQ(cnc_rdmdlconfig2(h, cfg.as<ModuleConfigRecord>()), 0);
    EXPECT_EQ(cfg.as<ModuleConfigRecord>()->bytes[2], 3);
    EXPECT_EQ(cfg.as<ModuleConfigRecord>()->bytes[3], 0);
    EXPECT_EQ(cfg.as<ModuleConfigRecord>()->bytes[127], 0);
    e.pushCommandReply(66, reply(std::vector<uint8_t>(400, 0x77)));
    ASSERT_EQ(cnc_rdmdlconfig2(h, cfg.as<ModuleConfigRecord>()), 0);
    EXPECT_TRUE(cfg.guardIntact());

    e.pushCommandReply(438, reply({'A', 'B'}));
    Guarded mac(sizeof(MacAddressRecord));
    ASSERT_EQ(cnc_getmacaddress(h, mac.as<MacAddressRecord>()), 0);
    // The whole 13 bytes are compared, so the eleven after "AB" must be zeros and not the buffer's
    // fill.
    EXPECT_EQ(std::string(mac.as<MacAddressRecord>()->text, 13), std::string("AB") + std::string(11, '\0'));
    e.pushCommandReply(438, reply(std::vector<uint8_t>(64, 'Z')));
    ASSERT_EQ(cnc_getmacaddress(h, mac.as<MacAddressRecord>()), 0);
    EXPECT_TRUE(mac.guardIntact());

    // An empty reply is still a success. The preset 0xEEEE shows that the model number is
    // overwritten with 0 and not left as it was.
    e.pushCommandReply(367, reply({}));
    unsigned short mdl = 0xEEEE;
    ASSERT_EQ(cnc_getcncmodel(h, &mdl), 0);
    EXPECT_EQ(mdl, 0);
}
