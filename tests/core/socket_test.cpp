// The socket layer's calls, results, errors and log lines at each level.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/byteorder.h"
#include "core/errobj.h"
#include "core/log.h"
#include "core/socket.h"
#include "emulator.h"
#include "platform/net.h"
#include "platform/sys.h"
#include "support/registry.h"
#include "support/netfixture.h"
#include "support/ringlog.h"

using namespace core;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

namespace {

// NetTest supplies the connected client, the peer and the log helpers. The tests call mark() just
// before the calls under test and compare lines() as a whole list, so an extra log line fails a
// test as surely as a missing one.
class SocketLayer : public NetTest {};

// Packs code, detail1, detail2 and kind, in that order, so that one comparison covers the whole
// error and a mismatch shows all four values.
std::tuple<int, int, int, int> fields(const ErrObj& e) { return {e.code, e.detail1, e.detail2, e.kind}; }

}  // namespace

TEST_F(SocketLayer, CreateAndConnectLogTheirStepsAndLeaveTheSocketNonBlocking) {
    // A positive time-out takes another path than zero or a negative one. With 5 the log has five
    // lines; with 0 and -3 it has four, because the switch to non-blocking before the attempt is
    // missing.
    for (int timeout : {5, 0, -3}) {
        SCOPED_TRACE(timeout);
        emu::RawPeer peer;
        Socket s;
        mark();
        ASSERT_EQ(s.create(), 1);
        // The number exists only after create(), so the expected lines can't be built any earlier.
        const std::string n = std::to_string(s.printable());
        ASSERT_EQ(s.connect(loopback(), portNet(peer), timeout), 1);
        EXPECT_TRUE(plat::sockIsNonBlocking(s.number()));
        Lines want = {"create()", "Socket(" + n + ") is created.",
                      n + ": connect(127.0.0.1, " + std::to_string(peer.port()) + ", " + std::to_string(timeout) + ")"};
        if (timeout > 0) want.push_back(n + ": setNonBlocking(1)");   // before the attempt
        want.push_back(n + ": setNonBlocking(1)");
        EXPECT_EQ(lines(), want);
    }
}

TEST_F(SocketLayer, RefusedConnect) {
    std::uint16_t port;
    {
        // The peer lives only in this block. Its port number outlasts it, which leaves a port that
        // refuses the connections below.
        emu::RawPeer gone;
        port = portNet(gone);
    }
    // Level 1 drops the create and connect call lines, so whatever lines() returns here is an
    // error line.
    logLevel = 1;
    // With a time-out the refusal ends the wait: no line of its own.
    Socket a;
    ASSERT_EQ(a.create(), 1);
    mark();
    EXPECT_EQ(a.connect(loopback(), port, 5), 0);
    EXPECT_EQ(a.lastError(), 10061);
    EXPECT_TRUE(lines().empty());
    // A blocking connect reports it at once.
    Socket b;
    ASSERT_EQ(b.create(), 1);
    mark();
    // A time-out of 0 makes the connect block. The port is passed in network order, while the log
    // shows it in host order, hence netOrder16 in the expected text.
    EXPECT_EQ(b.connect(loopback(), port, 0), 0);
    EXPECT_EQ(b.lastError(), 10061);
    EXPECT_EQ(lines(), Lines{"Error: connect(" + std::to_string(b.printable()) + ", 127.0.0.1, " +
                                   std::to_string(core::netOrder16(port)) + ") in part 1: 10061"});
}

TEST_F(SocketLayer, SendAndReceiveDumpAtMost64Bytes) {
    connect();
    // The bytes count up from 0, so the dump has to stop at 3F, the 64th byte, while its heading
    // still says 100. The peer gets all 100: the limit applies to the log alone.
    Bytes out(100);
    for (int i = 0; i < 100; ++i) out[std::size_t(i)] = std::uint8_t(i);
    mark();
    EXPECT_EQ(client().send(out.data(), 100, 0), 100);
    std::string dump = "Send 100 byte(s):";
    for (int i = 0; i < 64; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", i);
        dump += hex;
    }
    EXPECT_EQ(lines(), (Lines{num() + ": send(" + ptr(out.data()) + ", 100, 0)", dump}));
    EXPECT_EQ(peer().readAvailable(2000), out);

    peer().send({0xA0, 0x0A, 0xFF});
    std::uint8_t room[100];
    // receive() does not wait, so this select holds the test until the peer's bytes are there. It
    // runs before mark() to keep its own line out of the comparison.
    ASSERT_EQ(client().select(0, 5), 1);
    mark();
    EXPECT_EQ(client().receive(room, 100, 0), 3);
    EXPECT_EQ(client().receive(room, 100, 0), 0);   // nothing more has arrived
    const std::string r = num() + ": receive(" + ptr(room) + ", 100, 0)";
    // A receive that finds nothing returns 0 and still logs its call and an empty dump. Zero
    // therefore means no data yet; the end of the stream is thrown instead.
    EXPECT_EQ(lines(), (Lines{r, "Recieve 3 byte(s): A0 0A FF", r, "Recieve 0 byte(s):"}));

    // Below level 3 no bytes, below level 2 no calls.
    for (int level : {2, 1}) {
        logLevel = level;
        mark();
        client().send(out.data(), 1, 0);
        EXPECT_EQ(lines(), level == 2 ? Lines{num() + ": send(" + ptr(out.data()) + ", 1, 0)"} : Lines{});
    }
}

TEST_F(SocketLayer, EndOfStreamOnReceive) {
    connect();
    logLevel = 1;
    peer().closeConn();
    ASSERT_TRUE(peer().waitSent(5000));
    std::uint8_t room[16];
    // A stream that the other side has closed counts as readable, so select returns 1 and the
    // receive after it meets the end.
    ASSERT_EQ(client().select(0, 5), 1);
    mark();
    try {
        client().receive(room, 16, 0);
        ADD_FAILURE() << "no end of stream";
    } catch (const ErrObj& e) {
        EXPECT_EQ(fields(e), std::make_tuple(-16, 11, 2, 1));
    }
    EXPECT_EQ(lines(), Lines{"EOF: recv(socket)(" + num() + ", " + ptr(room) + ", 16, 0)"});
}

TEST_F(SocketLayer, SelectOfUnknownKindReturnsAtOnce) {
    connect();
    mark();
    // Kind 3 is neither readability (0) nor writability (1): the result is 0, but the call line is
    // still logged. The next two calls ask with no waiting time: a fresh connection can be written
    // to, and the peer has sent nothing to read.
    EXPECT_EQ(client().select(3, 5), 0);
    EXPECT_EQ(client().select(1, 0), 1);
    EXPECT_EQ(client().select(0, 0), 0);
    EXPECT_EQ(lines(), (Lines{num() + ": select(3, 5)", num() + ": select(1, 0)", num() + ": select(0, 0)"}));
}

TEST_F(SocketLayer, CloseRestoresBlockingAndForgetsTheNumber) {
    connect();
    // Taken before close(), because afterwards the socket prints as 4294967295, the 32-bit form of
    // no socket.
    const std::string n = num();
    mark();
    EXPECT_EQ(client().close(), 1);
    EXPECT_EQ(lines(), (Lines{n + ": close()", n + ": setNonBlocking(0)", "Socket(" + n + ") was closed."}));
    EXPECT_EQ(client().number(), plat::kNoSocket);
    EXPECT_EQ(client().printable(), 4294967295u);
    mark();
    // A second close succeeds and logs nothing, so closing twice is allowed.
    EXPECT_EQ(client().close(), 1);
    EXPECT_TRUE(lines().empty());
}

TEST_F(SocketLayer, CallsOnAClosedSocketFailWithoutTouchingTheSystem) {
    connect();
    client().close();
    logLevel = 1;
    std::uint8_t buf[4] = {};
    mark();
    try {
        client().send(buf, 4, 0);
        ADD_FAILURE();
    } catch (const ErrObj& e) {
        // detail1 tells which call failed: 3 for send, 4 for receive, 5 for select. detail2 is
        // 10038, the Winsock number for something that is not a socket.
        EXPECT_EQ(fields(e), std::make_tuple(-16, 3, 10038, 1));
    }
    try {
        client().receive(buf, 4, 0);
        ADD_FAILURE();
    } catch (const ErrObj& e) {
        EXPECT_EQ(fields(e), std::make_tuple(-16, 4, 10038, 1));
    }
    try {
        client().select(0, 1);
        ADD_FAILURE();
    } catch (const ErrObj& e) {
        EXPECT_EQ(fields(e), std::make_tuple(-16, 5, 10038, 1));
    }
    Lines got = lines();
    // Stops the test here on a wrong count, since the lines below are indexed directly.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "Error: send(socket)(4294967295, " + ptr(buf) + ", 4, 0): 10038");
    EXPECT_EQ(got[1], "Error: recv(socket)(4294967295, " + ptr(buf) + ", 4, 0): 10038");
    // The socket set's address is the layer's own; only its form is known.
    EXPECT_TRUE(std::regex_match(got[2], std::regex("Error: select\\(4294967295, [0-9A-F]{8,}\\) of event0: 10038")))
        << got[2];
}

TEST_F(SocketLayer, HostAddresses) {
    mark();
    EXPECT_EQ(getInetAddr("127.0.0.1"), loopback());
    EXPECT_EQ(lines(), Lines{"getInetAddr(127.0.0.1)"});

    mark();
    try {
        // The .invalid domain is reserved and never resolves. The resolver's own error number
        // depends on the platform, so it is checked only for being nonzero and then reused in the
        // expected log line.
        getInetAddr("no-such-host.invalid");
        ADD_FAILURE() << "resolved";
    } catch (const ErrObj& e) {
        EXPECT_EQ(e.code, -16);
        EXPECT_EQ(e.detail1, 7);
        EXPECT_NE(e.detail2, 0);
        EXPECT_EQ(lines(), (Lines{"getInetAddr(no-such-host.invalid)",
                                        "Error: gethostbyname(no-such-host.invalid): " + std::to_string(e.detail2)}));
    }
    try {
        getInetAddr(nullptr);
        ADD_FAILURE() << "resolved";
    } catch (const ErrObj& e) {
        // A null name ends in the same code and detail1 as a failed lookup, but with detail2 at 0.
        EXPECT_EQ(fields(e), std::make_tuple(-16, 7, 0, 1));
    }
}

TEST_F(SocketLayer, StartupAndCleanup) {
    // Unlike the socket's call lines, these two lines appear at level 1 already.
    logLevel = 1;
    mark();
    EXPECT_EQ(startup(), 1);
    EXPECT_EQ(cleanup(), 1);
    EXPECT_EQ(lines(), (Lines{"startup()", "cleanup()"}));
}

// A receive that waits: nothing within its time is 0 with only the wait's line, as a select that
// found nothing; bytes that come are taken with receive's lines; the socket stays non-blocking
// for every other call. The pace of the test clock changes the wait.
TEST_F(SocketLayer, AWaitingReceiveEndsAfterItsTimeOrTakesWhatCame) {
    connect();
    plat::setClockScale(20);   // a wait of 1000 ms lasts 50 ms
    std::uint8_t room[16];
    mark();
    // The third argument is what the select line shows, the fourth is the real wait in
    // milliseconds.
    EXPECT_EQ(client().receiveWaiting(room, 16, 1, 1000), 0);
    EXPECT_EQ(lines(), (Lines{num() + ": select(0, 1)"}));
    EXPECT_EQ(client().receive(room, 16, 0), 0) << "a plain receive does not wait";
    peer().send({1, 2, 3});
    ASSERT_TRUE(peer().waitSent(3000));
    mark();
    int got = 0;
    for (int i = 0; i < 100 && got == 0; ++i) got = client().receiveWaiting(room, 16, 1, 1000);
    EXPECT_EQ(got, 3);
    const std::string r = num() + ": receive(" + ptr(room) + ", 16, 0)";
    EXPECT_EQ(lines(), (Lines{num() + ": select(0, 1)", r, "Recieve 3 byte(s): 01 02 03"}));
    EXPECT_TRUE(plat::sockIsNonBlocking(client().number()));
    // The end of the stream while waiting is the receive's end of stream.
    peer().closeConn();
    bool ended = false;
    // A wait may run out before the close arrives, and that returns 0 without an error. The loop
    // tries again until the end of the stream is thrown, at most 100 times.
    for (int i = 0; i < 100 && !ended; ++i) {
        try {
            client().receiveWaiting(room, 16, 1, 1000);
        } catch (const ErrObj& e) {
            ended = true;
            EXPECT_EQ(fields(e), std::make_tuple(-16, 11, 2, 1));
        }
    }
    EXPECT_TRUE(ended);
}
