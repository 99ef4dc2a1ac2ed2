// Request blocks built into a PduBuffer, and response blocks read back in place, including
// replies whose block lengths do not fit what arrived.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "core/errobj.h"
#include "core/pdu.h"

using namespace core;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bodyOf(const PduBuffer& p) { return Bytes(p.body(), p.body() + p.bodyLength()); }

std::tuple<int, int, int, int> fields(const ErrObj& e) { return {e.code, e.detail1, e.detail2, e.kind}; }

template <class F>
std::tuple<int, int, int, int> thrown(F f) {
    try {
        f();
    } catch (const ErrObj& e) {
        return fields(e);
    }
    return {0, 0, 0, -1};
}

// Places a received body into the buffer as receive() leaves it, over stale bytes.
void placeReply(PduBuffer& p, const Bytes& body) {
    std::memset(p.body(), 0xCC, kPduMaxBody);
    std::memcpy(p.body(), body.data(), body.size());
    p.setBodyLength(static_cast<std::uint16_t>(body.size()));
}

// Response block: length, class, two unread words, result, details, data length, data.
Bytes response(int len, int cls, int result, int d1, int d2, int dlen, Bytes data = {}) {
    Bytes b = {std::uint8_t(len >> 8), std::uint8_t(len), 0, std::uint8_t(cls), 0xAB, 0xAB, 0xAB, 0xAB,
               std::uint8_t(result >> 8), std::uint8_t(result), std::uint8_t(d1 >> 8), std::uint8_t(d1),
               std::uint8_t(d2 >> 8), std::uint8_t(d2), std::uint8_t(dlen >> 8), std::uint8_t(dlen)};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes join(std::initializer_list<Bytes> parts, int count) {
    Bytes out = {std::uint8_t(count >> 8), std::uint8_t(count)};
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(RequestBlocks, HeaderFieldsTravelBigEndian) {
    RequestBlock b(2, 3, 0x1234, -1, 0x01020304, -2, 7, 0xBEEF, 4);
    std::memcpy(b.data(), "\x01\x02\x03\x04", 4);
    PduBuffer p;
    p.appendBlock(b);
    EXPECT_EQ(bodyOf(p), (Bytes{0, 1,   0, 32, 0, 2, 0, 3, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4,
                                0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 7, 0xBE, 0xEF, 0, 4, 1, 2, 3, 4}));
}

TEST(RequestBlocks, BodyGrowsByEachBlock) {
    PduBuffer p;
    RequestBlock empty(1, 1, 5, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(empty.totalLength(), 28);
    p.appendBlock(empty);
    EXPECT_EQ(p.bodyLength(), 30);
    EXPECT_EQ(p.blockCount(), 1);
    RequestBlock withData(1, 1, 6, 0, 0, 0, 0, 0, 3);
    std::memcpy(withData.data(), "xyz", 3);
    p.appendBlock(withData);
    p.appendBlock(empty);
    EXPECT_EQ(p.bodyLength(), 30 + 31 + 28);
    EXPECT_EQ(p.blockCount(), 3);
    // The second block sits right behind the first, data included.
    EXPECT_EQ(getBe16(p.body() + 30), 31);
    EXPECT_EQ(getBe16(p.body() + 30 + 6), 6);
    EXPECT_EQ(std::memcmp(p.body() + 30 + 28, "xyz", 3), 0);
    EXPECT_EQ(getBe16(p.body() + 61 + 6), 5);
}

TEST(RequestBlocks, NothingIsWrittenPastTheBody) {
    // A full data area fills the largest body exactly.
    RequestBlock full(1, 1, 9, 0, 0, 0, 0, 0, kRequestMaxData);
    std::memset(full.data(), 0x5A, kRequestMaxData);
    EXPECT_EQ(full.totalLength(), 4948);
    PduBuffer p;
    p.appendBlock(full);
    EXPECT_EQ(p.bodyLength(), kPduMaxBody);
    EXPECT_EQ(p.body()[kPduMaxBody - 1], 0x5A);

    const auto tooBig = std::make_tuple(3, 0, 0, 1);
    EXPECT_EQ(thrown([] { RequestBlock(1, 1, 9, 0, 0, 0, 0, 0, kRequestMaxData + 1); }), tooBig);
    EXPECT_EQ(thrown([] { RequestBlock(1, 1, 9, 0, 0, 0, 0, 0, 0xFFFF); }), tooBig);

    // One more block does not fit: the buffer stays as it was.
    const Bytes before = bodyOf(p);
    EXPECT_EQ(thrown([&] { p.appendBlock(RequestBlock(1, 1, 9, 0, 0, 0, 0, 0, 0)); }), tooBig);
    EXPECT_EQ(bodyOf(p), before);
    EXPECT_EQ(p.blockCount(), 1);

    // Small blocks: 176 of 28 bytes make 4930; the 177th would reach 4958.
    PduBuffer q;
    RequestBlock small(1, 1, 9, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < 176; ++i) q.appendBlock(small);
    EXPECT_EQ(q.bodyLength(), 4930);
    EXPECT_EQ(thrown([&] { q.appendBlock(small); }), tooBig);
    EXPECT_EQ(q.blockCount(), 176);
    // 175 of them and one with 20 data bytes fill it exactly.
    PduBuffer r;
    for (int i = 0; i < 175; ++i) r.appendBlock(small);
    r.appendBlock(RequestBlock(1, 1, 9, 0, 0, 0, 0, 0, 20));
    EXPECT_EQ(r.bodyLength(), kPduMaxBody);
    EXPECT_EQ(r.blockCount(), 176);
}

TEST(RequestBlocks, AppendRefusesABufferWhoseBlocksDoNotAddUp) {
    // A buffer that was not cleared after a reply: its count and lengths are not a request's.
    PduBuffer p;
    placeReply(p, join({response(0, 1, 0, 0, 0, 0)}, 1));
    EXPECT_EQ(thrown([&] { p.appendBlock(RequestBlock(1, 1, 9, 0, 0, 0, 0, 0, 0)); }), std::make_tuple(3, 0, 0, 1));
}

TEST(ResponseBlocks, ReadInPlaceByIndex) {
    PduBuffer p;
    placeReply(p, join({response(20, 1, 0, 0, 0, 4, {1, 2, 3, 4}), response(16, 2, 5, 2, 9, 0),
                        response(18, 1, 2, 0, 0, 2, {7, 8})},
                       3));
    ResponseBlock b0 = p.block(0);
    EXPECT_EQ(b0.data(), p.body() + 2 + 16);
    EXPECT_EQ(b0.length(), 20);
    EXPECT_EQ(b0.dataLength(), 4);
    EXPECT_EQ(Bytes(b0.data(), b0.data() + 4), (Bytes{1, 2, 3, 4}));

    // A refusal: block() returns it, checkedBlock() throws it with the block's class as kind.
    EXPECT_EQ(p.block(1).result(), 5);
    EXPECT_EQ(thrown([&] { p.checkedBlock(1); }), std::make_tuple(5, 2, 9, 2));
    EXPECT_EQ(p.result(1), 5);

    // Accepting one result: after clearResult the block passes.
    EXPECT_EQ(p.result(2), 2);
    p.clearResult(2);
    EXPECT_EQ(p.result(2), 0);
    EXPECT_EQ(p.checkedBlock(2).data()[0], 7);
    EXPECT_EQ(p.result(1), 5);   // the others untouched

    const auto badIndex = std::make_tuple(-17, 3, 0, 1);
    EXPECT_EQ(thrown([&] { p.block(3); }), badIndex);
    EXPECT_EQ(thrown([&] { p.checkedBlock(-1); }), badIndex);
    EXPECT_EQ(thrown([&] { p.result(70); }), badIndex);
    EXPECT_EQ(thrown([&] { p.clearResult(3); }), badIndex);
}

TEST(ResponseBlocks, LyingLengthsNeverLeadPastTheBody) {
    const auto malformed = std::make_tuple(-17, 7, 4, 1);
    struct Case {
        const char* name;
        Bytes body;
        int index;
    };
    // Replies that did not come through receive()'s checks (a one-way PDU is returned unchecked).
    const Case cases[] = {
        {"count beyond the blocks", join({response(16, 1, 0, 0, 0, 0)}, 2), 1},
        {"block length 0 loops nowhere", join({response(0, 1, 0, 0, 0, 0), response(16, 1, 0, 0, 0, 0)}, 2), 1},
        {"block shorter than its header", join({response(8, 1, 0, 0, 0, 0)}, 1), 0},
        {"header cut by the body end", Bytes{0, 1, 0, 16, 0, 1}, 0},
        {"second block behind the body", join({response(40, 1, 0, 0, 0, 0)}, 2), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PduBuffer p;
        placeReply(p, c.body);
        EXPECT_EQ(thrown([&] { p.block(c.index); }), malformed);
        EXPECT_EQ(thrown([&] { p.clearResult(c.index); }), malformed);
    }

    // Data lengths are bounded by the block and by what arrived.
    PduBuffer p;
    placeReply(p, join({response(20, 1, 0, 0, 0, 100, {1, 2, 3, 4}), response(18, 1, 0, 0, 0, 2, {5, 6})}, 2));
    EXPECT_EQ(p.block(0).declaredDataLength(), 100);
    EXPECT_EQ(p.block(0).dataLength(), 4);
    EXPECT_EQ(p.block(1).dataLength(), 2);
    placeReply(p, join({response(60, 1, 0, 0, 0, 44, {1, 2})}, 1));   // longer than the body
    EXPECT_EQ(p.block(0).dataLength(), 2);
}
