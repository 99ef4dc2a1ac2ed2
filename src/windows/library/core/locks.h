// Scoped holds on a mutex and on a connection's exclusive-operation semaphore.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace core {

class SockPair;

class Lock {
public:
    explicit Lock(plat::RecursiveMutex* mutex, bool lockNow = true);
    virtual ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    int wait(std::uint32_t ms);   // 1 when this call took the mutex
    void release();
    bool held() const { return held_; }
private:
    plat::RecursiveMutex* mutex_;
    bool held_ = false;
};

class FileLock {
public:
    FileLock() = default;
    explicit FileLock(SockPair* connection);
    virtual ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    void attach(SockPair* connection);
    int wait(std::uint32_t ms);   // 1 when this call took the hold
    void release();               // may run on another thread than the one that took the hold
    bool held() const { return held_.load(); }
private:
    std::atomic<SockPair*> connection_{nullptr};
    std::atomic<bool> held_{false};
};

}  // namespace core
