#include "platform/internal.h"
#include "platform/sys.h"

#include <windows.h>

namespace plat {

namespace detail {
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
}  // namespace detail

LocalTime localTime() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

std::uint32_t processId() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }
std::uint32_t threadId() { return static_cast<std::uint32_t>(GetCurrentThreadId()); }

namespace {
// A program that links the library statically (the tests) hears of thread ends only through
// this watch; the loader reports them to the DLL too, and a second release is harmless. The
// loader reports no thread end for the thread that ends the process.
struct ThreadWatch {
    bool armed = false;
    ~ThreadWatch() {
        if (armed) detail::threadEnded();
    }
};
thread_local ThreadWatch t_watch;
}  // namespace

void watchThreadExit() { t_watch.armed = true; }

}  // namespace plat
