#include "platform/sys.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace plat {

namespace {
std::atomic<std::uint32_t> g_scale{1};
std::atomic<ThreadExitFn> g_exitFn{nullptr};

std::uint64_t monotonicMs() {
    static const std::uint64_t freq = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart > 0 ? f.QuadPart : 1000);
    }();
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    const auto count = static_cast<std::uint64_t>(c.QuadPart);
    return count / freq * 1000u + count % freq * 1000u / freq;
}

// The DLL hears of thread ends from its entry point as well; a program that links the
// library statically (the tests) has only this watch. Releasing a thread twice is harmless.
struct ThreadWatch {
    bool armed = false;
    ~ThreadWatch() {
        if (!armed) return;
        if (ThreadExitFn fn = g_exitFn.load()) fn(threadId());
    }
};
thread_local ThreadWatch t_watch;
}  // namespace

std::uint32_t tickMs() { return static_cast<std::uint32_t>(monotonicMs() * g_scale.load(std::memory_order_relaxed)); }

void sleepMs(std::uint32_t ms) {
    std::uint32_t scale = g_scale.load(std::memory_order_relaxed);
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::uint64_t us = std::uint64_t(ms) * 1000u / scale;
    std::this_thread::sleep_for(std::chrono::microseconds(us ? us : 1));
}

void setClockScale(std::uint32_t n) { g_scale.store(n ? n : 1); }
std::uint32_t clockScale() { return g_scale.load(std::memory_order_relaxed); }

LocalTime localTime() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

std::uint32_t processId() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }
std::uint32_t threadId() { return static_cast<std::uint32_t>(GetCurrentThreadId()); }

void setThreadExitCallback(ThreadExitFn fn) { g_exitFn.store(fn); }
void watchThreadExit() { t_watch.armed = true; }

}  // namespace plat
