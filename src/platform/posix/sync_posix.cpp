/*
 * Builds the blocking primitives on standard-library mutexes and a condition variable, each held
 * in an Impl behind its public class. Finite time-outs pass through the clock scale, while
 * kInfinite takes a separate path without one. The semaphore keeps its single count as a flag
 * under its own mutex: release sets it and wakes a waiter, and the waiter clears it.
 */
#include "platform/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/internal.h"
#include "platform/sys.h"

namespace plat {

namespace {
// Timed waits follow the test clock: a scaled clock shortens them.
std::chrono::microseconds scaled(std::uint32_t ms) {
    // The 64-bit product cannot overflow for any ms, and microseconds keep short waits from
    // rounding down to zero: 5 ms at scale 10 becomes 500 us.
    return std::chrono::microseconds(std::uint64_t(ms) * 1000u / clockScale());
}
}  // namespace

struct RecursiveMutex::Impl {
    std::recursive_timed_mutex m;
    bool usable = !detail::mutexCreationRefused();
};
RecursiveMutex::RecursiveMutex() : impl_(new Impl) {}
RecursiveMutex::~RecursiveMutex() = default;
bool RecursiveMutex::usable() const { return impl_->usable; }
std::uint32_t RecursiveMutex::wait(std::uint32_t ms) {
    if (!impl_->usable) return kWaitFailed;
    if (ms == kInfinite) {
        impl_->m.lock();
        return kWaitObject0;
    }
    if (ms == 0) return impl_->m.try_lock() ? kWaitObject0 : kWaitTimeout;
    return impl_->m.try_lock_for(scaled(ms)) ? kWaitObject0 : kWaitTimeout;
}
void RecursiveMutex::release() {
    if (impl_->usable) impl_->m.unlock();
}

struct Semaphore1::Impl {
    std::mutex m;
    std::condition_variable cv;
    bool available = true;
};
Semaphore1::Semaphore1() : impl_(new Impl) {}
Semaphore1::~Semaphore1() = default;
std::uint32_t Semaphore1::wait(std::uint32_t ms) {
    std::unique_lock<std::mutex> lk(impl_->m);
    auto ready = [this] { return impl_->available; };
    if (ms == kInfinite) {
        impl_->cv.wait(lk, ready);
    } else if (!impl_->cv.wait_for(lk, scaled(ms), ready)) {
        return kWaitTimeout;
    }
    // Cleared while the lock is still held, so of several waiters one takes the count and the
    // others see false again.
    impl_->available = false;
    return kWaitObject0;
}
void Semaphore1::release() {
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        impl_->available = true;
    }
    impl_->cv.notify_one();
}

struct CriticalSection::Impl { std::recursive_mutex m; };
CriticalSection::CriticalSection() : impl_(new Impl) {}
CriticalSection::~CriticalSection() = default;
void CriticalSection::enter() { impl_->m.lock(); }
void CriticalSection::leave() { impl_->m.unlock(); }

}  // namespace plat
