// Platform layer: stream sockets. The only code that knows the OS socket API.
// Error codes are reported in the Windows Sockets numbering on every platform,
// because they travel to callers as detail words.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

using sock_t = std::int64_t;           // printed by callers as an unsigned 32-bit number
constexpr sock_t kNoSocket = -1;

// Windows Sockets error codes that the core looks at.
constexpr int kWouldBlock = 10035;     // WSAEWOULDBLOCK
constexpr int kInProgress = 10036;     // WSAEINPROGRESS
constexpr int kNotSocket = 10038;      // WSAENOTSOCK
constexpr std::uint32_t kInaddrNone = 0xFFFFFFFFu;

bool netStartup(int& err);             // true on success, else err = the start-up's result
bool netCleanup(int& err);

// All functions return the platform error (WSA numbering) through err on failure.
sock_t sockCreate(int& err);           // kNoSocket on failure
// Starts a connect; 0 done, -1 failed (err; kWouldBlock when the attempt is under way).
int sockConnect(sock_t s, std::uint32_t ipNet, std::uint16_t portNet, int& err);
// Waits for a connect under way: 1 connected, 0 not within the time (refused included), -1 wait failed.
// seconds < 0 waits without limit.
int sockWaitConnected(sock_t s, int seconds, int& err);
// >0 bytes moved, 0 end of stream, -1 error (err; kWouldBlock when it would block). Never raises SIGPIPE.
int sockSend(sock_t s, const void* data, int count, int flags, int& err);
int sockRecv(sock_t s, void* room, int size, int flags, int& err);
// Waits up to milliseconds (> 0) for bytes and takes what came, as sockPoll for readability and
// then sockRecv; where the platform can, the receive waits itself, in one call. -1 with
// kWouldBlock when nothing came within the time.
int sockRecvWait(sock_t s, void* room, int size, int milliseconds, int& err);
// kind 0 readable, 1 writable, 2 exceptional. 1 ready, 0 not ready, -1 error. Waits through the
// test clock (see sys.h), so a scaled clock shortens real waits.
int sockPoll(sock_t s, int kind, int milliseconds, int& err);
bool sockSetNoDelay(sock_t s, bool on, int& err);
bool sockGetNoDelay(sock_t s);         // for tests and diagnostics
bool sockSetNonBlocking(sock_t s, bool on, int& err);
bool sockIsNonBlocking(sock_t s);      // for tests and diagnostics
bool sockClose(sock_t s, int& err);

std::uint32_t inetAddr(const char* dotted);   // network order; kInaddrNone when not a dotted address
// The same conversion, telling "255.255.255.255" from a text that is no dotted address.
bool inetParse(const char* dotted, std::uint32_t& ipNet);
bool resolveHost(const char* host, std::uint32_t& ipNet, int& err);
std::string inetNtoa(std::uint32_t ipNet);

// Every socket call above that reaches the operating system first calls the installed hook
// (none by default), so that tests and benchmarks can count what an exchange costs.
enum class SocketCall { Create, Connect, Send, Recv, Poll, Option, Close };
using SocketCallHook = void (*)(SocketCall call, sock_t s);
void setSocketCallHook(SocketCallHook hook);   // null removes it

}  // namespace plat
