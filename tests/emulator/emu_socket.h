// The emulator's only contact with the operating system's sockets. The interface carries no
// OS types, so a Winsock implementation can sit beside the POSIX one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace emu::net {

using Handle = std::intptr_t;
constexpr Handle kInvalid = -1;

// Listening TCP socket on ip:port (port 0 = ephemeral); the bound port is stored in *bound.
Handle listenOn(const std::string& ip, uint16_t port, uint16_t* bound);
// Index of the first handle with data (or a pending connection, or an error/hang-up) within
// timeoutMs; -1 on time-out or error.
int waitReadable(const std::vector<Handle>& handles, int timeoutMs);
bool readable(Handle h, int timeoutMs);
Handle acceptOn(Handle listener);
Handle connectTo(const std::string& ip, uint16_t port);
// Bytes received; 0 end of stream; < 0 error.
long recvSome(Handle h, uint8_t* buf, size_t n);
// Sends everything, waiting for room as needed (at most 5 s without progress); false when
// the peer is gone or stopped reading.
bool sendAll(Handle h, const uint8_t* p, size_t n);
// reset: abortive close (the peer sees a reset instead of an end of stream).
void closeSock(Handle h, bool reset = false);

}  // namespace emu::net
