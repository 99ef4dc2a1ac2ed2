/*
 * Gives a mutex or a connection's semaphore back when the holding object is destroyed, using a
 * held flag so that one successful wait is paired with at most one release.
 */
#include "core/locks.h"

#include "core/log.h"
#include "core/sockpair.h"

namespace core {

namespace {
int waitLogged(std::uint32_t rc, const void* id, std::uint32_t ms) {
    if (rc == plat::kWaitObject0) return 1;
    TELMA_LOG(1) << "Error: WaitForSingleObject(" << PtrText{id} << ", " << ms << "): " << rc;
    return 0;
}
}  // namespace

Lock::Lock(plat::RecursiveMutex* mutex, bool lockNow) : mutex_(mutex) {
    // The result is dropped here, so a caller that must know whether the wait succeeded asks
    // held().
    if (lockNow) wait(plat::kInfinite);
}

Lock::~Lock() { release(); }

int Lock::wait(std::uint32_t ms) {
    // A repeated wait returns 0 although the mutex is still held, so 0 alone does not mean unheld.
    if (mutex_ == nullptr || held_) return 0;
    if (!waitLogged(mutex_->wait(ms), mutex_->id(), ms)) return 0;
    held_ = true;
    return 1;
}

void Lock::release() {
    if (mutex_ != nullptr && held_) {
        held_ = false;
        mutex_->release();
    }
}

FileLock::FileLock(SockPair* connection) { attach(connection); }

FileLock::~FileLock() { release(); }

void FileLock::attach(SockPair* connection) {
    // Must come before the store, because release() reaches the semaphore through the old pointer.
    if (connection == nullptr) release();
    connection_.store(connection);
}

int FileLock::wait(std::uint32_t ms) {
    SockPair* c = connection_.load();
    if (c == nullptr || held_.load()) return 0;
    if (!waitLogged(c->exclusiveSem.wait(ms), c->exclusiveSem.id(), ms)) return 0;
    held_.store(true);
    return 1;
}

void FileLock::release() {
    SockPair* c = connection_.load();
    // The owner and a lost-connection marking on another thread may race here: only the one
    // that clears the flag gives the unit back.
    if (c != nullptr && held_.exchange(false)) c->exclusiveSem.release();
}

}  // namespace core
