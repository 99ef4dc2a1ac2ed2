// PMC range writes in pieces of whole elements and multi-range access with its budgets,
// per-range statuses and byte arrangements.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/unexported.h"
#include "model_pmc.h"
#include "model_pmc_address.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"

using namespace core;

namespace {

// Covers the two range writes, pmc_wrpmcrng and pmc_wrpmcrng2, and the combined call
// pmc_rdwrpmcrng, all against an emulated controller. A range write takes its area, type and
// addresses from the head of the record, so head and data are built together in one buffer. The
// combined call takes an array of entries, each with its own data pointer and status. It can
// return 0 although single entries failed, so the tests check the return value and the statuses
// separately. The last fixture opens its handle on a controller with protocol version 2, where the
// combined call is turned down.
constexpr int R = 5, D = 9;

// A range record of n element bytes after the head, in a buffer of its own.
struct RangeBuf {
    // The byte count is passed separately from start and end and is not checked against them, so
    // callers must keep bytes equal to end - start + 1.
    RangeBuf(uint16_t area, uint16_t type, uint16_t start, uint16_t end, size_t bytes)
        : buf(8 + bytes, 0) {
        const uint16_t head[4] = {area, type, start, end};
        // Lays the head down as four 16-bit host values, the order in which the record has its
        // area, type, start and end.
        std::memcpy(buf.data(), head, 8);
    }
    PmcRangeRecord* rec() { return reinterpret_cast<PmcRangeRecord*>(buf.data()); }
    uint8_t* data() { return buf.data() + 8; }
    // The narrowing is harmless up to 65535 bytes; the largest record built here has 3008.
    unsigned short length() const { return static_cast<unsigned short>(buf.size()); }
    std::vector<uint8_t> buf;
};

class PmcRangeWrite : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
    }
    std::vector<emu::ReqBlock> blocks(uint16_t cmd) const { return e.blocksOf(cmd); }
    emu::Emulator e;
    emu::PmcModel m{e};
    // Built from both the emulator and the model, so it must be declared after them.
    emu::PmcAddressModel a{e, m};
    unsigned short h = 0;
};

TEST_F(PmcRangeWrite, PiecesOfWholeElementsLandInMemory) {
    // A piece holds at most 1420 bytes, rounded down to whole elements. For doubles that is 177 *
    // 8 = 1416, which leaves 2000 - 1416 = 584. Words and longs divide 1420 evenly, so 3000 bytes
    // of words become 1420 + 1420 + 160.
    struct Case {
        uint16_t type;
        int bytes;
        std::vector<int> pieces;
    } cases[] = {
        {PMC_TYPE_DOUBLE, 2000, {1416, 584}},
        {PMC_TYPE_WORD, 3000, {1420, 1420, 160}},
        {PMC_TYPE_LONG, 1420, {1420}},
        {PMC_TYPE_BYTE, 1421, {1420, 1}},
    };
    for (const Case& c : cases) {
        e.clearReceived();
        RangeBuf r(D, c.type, 100, static_cast<uint16_t>(100 + c.bytes - 1), static_cast<size_t>(c.bytes));
        // Neighbouring bytes differ, so a wrong byte order shows. Adding the type gives each case
        // other values, so data left at the same addresses by the previous case can't pass for
        // this one's.
        for (int i = 0; i < c.bytes; ++i) r.data()[i] = static_cast<uint8_t>(i * 13 + c.type);
        ASSERT_EQ(pmc_wrpmcrng(h, r.length(), r.rec()), 0) << c.type;
        auto wb = blocks(0x8002);
        ASSERT_EQ(wb.size(), c.pieces.size()) << c.type;
        // Follows the expected start address through the pieces, which proves that they join
        // without gap or overlap: the doubles go to 100..1515 and then 1516..2099.
        int next = 100;
        for (size_t k = 0; k < wb.size(); ++k) {
            EXPECT_EQ(wb[k].cls, 2);
            EXPECT_EQ(wb[k].a1, next);
            EXPECT_EQ(wb[k].a2, next + c.pieces[k] - 1);
            EXPECT_EQ(wb[k].a3, D);
            EXPECT_EQ(wb[k].a4, c.type);
            EXPECT_EQ(wb[k].data.size(), static_cast<size_t>(c.pieces[k]));
            next += c.pieces[k];
        }
        // Read back through the range reader: the same host values.
        std::vector<uint8_t> back(8 + static_cast<size_t>(c.bytes), 0);
        // The reader splits at 1432 bytes and the writer at 1420 or less, so their boundaries fall
        // in different places and a misplaced piece can't cancel out.
        ASSERT_EQ(pmc_rdpmcrng(h, D, static_cast<short>(c.type), 100, static_cast<unsigned short>(100 + c.bytes - 1),
                               static_cast<unsigned short>(back.size()), reinterpret_cast<PmcRangeRecord*>(back.data())),
                  0);
        EXPECT_EQ(std::vector<uint8_t>(back.begin() + 8, back.end()), std::vector<uint8_t>(r.data(), r.data() + c.bytes))
            << c.type;
    }
    // Words travel big-endian, doubles as big-endian IEEE values.
    RangeBuf w(R, PMC_TYPE_WORD, 0, 1, 2);
    const uint16_t word = 0x1234;
    std::memcpy(w.data(), &word, 2);
    ASSERT_EQ(pmc_wrpmcrng(h, w.length(), w.rec()), 0);
    // The host value 0x1234 lies in memory as 34 12 on a little-endian machine and has to reach
    // the controller as 12 34.
    EXPECT_EQ(m.bytes(1, R, 0, 2), (std::vector<uint8_t>{0x12, 0x34}));
    RangeBuf d(R, PMC_TYPE_DOUBLE, 8, 15, 8);
    const double one = 1.0;
    std::memcpy(d.data(), &one, 8);
    ASSERT_EQ(pmc_wrpmcrng(h, d.length(), d.rec()), 0);
    // 1.0 has the bit pattern 0x3FF0000000000000, so only the first two bytes are nonzero.
    EXPECT_EQ(m.bytes(1, R, 8, 8), (std::vector<uint8_t>{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PmcRangeWrite, ChecksInOrderBeforeAnyExchange) {
    // The head must fit before it can be read, so 7 bytes give 2 despite the bad type and the
    // reversed range. In the last row the need is 65536 + 8 = 65544, which cut to 16 bits would be
    // 8 and would seem to fit.
    struct Case {
        unsigned short length;
        uint16_t type, start, end;
        short want;
    } cases[] = {
        {7, 3, 10, 5, 2},               // the length before the data type is looked at
        {8, 3, 0, 0, 4},                // data type 3
        {8, 6, 0, 0, 4},
        {8, 0xFFFF, 0, 0, 4},           // negative as a signed type
        {100, PMC_TYPE_BYTE, 10, 5, 3}, // start above end
        {17, PMC_TYPE_BYTE, 0, 9, 2},   // 10 bytes need 18
        {65535, PMC_TYPE_BYTE, 0, 65535, 2},   // a span of 65536 does not wrap
    };
    // Large enough for the widest range in the table, so the record matches its head even where
    // the length argument claims less.
    std::vector<uint8_t> buf(65536 + 8, 0);
    const size_t before = e.receivedCount();
    for (const Case& c : cases) {
        const uint16_t head[4] = {R, c.type, c.start, c.end};
        std::memcpy(buf.data(), head, 8);
        auto* rec = reinterpret_cast<PmcRangeRecord*>(buf.data());
        EXPECT_EQ(pmc_wrpmcrng(h, c.length, rec), c.want) << c.length << " " << c.type;
        // Both forms have to apply the same checks in the same order.
        EXPECT_EQ(pmc_wrpmcrng2(h, c.length, rec), c.want) << c.length << " " << c.type;
    }
    // A missing record is reported with the same code as a length that is too small.
    EXPECT_EQ(pmc_wrpmcrng(h, 100, nullptr), 2);
    EXPECT_EQ(e.receivedCount(), before);
}

TEST_F(PmcRangeWrite, ARefusedPieceEndsTheWriteWithEarlierPiecesWritten) {
    RangeBuf r(R, PMC_TYPE_BYTE, 0, 2999, 3000);
    std::memset(r.data(), 0x77, 3000);
    // The 3000 bytes make three pieces; the two queued replies accept the first and refuse the
    // second.
    e.pushCommandReply(0x8061, emu::pmcReply());
    e.pushCommandReply(0x8061, emu::pmcRefusal(5, 11, 12));
    EXPECT_EQ(pmc_wrpmcrng2(h, r.length(), r.rec()), 5);
    EXPECT_EQ(blocks(0x8061).size(), 2u) << "the third piece is not sent";
    EXPECT_TRUE(blocks(0x8002).empty()) << "the second form sends its own command";
    int16_t code;
    uint16_t d1, d2;
    rec(h).getPmcDetail(code, d1, d2);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(d1, 11);
    EXPECT_EQ(d2, 12);
    EXPECT_TRUE(ringlog::contains(": pmc_wrpmcrng2(" + std::to_string(h) + " 3008 "));

    // A refusal doesn't spoil the handle: the same record can be written in full right afterwards,
    // here with the first form.
    ASSERT_EQ(pmc_wrpmcrng(h, r.length(), r.rec()), 0);
    EXPECT_EQ(m.bytes(1, R, 0, 3000), std::vector<uint8_t>(3000, 0x77));
}

// ---- multi-range access -------------------------------------------------------------------

PmcRangeAccessRecord entry(uint16_t kind, int16_t area, int16_t type, uint16_t first, int16_t size, void* data,
                           uint16_t arrangement = 0) {
    // Fields that are not set below are zero.
    PmcRangeAccessRecord r{};
    r.kind = kind;
    r.addressType = area;
    r.dataType = type;
    r.first = first;
    r.size = size;
    r.arrangement = arrangement;
    // A value that none of the expected statuses has, so a test can tell a status that was
    // written, even with 0, from one that was left alone.
    r.status = 0xBEEF;
    r.data = data;
    return r;
}

TEST_F(PmcRangeWrite, MultiRangeBudgetAndStatuses) {
    m.fillPattern(1, R, 1);
    std::vector<Guarded> data;
    for (int i = 0; i < 3; ++i) data.emplace_back(1000);
    PmcRangeAccessRecord es[3];
    // The entries read 0..999, 1000..1999 and 2000..2999. Two of them use 2000 of the 2844 bytes,
    // and the 844 left are too few for the third.
    for (int i = 0; i < 3; ++i)
        es[i] = entry(PMC_ACCESS_READ, R, PMC_TYPE_LONG, static_cast<uint16_t>(1000 * i), 1000, data[size_t(i)].buf.data(), 1);
    ASSERT_EQ(pmc_rdwrpmcrng(h, 3, es), 0);
    EXPECT_EQ(es[0].status, 0);
    EXPECT_EQ(es[1].status, 0);
    EXPECT_EQ(es[2].status, 10) << "the budget for 3 entries is 2844 bytes";
    ASSERT_EQ(e.received().back().blocks.size(), 2u) << "one PDU with the two that fit";
    EXPECT_EQ(e.received().back().blocks[1].a1, 1000);
    EXPECT_EQ(e.received().back().blocks[1].a2, 1999);
    EXPECT_EQ(e.received().back().blocks[1].a4, 2) << "always long words";
    // Arrangement 1 with long words keeps the wire order, so the buffer can be compared directly
    // with the model's bytes.
    EXPECT_EQ(std::vector<uint8_t>(data[1].buf.begin(), data[1].buf.begin() + 1000), m.bytes(1, R, 1000, 1000));
    EXPECT_TRUE(data[2].intact());
    EXPECT_EQ(data[2].buf[0], 0xA5) << "a refused entry's data stays untouched";

    // Each entry's own checks, in order; the rest are still exchanged.
    uint8_t one[8] = {}, two[8] = {};
    // Most rows break more than one rule, so the status shows which check ran first. The first row
    // has a bad kind, type, address and size and must report the kind, 5. Address 6 fails because
    // it is no multiple of 4, while 8 passes and lets the size check decide.
    PmcRangeAccessRecord bad[6] = {
        entry(2, R, 9, 6, 3, one),                    // kind first
        entry(PMC_ACCESS_READ, R, 3, 6, 3, one),      // data type
        entry(PMC_ACCESS_READ, R, PMC_TYPE_BYTE, 6, 3, one),   // address
        entry(PMC_ACCESS_READ, R, PMC_TYPE_BYTE, 8, -4, one),  // size
        entry(PMC_ACCESS_READ, R, PMC_TYPE_BYTE, 8, 4, nullptr),
        entry(PMC_ACCESS_READ, R, PMC_TYPE_BYTE, 8, 8, two),
    };
    e.clearReceived();
    // The call itself succeeds although five entries are rejected; only the last one is sent.
    ASSERT_EQ(pmc_rdwrpmcrng(h, 6, bad), 0);
    const uint16_t want[6] = {5, 4, 3, 2, 2, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bad[i].status, want[i]) << i;
    ASSERT_EQ(blocks(0x8001).size(), 1u);
    EXPECT_EQ(blocks(0x8001)[0].a1, 8);

    // Nothing to send: no exchange.
    e.clearReceived();
    // Passes just the first entry, whose kind is invalid, so no block is left to send.
    ASSERT_EQ(pmc_rdwrpmcrng(h, 1, bad), 0);
    EXPECT_EQ(bad[0].status, 5);
    EXPECT_EQ(e.receivedCount(), 0u);
}

TEST_F(PmcRangeWrite, MultiRangeRefusalsLandInTheirStatus) {
    uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
    // The write comes first and the last entry reads the same eight addresses, so it must already
    // see the new bytes.
    PmcRangeAccessRecord es[3] = {
        entry(PMC_ACCESS_WRITE, R, PMC_TYPE_LONG, 0, 8, in, 1),
        entry(PMC_ACCESS_READ, 13, PMC_TYPE_LONG, 0, 8, out),   // an area the model has not: refused (3, 1)
        entry(PMC_ACCESS_READ, R, PMC_TYPE_LONG, 0, 8, out),
    };
    // A refusal from the controller concerns its own entry only and changes neither the other
    // entries nor the return value.
    ASSERT_EQ(pmc_rdwrpmcrng(h, 3, es), 0);
    EXPECT_EQ(es[0].status, 0);
    EXPECT_EQ(es[1].status, 3);
    EXPECT_EQ(es[2].status, 0);
    EXPECT_EQ(m.bytes(1, R, 0, 8), std::vector<uint8_t>(in, in + 8)) << "flag 1, long words: the wire order";
    // Arrangement 0 reverses each group of four bytes: 1 2 3 4 arrives as 4 3 2 1.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));

    // Count and protocol before anything else.
    const size_t before = e.receivedCount();
    EXPECT_EQ(pmc_rdwrpmcrng(h, 0, es), 3);
    EXPECT_EQ(pmc_rdwrpmcrng(h, 33, es), 3);
    EXPECT_EQ(e.receivedCount(), before);

    // A reply with fewer blocks than were sent is malformed.
    e.pushReply(2, emu::bytes(emu::pdu(3, 0x21, 2, emu::responseBody({emu::pmcReply()}))));
    // Three blocks went out and one came back, so the entries can't be matched to answers and the
    // whole call fails.
    EXPECT_EQ(pmc_rdwrpmcrng(h, 3, es), -17);
}

TEST_F(PmcRangeWrite, MultiRangeArrangementsBothWays) {
    m.setBytes(1, R, 0, {0x01, 0x02, 0x03, 0x04});
    // Each row gives the caller's view of the wire bytes 1 2 3 4. Flag 1 depends on the type:
    // bytes are fully reversed, words swap their two halves to 3 4 1 2, longs stay as they are.
    // Flag 7 with words gives the full reversal, as flag 0 does for longs.
    struct Case {
        uint16_t flag;
        int16_t type;
        std::vector<uint8_t> caller;
    } cases[] = {
        {0, 2, {4, 3, 2, 1}}, {1, 0, {4, 3, 2, 1}}, {1, 1, {3, 4, 1, 2}}, {1, 2, {1, 2, 3, 4}}, {7, 1, {4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        Guarded out(4);
        PmcRangeAccessRecord rd = entry(PMC_ACCESS_READ, R, c.type, 0, 4, out.buf.data(), c.flag);
        ASSERT_EQ(pmc_rdwrpmcrng(h, 1, &rd), 0);
        EXPECT_EQ(std::vector<uint8_t>(out.buf.begin(), out.buf.begin() + 4), c.caller) << c.flag << " " << c.type;
        EXPECT_TRUE(out.intact());
        // The write arrangement is the same table: writing the caller's bytes back restores the wire.
        PmcRangeAccessRecord wr = entry(PMC_ACCESS_WRITE, R, c.type, 4, 4, out.buf.data(), c.flag);
        // Goes to address 4 and leaves the source at 0 alone for the next row. Applying the same
        // arrangement twice gives the original order, for example 3 4 1 2 back to 1 2 3 4.
        ASSERT_EQ(pmc_rdwrpmcrng(h, 1, &wr), 0);
        EXPECT_EQ(m.bytes(1, R, 4, 4), (std::vector<uint8_t>{1, 2, 3, 4})) << c.flag << " " << c.type;
    }

    // A reply longer than the entry's size stores only size / 4 groups.
    e.pushCommandReply(0x8001, emu::pmcReply(std::vector<uint8_t>(64, 0x5A)));
    // Size 8 holds two groups of four; the other 56 bytes of the reply must be dropped.
    Guarded out(8);
    PmcRangeAccessRecord rd = entry(PMC_ACCESS_READ, R, 2, 0, 8, out.buf.data(), 1);
    ASSERT_EQ(pmc_rdwrpmcrng(h, 1, &rd), 0);
    EXPECT_TRUE(out.intact());
    // A short reply fills its whole groups only.
    e.pushCommandReply(0x8001, emu::pmcReply({9, 9, 9, 9, 9, 9}));
    Guarded shortOut(8);
    rd = entry(PMC_ACCESS_READ, R, 2, 0, 8, shortOut.buf.data(), 1);
    // Six bytes contain one whole group. The two left over are not stored, so the second half
    // keeps its guard value.
    ASSERT_EQ(pmc_rdwrpmcrng(h, 1, &rd), 0);
    EXPECT_EQ(std::vector<uint8_t>(shortOut.buf.begin(), shortOut.buf.begin() + 8),
              (std::vector<uint8_t>{9, 9, 9, 9, 0xA5, 0xA5, 0xA5, 0xA5}));
}

class PmcRangeWriteOld : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        emu::Profile p;
        p.version = 2;
        // The profile has to be in place before open(), so that the handle is opened against
        // version 2.
        e.setProfile(p);
        h = open(e);
    }
    emu::Emulator e;
    emu::PmcModel m{e};
    unsigned short h = 0;
};

TEST_F(PmcRangeWriteOld, MultiRangeNeedsProtocol3) {
    uint8_t out[4];
    PmcRangeAccessRecord rd = entry(PMC_ACCESS_READ, R, 2, 0, 4, out);
    const size_t before = e.receivedCount();
    // The version check fails the call as a whole, unlike errors in single entries, which go to
    // their statuses.
    EXPECT_EQ(pmc_rdwrpmcrng(h, 1, &rd), 1);
    EXPECT_EQ(rd.status, 0xBEEF) << "nothing of the entries is touched";
    EXPECT_EQ(e.receivedCount(), before);
}

}  // namespace
