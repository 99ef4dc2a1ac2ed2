// What every platform's optical-link port shares: the driver a test plugs in and the prefix
// that keeps a test's named objects apart from a real installation's.
#include <atomic>
#include <mutex>
#include <string>

#include "platform/internal.h"
#include "platform/optlink.h"

namespace plat {

namespace {
std::atomic<OptlDriverOpen> gDriver{nullptr};
std::mutex gPrefixLock;
std::string gPrefix;
}  // namespace

namespace detail {
OptlDriverOpen pluggedOptlDriver() { return gDriver.load(std::memory_order_acquire); }
}  // namespace detail

void setOptlDriver(OptlDriverOpen open) { gDriver.store(open, std::memory_order_release); }

void setObjectNamePrefix(const std::string& prefix) {
    std::lock_guard<std::mutex> g(gPrefixLock);
    gPrefix = prefix;
}

std::string objectNamePrefix() {
    std::lock_guard<std::mutex> g(gPrefixLock);
    return gPrefix;
}

}  // namespace plat
