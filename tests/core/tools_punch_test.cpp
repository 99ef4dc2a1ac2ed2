// The laser and punch tool tables, zones, tool control data, tool information and punch
// tool records.
#include "tools_tables_support.h"

#include <cstring>
#include <functional>

namespace {

// A table of records 1..n of `size` wire bytes, record i with attribute i and values 100 i + k.
void fillTable(emu::ToolTablesModel& m, int kind, int n, int size) {
    // Kind 0 is the table cnc_rdtooldata reads, 1 the one for cnc_rdmultitldt and 2 the one for
    // cnc_rdmtapdata.
    auto& t = m.state().tables[kind];
    t.clear();
    for (int i = 1; i <= n; ++i) t.push_back(emu::ToolTablesModel::tableRecord(size, i, 100 * i));
}

// Builds one zone in wire form: a 4-byte number, then 8 bytes per value, namely the value, a
// 16-bit 0 and 0xFFFF. Two values make the 20-byte tool zone and three the 28-byte safety zone,
// sizes the tests below rely on.
std::vector<uint8_t> zoneWire(uint32_t number, std::initializer_list<int32_t> values) {
    emu::Be b;
    b.u32(number);
    for (int32_t v : values) b.i32(v).u16(0).u16(0xFFFF);
    return b.b;
}

}  // namespace

// With machine type " M" each listed call must return 1 before it sends anything, whether it reads
// or writes.
TEST_F(ToolTables, LaserAndPunchFunctionsNeedAnLOrPPath) {
    start(3, " M");
    short count = 1;
    short zone = 0;
    TelmaToolTableData td{};
    TelmaMultiTool mt{};
    TelmaMultiTap tap{};
    TelmaToolZone tz{};
    TelmaSafetyZone sz{};
    TelmaToolControl ctl{};
    TelmaToolInfo info{};
    const std::function<short()> calls[] = {
        [&] { return cnc_rdtooldata(h, 1, &count, &td); },   [&] { return cnc_wrtooldata(h, 1, &count, &td); },
        [&] { return cnc_rdmultitldt(h, 1, &count, &mt); },  [&] { return cnc_wrmultitldt(h, 1, &count, &mt); },
        [&] { return cnc_rdmtapdata(h, 1, &count, &tap); },  [&] { return cnc_wrmtapdata(h, 1, &count, &tap); },
        [&] { return cnc_rdsetzone(h, &zone); },             [&] { return cnc_wrsetzone(h, 1); },
        [&] { return cnc_rdacttlzone(h, &tz); },             [&] { return cnc_rdtoolzone(h, 1, &count, &tz); },
        [&] { return cnc_wrtoolzone(h, 1, &count, &tz); },   [&] { return cnc_rdsafetyzone(h, 1, &count, &sz); },
        [&] { return cnc_wrsafetyzone(h, 1, &count, &sz); }, [&] { return cnc_rdtlctldata(h, &ctl); },
        [&] { return cnc_wrtlctldata(h, &ctl); },            [&] { return cnc_rdtoolinfo(h, &info); },
    };
    // Taken after start(), so that whatever opening the handle sent is left out of the comparison.
    const size_t before = requests();
    for (size_t i = 0; i < std::size(calls); ++i) {
        EXPECT_EQ(calls[i](), 1) << "call " << i;
        // All the calls share this count, so a refusal that changed it would show up at the call
        // that did it.
        EXPECT_EQ(count, 1);
    }
    EXPECT_EQ(requests(), before) << "no exchange";
    // The multi-piece number and the punch records ask for no machine type.
    uint32_t piece = 0;
    // The top bit is set and the four bytes differ, so a sign, width or byte order slip would
    // change the result.
    m.state().multiPiece = 0x89ABCDEF;
    EXPECT_EQ(cnc_rdmultipieceno(h, &piece), 0);
    EXPECT_EQ(piece, 0x89ABCDEFu);
}

TEST_F(ToolTables, ToolDataBatchesByProtocolAndDecodesEveryField) {
    // Each protocol gets its own emulator, model and handle, because the profile has to be set
    // before the path is opened. The fixture's own emulator stays out of this test.
    for (uint16_t version : {2, 3}) {
        emu::Emulator own;
        emu::Profile p;
        p.version = version;
        p.paths[0].machineType = " L";
        own.setProfile(p);
        emu::ToolTablesModel mm;
        mm.attach(own);
        // A record is a 4-byte attribute and 8 bytes per item: 4 + 8 * 25 = 204 in the long form
        // and 4 + 8 * 16 = 132 in the short one.
        const int size = version >= 3 ? 204 : 132;
        fillTable(mm, 0, 25, size);
        unsigned short hh = open(own);
        // Bytes the library leaves alone still read 0xA5, which is how the unused fields are
        // checked below. The size is exactly 25 records, so intact() catches a write past the last
        // one.
        Guarded g(25 * sizeof(TelmaToolTableData));
        short count = 25;
        ASSERT_EQ(cnc_rdtooldata(hh, 1, &count, g.as<TelmaToolTableData>()), 0);
        EXPECT_EQ(count, 25);
        std::vector<int32_t> batches;
        for (const auto& r : own.received())
            for (const auto& b : r.blocks)
                if (b.cmd == 156) {
                    EXPECT_EQ(b.a1, 0);
                    batches.push_back(b.a3);
                }
        // The batch follows the record size: 7 * 204 = 1428 bytes or 10 * 132 = 1320 bytes. 25
        // records therefore take four requests or three, the last one asking just for the
        // remainder.
        EXPECT_EQ(batches, version >= 3 ? std::vector<int32_t>({7, 7, 7, 4}) : std::vector<int32_t>({10, 10, 5}));
        // Record 12 lies in the second batch under both protocols (8 to 14, or 11 to 20), so this
        // also checks that the output position moves on between batches.
        const TelmaToolTableData& t = g.as<TelmaToolTableData>()[11];   // record 12: values 1200 + k
        EXPECT_EQ(t.attribute, 12);
        EXPECT_EQ(t.unused2[0], 0xA5);
        EXPECT_EQ(t.value[0], 1200);
        EXPECT_EQ(t.value[8], 1208);
        // Item 9 keeps its low byte as a signed value: 1209 is 0x4B9, so 0xB9, which is -71.
        EXPECT_EQ(t.byte40, static_cast<int8_t>(1209 & 0xFF));
        EXPECT_EQ(t.value44[2], 1212);
        if (version >= 3)
            EXPECT_EQ(t.byte56[7], static_cast<int8_t>(1220 & 0xFF));
        else
            EXPECT_EQ(static_cast<uint8_t>(t.byte56[0]), 0xA5) << "items 13 to 20 only from protocol 3";
        EXPECT_EQ(t.unused64[0], 0xA5);
        EXPECT_TRUE(g.intact());
        cnc_freelibhndl(hh);
    }
}

TEST_F(ToolTables, TableReadsEndAtResult3AndNeverCountMoreThanTheyConverted) {
    start(3);
    fillTable(m, 1, 10, 204);
    std::vector<TelmaMultiTool> out(20);
    // Asking for more than the table holds is not an error once records have been converted: the
    // call returns 0 and lowers the count from 20 to 10.
    short count = 20;
    ASSERT_EQ(cnc_rdmultitldt(h, 1, &count, out.data()), 0);
    EXPECT_EQ(count, 10) << "result 3 on the second batch ends the table";
    EXPECT_EQ(out[1].attribute, 2);   // record 2: item k holds 200 + k
    EXPECT_EQ(out[1].item0, 200);
    EXPECT_EQ(out[1].item7, 207);
    EXPECT_EQ(out[1].item1, 201);
    EXPECT_EQ(out[1].item12, 212);
    EXPECT_EQ(out[1].item16, static_cast<int8_t>(216 & 0xFF));
    // Record 11 is just past the end, so nothing has been converted when result 3 arrives, and
    // here it is returned to the caller.
    count = 5;
    EXPECT_EQ(cnc_rdmultitldt(h, 11, &count, out.data()), 3);
    EXPECT_EQ(count, 5) << "a failing call leaves the count";

    // A batch bringing more records than it asked for: only those asked are converted and
    // counted, so the next batch cannot start past the caller's array.
    emu::Be big;
    // Seven records answer a request for three. The reply is queued for command 156, so it is
    // served in place of the model's table.
    for (int i = 1; i <= 7; ++i) big.bytes(emu::ToolTablesModel::tableRecord(204, 1, i));
    e.pushCommandReply(156, reply(big.b));
    // Room for exactly three records, so converting a fourth would damage the guard bytes.
    Guarded g(3 * sizeof(TelmaMultiTool));
    count = 3;
    ASSERT_EQ(cnc_rdmultitldt(h, 1, &count, g.as<TelmaMultiTool>()), 0);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(g.intact());
}

TEST_F(ToolTables, OlderControllersNumberTypesAndAttributeBitsTheirOwnWay) {
    start(2);
    // Write: caller bit 1 of a multi-tool attribute is the controller's bit 7, caller bit 3 its 1.
    TelmaMultiTool w{};
    // 0x100A in the caller's numbering. Bit 1 becomes bit 7, bit 3 becomes bit 1 and bit 12 is
    // dropped, so 0x82 goes out.
    w.attribute = (1 << 1) | (1 << 3) | (1 << 12);
    w.item0 = -2;
    w.item9 = -1;
    w.item16 = 5;   // protocol 3 only: not sent
    short count = 1;
    ASSERT_EQ(cnc_wrmultitldt(h, 4, &count, &w), 0);
    EXPECT_EQ(count, 1);
    // A copy, because sent() returns a temporary vector and a reference into it would dangle.
    auto req = sent(157).back();
    EXPECT_EQ(req.a1, 1);
    EXPECT_EQ(req.a2, 4);
    ASSERT_EQ(req.data.size(), 132u);
    EXPECT_EQ(be32(req.data, 0), (1u << 7) | (1u << 1)) << "caller bit 12 has no partner";
    EXPECT_EQ(be32(req.data, 4), 0xFFFFFFFEu) << "16-bit fields go sign-extended";
    // Item 0 takes bytes 4 to 11: the value, then a 16-bit 0 and 0xFFFF. Item k starts at 4 + 8 *
    // k, which the offsets below use.
    EXPECT_EQ(be16(req.data, 8), 0);
    EXPECT_EQ(be16(req.data, 10), 0xFFFF) << "as integer items";
    EXPECT_EQ(be32(req.data, 4 + 8 * 9), 0xFFFFFFFFu) << "8-bit fields go sign-extended";
    // Items 13 to 15, the last 24 bytes of the short record, go as plain zeros, without the 0xFFFF
    // that closes a filled item.
    EXPECT_EQ(std::vector<uint8_t>(req.data.begin() + 4 + 8 * 13, req.data.end()), std::vector<uint8_t>(132 - 108, 0));

    // Read: controller bits 7 and 2 are caller bits 1 and 4; kind 0 passes its bits as they are.
    fillTable(m, 1, 1, 132);
    // Replaces the record fillTable made, which was needed for the table to have one entry. Bit 3
    // is set as well, and the expected attribute shows that it disappears because it maps to no
    // caller bit.
    m.state().tables[1][0] = emu::ToolTablesModel::tableRecord(132, (1u << 7) | (1u << 2) | (1u << 3), 1);
    TelmaMultiTool rd{};
    count = 1;
    ASSERT_EQ(cnc_rdmultitldt(h, 1, &count, &rd), 0);
    EXPECT_EQ(rd.attribute, (1 << 1) | (1 << 4));
    fillTable(m, 0, 1, 132);
    // Kind 0 keeps the low 16 bits unchanged, so 0xFFFF8123 arrives as 0x8123 even under protocol
    // 2.
    m.state().tables[0][0] = emu::ToolTablesModel::tableRecord(132, 0xFFFF8123u, 1);
    TelmaToolTableData td{};
    ASSERT_EQ(cnc_rdtooldata(h, 1, &count, &td), 0);
    EXPECT_EQ(static_cast<uint16_t>(td.attribute), 0x8123);

    // A refused write names the type by the controller's number plus 1: the caller sees its own.
    e.pushCommandReply(157, reply({}, 5, 8, 9));
    count = 1;
    EXPECT_EQ(cnc_wrmultitldt(h, 4, &count, &w), 5);
    // Both sides number from 1 here: 8 - 1 is controller type 7, which maps to caller type 1 and
    // is reported as 1 + 1 = 2.
    EXPECT_EQ(detail().detail1, 2) << "controller type 7 is the caller's type 1";
    EXPECT_EQ(detail().detail2, 9);
    e.pushCommandReply(157, reply({}, 5, 4, 9));
    EXPECT_EQ(cnc_wrmultitldt(h, 4, &count, &w), 5);
    // 0 cannot be mistaken for a type, since caller type 0 would be reported as 1.
    EXPECT_EQ(detail().detail1, 0) << "controller type 3 has no caller number";
}

TEST_F(ToolTables, NewerControllersKeepTheirNumbersAndWriteInBatchesOfSix) {
    start(3);
    std::vector<TelmaToolTableData> in(14);
    for (int i = 0; i < 14; ++i) {
        // Bit 1 is one that protocol 2 would move for a multi-tool record. Here it must reach the
        // wire as 2.
        in[i].attribute = static_cast<int16_t>(1 << 1);
        in[i].value[0] = 1000 + i;
        in[i].byte56[7] = -3;
    }
    short count = 14;
    ASSERT_EQ(cnc_wrtooldata(h, 1, &count, in.data()), 0);
    EXPECT_EQ(count, 14);
    const auto w = sent(157);
    // 14 records go as 6, 6 and 2, starting at 1, 7 and 13. A write batch is one record smaller
    // than the read batch of 7 for the same 204 bytes. The assertion also protects the indexing
    // below.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].data.size(), 6u * 204);
    EXPECT_EQ(w[2].a2, 13);
    EXPECT_EQ(w[2].data.size(), 2u * 204);
    EXPECT_EQ(be32(w[1].data, 0), 2u);
    // The second batch begins with in[6], whose first value is 1000 + 6.
    EXPECT_EQ(be32(w[1].data, 4), 1006u);
    // Item 20 sits at 4 + 8 * 20 = 164, inside the long record only, and its 8-bit -3 goes
    // sign-extended.
    EXPECT_EQ(be32(w[1].data, 4 + 8 * 20), 0xFFFFFFFDu);
    e.pushCommandReply(157, reply({}, 5, 8, 9));
    count = 1;
    EXPECT_EQ(cnc_wrtooldata(h, 1, &count, in.data()), 5);
    // The number from the reply passes through as it is, where protocol 2 turned the same 8 into
    // 2.
    EXPECT_EQ(detail().detail1, 8);

    // A write the controller takes in part ends with what it took.
    m.state().tableSlots = 20;
    // From position 10 the slots up to 20 leave room for 11 records: the first batch fills 10 to
    // 15 and the second only 16 to 20. The call succeeds and the count tells the caller to go on
    // from in[11].
    count = 14;
    ASSERT_EQ(cnc_wrtooldata(h, 10, &count, in.data()), 0);
    EXPECT_EQ(count, 11);
    count = 0;
    EXPECT_EQ(cnc_wrtooldata(h, 1, &count, in.data()), 2);
}

TEST_F(ToolTables, TheMultiTapTableTravelsInTheShortForm) {
    start(3);
    // These records are 132 bytes even though the path runs protocol 3, whose other tables use
    // 204.
    fillTable(m, 2, 3, 132);
    TelmaMultiTap out[3];
    std::memset(out, 0x5A, sizeof out);
    short count = 3;
    ASSERT_EQ(cnc_rdmtapdata(h, 1, &count, out), 0);
    EXPECT_EQ(count, 3);
    // value[3] comes from item 5 and value[4] from item 6 (300 + 5 and 300 + 6), so the array
    // index is not the wire item number.
    EXPECT_EQ(out[2].value[3], 305);
    EXPECT_EQ(out[2].value[4], 306);
    EXPECT_EQ(out[2].unused24[0], 0x5A);
    ASSERT_EQ(cnc_wrmtapdata(h, 1, &count, out), 0);
    EXPECT_EQ(sent(157).back().data.size(), 3u * 132);
}

// Protocol 3 has its own commands for the zone, 604 and 605. Below that the library goes through
// parameter 16534 with commands 14 and 15.
TEST_F(ToolTables, TheSetZoneByProtocol) {
    for (uint16_t version : {2, 3}) {
        emu::Emulator own;
        emu::Profile p;
        p.version = version;
        // The axis count sets the length of the parameter record written under protocol 2, checked
        // further down.
        p.maxAxes = 5;
        p.paths[0].machineType = " P";
        own.setProfile(p);
        emu::ToolTablesModel mm;
        mm.attach(own);
        mm.state().setZone = -3;
        unsigned short hh = open(own);
        short zone = 0;
        ASSERT_EQ(cnc_rdsetzone(hh, &zone), 0);
        // Both arms come to -3, because 0xFFFD held in a short is -3: a negative zone must survive
        // either way of reading it.
        EXPECT_EQ(zone, version >= 3 ? static_cast<short>(0xFFFD) : -3);
        const size_t before = own.receivedCount();
        // Zone 4 is accepted and 5 is refused with result 5 by the library itself.
        EXPECT_EQ(cnc_wrsetzone(hh, 5), 5);
        EXPECT_EQ(own.receivedCount(), before) << "zone 5: no exchange";
        ASSERT_EQ(cnc_wrsetzone(hh, 4), 0);
        EXPECT_EQ(mm.state().setZone, 4);
        for (const auto& r : own.received())
            for (const auto& b : r.blocks) {
                if (version >= 3) {
                    EXPECT_NE(b.cmd, 14);
                    EXPECT_NE(b.cmd, 15);
                    if (b.cmd == 605) {
                        // The zone travels in the first argument, and the data is just two zero
                        // bytes.
                        EXPECT_EQ(b.a1, 4);
                        EXPECT_EQ(b.data, std::vector<uint8_t>(2, 0));
                    }
                } else {
                    EXPECT_NE(b.cmd, 604);
                    EXPECT_NE(b.cmd, 605);
                    if (b.cmd == 14) {
                        EXPECT_EQ(b.a1, 16534);
                        EXPECT_EQ(b.a2, 16534);
                    }
                    if (b.cmd == 15) {
                        // The parameter record is a 4-byte number, two 16-bit fields and one
                        // 4-byte value per axis: 8 + 5 * 4 = 28 bytes. The zone goes in the first
                        // value and the other four are 0.
                        ASSERT_EQ(b.data.size(), (5u + 2) * 4);
                        EXPECT_EQ(be32(b.data, 0), 16534u);
                        EXPECT_EQ(be16(b.data, 4), 0);
                        EXPECT_EQ(be16(b.data, 6), 1) << "parameter type 1";
                        EXPECT_EQ(be32(b.data, 8), 4u);
                        EXPECT_EQ(std::vector<uint8_t>(b.data.begin() + 12, b.data.end()), std::vector<uint8_t>(16, 0));
                    }
                }
            }
        cnc_freelibhndl(hh);
    }
}

TEST_F(ToolTables, ZoneReadersReportTheEntriesTheyConverted) {
    start(3);
    // The numbers start at 0x10001, so a reader that kept more than 16 bits, or took the wrong
    // half, would not give 71 for the last one.
    for (int i = 1; i <= 100; ++i) m.state().toolZones.push_back(zoneWire(0x10000u + i, {i, -i}));
    std::vector<TelmaToolZone> out(100);
    short count = 100;
    ASSERT_EQ(cnc_rdtoolzone(h, 1, &count, out.data()), 0);
    // 71 zones of 20 bytes make 1420 bytes, and the reader does not loop. A caller that wants the
    // rest must ask again from 72.
    EXPECT_EQ(count, 71);
    ASSERT_EQ(sent(256).size(), 1u) << "one request per call";
    EXPECT_EQ(sent(256)[0].a2, 71);
    EXPECT_EQ(out[70].number, 71) << "the low 16 bits of the number";
    EXPECT_EQ(out[70].value[1], -71);

    // A reply carrying more than asked: the count is what was converted.
    emu::Be big;
    // Five zones for a request of two. The buffer below holds exactly two, so an extra conversion
    // would be caught.
    for (int i = 0; i < 5; ++i) big.bytes(zoneWire(i, {1, 2}));
    e.pushCommandReply(256, reply(big.b));
    Guarded g(2 * sizeof(TelmaToolZone));
    count = 2;
    ASSERT_EQ(cnc_rdtoolzone(h, 1, &count, g.as<TelmaToolZone>()), 0);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(g.intact());
    emu::Be sbig;
    for (int i = 0; i < 4; ++i) sbig.bytes(zoneWire(i, {1, 2, 3}));
    e.pushCommandReply(158, reply(sbig.b));
    Guarded gs(3 * sizeof(TelmaSafetyZone));
    count = 3;
    // Start 0 is accepted here, while cnc_rdtoolzone refuses it below.
    ASSERT_EQ(cnc_rdsafetyzone(h, 0, &count, gs.as<TelmaSafetyZone>()), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(gs.as<TelmaSafetyZone>()[2].value[2], 3);
    EXPECT_EQ(gs.as<TelmaSafetyZone>()[2].unused[0], 0xA5);
    EXPECT_TRUE(gs.intact());

    const size_t before = requests();
    count = 1;
    // A start of 0 gives result 3 and a count of 0 gives 2, both decided before any request. The
    // count is still 0 for the safety zone call that follows.
    EXPECT_EQ(cnc_rdtoolzone(h, 0, &count, out.data()), 3);
    count = 0;
    EXPECT_EQ(cnc_rdtoolzone(h, 1, &count, out.data()), 2);
    EXPECT_EQ(cnc_rdsafetyzone(h, 1, &count, gs.as<TelmaSafetyZone>()), 2);
    EXPECT_EQ(requests(), before);

    m.state().activeZone = zoneWire(0xFFFF0007u, {70, 80});
    TelmaToolZone act{};
    ASSERT_EQ(cnc_rdacttlzone(h, &act), 0);
    EXPECT_EQ(act.number, 7);
    EXPECT_EQ(act.value[1], 80);
    // The active zone uses the same command 256 with a first argument of 0 and a count of 1, so 0
    // is not an ordinary tool zone position.
    EXPECT_EQ(sent(256).back().a1, 0);
    EXPECT_EQ(sent(256).back().a2, 1);
}

TEST_F(ToolTables, ZoneWritersSendOneBatchAndReportWhatWasTaken) {
    start(3);
    std::vector<TelmaSafetyZone> in(60);
    for (int i = 0; i < 60; ++i) {
        in[i].number = static_cast<uint16_t>(0x8000 + i);
        in[i].value[2] = -i;
    }
    short count = 60;
    ASSERT_EQ(cnc_wrsafetyzone(h, 1, &count, in.data()), 0);
    // 50 records of 28 bytes make 1400 bytes. The remaining ten are not sent, and the count tells
    // the caller where to continue.
    EXPECT_EQ(count, 50);
    const auto req = sent(159).back();
    ASSERT_EQ(req.data.size(), 50u * 28);
    EXPECT_EQ(be32(req.data, 28), 0xFFFF8001u) << "the number goes sign-extended";
    // Record 1 starts at 28. Skipping its number (4) and two values (16) leads to value[2], which
    // is -1, and 6 bytes further is its closing 0xFFFF.
    EXPECT_EQ(be32(req.data, 28 + 4 + 16), static_cast<uint32_t>(-1));
    EXPECT_EQ(be16(req.data, 28 + 4 + 16 + 6), 0xFFFF);

    // A controller claiming more than it was sent is held to what it was sent.
    e.pushCommandReply(257, reply(emu::Be().u16(300).b));
    std::vector<TelmaToolZone> tz(3);
    count = 3;
    ASSERT_EQ(cnc_wrtoolzone(h, 1, &count, tz.data()), 0);
    // The claimed 300 would send a caller that advances by the count far beyond its three records.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(sent(257).back().data.size(), 3u * 20);
}

TEST_F(ToolTables, ToolControlDataAndToolInformation) {
    start(2);
    emu::Be c;
    // 36 bytes: three words, three values, one full item at offset 24 and a last word. The high
    // bits set in 0x0001FFFF, 0x00018000 and 0x1FF show that the reader narrows each field.
    c.u32(0x0001FFFF).u32(2).u32(0x00018000).i32(-12).i32(16).i32(20).i32(-24).u16(0).u16(0xFFFF).u32(0x1FF);
    m.state().control = c.b;
    TelmaToolControl ctl;
    std::memset(&ctl, 0x5A, sizeof ctl);
    ASSERT_EQ(cnc_rdtlctldata(h, &ctl), 0);
    EXPECT_EQ(ctl.word[0], -1);
    EXPECT_EQ(ctl.word[2], static_cast<int16_t>(0x8000));
    EXPECT_EQ(ctl.value8, -12);
    // The structure's order is not the wire's: value12 comes from offset 24, while value16 and
    // value20 come from 16 and 20.
    EXPECT_EQ(ctl.value12, -24) << "the item's value";
    EXPECT_EQ(ctl.value16, 16);
    EXPECT_EQ(ctl.value20, 20);
    EXPECT_EQ(ctl.byte24, -1);
    EXPECT_EQ(ctl.unused6[0], 0x5A);
    ASSERT_EQ(cnc_wrtlctldata(h, &ctl), 0);
    const auto& w = m.state().control;
    ASSERT_EQ(w.size(), 36u);
    // Reading and writing back does not restore the original bytes: 0x0001FFFF was narrowed to -1
    // and returns sign-extended as 0xFFFFFFFF.
    EXPECT_EQ(be32(w, 0), 0xFFFFFFFFu);
    EXPECT_EQ(be32(w, 8), 0xFFFF8000u);
    EXPECT_EQ(be32(w, 24), static_cast<uint32_t>(-24));
    EXPECT_EQ(be16(w, 30), 0xFFFF);
    EXPECT_EQ(be32(w, 32), 0xFFFFFFFFu);

    // Below protocol 3 the tables come by the controller's type numbers.
    emu::Be info;
    // Three counts, then three tables of 16 entries. Entry t of table k holds 100 * k + t, so a
    // value names the place it came from: 107 is table 1, entry 7.
    info.u32(0x10003).u32(4).u32(5);
    for (int k = 0; k < 3; ++k)
        for (int t = 0; t < 16; ++t) info.u16(static_cast<uint16_t>(100 * k + t));
    m.state().toolInfo = info.b;
    TelmaToolInfo ti;
    // A fill that no entry holds, so positions without a controller type can be told from ones
    // that were written.
    std::memset(&ti, 0xEE, sizeof ti);
    ASSERT_EQ(cnc_rdtoolinfo(h, &ti), 0);
    EXPECT_EQ(ti.count[0], 3);
    EXPECT_EQ(ti.table[0][12], 12);
    EXPECT_EQ(ti.table[0][13], 0xEEEE) << "no controller type maps there";
    // The same pairing as the multi-tool attribute bits: controller 7 is caller 1, and controller
    // 1 is caller 3.
    EXPECT_EQ(ti.table[1][1], 107) << "wire table 1 entry 7 is caller entry 1";
    EXPECT_EQ(ti.table[1][3], 101);
    EXPECT_EQ(ti.table[2][3], 205);
    EXPECT_EQ(ti.table[2][5], 0xEEEE);
}

TEST_F(ToolTables, PunchRecordsTakeTheValueWidthFromTheKindOrTheSelector) {
    start(3, " M");   // no machine type asked
    // 20 bytes: the kind, two 16-bit keys, two 32-bit values and two words. The byte pairs all
    // differ, so a shifted field is easy to recognise.
    auto form1 = [](uint32_t kind) {
        return emu::Be().u32(kind).u16(0x1111).u16(0x2222).u32(0xA1A2A3A4).u32(0xB1B2B3B4).u16(0xC1C2).u16(0xD1D2).b;
    };
    struct Case {
        uint32_t kind;
        uint32_t value;
        uint32_t value8;
    };
    const uint32_t untouched = 0x5A5A5A5A;
    // Kind 64 fills both values and 0x10004 only the first. Kind 2 stores the low 16 bits, so
    // 0xA3A4 lands under the remaining 0x5A5A, and kind 3 stores neither.
    const Case cases[] = {{64, 0xA1A2A3A4, 0xB1B2B3B4},
                          {0x10004, 0xA1A2A3A4, untouched},
                          {2, 0x5A5AA3A4, untouched},
                          {3, untouched, untouched}};
    for (const Case& c : cases) {
        m.state().punch1 = form1(c.kind);
        TelmaPunchTool1 rec;
        std::memset(&rec, 0x5A, sizeof rec);
        // The keys work both ways: they select the record in the request and are then overwritten
        // by those in the reply.
        rec.key0 = 0xFFFE;
        rec.key2 = 3;
        ASSERT_EQ(cnc_rd1punchtl_ex(h, &rec), 0);
        EXPECT_EQ(sent(630).back().a1, 0xFFFE) << "keys go zero-extended";
        EXPECT_EQ(sent(630).back().a2, 3);
        EXPECT_EQ(rec.key0, 0x1111);
        EXPECT_EQ(rec.key2, 0x2222);
        EXPECT_EQ(rec.value.u32, c.value) << "kind " << c.kind;
        EXPECT_EQ(rec.value8, c.value8) << "kind " << c.kind;
        EXPECT_EQ(rec.word12, 0xC1C2);
        EXPECT_EQ(rec.word14, 0xD1D2);
    }
    // The second form has a 32-bit first key and two filler bytes after the second key, which
    // moves the values four bytes further along.
    m.state().punch2 =
        emu::Be().u32(64).u32(0x11112222).u16(0x3333).u16(0).u32(0xA1A2A3A4).u32(0xB1B2B3B4).u16(0xC1C2).u16(0xD1D2).b;
    TelmaPunchTool2 rec2;
    std::memset(&rec2, 0x5A, sizeof rec2);
    rec2.key0 = 0x80000001u;
    rec2.key4 = 9;
    ASSERT_EQ(cnc_rd2punchtl_ex(h, &rec2), 0);
    EXPECT_EQ(static_cast<uint32_t>(sent(631).back().a1), 0x80000001u);
    EXPECT_EQ(sent(631).back().a2, 9);
    EXPECT_EQ(rec2.key0, 0x11112222u);
    EXPECT_EQ(rec2.key4, 0x3333);
    EXPECT_EQ(rec2.unused6[0], 0x5A);
    EXPECT_EQ(rec2.value.u32, 0xA1A2A3A4u);
    EXPECT_EQ(rec2.value12, 0xB1B2B3B4u);
    EXPECT_EQ(rec2.word18, 0xD1D2);

    struct Write {
        short selector;
        uint32_t d4, d8;
    };
    TelmaPunchTool1 w;
    std::memset(&w, 0, sizeof w);
    w.key0 = 0x0102;
    w.key2 = 0x0304;
    // The selector decides how much of this is sent: 10 takes the low half as 65535, not
    // sign-extended, 12 the whole word and 16 value8 as well.
    w.value.u32 = 0x7777FFFF;   // as a 16-bit field: 0xFFFF
    w.value8 = 0x88888888;
    w.word12 = 0x0C0C;
    w.word14 = 0x0E0E;
    for (const Write& c : {Write{10, 65535, 0}, Write{12, 0x7777FFFF, 0}, Write{16, 0x7777FFFF, 0x88888888},
                           Write{11, 0, 0}}) {
        ASSERT_EQ(cnc_wrpunchtl_ex(h, c.selector, &w), 0);
        const auto& d = m.state().punchWritten;
        // The written form has no kind in front, so the keys start at offset 0. Value fields the
        // selector leaves out go as 0, as selector 11 shows for both.
        ASSERT_EQ(d.size(), 16u);
        EXPECT_EQ(sent(632).back().a1, c.selector);
        EXPECT_EQ(be16(d, 0), 0x0102);
        EXPECT_EQ(be16(d, 2), 0x0304);
        EXPECT_EQ(be32(d, 4), c.d4) << "selector " << c.selector;
        EXPECT_EQ(be32(d, 8), c.d8) << "selector " << c.selector;
        EXPECT_EQ(be16(d, 12), 0x0C0C);
        EXPECT_EQ(be16(d, 14), 0x0E0E);
    }
}
