// PDU framing over a real loopback connection: every receive check with its code and log
// line, the size limits of each header version, and time-outs counted from the last progress.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/byteorder.h"
#include "core/errobj.h"
#include "core/log.h"
#include "core/pdu.h"
#include "core/socket.h"
#include "emulator.h"
#include "platform/net.h"
#include "platform/sys.h"
#include "support/registry.h"
#include "support/netfixture.h"
#include "support/ringlog.h"

using namespace core;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Exchanges raw PDUs with a peer over a socket and compares the bytes that arrive, the fields of
// the thrown ErrObj and the logged lines. The byte builders spell out wire images by hand, so what
// a test expects does not depend on PduBuffer's own encoding. A table holds the malformed replies;
// the other tests build their bytes in place. Where log lines are compared, mark() comes before
// the call under test, because lines() must hold just what that call wrote. A derived fixture runs
// the waiting rules on a scaled clock.
class Framing : public NetTest {};

// One malformed reply and the failure it must cause. The values code, d1 and d2 are compared with
// code, detail1 and detail2 of the thrown ErrObj, and lines must match the log in number and
// order.
struct BadReply {
    const char* name;
    Bytes wire;
    // Type handed to receive(). With 0 a PDU of another type is not dropped as a mismatch, which
    // the notice cases of types 0xF5, 0x02 and 0x24 rely on.
    std::uint8_t expected;
    int code, d1, d2;
    std::vector<std::string> lines;   // "{H}" and "{B}" stand for the two openings
};

// A PDU as a controller sends it, encoded here without PduBuffer.
Bytes pdu(int version, int type, int dir, const Bytes& body) {
    const std::size_t n = body.size();
    // Version and length go out high byte first: a body of 4950 bytes (0x1356) ends the header
    // with 0x13, 0x56.
    Bytes out = {0xA0, 0xA0, 0xA0, 0xA0, std::uint8_t(version >> 8), std::uint8_t(version), std::uint8_t(type),
                 std::uint8_t(dir), std::uint8_t(n >> 8), std::uint8_t(n)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
// Takes ints so that characters, shifts and hex values mix without casts. Each is cut to its low 8
// bits.
Bytes raw(std::initializer_list<int> b) { return Bytes(b.begin(), b.end()); }
// Parentheses pick the count-and-value constructor; braces would be read as a list of two bytes.
Bytes fill(int n, int v) { return Bytes(static_cast<std::size_t>(n), static_cast<std::uint8_t>(v)); }
// The left operand is taken by value, so the caller's bytes stay unchanged and calls can be
// nested.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Announces len body bytes but sends none. That shows what is decided from the header alone, and
// lets a test add fewer bytes than promised.
Bytes headerOnly(int version, int type, int dir, int len) {
    return raw({0xA0, 0xA0, 0xA0, 0xA0, version >> 8, version & 255, type, dir, len >> 8, len & 255});
}
// A 16-byte response block header with the given length and no data.
Bytes rb(int len) { return cat(raw({len >> 8, len & 255, 0, 1}), fill(12, 0)); }

// The block size cases follow a running sum that starts at 2 for the block count and adds the
// block lengths. A body with one 16-byte block has 2 + 16 = 18 bytes: a claimed length of 30 gives
// 32, a length of 0 stops at 2, and a count of 2 gives 34. With lengths 10 and 16 in a body of 28
// bytes the sum stops at 12, because a block cannot be shorter than its 16-byte header.
const std::vector<BadReply>& badReplies() {
    // A direction 3 notice holds a location, a code and two details as words. On type 0x21 a
    // non-zero code is thrown as it stands: 5, 0xFFFF, 9 becomes code 5 with details 65535 and 9,
    // while the log prints the first detail signed, as -1. On types 0x01, 0x02 and 0x24, or with
    // code 0, the result is -17 with detail 8 and the notice code as second detail. Type 0xF5 has
    // text after its first word and gives -17, 9 and that word.
    static const std::vector<BadReply> cases = {
        {"mark checked before type", raw({0x00, 0x00, 0x12, 0x34, 0, 1, 0x01, 2, 0, 0}), 0x21, -17, 4, 0,
         {"{H}: PDU mark(0x00001234) incorrect."}},
        {"direction 0", pdu(1, 0x21, 0, {}), 0x21, -17, 6, 0, {"{H}: PDU direction(0) incorrect"}},
        {"direction 5", pdu(1, 0x21, 5, {}), 0x21, -17, 6, 0, {"{H}: PDU direction(5) incorrect"}},
        {"body above version 1 limit", headerOnly(1, 0x21, 2, 1451), 0x21, -17, 7, 1,
         {"{H}: PDU data size(1451) is larger than MTU(1450)."}},
        {"dropped PDU above its limit", headerOnly(3, 0x01, 2, 2911), 0x21, -17, 7, 1,
         {"{H}: PDU type mismatch: Req 33: Rsp 1", "{H}: PDU data size(2911) is larger than MTU(2910)."}},
        {"open reply v2 of wrong size", pdu(2, 0x01, 2, cat(fill(8, 0), cat(raw({0, 3}), fill(31, 0)))), 0x01, -17, 7, 2,
         {"{B}: PDU size(41) mismatch at initiate time"}},
        {"open reply too short for its count", pdu(3, 0x01, 2, fill(4, 0)), 0x01, -17, 7, 2,
         {"{B}: PDU size(4) mismatch at initiate time"}},
        {"reply body of 1 byte", pdu(1, 0x21, 2, raw({0})), 0x21, -17, 7, 3, {"{B}: PDU data size(1) is less than 2"}},
        {"block count 0", pdu(1, 0x21, 2, raw({0, 0})), 0x21, -17, 3, 0, {"{B}: RB count(0) incorrect"}},
        {"block longer than body", pdu(1, 0x21, 2, cat(raw({0, 1}), rb(30))), 0x21, -17, 7, 4,
         {"{B}: sum of RB size(32) is larger than total(18)"}},
        {"block length 0", pdu(1, 0x21, 2, cat(raw({0, 1}), rb(0))), 0x21, -17, 7, 4,
         {"{B}: sum of RB size(2) is larger than total(18)"}},
        {"block shorter than its header", pdu(1, 0x21, 2, cat(cat(raw({0, 2}), fill(0, 0)), cat(raw({0, 10}), cat(fill(8, 0), rb(16))))),
         0x21, -17, 7, 4, {"{B}: sum of RB size(12) is larger than total(28)"}},
        {"count beyond the blocks present", pdu(1, 0x21, 2, cat(raw({0, 2}), rb(16))), 0x21, -17, 7, 4,
         {"{B}: sum of RB size(34) is larger than total(18)"}},
        {"blocks shorter than body", pdu(1, 0x21, 2, cat(cat(raw({0, 1}), rb(16)), fill(2, 0))), 0x21, -17, 7, 5,
         {"{B}: sum of RB size(18) is smaller than total(20)"}},
        {"text notice without NUL", pdu(1, 0xF5, 3, raw({0, 12, 'a', 'b', 'c'})), 0, -17, 9, 12,
         {"{B}: type 245: dir 3: code 12 abc"}},
        {"text notice ends at NUL", pdu(1, 0xF5, 3, raw({0, 12, 'o', 'k', 0, 'x', 'y'})), 0, -17, 9, 12,
         {"{B}: type 245: dir 3: code 12 ok"}},
        {"notice on request blocks", pdu(1, 0x21, 3, raw({0, 7, 0, 5, 0xFF, 0xFF, 0, 9})), 0x21, 5, 65535, 9,
         {"{B}: type 33: dir 3: loc 7: code 5 -1 9"}},
        {"notice on open", pdu(1, 0x01, 3, raw({0, 7, 0, 5, 0, 2, 0, 9})), 0x01, -17, 8, 5,
         {"{B}: type 1: dir 3: loc 7: code 5 2 9"}},
        {"notice on close, any type expected", pdu(1, 0x02, 3, raw({0, 7, 0, 6, 0, 2, 0, 9})), 0, -17, 8, 6,
         {"{B}: type 2: dir 3: loc 7: code 6 2 9"}},
        {"notice with code 0 is no success", pdu(1, 0x21, 3, raw({0, 7, 0, 0, 0, 2, 0, 9})), 0x21, -17, 8, 0,
         {"{B}: type 33: dir 3: loc 7: code 0 2 9"}},
        {"short notice reads missing words as 0", pdu(1, 0x21, 3, raw({0, 7, 0, 5})), 0x21, 5, 0, 0,
         {"{B}: type 33: dir 3: loc 7: code 5 0 0"}},
        {"short code-0 notice on another type", pdu(1, 0x24, 3, raw({0, 7})), 0, -17, 8, 0,
         {"{B}: type 36: dir 3: loc 7: code 0 0 0"}},
    };
    return cases;
}

std::string expand(std::string line, const std::string& h, const std::string& b) {
    for (auto [tok, text] : {std::pair<std::string, std::string>{"{H}", h}, {"{B}", b}}) {
        // The fixed length 3 matches both tokens. The search restarts at the front after a
        // replacement, so the loop ends only because neither text contains its own token.
        for (auto at = line.find(tok); at != std::string::npos; at = line.find(tok)) line.replace(at, 3, text);
    }
    return line;
}

}  // namespace

TEST_F(Framing, EveryMalformedReplyFailsWithItsCodeAndLine) {
    connect();
    logLevel = 1;
    for (const BadReply& c : badReplies()) {
        SCOPED_TRACE(c.name);
        PduBuffer buf;
        // The fill gives the short notice cases their force: a stale word would come out as 65535
        // where 0 is expected.
        std::memset(buf.raw(), 0xFF, kPduHeader + kPduMaxBody);   // stale bytes of an earlier request
        peer().send(c.wire);
        mark();
        // The logged call shows the socket number, the time-out of 3 and the expected type in
        // decimal, so 0x21 appears as 33.
        const std::string tail = "(" + num() + ", 3, " + std::to_string(c.expected) + ")";
        try {
            buf.receive(client(), 3, c.expected);
            // Records the failure without leaving the loop, so the log comparison and the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const ErrObj& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.detail1, c.d1);
            EXPECT_EQ(e.detail2, c.d2);
            EXPECT_EQ(e.kind, 1);
        }
        std::vector<std::string> want;
        // A line holds one of the two tokens; the replacement for the other leaves it as it is.
        for (const auto& l : c.lines) want.push_back(expand(l, "Error: recv(PDU header)" + tail, "Error: recv(PDU body)" + tail));
        EXPECT_EQ(lines(), want);
        // A failed check leaves unread bytes behind; start each case on a fresh connection.
        connect();
    }
}

TEST_F(Framing, LargestBodyOfEachVersionPassesAndOneMoreFails) {
    connect();
    logLevel = 1;
    // Versions 0 to 2 share one limit, 3 and 4 have their own, and 65535 gets the same limit as 5.
    const std::pair<int, int> limits[] = {{0, 1450}, {1, 1450}, {2, 1450}, {3, 2910}, {4, 3470}, {5, 4950}, {65535, 4950}};
    for (auto [version, largest] : limits) {
        SCOPED_TRACE(version);
        Bytes body(static_cast<std::size_t>(largest));
        // The pattern repeats only after 256 bytes, so a lost, doubled or shifted byte shows up in
        // the comparison.
        for (int i = 0; i < largest; ++i) body[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7);
        // Type 0x16 lets a body of arbitrary bytes through. Under 0x21 the first word, 0x0007,
        // would be taken as a count of seven blocks.
        peer().send(pdu(version, 0x16, 2, body));
        PduBuffer buf;
        buf.receive(client(), 3, 0x16);
        EXPECT_EQ(buf.bodyLength(), largest);
        EXPECT_EQ(buf.version(), version);
        EXPECT_EQ(Bytes(buf.body(), buf.body() + largest), body);

        // No body follows: the size must be refused from the header, without waiting for the
        // 1451st byte in the case of version 1.
        peer().send(headerOnly(version, 0x16, 2, largest + 1));
        mark();
        try {
            buf.receive(client(), 3, 0x16);
            ADD_FAILURE() << "accepted";
        } catch (const ErrObj& e) {
            EXPECT_EQ(std::make_tuple(e.code, e.detail1, e.detail2), std::make_tuple(-17, 7, 1));
        }
        EXPECT_EQ(lines(),
                  std::vector<std::string>{"Error: recv(PDU header)(" + num() + ", 3, 22): PDU data size(" +
                                           std::to_string(largest + 1) + ") is larger than MTU(" +
                                           std::to_string(largest) + ")."});
        connect();
    }
}

TEST_F(Framing, AcceptedReplies) {
    connect();
    logLevel = 1;
    // Open replies of the exact size for their layout.
    Bytes oldLayout = fill(40, 0);
    // In the old layout the entry count sits in bytes 8 and 9, and three entries make 40 bytes. In
    // the new layout it sits in bytes 10 and 11, and three entries make 136.
    oldLayout[9] = 3;
    Bytes newLayout = fill(136, 0);
    newLayout[11] = 3;
    // Directions 1 and 4 skip the reply checks, even with a body that would fail them.
    const std::vector<std::pair<Bytes, std::uint8_t>> good = {
        {pdu(2, 0x01, 2, oldLayout), 0x01},
        {pdu(3, 0x01, 2, newLayout), 0x01},
        {pdu(1, 0x21, 4, raw({0, 0})), 0x21},
        {pdu(1, 0x21, 1, raw({0})), 0x21},
        {pdu(1, 0x21, 2, cat(cat(raw({0, 2}), rb(16)), cat(rb(20), fill(4, 9)))), 0x21},   // blocks fill the body exactly
    };
    // Set once for the whole loop, so the final check covers the log of all five replies together.
    mark();
    // The replies share one connection, so a receive() that took a byte too many or too few would
    // spoil the header of the next one.
    for (const auto& [wire, type] : good) {
        peer().send(wire);
        PduBuffer buf;
        buf.receive(client(), 3, type);
        EXPECT_EQ(Bytes(buf.raw(), buf.raw() + kPduHeader + buf.bodyLength()), wire);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Framing, OtherTypesAreDroppedUntilTheExpectedOneArrives) {
    connect();
    logLevel = 1;
    // Neither the direction nor a notice of a dropped PDU is looked at.
    peer().send(pdu(1, 0x01, 7, fill(20, 0x55)));
    // If its type were the expected one, this notice would throw. Here it adds a mismatch line and
    // nothing else.
    peer().send(pdu(1, 0x02, 3, raw({0, 7, 0, 5, 0, 0, 0, 0})));
    const Bytes reply = pdu(1, 0x21, 2, cat(raw({0, 1}), rb(16)));
    peer().send(reply);
    mark();
    PduBuffer buf;
    buf.receive(client(), 3, 0x21);
    // The length is that of the reply, 2 + 16 = 18 bytes, and not the 20 of the first dropped PDU.
    EXPECT_EQ(Bytes(buf.raw(), buf.raw() + kPduHeader + buf.bodyLength()), reply);
    const std::string h = "Error: recv(PDU header)(" + num() + ", 3, 33)";
    EXPECT_EQ(lines(), (std::vector<std::string>{h + ": PDU type mismatch: Req 33: Rsp 1",
                                                       h + ": PDU type mismatch: Req 33: Rsp 2"}));
}

TEST_F(Framing, ReceivedBodyHidesWhatTheBufferHeldBefore) {
    connect();
    PduBuffer buf;
    // The 2-byte count, the 28-byte block header and 100 data bytes fill 130 bytes of the body,
    // far more than the 3 received next.
    RequestBlock big(1, 1, 7, 0, 0, 0, 0, 0, 100);
    std::memset(big.data(), 0xEE, 100);
    buf.appendBlock(big);
    peer().send(pdu(1, 0x16, 2, raw({1, 2, 3})));
    buf.receive(client(), 3, 0x16);
    EXPECT_EQ(buf.bodyWord(0), 0x0102);
    EXPECT_EQ(buf.bodyWord(1), 0x0300);   // the half past the body reads 0
    EXPECT_EQ(buf.bodyWord(2), 0);
    // The word before the body is the header's length field, here 3, so an unchecked index would
    // not give 0.
    EXPECT_EQ(buf.bodyWord(-1), 0);
    // ASSERT stops at the first stale byte instead of reporting thousands of them.
    for (int i = 3; i < kPduMaxBody; ++i) ASSERT_EQ(buf.body()[i], 0) << i;
}

TEST_F(Framing, EndOfStreamInsideHeader) {
    connect();
    logLevel = 1;
    peer().send(raw({0xA0, 0xA0, 0xA0}));
    peer().closeConn();
    PduBuffer buf;
    mark();
    try {
        buf.receive(client(), 3, 0x21);
        ADD_FAILURE() << "accepted";
    } catch (const ErrObj& e) {
        EXPECT_EQ(std::make_tuple(e.code, e.detail1, e.detail2), std::make_tuple(-16, 11, 2));
    }
    // Three of the ten header bytes are in, so the read that meets the end asks for the other 7
    // and places them at raw() + 3.
    EXPECT_EQ(lines(), std::vector<std::string>{"EOF: recv(socket)(" + num() + ", " + ptr(buf.raw() + 3) + ", 7, 0)"});
}

TEST_F(Framing, SendStampsTheHeaderAndWritesHeaderAndBody) {
    connect();
    PduBuffer buf;
    buf.appendBlock(RequestBlock(1, 2, 0x30, -1, 0, 0, 0, 0, 0));
    // The last two arguments are the PDU type and direction, which land in header bytes 6 and 7.
    buf.send(client(), 3, 0x21, 1);
    // Length 30 is the 2-byte count plus a 28-byte block: the block's own length, the words 1, 2
    // and 0x30, the -1 as four 0xFF bytes, and 16 zero bytes for the four arguments after it.
    Bytes want = raw({0xA0, 0xA0, 0xA0, 0xA0, 0, 1, 0x21, 1, 0, 30, 0, 1, 0, 28, 0, 1, 0, 2, 0, 0x30,
                      0xFF, 0xFF, 0xFF, 0xFF});
    want = cat(want, fill(16, 0));
    EXPECT_EQ(peer().readAvailable(2000), want);

    buf.setBodyLength(kPduMaxBody + 1);   // a builder's slip never sends bytes past the buffer
    try {
        buf.send(client(), 3, 0x21, 1);
        ADD_FAILURE() << "sent";
    } catch (const ErrObj& e) {
        // An oversized length is an argument error, code 3 without details, and not the -16 of a
        // failed transfer.
        EXPECT_EQ(std::make_tuple(e.code, e.detail1, e.detail2, e.kind), std::make_tuple(3, 0, 0, 1));
    }
}

// Time-outs run on a clock 20 times faster than real time.
class FramingTimeouts : public Framing {
protected:
    void SetUp() override {
        Framing::SetUp();
        // The clock speeds up only after the base fixture is ready, and TearDown undoes both in
        // reverse order. A scale left at 20 would carry over into the tests that run next.
        plat::setClockScale(20);
    }
    void TearDown() override {
        plat::setClockScale(1);
        Framing::TearDown();
    }
    // Hands the thrown error back by value. If receive() returns normally, the failure is recorded
    // here and a zero ErrObj lets the caller go on to its own comparisons, which then fail too.
    ErrObj expectFailure(PduBuffer& buf, int timeout, std::uint8_t type) {
        try {
            buf.receive(client(), timeout, type);
        } catch (const ErrObj& e) {
            return e;
        }
        ADD_FAILURE() << "received";
        return ErrObj(0, 0, 0, 0);
    }
};

TEST_F(FramingTimeouts, SilenceFailsOnlyAfterMoreThanTheTimeoutInWholeSeconds) {
    connect();
    logLevel = 1;
    PduBuffer buf;
    mark();
    // Taken before the call, so the measured time cannot come out shorter than the wait. Unsigned
    // subtraction stays right when the tick counter wraps.
    std::uint32_t start = plat::tickMs();
    // The wait ends once the elapsed whole seconds exceed 1, that is from 2000 ms on, about 100 ms
    // of real time.
    ErrObj e = expectFailure(buf, 1, 0x21);
    EXPECT_GE(plat::tickMs() - start, 2000u);   // 1999 ms are still "1 second"
    EXPECT_EQ(std::make_tuple(e.code, e.detail1, e.detail2), std::make_tuple(-16, 9, 1));
    EXPECT_EQ(lines(), std::vector<std::string>{"Timeout: recv(PDU header)(" + num() + ", 1, 33)"});
}

TEST_F(FramingTimeouts, BodySilenceFailsWithTheBodyStep) {
    struct Case {
        Bytes wire;
        const char* line;
    };
    // A body that stops half-way, of the expected type and of a PDU being dropped.
    const Case cases[] = {{cat(headerOnly(1, 0x21, 2, 20), fill(5, 0)), "Timeout-2: recv(PDU body)("},
                          {cat(headerOnly(1, 0x01, 2, 20), fill(5, 0)), "Timeout-1: recv(PDU body)("}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        connect();
        logLevel = 1;
        peer().send(c.wire);
        PduBuffer buf;
        mark();
        ErrObj e = expectFailure(buf, 2, 0x21);
        // Second detail 2 stands for the body step; silence before the header gives 1.
        EXPECT_EQ(std::make_tuple(e.code, e.detail1, e.detail2), std::make_tuple(-16, 9, 2));
        std::vector<std::string> want;
        // Index 8 is the digit after "Timeout-". The 1 belongs to a PDU being dropped, whose
        // mismatch line is logged before its body is awaited.
        if (c.line[8] == '1') want.push_back("Error: recv(PDU header)(" + num() + ", 2, 33): PDU type mismatch: Req 33: Rsp 1");
        want.push_back(c.line + num() + ", 2, 33)");
        EXPECT_EQ(lines(), want);
    }
}

TEST_F(FramingTimeouts, SlowTrickleNeverTimesOut) {
    connect();
    logLevel = 1;
    // One byte every 1.5 s of the scaled clock: the whole PDU takes 24 s against a 2 s time-out.
    const Bytes wire = pdu(1, 0x21, 2, cat(raw({0, 1}), rb(16)));
    const std::uint32_t start = plat::tickMs();
    peer().send(wire, 75);
    PduBuffer buf;
    buf.receive(client(), 2, 0x21);
    // Ten times the time-out, so a limit counted from the start of the call would have fired long
    // before.
    EXPECT_GT(plat::tickMs() - start, 20000u);
    EXPECT_EQ(Bytes(buf.raw(), buf.raw() + wire.size()), wire);
}

TEST_F(FramingTimeouts, ZeroOrNegativeTimeoutWaitsWithoutLimit) {
    for (int timeout : {0, -1}) {
        SCOPED_TRACE(timeout);
        connect();
        const Bytes wire = pdu(1, 0x21, 2, cat(raw({0, 1}), rb(16)));
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));   // 5 s on the scaled clock
            peer().send(wire);
        });
        PduBuffer buf;
        buf.receive(client(), timeout, 0x21);
        // Joined before the next round, whose connect() must not run while the thread still uses
        // the peer.
        later.join();
        EXPECT_EQ(buf.bodyLength(), 18);
    }
}

TEST_F(FramingTimeouts, SendFailsWhenThePeerStopsTakingBytes) {
    connect();   // the peer reads nothing
    logLevel = 1;
    PduBuffer buf;
    // The largest body fills the socket buffers in the fewest sends.
    buf.setBodyLength(kPduMaxBody);
    mark();
    bool failed = false;
    // The first sends succeed because the system buffers them; the time-out comes once those
    // buffers are full. The bound keeps the test finite if no send ever fails.
    for (int i = 0; i < 100000 && !failed; ++i) {
        try {
            buf.send(client(), 1, 0x21, 1);
        } catch (const ErrObj& e) {
            failed = true;
            // First detail 8 marks a time-out while sending, where receiving gives 9.
            EXPECT_EQ(std::make_tuple(e.code, e.detail1, e.detail2), std::make_tuple(-16, 8, 1));
        }
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(lines(), std::vector<std::string>{"Timeout: send(PDU)(" + num() + ", 1, 33, 1)"});
}
