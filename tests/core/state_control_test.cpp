// Control commands, position sampling, the text conversion, the torque monitor and the
// tilted-plane coordinates: their requests, bounds on the caller's buffers, and checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_state_control.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"

namespace {

using StateControl = OpenedTest<emu::ControlModel>;

// Builds one sample as sixteen bytes: eight 16-bit words counting up from base, high byte first.
// With base 0x00FF the bytes start 00 FF 01 00 01 01. The cast keeps each word to 16 bits, so a
// base near the top wraps around to zero.
std::vector<uint8_t> sample(uint16_t base) {
    std::vector<uint8_t> s;
    for (int w = 0; w < 8; ++w) {
        const uint16_t v = static_cast<uint16_t>(base + w);
        s.push_back(static_cast<uint8_t>(v >> 8));
        s.push_back(static_cast<uint8_t>(v));
    }
    return s;
}

TEST_F(StateControl, CommandsAndARefusal) {
    EXPECT_EQ(cnc_start(h), 0);
    EXPECT_EQ(cnc_reset(h), 0);
    EXPECT_EQ(cnc_reset2(h), 0);
    {
        // The guard lives in its own block, so it is released before the next library call is
        // made.
        auto g = m.lock();
        EXPECT_EQ(m.state().starts, 1);
        EXPECT_EQ(m.state().resets, 1);
        EXPECT_EQ(m.state().resets2, 1);
    }
    // The queued reply takes the place of the model's own answer to command 1, and its first
    // field, 5, comes back as the return value of cnc_start.
    e.pushCommandReply(1, emu::Resp{5, 3, 4, 1, {}, {}});
    EXPECT_EQ(cnc_start(h), 5);
    EXPECT_TRUE(ringlog::contains("cnc_start(" + std::to_string(h)));
}

TEST_F(StateControl, SamplingStartReadEnd) {
    const uint8_t select[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(cnc_stpossmpl(h, -3, select), 0);
    auto st = blocksOf(662);
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].a1, -3);
    EXPECT_EQ(st[0].data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    {
        auto g = m.lock();
        // Bases lie 16 apart and a sample spans eight values, so no two samples share a value.
        // Sample 149 ends in 149 * 16 + 7 = 2391, which ties an output record to its place in the
        // queue.
        for (uint16_t i = 0; i < 150; ++i) m.state().samples.push_back(sample(static_cast<uint16_t>(i * 16)));
    }
    Guarded out(200 * 16);
    // The count goes in as the room in the buffer, in samples, and comes back as the number
    // delivered.
    int32_t count = 200;
    ASSERT_EQ(cnc_rdpossmpl(h, &count, out.as<PositionSample>()), 0);
    EXPECT_EQ(count, 150);
    auto rq = blocksOf(663);
    // One request asks for at most 89 samples. Of the 200 wanted, the first asks for 89, and the
    // 111 left are again cut to 89. The second brings the remaining 150 - 89 = 61, and this short
    // chunk ends the read without a third request.
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_EQ(rq[0].a1, 89);
    EXPECT_EQ(rq[1].a1, 89);
    const PositionSample* s = out.as<PositionSample>();
    EXPECT_EQ(s[0].value[1], 1);
    EXPECT_EQ(s[149].value[7], 149 * 16 + 7);
    EXPECT_TRUE(out.intact());
    ASSERT_EQ(cnc_endpossmpl(h), 0);
    auto g = m.lock();
    EXPECT_FALSE(m.state().sampling);
}

TEST_F(StateControl, SampleCountsAndEndResults) {
    {
        auto g = m.lock();
        for (uint16_t i = 0; i < 89; ++i) m.state().samples.push_back(sample(i));
    }
    // Result 3 behind a full chunk ends the read with what came.
    Guarded out(100 * 16);
    int32_t count = 100;
    ASSERT_EQ(cnc_rdpossmpl(h, &count, out.as<PositionSample>()), 0);
    EXPECT_EQ(count, 89);
    EXPECT_EQ(blocksOf(663).size(), 2u);
    // The second request asks for what is still missing, 100 - 89 = 11.
    EXPECT_EQ(blocksOf(663)[1].a1, 11);
    EXPECT_TRUE(out.intact());
    // With nothing read yet, it fails the call.
    count = 5;
    EXPECT_EQ(cnc_rdpossmpl(h, &count, out.as<PositionSample>()), 3);
    const size_t before = e.receivedCount();
    // A count of zero is refused with 2 by the library itself, as the unchanged number of received
    // requests shows.
    count = 0;
    EXPECT_EQ(cnc_rdpossmpl(h, &count, out.as<PositionSample>()), 2);
    EXPECT_EQ(e.receivedCount(), before);
}

TEST_F(StateControl, ConversionLengthAndBoundedCopy) {
    struct Case {
        std::string text;
        size_t sent;   // data bytes, terminator included
    } cases[] = {
        {"AB", 3},
        {"A\x82 B", 5},      // 0x82 leads a two-byte character and takes the space with it
        {"AB\x81", 4},       // a lead byte before the terminator: the NUL still ends it
        {"\x1f" "Z", 3},     // below 0x20 leads too
    };
    {
        auto g = m.lock();
        m.state().extraConversion = 40;   // the controller answers more than the text
    }
    for (const Case& c : cases) {
        e.clearReceived();
        // The buffer has exactly the size of the text with its terminator, so copying even one of
        // the forty extra reply bytes would run into the guard.
        Guarded out(c.sent);
        ASSERT_EQ(cnc_ftosjis(h, c.text.c_str(), out.as<char>()), 0) << c.text;
        auto rq = blocksOf(353);
        ASSERT_EQ(rq.size(), 1u);
        EXPECT_EQ(rq[0].data.size(), c.sent) << c.text;
        EXPECT_EQ(rq[0].data.back(), 0);
        EXPECT_EQ(std::memcmp(out.buf.data(), c.text.c_str(), c.sent), 0);
        EXPECT_TRUE(out.intact()) << c.text;
    }
    // A text one request cannot carry: refused before anything is sent.
    e.clearReceived();
    const std::string longText(1500, 'x');
    char buf[16];
    EXPECT_EQ(cnc_ftosjis(h, longText.c_str(), buf), 3);
    EXPECT_TRUE(blocksOf(353).empty());
    // The largest text tried here, 1419 characters plus the terminator, makes 1420 data bytes and
    // still goes through. Both temporaries live until the end of the full expression, so their
    // pointers stay valid during the call.
    EXPECT_EQ(cnc_ftosjis(h, std::string(1419, 'y').c_str(), std::vector<char>(1420).data()), 0);
}

TEST_F(StateControl, TorqueMonitorKeepsToTheCallersLength) {
    {
        auto g = m.lock();
        // The model holds 100 bytes and the caller has room for 40. The length must limit both the
        // request, where it travels as the second argument, and the copy.
        m.state().torque.assign(100, 0x31);
    }
    Guarded out(40);
    int32_t length = 40;
    ASSERT_EQ(cnc_rdtrqmonitor(h, 2, out.buf.data(), &length), 0);
    EXPECT_EQ(length, 40);
    EXPECT_EQ(out.buf[39], 0x31);
    EXPECT_TRUE(out.intact());
    auto rq = blocksOf(613);
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0].a1, 2);
    EXPECT_EQ(rq[0].a2, 40);
    {
        auto g = m.lock();
        m.state().torque.assign(10, 0x32);
    }
    length = 40;
    ASSERT_EQ(cnc_rdtrqmonitor(h, 0, out.buf.data(), &length), 0);
    // With ten bytes available the length is lowered from 40 to 10, so the caller can tell how
    // much of the buffer is fresh.
    EXPECT_EQ(length, 10);

    const size_t before = e.receivedCount();
    length = 0;
    EXPECT_EQ(cnc_rdtrqmonitor(h, 0, out.buf.data(), &length), 2);
    // The length is valid again here, so the result 3 comes from the negative second argument
    // alone. Like the zero length before it, it is refused without a request.
    length = 4;
    EXPECT_EQ(cnc_rdtrqmonitor(h, -1, out.buf.data(), &length), 3);
    EXPECT_EQ(e.receivedCount(), before);
}

TEST_F(StateControl, CoordinatesDecodeAndAShortReplyGivesZeros) {
    // Three big-endian 32-bit values, 256, -2 and 7, followed by the words 1 to 9: 12 + 18 = 30
    // bytes, the size of the guarded record below.
    std::vector<uint8_t> coord = {0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 7};
    for (uint8_t i = 0; i < 9; ++i) coord.insert(coord.end(), {0, static_cast<uint8_t>(i + 1)});
    {
        auto g = m.lock();
        m.state().coord = coord;
    }
    Guarded out(30);
    ASSERT_EQ(cnc_twp_rdfcoord(h, -1, out.as<TwpCoordRecord>()), 0);
    EXPECT_EQ(blocksOf(633).at(0).a1, -1);
    const TwpCoordRecord* c = out.as<TwpCoordRecord>();
    EXPECT_EQ(c->value[0], 256);
    EXPECT_EQ(c->value[1], -2);
    EXPECT_EQ(c->word[8], 9);
    EXPECT_TRUE(out.intact());
    {
        auto g = m.lock();
        // Fourteen bytes cover the three values and the first word. The output still holds the
        // previous decode, where word[8] was 9, so the zeros expected below must be written by the
        // call and cannot be left over.
        m.state().coord.resize(14);
    }
    ASSERT_EQ(cnc_twp_rdfcoord(h, 0, out.as<TwpCoordRecord>()), 0);
    EXPECT_EQ(c->word[0], 1);
    EXPECT_EQ(c->word[1], 0);
    EXPECT_EQ(c->word[8], 0);
    EXPECT_TRUE(out.intact());
}

}  // namespace
