// Connections shared per address, failed and concurrent opens, lost connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "core/socket.h"
#include "platform/sys.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace core;

namespace {
// Opens, reads and frees handles against an emulated controller, then compares return codes with
// the two tables, the messages the emulator received and the lines in the log ring. Handles to one
// address use one connection record with two sockets, channels 1 and 2; a handshake shows as two
// messages of type 0x01 and a close as two of type 0x02. A handle works in the thread that opened
// it, so tests with several users open, use and free inside each thread. Clock scale, log level
// and injected mutex faults are process-wide state, and the order of queued replies decides which
// request gets them.
std::string ptrText(const void* p) {
    std::ostringstream os;
    os << PtrText{p};
    return os.str();
}

uint16_t closedPort() {
    emu::RawPeer peer;   // a port that was just free; nothing listens once the peer is gone
    return peer.port();
}
}  // namespace

using Sharing = CoreTest;

TEST_F(Sharing, SecondHandleSharesTheConnectionAndTheFirstPortWins) {
    emu::Emulator e(2);
    unsigned short a = open(e);
    size_t before = e.receivedCount();
    unsigned short b = 0;
    // Passes the port plus one on purpose: the open succeeds without sending anything, which shows
    // that an existing connection is found by address and the port of a later open is not used.
    ASSERT_EQ(cnc_allclibhndl3(e.host().c_str(), static_cast<unsigned short>(e.port() + 1), 3, &b), 0);
    EXPECT_EQ(e.receivedCount(), before) << "the second open sends nothing";
    EXPECT_EQ(rec(a).connection, rec(b).connection);
    EXPECT_EQ(e.connectionsAccepted(), 2);
    EXPECT_TRUE(ringlog::contains("Socket has been opened at the activate time. (may be half-open)"));

    unsigned short c = open(e, 1);
    EXPECT_NE(rec(c).connection, rec(a).connection) << "another address, another connection";
    EXPECT_EQ(theSocketMgr().size(), 2u);

    // Drops the messages of the opens and follow-ups, so the counts below cover what the two frees
    // send.
    e.clearReceived();
    ASSERT_EQ(cnc_freelibhndl(a), 0);
    EXPECT_EQ(countType(e.received(), 0x02), 0u) << "users remain";
    EXPECT_TRUE(ringlog::contains("Socket is not closed at the deactivate time. (may be half-open)"));
    ASSERT_EQ(cnc_freelibhndl(b), 0);
    auto rs = e.received();
    EXPECT_EQ(countType(rs, 0x02, 1), 1u);
    EXPECT_EQ(countType(rs, 0x02, 2), 1u);
    // The last argument picks the address: address 1 keeps its two sockets for handle c while both
    // sockets of address 0 go away.
    EXPECT_TRUE(e.waitForOpenConnections(2, 2000, 1));
    EXPECT_TRUE(e.waitForOpenConnections(0, 2000, 0)) << "both sockets closed";
    EXPECT_TRUE(ringlog::contains("Circuit was closed: IP = 127.0.0.1 port = " + std::to_string(e.port())));
    EXPECT_EQ(theSocketMgr().size(), 1u);
    EXPECT_EQ(cnc_freelibhndl(c), 0);
    EXPECT_EQ(theSocketMgr().size(), 0u);
}

using FailedOpen = CoreTest;

TEST_F(FailedOpen, RefusedConnectLeavesNoHandleAndNoConnection) {
    uint16_t port = closedPort();
    // A recognisable value rather than 0, so that a failed open that cleared the variable would be
    // noticed as well.
    unsigned short h = 0x1234;
    EXPECT_EQ(cnc_allclibhndl3("127.0.0.1", port, 3, &h), -16);
    EXPECT_EQ(h, 0x1234) << "the handle variable is not written";
    EXPECT_EQ(theHandleMgr().size(), 0u);
    EXPECT_EQ(theSocketMgr().size(), 0u);
    // The log names cnc_allclibhndl4 with an additional 0 although cnc_allclibhndl3 was called.
    // The three numbers at the end are the code and its two details, so this match depends on
    // name, argument order and details alike.
    EXPECT_TRUE(ringlog::contains("Error: cnc_allclibhndl4(127.0.0.1 " + std::to_string(port) + " 3 0 " + ptrText(&h) +
                                  "): -16 2 0"));
    emu::Emulator e;
    // The failed open had drawn 0x8001. Its number is released, yet the counter has moved on, so
    // the next open gets 0x8002.
    EXPECT_EQ(open(e), 0x8002) << "the number after the failed one";
}

TEST_F(FailedOpen, HandshakeFailuresCloseWhatWasOpened) {
    struct Case {
        emu::Step step;
        emu::Fault fault;
        short code;
        bool closesSent;
    } cases[] = {
        {emu::Step::Open2, emu::Fault::RefuseConnect, -16, false},
        {emu::Step::Open1, emu::Fault::Notice, -17, false},
        {emu::Step::FollowUp, emu::Fault::CloseNow, -16, true},
    };
    // A fresh emulator for each case keeps the fault, the received messages and the socket count
    // of one case out of the next. Closes are counted for the cases that must send none: there the
    // handshake did not complete on both channels.
    for (const Case& c : cases) {
        emu::Emulator e;
        e.setFault(c.step, c.fault, emu::noticeBody(0, 7, 0, 0));
        unsigned short h = 0;
        EXPECT_EQ(cnc_allclibhndl3(e.host().c_str(), e.port(), 1, &h), c.code) << int(c.step);
        EXPECT_EQ(theHandleMgr().size(), 0u);
        EXPECT_EQ(theSocketMgr().size(), 0u);
        EXPECT_TRUE(e.waitForOpenConnections(0, 2000));
        if (!c.closesSent) {
            EXPECT_EQ(countType(e.received(), 0x02), 0u);
        }
    }
}

TEST_F(FailedOpen, RefusedSystemRecordFailsTheOpenWithItsErrorAndSendsCloses) {
    emu::Emulator e;
    // The refusal is code 5 with details 2 and 0. It arrives after both channels are open, so
    // unlike a failed handshake this open has to send a close on each channel before it drops the
    // record.
    e.pushCommandReply(24, emu::Resp{5, 2, 0, 1, {}, {}});
    unsigned short h = 0;
    EXPECT_EQ(cnc_allclibhndl3(e.host().c_str(), e.port(), 3, &h), 5);
    EXPECT_TRUE(ringlog::contains("): 5 2 0"));
    auto rs = e.received();
    EXPECT_EQ(countType(rs, 0x02, 1), 1u);
    EXPECT_EQ(countType(rs, 0x02, 2), 1u);
    EXPECT_EQ(theSocketMgr().size(), 0u);
}

TEST_F(FailedOpen, NullArgumentsAreRefusedWithoutACrash) {
    emu::Emulator e;
    // The two null arguments give different codes: -8 for the missing handle variable, -16 for the
    // missing address. The checks below show that neither call reaches the network or keeps a
    // handle.
    EXPECT_EQ(cnc_allclibhndl3(e.host().c_str(), e.port(), 3, nullptr), -8);
    unsigned short h = 0;
    EXPECT_EQ(cnc_allclibhndl3(nullptr, e.port(), 3, &h), -16);
    EXPECT_EQ(e.connectionsAccepted(), 0);
    EXPECT_EQ(theHandleMgr().size(), 0u);
}

using ConcurrentOpenThreads = CoreTest;

TEST_F(ConcurrentOpenThreads, OneOpensTheOthersShare) {
    emu::Emulator e;
    emu::Profile p = e.profile();
    // Holds back the open reply on channel 2 for 200 ms, so that the other two threads arrive
    // while the first is still opening. Without the delay they could find a finished connection
    // and the waiting path would go untested.
    e.pushReply(2, [&] {
        emu::Action a = emu::bytes(emu::openReply(p, p.version));
        a.delayMs = 200;
        return a;
    }());
    std::atomic<int> ok{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; ++i)
        ts.emplace_back([&] {
            unsigned short h = 0;
            if (cnc_allclibhndl3(e.host().c_str(), e.port(), 5, &h) == 0) ++ok;
            cnc_freelibhndl(h);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(ok.load(), 3);
    // Two opens are one per channel; three separate handshakes would give six.
    EXPECT_EQ(countType(e.received(), 0x01), 2u) << "one handshake";
}

TEST_F(ConcurrentOpenThreads, WaitersOfAFailedOpeningGetTheBrokenCode) {
    // Makes waits run 20 times faster: the 1 s time-out below passes in about 50 ms. The scale
    // applies to the whole process, so it is set back to 1 as soon as the threads have joined.
    plat::setClockScale(20);
    emu::Emulator e;
    e.setFault(emu::Step::Open2, emu::Fault::Silence);
    std::vector<short> rcs(3);
    std::vector<TelmaDetail> details(3);
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; ++i)
        ts.emplace_back([&, i] {
            unsigned short h = 0;
            rcs[i] = cnc_allclibhndl3(e.host().c_str(), e.port(), 1, &h);
        });
    for (auto& t : ts) t.join();
    plat::setClockScale(1);
    for (short rc : rcs) EXPECT_EQ(rc, -16);
    // Channel 2 stays silent, so the first opener times out. The waiters take over its failure,
    // with detail 10 in the log, instead of each running into a time-out of its own.
    EXPECT_EQ(countType(e.received(), 0x01, 2), 1u) << "nobody opens a second time";
    EXPECT_TRUE(ringlog::contains("Socket has been broken in another thread blocking here."));
    EXPECT_TRUE(ringlog::contains("): -16 10 0"));
    EXPECT_EQ(theSocketMgr().size(), 0u);
}

using LostThreads = CoreTest;

TEST_F(LostThreads, ACommunicationFailureMarksEveryHandleOnTheAddress) {
    emu::Emulator e(2);
    unsigned short a = open(e);
    unsigned short other = open(e, 1);
    unsigned short b = 0;
    short rcB = 0, rcB2 = 0;
    TelmaDetail dB{};
    // Orders the two threads: 1 means b is open, 2 means a has already met the failure. Handle b
    // must be opened before the loss and read after it, in its own thread.
    std::atomic<int> stage{0};
    std::thread t([&] {
        b = open(e);
        stage = 1;
        while (stage != 2) plat::sleepMs(1);
        short v = 0;
        rcB = testRead(b, 1, &v);
        cnc_getdtailerr(b, &dB);
        rcB2 = testRead(b, 1, &v);
        cnc_freelibhndl(b);
    });
    while (stage != 1) plat::sleepMs(1);
    e.pushReply(2, emu::closeConn());
    short v = 0;
    EXPECT_EQ(testRead(a, 1, &v), -16);
    TelmaDetail d{};
    cnc_getdtailerr(a, &d);
    EXPECT_EQ(d.detail1, 11) << "end of stream on the failing handle";
    // Taken before the thread goes on, so the comparison after the join covers both reads and the
    // free of b.
    size_t seen = e.receivedCount();
    stage = 2;
    t.join();
    EXPECT_EQ(rcB, -16);
    EXPECT_EQ(rcB2, -16);
    // Detail 10 marks a loss found by another handle, while a, which met the end of the stream
    // itself, got 11.
    EXPECT_EQ(dB.detail1, 10);
    EXPECT_EQ(dB.detail2, 0);
    EXPECT_EQ(e.receivedCount(), seen) << "lost handles send nothing";
    EXPECT_TRUE(ringlog::contains("Error: circuit was destoryed in another handle, IP = 127.0.0.1"));
    EXPECT_EQ(testRead(other, 1, &v), 0) << "another address is untouched";

    // A new handle opens the connection anew while the old one keeps failing.
    int accepted = e.connectionsAccepted();
    // The loss belongs to the old handles, not to the address: a new open sets up two new sockets,
    // yet a still fails afterwards although the address works again.
    unsigned short fresh = open(e);
    EXPECT_EQ(e.connectionsAccepted(), accepted + 2);
    EXPECT_EQ(testRead(fresh, 1, &v), 0);
    EXPECT_EQ(testRead(a, 1, &v), -16);
}

TEST_F(LostThreads, MalformedReplyDoesNotMarkTheConnectionLost) {
    emu::Emulator e;
    unsigned short h = open(e);
    // The body holds a block but its count says 0. That is a format error, -17, and the stream
    // itself is intact, so the handle must stay usable.
    e.pushReply(2, emu::bytes(emu::pdu(3, 0x21, 2, emu::responseBody({emu::Resp{}}, 0))));
    short v = 0;
    EXPECT_EQ(testRead(h, 1, &v), -17);
    TelmaDetail d{};
    cnc_getdtailerr(h, &d);
    EXPECT_EQ(d.detail1, 3) << "block count 0";
    EXPECT_FALSE(rec(h).hasFlag(kFlagCircuitLost));
    // The data bytes 01 02 are read high byte first and give 0x0102, which shows the next reply is
    // matched to its own request after the malformed one.
    e.pushCommandReply(1, emu::Resp{0, 0, 0, 1, {0x01, 0x02}, {}});
    EXPECT_EQ(testRead(h, 1, &v), 0);
    EXPECT_EQ(v, 0x0102);
}

TEST_F(LostThreads, TransferEndWaitLetsOtherRequestsThroughAndNoticesALoss) {
    emu::Emulator e;
    unsigned short b = open(e);
    // Queued after b has opened the connection. The open in the thread shares it and sends
    // nothing, so this silence is left for the transfer end on channel 1.
    e.pushReply(1, emu::silence());   // the transfer end never comes
    std::atomic<bool> started{false};
    bool threw = false;
    ErrObj caught(0, 0, 0, 0);
    std::thread t([&] {
        unsigned short a = open(e);
        PduBuffer pdu;
        started = true;
        try {
            // Calls the record directly, below the public functions that turn errors into return
            // codes. The exception must therefore be caught inside this thread, since one leaving
            // a thread function ends the program.
            rec(a).transact(pdu, kTypeDownloadEnd);
        } catch (const ErrObj& err) {
            threw = true;
            caught = err;
        }
        cnc_freelibhndl(a);
    });
    while (!started) plat::sleepMs(1);
    ASSERT_TRUE(e.waitForReceived(e.receivedCount() + 0, 100));
    short v = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(testRead(b, 1, &v), 0) << "requests run in the wait's gaps";
    // The loss happens on channel 2 in b's read, while the other thread waits on channel 1. That
    // thread must end with detail 10, the code for a loss found elsewhere.
    e.pushReply(2, emu::closeConn());
    EXPECT_EQ(testRead(b, 1, &v), -16);
    t.join();
    EXPECT_TRUE(threw);
    EXPECT_EQ(caught.code, -16);
    EXPECT_EQ(caught.detail1, 10);
}

using HandleTable = CoreTest;

TEST_F(HandleTable, NumbersRotateAndSkipNumbersInUse) {
    emu::Emulator e;
    EXPECT_EQ(open(e), 0x8001);
    EXPECT_EQ(open(e), 0x8002);
    EXPECT_EQ(cnc_freelibhndl(0x8001), 0);
    EXPECT_EQ(cnc_freelibhndl(0x8001), -8) << "freed twice";
    // The freed 0x8001 is not handed out at once: numbers go on rising until the counter wraps.
    EXPECT_EQ(open(e), 0x8003);
}

TEST_F(HandleTable, PoolOf1024Handles) {
    emu::Emulator e;
    std::vector<unsigned short> hs;
    core::logLevel = 1;
    for (int i = 0; i < 1024; ++i) hs.push_back(open(e));
    // 1024 is 0x400, so a full pool runs from 0x8001 to 0x8400 and the next open finds no number.
    EXPECT_EQ(hs.back(), 0x8400);
    unsigned short h = 0;
    EXPECT_EQ(cnc_allclibhndl3(e.host().c_str(), e.port(), 3, &h), -8);
    EXPECT_TRUE(ringlog::contains("Error: The handle pool was empty."));
    EXPECT_EQ(cnc_freelibhndl(0x8005), 0);
    EXPECT_EQ(open(e), 0x8005) << "the counter wrapped to 0x8001 and skips numbers in use";
}

TEST_F(HandleTable, ForeignThreadGetsInvalidHandleAndThreadEndReleases) {
    emu::Emulator e;
    unsigned short mine = open(e);
    unsigned short theirs = 0;
    short rcForeign = 0;
    // The thread leaves its own handle open on purpose; the size check after the join shows that
    // the end of the thread releases it.
    std::thread([&] {
        theirs = open(e);
        short v;
        rcForeign = cnc_getmactype(mine, &v);
        TelmaDetail d;
        EXPECT_EQ(cnc_getdtailerr(mine, &d), -8);
        EXPECT_EQ(cnc_freelibhndl(mine), -8);
    }).join();
    EXPECT_EQ(rcForeign, -8);
    EXPECT_EQ(theHandleMgr().size(), 1u) << "the thread's handle went with the thread";
    EXPECT_EQ(theHandleMgr().find(theirs), nullptr);
    short v = 0;
    EXPECT_EQ(testRead(mine, 1, &v), 0) << "the shared connection stays for the remaining user";
}

// The ring's lines written since nextSlot() gave `slot`, oldest first.
static std::vector<std::string> linesSince(int slot) {
    // The ring has 2000 slots and the position wraps: from slot 1990 to slot 5, (5 - 1990 + 2000)
    // % 2000 gives 15 lines. The count holds as long as fewer than 2000 lines were written in
    // between.
    const int written = (ringlog::nextSlot() - slot + 2000) % 2000;
    const std::vector<std::string> all = ringlog::messages();
    // The minimum keeps the start inside the vector when the ring returns fewer messages than were
    // counted.
    return std::vector<std::string>(all.end() - std::min<std::ptrdiff_t>(written, std::ssize(all)), all.end());
}
static bool anyContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// An opening that failed long ago is not the one a later opener waits for: an opener that
// only waited for the I/O mutex (here held by another user) opens anew.
TEST_F(ConcurrentOpenThreads, AFailedReopeningIsNotReportedToLaterWaiters) {
    emu::Emulator e;
    unsigned short keeper = open(e);   // keeps the connection's record in the table throughout
    e.pushReply(2, emu::closeConn());
    short v = 0;
    ASSERT_EQ(testRead(keeper, 1, &v), -16) << "the connection is lost";
    // Makes the reopening fail while keeper still holds the record, so the record stays in the
    // table with a failed opening behind it. The later opener must not take that old failure for
    // its own.
    e.refuseAccept(true);
    unsigned short h = 0;
    ASSERT_EQ(cnc_allclibhndl3(e.host().c_str(), e.port(), 3, &h), -16) << "the reopening fails";
    e.refuseAccept(false);
    ASSERT_EQ(theSocketMgr().size(), 1u);

    SockPair* k = rec(keeper).connection;
    ASSERT_NE(k, nullptr);
    // Taken before the opener starts, so its lines are not confused with those of the failed
    // reopening.
    const int slot = ringlog::nextSlot();
    Lock io(k->ioMutex.get());   // another user's exchange is under way
    std::atomic<short> rc{1};
    std::thread t([&] { rc = cnc_allclibhndl3(e.host().c_str(), e.port(), 3, &h); });
    // The opener's try for the I/O mutex failed (it logs that), so it waits for it.
    bool waits = false;
    for (int i = 0; i < 5000 && !waits; ++i) {
        // 258 is the Windows code for a wait that timed out, here a try with a wait of 0. This
        // line proves the opener has reached the mutex; releasing it earlier could let the opener
        // through without waiting.
        waits = anyContains(linesSince(slot), "Error: WaitForSingleObject(" + ptrText(k->ioMutex->id()) + ", 0): 258");
        if (!waits) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(waits);
    io.release();
    t.join();
    EXPECT_EQ(rc.load(), 0) << "the controller is up";
    EXPECT_FALSE(anyContains(linesSince(slot), "Socket has been broken in another thread blocking here."));
    EXPECT_EQ(testRead(keeper, 1, &v), -16) << "the lost handle stays lost";
}

// A record is whole before the table holds it and a failed open gives its number back,
// whether memory runs out or the system refuses a mutex.
TEST_F(FailedOpen, MutexCreationFailureLeavesNoNumberAndNoHalfMadeRecord) {
    emu::Emulator e;
    for (plat::CreationFault how : {plat::CreationFault::OutOfMemory, plat::CreationFault::Refused}) {
        for (int skip : {0, 1}) {   // the connection's first mutex, its second
            SCOPED_TRACE(testing::Message() << "fault " << int(how) << " after " << skip);
            unsigned short h = 0x1234;
            // Lets `skip` creations succeed and fails the next one: 0 hits the connection's first
            // mutex, 1 its second, when the first already exists and has to be cleaned up too.
            plat::failMutexCreationsForTests(1, how, skip);
            short rc = cnc_allclibhndl3(e.host().c_str(), e.port(), 3, &h);
            // Switched off before the checks, so a leftover fault cannot reach a later case or the
            // final open.
            plat::failMutexCreationsForTests(0, how);
            EXPECT_EQ(rc, -8);
            EXPECT_EQ(h, 0x1234) << "nothing written";
            EXPECT_EQ(theHandleMgr().size(), 0u) << "the number is free again";
            EXPECT_EQ(theSocketMgr().size(), 0u) << "no half-made record";
            EXPECT_EQ(e.connectionsAccepted(), 0) << "nothing was opened";
        }
    }
    unsigned short h = open(e);
    short v = 0;
    EXPECT_EQ(testRead(h, 1, &v), 0) << "a later open makes a whole record";
    EXPECT_TRUE(rec(h).connection->ioMutex->usable());
    EXPECT_TRUE(rec(h).connection->refMutex->usable());
}

#ifndef _WIN32
// A time-out whose milliseconds do not fit in an int waits the longest wait an int holds
// (about 24.8 days), neither for ever nor next to nothing. The connect stays pending: the
// listener's queue is full, so its SYN goes unanswered. A fast clock makes that wait about 1 s.
TEST_F(FailedOpen, ConnectTimeoutBeyondAnIntOfMillisecondsIsCappedNotUnlimited) {
    int lis = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(lis, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(lis, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(lis, 0), 0);
    // The port was left at 0, so the system chose one; reading the name back puts it into `sa` for
    // both connects below.
    socklen_t len = sizeof sa;
    ASSERT_EQ(::getsockname(lis, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << "fills the queue";

    using Clock = std::chrono::steady_clock;
    // The scale of 2^21 divides the capped wait: 2147483647 ms / 2097152 is just under 1024 ms.
    plat::setClockScale(1u << 21);   // 2^31 - 1 ms last 1023 ms
    core::Socket s;
    ASSERT_TRUE(s.create());
    std::atomic<int> rc{-1};
    const auto start = Clock::now();
    // 2147484 s are 2147484000 ms, 353 more than an int holds; wrapped around, the value would be
    // negative. The port is passed on in network byte order, as getsockname gave it.
    std::thread t([&] { rc = s.connect(sa.sin_addr.s_addr, sa.sin_port, 2147484); });
    // A result of -1 means the connect is still running. The 20 s are measured on the steady
    // clock, which the scale does not touch, so the loop ends even if the connect does not.
    while (rc.load() < 0 && Clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto took = Clock::now() - start;
    plat::setClockScale(1);
    bool returned = rc.load() >= 0;
    if (!returned) ::shutdown(static_cast<int>(s.number()), SHUT_RDWR);   // ends the endless wait so the test can report
    t.join();
    EXPECT_TRUE(returned) << "the wait ends";
    // Half of the expected 1023 ms leaves room for timing differences and still tells the capped
    // wait from one that returns at once.
    EXPECT_GE(took, std::chrono::milliseconds(500)) << "the wait is the capped one, not a wrapped-around one";
    EXPECT_EQ(rc.load(), 0) << "not connected within the time";
    s.close();
    ::close(filler);
    ::close(lis);
}
#endif
