#include "platform/sys.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace plat {

namespace {
std::atomic<std::uint32_t> g_scale{1};
std::atomic<ThreadExitFn> g_exitFn{nullptr};

std::uint64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u;
}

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
    timeval tv{};
    gettimeofday(&tv, nullptr);
    time_t secs = tv.tv_sec;
    tm parts{};
    localtime_r(&secs, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                     parts.tm_min,        parts.tm_sec,     int(tv.tv_usec / 1000)};
}

std::uint32_t processId() { return static_cast<std::uint32_t>(getpid()); }
namespace {
// Every API call asks for the thread id; one system call per thread is enough. A forked
// child's only thread asks again.
thread_local std::uint32_t t_threadId = 0;
void forgetThreadId() { t_threadId = 0; }
const int g_atfork = pthread_atfork(nullptr, nullptr, forgetThreadId);
}  // namespace

std::uint32_t threadId() {
    if (t_threadId == 0) t_threadId = static_cast<std::uint32_t>(syscall(SYS_gettid));
    return t_threadId;
}

void setThreadExitCallback(ThreadExitFn fn) { g_exitFn.store(fn); }
void watchThreadExit() { t_watch.armed = true; }

}  // namespace plat
