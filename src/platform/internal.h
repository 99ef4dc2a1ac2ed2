// What the platform-neutral part of the layer needs of each platform's implementation.
#pragma once
#include <cstdint>

#include "platform/net.h"
#include "platform/optlink.h"

namespace plat::detail {
std::uint64_t monotonicMs();             // real milliseconds of a monotonic clock
OptlDriverOpen pluggedOptlDriver();      // the driver a test plugged in, or none
void noteSocketCall(SocketCall call, sock_t s);   // runs the socket-call hook, if any
void threadEnded();                      // a watched thread ends: runs the thread-exit callback
// A recursive mutex is being made: true when a test has it refused; throws std::bad_alloc
// when a test has memory run out.
bool mutexCreationRefused();
// Seconds as the milliseconds of a wait, computed in 64 bits and capped to what an int holds.
int secondsToMs(int seconds);
// A wait for bytes as a readability poll and then a receive: two calls, on any platform.
int pollThenRecv(sock_t s, void* room, int size, int milliseconds, int& err);
}  // namespace plat::detail
