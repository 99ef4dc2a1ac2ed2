// The shared chunked range reader and writer, driven by a scripted controller command.
#include <gtest/gtest.h>

#include <vector>

#include "core/range_reader.h"
#include "support/corefixture.h"

using namespace core;

namespace {

constexpr std::uint16_t kCmd = 990, kAlt = 991;

emu::Resp items(std::int32_t from, int n) {
    emu::Be be;
    for (int i = 0; i < n; ++i) be.i32(from + i);
    emu::Resp r;
    r.data = be.b;
    return r;
}
emu::Resp refuse(std::int16_t code) {
    emu::Resp r;
    r.result = code;
    return r;
}

struct Asked { std::uint16_t cmd; std::int32_t a1, a2; };

class RangeTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
    }
    std::vector<Asked> asked() const {
        std::vector<Asked> v;
        for (auto& r : e.received())
            if (r.type == 0x21 && r.channel == 2)
                for (auto& b : r.blocks)
                    if (b.cmd == kCmd || b.cmd == kAlt) v.push_back({b.cmd, b.a1, b.a2});
        return v;
    }
    // A read of 4-byte items first..last, at most per items per request, into out.
    RangeRead spec(std::int64_t first, std::int64_t last, std::uint32_t per) {
        RangeRead s;
        s.first = first;
        s.last = last;
        s.perRequest = per;
        s.request = [this](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
            pdu.appendBlock(cncRequest(rec(h), cmd, static_cast<std::int32_t>(next), static_cast<std::int32_t>(next + n - 1)));
        };
        s.count = [](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / 4); };
        s.record = RecordWriter(out.data(), 4 * static_cast<std::int64_t>(out.size()));
        s.itemBytes = 4;
        s.store = [this](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
            windows.push_back(items.capacity());
            for (std::uint32_t i = 0; i < k; ++i) items.i32(4 * i, reply.data.i32(4 * static_cast<int>(i)));
        };
        return s;
    }
    // Runs the read inside the frame and returns its code.
    short run(const RangeRead& s) {
        return apiFrame("range_test", h, [&](Handle& r) {
            res = readRange(r, s);
            return 0;
        });
    }
    emu::Emulator e;
    unsigned short h = 0;
    std::uint16_t cmd = kCmd;
    std::vector<std::int32_t> out = std::vector<std::int32_t>(64, -1);
    std::vector<std::int64_t> windows;   // the window each store was handed
    RangeResult res;
};

TEST_F(RangeTest, BatchesContinueFromTheNumberAskedAndStopOnAShortReply) {
    e.pushCommandReply(kCmd, items(10, 4));
    e.pushCommandReply(kCmd, items(14, 4));
    e.pushCommandReply(kCmd, items(18, 2));   // short: the end
    ASSERT_EQ(run(spec(10, 29, 4)), 0);
    auto a = asked();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1].a1, 14);
    EXPECT_EQ(a[1].a2, 17);
    EXPECT_EQ(a[2].a1, 18);
    EXPECT_EQ(res.got, 10u);
    EXPECT_EQ(res.lastNumber, 19);
    EXPECT_EQ(out[9], 19);
    EXPECT_EQ(out[10], -1);
}

TEST_F(RangeTest, EndResultFailsTheFirstRequestAndEndsALaterOne) {
    e.pushCommandReply(kCmd, refuse(3));
    EXPECT_EQ(run(spec(1, 8, 4)), 3);

    e.pushCommandReply(kCmd, items(1, 4));
    e.pushCommandReply(kCmd, refuse(3));
    ASSERT_EQ(run(spec(1, 8, 4)), 0);
    EXPECT_EQ(res.got, 4u);
    EXPECT_EQ(res.endResult, 3);

    // Another result fails a later request too.
    e.pushCommandReply(kCmd, items(1, 4));
    e.pushCommandReply(kCmd, refuse(5));
    EXPECT_EQ(run(spec(1, 8, 4)), 5);
}

TEST_F(RangeTest, NeverStoresMoreThanAskedOrThanMaxItems) {
    e.pushCommandReply(kCmd, items(1, 9));   // asked 4, brought 9
    e.pushCommandReply(kCmd, items(5, 9));
    RangeRead s = spec(1, 100, 4);
    s.maxItems = 6;
    ASSERT_EQ(run(s), 0);
    EXPECT_EQ(res.got, 6u);
    auto a = asked();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1].a2 - a[1].a1 + 1, 2);   // the second batch asks only for what is left
    EXPECT_EQ(out[5], 6);
    EXPECT_EQ(out[6], -1);
}

TEST_F(RangeTest, CallerLengthIsCheckedBeforeAnythingOfTheReplyIsStored) {
    e.pushCommandReply(kCmd, items(1, 4));
    e.pushCommandReply(kCmd, items(5, 4));
    RangeRead s = spec(1, 8, 4);
    s.record = RecordWriter(out.data(), 8 + 4 * 6);   // room for six items behind an 8-byte head
    s.headBytes = 8;
    EXPECT_EQ(run(s), 2);
    EXPECT_EQ(out[5], 4);
    EXPECT_EQ(out[6], -1);   // the failing reply stored nothing
    EXPECT_EQ(windows, std::vector<std::int64_t>({16}));

    // A head the record cannot hold fails even when no item arrived.
    e.pushCommandReply(kCmd, emu::Resp{});
    RangeRead t = spec(1, 8, 4);
    t.record = RecordWriter(out.data(), 6);
    t.headBytes = 8;
    t.head = [](const RangeResult&, RecordWriter&) { FAIL() << "head written into a short record"; };
    EXPECT_EQ(run(t), 2);
}

TEST_F(RangeTest, ItemsOfVaryingSizeGetAWindowOfExactlyTheirBytes) {
    // Each item of the reply is a size word; its caller bytes are that size.
    e.pushCommandReply(kCmd, items(4, 2));   // 4 + 5 bytes
    e.pushCommandReply(kCmd, items(8, 2));   // 8 + 9 bytes: past the 24-byte record
    RangeRead s = spec(1, 4, 2);
    s.record = RecordWriter(out.data(), 24);
    s.bytesOf = [](const BlockReader& b, std::uint32_t k) {
        std::int64_t n = 0;
        for (std::uint32_t i = 0; i < k; ++i) n += b.i32(4 * static_cast<int>(i));
        return n;
    };
    s.store = [this](const RangeReply&, std::uint32_t, RecordWriter& items) {
        windows.push_back(items.capacity());
        std::vector<std::uint8_t> fill(64, 0xAB);
        items.bytes(0, fill.data(), 64);   // too long for the window: writes nothing
        items.bytes(0, fill.data(), items.capacity());
    };
    EXPECT_EQ(run(s), 2);
    EXPECT_EQ(windows, std::vector<std::int64_t>({9}));
    auto* bytes = reinterpret_cast<const std::uint8_t*>(out.data());
    EXPECT_EQ(bytes[8], 0xAB);
    EXPECT_EQ(bytes[9], 0xFF);   // untouched: behind the window
}

TEST_F(RangeTest, EmptyRepliesAndNumbersThatDoNotAdvanceEndTheRead) {
    e.onCommand(kCmd, [](const emu::ReqBlock&) { return emu::Resp{}; });   // result 0, no items
    RangeRead s = spec(1, 1000000, 4);
    s.stopOnShort = false;
    ASSERT_EQ(run(s), 0);
    EXPECT_EQ(res.got, 0u);
    EXPECT_EQ(asked().size(), 1u);

    // The reply's next number goes backwards: one reply, then the end.
    e.clearReceived();
    e.onCommand(kCmd, [](const emu::ReqBlock& b) {
        emu::Be be;
        be.i32(b.a1).i32(b.a1);   // next = first asked: no progress
        emu::Resp r;
        r.data = be.b;
        return r;
    });
    s.count = [](const BlockReader& b) { return b.size() >= 4 ? 1u : 0u; };
    s.nextInReply = [](const BlockReader& b, std::int64_t, std::uint32_t, std::uint32_t) {
        return static_cast<std::int64_t>(b.i32(4));
    };
    ASSERT_EQ(run(s), 0);
    EXPECT_EQ(asked().size(), 1u);
    EXPECT_EQ(res.got, 1u);
}

TEST_F(RangeTest, NextFromTheItemsReceived) {
    e.pushCommandReply(kCmd, items(1, 3));
    e.pushCommandReply(kCmd, items(4, 2));
    RangeRead s = spec(1, 5, 4);
    s.nextInReply = [](const BlockReader&, std::int64_t next, std::uint32_t, std::uint32_t k) { return next + k; };
    s.stopOnShort = false;
    ASSERT_EQ(run(s), 0);
    auto a = asked();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1].a1, 4);
    EXPECT_EQ(res.got, 5u);
}

TEST_F(RangeTest, FallbackReAsksTheBatchAndStaysInForce) {
    e.pushCommandReply(kCmd, refuse(1));
    e.onCommand(kAlt, [](const emu::ReqBlock& b) { return items(b.a1, b.a2 - b.a1 + 1); });
    RangeRead s = spec(1, 6, 4);
    s.fallback = [&](std::int16_t result) {
        if (cmd != kCmd || result != 1) return false;
        cmd = kAlt;
        s.perRequest = 2;
        return true;
    };
    ASSERT_EQ(run(s), 0);
    auto a = asked();
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].cmd, kCmd);
    for (size_t i = 1; i < a.size(); ++i) EXPECT_EQ(a[i].cmd, kAlt);
    EXPECT_EQ(a[1].a1, 1);   // the refused batch again
    EXPECT_EQ(res.got, 6u);

    // A fallback that keeps asking cannot make the call loop.
    e.clearReceived();
    cmd = kCmd;
    e.onCommand(kCmd, [](const emu::ReqBlock&) { return refuse(1); });
    RangeRead t = spec(1, 6, 4);
    t.fallback = [](std::int16_t) { return true; };
    EXPECT_EQ(run(t), 1);
    EXPECT_LE(asked().size(), 4u);
}

TEST_F(RangeTest, WriterBatchesEndsOnALaterThreeAndClampsTheAcceptedCount) {
    auto write = [&](RangeWrite& w) {
        return apiFrame("range_test", h, [&](Handle& r) {
            res = writeRange(r, w);
            return 0;
        });
    };
    RangeWrite w;
    w.first = 1;
    w.last = 10;
    w.perRequest = 4;
    w.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t) {
        pdu.appendBlock(cncRequest(rec(h), kCmd, static_cast<std::int32_t>(next), static_cast<std::int32_t>(next + n - 1)));
    };
    e.pushCommandReply(kCmd, refuse(3));
    EXPECT_EQ(write(w), 3);   // nothing written yet: a failure

    e.pushCommandReply(kCmd, emu::Resp{});
    e.pushCommandReply(kCmd, refuse(3));
    ASSERT_EQ(write(w), 0);
    EXPECT_EQ(res.got, 4u);

    // The controller reports more than the batch held: counted as the batch, and a short
    // count ends the write.
    e.clearReceived();
    e.pushCommandReply(kCmd, items(99, 1));
    e.pushCommandReply(kCmd, items(1, 1));
    w.accepted = [](const BlockReader& b, std::uint32_t) { return b.u32(0); };
    ASSERT_EQ(write(w), 0);
    EXPECT_EQ(res.got, 5u);
    EXPECT_EQ(asked().size(), 2u);
}

}  // namespace
