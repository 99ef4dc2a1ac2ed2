// What one exchange costs in socket calls, counted through the platform layer's hook: the
// calls each step makes, and the log lines that stay as they were with fewer calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/pdu.h"
#include "platform/net.h"
#include "platform/sys.h"
#include "support/corefixture.h"
#include "support/netfixture.h"
#include "support/ringlog.h"

using namespace core;
using plat::SocketCall;
using Calls = std::vector<SocketCall>;

namespace {

constexpr uint16_t kCmdWord = 301;

// The calls of this thread only: the emulator's threads use sockets of their own.
thread_local Calls* t_calls = nullptr;
void record(SocketCall c, plat::sock_t) {
    if (t_calls != nullptr) t_calls->push_back(c);
}

class SocketCalls : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        plat::setSocketCallHook(&record);
    }
    void TearDown() override {
        stop();
        plat::setSocketCallHook(nullptr);
        CoreTest::TearDown();
    }
    void start() {
        calls_.clear();
        t_calls = &calls_;
    }
    Calls stop() {
        t_calls = nullptr;
        return calls_;
    }
    static void attachModel(emu::Emulator& e) {
        e.onCommand(kCmdWord, [](const emu::ReqBlock& b) {
            emu::Resp r;
            r.data = emu::Be().u16(static_cast<uint16_t>(b.a1 + 1)).b;
            return r;
        });
    }

private:
    Calls calls_;
};

std::string names(const Calls& cs) {
    std::string out;
    for (SocketCall c : cs) {
        switch (c) {
            case SocketCall::Create: out += "create "; break;
            case SocketCall::Connect: out += "connect "; break;
            case SocketCall::Send: out += "send "; break;
            case SocketCall::Recv: out += "recv "; break;
            case SocketCall::Poll: out += "poll "; break;
            case SocketCall::Option: out += "option "; break;
            case SocketCall::Close: out += "close "; break;
        }
    }
    return out;
}

}  // namespace

// Where the platform lets a receive wait (POSIX), waiting for bytes and taking them is one call;
// elsewhere it is a readiness wait and a receive.
#ifdef _WIN32
const std::string kWaitAndReceive = "poll recv ";
#else
const std::string kWaitAndReceive = "recv ";
#endif

TEST_F(SocketCalls, ARequestCostsACheckForUnclaimedBytesTheSendAndTheWaitingReceive) {
    emu::Emulator e;
    attachModel(e);
    unsigned short h = open(e);
    for (int i = 0; i < 20; ++i) {
        start();
        short word = 0;
        ASSERT_EQ(testRead(h, kCmdWord, &word), 0);
        EXPECT_EQ(word, 0);   // a1 of testRead is -1
        const std::string got = names(stop());
#ifdef _WIN32
        // Whether the reply is there before the wait depends on the peer's pace: one wait at most.
        EXPECT_TRUE(got == "poll send poll recv " || got == "poll send recv ") << "call " << i << ": " << got;
#else
        EXPECT_EQ(got, "poll send recv ") << "call " << i << ": three system calls";
#endif
    }
    EXPECT_EQ(cnc_freelibhndl(h), 0);
}

TEST_F(SocketCalls, TheLogLinesOfAnExchangeStayAsTheyWere) {
    emu::Emulator e;
    attachModel(e);
    unsigned short h = open(e);
    const int from = ringlog::nextSlot();
    short word = 0;
    ASSERT_EQ(testRead(h, kCmdWord, &word), 0);
    std::vector<std::string> lines;
    bool on = false;
    for (auto& r : ringlog::records()) {
        on = on || r.slot == from;
        if (on) lines.push_back(r.message);
    }
    const std::string s2 = std::to_string(rec(h).sock2Number());
    // The send with its wait for writability, then the header and the body, each with its wait
    // and its receive, although the reply came in one system receive: a 40-byte request, a
    // reply of 10 + 2 + 16 + 2 bytes.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], s2 + ": select(1, 1)");
    EXPECT_EQ(lines[1].rfind(s2 + ": send(", 0), 0u) << lines[1];
    auto endsWith = [](const std::string& t, const std::string& end) {
        return t.size() >= end.size() && t.compare(t.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(endsWith(lines[1], ", 40, 0)")) << lines[1];
    EXPECT_EQ(lines[2].rfind("Send 40 byte(s): A0 A0 A0 A0 00 01 21 01 00 1E", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], s2 + ": select(0, 1)");
    EXPECT_TRUE(lines[4].rfind(s2 + ": receive(", 0) == 0 && endsWith(lines[4], ", 10, 0)")) << lines[4];
    EXPECT_EQ(lines[5].rfind("Recieve 10 byte(s): A0 A0 A0 A0", 0), 0u) << lines[5];
    EXPECT_EQ(lines[6], s2 + ": select(0, 1)");
    EXPECT_TRUE(lines[7].rfind(s2 + ": receive(", 0) == 0 && endsWith(lines[7], ", 20, 0)")) << lines[7];
    EXPECT_EQ(lines[8], "Recieve 20 byte(s): 00 01 00 12 00 01 00 00 00 00 00 00 00 00 00 00 00 02 00 00");
    EXPECT_EQ(cnc_freelibhndl(h), 0);
}

TEST_F(SocketCalls, FreeingTheLastHandleCostsTheTwoCloseExchangesAndNoMore) {
    emu::Emulator e;
    attachModel(e);
    unsigned short h = open(e);
    start();
    ASSERT_EQ(cnc_freelibhndl(h), 0);
    // Per socket: the close PDU, then the wait for its reply and the reply (one call where the
    // receive waits); then both sockets go (back to blocking mode, closed).
    EXPECT_EQ(names(stop()), "send " + kWaitAndReceive + "send " + kWaitAndReceive + "option close option close ");
}

TEST_F(SocketCalls, AnIdleHandleHoldsNoTransferBuffer) {
    EXPECT_LT(sizeof(Handle), 2048u);
    emu::Emulator e;
    unsigned short h = open(e);
    EXPECT_EQ(rec(h).transferBuffer, nullptr);
    EXPECT_EQ(cnc_freelibhndl(h), 0);
}

// Two PDUs that arrive in one burst: one system receive, each PDU framed with its own
// bytes, and the second's body followed by zeros as if it had arrived alone.
class BurstCalls : public NetTest {
protected:
    void TearDown() override {
        t_calls = nullptr;
        plat::setSocketCallHook(nullptr);
        NetTest::TearDown();
    }
};

TEST_F(BurstCalls, TwoPdusInOneBurstTakeOneReceiveAndKeepTheirBoundaries) {
    connect();
    std::vector<uint8_t> wire = {0xA0, 0xA0, 0xA0, 0xA0, 0, 1, 0x16, 2, 0, 5, 1, 2, 3, 4, 5,
                                 0xA0, 0xA0, 0xA0, 0xA0, 0, 1, 0x17, 2, 0, 1, 9};
    peer().send(wire);
    ASSERT_TRUE(peer().waitSent(3000));
    ASSERT_TRUE(client().quietWaitReadable(3000));
    Calls calls;
    plat::setSocketCallHook(&record);
    t_calls = &calls;
    PduBuffer a, b;
    a.receive(client(), 3, 0x16);
    b.receive(client(), 3, 0x17);
    t_calls = nullptr;
    EXPECT_EQ(names(calls), kWaitAndReceive);
    EXPECT_EQ(a.bodyLength(), 5);
    EXPECT_EQ(a.body()[4], 5);
    EXPECT_EQ(a.body()[5], 0);
    EXPECT_EQ(b.type(), 0x17);
    EXPECT_EQ(b.bodyLength(), 1);
    EXPECT_EQ(b.body()[0], 9);
    EXPECT_EQ(b.body()[1], 0);
    EXPECT_EQ(client().buffered(), 0);
}

// A download call: the readability test for an abort, then one system send per data PDU,
// header and data in one piece; the lines are those of a writability test and a send
// per PDU, as when every PDU was preceded by its own test.
TEST_F(SocketCalls, ADownloadCallSendsEachPduWithOneSystemCallAndKeepsItsLines) {
    emu::Emulator e;
    unsigned short h = open(e);
    ASSERT_EQ(cnc_dwnstart3(h, 0), 0);
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    const int from = ringlog::nextSlot();
    long n = 3000;
    start();
    ASSERT_EQ(cnc_download4(h, &n, reinterpret_cast<const char*>(data.data())), 0);
    EXPECT_EQ(names(stop()), "poll send send send ");
    EXPECT_EQ(n, 3000);
    std::vector<std::string> lines;
    bool on = false;
    for (auto& r : ringlog::records()) {
        on = on || r.slot == from;
        if (on) lines.push_back(r.message);
    }
    const std::string s1 = std::to_string(rec(h).sock1Number());
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], s1 + ": select(0, 0)");
    const int sizes[] = {1280, 1280, 440};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const size_t at = 1 + 4 * static_cast<size_t>(k);
        EXPECT_EQ(lines[at], s1 + ": select(1, 0)");
        EXPECT_EQ(lines[at + 1], s1 + ": select(1, 1)");
        const std::string count = std::to_string(10 + sizes[k]);
        EXPECT_EQ(lines[at + 2].rfind(s1 + ": send(", 0), 0u) << lines[at + 2];
        EXPECT_NE(lines[at + 2].find(", " + count + ", 0)"), std::string::npos) << lines[at + 2];
        // The dump shows the header and the data behind it as one.
        char want[400];
        int w = std::snprintf(want, sizeof want, "Send %s byte(s): A0 A0 A0 A0 00 01 12 04 %02X %02X", count.c_str(),
                              unsigned(sizes[k] >> 8), unsigned(sizes[k] & 0xFF));
        for (int i = 0; i < 54; ++i)
            w += std::snprintf(want + w, sizeof want - static_cast<size_t>(w), " %02X", unsigned(data[1280 * k + i]));
        EXPECT_EQ(lines[at + 3], want);
    }
    ASSERT_TRUE(e.waitForTransferBytes(3000, 3000));
    EXPECT_EQ(e.transfers().back().data, data);
    EXPECT_EQ(cnc_dwnend4(h), 0);
    EXPECT_EQ(cnc_freelibhndl(h), 0);
}

// Offered PDUs go while the socket takes them and never wait: the first that it would not take
// is refused whole, a PDU taken in part keeps its rest in the socket, and the rest goes first
// with the next send, so that the stream stays whole.
TEST_F(BurstCalls, OfferedPdusNeverWaitAndAPartTakenKeepsTheStreamWhole) {
    connect();
    std::vector<uint8_t> data(1280);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    PduBuffer header;
    int offered = 0;
    while (offered < 200000 && header.offerWithBody(client(), 0x12, 4, data.data(), 1280)) ++offered;
    ASSERT_LT(offered, 200000) << "a peer that does not read fills the socket";
    ASSERT_GT(offered, 0);
    EXPECT_FALSE(header.offerWithBody(client(), 0x12, 4, data.data(), 1280)) << "still full: refused at once";
    const int heldBefore = client().heldBack();
    EXPECT_LT(heldBefore, 1290);
    // The peer reads; the held rest and one more PDU go with the next offer, then a plain send.
    std::vector<uint8_t> wire;
    std::thread reader([&] {
        for (;;) {
            auto got = peer().readAvailable(500);
            if (got.empty()) break;
            wire.insert(wire.end(), got.begin(), got.end());
        }
    });
    bool went = false;
    for (int i = 0; i < 20000 && !went; ++i) {
        went = header.offerWithBody(client(), 0x12, 4, data.data(), 100);
        if (!went) client().quietWaitReadable(1);
    }
    EXPECT_TRUE(went);
    PduBuffer end;
    end.init();
    end.send(client(), 3, 0x13, 1);
    EXPECT_EQ(client().heldBack(), 0);
    reader.join();
    // Whole PDUs in order: the offered ones, the short one, the end.
    size_t at = 0;
    int pdus = 0;
    bool ok = true;
    while (ok && at + 10 <= wire.size()) {
        const size_t len = (size_t(wire[at + 8]) << 8) | wire[at + 9];
        ok = wire[at] == 0xA0 && wire[at + 3] == 0xA0 && at + 10 + len <= wire.size();
        if (!ok) break;
        const bool last = at + 10 + len == wire.size();
        if (last) {
            EXPECT_EQ(wire[at + 6], 0x13);
        } else if (pdus < offered) {
            ok = wire[at + 6] == 0x12 && len == 1280 && std::equal(data.begin(), data.end(), wire.begin() + long(at) + 10);
        } else {
            ok = wire[at + 6] == 0x12 && len == 100 && std::equal(data.begin(), data.begin() + 100, wire.begin() + long(at) + 10);
        }
        at += 10 + len;
        ++pdus;
    }
    EXPECT_TRUE(ok) << "PDU " << pdus << " at " << at;
    EXPECT_EQ(at, wire.size());
    EXPECT_EQ(pdus, offered + 2);
}
