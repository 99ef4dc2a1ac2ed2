// The socket-call hook and the plain wait for bytes: the same on every platform.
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

int pollThenRecv(sock_t s, void* room, int size, int milliseconds, int& err) {
    const int rc = sockPoll(s, 0, milliseconds, err);
    if (rc < 0) return -1;
    if (rc == 0) {
        err = kWouldBlock;
        return -1;
    }
    return sockRecv(s, room, size, 0, err);
}
}  // namespace detail

}  // namespace plat
