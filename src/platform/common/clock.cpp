// The test clock and the thread-exit watch: the same on every platform.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/internal.h"
#include "platform/sys.h"

namespace plat {

namespace {
std::atomic<std::uint32_t> g_scale{1};
std::atomic<ThreadExitFn> g_exitFn{nullptr};

// A program that links the library statically (the tests) hears of thread ends only through
// this watch; a loader that reports them too may release a thread twice, which is harmless.
struct ThreadWatch {
    bool armed = false;
    ~ThreadWatch() {
        if (!armed) return;
        if (ThreadExitFn fn = g_exitFn.load()) fn(threadId());
    }
};
thread_local ThreadWatch t_watch;
}  // namespace

std::uint32_t tickMs() {
    return static_cast<std::uint32_t>(detail::monotonicMs() * g_scale.load(std::memory_order_relaxed));
}

void sleepMs(std::uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::uint64_t us = std::uint64_t(ms) * 1000u / g_scale.load(std::memory_order_relaxed);
    std::this_thread::sleep_for(std::chrono::microseconds(us ? us : 1));
}

void setClockScale(std::uint32_t n) { g_scale.store(n ? n : 1); }
std::uint32_t clockScale() { return g_scale.load(std::memory_order_relaxed); }

void setThreadExitCallback(ThreadExitFn fn) { g_exitFn.store(fn); }
void watchThreadExit() { t_watch.armed = true; }

}  // namespace plat
