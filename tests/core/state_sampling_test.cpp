// Servo data sampling and its channel setting: the run state of a handle, the frames split
// into per-channel streams (scale, limits, skipped channels), the reader's loops, and the
// channel forms with their conversions and details.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/unexported.h"
#include "model_ncdata.h"
#include "model_sampling.h"
#include "state_support.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

namespace {

using statetest::Guarded;

// Runs servo sampling and its channel setting against a model that hands out numbered samples. A
// start stores each channel's share and limit in the handle's record; the readers then use these
// to size requests, split frames into the caller's streams and count what was delivered, until an
// end or cancel makes the handle idle. The Sampling tests script the controller's replies one step
// at a time and compare buffers, counters and the stored run. The SamplingChannels tests set up a
// controller profile and parameters first, then compare the converted channel and signal slots on
// the wire.
constexpr uint32_t kUntouched = 0xDEADBEEF;

// Eight sample buffers inside guard bytes, and their delivered counters.
struct Outs {
    // outs points into this object's own buffers and counters, so a copy would still write to the
    // original.
    Outs(const Outs&) = delete;
    Outs& operator=(const Outs&) = delete;
    explicit Outs(size_t perChannel) {
        for (int c = 0; c < 8; ++c) bufs.emplace_back(perChannel * 2);
        // The pointers are taken in a second loop, once bufs has stopped growing, so that a
        // reallocation cannot leave them stale.
        for (int c = 0; c < 8; ++c) {
            // The marker tells a counter the reader never wrote from one it set to 0, a difference
            // the tests rely on for channels that take no part.
            delivered[c] = kUntouched;
            outs[c] = {bufs[c].as<uint16_t>(), &delivered[c]};
        }
    }
    uint16_t at(int c, size_t i) const {
        uint16_t v;
        std::memcpy(&v, bufs[c].buf.data() + 2 * i, 2);
        return v;
    }
    bool guardsIntact() const {
        for (auto& b : bufs)
            if (!b.guardIntact()) return false;
        return true;
    }
    // Samples 0..n-1 of channel c are the model's samples first..first+n-1 of that channel.
    ::testing::AssertionResult holds(int c, uint32_t first, uint32_t n) const {
        for (uint32_t i = 0; i < n; ++i)
            if (at(c, i) != emu::sampleValue(c, first + i))
                return ::testing::AssertionFailure() << "channel " << c << " sample " << i << " is " << at(c, i);
        return ::testing::AssertionSuccess();
    }
    std::vector<Guarded> bufs;
    uint32_t delivered[8];
    SampleOutChannel outs[8];
};

class Sampling : public OpenedTest<emu::SamplingModel> {
protected:
    // Sets the run's shares (and limits) in the model and starts it.
    void start(std::vector<uint32_t> sizes, std::vector<int32_t> limits = {}) {
        {
            auto g = m.lock();
            for (int c = 0; c < 8; ++c) {
                // Channels without an entry get share 0, which means not sampled, and limit -1,
                // which means unlimited. All eight are rewritten, so nothing remains from an
                // earlier run.
                m.session().channels[c].size = c < static_cast<int>(sizes.size()) ? sizes[c] : 0;
                m.session().channels[c].limit = c < static_cast<int>(limits.size()) ? limits[c] : -1;
            }
        }
        // A failed assertion here leaves only this helper, and the calling test goes on.
        ASSERT_EQ(cnc_sdtstartsmpl(h, 0, 0), 0);
    }
    void script(std::initializer_list<emu::SampleStep> steps) {
        auto g = m.lock();
        for (auto& s : steps) m.session().script.push_back(s);
    }
};

// One scripted reply. Scale 0 keeps a frame at the sum of the shares, a positive scale shifts that
// size left and a negative one shifts it right.
emu::SampleStep frames(uint16_t n, int scale = 0, uint16_t status = 1) {
    emu::SampleStep s;
    s.status = status;
    s.frames = n;
    s.scale = scale;
    return s;
}

TEST_F(Sampling, StartKeepsTheRunAndASecondStartIsRefusedUnsent) {
    {
        auto g = m.lock();
        // The limit comes first, then the share: channel 0 takes 2 samples per frame and stops
        // after 100.
        m.session().channels[0] = {100, 2};
        m.session().channels[2] = {-1, 0x10003};   // only the low 16 bits are the share
    }
    // Four elements more than the call may write, so that element 8 shows whether it stops after
    // the eight channels.
    unsigned short sizes[8 + 4];
    std::fill(std::begin(sizes), std::end(sizes), 0xA5A5);
    ASSERT_EQ(cnc_sdstartsmpl(h, 7, 0x89ABCDEF, sizes), 0);
    EXPECT_EQ(std::vector<unsigned short>(sizes, sizes + 8), (std::vector<unsigned short>{2, 0, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sizes[8], 0xA5A5);
    auto st = blocksOf(309);
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].a1, 7);
    EXPECT_EQ(static_cast<uint32_t>(st[0].a2), 0x89ABCDEFu);
    const core::SamplingState& run = rec(h).sampling;
    EXPECT_TRUE(rec(h).hasFlag(core::kFlagSampling));
    EXPECT_EQ(run.limit[0], 100);
    EXPECT_EQ(run.limit[2], -1);
    // The sum uses the 16-bit shares, so 0x10003 counts as 3 and 2 + 3 gives 5.
    EXPECT_EQ(run.sizeSum, 5u);

    // Every start form answers 13 (detail 1) while the run is active, without a request.
    const SampleStart2 rec2{};
    const size_t before = e.receivedCount();
    const int mark = ringlog::nextSlot();
    EXPECT_EQ(cnc_sdstartsmpl(h, 1, 1, sizes), 13);
    EXPECT_EQ(detail().detail1, 1);
    EXPECT_EQ(cnc_sdtstartsmpl(h, 1, 1), 13);
    EXPECT_EQ(cnc_sfbstartsmpl(h, 1, 1), 13);
    EXPECT_EQ(cnc_sdstartsmpl2(h, 1, 1, &rec2), 13);
    EXPECT_EQ(cnc_sdtstartsmpl2(h, 1, 1, &rec2), 13);
    EXPECT_EQ(cnc_sdstartsmplb(h, 1, 1, 1, 1, 1), 13);
    EXPECT_EQ(e.receivedCount(), before);
    EXPECT_EQ(run.sizeSum, 5u);
    // The second name logs as the function it runs.
    int forwarded = 0;
    for (auto& r : ringlog::recordsSince(mark)) {
        if (r.message.rfind("Error: ", 0) != 0) continue;
        EXPECT_EQ(r.message.find("cnc_sdtstartsmpl2("), std::string::npos) << r.message;
        forwarded += r.message.find("cnc_sdstartsmpl2(") != std::string::npos;
    }
    // Two lines under the one name: the direct call and the one that came through
    // cnc_sdtstartsmpl2.
    EXPECT_EQ(forwarded, 2);

    // After the end a start replaces every stored value.
    ASSERT_EQ(cnc_sdendsmpl(h), 0);
    EXPECT_FALSE(rec(h).hasFlag(core::kFlagSampling));
    {
        auto g = m.lock();
        m.session().channels = {};
        m.session().channels[5] = {9, 4};
    }
    ASSERT_EQ(cnc_sfbstartsmpl(h, 2, 3), 0);
    EXPECT_EQ(run.sizeSum, 4u);
    // Channel 0 had share 2 in the first run. A start that only wrote the sampled channels would
    // leave it there and spoil the split of the frames.
    EXPECT_EQ(run.size[0], 0);
    EXPECT_EQ(run.limit[5], 9);
}

TEST_F(Sampling, StartFormsCarryTheirArgumentsAndData) {
    const SampleStart2 rec2{0x01020304, 0x0506, 0x07, 0x08, 0x090A};
    ASSERT_EQ(cnc_sdtstartsmpl2(h, -2, 300, &rec2), 0);
    // The run has to be left before the next start form, which would otherwise answer 13 and send
    // nothing.
    ASSERT_EQ(cnc_sdcancelsmpl(h), 0);
    ASSERT_EQ(cnc_sdstartsmplb(h, -2, 0x01020304, -3, 9, -5), 0);
    ASSERT_EQ(cnc_sdendsmpl2(h), 0);
    auto s2 = blocksOf(249);
    ASSERT_EQ(s2.size(), 1u);
    EXPECT_EQ(s2[0].a1, -2);
    EXPECT_EQ(s2[0].a2, 300);
    EXPECT_EQ(s2[0].data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    auto sb = blocksOf(229);
    ASSERT_EQ(sb.size(), 1u);
    // The fourth value after the handle travels as the first request argument. The other four go
    // as data in their order, each as 4 big-endian bytes.
    EXPECT_EQ(sb[0].a1, 9);
    EXPECT_EQ(sb[0].a2, 0);
    EXPECT_EQ(sb[0].data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF,
                                                0xFF, 0xFF, 0xFB}));
    EXPECT_EQ(blocksOf(310).size(), 1u);
    EXPECT_EQ(blocksOf(251).size(), 1u);
}

TEST_F(Sampling, AFailedStartKeepsTheStateItHad) {
    start({1, 1});
    ASSERT_EQ(cnc_sdendsmpl(h), 0);
    {
        auto g = m.lock();
        m.session().channels[0].size = 6;
        m.session().startAnswer = statetest::refuse(5, 7);
    }
    EXPECT_EQ(cnc_sdtstartsmpl(h, 0, 0), 5);
    EXPECT_FALSE(rec(h).hasFlag(core::kFlagSampling));
    // The model offered share 6 with the refused start, but the stored shares change only on
    // success. They also outlast the end of a run, so the first run's 1 and sum 2 are still there.
    EXPECT_EQ(rec(h).sampling.size[0], 1);
    EXPECT_EQ(rec(h).sampling.sizeSum, 2u);
}

TEST_F(Sampling, FramesSplitIntoChannelsSkippingUnsampledOnes) {
    start({2, 0, 3});
    script({frames(3)});
    Outs o(64);
    unsigned short status = 0;
    ASSERT_EQ(cnc_sdreadsmpl(h, &status, 500, o.outs), 0);
    EXPECT_EQ(status, 1);
    auto rq = blocksOf(311);
    ASSERT_EQ(rq.size(), 1u);
    // A frame of 5 samples costs 12 bytes, so 1432 bytes hold 119 whole frames. The request asks
    // for the smaller of that and the caller's count, hence 50 in the second read.
    EXPECT_EQ(rq[0].a1, 119);   // 1432 / (2 * 5 + 2)
    EXPECT_EQ(o.delivered[0], 6u);
    // Channel 1 lies below the last sampled channel, so its counter is cleared although its buffer
    // is not touched. From channel 3 on not even the counter is written.
    EXPECT_EQ(o.delivered[1], 0u);
    EXPECT_EQ(o.delivered[2], 9u);
    EXPECT_TRUE(o.holds(0, 0, 6));
    EXPECT_TRUE(o.holds(2, 0, 9));
    EXPECT_TRUE(o.bufs[1].untouched(0, o.bufs[1].buf.size()));
    for (int c = 3; c < 8; ++c) {
        EXPECT_EQ(o.delivered[c], kUntouched) << c;
        EXPECT_TRUE(o.bufs[c].untouched(0, o.bufs[c].buf.size())) << c;
    }
    EXPECT_TRUE(o.bufs[0].untouched(12, o.bufs[0].buf.size()));
    EXPECT_TRUE(o.guardsIntact());
    // A smaller count asks for that many frames.
    script({frames(3)});
    ASSERT_EQ(cnc_sdreadsmpl2(h, &status, 50, o.outs), 0);
    EXPECT_EQ(blocksOf(250).at(0).a1, 50);
    // Each call writes from the start of the caller's buffers while the stream goes on: samples 6
    // to 11 now lie at positions 0 to 5.
    EXPECT_TRUE(o.holds(0, 6, 6));
}

TEST_F(Sampling, AFramesScaleSetsEachChannelsShare) {
    // A channel's share of a frame is its size * frameWords / sum. With sizes 2 and 3 and scale 2
    // the frame has 5 << 2 = 20 words, so the shares are 2 * 20 / 5 = 8 and 12. With 3 and 1 at
    // scale -1, 3 * 2 / 4 gives 1 and 1 * 2 / 4 gives 0.
    struct Case {
        std::vector<uint32_t> sizes;
        int scale;
        std::vector<uint32_t> want;
    } cases[] = {
        {{2, 3}, 2, {8, 12}},     // frameWords 20 against the sum 5
        {{2, 2}, -1, {1, 1}},     // frameWords 2 against the sum 4
        {{3, 1}, -1, {1, 0}},     // shares round down
        {{3}, 8, {768}},
    };
    for (const Case& c : cases) {
        // In the first round no run is active, so this also relies on an end being accepted on an
        // idle handle.
        ASSERT_EQ(cnc_sdendsmpl(h), 0);
        start(c.sizes);
        script({frames(1, c.scale)});
        Outs o(1600);
        unsigned short status = 0;
        ASSERT_EQ(cnc_sdreadsmpl(h, &status, 1, o.outs), 0) << c.scale;
        for (size_t k = 0; k < c.want.size(); ++k) {
            EXPECT_EQ(o.delivered[k], c.want[k]) << c.scale << " channel " << k;
            EXPECT_TRUE(o.holds(static_cast<int>(k), 0, c.want[k]));
        }
        EXPECT_TRUE(o.guardsIntact());
    }
}

TEST_F(Sampling, AFrameThatIsNoScaleOrNotInTheReplyIsMalformed) {
    start({2, 3});
    emu::SampleStep noScale = frames(2);
    noScale.frameWords = 7;   // not 5 shifted either way
    emu::SampleStep cut = frames(2);
    cut.cutBytes = 2;
    emu::SampleStep lies = frames(1);
    lies.frameCount = 3;   // frames the reply does not hold
    for (const emu::SampleStep& s : {noScale, cut, lies}) {
        script({s});
        Outs o(32);
        unsigned short status = 0;
        // The scale and the length are checked before anything is decoded, so a malformed reply
        // delivers no part of itself. The counters were already cleared and read 0 instead of the
        // marker.
        EXPECT_EQ(cnc_sdreadsmpl(h, &status, 4, o.outs), -17);
        // Nothing of the reply reached the buffers or the run's counts.
        EXPECT_EQ(o.delivered[0], 0u);
        EXPECT_EQ(o.delivered[1], 0u);
        EXPECT_TRUE(o.bufs[0].untouched(0, o.bufs[0].buf.size()));
        EXPECT_EQ(rec(h).sampling.count[0], 0u);
    }
    // More frames than asked: only those asked are taken.
    emu::SampleStep over = frames(6);
    over.overDeliver = true;
    script({over});
    Outs o(32);
    unsigned short status = 0;
    ASSERT_EQ(cnc_sdreadsmpl(h, &status, 2, o.outs), 0);
    // Two frames with shares 2 and 3 give 4 and 6 samples, although the reply holds six frames.
    EXPECT_EQ(o.delivered[0], 4u);
    EXPECT_EQ(o.delivered[1], 6u);
    EXPECT_TRUE(o.guardsIntact());
    EXPECT_TRUE(o.bufs[0].untouched(8, o.bufs[0].buf.size()));
}

TEST_F(Sampling, ALimitClipsTheShareAndKeepsTheFrameInStep) {
    start({5, 3}, {100, -1});
    Outs o(128);
    unsigned short status = 0;
    // 19 frames of 5 bring channel 0 to 95 of its 100 samples, which leaves room for half of the
    // doubled share that follows.
    script({frames(19)});
    ASSERT_EQ(cnc_sdreadsmpl(h, &status, 19, o.outs), 0);
    EXPECT_EQ(o.delivered[0], 95u);
    // Shares of 10 and 6: the limited channel takes 5 and skips 5, the next reads on in step.
    script({frames(1, 1)});
    Outs clipped(16);
    ASSERT_EQ(cnc_sdreadsmpl(h, &status, 1, clipped.outs), 0);
    EXPECT_EQ(clipped.delivered[0], 5u);
    EXPECT_EQ(clipped.delivered[1], 6u);
    EXPECT_TRUE(clipped.holds(0, 95, 5));
    // Channel 1 has had 19 * 3 = 57 samples. It goes on at 57 only if the reader steps over all 10
    // words of channel 0 and not just the 5 it stored.
    EXPECT_TRUE(clipped.holds(1, 57, 6));
    EXPECT_TRUE(clipped.bufs[0].untouched(10, clipped.bufs[0].buf.size()));
    script({frames(1)});
    Outs after(16);
    ASSERT_EQ(cnc_sdreadsmpl(h, &status, 1, after.outs), 0);
    // The limit is reached, so channel 0 delivers nothing more while channel 1 continues with
    // samples 63 to 65.
    EXPECT_EQ(after.delivered[0], 0u);
    EXPECT_EQ(after.delivered[1], 3u);
    EXPECT_TRUE(after.holds(1, 63, 3));
    EXPECT_TRUE(after.bufs[0].untouched(0, after.bufs[0].buf.size()));
    EXPECT_EQ(rec(h).sampling.count[0], 100u);
    EXPECT_EQ(rec(h).sampling.count[1], 66u);
}

TEST_F(Sampling, StatusDecidesWhenTheReaderAsksAgain) {
    // Mode 1 is cnc_sdreadsmpl: without frames it asks again while the status is nonzero, and it
    // stops at status 0 or 0xFFFF. Mode 2 is cnc_sdreadsmpl2: without frames it asks again while
    // the status is 0, and any other status ends it. In both modes a reply with frames ends the
    // call, unless mode 1 sees 0xFFFF, which drops them.
    struct Case {
        int mode;
        std::vector<emu::SampleStep> steps;
        size_t requests;
        uint16_t status;
        uint32_t delivered;
    } cases[] = {
        {1, {frames(2, 0, 0xFFFF)}, 1, 0xFFFF, 0},                       // abandoned: frames not decoded
        {1, {frames(0, 0, 0)}, 1, 0, 0},
        {1, {frames(0, 0, 1), frames(0, 0, 2), frames(1, 0, 1)}, 3, 1, 1},
        {1, {frames(1, 0, 0)}, 1, 0, 1},
        {2, {frames(0, 0, 0), frames(0, 0, 0), frames(0, 0, 1)}, 3, 1, 0},
        {2, {frames(0, 0, 1)}, 1, 1, 0},
        {2, {frames(0, 0, 0), frames(2, 0, 0)}, 2, 0, 2},
    };
    start({1});
    for (const Case& c : cases) {
        e.clearReceived();
        {
            auto g = m.lock();
            m.session().script.assign(c.steps.begin(), c.steps.end());
            // Past the script the controller ends the call, so a loop that asks too often shows.
            m.session().steady = frames(0, 0, c.mode == 1 ? 0 : 1);
        }
        Outs o(8);
        unsigned short status = 0xAAAA;
        ASSERT_EQ(c.mode == 1 ? cnc_sdreadsmpl(h, &status, 4, o.outs) : cnc_sdreadsmpl2(h, &status, 4, o.outs), 0);
        EXPECT_EQ(blocksOf(c.mode == 1 ? 311 : 250).size(), c.requests) << c.mode << " " << c.steps.size();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(o.delivered[0], c.delivered);
    }
}

TEST_F(Sampling, ReaderRefusalsComeBeforeAnyRequest) {
    Outs o(8);
    unsigned short status = 0;
    // No run has given shares yet.
    EXPECT_EQ(cnc_sdreadsmpl(h, &status, 4, o.outs), 5);
    EXPECT_TRUE(blocksOf(311).empty());

    start({2, 0, 3});
    // A count of 0 or less sends nothing and clears the counters that take part.
    for (int32_t count : {0, -5}) {
        Outs z(8);
        ASSERT_EQ(cnc_sdreadsmpl(h, &status, count, z.outs), 0);
        EXPECT_EQ(z.delivered[0], 0u);
        EXPECT_EQ(z.delivered[1], 0u);
        EXPECT_EQ(z.delivered[2], 0u);
        EXPECT_EQ(z.delivered[3], kUntouched);
    }
    EXPECT_TRUE(blocksOf(311).empty());
    // A sampled channel without a buffer.
    Outs bad(8);
    // Channel 2 has share 3 and needs a buffer. A null one gives 2 before any request goes out.
    bad.outs[2].samples = nullptr;
    EXPECT_EQ(cnc_sdreadsmpl(h, &status, 4, bad.outs), 2);
    EXPECT_TRUE(blocksOf(311).empty());

    // Shares whose one frame would not fit a reply: refused, where asking for none would spin.
    struct Budget {
        std::vector<uint32_t> sizes;
        short rc;
        int32_t asked;
    } budgets[] = {
        {{715}, 0, 1},
        {{700, 16}, 5, 0},
        {{65535, 1}, 5, 0},   // a sum past 16 bits is no small one
    };
    // A share of 715 makes a frame of 2 * 715 + 2 = 1432 bytes, so exactly one fits. 700 + 16 =
    // 716 needs 1434 and is refused. 65535 + 1 would be 0 in 16 bits and look like a tiny frame,
    // so the sum must be kept wider.
    for (const Budget& b : budgets) {
        ASSERT_EQ(cnc_sdendsmpl(h), 0);
        start(b.sizes);
        e.clearReceived();
        script({frames(0, 0, 0)});
        EXPECT_EQ(cnc_sdreadsmpl(h, &status, 4, o.outs), b.rc) << b.sizes[0];
        auto rq = blocksOf(311);
        ASSERT_EQ(rq.size(), b.rc == 0 ? 1u : 0u);
        if (b.rc == 0) {
            EXPECT_EQ(rq[0].a1, b.asked);
        }
    }
}

TEST_F(Sampling, LengthFormsDivideByEightAndRefuseShortLengthsFirst) {
    Outs o(16);
    unsigned short status = 0;
    const int mark = ringlog::nextSlot();
    const unsigned short invalid = static_cast<unsigned short>(h + 1);
    EXPECT_EQ(cnc_sdtreadsmpl(invalid, &status, 7, o.outs), 3);
    EXPECT_EQ(cnc_sdtreadsmpl2(invalid, &status, -8, o.outs), 3);
    EXPECT_EQ(cnc_sfbreadsmpl(h, &status, 7, o.outs), 3);
    // A length below 8 gives 3 even on an invalid handle, so it is tested before the handle, and
    // it leaves no error line. With length 8 the same handle gives -8.
    for (auto& r : ringlog::recordsSince(mark)) EXPECT_NE(r.message.rfind("Error: ", 0), 0u) << r.message;
    EXPECT_EQ(cnc_sdtreadsmpl(invalid, &status, 8, o.outs), -8);

    // Without shares the error line is the reader's own.
    EXPECT_EQ(cnc_sdtreadsmpl(h, &status, 16, o.outs), 5);
    EXPECT_TRUE(ringlog::contains("cnc_sdreadsmpl(" + std::to_string(h)));
    EXPECT_FALSE(ringlog::contains("cnc_sdtreadsmpl("));

    start({1});
    script({frames(1), frames(1), frames(1)});
    // Lengths divide by 8 and round down: 17 asks for 2 frames, 31 for 3 and 8 for 1. Each call
    // uses up one scripted reply.
    ASSERT_EQ(cnc_sdtreadsmpl(h, &status, 17, o.outs), 0);
    ASSERT_EQ(cnc_sfbreadsmpl(h, &status, 31, o.outs), 0);
    ASSERT_EQ(cnc_sdtreadsmpl2(h, &status, 8, o.outs), 0);
    auto r1 = blocksOf(311);
    ASSERT_EQ(r1.size(), 2u);
    EXPECT_EQ(r1[0].a1, 2);
    EXPECT_EQ(r1[1].a1, 3);
    EXPECT_EQ(blocksOf(250).at(0).a1, 1);
}

TEST_F(Sampling, EndAndCancelLeaveTheRunWhateverTheControllerSays) {
    // Each alias sends the command of the function it stands for and is logged under that
    // function's name.
    struct Case {
        short (*fn)(unsigned short);
        uint16_t cmd;
        const char* logged;
    } cases[] = {
        {cnc_sdendsmpl, 312, "cnc_sdendsmpl("},      {cnc_sdtendsmpl, 312, "cnc_sdendsmpl("},
        {cnc_sfbendsmpl, 312, "cnc_sdendsmpl("},     {cnc_sdendsmpl2, 251, "cnc_sdendsmpl2("},
        {cnc_sdtendsmpl2, 251, "cnc_sdendsmpl2("},   {cnc_sdcancelsmpl, 310, "cnc_sdcancelsmpl("},
        {cnc_sdtcancelsmpl, 310, "cnc_sdcancelsmpl("}, {cnc_sfbcancelsmpl, 310, "cnc_sdcancelsmpl("},
    };
    for (const Case& c : cases) {
        start({1});
        e.pushCommandReply(c.cmd, statetest::refuse(5, 2));
        const int mark = ringlog::nextSlot();
        EXPECT_EQ(c.fn(h), 5) << c.logged;
        // The controller refused the end with 5, but the flag is cleared all the same. A handle
        // that kept it would answer 13 to every later start, including the one in the next round.
        EXPECT_FALSE(rec(h).hasFlag(core::kFlagSampling)) << c.logged;
        std::vector<ringlog::Record> lines;
        for (auto& r : ringlog::recordsSince(mark))
            if (r.message.rfind("Error: ", 0) == 0) lines.push_back(r);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].message.find(std::string(": ") + c.logged + std::to_string(h) + "): 5 2 0"),
                  std::string::npos)
            << lines[0].message;
    }
    // A broken exchange leaves the handle idle too.
    start({1});
    e.pushReply(2, emu::closeConn());
    EXPECT_EQ(cnc_sdendsmpl(h), -16);
    EXPECT_FALSE(rec(h).hasFlag(core::kFlagSampling));
}

TEST_F(Sampling, ClearOneShotAndInformation) {
    ASSERT_EQ(cnc_sdclrchnl(h), 0);
    ASSERT_EQ(cnc_sdtclrchnl(h), 0);
    ASSERT_EQ(cnc_sfbclrchnl(h), 0);
    {
        auto g = m.lock();
        EXPECT_EQ(m.session().clears, 3);
        m.session().oneShot = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    }
    Guarded one(16);
    ASSERT_EQ(cnc_sdread1shot(h, one.as<unsigned short>()), 0);
    // The model holds ten words but the buffer only eight. The eighth is the last one taken, and
    // the guard shows that the other two were dropped.
    EXPECT_EQ(one.as<unsigned short>()[7], 8);
    EXPECT_TRUE(one.guardIntact());
    {
        auto g = m.lock();
        m.session().oneShot = {11, 12, 13};
    }
    ASSERT_EQ(cnc_sdtread1shot(h, one.as<unsigned short>()), 0);
    EXPECT_EQ(one.as<unsigned short>()[2], 13);
    EXPECT_EQ(one.as<unsigned short>()[3], 0);   // not what the buffer held
    EXPECT_EQ(blocksOf(314).size(), 2u);

    // Information entries: converted word by word, never more than the count asked.
    emu::Be info;
    // Five entries of 14 bytes each: three words, two single bytes and three more words. The low
    // digit is the entry's index, so entry 2 must read back 0x0102, 0x52 and 0x0802.
    for (uint16_t i = 0; i < 5; ++i)
        info.u16(0x0100 + i).u16(0x0200 + i).u16(0x0300 + i).u8(0x40 + i).u8(0x50 + i).u16(0x0600 + i).u16(0x0700 + i).u16(0x0800 + i);
    {
        auto g = m.lock();
        m.session().info = info.b;
    }
    Guarded entries(3 * 14);
    short count = 3;
    ASSERT_EQ(cnc_sdkeshinfo(h, &count, entries.as<SampleInfoEntry>()), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(blocksOf(228).at(0).a1, 3);
    const SampleInfoEntry* en = entries.as<SampleInfoEntry>();
    EXPECT_EQ(en[2].word[0], 0x0102);
    EXPECT_EQ(en[2].byte2, 0x52);
    EXPECT_EQ(en[2].tail[2], 0x0802);
    EXPECT_TRUE(entries.guardIntact());
    count = 8;
    Guarded more(8 * 14);
    ASSERT_EQ(cnc_sdkeshinfo(h, &count, more.as<SampleInfoEntry>()), 0);
    // Eight were asked for and five arrived. The count tells the caller so, and the space for the
    // other three is left as it was, not zeroed.
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(more.untouched(5 * 14, more.buf.size()));
}

// Each handle has its own run, also beside others on one connection in other threads.
TEST_F(Sampling, RunsBelongToTheirHandles) {
    {
        auto g = m.lock();
        m.session().channels[0].size = 1;
        m.session().channels[1].size = 2;
        m.session().steady = frames(2);
    }
    ASSERT_EQ(cnc_sdtstartsmpl(h, 0, 0), 0);
    unsigned short h2 = open(e);
    // The second handle can start although the first has an active run, and ending it must not
    // clear the first one's flag.
    EXPECT_EQ(cnc_sdtstartsmpl(h2, 0, 0), 0);
    ASSERT_EQ(cnc_sdendsmpl(h2), 0);
    EXPECT_TRUE(rec(h).hasFlag(core::kFlagSampling));

    constexpr int kThreads = 6, kReads = 25;
    std::atomic<int> failures{0};
    // Each thread opens and frees a handle of its own. Errors are added to an atomic counter,
    // which the test reads after all threads have joined.
    auto worker = [&] {
        unsigned short mine = 0;
        if (cnc_allclibhndl3(e.host().c_str(), e.port(), 5, &mine) != 0) {
            ++failures;
            return;
        }
        // The second start has to answer 13, which shows that this handle's own run is active.
        if (cnc_sdtstartsmpl(mine, 0, 0) != 0 || cnc_sdtstartsmpl(mine, 0, 0) != 13) ++failures;
        uint32_t total[2] = {0, 0};
        for (int i = 0; i < kReads; ++i) {
            std::vector<uint16_t> s0(16), s1(16);
            uint32_t d[8] = {};
            SampleOutChannel outs[8] = {{s0.data(), &d[0]}, {s1.data(), &d[1]}};
            unsigned short status = 0;
            if (cnc_sdreadsmpl(mine, &status, 4, outs) != 0) ++failures;
            total[0] += d[0];
            total[1] += d[1];
        }
        // Each read delivers 2 frames with shares 1 and 2, that is 2 and 4 samples, so 25 reads
        // give 50 and 100. Any other total means that runs were mixed or samples lost.
        if (total[0] != 2 * kReads || total[1] != 4 * kReads) ++failures;
        if (cnc_sdendsmpl(mine) != 0) ++failures;
        cnc_freelibhndl(mine);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(rec(h).hasFlag(core::kFlagSampling));
    // Handle h never read, so its count must still be 0 after the other handles' reads.
    EXPECT_EQ(rec(h).sampling.count[0], 0u);
}

// ---- channel setting ----

class SamplingChannels : public CoreTest {
protected:
    // Protocol 3 (or an older one): 8 axes and 2 spindles, two paths.
    void openWith(uint16_t version) {
        // The profile has to be set before the handle is opened, so each test calls this first.
        // Until then h is 0.
        emu::Profile p;
        p.version = version;
        p.maxAxes = 8;
        p.servoAxes = 8;
        p.totalSpindles = 2;
        emu::Path path;
        path.axes = 8;
        path.spindles = 2;
        p.paths = {path, path};
        e.setProfile(p);
        h = open(e);
    }
    // Parameter 1023: one byte per axis of path 1 (or the raw 4-byte values of any path).
    void servoParameter(std::vector<int32_t> values, int path = 1) {
        emu::NcDataModel::Entry en;
        en.perAxis = true;
        en.dataType = 0;
        for (int32_t v : values) en.items.push_back({v, 0});
        nc.setEntry(path, emu::NcDataModel::Param, 1023, en);
    }
    std::vector<emu::ReqBlock> blocksOf(uint16_t cmd) const { return e.blocksOf(cmd); }
    // The wire channel i of the last 307 or 248 request.
    struct Wire {
        int16_t channel, axis;
        uint32_t shared;
        uint16_t form;
        int16_t code;
    };
    Wire wireOf(uint16_t cmd, int i) const {
        // Decodes 12 bytes per channel: channel, axis, a 4-byte shared value, form and code. If
        // the request or the channel is absent it returns zeros, so the caller's comparison
        // decides and nothing is read past the data.
        auto bs = blocksOf(cmd);
        EXPECT_FALSE(bs.empty());
        if (bs.empty()) return {};
        const auto& d = bs.back().data;
        if (d.size() < size_t(12 * (i + 1))) return {};
        const uint8_t* p = d.data() + 12 * i;
        return {static_cast<int16_t>(emu::rd16(p)), static_cast<int16_t>(emu::rd16(p + 2)), emu::rd32(p + 4),
                emu::rd16(p + 8), static_cast<int16_t>(emu::rd16(p + 10))};
    }
    int detail1() {
        TelmaDetail d{};
        cnc_getdtailerr(h, &d);
        return d.detail1;
    }
    // Both models are built on the emulator, so it must be declared before them. It is then
    // constructed first and destroyed last.
    emu::Emulator e;
    emu::SamplingModel m{e};
    emu::NcDataModel nc{e};
    unsigned short h = 0;
};

TEST_F(SamplingChannels, PlainChannelsGoAsTheyAreAndCountsAreBounded) {
    openWith(3);
    // The pairs {9, 9} and {0, 0} have no place on the wire, so a channel shrinks to 12 bytes. The
    // other fields go unconverted, even a negative axis or code.
    SampleChannel ch[2] = {{1, -3, {9, 9}, 0x01020304, 0x1C02, -5}, {8, 12, {0, 0}, 10, 0xFFFF, 7}};
    ASSERT_EQ(cnc_sdsetchnl(h, 2, ch), 0);
    auto b = blocksOf(307);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].a1, 2);
    EXPECT_EQ(b[0].data, (std::vector<uint8_t>{0, 1, 0xFF, 0xFD, 1, 2, 3, 4, 0x1C, 0x02, 0xFF, 0xFB,
                                               0, 8, 0, 12, 0, 0, 0, 10, 0xFF, 0xFF, 0, 7}));
    SampleChannel2 ch2[9] = {};
    const size_t before = e.receivedCount();
    // Counts from 1 to 8 are valid. The others are refused with 3 before any request is sent.
    for (short n : {0, 9, -1}) {
        EXPECT_EQ(cnc_sdsetchnl(h, n, ch), 3) << n;
        EXPECT_EQ(cnc_sdsetchnl2(h, n, ch2), 3) << n;
    }
    EXPECT_EQ(e.receivedCount(), before);
}

// Builds a channel whose signals carry base, base + 1 and so on, which makes the origin of each
// slot visible. The base must not be 0, because an entryWord of 0 ends a list.
SampleChannel2 withSignals(int16_t channel, int16_t axis, int entries, uint16_t base) {
    SampleChannel2 c{};
    c.channel = channel;
    c.axis = axis;
    c.sharedValue = 16;
    c.formWord = 0x0C00;
    c.dataCode = 3;
    for (int i = 0; i < entries && i < 16; ++i)
        c.signal[i] = {static_cast<uint16_t>(base + i), static_cast<uint8_t>(i), static_cast<uint8_t>(0x80 + i),
                       static_cast<uint16_t>(0x1000 + base + i)};
    return c;
}

TEST_F(SamplingChannels, SignalSlotsAreDistributedByTheirChannels) {
    openWith(3);
    // The wire of 248: slot s holds entryWord w (0 when free).
    auto slots = [&]() {
        std::vector<uint16_t> w;
        auto bs = blocksOf(248);
        // A complete request has 8 channels of 12 bytes followed by 16 slots of 6 bytes, 96 + 96 =
        // 192. Any other size returns an empty list, which the comparison then reports.
        if (bs.empty() || bs.back().data.size() != 192) return w;
        for (int s = 0; s < 16; ++s) w.push_back(emu::rd16(bs.back().data.data() + 96 + 6 * s));
        return w;
    };
    // A channel with axis -125, -126 or -128 gives its first signal to the next slot from 0 up,
    // and one with axis -127 gives its whole list. A plain axis such as 5 gives none. That is why
    // the second case holds 200 and 400 in front and skips 300. Two -127 lists in one call are
    // refused with detail 26.
    struct Case {
        std::vector<SampleChannel2> recs;
        int detail;   // 0: sent
        std::vector<uint16_t> want;
    } cases[] = {
        // Three listed channels from slot 0, the -127 list from slot 8: the ninth overflows.
        {{withSignals(1, -127, 10, 100), withSignals(2, -125, 3, 200), withSignals(3, -126, 3, 300),
          withSignals(4, -125, 3, 400)},
         24, {}},
        {{withSignals(1, -127, 8, 100), withSignals(2, -125, 3, 200), withSignals(3, 5, 3, 300),
          withSignals(4, -128, 3, 400)},
         0, {200, 400, 0, 0, 0, 0, 0, 0, 100, 101, 102, 103, 104, 105, 106, 107}},
        // Alone, the -127 list starts at slot 0 and ends at its first entryWord of 0.
        {{withSignals(1, 3, 2, 500), withSignals(2, -127, 5, 100)}, 0,
         {100, 101, 102, 103, 104, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{withSignals(1, -127, 16, 100)}, 0,
         {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115}},
        {{withSignals(1, -127, 1, 100), withSignals(2, -127, 1, 200)}, 26, {}},
        {{withSignals(1, 1, 4, 100)}, 0, std::vector<uint16_t>(16, 0)},
    };
    for (const Case& c : cases) {
        e.clearReceived();
        const short rc = cnc_sdsetchnl2(h, static_cast<short>(c.recs.size()), c.recs.data());
        if (c.detail != 0) {
            EXPECT_EQ(rc, 5);
            EXPECT_EQ(detail1(), c.detail);
            EXPECT_TRUE(blocksOf(248).empty());
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(slots(), c.want);
        EXPECT_EQ(blocksOf(248).back().a1, static_cast<int32_t>(c.recs.size()));
        const Wire w = wireOf(248, 1);
        // With a single record the second channel must go out as zeros, since the request always
        // has room for eight.
        EXPECT_EQ(w.channel, c.recs.size() > 1 ? c.recs[1].channel : 0);
        EXPECT_EQ(w.axis, c.recs.size() > 1 ? c.recs[1].axis : 0);
    }
    // A slot's other fields go big-endian as they are.
    ASSERT_EQ(cnc_sdsetchnl2(h, 4, cases[1].recs.data()), 0);
    const std::vector<uint8_t> d = blocksOf(248).back().data;
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 96 + 6, d.begin() + 96 + 12),
              (std::vector<uint8_t>{0x01, 0x90, 0x00, 0x80, 0x11, 0x90}));   // 400, 0, 0x80, 0x1000 + 400
}

TEST_F(SamplingChannels, SfbReadsTheSignOnTheAxissPath) {
    openWith(3);
    servoParameter({0, 4, 0, 3}, 2);   // path 2: the second axis positive and even
    servoParameter({1, 3, 0, 2}, 1);
    // The tens of the axis number select the path and the units the axis on it: 12 is axis 2 of
    // path 2, while 1 and 4 lie on path 1.
    SfbChannel en[3] = {{1, 12, 3}, {2, 1, 0}, {3, 4, 15}};
    ASSERT_EQ(cnc_sfbsetchnl(h, 3, 8, en), 0);
    auto reads = blocksOf(14);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].path, 2);
    EXPECT_EQ(reads[0].a1, 1023);
    EXPECT_EQ(reads[0].a2, 1023);
    EXPECT_EQ(reads[0].a3, -1);
    EXPECT_EQ(reads[1].path, 1);
    const Wire w0 = wireOf(307, 0), w1 = wireOf(307, 1), w2 = wireOf(307, 2);
    // The parameter of that axis is 4, and a positive even value turns code 5 into -5. An odd one,
    // as for axis 1, leaves it positive.
    EXPECT_EQ(w0.code, -5);
    // The entry's third field becomes the top four bits over a fixed 0x0C00: 3 gives 0x3C00 and 15
    // gives 0xFC00.
    EXPECT_EQ(w0.form, 0x3C00);
    EXPECT_EQ(w0.axis, 12);
    EXPECT_EQ(w0.shared, 8u);
    EXPECT_EQ(w1.code, 5);        // 1 is odd
    EXPECT_EQ(w2.code, -5);       // axis 4: 2
    EXPECT_EQ(w2.form, 0xFC00);
    EXPECT_EQ(blocksOf(307).at(0).a1, 3);

    e.clearReceived();
    SfbChannel bad[2] = {{1, 1, 0}, {2, 9, 0}};
    // The first entry is valid, but one bad axis refuses the whole call and no channel is sent.
    // Axis 9 is past the 8 axes of path 1.
    EXPECT_EQ(cnc_sfbsetchnl(h, 2, 8, bad), 5);
    EXPECT_EQ(detail1(), 4);
    EXPECT_TRUE(blocksOf(307).empty());
    EXPECT_EQ(cnc_sfbsetchnl(h, 1, 7, en), 5);
    EXPECT_EQ(detail1(), 3);
    EXPECT_EQ(cnc_sfbsetchnl(h, 0, 8, en), 3);
    EXPECT_EQ(cnc_sfbsetchnl(h, 9, 8, en), 3);
}

TEST_F(SamplingChannels, SdtKindTablesGiveTheControllersCodes) {
    openWith(3);
    // Zero keeps the codes of all axes positive, so the table values can be compared without a
    // sign change.
    servoParameter({0, 0, 0, 0, 0, 0, 0, 0});
    const int16_t axisCodes[39] = {5,  4,  1,  2,  3,  22, 7,  25, 50, 99,  23,  113, 114, 48,  75,  78,  81,  84, 49, 76,
                                   79, 82, 85, 51, 52, 65, 66, 104, 105, 106, 8, 15,  16,  99,  100, 101, 102, 103, 17};
    const int16_t spindleCodes[22] = {13, 1, 3, 4, 22, 31, 32, 2, 39, 60, 33, 34, 62, 25, 26, 27, 28, 5, 24, 68, 69, 70};
    auto check = [&](int kinds, const int16_t* codes, int8_t axis) {
        // One call takes at most 8 channels, so the kinds are sent in groups. The 39 axis kinds
        // need four full groups and one of 7.
        for (int first = 0; first < kinds; first += 8) {
            const int n = std::min(8, kinds - first);
            SdtChannel en[8];
            for (int i = 0; i < n; ++i) en[i] = {static_cast<int16_t>(first + i), static_cast<int8_t>(i + 1), axis, 0, 0};
            ASSERT_EQ(cnc_sdtsetchnl(h, static_cast<short>(n), 8, en), 0) << first;
            for (int i = 0; i < n; ++i) EXPECT_EQ(wireOf(307, i).code, codes[first + i]) << "kind " << first + i;
        }
        // The first kind past the table and kind -1 are both refused with detail 20, for axes and
        // for spindles.
        SdtChannel past = {static_cast<int16_t>(kinds), 1, axis, 0, 0};
        EXPECT_EQ(cnc_sdtsetchnl(h, 1, 8, &past), 5);
        EXPECT_EQ(detail1(), 20);
        past.kind = -1;
        EXPECT_EQ(cnc_sdtsetchnl(h, 1, 8, &past), 5);
        EXPECT_EQ(detail1(), 20);
    };
    check(39, axisCodes, 2);
    check(22, spindleCodes, -1);
}

TEST_F(SamplingChannels, SdtConversionOnALaterController) {
    openWith(3);
    struct Case {
        int32_t param;   // parameter 1023 of axis 1
        // Kind 2 has axis code 1, and only a parameter value that is positive and even negates it.
        // So 4 gives -1, while 3, 0 and -2 leave 1.
        int16_t code;
    } signs[] = {{4, -1}, {3, 1}, {0, 1}, {-2, 1}};
    for (const Case& c : signs) {
        servoParameter({c.param, 0, 0});
        SdtChannel en = {2, 1, 1, 1, 2};
        ASSERT_EQ(cnc_sdtsetchnl(h, 1, 8, &en), 0);
        const Wire w = wireOf(307, 0);
        // The fourth field goes into the top four bits and the fifth into the low byte, over the
        // fixed 0x0C00: 1 and 2 give 0x1C02.
        EXPECT_EQ(w.form, 0x1C02);
        EXPECT_EQ(w.code, c.code) << c.param;
    }
    auto reads = blocksOf(141);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0].a1, 1023);
    EXPECT_EQ(reads[0].a3, -1);
    EXPECT_EQ(reads[0].a5, 1);

    // The further classes: listed channels take code 0, the 101-115 ones kind 1 or 2.
    SdtChannel mixed[3] = {{9, 1, -126, 3, 7}, {2, 2, 105, 0, 9}, {0, 3, -2, 0, 0}};
    e.clearReceived();
    EXPECT_EQ(cnc_sdtsetchnl(h, 3, -1, mixed), 5);   // the conversion takes 105, this form does not
    EXPECT_EQ(detail1(), 22);
    EXPECT_TRUE(blocksOf(307).empty());
    SdtChannel2 mixed2[3] = {};
    // SdtChannel2 starts with the same fields as SdtChannel and adds the signals, so copying the
    // shorter record fills the front and leaves the signals zero.
    for (int i = 0; i < 3; ++i) std::memcpy(&mixed2[i], &mixed[i], sizeof mixed[i]);
    mixed2[1].signal[0] = {0x1234, 1, 2, 0x5678};
    ASSERT_EQ(cnc_sdtsetchnl2(h, 3, -1, mixed2), 0);
    const Wire l = wireOf(248, 0), f = wireOf(248, 1), s = wireOf(248, 2);
    EXPECT_EQ(l.axis, -126);
    EXPECT_EQ(l.code, 0);
    EXPECT_EQ(l.form, 0x3C07);
    EXPECT_EQ(l.shared, 0xFFFFFFFFu);
    // Axis 105 goes out as 1005, and its kind, 2, is sent directly as the code. The listed channel
    // before it ignores its kind 9 and sends code 0.
    EXPECT_EQ(f.axis, 1005);
    EXPECT_EQ(f.code, 2);
    EXPECT_EQ(f.form, 0x0C09);
    EXPECT_EQ(s.axis, -2);
    EXPECT_EQ(s.code, 13);
    // The listed channel's first signal took slot 0; the others' stay off the wire.
    const std::vector<uint8_t> d = blocksOf(248).back().data;
    EXPECT_EQ(emu::rd16(d.data() + 96), 0);
    mixed2[0].signal[0] = {0x0777, 0, 0, 0};
    ASSERT_EQ(cnc_sdtsetchnl2(h, 3, -1, mixed2), 0);
    EXPECT_EQ(emu::rd16(blocksOf(248).back().data.data() + 96), 0x0777);
}

TEST_F(SamplingChannels, SdtRefusalsAndTheirDetails) {
    openWith(3);
    servoParameter({0, 0, 0, 0, 0, 0, 0, 0});
    // Each detail names the field that failed: 20 the kind, 21 the channel, 22 the axis, 23 the
    // fourth field, 24 the fifth and 3 the shared value. The shared value also depends on the
    // entries: 10 passes when the fifth field is 0 and is refused when an axis entry has 2 there.
    struct Case {
        std::vector<SdtChannel> en;
        int32_t shared;
        short rc;
        int detail;
    } cases[] = {
        {{{0, 0, 1, 0, 0}}, 8, 5, 21},
        {{{0, 9, 1, 0, 0}}, 8, 5, 21},
        {{{0, 1, 0, 0, 0}}, 8, 5, 22},
        {{{0, 1, 9, 0, 0}}, 8, 5, 22},             // past the axis maximum
        {{{0, 1, -3, 0, 0}}, 8, 5, 22},            // past the spindle maximum
        {{{0, 1, 116, 0, 0}}, 8, 5, 22},
        {{{0, 1, 1, 16, 0}}, 8, 5, 23},
        {{{0, 1, 1, 0, 1}}, 8, 5, 24},
        {{{0, 1, 1, 0, 2}, {0, 2, 2, 0, 0}}, 8, 5, 24},   // axes share one formLow
        {{{1, 1, -1, 0, 2}}, 8, 5, 24},
        {{{0, 1, 1, 0, 2}, {1, 2, -1, 0, 0}}, 10, 5, 3},
        {{{0, 1, 1, 0, 2}, {1, 2, -1, 0, 0}}, -1, 0, 0},  // accepted with -1
        {{{0, 1, 1, 0, 0}, {1, 2, -1, 0, 0}}, 10, 0, 0},
        {{{3, 1, 101, 0, 0}}, -1, 5, 20},
        {{{0, 1, 1, 0, 0}}, 7, 5, 3},
        {{{0, 1, 1, 0, 0}}, -2, 5, 3},
    };
    for (const Case& c : cases) {
        SdtChannel2 en2[8] = {};
        for (size_t i = 0; i < c.en.size(); ++i) std::memcpy(&en2[i], &c.en[i], sizeof c.en[i]);
        EXPECT_EQ(cnc_sdtsetchnl(h, static_cast<short>(c.en.size()), c.shared, c.en.data()), c.rc)
            << c.en[0].axis << " " << c.shared;
        if (c.rc == 5) {
            EXPECT_EQ(detail1(), c.detail) << c.en[0].axis << " " << c.shared;
        }
        // The second form has to refuse the same entries with the same details. These checks fail
        // before the signal slots are handled, so their details of 20 and more are not moved by
        // 30.
        EXPECT_EQ(cnc_sdtsetchnl2(h, static_cast<unsigned short>(c.en.size()), c.shared, en2), c.rc);
        if (c.rc == 5) {
            EXPECT_EQ(detail1(), c.detail);
        }
    }
    SdtChannel one = {0, 1, 1, 0, 0};
    const size_t before = e.receivedCount();
    EXPECT_EQ(cnc_sdtsetchnl(h, 0, 8, &one), 3);
    EXPECT_EQ(cnc_sdtsetchnl(h, 9, 8, &one), 3);
    EXPECT_EQ(e.receivedCount(), before);
}

TEST_F(SamplingChannels, AFailedParameterReadIsMinus6) {
    openWith(3);   // no parameter 1023: the controller answers 3
    SdtChannel en = {0, 1, 1, 0, 0};
    // Log records from here on show both layers: the parameter reader logs its own failure, and
    // the channel function logs the -6 it turns it into.
    const int mark = ringlog::nextSlot();
    EXPECT_EQ(cnc_sdtsetchnl(h, 1, 8, &en), -6);
    bool reader = false, own = false;
    for (auto& r : ringlog::recordsSince(mark)) {
        reader = reader || r.message.find("inter_rdparam(") != std::string::npos;
        own = own || r.message.find("cnc_sdtsetchnl(" + std::to_string(h)) != std::string::npos;
    }
    EXPECT_TRUE(reader);
    EXPECT_TRUE(own);
    EXPECT_TRUE(blocksOf(307).empty());
    // A spindle entry reads nothing on a later controller.
    SdtChannel sp = {0, 1, -1, 0, 0};
    EXPECT_EQ(cnc_sdtsetchnl(h, 1, 8, &sp), 0);
    EXPECT_EQ(wireOf(307, 0).code, 13);
}

TEST_F(SamplingChannels, SdtConversionOnAnOlderController) {
    openWith(2);
    servoParameter({0, 6, 0}, 2);
    emu::NcDataModel::Entry diag;
    diag.dataType = 0;
    diag.items = {{0x7F, 0}};
    nc.setEntry(1, emu::NcDataModel::Diag, 400, diag);
    SdtChannel en[2] = {{0, 1, 12, 0, 0}, {0, 2, -11, 0, 0}};
    ASSERT_EQ(cnc_sdtsetchnl(h, 2, 8, en), 0);
    auto raw = blocksOf(14);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].path, 2);
    EXPECT_EQ(raw[0].a3, -1);
    // Axis 12 is axis 2 of path 2, whose parameter 6 is positive and even, so code 5 becomes -5.
    // The read goes out as command 14 on path 2, not as the 141 of the later controller.
    EXPECT_EQ(wireOf(307, 0).code, -5);
    EXPECT_EQ(wireOf(307, 1).code, 15);   // bit 7 of diagnosis 400 clear
    EXPECT_EQ(blocksOf(48).at(0).a1, 400);
    diag.items = {{0x80, 0}};
    nc.setEntry(1, emu::NcDataModel::Diag, 400, diag);
    ASSERT_EQ(cnc_sdtsetchnl(h, 2, 8, en), 0);
    // With bit 7 of the diagnosis value set, the spindle's kind 0 gives the table's 13 again
    // instead of 15.
    EXPECT_EQ(wireOf(307, 1).code, 13);

    // The path ranges stand in for the maxima; 101 and up are no channel class here.
    for (int8_t axis : {int8_t(9), int8_t(101), int8_t(-5), int8_t(30)}) {
        SdtChannel bad = {0, 1, axis, 0, 0};
        EXPECT_EQ(cnc_sdtsetchnl(h, 1, 8, &bad), 5) << int(axis);
        EXPECT_EQ(detail1(), 22);
    }
    SdtChannel minusOne = {0, 1, 21, 0, 0};
    // The later controller accepts -1 as the shared value, but this one refuses it with detail 3.
    // The same axis with 8 fails with -6 in its parameter read, so the shared value is checked
    // before that read.
    EXPECT_EQ(cnc_sdtsetchnl(h, 1, -1, &minusOne), 5);
    EXPECT_EQ(detail1(), 3);
    // A failed read on the way: -6.
    SdtChannel path3 = {0, 1, 21, 0, 0};
    EXPECT_EQ(cnc_sdtsetchnl(h, 1, 8, &path3), -6);
    // On this controller a spindle entry depends on the diagnosis read, so a refusal there also
    // ends the call with -6.
    e.pushCommandReply(48, statetest::refuse(3));
    SdtChannel spindle = {0, 1, -1, 0, 0};
    EXPECT_EQ(cnc_sdtsetchnl(h, 1, 8, &spindle), -6);
}

TEST_F(SamplingChannels, Sdt2TellsTheSlotFailuresInItsOwnDetails) {
    openWith(3);
    SdtChannel2 en[4] = {};
    en[0] = {0, 1, -127, 0, 0, {}};
    // Ten signals from slot 8 would run past slot 15, and the three listed channels already take
    // the front slots. The slot check's detail 24 comes out of this function as 54.
    for (int i = 0; i < 10; ++i) en[0].signal[i] = {static_cast<uint16_t>(i + 1), 0, 0, 0};
    for (int k = 1; k < 4; ++k) en[k] = {0, static_cast<int8_t>(k + 1), -125, 0, 0, {{9, 0, 0, 0}}};
    const int mark = ringlog::nextSlot();
    EXPECT_EQ(cnc_sdtsetchnl2(h, 4, 8, en), 5);
    EXPECT_EQ(detail1(), 54);
    bool inner = false, outer = false;
    for (auto& r : ringlog::recordsSince(mark)) {
        inner = inner || r.message.find("cnc_sdsetchnl2(" + std::to_string(h) + " 4 ") != std::string::npos;
        outer = outer || r.message.find("cnc_sdtsetchnl2(" + std::to_string(h) + " 4 8 ") != std::string::npos;
    }
    // The call goes through cnc_sdsetchnl2, so a slot failure leaves two log lines, the inner one
    // and this function's own.
    EXPECT_TRUE(inner);
    EXPECT_TRUE(outer);

    en[1].axis = -127;
    EXPECT_EQ(cnc_sdtsetchnl2(h, 2, 8, en), 5);
    // Two -127 lists in one call: the inner detail 26 plus 30.
    EXPECT_EQ(detail1(), 56);
    // The controller's own refusals: details of 20 and more move by 30, the others stay.
    struct Refusal {
        uint16_t d1, want;
    } refusals[] = {{21, 51}, {20, 50}, {19, 19}, {3, 3}};
    SdtChannel2 plain[1] = {};
    plain[0] = {0, 1, -126, 0, 0, {}};
    for (const Refusal& r : refusals) {
        e.pushCommandReply(248, statetest::refuse(5, r.d1, 4));
        EXPECT_EQ(cnc_sdtsetchnl2(h, 1, 8, plain), 5);
        TelmaDetail d{};
        cnc_getdtailerr(h, &d);
        EXPECT_EQ(d.detail1, r.want);
        // Only the first detail is moved. The second one passes through as the controller sent it.
        EXPECT_EQ(d.detail2, 4);
    }
    e.pushCommandReply(248, statetest::refuse(7, 22));
    // The details move only together with return code 5. Under 7 the 22 stays 22, although it is
    // above 20.
    EXPECT_EQ(cnc_sdtsetchnl2(h, 1, 8, plain), 7);
    EXPECT_EQ(detail1(), 22);
}

}  // namespace
