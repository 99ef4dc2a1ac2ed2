// The last users of a connection leaving at once: exactly one close exchange per connection,
// whatever the interleaving.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/corefixture.h"
#include "support/ringlog.h"

using namespace core;

namespace {
#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 30;   // each round runs about 15 times slower under the race detector
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kRounds = 30;
#else
constexpr int kRounds = 100;
#endif
#else
constexpr int kRounds = 100;
#endif
}  // namespace

using FreeStressThreads = CoreTest;

TEST_F(FreeStressThreads, LastHandlesFreedAtOnceCloseEachConnectionOnce) {
    constexpr int kAddresses = 4;
    constexpr int kUsers = 2;   // per connection: the last two handles
    emu::Emulator e(kAddresses);
    logLevel = 1;   // keeps the ring to a few lines a round
    int closedLines = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int slotBefore = ringlog::nextSlot();
        std::atomic<int> opened{0};
        std::atomic<bool> go{false};
        std::atomic<int> failures{0};
        std::vector<std::thread> ts;
        for (int a = 0; a < kAddresses; ++a)
            for (int u = 0; u < kUsers; ++u)
                ts.emplace_back([&, a] {
                    unsigned short h = 0;
                    if (cnc_allclibhndl3(e.host(a).c_str(), e.port(), 3, &h) != 0) ++failures;
                    ++opened;
                    while (!go.load()) std::this_thread::yield();
                    if (cnc_freelibhndl(h) != 0) ++failures;
                });
        while (opened.load() < kAddresses * kUsers) std::this_thread::yield();
        go = true;
        for (auto& t : ts) t.join();
        ASSERT_EQ(failures.load(), 0) << "round " << round;
        ASSERT_EQ(theSocketMgr().size(), 0u) << "round " << round;
        // The lines of this round: the newest records since the round began.
        const int written = (ringlog::nextSlot() - slotBefore + 2000) % 2000;
        const std::vector<std::string> all = ringlog::messages();
        for (size_t i = all.size() - static_cast<size_t>(written); i < all.size(); ++i)
            closedLines += all[i].find("Circuit was closed:") != std::string::npos ? 1 : 0;
    }
    const auto got = e.received();
    for (int channel : {1, 2}) {
        std::vector<int> closes(kAddresses, 0);
        for (const auto& r : got)
            if (r.type == 0x02 && r.channel == channel) ++closes[r.addr];
        for (int a = 0; a < kAddresses; ++a)
            EXPECT_EQ(closes[a], kRounds) << "channel " << channel << ", address " << a;
    }
    EXPECT_EQ(closedLines, kRounds * kAddresses);
}

// A handle's time-out of 0 or below means no limit, for the closes too: they are sent.
TEST_F(FreeStressThreads, ClosesAreSentWhateverTheTimeout) {
    emu::Emulator e;
    for (long timeout : {-1L, 0L, 3L}) {
        e.clearReceived();
        unsigned short h = open(e, 0, timeout);
        ASSERT_EQ(cnc_freelibhndl(h), 0);
        EXPECT_EQ(countType(e.received(), 0x02, 1), 1u) << timeout;
        EXPECT_EQ(countType(e.received(), 0x02, 2), 1u) << timeout;
    }
}
