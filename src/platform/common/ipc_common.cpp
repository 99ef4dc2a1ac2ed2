// The tests' mapping prefix and open hook: the same on every platform.
#include <atomic>
#include <mutex>

#include "platform/ipc.h"
#include "platform/ipc_internal.h"

namespace plat {

namespace {
std::mutex g_prefixMutex;
std::string g_prefix;
std::atomic<void (*)(const std::string&)> g_openHook{nullptr};
}  // namespace

void setMappingPrefixForTests(const std::string& prefix) {
    std::lock_guard g(g_prefixMutex);
    g_prefix = prefix;
}

void setMappingOpenHookForTests(void (*hook)(const std::string& name)) { g_openHook.store(hook); }

namespace detail {
std::string mappingName(const std::string& name) {
    std::lock_guard g(g_prefixMutex);
    return g_prefix + name;
}

void noteMappingOpen(const std::string& name) {
    if (auto hook = g_openHook.load()) hook(name);
}
}  // namespace detail

}  // namespace plat
