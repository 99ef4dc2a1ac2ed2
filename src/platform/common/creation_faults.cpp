// Injected creation failures of synchronisation objects, for tests: the same on every platform.
#include <atomic>
#include <mutex>
#include <new>

#include "platform/internal.h"
#include "platform/sync.h"

namespace plat {

namespace {
std::mutex g_mutex;
int g_skip = 0;
int g_failures = 0;
CreationFault g_how = CreationFault::OutOfMemory;
std::atomic<bool> g_armed{false};   // spares the lock when no test asks for failures
}  // namespace

void failMutexCreationsForTests(int n, CreationFault how, int skip) {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_how = how;
    g_failures = n > 0 ? n : 0;
    g_skip = g_failures > 0 && skip > 0 ? skip : 0;
    g_armed.store(g_failures > 0);
}

namespace detail {
bool mutexCreationRefused() {
    if (!g_armed.load()) return false;
    std::lock_guard<std::mutex> lk(g_mutex);
    if (g_failures == 0) return false;
    if (g_skip > 0) {
        --g_skip;
        return false;
    }
    if (--g_failures == 0) g_armed.store(false);
    if (g_how == CreationFault::OutOfMemory) throw std::bad_alloc();
    return true;
}
}  // namespace detail

}  // namespace plat
