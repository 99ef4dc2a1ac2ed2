// What the platform-neutral part of the layer needs of each platform's implementation.
#pragma once
#include <cstdint>

#include "platform/net.h"
#include "platform/optlink.h"

namespace plat::detail {
std::uint64_t monotonicMs();             // real milliseconds of a monotonic clock
OptlDriverOpen pluggedOptlDriver();      // the driver a test plugged in, or none
void noteSocketCall(SocketCall call, sock_t s);   // runs the socket-call hook, if any
}  // namespace plat::detail
