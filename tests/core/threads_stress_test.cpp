// Many threads, each with its own handles on one shared connection: every reply is the one
// asked for, a connection loss in the middle reaches every handle, and handles freed and
// opened meanwhile never disturb the others.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/corefixture.h"

using namespace core;

namespace {

constexpr uint16_t kCmdEcho = 310;

// Answers with the request's arguments, so that a reply handed to the wrong caller shows.
void attachEcho(emu::Emulator& e) {
    e.onCommand(kCmdEcho, [](const emu::ReqBlock& b) {
        emu::Resp r;
        r.data = emu::Be().i32(b.a1).i32(b.a2).i32(b.a3).u16(b.a5).u16(b.path).b;
        return r;
    });
}

struct Echo {
    int32_t a1 = 0, a2 = 0, a3 = 0;
    uint16_t a5 = 0;
};

short echoRead(unsigned short h, int32_t a1, int32_t a2, int32_t a3, Echo* out) {
    return apiFrame(
        "echo_read", h,
        [&](Handle& r) {
            PduBuffer pdu;
            requestOne(r, pdu, cncRequest(r, kCmdEcho, a1, a2, a3, 0, static_cast<uint16_t>(h)));
            BlockReader b(pdu.checkedBlock(0));
            out->a1 = b.i32(0);
            out->a2 = b.i32(4);
            out->a3 = b.i32(8);
            out->a5 = b.u16(12);
            return 0;
        },
        out);
}

}  // namespace

using StressThreads = CoreTest;

TEST_F(StressThreads, EveryReplyIsItsOwnThroughALossAndHandleChurn) {
    constexpr int kThreads = 8;
    constexpr int kHandlesPerThread = 3;
    constexpr int kCallsAfterLoss = 60;   // per thread, once the loss was seen
    emu::Emulator e;
    attachEcho(e);
    const std::string host = e.host();
    const uint16_t port = e.port();

    std::atomic<int> successes{0}, lostSeen{0}, wrongReplies{0}, otherCodes{0}, failedOpens{0};
    std::atomic<int> lastOpenCode{0}, openedIntoTheLoss{0};
    std::atomic<bool> lossInjected{false};
    // A guard against a hang only: the work ends the test, however slow the machine (or Wine).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);

    auto worker = [&](int t) {
        std::vector<unsigned short> hs(kHandlesPerThread, 0);
        auto openOne = [&](unsigned short& h) {
            h = 0;
            if (const short rc = cnc_allclibhndl3(host.c_str(), port, 5, &h); rc != 0) {
                // An opening that joins the connection as it goes down reports the loss.
                if (rc == -16 && lossInjected.load()) {
                    ++openedIntoTheLoss;
                } else {
                    lastOpenCode = rc;
                    ++failedOpens;
                }
                h = 0;
            }
        };
        for (auto& h : hs) openOne(h);
        int afterLoss = 0;
        for (int i = 0; afterLoss < kCallsAfterLoss && std::chrono::steady_clock::now() < deadline; ++i) {
            for (int k = 0; k < kHandlesPerThread; ++k) {
                unsigned short& h = hs[static_cast<size_t>(k)];
                if (h == 0) {
                    openOne(h);
                    continue;
                }
                Echo got;
                short rc = echoRead(h, t, i, k, &got);
                if (rc == 0) {
                    ++successes;
                    if (got.a1 != t || got.a2 != i || got.a3 != k || got.a5 != h) ++wrongReplies;
                } else if (rc == -16) {
                    ++lostSeen;
                    Echo again;
                    // Lost for good: no I/O, the same code, until the handle goes.
                    if (echoRead(h, t, i, k, &again) != -16) ++otherCodes;
                    cnc_freelibhndl(h);
                    openOne(h);
                } else {
                    ++otherCodes;
                }
                // Churn: now and then a handle goes and another comes while the rest work.
                if ((i + k + t) % 17 == 0) {
                    cnc_freelibhndl(h);
                    openOne(h);
                }
            }
            if (lossInjected.load()) ++afterLoss;
        }
        for (auto h : hs)
            if (h != 0) cnc_freelibhndl(h);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    while (successes.load() < 400 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The connection goes down under whichever request is next on it.
    lossInjected = true;
    e.pushReply(2, emu::closeConn(true));
    for (auto& th : threads) th.join();

    EXPECT_EQ(wrongReplies.load(), 0);
    EXPECT_EQ(otherCodes.load(), 0);
    EXPECT_EQ(failedOpens.load(), 0) << "last failed opening: " << lastOpenCode.load();
    EXPECT_GE(lostSeen.load(), 1) << "the loss reached the handles";
    EXPECT_GT(successes.load(), 400 + kThreads * kCallsAfterLoss / 2) << "work went on after the loss";
    EXPECT_LT(std::chrono::steady_clock::now(), deadline) << "bounded";
    EXPECT_EQ(theHandleMgr().size(), 0u);
    EXPECT_EQ(theSocketMgr().size(), 0u) << "every connection closed with its last handle";
    std::printf("threads: %d replies checked, %d lost calls, %d openings met the loss\n", successes.load(),
                lostSeen.load(), openedIntoTheLoss.load());
}
