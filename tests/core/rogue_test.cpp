// Rogue controllers: replies that lie, break off, stall or trickle. Whatever arrives, a call
// fails with its code or succeeds with the right data, never writes past the caller's buffer,
// and the next handle to the same controller works.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/sys.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using namespace core;
using emu::Be;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint16_t kCmdEcho = 300;   // answers a1 bytes derived from the request
constexpr uint16_t kCmdWord = 301;   // answers one word: the request's a1 + 1
constexpr uint16_t kVersion = 3;     // the emulator's default profile
// Number of pattern bytes kept on each side of a test buffer. An overrun or underrun of up to this
// many bytes lands inside the allocation, where guardsIntact() can see it, instead of corrupting
// the heap.
constexpr int kGuard = 64;
constexpr uint8_t kPattern = 0xA5;

// The value depends on both the position and the request's a1, so a reply meant for another
// request is recognisable by its first byte. The cast keeps the low 8 bits: a1 = 3 gives 3, 10,
// 17, and i = 199 with a1 = 200 gives 1593, stored as 57.
uint8_t echoByte(int i, int32_t a1) { return static_cast<uint8_t>(i * 7 + a1); }

// Serves both as the model's answer and as the expected value in the tests, so the two sides
// cannot drift apart. a1 must not be negative, because it is cast to an unsigned size.
Bytes echoData(int32_t a1) {
    Bytes d(static_cast<size_t>(a1));
    for (int i = 0; i < a1; ++i) d[static_cast<size_t>(i)] = echoByte(i, a1);
    return d;
}

// Installs the well-behaved answers. Each test attaches them before it opens a handle, because
// nextHandleWorks() and the calls after a rogue reply expect exactly this data.
void attachModel(emu::Emulator& e) {
    e.onCommand(kCmdEcho, [](const emu::ReqBlock& b) {
        emu::Resp r;
        r.cls = b.cls;
        r.data = echoData(b.a1);
        return r;
    });
    // The word goes out big-endian: the request's 41 becomes 42, sent as 00 2A.
    e.onCommand(kCmdWord, [](const emu::ReqBlock& b) {
        emu::Resp r;
        r.data = Be().u16(static_cast<uint16_t>(b.a1 + 1)).b;
        return r;
    });
}

// A reader as the API areas write them: `asked` bytes of the first block's data into the
// caller's buffer; with `second`, a second block whose word goes to *word.
short rogueRead(unsigned short h, short asked, uint8_t* buf, bool second, short* word) {
    return apiFrame(
        "rogue_read", h,
        [&](Handle& r) {
            // Checked before a block is built, so bad arguments never cost a request on the
            // connection.
            require(buf != nullptr && asked >= 0, 2);
            PduBuffer pdu;
            pdu.appendBlock(cncRequest(r, kCmdEcho, asked));
            // 41 is fixed here and the model adds one, which is why the tests look for 42 in
            // *word.
            if (second) pdu.appendBlock(cncRequest(r, kCmdWord, 41));
            r.transact(pdu, kTypeRequest);
            // Blocks are matched to requests by position: block 0 answers the echo, block 1 the
            // word. Block 0 is copied out before block 1 is looked at, so a call that fails on
            // block 1 may already have filled buf. The tests therefore compare the buffer's
            // contents only after a success.
            BlockReader b0(pdu.checkedBlock(0));
            // Takes at most `asked` bytes however many the block holds. When the block holds
            // fewer, the rest of buf is expected to read as zero: the table's one-byte reply must
            // give 9 followed by seven zeros.
            b0.bytes(0, buf, asked);
            if (second) *word = BlockReader(pdu.checkedBlock(1)).i16(0);
            return 0;
        },
        asked, buf);
}

// The caller's buffer of exactly `size` bytes inside a larger pattern-filled one.
struct Guarded {
    // For size 8 this allocates 136 bytes: guard 0 to 63, buffer 64 to 71, guard 72 to 135. The
    // buffer itself starts out as the pattern too, so zeros found there after a call were written
    // by that call.
    explicit Guarded(size_t size) : n(size), all(size + 2 * kGuard, kPattern) {}
    // The pointer stays good for the object's lifetime because `all` is not resized after
    // construction.
    uint8_t* buf() { return all.data() + kGuard; }
    // Each turn checks one byte of the front guard and its counterpart behind the buffer. With n =
    // 8 and i = 0 those are bytes 0 and 72.
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (all[i] != kPattern || all[kGuard + n + i] != kPattern) return false;
        return true;
    }
    Bytes inside() const { return Bytes(all.begin() + kGuard, all.begin() + kGuard + static_cast<long>(n)); }
    size_t n;
    Bytes all;
};

// A response PDU as a data request expects it: type 0x21, direction 2. The rogue rows that need a
// wrong type, direction, mark or length call emu::pdu() directly instead.
Bytes reply(const std::vector<emu::Resp>& rs) { return emu::pdu(kVersion, 0x21, 2, emu::responseBody(rs)); }
// Leaves the status fields of Resp at their defaults, which the reader takes as success. Only the
// data varies.
emu::Resp ok(Bytes data) {
    emu::Resp r;
    r.data = std::move(data);
    return r;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// One response block written by hand: length word, class 1, result, data length word, data.
Bytes rawBlock(uint16_t length, int16_t result, uint16_t dataLength, const Bytes& data) {
    // Neither length is computed from `data`, so the caller can make them contradict it. The eight
    // words before the data take 16 bytes; a consistent block with 4 data bytes therefore has
    // length 20, while a length of 8 ends inside the block's own header.
    return Be().u16(length).u16(1).u16(0).u16(0).u16(static_cast<uint16_t>(result)).u16(0).u16(0).u16(dataLength).bytes(data).b;
}
// `count` is written as given, whatever number of blocks follows.
Bytes rawReply(uint16_t count, const Bytes& blocks) { return emu::pdu(kVersion, 0x21, 2, Be().u16(count).bytes(blocks).b); }

class Rogue : public CoreTest {
protected:
    void TearDown() override {
        // StallAndTrickle speeds the clock up. Resetting it here also covers a test that leaves
        // early on a failed ASSERT, so the faster clock does not leak into later tests.
        plat::setClockScale(1);
        CoreTest::TearDown();
    }
    // After a rogue reply on h: h goes, and a new handle to the same controller reads right.
    void nextHandleWorks(emu::Emulator& e, unsigned short h, const std::string& mode) {
        // Callers pass 0 when the open failed and there is no handle to release. The result of the
        // free is ignored, because closing a handle whose connection was lost may itself report an
        // error.
        if (theHandleMgr().isValid(h)) cnc_freelibhndl(h);
        unsigned short next = 0;
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // row.
        ASSERT_EQ(cnc_allclibhndl3(e.host().c_str(), e.port(), 3, &next), 0) << mode;
        Guarded g(8);
        short word = 0;
        // Reads two blocks so that both the byte data and the second block's word are checked on
        // the fresh connection.
        EXPECT_EQ(rogueRead(next, 8, g.buf(), true, &word), 0) << mode;
        EXPECT_EQ(g.inside(), echoData(8)) << mode;
        EXPECT_EQ(word, 42) << mode;
        EXPECT_TRUE(g.guardsIntact()) << mode;
        EXPECT_EQ(cnc_freelibhndl(next), 0) << mode;
    }
};

// One scenario of the table test. `expect` is compared only when `code` is 0, and d1 and d2 (the
// two error details) only when it is not, so the unused side is left empty or zero.
struct Row {
    const char* mode;
    // Builds its bytes when the row runs. The lambdas capture the test's local data by reference,
    // so the rows must not outlive it.
    std::function<emu::Action()> action;   // how the controller answers the request
    bool twoBlocks;
    short asked;
    short code;
    uint16_t d1, d2;
    Bytes expect;                           // the caller's buffer after a success
    int ownAnswersAfter = 0;                // later calls on the same handle that must get their own reply
};

// Sends the whole of b, one byte at a time with a pause of ms between bytes.
emu::Action trickled(Bytes b, int ms) {
    emu::Action a = emu::bytes(std::move(b));
    a.trickleMs = ms;
    return a;
}
// Sends only the first n bytes of b. With `close` the connection then ends; without it the
// connection stays open and silent, which is how the stall cases are made.
emu::Action cut(Bytes b, int n, bool close) {
    emu::Action a = emu::bytes(std::move(b));
    a.cutAfter = n;
    a.closeAfterCut = close;
    return a;
}
// Keeps `head` at the front and fills with zeros behind it up to `total` bytes. `total` must be at
// least the size of `head`, or resize() cuts the head short.
Bytes zerosThen(Bytes head, size_t total) {
    head.resize(total, 0);
    return head;
}

}  // namespace

TEST_F(Rogue, EveryModeFailsWithItsCodeOrReadsRightAndTheNextHandleWorks) {
    const Bytes d8 = echoData(8);
    const Bytes d200 = echoData(200);
    // Carries code 5 with details 2 and 9, the same triple as the refused block in the table, so
    // both ways of refusing must reach the caller alike.
    const Bytes notice = emu::pdu(kVersion, 0x21, 3, emu::noticeBody(7, 5, 2, 9));
    // Several rows pin down which length wins. With a data length word of 400 in a block of length
    // 20, only 20 - 16 = 4 data bytes exist, so the read succeeds with 1, 2, 3, 4 and four zeros.
    // A block length that runs past the body, or a count larger than the blocks present, is a
    // malformed reply instead and fails with -17.
    const std::vector<Row> rows = {
        {"reply longer than asked", [&] { return emu::bytes(reply({ok(d200)})); }, false, 8, 0, 0, 0,
         Bytes(d200.begin(), d200.begin() + 8)},
        {"data length word larger than the block", [&] { return emu::bytes(rawReply(1, rawBlock(20, 0, 400, {1, 2, 3, 4}))); },
         false, 8, 0, 0, 0, {1, 2, 3, 4, 0, 0, 0, 0}},
        {"block length larger than the body", [&] { return emu::bytes(rawReply(1, rawBlock(200, 0, 4, {1, 2, 3, 4}))); },
         false, 8, -17, 7, 4, {}},
        {"block shorter than its header", [&] { return emu::bytes(rawReply(1, cat({rawBlock(8, 0, 0, {}), Bytes(8, 0)}))); },
         false, 8, -17, 7, 4, {}},
        {"body length larger than what arrives, then the end", [&] {
             // The header announces 300 body bytes, but cutting at b.size() sends just what was
             // built and then closes. The receiver is still waiting for the body when the stream
             // ends, hence a communication failure (-16) and not a format error.
             Bytes b = emu::pdu(kVersion, 0x21, 2, emu::responseBody({ok(d8)}), 0xA0A0A0A0, uint16_t(300));
             return cut(b, static_cast<int>(b.size()), true);
         }, false, 8, -16, 11, 2, {}},
        {"short success reply, no data", [&] { return emu::bytes(reply({ok({})})); }, false, 8, 0, 0, 0, Bytes(8, 0)},
        {"short success reply, one byte", [&] { return emu::bytes(reply({ok({9})})); }, false, 8, 0, 0, 0,
         {9, 0, 0, 0, 0, 0, 0, 0}},
        {"valid reply in one-byte writes", [&] { return trickled(reply({ok(d8)}), 1); }, false, 8, 0, 0, 0, d8},
        {"more blocks than requests", [&] { return emu::bytes(reply({ok(d8), ok(Be().u16(42).b), ok({1})})); }, true, 8,
         0, 0, 0, d8},
        {"fewer blocks than requests", [&] { return emu::bytes(reply({ok(d8)})); }, true, 8, -17, 3, 0, {}},
        {"count larger than the blocks", [&] { return emu::bytes(emu::pdu(kVersion, 0x21, 2, emu::responseBody({ok(d8)}, uint16_t(2)))); },
         false, 8, -17, 7, 4, {}},
        {"count of zero", [&] { return emu::bytes(emu::pdu(kVersion, 0x21, 2, emu::responseBody({ok(d8)}, uint16_t(0)))); },
         false, 8, -17, 3, 0, {}},
        {"body of one byte", [&] { return emu::bytes(emu::pdu(kVersion, 0x21, 2, {1})); }, false, 8, -17, 7, 3, {}},
        {"blocks smaller than the body", [&] { return emu::bytes(emu::pdu(kVersion, 0x21, 2, cat({emu::responseBody({ok(d8)}), Bytes(5, 0)}))); },
         false, 8, -17, 7, 5, {}},
        {"body larger than its version allows", [&] {
             // The body really is padded to 2911 bytes, so the header's length is truthful and
             // only the size is at fault. The zeros behind the block would also fail as trailing
             // bytes (detail 5); expecting detail 1 fixes that the size limit is checked first.
             return emu::bytes(emu::pdu(3, 0x21, 2, zerosThen(emu::responseBody({ok(d8)}), 2911)));
         }, false, 8, -17, 7, 1, {}},
        {"block refused by the controller", [&] { return emu::bytes(reply({emu::Resp{5, 2, 9, 1, {}, {}}})); }, false, 8, 5, 2,
         9, {}},
        {"notice", [&] { return emu::bytes(notice); }, false, 8, 5, 2, 9, {}},
        {"notice with code 0", [&] { return emu::bytes(emu::pdu(kVersion, 0x21, 3, emu::noticeBody(7, 0, 0, 0))); }, false,
         8, -17, 8, 0, {}},
        {"notice with a 2-byte body", [&] { return emu::bytes(emu::pdu(kVersion, 0x21, 3, Be().u16(7).b)); }, false, 8, -17,
         8, 0, {}},
        {"notice with an empty body", [&] { return emu::bytes(emu::pdu(kVersion, 0x21, 3, {})); }, false, 8, -17, 8, 0, {}},
        {"notice with a 4-byte body", [&] { return emu::bytes(emu::pdu(kVersion, 0x21, 3, Be().u16(7).u16(5).b)); }, false,
         8, 5, 0, 0, {}},
        {"text notice without NUL first, then the reply", [&] {
             // Both PDUs arrive in one write. The call has to pass over the text notice and go on
             // reading until its own reply, rather than return the notice as a result.
             return emu::bytes(cat({emu::pdu(kVersion, 0xF5, 3, emu::textNoticeBody(12, "no terminator", false)),
                                    reply({ok(d8)})}));
         }, false, 8, 0, 0, 0, d8},
        {"open reply first, then the reply", [&] {
             // An open reply is of another type than the one awaited, so it is skipped in the same
             // way as the text notice above.
             return emu::bytes(cat({emu::openReply(emu::Profile{}, kVersion), reply({ok(d8)})}));
         }, false, 8, 0, 0, 0, d8},
        {"other type first, too large for its version", [&] {
             // Being of a type that would be skipped does not exempt a PDU from the size limit:
             // the call fails although a good reply follows. The body is empty; only the length
             // field claims 1451, and the mark has to be spelled out because the length is the
             // argument after it.
             return emu::bytes(cat({emu::pdu(1, 0x16, 2, {}, 0xA0A0A0A0, uint16_t(1451)), reply({ok(d8)})}));
         }, false, 8, -17, 7, 1, {}},
        {"wrong mark", [&] { return emu::bytes(emu::pdu(kVersion, 0x21, 2, emu::responseBody({ok(d8)}), 0xA0A0A0A1)); },
         false, 8, -17, 4, 0, {}},
        {"direction 0", [&] { return emu::bytes(emu::pdu(kVersion, 0x21, 0, emu::responseBody({ok(d8)}))); }, false, 8,
         -17, 6, 0, {}},
        {"direction 5", [&] { return emu::bytes(emu::pdu(kVersion, 0x21, 5, emu::responseBody({ok(d8)}))); }, false, 8,
         -17, 6, 0, {}},
        {"request echoed back (direction 1)", [&] { return emu::bytes(emu::pdu(kVersion, 0x21, 1, {})); }, false, 8, -17, 3,
         0, {}},
        {"closed instead of the reply", [&] { return emu::closeConn(); }, false, 8, -16, 11, 2, {}},
        {"two replies at once", [&] { return emu::bytes(cat({reply({ok(d8)}), reply({ok(echoData(16))})})); }, false, 8,
         0, 0, 0, d8, 3},
        {"one malformed reply, then good ones", [&] {
             // The bad mark must fail the call without ending the connection. The 200 data bytes
             // still queued behind it have to be gone before the next request, or the three
             // follow-up calls on this handle would read them.
             return emu::bytes(emu::pdu(kVersion, 0x21, 2, emu::responseBody({ok(d200)}), 0xA0A0A0A1));
         }, false, 8, -17, 4, 0, {}, 3},
        {"reset in the middle of the reply", [&] {
             // 14 bytes are the 10-byte PDU header plus 4 bytes of body, so the reset hits while
             // the body is being read. The second detail is the system's own error: 10054 is
             // Winsock's connection reset.
             emu::Action a = cut(reply({ok(d8)}), 14, true);
             a.reset = true;
             return a;
         }, false, 8, -16, 4, 10054, {}},
    };
    // One emulator serves the whole table while each row opens its own handle, so whatever a row
    // leaves behind in the controller or the library would show up in the rows after it.
    emu::Emulator e;
    attachModel(e);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        // Wine reports a reset after part of a reply as an end of stream (-16, 11, 2).
        if (testenv::underWine() && row.mode == std::string("reset in the middle of the reply")) continue;
        unsigned short h = open(e);
        // Queued after open() so that the handshake gets its normal answers and the rogue action
        // meets the read. Data requests travel on channel 2.
        e.pushReply(2, row.action());
        Guarded g(static_cast<size_t>(row.asked));
        short word = 0;
        short rc = rogueRead(h, row.asked, g.buf(), row.twoBlocks, &word);
        EXPECT_EQ(rc, row.code);
        EXPECT_TRUE(g.guardsIntact());
        if (row.code == 0) {
            EXPECT_EQ(g.inside(), row.expect);
            if (row.twoBlocks) {
                EXPECT_EQ(word, 42);
            }
        } else {
            // The error details live in the handle's record, so they are read before
            // nextHandleWorks() frees h.
            EXPECT_EQ(rec(h).cncDetail.code, row.code);
            EXPECT_EQ(rec(h).cncDetail.detail1, row.d1);
            EXPECT_EQ(rec(h).cncDetail.detail2, row.d2);
            EXPECT_EQ(rec(h).hasFlag(kFlagCircuitLost), row.code == -16) << "only a communication failure loses the connection";
        }
        // What the rogue reply left on the connection answers none of the calls that follow.
        for (int k = 1; k <= row.ownAnswersAfter; ++k) {
            // Asks for 3, 4 and 5 bytes in turn, sizes no earlier reply had. The first call must
            // see 3, 10, 17; a leftover of the 16-byte reply would begin with 16 and be noticed.
            const short asked = static_cast<short>(2 + k);
            Guarded next(static_cast<size_t>(asked));
            EXPECT_EQ(rogueRead(h, asked, next.buf(), false, nullptr), 0) << "call " << k << " after";
            EXPECT_EQ(next.inside(), echoData(asked)) << "call " << k << " after";
            EXPECT_TRUE(next.guardsIntact());
        }
        nextHandleWorks(e, h, row.mode);
    }
}

TEST_F(Rogue, AReplyThatNoCallAskedForIsDiscardedAndLoggedBeforeTheNextRequest) {
    emu::Emulator e;
    attachModel(e);
    unsigned short h = open(e);
    // The log is compared by difference, so entries written before the stray reply do not matter.
    const int discardsBefore = ringlog::count("Discard ");
    const Bytes stray = reply({ok(echoData(24))});
    ASSERT_TRUE(e.sendNow(2, stray));
    // The stray bytes have to be in the socket before the next request is made. Without this wait
    // the read could start first, and the test would depend on timing.
    ASSERT_TRUE(rec(h).connection->sock2.quietWaitReadable(3000)) << "the stray reply arrived";
    Guarded g(8);
    EXPECT_EQ(rogueRead(h, 8, g.buf(), false, nullptr), 0);
    EXPECT_EQ(g.inside(), echoData(8));
    EXPECT_TRUE(g.guardsIntact());
    // Logged at the byte level with the bytes dropped, as the receive dumps show them.
    std::string dump = "Discard " + std::to_string(stray.size()) + " byte(s):";
    // Room for a space, two hex digits and the terminating NUL.
    char hex[4];
    // The expected dump stops after 64 bytes, while the size in front of it is the full number of
    // bytes dropped.
    for (size_t i = 0; i < stray.size() && i < 64; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", stray[i]);
        dump += hex;
    }
    EXPECT_EQ(ringlog::count(dump), 1);
    short word = 0;
    EXPECT_EQ(rogueRead(h, 8, g.buf(), true, &word), 0);
    EXPECT_EQ(word, 42);
    EXPECT_EQ(ringlog::count("Discard "), discardsBefore + 1) << "a connection in step discards nothing";
    EXPECT_EQ(cnc_freelibhndl(h), 0);
}

TEST_F(Rogue, StallAndTrickle) {
    // Time-outs count whole seconds without progress: a silent or half-sent reply fails with
    // its step, a slow but steady one succeeds.
    plat::setClockScale(20);
    emu::Emulator e;
    attachModel(e);
    const Bytes full = reply({ok(echoData(8))});
    // In the failing rows d1 = 9 marks the time-out and d2 tells how far the receive had come: 1
    // while the header was awaited, 2 once the body was. Cutting at 6 stops inside the 10-byte
    // header, cutting at 14 stops 4 bytes into the body.
    struct Case {
        const char* mode;
        emu::Action action;
        short code;
        uint16_t d1, d2;
    } cases[] = {
        {"stall before the reply", emu::silence(), -16, 9, 1},
        {"stall inside the header", cut(full, 6, false), -16, 9, 1},
        {"stall inside the body", cut(full, 14, false), -16, 9, 2},
        // 30 ms real between bytes is 0.6 s on the scaled clock: always progress within the
        // 1-second time-out, while the whole reply takes far longer than it.
        {"byte trickle", trickled(full, 30), 0, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The last argument is the handle's time-out, 1 second. At clock scale 20 that passes in
        // 50 ms of real time, which keeps the stalls short.
        unsigned short h = open(e, 0, 1);
        e.pushReply(2, c.action);
        Guarded g(8);
        EXPECT_EQ(rogueRead(h, 8, g.buf(), false, nullptr), c.code);
        EXPECT_TRUE(g.guardsIntact());
        if (c.code == 0) {
            EXPECT_EQ(g.inside(), echoData(8));
        } else {
            EXPECT_EQ(rec(h).cncDetail.detail1, c.d1);
            EXPECT_EQ(rec(h).cncDetail.detail2, c.d2);
            EXPECT_TRUE(rec(h).hasFlag(kFlagCircuitLost));
        }
        nextHandleWorks(e, h, c.mode);
    }
}

TEST_F(Rogue, OversizedAndUndersizedOpenReplies) {
    emu::Emulator e;
    attachModel(e);
    const emu::Profile p;
    const Bytes body = emu::openReplyBody(p, kVersion);   // 40 + 32 bytes for its one path
    // Each case spoils one of the two open replies of the handshake. The default body is 72 bytes,
    // so the first case sends 73 and the second 40, which leaves no path entry at all.
    struct Case {
        const char* mode;
        int channel;
        Bytes reply;
        short code;
    } cases[] = {
        {"channel 2, one byte more", 2, emu::pdu(kVersion, 0x01, 2, zerosThen(body, body.size() + 1)), -17},
        {"channel 2, one path entry less", 2, emu::pdu(kVersion, 0x01, 2, Bytes(body.begin(), body.end() - 32)), -17},
        {"channel 2, header only", 2, emu::pdu(kVersion, 0x01, 2, {}), -17},
        {"channel 2, old layout size under a new version", 2, emu::pdu(kVersion, 0x01, 2, emu::openReplyBody(p, 2)), -17},
        {"channel 1, one byte more", 1, emu::pdu(kVersion, 0x01, 2, zerosThen(body, body.size() + 1)), -17},
        {"channel 2, larger than its version allows", 2,
         emu::pdu(1, 0x01, 2, zerosThen(emu::openReplyBody(p, 1), 1451)), -17},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Queued before the open, unlike in the table test, because here the handshake itself is
        // what has to meet the bad reply.
        e.pushReply(c.channel, emu::bytes(c.reply));
        // A recognisable value that the failing open must leave in place.
        unsigned short h = 0x5A5A;
        EXPECT_EQ(cnc_allclibhndl3(e.host().c_str(), e.port(), 3, &h), c.code);
        EXPECT_EQ(h, 0x5A5A) << "the caller's handle variable is not written";
        // A failed open must leave neither a handle nor a socket registered, including the channel
        // 1 socket that was already connected when channel 2 failed.
        EXPECT_EQ(theHandleMgr().size(), 0u);
        EXPECT_EQ(theSocketMgr().size(), 0u);
        EXPECT_TRUE(e.waitForOpenConnections(0, 3000)) << "both sockets closed";
        nextHandleWorks(e, 0, c.mode);
    }
}

// The bytes of a whole handshake of the default controller, by step.
struct HandshakeBytes {
    Bytes open1, open2, followUp;
};
// Rebuilds the bytes the emulator would send, so that the test can cut them at a chosen offset.
// Channel 1 may answer with a version of its own and falls back to the profile's version when none
// is set. The follow-up is the answer to command 24, the request the test's handler looks for.
HandshakeBytes handshakeOf(const emu::Profile& p) {
    emu::Resp rec24;
    rec24.data = emu::systemRecord(p.paths[0]);
    return {emu::openReply(p, p.channel1Version.value_or(p.version)), emu::openReply(p, p.version),
            emu::pdu(p.version, 0x21, 2, emu::responseBody({rec24}))};
}

TEST_F(Rogue, ConnectionClosedAtEveryByteOfTheHandshakeAndOfOneReply) {
    emu::Emulator e;
    attachModel(e);
    const HandshakeBytes hs = handshakeOf(emu::Profile{});
    enum Step { Open1, Open2, FollowUp, Reply };
    // Despite its name this holds the bytes of the reply to the echo request.
    const Bytes request = reply({ok(echoData(8))});
    int dropped = 0;
    for (Step step : {Open1, Open2, FollowUp, Reply}) {
        const Bytes& whole = step == Open1 ? hs.open1 : step == Open2 ? hs.open2 : step == FollowUp ? hs.followUp : request;
        // k is the number of bytes sent before the connection ends, from 0 (nothing at all) to
        // size - 1, so the message is never complete and success is never a valid outcome.
        for (int k = 0; k < static_cast<int>(whole.size()); ++k) {
            SCOPED_TRACE("step " + std::to_string(step) + ", closed after byte " + std::to_string(k));
            bool reset = k % 2 == 1;   // orderly ends and resets in turn
            // Step, offset and reset flag are copied, the rest is captured by reference. The
            // handler is removed again before the loop goes on to the next offset.
            e.setRequestHandler([&, step, k, reset](const emu::Received& r) -> std::optional<emu::Action> {
                // Picks out the one message under test: the open on channel 1, the open on channel
                // 2, the command 24 request, or the echo read. For anything else it returns
                // nullopt and the emulator answers normally, so the steps before the cut succeed.
                bool hit = (step == Open1 && r.type == 0x01 && r.channel == 1) ||
                           (step == Open2 && r.type == 0x01 && r.channel == 2) ||
                           (step == FollowUp && r.type == 0x21 && r.channel == 2 && !r.blocks.empty() &&
                            r.blocks[0].cmd == 24) ||
                           (step == Reply && r.type == 0x21 && !r.blocks.empty() && r.blocks[0].cmd == kCmdEcho);
                if (!hit) return std::nullopt;
                emu::Action a = cut(whole, k, true);
                a.reset = reset;
                return a;
            });
            unsigned short h = 0x5A5A;
            short rc = cnc_allclibhndl3(e.host().c_str(), e.port(), 3, &h);
            // A cut in the handshake fails the open itself and leaves nothing behind. A cut in the
            // reply comes after a successful open, so there the read fails and the handle stays,
            // marked as lost, until it is freed.
            if (step != Reply) {
                EXPECT_EQ(rc, -16);
                EXPECT_EQ(h, 0x5A5A);
                EXPECT_EQ(theHandleMgr().size(), 0u);
                EXPECT_EQ(theSocketMgr().size(), 0u);
            } else {
                ASSERT_EQ(rc, 0);
                Guarded g(8);
                EXPECT_EQ(rogueRead(h, 8, g.buf(), false, nullptr), -16);
                EXPECT_TRUE(g.guardsIntact());
                EXPECT_TRUE(rec(h).hasFlag(kFlagCircuitLost));
            }
            ++dropped;
            // Must come before nextHandleWorks(), whose own handshake and echo read would
            // otherwise be cut as well.
            e.setRequestHandler(nullptr);
            nextHandleWorks(e, step == Reply ? h : 0, "after the cut");
            if (HasFailure()) return;   // one broken offset tells enough
        }
    }
    RecordProperty("offsets_dropped", dropped);
    std::printf("rogue: connection closed at %d byte offsets (%zu + %zu + %zu handshake, %zu reply)\n", dropped,
                hs.open1.size(), hs.open2.size(), hs.followUp.size(), request.size());
}

TEST_F(Rogue, TextNoticeWithoutNulDuringCloseIsLoggedUpToTheEndOfItsBody) {
    emu::Emulator e;
    attachModel(e);
    unsigned short h = open(e);
    // The close on channel 1 gets a text notice whose text runs to the end of the body.
    e.pushReply(1, emu::bytes(emu::pdu(kVersion, 0xF5, 3, emu::textNoticeBody(12, "no terminator", false))));
    // The close reports the unexpected answer, yet the handle is still released; the caller has
    // nothing left to free.
    EXPECT_EQ(cnc_freelibhndl(h), -17);
    EXPECT_FALSE(theHandleMgr().isValid(h)) << "the handle goes all the same";
    bool found = false;
    for (const std::string& m : ringlog::messages())
        if (m.find(": type 245: dir 3: code 12 ") != std::string::npos) {
            found = true;
            // " no terminator" with its leading space is 14 characters. Comparing the tail of the
            // message shows that nothing from beyond the body was logged after the text.
            EXPECT_EQ(m.substr(m.size() - 14), " no terminator") << m;
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(theSocketMgr().size(), 0u);
    nextHandleWorks(e, 0, "after the notice");
}

// A reset in the middle of a transfer on the first socket: the data calls fail with the lost
// connection, the end call too, the caller's buffer keeps its bounds, nothing stays held, and
// the next handle to the controller works.
TEST_F(Rogue, ResetInTheMiddleOfADownloadAndOfAnUpload) {
    struct Case {
        const char* mode;
        bool upload;
    };
    for (const Case& c : {Case{"reset in the middle of a download", false}, Case{"reset in the middle of an upload", true}}) {
        SCOPED_TRACE(c.mode);
        emu::Emulator e;
        attachModel(e);
        // Program transfers run on channel 1; other traffic falls through to the normal answers.
        // The download start is accepted so that the loss hits the first data PDU, not the start
        // call.
        e.setRequestHandler([&](const emu::Received& r) -> std::optional<emu::Action> {
            if (r.channel != 1) return std::nullopt;
            if (!c.upload && r.type == 0x11) return emu::bytes(emu::pdu(kVersion, 0x11, 2, {}));
            if (!c.upload && r.type == 0x12) return emu::closeConn(true);   // the first data PDU
            if (c.upload && r.type == 0x15) {
                // The start reply, then a data PDU broken off after half its body.
                Bytes b = cat({emu::pdu(kVersion, 0x15, 2, {}), emu::pdu(kVersion, 0x16, 4, echoData(1400))});
                // 10 bytes of start reply, 10 bytes of data header and 700 of the 1400 body bytes:
                // 720 in all. The start call succeeds and the reset strikes inside the data.
                emu::Action a = cut(b, 10 + 10 + 700, true);
                a.reset = true;
                return a;
            }
            return std::nullopt;
        });
        unsigned short h = open(e);
        short rc = 0;
        if (!c.upload) {
            ASSERT_EQ(cnc_dwnstart3(h, 0), 0);
            const std::string text = "%\nO0001\nG00X0\n" + std::string(3000, 'M') + "\n%";
            // The loss need not show on the first call, since data can be accepted before the
            // reset is noticed. The loop keeps sending until an error appears, and the limit of
            // 200 turns stops it if none does.
            for (int i = 0; i < 200 && rc == 0; ++i) {
                long n = static_cast<long>(text.size());
                rc = cnc_download4(h, &n, text.c_str());
                if (rc == 10) rc = 0;   // busy: try again
                plat::sleepMs(2);
            }
            EXPECT_EQ(rc, -16);
            EXPECT_EQ(cnc_dwnend4(h), -16);
        } else {
            ASSERT_EQ(cnc_upstart3(h, 0, 1, 1), 0);
            Guarded g(1024);
            // Both 0 and 10 (nothing ready yet) mean carry on. The guards are checked after each
            // call, so an overrun is caught even when a later call fails.
            for (int i = 0; i < 200 && (rc == 0 || rc == 10); ++i) {
                long n = 1024;
                rc = cnc_upload4(h, &n, reinterpret_cast<char*>(g.buf()));
                EXPECT_TRUE(g.guardsIntact());
                if (rc == 10) plat::sleepMs(5);
            }
            EXPECT_EQ(rc, -16);
            EXPECT_TRUE(g.guardsIntact());
            EXPECT_EQ(cnc_upend4(h), -16);
        }
        EXPECT_TRUE(rec(h).hasFlag(kFlagCircuitLost));
        // The end call fails too, but it must still give up the lock on the transfer.
        EXPECT_FALSE(rec(h).fileLock.held());
        e.setRequestHandler(nullptr);
        nextHandleWorks(e, h, c.mode);
        // Checked last, because h keeps its sockets registered until nextHandleWorks() has freed
        // it.
        EXPECT_EQ(theSocketMgr().size(), 0u);
    }
}
