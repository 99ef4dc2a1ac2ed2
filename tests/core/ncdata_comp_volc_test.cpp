// Volumetric and rotary compensation data and the compensation summary.
#include "ncdata_comp_support.h"

namespace {

// Runs the volumetric and rotary readers and writers against the emulator and checks both ends:
// the values and count handed back, and the arguments of the request that went out. Descriptors
// are built by point and axis, with an end form that makes either the count or the end point
// decide the run. Each test calls start() first, because that opens the handle, and clears the
// received requests before it counts them again. Buffers of exact size show that nothing is stored
// behind the run.
class VolcTest : public CompTest {};

// End form 0: the count decides the run, so both end fields stay 0.
TelmaVolcRange byCount(int first, int axis, int count) { return {first, axis, 0, 0, count, 0}; }
// End form 1: the end point decides the run. The count goes in as 0 and the reader fills it in.
TelmaVolcRange byEnd(int first, int axis, int last, int lastAxis) { return {first, axis, last, lastAxis, 0, 1}; }

// The run a descriptor names: the values stored, in point-then-axis order, and the request.
TEST_F(VolcTest, EndPointsAndTheValuesOfTheRun) {
    start();
    struct Case { TelmaVolcRange d; int lastPoint; std::vector<std::int32_t> values; };
    // The model's value is 10 x point + axis. By count, the last point is first + (axis - 1 +
    // count - 1) / 3 in whole numbers: 10/2 with 4 values gives 10 + 4 / 3 = 11.
    const Case cases[] = {
        {byCount(10, 2, 4), 11, {102, 103, 111, 112}},
        {byCount(10, 1, 3), 10, {101, 102, 103}},
        {byCount(10, 3, 2), 11, {103, 111}},
        {byCount(10, 1, 1), 10, {101}},
        {byEnd(10, 3, 12, 1), 12, {103, 111, 112, 113, 121}},
        {byEnd(7, 2, 7, 2), 7, {72}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.d.firstPoint) + "/" + std::to_string(c.d.firstAxis) + " form " +
                     std::to_string(c.d.endForm));
        e.clearReceived();
        // The reader writes the count back into its descriptor, so the table entry is copied.
        TelmaVolcRange d = c.d;
        Guarded g(4 * c.values.size());
        ASSERT_EQ(cnc_rdvolc(h, &d, g.as<std::int32_t>()), 0);
        EXPECT_EQ(d.count, static_cast<std::int32_t>(c.values.size()));
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(g.i32(4 * i), c.values[i]);
        EXPECT_TRUE(g.intact());
        const auto s = sent();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].cmd, 222);
        // The read asks for whole points, with 1 and 3 fixed whatever axes the descriptor names.
        // The values before the first axis and behind the last one must therefore be dropped on
        // this side.
        EXPECT_EQ(s[0].a1, c.d.firstPoint);
        EXPECT_EQ(s[0].a2, 1);
        EXPECT_EQ(s[0].a3, c.lastPoint);
        EXPECT_EQ(s[0].a4, 3);
    }
}

TEST_F(VolcTest, DescriptorChecksNameTheField) {
    start();
    struct Case { TelmaVolcRange d; std::uint16_t field; };
    // Points run from 1 to 15625 and axes from 1 to 3. A run has 1 to 78 values: from 1/1 to 27/1
    // it would be 26 x 3 + 1 = 79, and from 10/3 to 10/2 it would be 0, so both are refused as
    // field 5.
    const Case cases[] = {
        {byCount(0, 1, 3), 1},        {byCount(15626, 1, 3), 1},  {byCount(1, 0, 3), 2},
        {byCount(1, 4, 3), 2},        {byEnd(10, 1, 9, 1), 3},    {byEnd(10, 1, 15626, 1), 3},
        {byEnd(10, 1, 11, 0), 4},     {byEnd(10, 1, 11, 4), 4},   {byEnd(1, 1, 27, 1), 5},
        {byEnd(10, 3, 10, 2), 5},     {byCount(1, 1, 0), 5},      {byCount(1, 1, 79), 5},
        {{1, 1, 0, 0, 3, 2}, 6},
    };
    int32_t values[80];
    for (const Case& c : cases) {
        TelmaVolcRange d = c.d;
        EXPECT_EQ(cnc_rdvolc(h, &d, values), 5) << c.field;
        expectDetail(5, c.field);
        EXPECT_EQ(cnc_wrvolc(h, &d, values), 5) << c.field;
    }
    // The largest run by end point: 26 points of 3 values.
    TelmaVolcRange most = byEnd(1, 1, 26, 3);
    Guarded g(4 * 78);
    EXPECT_EQ(cnc_rdvolc(h, &most, g.as<std::int32_t>()), 0);
    EXPECT_EQ(most.count, 78);
    EXPECT_TRUE(g.intact());
    e.clearReceived();
    TelmaVolcRange d = byCount(1, 1, 0);
    EXPECT_EQ(cnc_rdvolc(h, &d, values), 5);
    EXPECT_TRUE(sent().empty());
}

// A reply longer than the run stores the run and no more.
TEST_F(VolcTest, AnOversizedReplyStoresTheRunOnly) {
    start();
    // The reply holds 0, 1, 2 and so on. The run starts at axis 2, so value 0 is skipped and the
    // four stored are 1 to 4.
    emu::Be be;
    for (int i = 0; i < 300; ++i) be.i32(i);
    emu::Resp big;
    big.data = be.b;
    e.pushCommandReply(222, big);
    TelmaVolcRange d = byCount(5, 2, 4);
    Guarded g(4 * 4);
    ASSERT_EQ(cnc_rdvolc(h, &d, g.as<std::int32_t>()), 0);
    EXPECT_EQ(d.count, 4);
    EXPECT_EQ(g.i32(0), 1);
    EXPECT_EQ(g.i32(12), 4);
    EXPECT_TRUE(g.intact());
}

TEST_F(VolcTest, WriterSendsTheRunWithItsAxes) {
    start();
    TelmaVolcRange d = byCount(10, 2, 4);
    const std::int32_t v[] = {-1, -2, -3, -4};
    ASSERT_EQ(cnc_wrvolc(h, &d, v), 0);
    const auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    // Unlike the read, the write passes first point, last point, first axis, last axis. Four
    // values from 10/2 end at 11/2, and only those 4 x 4 = 16 bytes are sent.
    EXPECT_EQ(s[0].cmd, 223);
    EXPECT_EQ(s[0].a1, 10);
    EXPECT_EQ(s[0].a2, 11);
    EXPECT_EQ(s[0].a3, 2);
    EXPECT_EQ(s[0].a4, 2);
    EXPECT_EQ(s[0].data.size(), 16u);
    EXPECT_EQ(m.volc(1, 10, 2), -1);
    EXPECT_EQ(m.volc(1, 10, 3), -2);
    EXPECT_EQ(m.volc(1, 11, 1), -3);
    EXPECT_EQ(m.volc(1, 11, 2), -4);
    // Axis 3 of the last point lies behind the run and keeps the model's own value.
    EXPECT_EQ(m.volc(1, 11, 3), 113);
}

TEST_F(VolcTest, RotaryEntries) {
    start();
    long count = 3;
    Guarded g(24 * 3);
    ASSERT_EQ(cnc_rdrotvolc(h, 5, &count, g.as<std::int32_t>()), 0);
    EXPECT_EQ(count, 3);
    // An entry is six values of 4 bytes, and the model gives 100 x entry + index. Value 17 is
    // index 5 of the third entry, 7, hence 705.
    EXPECT_EQ(g.i32(0), 500);
    EXPECT_EQ(g.i32(4 * 17), 705);
    EXPECT_TRUE(g.intact());
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    // An entry takes two points: entry 5 starts at 2 x 5 - 1 = 9, and three entries end at 9 + 6 -
    // 1 = 14.
    EXPECT_EQ(s[0].a1, 9);
    EXPECT_EQ(s[0].a2, 0);
    EXPECT_EQ(s[0].a3, 14);
    EXPECT_EQ(s[0].a4, 6);

    e.clearReceived();
    std::int32_t v[12];
    for (int i = 0; i < 12; ++i) v[i] = -i;
    count = 2;
    ASSERT_EQ(cnc_wrrotvolc(h, 7, &count, v), 0);
    EXPECT_EQ(m.rotary(1, 7, 0), 0);
    EXPECT_EQ(m.rotary(1, 8, 5), -11);
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].a1, 13);
    EXPECT_EQ(s[0].a2, 1);
    EXPECT_EQ(s[0].a4, 3);
    EXPECT_EQ(s[0].data.size(), 48u);

    e.clearReceived();
    struct Bad { long first, count; std::uint16_t field; };
    // Entries run from 1 to 7812, and 14 in one call are too many. Starting at 7810, four entries
    // would end at 7813, which is reported as the count's field and not the first entry's.
    const Bad bad[] = {{0, 1, 1}, {7813, 1, 1}, {1, 14, 5}, {1, 0, 5}, {7810, 4, 5}};
    for (const Bad& b : bad) {
        long c = b.count;
        EXPECT_EQ(cnc_rdrotvolc(h, b.first, &c, v), 5);
        expectDetail(5, b.field);
        EXPECT_EQ(cnc_wrrotvolc(h, b.first, &c, v), 5);
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(VolcTest, SummaryIsBoundedByTheRecord) {
    start();
    Guarded g(sizeof(TelmaVolcComp));
    ASSERT_EQ(cnc_rdvolccomp(h, g.as<TelmaVolcComp>()), 0);   // the model sends 20 values
    // The last value the record has room for is the negative of its index. The intact check after
    // it shows that the rest of the reply was dropped.
    EXPECT_EQ(g.i32(4 * (TELMA_VOLC_COMP_VALUES - 1)), -(TELMA_VOLC_COMP_VALUES - 1));
    EXPECT_TRUE(g.intact());
}

}  // namespace
