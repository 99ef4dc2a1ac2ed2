// The test clock and the thread-exit callback: the same on every platform.
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <thread>

#include "platform/internal.h"
#include "platform/sys.h"

namespace plat {

namespace {
// Never 0, since setClockScale turns 0 into 1; sleepMs divides by it.
std::atomic<std::uint32_t> g_scale{1};
std::atomic<ThreadExitFn> g_exitFn{nullptr};
// Adds up the requested milliseconds, not the shortened real ones, separately for each thread.
thread_local std::uint64_t t_slept = 0;
}  // namespace

std::uint64_t sleptMsForTests() { return t_slept; }

std::uint32_t tickMs() {
    // The 64-bit product keeps its low 32 bits, so ticks wrap; changing the scale makes them jump.
    return static_cast<std::uint32_t>(detail::monotonicMs() * g_scale.load(std::memory_order_relaxed));
}

void sleepMs(std::uint32_t ms) {
    t_slept += ms;
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    // 50 ms at scale 100 gives 500 us; at scale 100000 it gives 0, raised to 1 below.
    std::uint64_t us = std::uint64_t(ms) * 1000u / g_scale.load(std::memory_order_relaxed);
    std::this_thread::sleep_for(std::chrono::microseconds(us ? us : 1));
}

void setClockScale(std::uint32_t n) { g_scale.store(n ? n : 1); }
std::uint32_t clockScale() { return g_scale.load(std::memory_order_relaxed); }

void setThreadExitCallback(ThreadExitFn fn) { g_exitFn.store(fn); }

namespace detail {
int secondsToMs(int seconds) {
    const std::int64_t ms = std::int64_t(seconds) * 1000;
    // 3000000 seconds would be 3000000000 ms, so INT_MAX is returned.
    return ms > INT_MAX ? INT_MAX : ms < INT_MIN ? INT_MIN : static_cast<int>(ms);
}

void threadEnded() {
    // A single load, so a concurrent reset cannot null fn between test and call.
    if (ThreadExitFn fn = g_exitFn.load()) fn(threadId());
}
}  // namespace detail

}  // namespace plat
