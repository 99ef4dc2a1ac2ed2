// Kernel objects of Windows; waits report the WaitForSingleObject codes as they are.
#include "platform/sync.h"

#include <windows.h>

#include "platform/internal.h"
#include "platform/sys.h"

namespace plat {

namespace {
// Timed waits follow the test clock: a scaled clock shortens them.
DWORD scaled(std::uint32_t ms) {
    if (ms == kInfinite || ms == 0) return ms;
    const DWORD s = ms / clockScale();
    return s ? s : 1;
}

// An abandoned mutex is owned by the waiter all the same; the data it guards are in-process.
std::uint32_t waitCode(DWORD rc) {
    switch (rc) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED: return kWaitObject0;
        case WAIT_TIMEOUT: return kWaitTimeout;
        default: return kWaitFailed;
    }
}
}  // namespace

struct RecursiveMutex::Impl {
    HANDLE h = detail::mutexCreationRefused() ? nullptr : CreateMutexA(nullptr, FALSE, nullptr);
    ~Impl() { if (h) CloseHandle(h); }
};
RecursiveMutex::RecursiveMutex() : impl_(new Impl) {}
RecursiveMutex::~RecursiveMutex() = default;
bool RecursiveMutex::usable() const { return impl_->h != nullptr; }
std::uint32_t RecursiveMutex::wait(std::uint32_t ms) {
    if (!impl_->h) return kWaitFailed;
    return waitCode(WaitForSingleObject(impl_->h, scaled(ms)));
}
void RecursiveMutex::release() { if (impl_->h) ReleaseMutex(impl_->h); }

struct Semaphore1::Impl {
    HANDLE h = CreateSemaphoreA(nullptr, 1, 1, nullptr);
    ~Impl() { if (h) CloseHandle(h); }
};
Semaphore1::Semaphore1() : impl_(new Impl) {}
Semaphore1::~Semaphore1() = default;
std::uint32_t Semaphore1::wait(std::uint32_t ms) {
    if (!impl_->h) return kWaitFailed;
    return waitCode(WaitForSingleObject(impl_->h, scaled(ms)));
}
// Beyond the maximum the release fails and the count stays 1.
void Semaphore1::release() { if (impl_->h) ReleaseSemaphore(impl_->h, 1, nullptr); }

struct CriticalSection::Impl {
    CRITICAL_SECTION cs;
    Impl() { InitializeCriticalSection(&cs); }
    ~Impl() { DeleteCriticalSection(&cs); }
};
CriticalSection::CriticalSection() : impl_(new Impl) {}
CriticalSection::~CriticalSection() = default;
void CriticalSection::enter() { EnterCriticalSection(&impl_->cs); }
void CriticalSection::leave() { LeaveCriticalSection(&impl_->cs); }

}  // namespace plat
