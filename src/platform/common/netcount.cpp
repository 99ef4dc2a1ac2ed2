// The socket-call hook: the same on every platform.
#include <atomic>

#include "platform/internal.h"
#include "platform/net.h"

namespace plat {

namespace {
std::atomic<SocketCallHook> g_hook{nullptr};
}

void setSocketCallHook(SocketCallHook hook) { g_hook.store(hook); }

namespace detail {
void noteSocketCall(SocketCall call, sock_t s) {
    if (SocketCallHook h = g_hook.load(std::memory_order_relaxed)) h(call, s);
}
}  // namespace detail

}  // namespace plat
