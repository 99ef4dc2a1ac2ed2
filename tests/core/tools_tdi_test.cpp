// Interference-check display data: the list readers and writers, their counts and batches,
// the record layouts, and the single requests.
#include "tools_tables_support.h"

#include <cstring>
#include <functional>

TEST_F(ToolTables, GeometrySizeListsGoInBatchesOf51AndEndOnAShortOne) {
    start();
    auto& list = m.state().lists[491];
    // 200 records of 28 bytes. The first word of record i is 1000 * i, so a value read back shows
    // which record it belongs to.
    for (int i = 1; i <= 200; ++i) list.push_back(emu::ToolTablesModel::sample(28, 1000u * i));
    // The second batch brings 40 records.
    emu::Be first;
    // Two queued replies stand in for the model: a full batch of 51 (51 * 28 = 1428 bytes), then a
    // short one with records 52 to 91.
    for (int i = 1; i <= 51; ++i) first.bytes(list[i - 1]);
    emu::Be second;
    for (int i = 52; i <= 91; ++i) second.bytes(list[i - 1]);
    e.pushCommandReply(491, reply(first.b));
    e.pushCommandReply(491, reply(second.b));
    Guarded g(120 * sizeof(TelmaToolGeomSize));
    short count = 120;
    ASSERT_EQ(cnc_rdtlgeomsize_ext(h, -2, 1, &count, g.as<TelmaToolGeomSize>()), 0);
    // 51 + 40 = 91. The short second batch marks the end of the list, so no third request goes out
    // although 29 places are still free.
    EXPECT_EQ(count, 91);
    const auto reqs = sent(491);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].a1, -2);
    EXPECT_EQ(reqs[0].a2, 1);
    EXPECT_EQ(reqs[0].a3, 51);
    EXPECT_EQ(reqs[1].a2, 52);
    // 69 records were still wanted, so the second request asks for a full batch again.
    EXPECT_EQ(reqs[1].a3, 51);
    const TelmaToolGeomSize& r = g.as<TelmaToolGeomSize>()[90];   // record 91: words 91000, ...
    EXPECT_EQ(r.value[3], 91003);
    // The last 12 bytes of a record are three single bytes at 16 to 18 and nine raw ones at 19 to
    // 27.
    const auto& wire = list[90];
    EXPECT_EQ(r.byte16[0], wire[16]);
    EXPECT_EQ(r.byte16[2], wire[18]);
    EXPECT_EQ(std::vector<uint8_t>(r.raw, r.raw + 9), std::vector<uint8_t>(wire.begin() + 19, wire.end()));
    // The first byte after record 91 is untouched, so nothing was written beyond the count
    // reported.
    EXPECT_EQ(g.buf[91 * 28], 0xA5);
    EXPECT_TRUE(g.intact());

    // The whole list: 51, 51 and 18 from positions 1, 52 and 103.
    e.clearReceived();
    count = 120;
    ASSERT_EQ(cnc_rdtlgeomsize_ext(h, 0, 1, &count, g.as<TelmaToolGeomSize>()), 0);
    EXPECT_EQ(count, 120);
    const auto all = sent(491);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].a2, 103);
    EXPECT_EQ(all[2].a3, 18);
    EXPECT_TRUE(g.intact());

    // Result 3 at the start fails; a count below 1 is 2 before any request.
    count = 5;
    // The list has 200 records, so 201 finds nothing in the very first batch. The count keeps its
    // 5.
    EXPECT_EQ(cnc_rdtlgeomsize_ext(h, 0, 201, &count, g.as<TelmaToolGeomSize>()), 3);
    EXPECT_EQ(count, 5);
    const size_t before = requests();
    // This reader takes the count as signed. The display setting reader in the next test takes the
    // same -1 as 65535.
    count = -1;
    EXPECT_EQ(cnc_rdtlgeomsize_ext(h, 0, 1, &count, g.as<TelmaToolGeomSize>()), 2);
    EXPECT_EQ(requests(), before);
}

TEST_F(ToolTables, OtherListReadersTakeTheCountAsUnsigned) {
    start();
    for (int i = 1; i <= 300; ++i) m.state().lists[511].push_back(emu::Be().u16(i).u16(0xFFFF).u8(7).u8(uint8_t(i)).b);
    // Room for as many records as the count can claim once -1 is read as 65535.
    std::vector<TelmaTdiDisplay> out(65535);
    short count = -1;
    ASSERT_EQ(cnc_rdtdidispsetting(h, 3, 1, &count, out.data()), 0);
    EXPECT_EQ(count, 300);
    const auto reqs = sent(511);
    // At 6 bytes each, 238 records (1428 bytes) fit in a batch. The second request starts at 239
    // and gets the remaining 62, which is short and ends the reading.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].a1, 3);
    EXPECT_EQ(reqs[0].a3, 238) << "-1 is taken as 65535";
    EXPECT_EQ(reqs[1].a2, 239);
    EXPECT_EQ(out[299].word0, 300);
    EXPECT_EQ(out[299].word2, 0xFFFF);
    // The byte keeps 300 - 256 = 44.
    EXPECT_EQ(out[299].byte5, uint8_t(300));
    count = 0;
    EXPECT_EQ(cnc_rdtdidispsetting(h, 3, 1, &count, out.data()), 2);

    // An unsigned start goes zero-extended; a refusal shows the count by its value.
    core::logLevel = 1;
    count = -1;
    // The cast only lends the display buffer as memory: the name list is empty, so the call ends
    // with 3 and converts nothing.
    EXPECT_EQ(cnc_rdtdinamesetting(h, -1, 0xFFFF, &count, reinterpret_cast<TelmaTdiName*>(out.data())), 3);
    EXPECT_EQ(sent(497).back().a1, -1);
    EXPECT_EQ(sent(497).back().a2, 0xFFFF);
    EXPECT_TRUE(ringlog::contains(": cnc_rdtdinamesetting(" + std::to_string(h) + " -1 65535 65535 "))
        << ringlog::find("cnc_rdtdinamesetting(").value_or("no line");
    e.pushCommandReply(491, reply({}, 5, 1, 2));
    count = 7;
    TelmaToolGeomSize gs[7];
    EXPECT_EQ(cnc_rdtlgeomsize_ext(h, 4, -3, &count, gs), 5);
    // Here the start is signed and is logged as -3, while the name reader above logs its start as
    // 65535.
    EXPECT_TRUE(ringlog::contains(": cnc_rdtlgeomsize_ext(" + std::to_string(h) + " 4 -3 7 "));
}

TEST_F(ToolTables, ListRecordsKeepTheirLayouts) {
    start();
    // Shape information: twelve big-endian doubles; bytes 4 to 7 and 105 to 111 are not written.
    emu::Be si;
    si.u32(0xCAFE0001).u32(0x11111111);
    // 0x3FF0 followed by zeros is 1.0 as a big-endian double. The twelve values begin at offset 8
    // and end at 104, where the single byte follows.
    for (int k = 0; k < 12; ++k) si.bytes(std::vector<uint8_t>{0x3F, 0xF0, 0, 0, 0, 0, 0, uint8_t(k == 0 ? 0 : 0)});
    si.u8(9).zeros(7);
    si.b[8 + 8 * 3] = 0x40;   // value 3: 2.0
    si.b[8 + 8 * 3 + 1] = 0x00;
    m.state().lists[481].push_back(si.b);
    // Room for two records when the list has one, so the call must lower the count to 1.
    Guarded g(2 * sizeof(TelmaTdiShapeInfo));
    short count = 2;
    ASSERT_EQ(cnc_rdtdicrntshapeinf(h, 1, 2, 1, &count, g.as<TelmaTdiShapeInfo>()), 0);
    EXPECT_EQ(count, 1);
    const TelmaTdiShapeInfo& s = g.as<TelmaTdiShapeInfo>()[0];
    EXPECT_EQ(s.word0, 0xCAFE0001u);
    EXPECT_EQ(s.unused4[0], 0xA5);
    EXPECT_EQ(s.value[0], 1.0);
    EXPECT_EQ(s.value[3], 2.0);
    EXPECT_EQ(s.value[11], 1.0);
    EXPECT_EQ(s.byte104, 9);
    EXPECT_EQ(s.unused105[6], 0xA5);
    EXPECT_EQ(sent(481).back().a3, 1);
    EXPECT_EQ(sent(481).back().a4, 2);

    // Shapes round trip; the bytes not written go as 0.
    std::vector<TelmaTdiShape> shapes(20);
    for (int i = 0; i < 20; ++i) {
        // The 0x77 fill also covers the gaps in the structure, so sending them unchanged would
        // show up in the zero checks below.
        std::memset(&shapes[i], 0x77, sizeof shapes[i]);
        shapes[i].word[12] = static_cast<uint16_t>(i);
        shapes[i].value[10] = -i;
        shapes[i].byte72 = static_cast<uint8_t>(i);
    }
    ASSERT_EQ(cnc_wrtdishapedata(h, -1, 2, 1, 20, shapes.data()), 0);
    const auto w = sent(484);
    // A record is 76 bytes, so a batch takes 18 (1368 bytes) and the other two go from position
    // 19.
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].a3, 1);
    EXPECT_EQ(w[0].a4, 18);
    EXPECT_EQ(w[1].a3, 19);
    EXPECT_EQ(w[1].data.size(), 2u * 76);
    // Thirteen words fill bytes 0 to 25, so the last is at 24. The gap at 26 aligns the eleven
    // values, which run from 28 to 71.
    EXPECT_EQ(be16(w[0].data, 24), 0);
    EXPECT_EQ(be16(w[0].data, 26), 0) << "not written: sent as 0";
    // The second record of the second batch is shape 19, and value[10] is at 28 + 4 * 10 = 68.
    EXPECT_EQ(be32(w[1].data, 76 + 68), static_cast<uint32_t>(-19));
    EXPECT_EQ(w[1].data[76 + 73], 0);
    std::vector<TelmaTdiShape> back(20);
    count = 20;
    ASSERT_EQ(cnc_rdtdishapedata(h, -1, 2, 1, &count, back.data()), 0);
    EXPECT_EQ(count, 20);
    EXPECT_EQ(back[19].word[12], 19);
    EXPECT_EQ(back[19].value[10], -19);
    EXPECT_EQ(back[19].word[0], 0x7777);

    // Names and cubes copy their raw bytes; figures keep their words.
    TelmaTdiName name{};
    name.word[3] = 0x0102;
    std::memcpy(name.raw, "ABCDEFGHIJKL", 12);
    ASSERT_EQ(cnc_wrtdinamesetting(h, 1, 1, 1, &name), 0);
    // Taken by value, since the vector sent() returns is gone at the end of this statement.
    const auto nameSent = sent(496).back().data;
    // The raw bytes follow four 16-bit words, hence the offset of 8.
    EXPECT_EQ(std::vector<uint8_t>(nameSent.begin() + 8, nameSent.end()), std::vector<uint8_t>(name.raw, name.raw + 12));
    TelmaTdiName nameBack{};
    count = 1;
    ASSERT_EQ(cnc_rdtdinamesetting(h, 1, 1, &count, &nameBack), 0);
    EXPECT_EQ(std::memcmp(&nameBack, &name, sizeof name), 0);
    m.state().lists[514].push_back(emu::Be().u16(1).u16(2).u16(3).u16(4).u16(5).str("0123456789ab").u8(6).u8(7).b);
    TelmaTdiCube cube{};
    count = 1;
    ASSERT_EQ(cnc_seqrdtdicubeinfo(h, 0xFFFF, 1, &count, &cube), 0);
    EXPECT_EQ(sent(514).back().a1, 0xFFFF);
    EXPECT_EQ(cube.word[4], 5);
    EXPECT_EQ(std::memcmp(cube.raw, "0123456789ab", 12), 0);
    EXPECT_EQ(cube.byte23, 7);
}

TEST_F(ToolTables, ListWritersCheckTheirCountsAndEndAtResult3) {
    start();
    // Twelve entries, so the refused count of 11 still describes real memory.
    TelmaTdiFigure figs[12] = {};
    for (int i = 0; i < 12; ++i) figs[i].value[12] = i;
    const size_t before = requests();
    // The figure writer accepts at most ten records. Counts of 11 and 0 both give 2 with nothing
    // sent.
    EXPECT_EQ(cnc_wrtdifiguredata(h, 1, 11, figs), 2);
    EXPECT_EQ(cnc_wrtdifiguredata(h, 1, 0, figs), 2);
    // The count is checked before the data is touched, so the null pointer is never read.
    EXPECT_EQ(cnc_wrtdidispsetting(h, 1, 1, 0, nullptr), 2);
    EXPECT_EQ(requests(), before);
    ASSERT_EQ(cnc_wrtdifiguredata(h, 5, 10, figs), 0);
    EXPECT_EQ(sent(482).back().a1, 5);
    EXPECT_EQ(sent(482).back().a2, 10);
    TelmaTdiFigure fb[10];
    short count = 10;
    ASSERT_EQ(cnc_rdtdifiguredata(h, 5, &count, fb), 0);
    EXPECT_EQ(fb[9].value[12], 9);

    // Display settings: 236 per batch; result 3 on the second batch ends with 0, on the first fails.
    m.state().listSlots = 236;
    std::vector<TelmaTdiDisplay> disp(400);
    // 400 records go as 236 (1416 bytes) and 164. The first batch fills every slot, so the second
    // gets result 3. The count is passed by value and cannot show that only 236 were taken.
    ASSERT_EQ(cnc_wrtdidispsetting(h, 0, 1, 400, disp.data()), 0);
    const auto dw = sent(512);
    ASSERT_EQ(dw.size(), 2u) << "the controller refuses the second batch, past its end";
    EXPECT_EQ(dw[1].a2, 237);
    EXPECT_EQ(dw[1].a3, 164);
    // Position 301 is already past the 236 slots, so the first batch is refused and its result 3
    // is returned.
    EXPECT_EQ(cnc_wrtdidispsetting(h, 0, 301, 5, disp.data()), 3);
}

TEST_F(ToolTables, GeometrySizeWriterCountsWhatTheControllerTook) {
    start();
    std::vector<TelmaToolGeomSize> in(60);
    for (int i = 0; i < 60; ++i) in[i].value[0] = i;
    // Each reply states how many records were taken: all 50 of the first batch, then 7 of the
    // remaining 10, which adds up to 57.
    e.pushCommandReply(490, reply(emu::Be().u16(50).b));
    e.pushCommandReply(490, reply(emu::Be().u16(7).b));
    short count = 60;
    ASSERT_EQ(cnc_wrtlgeomsize_ext(h, 1, 2, 3, &count, in.data()), 0);
    EXPECT_EQ(count, 57);
    const auto w = sent(490);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].a3, 3);
    EXPECT_EQ(w[0].a4, 50);
    // The start was 3, so the next position is 3 + 50 = 53, while the data continues with in[50].
    EXPECT_EQ(w[1].a3, 53);
    EXPECT_EQ(w[1].a4, 10);
    EXPECT_EQ(be32(w[1].data, 0), 50u);

    // A refusal after a batch was taken keeps its count; a count of 0 or less sends nothing.
    e.pushCommandReply(490, reply(emu::Be().u16(50).b));
    e.pushCommandReply(490, reply({}, 5, 1, 1));
    count = 60;
    EXPECT_EQ(cnc_wrtlgeomsize_ext(h, 1, 2, 3, &count, in.data()), 5);
    // Even on failure the count is set, so the caller knows that positions 3 to 52 were written
    // and where to resume.
    EXPECT_EQ(count, 50);
    const size_t before = requests();
    // Unlike the matching reader, which returns 2 for a count below 1, the writer returns 0 and
    // sets the count to 0.
    count = -5;
    EXPECT_EQ(cnc_wrtlgeomsize_ext(h, 1, 2, 3, &count, in.data()), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(requests(), before);
}

TEST_F(ToolTables, SingleDisplayRequests) {
    start();
    // Values with the top bit set run through this test to show that unsigned arguments and
    // results are not sign-extended.
    m.state().cube[0] = 0xFFFF;
    m.state().cube[1] = 2;
    unsigned short x = 0, y = 0;
    ASSERT_EQ(cnc_opentdicubeinfo(h, &x, &y), 0);
    EXPECT_EQ(x, 0xFFFF);
    EXPECT_EQ(y, 2);
    for (int i = 0; i < 8; ++i) m.state().info[i] = static_cast<uint16_t>(0x100 + i);
    TelmaTdiInfo info{};
    ASSERT_EQ(cnc_rdtdiinfo(h, &info), 0);
    EXPECT_EQ(info.word[7], 0x107);

    unsigned short v = 0;
    ASSERT_EQ(cnc_wrtdifignum(h, 0xFFFE), 0);
    EXPECT_EQ(sent(510).back().a1, 0xFFFE);
    ASSERT_EQ(cnc_rdtdifignum(h, &v), 0);
    EXPECT_EQ(v, 0xFFFE);
    ASSERT_EQ(cnc_wrtdiinitview(h, 3), 0);
    ASSERT_EQ(cnc_rdtdiinitview(h, &v), 0);
    EXPECT_EQ(v, 3);
    ASSERT_EQ(cnc_wrtdieffectshape(h, -1, 0x8000, 0x9000), 0);
    EXPECT_EQ(sent(486).back().a1, -1);
    EXPECT_EQ(sent(486).back().a2, 0x8000);
    EXPECT_EQ(sent(486).back().a3, 0x9000);
    // The read names 2 where the write named 0x8000 and still gets 0x9000, so this checks how the
    // value is carried, not how a shape is selected.
    ASSERT_EQ(cnc_rdtdieffectshape(h, -1, 2, &v), 0);
    EXPECT_EQ(v, 0x9000);
    ASSERT_EQ(cnc_rdtdicurrentshape(h, 4, 5, &v), 0);
    EXPECT_EQ(sent(492).back().a2, 5);
    ASSERT_EQ(cnc_settdiobjectshape(h, 0xFFFF, 1), 0);
    EXPECT_EQ(sent(494).back().a1, 0xFFFF);
    ASSERT_EQ(cnc_settditoolshape(h, 2, 0xFFFF), 0);
    EXPECT_EQ(sent(495).back().a2, 0xFFFF);

    m.state().selTool[0] = 0xFFFFFFFF;
    m.state().selTool[1] = 9;
    uint32_t sx = 0, sy = 0;
    ASSERT_EQ(cnc_rdtdiseltool(h, -7L, &sx, &sy), 0);
    EXPECT_EQ(sent(493).back().a1, -7);
    EXPECT_EQ(sx, 0xFFFFFFFFu);
    EXPECT_EQ(sy, 9u);

    // Axis movement settings round trip field by field.
    TelmaTdiMoveAxis mv;
    // Cleared byte for byte because the whole structure is compared with memcmp at the end of the
    // round trip.
    std::memset(&mv, 0, sizeof mv);
    mv.word0 = 1;
    mv.head[2].second = 0x0203;
    mv.move[1].value[3] = -5;
    mv.move[1].fourth = 0x0405;
    mv.tail[5].second = 0x0607;
    ASSERT_EQ(cnc_wrtdimoveaxis(h, -1, 7, &mv), 0);
    const auto& wire = m.state().moveAxis;
    // 88 bytes: word0 and filler to 4, three head pairs to 16, two moves of 24 bytes to 64 and six
    // tail pairs. The offsets checked next follow from this, for example 40 for move[1].
    ASSERT_EQ(wire.size(), 88u);
    EXPECT_EQ(be16(wire, 14), 0x0203);
    EXPECT_EQ(be32(wire, 40 + 16), static_cast<uint32_t>(-5));
    EXPECT_EQ(be16(wire, 62), 0x0405);
    EXPECT_EQ(be16(wire, 86), 0x0607);
    TelmaTdiMoveAxis back;
    // The fill differs from mv, so a byte the reader failed to set would break the comparison.
    std::memset(&back, 0x5A, sizeof back);
    ASSERT_EQ(cnc_rdtdimoveaxis(h, -1, 7, &back), 0);
    EXPECT_EQ(std::memcmp(&back, &mv, sizeof mv), 0);

    // A short reply decodes what it lacks as 0.
    e.pushCommandReply(489, reply({0x12, 0x34}));
    // Filled again, so the 0 found in the last tail pair must have been written by the call and
    // not left over.
    std::memset(&back, 0x5A, sizeof back);
    ASSERT_EQ(cnc_rdtdimoveaxis(h, 0, 0, &back), 0);
    EXPECT_EQ(back.word0, 0x1234);
    EXPECT_EQ(back.tail[5].second, 0);
}
