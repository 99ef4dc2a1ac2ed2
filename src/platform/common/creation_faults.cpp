// Injected creation failures of synchronisation objects, for tests: the same on every platform.
#include <atomic>
#include <new>

#include "platform/internal.h"
#include "platform/sync.h"

namespace plat {

namespace {
std::atomic<int> g_failures{0};
std::atomic<CreationFault> g_how{CreationFault::OutOfMemory};
}  // namespace

void failMutexCreationsForTests(int n, CreationFault how) {
    g_how.store(how);
    g_failures.store(n > 0 ? n : 0);
}

namespace detail {
bool mutexCreationRefused() {
    int left = g_failures.load();
    while (left > 0 && !g_failures.compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 0) return false;
    if (g_how.load() == CreationFault::OutOfMemory) throw std::bad_alloc();
    return true;
}
}  // namespace detail

}  // namespace plat
