// PMC range reads: pieces of at most 1432 bytes for every data type, the argument checks
// before any exchange, and what a refused or short piece leaves in the caller's record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "model_pmc.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using namespace core;

namespace {

// Runs pmc_rdpmcrng against an emulated controller and looks at both ends of each call: the
// request blocks that arrived at the emulator and the bytes left in the caller's buffer. The
// fixture opens a handle and fills one area of the model with a pattern, so expected bytes are
// mostly read back from the model instead of being spelled out. The caller's buffer starts filled
// with a guard value, which shows what a call left alone. A reply or refusal must be queued before
// the call it is meant for, since it takes the place of the model's own answer.
constexpr uint8_t kGuard = 0xA5;
constexpr int kGuardBytes = 32;

// The caller's record inside a larger buffer: length bytes for the call, guards behind.
struct RecordBuf {
    // The whole buffer starts as guard bytes, not just the 32 behind the record, so untouched()
    // also works inside the record. A byte written with the value 0xA5 would count as untouched.
    explicit RecordBuf(int length) : length(length), buf(static_cast<size_t>(length + kGuardBytes), kGuard) {}
    PmcRangeRecord* rec() { return reinterpret_cast<PmcRangeRecord*>(buf.data()); }
    // Offsets count from the start of the record, so element data begins at 8, behind the four
    // 16-bit head fields.
    uint8_t* at(int off) { return buf.data() + off; }
    bool guardsIntact() const {
        for (int i = length; i < length + kGuardBytes; ++i)
            if (buf[static_cast<size_t>(i)] != kGuard) return false;
        return true;
    }
    // An empty range, from equal to to, gives true; the split test relies on this when a piece has
    // no part element left over.
    bool untouched(int from, int to) const {   // [from, to)
        for (int i = from; i < to; ++i)
            if (buf[static_cast<size_t>(i)] != kGuard) return false;
        return true;
    }
    int length;
    std::vector<uint8_t> buf;
};

// The host value of element bytes as the controller keeps them (big-endian), for size s.
std::vector<uint8_t> hostElement(const std::vector<uint8_t>& be, int s) {
    // Reverses the whole vector, so the argument must hold exactly one element: {0x12, 0x34}
    // becomes {0x34, 0x12}, the 16-bit value 0x1234 in host memory.
    std::vector<uint8_t> out(be.rbegin(), be.rend());   // little-endian host
    if (s == 1) out = be;
    return out;
}

class PmcRange : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
        m.fillPattern(1, R, 3);
    }
    // Flattens all received PDUs into one list in order of arrival, so index 0 is the first piece
    // of a call made after clearReceived().
    std::vector<emu::ReqBlock> rangeBlocks() const {
        std::vector<emu::ReqBlock> out;
        for (const auto& r : e.received())
            for (const auto& b : r.blocks)
                if (b.cmd == 0x8001) out.push_back(b);
        return out;
    }
    // The emulator has to be declared before the model, because members are built in this order
    // and the model is constructed from it.
    emu::Emulator e;
    emu::PmcModel m{e};
    unsigned short h = 0;
    static constexpr int R = 5;
};

static_assert(std::endian::native == std::endian::little, "the element checks assume a little-endian host");

TEST_F(PmcRange, SplitsAtThePieceLimitForEveryDataType) {
    struct Type { short code; int size; };
    const Type types[] = {{0, 1}, {1, 2}, {2, 4}, {4, 4}, {5, 8}};
    // A start other than zero keeps controller addresses and buffer offsets apart: the first data
    // byte is address 100 but offset 8.
    const uint16_t start = 100;
    for (const Type& t : types) {
        // At the limit, one byte over, and one element over.
        for (int span : {1432, 1433, 1432 + t.size}) {
            SCOPED_TRACE(testing::Message() << "type " << t.code << " span " << span);
            // Without this, the blocks of earlier spans would be counted as pieces of this one.
            e.clearReceived();
            RecordBuf rb(span + 8);
            // The end address is inclusive: a span of 1432 from 100 ends at 1531.
            const uint16_t end = static_cast<uint16_t>(start + span - 1);
            ASSERT_EQ(pmc_rdpmcrng(h, R, t.code, start, end, static_cast<unsigned short>(span + 8), rb.rec()), 0);

            auto blocks = rangeBlocks();
            // The largest span here is 1432 + 8 = 1440, so two pieces are enough for each case.
            const int pieces = span > 1432 ? 2 : 1;
            ASSERT_EQ(blocks.size(), static_cast<size_t>(pieces));
            EXPECT_EQ(e.received().size(), static_cast<size_t>(pieces)) << "one PDU per piece";
            for (const auto& b : blocks) {
                EXPECT_EQ(b.cls, 2);
                EXPECT_EQ(b.path, 1);
                EXPECT_EQ(b.a3, R);
                EXPECT_EQ(b.a4, t.code);
                EXPECT_EQ(b.a5, 0);
                EXPECT_TRUE(b.data.empty());
            }
            EXPECT_EQ(blocks[0].a1, start);
            EXPECT_EQ(blocks[0].a2, start + 1431);
            if (pieces == 2) {
                EXPECT_EQ(blocks[1].a1, start + 1432);
                EXPECT_EQ(blocks[1].a2, end);
            }

            EXPECT_EQ(rb.rec()->addressType, R);
            EXPECT_EQ(rb.rec()->dataType, t.code);
            EXPECT_EQ(rb.rec()->start, start);
            EXPECT_EQ(rb.rec()->end, end);
            // Whole elements of each piece in host order; a part element stays as it was.
            for (int piece = 0; piece < pieces; ++piece) {
                const int first = piece * 1432;
                const int n = piece == 0 ? std::min(span, 1432) : span - 1432;
                // Rounds down to whole elements. With span 1433 and 4-byte elements the second
                // piece has n = 1 and whole = 0, so its one byte must stay a guard. The limit 1432
                // is 179 * 8, so a full first piece never cuts an element of these sizes.
                const int whole = n / t.size * t.size;
                for (int k = 0; k < whole; k += t.size) {
                    // The first argument is the unit whose memory is read, matching the path 1
                    // expected in the blocks.
                    auto be = m.bytes(1, R, static_cast<uint16_t>(start + first + k), static_cast<size_t>(t.size));
                    auto want = hostElement(be, t.size);
                    ASSERT_EQ(std::memcmp(rb.at(8 + first + k), want.data(), want.size()), 0) << "byte " << first + k;
                }
                // For that one-byte tail the range is offsets 1440 to 1441, directly behind the
                // first piece.
                EXPECT_TRUE(rb.untouched(8 + first + whole, 8 + first + n));
            }
            EXPECT_TRUE(rb.guardsIntact());
        }
    }
}

TEST_F(PmcRange, WordRangeOf3000BytesTakesThreePieces) {
    RecordBuf rb(3008);
    ASSERT_EQ(pmc_rdpmcrng(h, R, 1, 0, 2999, 3008, rb.rec()), 0);
    auto blocks = rangeBlocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].a2 - blocks[0].a1 + 1, 1432);
    EXPECT_EQ(blocks[1].a1, 1432);
    // The pieces are 1432 + 1432 + 136 bytes, so the last one starts at 2 * 1432 = 2864.
    EXPECT_EQ(blocks[2].a1, 2864);
    EXPECT_EQ(blocks[2].a2, 2999);
    // Word 1499 covers addresses 2998 and 2999, the last two of the range, with the high byte at
    // the lower address. The cast gives the expected value the same sign as the signed record
    // field.
    EXPECT_EQ(rb.rec()->u.words[1499], static_cast<int16_t>((m.bytes(1, R, 2998, 1)[0] << 8) | m.bytes(1, R, 2999, 1)[0]));
    EXPECT_TRUE(rb.guardsIntact());
}

TEST_F(PmcRange, FloatsKeepTheirBitPatternAndDoublesConvert) {
    // Passing a signalling NaN through floating-point arithmetic or a conversion can turn it into
    // a quiet one, so these patterns show whether the reader moves the bits as integers.
    const uint32_t bits[] = {0x3F800000u, 0x7FA00001u /* signalling NaN */, 0xFFC00123u, 0x80000000u};
    m.setLongs(1, R, 200, {bits[0], bits[1], bits[2], bits[3]});
    RecordBuf rb(8 + 16);
    ASSERT_EQ(pmc_rdpmcrng(h, R, 4, 200, 215, 24, rb.rec()), 0);
    for (int i = 0; i < 4; ++i) {
        uint32_t got;
        // Compares the raw bits, because a NaN is unequal even to itself and -0.0 would compare
        // equal to 0.0.
        std::memcpy(&got, &rb.rec()->u.floats[i], 4);
        EXPECT_EQ(got, bits[i]) << i;
    }
    EXPECT_TRUE(std::isnan(rb.rec()->u.floats[1]));

    // -2.5e300 is outside the range of float, so a detour through single precision would show.
    m.setDoubles(1, R, 300, {1.0, -2.5e300});
    RecordBuf rd(8 + 16);
    ASSERT_EQ(pmc_rdpmcrng(h, R, 5, 300, 315, 24, rd.rec()), 0);
    EXPECT_EQ(rd.rec()->u.doubles[0], 1.0);
    EXPECT_EQ(rd.rec()->u.doubles[1], -2.5e300);
    EXPECT_TRUE(rd.guardsIntact());
}

TEST_F(PmcRange, ArgumentChecksInOrderWithoutAnyExchange) {
    struct Case { short type; uint16_t start, end, length; short want; };
    // A row may break several rules at once, and the expected code tells which check came first:
    // the first row has a bad type, a reversed range and no room, yet must give 4.
    const Case cases[] = {
        {3, 10, 9, 0, 4},          // the data type first, even with a reversed range and no room
        {6, 0, 0, 100, 4},
        {-1, 0, 0, 100, 4},        // 0xFFFF as unsigned
        {0, 10, 9, 0, 3},          // then the range
        {1, 0, 7, 15, 2},          // then the length: span + 8
        {0, 0, 65535, 65535, 2},   // span + 8 = 65544: no 16-bit wrap to 8
        {0, 0, 65534, 65535, 2},   // 65543, not 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.start << " " << c.end << " " << c.length);
        const size_t seen = e.receivedCount();
        RecordBuf rb(64);
        EXPECT_EQ(pmc_rdpmcrng(h, R, c.type, c.start, c.end, c.length, rb.rec()), c.want);
        EXPECT_EQ(e.receivedCount(), seen);
        // Covers the entire buffer, so a rejected call must not have written even the head.
        EXPECT_TRUE(rb.untouched(0, 64 + kGuardBytes));
        int16_t code;
        uint16_t d1, d2;
        rec(h).getCncDetail(code, d1, d2);
        EXPECT_EQ(code, c.want) << "argument errors are the library's own: CNC store";
    }
    EXPECT_TRUE(ringlog::contains(": pmc_rdpmcrng(" + std::to_string(h) + " 5 3 10 9 0 "));
    EXPECT_TRUE(ringlog::contains("): 4 0 0"));

    // Exactly span + 8 is enough.
    RecordBuf rb(16);
    EXPECT_EQ(pmc_rdpmcrng(h, R, 1, 0, 7, 16, rb.rec()), 0);
    EXPECT_TRUE(rb.guardsIntact());
}

TEST_F(PmcRange, RefusedSecondPieceLeavesTheHeadAndGoesToThePmcStore) {
    // Lets the first 0x8001 block through and refuses the second with code 5 and details 77 and
    // 88.
    m.refuse(0x8001, 2, 5, 77, 88);
    RecordBuf rb(8 + 3000);
    // The range splits into 1000..2431, 2432..3863 and 3864..3999; the refusal hits the middle
    // piece.
    EXPECT_EQ(pmc_rdpmcrng(h, R, 0, 1000, 3999, 3008, rb.rec()), 5);
    EXPECT_EQ(rangeBlocks().size(), 2u) << "no piece after the refusal";
    EXPECT_TRUE(rb.untouched(0, 8)) << "head not written";
    EXPECT_EQ(rb.at(8)[0], m.bytes(1, R, 1000, 1)[0]) << "the first piece stays";
    EXPECT_EQ(rb.at(8 + 1431)[0], m.bytes(1, R, 2431, 1)[0]);
    // Runs from the first byte of the refused piece through the guards at the end of the buffer.
    EXPECT_TRUE(rb.untouched(8 + 1432, 3008 + kGuardBytes));

    int16_t code;
    uint16_t d1, d2;
    rec(h).getPmcDetail(code, d1, d2);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(d1, 77);
    EXPECT_EQ(d2, 88);
    TelmaDetail d{};
    ASSERT_EQ(pmc_getdtailerr(h, &d), 0);
    EXPECT_EQ(d.detail1, 77);
    // The refusal must not appear in the CNC store as well, since the two stores are kept apart.
    rec(h).getCncDetail(code, d1, d2);
    EXPECT_NE(code, 5);

    // A refusal whose block claims class 1 still belongs to the PMC store.
    emu::Resp r;
    r.result = 3;
    r.d1 = 9;
    r.d2 = 1;
    r.cls = 1;
    e.pushCommandReply(0x8001, r);
    EXPECT_EQ(pmc_rdpmcrng(h, R, 0, 0, 0, 9, rb.rec()), 3);
    rec(h).getPmcDetail(code, d1, d2);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(d1, 9);
}

TEST_F(PmcRange, ShortAndOverlongRepliesStayInTheirPiece) {
    emu::Resp shortReply;
    shortReply.cls = 2;
    shortReply.data = std::vector<uint8_t>(10, 0x11);
    // The queued reply answers only the first piece; the second one is answered by the model
    // again.
    e.pushCommandReply(0x8001, shortReply);
    RecordBuf rb(8 + 2000);
    ASSERT_EQ(pmc_rdpmcrng(h, R, 0, 0, 1999, 2008, rb.rec()), 0);
    EXPECT_EQ(rb.at(8 + 9)[0], 0x11);
    EXPECT_TRUE(rb.untouched(8 + 10, 8 + 1432)) << "the rest of a short piece stays";
    // The destination follows from the piece's address, not from the number of bytes received so
    // far: after 10 bytes the next piece still starts at offset 1440.
    EXPECT_EQ(rb.at(8 + 1432)[0], m.bytes(1, R, 1432, 1)[0]) << "the next piece lands at its own place";

    // A controller that sends more than asked writes nothing past the piece or the length.
    emu::Resp longReply;
    longReply.cls = 2;
    longReply.data = std::vector<uint8_t>(64, 0x22);
    e.pushCommandReply(0x8001, longReply);
    // Room for a single word, so 62 of the 64 bytes in the reply have no place in the record.
    RecordBuf small(8 + 2);
    ASSERT_EQ(pmc_rdpmcrng(h, R, 1, 0, 1, 10, small.rec()), 0);
    EXPECT_EQ(small.rec()->u.words[0], 0x2222);
    EXPECT_TRUE(small.guardsIntact());
}

TEST_F(PmcRange, SingleByteAndLostConnection) {
    m.setBytes(1, R, 77, {0xC3});
    // Start and end are both inclusive, so equal addresses mean one byte and the smallest useful
    // length is 8 + 1 = 9.
    RecordBuf rb(9);
    ASSERT_EQ(pmc_rdpmcrng(h, R, 0, 77, 77, 9, rb.rec()), 0);
    EXPECT_EQ(rb.at(8)[0], 0xC3);
    EXPECT_TRUE(rb.guardsIntact());

    EXPECT_EQ(pmc_rdpmcrng(0x7FFF, R, 0, 77, 77, 9, rb.rec()), -8);
    e.pushReply(2, emu::closeConn());
    EXPECT_EQ(pmc_rdpmcrng(h, R, 0, 77, 77, 9, rb.rec()), -16);
    const size_t seen = e.receivedCount();
    // Once the connection is lost, the handle keeps answering -16 by itself without sending
    // another request.
    EXPECT_EQ(pmc_rdpmcrng(h, R, 0, 77, 77, 9, rb.rec()), -16);
    EXPECT_EQ(e.receivedCount(), seen);
}

}  // namespace
