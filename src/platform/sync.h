// Platform layer: kernel synchronisation objects.
#pragma once
#include <cstdint>
#include <memory>

namespace plat {

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
constexpr std::uint32_t kWaitObject0 = 0;
constexpr std::uint32_t kWaitTimeout = 258;
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;

// Recursive mutex with timed waits; wait() returns kWaitObject0, kWaitTimeout or kWaitFailed.
class RecursiveMutex {
public:
    RecursiveMutex();
    ~RecursiveMutex();
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;
    std::uint32_t wait(std::uint32_t ms);
    void release();
    const void* id() const { return impl_.get(); }
    bool usable() const;   // false when the system refused to create the object
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// For tests: after the next `skip` recursive mutexes, n fail to be created, either as when
// memory runs out (the constructor throws std::bad_alloc) or as when the system refuses the
// object (it is made unusable: every wait fails). n = 0 ends it.
enum class CreationFault { OutOfMemory, Refused };
void failMutexCreationsForTests(int n, CreationFault how, int skip = 0);

// Semaphore of count 1 and maximum 1 that any thread may release; a release beyond the maximum does nothing.
class Semaphore1 {
public:
    Semaphore1();
    ~Semaphore1();
    Semaphore1(const Semaphore1&) = delete;
    Semaphore1& operator=(const Semaphore1&) = delete;
    std::uint32_t wait(std::uint32_t ms);
    void release();
    const void* id() const { return impl_.get(); }
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Re-entrant critical section.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void enter();
    void leave();
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class CsGuard {
public:
    explicit CsGuard(CriticalSection& cs) : cs_(cs) { cs_.enter(); }
    ~CsGuard() { cs_.leave(); }
    CsGuard(const CsGuard&) = delete;
    CsGuard& operator=(const CsGuard&) = delete;
private:
    CriticalSection& cs_;
};

}  // namespace plat
