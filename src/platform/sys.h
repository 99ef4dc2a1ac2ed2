// Platform layer: time, identities, thread exit.
#pragma once
#include <cstdint>

namespace plat {

std::uint32_t tickMs();                // millisecond tick counter (wraps), through the test clock
void sleepMs(std::uint32_t ms);        // 0 yields; through the test clock

// Test clock: with a scale of n, ticks run n times faster than real time and every
// wait (sleep, socket poll) lasts 1/n of its real length. 1 is real time.
void setClockScale(std::uint32_t n);
std::uint32_t clockScale();
// For tests: the milliseconds of sleep this thread has asked for so far, so that a test can
// tell a pause from its absence without measuring time.
std::uint64_t sleptMsForTests();

struct LocalTime { int year, month, day, hour, minute, second, millisecond; };
LocalTime localTime();
std::uint32_t processId();
std::uint32_t threadId();

// Thread-exit notification: the library registers one callback; a thread that calls
// watchThreadExit() has the callback run with its id when it ends. Where the loader reports
// thread ends too, a thread may be reported twice; the callback takes that.
using ThreadExitFn = void (*)(std::uint32_t threadId);
void setThreadExitCallback(ThreadExitFn fn);
void watchThreadExit();

}  // namespace plat
