// What one exchange costs in socket calls, counted through the platform layer's hook: the
// calls each step makes, and the log lines that stay as they were with fewer calls.
#include <gtest/gtest.h>

#include <string>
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

TEST_F(SocketCalls, ARequestCostsACheckForUnclaimedBytesTheSendTheWaitAndOneReceive) {
    emu::Emulator e;
    attachModel(e);
    unsigned short h = open(e);
    for (int i = 0; i < 20; ++i) {
        start();
        short word = 0;
        ASSERT_EQ(testRead(h, kCmdWord, &word), 0);
        EXPECT_EQ(word, 0);   // a1 of testRead is -1
        // Whether the reply is there before the wait depends on the peer's pace: one wait at most.
        const std::string got = names(stop());
        EXPECT_TRUE(got == "poll send poll recv " || got == "poll send recv ") << "call " << i << ": " << got;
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
    // Per socket: the close PDU, the wait for its reply, the reply; then both sockets go
    // (back to blocking mode, closed).
    EXPECT_EQ(names(stop()), "send poll recv send poll recv option close option close ");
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
    EXPECT_EQ(names(calls), "poll recv ");
    EXPECT_EQ(a.bodyLength(), 5);
    EXPECT_EQ(a.body()[4], 5);
    EXPECT_EQ(a.body()[5], 0);
    EXPECT_EQ(b.type(), 0x17);
    EXPECT_EQ(b.bodyLength(), 1);
    EXPECT_EQ(b.body()[0], 9);
    EXPECT_EQ(b.body()[1], 0);
    EXPECT_EQ(client().buffered(), 0);
}
