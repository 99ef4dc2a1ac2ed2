// Tool geometry sizes, edge data, edge item writes and the interference setting.
#include "tools_tables_support.h"

#include <cstring>

namespace {

// Every entry carries its own index, low byte first, so an entry put in the wrong place shows even
// beyond 255: entry 287 is 1F 01 C1 C2 F0.
std::vector<uint8_t> geomEntry(int i) {
    return {uint8_t(i), uint8_t(i >> 8), 0xC1, 0xC2, uint8_t(0xF0 + i % 7)};
}

}  // namespace

// With 296 entries in the table and 300 wanted, the first request asks 286 and the second asks the
// remaining 14 from 1 + 286 = 287. Ten entries arrive together with the end code and still count.
TEST_F(ToolTables, GeometryReadTakesTheReplyOfTheEndCodeAndCountsWhatCame) {
    start();
    for (int i = 1; i <= 296; ++i) m.state().geom.push_back(geomEntry(i));
    Guarded g(300 * 5);
    short count = 300;
    ASSERT_EQ(cnc_rdtoolgeom_tlm(h, 1, &count, g.as<TelmaToolGeomEntry>()), 0);
    EXPECT_EQ(count, 296) << "286 and then the 10 that came with the end code";
    const auto reqs = sent(238);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].a1, 1);
    EXPECT_EQ(reqs[0].a2, 286);
    EXPECT_EQ(reqs[1].a1, 287);
    EXPECT_EQ(reqs[1].a2, 14);
    // The first entry, the first of the second batch and the last one: a batch stored at a wrong
    // offset would fail at 287.
    for (int i : {1, 287, 296})
        EXPECT_EQ(std::vector<uint8_t>(g.buf.begin() + (i - 1) * 5, g.buf.begin() + i * 5), geomEntry(i)) << i;
    EXPECT_EQ(g.buf[296 * 5], 0xA5) << "entries that did not come are not written";
    EXPECT_TRUE(g.intact());
}

// An end code is a failure only when the call has nothing to show for it. The pushed replies carry
// nonzero details, which must come back as 0.
TEST_F(ToolTables, GeometryEndCodesBeforeAnyEntryFailWithoutTheControllersDetails) {
    start();
    e.pushCommandReply(238, reply({}, 3, 11, 12));
    TelmaToolGeomEntry entries[4];
    short count = 4;
    EXPECT_EQ(cnc_rdtoolgeom_tlm(h, 1, &count, entries), 3);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(detail().detail1, 0);
    EXPECT_EQ(detail().detail2, 0);

    // The writer's end codes are 3 and 7; a count written with them still counts.
    e.pushCommandReply(237, reply(emu::Be().u16(0).b, 7, 4, 4));
    count = 4;
    EXPECT_EQ(cnc_wrtoolgeom_tlm(h, 1, &count, entries), 7);
    EXPECT_EQ(detail().detail1, 0);
    // The same code 7 as before, now with a count of 5 out of 8: the call succeeds and reports the
    // 5.
    e.pushCommandReply(237, reply(emu::Be().u16(5).b, 7));
    TelmaToolGeomEntry many[8] = {};
    count = 8;
    EXPECT_EQ(cnc_wrtoolgeom_tlm(h, 1, &count, many), 0);
    EXPECT_EQ(count, 5);

    // Counts below 1: 2 before any request.
    const size_t before = requests();
    count = 0;
    EXPECT_EQ(cnc_rdtoolgeom_tlm(h, 1, &count, entries), 2);
    EXPECT_EQ(cnc_wrtoolgeom_tlm(h, 1, &count, entries), 2);
    EXPECT_EQ(requests(), before);
}

TEST_F(ToolTables, GeometryLoopsEndWhenNothingIsHandledAndNeverPassTheCallersCount) {
    start();
    // A write the controller takes in part goes on behind what it took; one taking nothing ends.
    m.state().geomSlots = 1000;
    // The first reply takes 100 of the 284 entries sent, so the next request starts at 10 + 100 =
    // 110 with the 200 left. The second reply takes none, which has to end the loop or it would
    // send the same batch forever.
    e.pushCommandReply(237, reply(emu::Be().u16(100).b));
    e.pushCommandReply(237, reply(emu::Be().u16(0).b));
    std::vector<TelmaToolGeomEntry> in(300);
    // Index i holds entry i + 1, so after 100 entries taken the next batch must begin with entry
    // 101.
    for (int i = 0; i < 300; ++i) std::memcpy(in[i].data, geomEntry(i + 1).data(), 5);
    short count = 300;
    ASSERT_EQ(cnc_wrtoolgeom_tlm(h, 10, &count, in.data()), 0);
    EXPECT_EQ(count, 100);
    const auto w = sent(237);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].a2, 284);
    EXPECT_EQ(w[0].data.size(), 284u * 5);
    EXPECT_EQ(w[1].a1, 110);
    EXPECT_EQ(w[1].a2, 200);
    EXPECT_EQ(std::vector<uint8_t>(w[1].data.begin(), w[1].data.begin() + 5), geomEntry(101))
        << "the next batch carries the caller's entries behind those taken";

    // A read reply with no entry and no end code ends the call; one with more than asked is cut.
    e.pushCommandReply(238, reply({}));
    Guarded g(3 * 5);
    count = 3;
    ASSERT_EQ(cnc_rdtoolgeom_tlm(h, 1, &count, g.as<TelmaToolGeomEntry>()), 0);
    EXPECT_EQ(count, 0);
    std::vector<uint8_t> big;
    // Nine entries, 45 bytes, answer a request for three; the buffer has room for 15 bytes, so the
    // guard shows an uncut copy.
    for (int i = 1; i <= 9; ++i) {
        auto en = geomEntry(i);
        big.insert(big.end(), en.begin(), en.end());
    }
    e.pushCommandReply(238, reply(big));
    count = 3;
    ASSERT_EQ(cnc_rdtoolgeom_tlm(h, 1, &count, g.as<TelmaToolGeomEntry>()), 0);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(g.intact());
}

// Each entry comes as 64 bytes and is stored in a record of 52, with a layout chosen by the kind.
// The expected values are read straight from the sample bytes.
TEST_F(ToolTables, EdgeDataIsLaidOutByKind) {
    start();
    for (int kind : {0, 2, 3, 6})
        for (int i = 0; i < 2; ++i) m.state().edges[kind].push_back(emu::ToolTablesModel::sample(64, 0x01020304u * (i + 1)));
    const auto wire = emu::ToolTablesModel::sample(64, 0x01020304u);
    {
        Guarded g(2 * 52);
        short count = 2;
        ASSERT_EQ(cnc_rdedgedata(h, 0, 1, &count, g.as<TelmaEdgeData>()), 0);
        // Kind 0 narrows some of the 32-bit words it receives, so offsets drift apart: the words
        // at 16 and 20 become single bytes, and the word at 60 ends up in value36[3].
        const TelmaEdgeData0& d = g.as<TelmaEdgeData>()[0].k0;
        EXPECT_EQ(d.word0, be16(wire, 0));
        EXPECT_EQ(d.word2, be16(wire, 2));
        EXPECT_EQ(d.value4[2], static_cast<int32_t>(be32(wire, 12)));
        EXPECT_EQ(d.byte16, static_cast<uint8_t>(be32(wire, 16)));
        EXPECT_EQ(d.byte17, static_cast<uint8_t>(be32(wire, 20)));
        // The gap in the record keeps the buffer's fill byte, so the reader must not clear or copy
        // over it.
        EXPECT_EQ(d.unused18[0], 0xA5);
        EXPECT_EQ(d.short20[1], static_cast<int16_t>(be32(wire, 28)));
        EXPECT_EQ(d.short32[0], static_cast<int16_t>(be32(wire, 40)));
        EXPECT_EQ(d.value36[3], static_cast<int32_t>(be32(wire, 60)));
        EXPECT_TRUE(g.intact());
    }
    {
        Guarded g(2 * 52);
        short count = 2;
        ASSERT_EQ(cnc_rdedgedata(h, 2, 1, &count, g.as<TelmaEdgeData>()), 0);
        EXPECT_EQ(count, 2);
        const TelmaEdgeData2& d = g.as<TelmaEdgeData>()[1].k2;
        // The second entry was seeded with twice the first seed, so reading entry 0 twice would
        // show.
        const auto wire2 = emu::ToolTablesModel::sample(64, 2 * 0x01020304u);
        EXPECT_EQ(d.value[4], static_cast<int32_t>(be32(wire2, 20)));
        EXPECT_EQ(d.word24, be16(wire2, 24));
        EXPECT_EQ(d.byte27, wire2[27]);
        for (int entry = 0; entry < 2; ++entry)
            for (int b = 28; b < 52; ++b) EXPECT_EQ(g.buf[entry * 52 + b], 0xA5) << "kind 2 leaves bytes 28 to 51";
        // Byte 27 is the last one kind 2 stores, which pins the start of the untouched stretch at
        // 28.
        EXPECT_NE(g.buf[52 + 27], 0xA5);
    }
    {
        Guarded g(2 * 52);
        short count = 2;
        ASSERT_EQ(cnc_rdedgedata(h, 3, 1, &count, g.as<TelmaEdgeData>()), 0);
        EXPECT_EQ(g.as<TelmaEdgeData>()[0].k3.word26, be16(wire, 26));
        EXPECT_EQ(g.as<TelmaEdgeData>()[0].k3.value[0], static_cast<int32_t>(be32(wire, 8)));
    }
    {
        Guarded g(2 * 52);
        short count = 2;
        ASSERT_EQ(cnc_rdedgedata(h, 6, 1, &count, g.as<TelmaEdgeData>()), 0);
        EXPECT_EQ(count, 2) << "kind 6 counts its entries";
        for (size_t b = 0; b < g.buf.size(); ++b) EXPECT_EQ(g.buf[b], 0xA5) << "kind 6 writes nothing";
        // Although nothing is stored for kind 6, the request still goes out, with 64 zero bytes
        // for each of the two entries.
        const auto req = sent(650).back();
        EXPECT_EQ(req.a1, 6);
        EXPECT_EQ(req.data, std::vector<uint8_t>(2 * 64, 0)) << "room for the entries, zeroed";
    }
}

// Of 40 wanted, 22 come first; the second request starts at 23, asks 18 and gets the 8 that
// remain, so 30 are counted.
TEST_F(ToolTables, EdgeDataBatchesOf22EndAtTheTablesEnd) {
    start();
    for (int i = 0; i < 30; ++i) m.state().edges[1].push_back(emu::ToolTablesModel::sample(64, i));
    std::vector<TelmaEdgeData> out(40);
    short count = 40;
    ASSERT_EQ(cnc_rdedgedata(h, 1, 1, &count, out.data()), 0);
    EXPECT_EQ(count, 30);
    auto reqs = sent(650);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].a2, 23);
    EXPECT_EQ(reqs[1].a3, 18);

    // Result 3 after entries is the end; before any it fails the call. A count below 1 is 0.
    e.clearReceived();
    // From entry 9 the table has exactly 22 left, a full batch. Only a second request, starting at
    // 31, can find the end, and its result 3 must not spoil the 22 already read.
    count = 40;
    ASSERT_EQ(cnc_rdedgedata(h, 1, 9, &count, out.data()), 0);
    EXPECT_EQ(count, 22);
    EXPECT_EQ(sent(650).size(), 2u);
    count = 5;
    EXPECT_EQ(cnc_rdedgedata(h, 1, 31, &count, out.data()), 3);
    count = -4;
    EXPECT_EQ(cnc_rdedgedata(h, 1, 1, &count, out.data()), 2);
    EXPECT_EQ(count, 0);
}

TEST_F(ToolTables, EdgeItemWritesTakeTheValueByTheItemsWidth) {
    start();
    // stored is the raw content of the value's four bytes, sent the 32-bit word expected on the
    // wire. Item 5 sends the low byte alone, items 8 and 13 sign-extend the low 16 bits, items 7
    // and -1 send the whole word.
    struct Case {
        int16_t item;
        int32_t stored;
        uint32_t sent;
    };
    const Case cases[] = {
        {5, 0x123456F0, 0xF0},        {6, 0x7F, 0x7F},        {8, 0x1234FFFE, 0xFFFFFFFE},
        {13, 0x00008000, 0xFFFF8000}, {7, 0x12348000, 0x12348000}, {-1, -2, 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        TelmaEdgeItem it{};
        it.item = c.item;
        // All four bytes are filled whatever the item's width, so the upper bytes hold values that
        // a narrow item must ignore.
        std::memcpy(&it.value, &c.stored, 4);
        ASSERT_EQ(cnc_wredgedata2(h, 3, -2, &it), 0);
        const auto req = sent(651).back();
        EXPECT_EQ(req.a1, 3);
        EXPECT_EQ(req.a2, -2);
        ASSERT_EQ(req.data.size(), 8u);
        // The item number is widened with its sign: -1 goes out as FFFFFFFF.
        EXPECT_EQ(be32(req.data, 0), static_cast<uint32_t>(static_cast<int32_t>(c.item)));
        EXPECT_EQ(be32(req.data, 4), c.sent) << "item " << c.item;
    }
    const size_t before = requests();
    TelmaEdgeItem it{};
    // A zero second argument with a zeroed item gives 3, and the request count shows that nothing
    // was sent.
    EXPECT_EQ(cnc_wredgedata2(h, 0, 1, &it), 3);
    EXPECT_EQ(requests(), before);

    // FFFE has its top bit set, so a reader that sign-extended it would return -2.
    m.state().interference[0] = 0xFFFE;
    m.state().interference[1] = 7;
    TelmaInterference inf{};
    ASSERT_EQ(cnc_rdinterference(h, &inf), 0);
    EXPECT_EQ(inf.value[0], 0xFFFE);
    EXPECT_EQ(inf.value[1], 7);
}
