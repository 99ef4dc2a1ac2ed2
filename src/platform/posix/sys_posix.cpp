#include "platform/internal.h"
#include "platform/sys.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace plat {

namespace detail {
std::uint64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u;
}
}  // namespace detail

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

namespace {
// Thread ends are watched through a key's destructor, not a thread_local object's: key
// destructors run when a thread ends (pthread_exit or its function's return), never inside
// exit(). A thread_local object's destructor also runs for the thread that calls exit(), before
// the library's unload bounds the close waits, and would release that thread's handles with
// their own time-outs; at exit the unload releases them, bounded.
pthread_key_t g_watchKey;
bool g_watchKeyMade = false;
pthread_once_t g_watchOnce = PTHREAD_ONCE_INIT;

void watchedThreadEnded(void*) { detail::threadEnded(); }
void makeWatchKey() { g_watchKeyMade = pthread_key_create(&g_watchKey, &watchedThreadEnded) == 0; }

// Once the library is unloaded no ending thread may call into it.
struct WatchKeyOwner {
    ~WatchKeyOwner() {
        if (g_watchKeyMade) pthread_key_delete(g_watchKey);
        g_watchKeyMade = false;
    }
} g_watchKeyOwner;
}  // namespace

void watchThreadExit() {
    pthread_once(&g_watchOnce, makeWatchKey);
    if (g_watchKeyMade && pthread_getspecific(g_watchKey) == nullptr) pthread_setspecific(g_watchKey, &g_watchKey);
}

}  // namespace plat
