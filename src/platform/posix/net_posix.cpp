/*
 * Provides TCP sockets and IPv4 address conversion over the system's socket calls, with failures
 * returned through err. The state shared by the calls is a table of receive time-outs indexed by
 * descriptor: sockSetNonBlocking fills it, and connect, send and receive consult it to choose how
 * each system call behaves. On a socket marked non-blocking there, a sockConnect that ends in
 * kWouldBlock must be followed by sockWaitConnected, which puts the descriptor back into blocking
 * mode. Creating and closing a socket both clear its entry, because the system reuses descriptor
 * numbers.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/internal.h"
#include "platform/sys.h"

namespace plat {

namespace {

// errno in the Windows Sockets numbering, since the codes reach callers as details.
int wsaFromErrno(int e) {
    switch (e) {
        case EWOULDBLOCK: return 10035;
        case EINPROGRESS: return 10036;
        case EALREADY: return 10037;
        case EBADF:
        case ENOTSOCK: return 10038;
        case EINTR: return 10004;
        case EACCES: return 10013;
        case EFAULT: return 10014;
        case EINVAL: return 10022;
        case EMFILE:
        case ENFILE: return 10024;
        case EMSGSIZE: return 10040;
        case EADDRINUSE: return 10048;
        case EADDRNOTAVAIL: return 10049;
        case ENETDOWN: return 10050;
        case ENETUNREACH: return 10051;
        case ENETRESET: return 10052;
        case ECONNABORTED: return 10053;
        // A send to a peer that has gone reads as a reset connection.
        case ECONNRESET:
        case EPIPE: return 10054;
        case ENOBUFS:
        case ENOMEM: return 10055;
        case EISCONN: return 10056;
        case ENOTCONN: return 10057;
        case ESHUTDOWN: return 10058;
        case ETIMEDOUT: return 10060;
        case ECONNREFUSED: return 10061;
        case EHOSTDOWN: return 10064;
        case EHOSTUNREACH: return 10065;
        // Codes without a counterpart stay recognisable: an unlisted errno of 1 becomes 10001,
        // while 0 stays 0.
        default: return e ? 10000 + e : 0;
    }
}

int wsaFromGai(int rc) {
    switch (rc) {
        case EAI_NONAME: return 11001;
        case EAI_AGAIN: return 11002;
        case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
        case EAI_NODATA: return 11004;
#endif
        // Here the real cause is in errno, so this must run before another call can change it.
        case EAI_SYSTEM: return wsaFromErrno(errno);
        default: return 11003;
    }
}

int fdOf(sock_t s) { return static_cast<int>(s); }

// Zero and negative values pass unchanged, as poll takes them as "do not wait" and "wait without
// limit". A positive wait never shrinks to 0, which would change its meaning: at a clock scale of
// 10, 1000 becomes 100, and 5 becomes 1 rather than 0.
int scaledMs(int ms) {
    if (ms <= 0) return ms;
    int scaled = static_cast<int>(ms / static_cast<int>(clockScale()));
    return scaled > 0 ? scaled : 1;
}

// Only an endless wait is resumed after a signal. Resuming a timed one would start its full time
// again, so the caller gets -1 with EINTR.
int pollOne(int fd, short events, int ms, short& revents) {
    pollfd p{fd, events, 0};
    int rc;
    do {
        detail::noteSocketCall(SocketCall::Poll, fd);
        rc = ::poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR && ms < 0);
    revents = p.revents;
    return rc;
}

// Sockets that the core made non-blocking stay in blocking mode in the system, each call made
// non-blocking by MSG_DONTWAIT, so that a wait for bytes can be the receive itself (one system
// call where a poll and a receive took two). The receive time-out of each such socket, in
// milliseconds; 0 for a socket in plain blocking mode. Descriptors past the table keep the
// system's non-blocking mode and wait by poll.
constexpr int kTracked = 16384;
std::atomic<int> g_waitMs[kTracked];

bool tracked(int fd) { return fd >= 0 && fd < kTracked; }
// False past the table, where the descriptor itself carries O_NONBLOCK and needs no flag per call.
bool dontWait(int fd) { return tracked(fd) && g_waitMs[fd].load(std::memory_order_relaxed) > 0; }
int callFlags(int fd, int flags) { return dontWait(fd) ? (flags | MSG_DONTWAIT) : flags; }

bool setFileNonBlocking(int fd, bool on) {
    int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && ::fcntl(fd, F_SETFL, on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK)) == 0;
}

// 1500 ms becomes 1 s and 500000 µs. Zero in both fields means no time-out, so recv then waits
// without limit.
bool setReceiveTimeout(int fd, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

}  // namespace

bool netStartup(int& err) { err = 0; return true; }
bool netCleanup(int& err) { err = 0; return true; }

sock_t sockCreate(int& err) {
    detail::noteSocketCall(SocketCall::Create, kNoSocket);
    int fd = ::socket(PF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        err = wsaFromErrno(errno);
        return kNoSocket;
    }
    // The number may have belonged to an earlier socket; a stale entry would make this one look
    // non-blocking.
    if (tracked(fd)) g_waitMs[fd].store(0, std::memory_order_relaxed);
    return fd;
}

// Address and port are already in network byte order and are stored as they come.
int sockConnect(sock_t s, std::uint32_t ipNet, std::uint16_t portNet, int& err) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = portNet;
    sa.sin_addr.s_addr = ipNet;
    detail::noteSocketCall(SocketCall::Connect, s);
    // A non-blocking connect needs the system's mode; it ends with the wait for the connect.
    const bool async = dontWait(fdOf(s));
    if (async && !setFileNonBlocking(fdOf(s), true)) {
        err = wsaFromErrno(errno);
        return -1;
    }
    if (::connect(fdOf(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        if (async) setFileNonBlocking(fdOf(s), false);
        return 0;
    }
    // Kept at once, because the fcntl calls below may overwrite errno.
    int e = errno;
    // A pending connect is reported as kWouldBlock, not 10036, as Windows Sockets does. In that
    // case O_NONBLOCK stays set until sockWaitConnected.
    err = (e == EINPROGRESS || e == EWOULDBLOCK) ? kWouldBlock : wsaFromErrno(e);
    if (async && err != kWouldBlock) setFileNonBlocking(fdOf(s), false);
    return -1;
}

// Returns 1 when connected, -1 when the wait itself fails, and 0 for both a time-out and a failed
// connect; of these two only the failed connect sets err.
int sockWaitConnected(sock_t s, int seconds, int& err) {
    short rev = 0;
    int ms = seconds < 0 ? -1 : scaledMs(detail::secondsToMs(seconds));
    int rc = pollOne(fdOf(s), POLLOUT, ms, rev);
    if (dontWait(fdOf(s))) {
        const int e = errno;
        setFileNonBlocking(fdOf(s), false);   // back to the mode the calls expect
        errno = e;
    }
    if (rc < 0) {
        err = wsaFromErrno(errno);
        return -1;
    }
    if (rc == 0) return 0;
    // Writable also means refused here; the pending error tells which.
    int soErr = 0;
    socklen_t len = sizeof soErr;
    detail::noteSocketCall(SocketCall::Option, s);
    if (::getsockopt(fdOf(s), SOL_SOCKET, SO_ERROR, &soErr, &len) != 0 || soErr != 0) {
        // When getsockopt itself fails, soErr is still 0 and errno holds the reason.
        err = wsaFromErrno(soErr ? soErr : errno);
        return 0;
    }
    return 1;
}

int sockSend(sock_t s, const void* data, int count, int flags, int& err) {
    detail::noteSocketCall(SocketCall::Send, s);
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE,
    // which by default ends the process.
    ssize_t n = ::send(fdOf(s), data, static_cast<size_t>(count > 0 ? count : 0), callFlags(fdOf(s), flags) | MSG_NOSIGNAL);
    if (n < 0) {
        err = wsaFromErrno(errno);
        return -1;
    }
    if (n == 0 && count == 0) {
        err = kWouldBlock;   // nothing asked, nothing moved: not an end of stream
        return -1;
    }
    return static_cast<int>(n);
}

int sockRecv(sock_t s, void* room, int size, int flags, int& err) {
    // A zero-byte receive would return 0, which callers would take for the end of the stream.
    if (size <= 0) {
        err = kWouldBlock;
        return -1;
    }
    detail::noteSocketCall(SocketCall::Recv, s);
    ssize_t n = ::recv(fdOf(s), room, static_cast<size_t>(size), callFlags(fdOf(s), flags));
    if (n < 0) {
        err = wsaFromErrno(errno);
        return -1;
    }
    return static_cast<int>(n);
}

int sockRecvWait(sock_t s, void* room, int size, int milliseconds, int& err) {
    const int fd = fdOf(s);
    const int ms = scaledMs(milliseconds);
    // The single-call path needs a positive wait and a tracked non-blocking socket. Everything
    // else goes to poll and receive, with the wait passed on unscaled.
    if (s == kNoSocket || size <= 0 || ms <= 0 || !dontWait(fd)) return detail::pollThenRecv(s, room, size, milliseconds, err);
    // A caller asking for a different wait also lands here. At clock scale 1 a fresh entry holds
    // 1000, so a wait of 1000 goes straight to recv, while 200 first resets the option.
    if (g_waitMs[fd].load(std::memory_order_relaxed) != ms) {   // the test clock changed its pace
        detail::noteSocketCall(SocketCall::Option, s);
        if (!setReceiveTimeout(fd, ms)) {
            err = wsaFromErrno(errno);
            return -1;
        }
        // Stored only after the system accepted it, so the table matches the socket.
        g_waitMs[fd].store(ms, std::memory_order_relaxed);
    }
    detail::noteSocketCall(SocketCall::Recv, s);
    ssize_t n = ::recv(fd, room, static_cast<size_t>(size), 0);   // waits up to the receive time-out
    if (n < 0) {
        const int e = errno;
        // An expired time-out shows up as EAGAIN. It and an interruption both mean "nothing yet",
        // whereas a return of 0 means the peer has closed.
        err = (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) ? kWouldBlock : wsaFromErrno(e);
        return -1;
    }
    return static_cast<int>(n);
}

int sockPoll(sock_t s, int kind, int milliseconds, int& err) {
    short events = kind == 0 ? POLLIN : kind == 1 ? POLLOUT : POLLPRI;
    if (s == kNoSocket) {
        err = kNotSocket;
        return -1;
    }
    short rev = 0;
    int rc = pollOne(fdOf(s), events, scaledMs(milliseconds), rev);
    if (rc < 0) {
        // An interrupted timed wait counts as not ready, even if time was left.
        if (errno == EINTR) return 0;
        err = wsaFromErrno(errno);
        return -1;
    }
    if (rc == 0) return 0;
    // poll reports a descriptor that is not open through this flag, not by failing.
    if (rev & POLLNVAL) {
        err = kNotSocket;
        return -1;
    }
    // An error or hang-up makes the socket ready: the following call reports it, as with select.
    if (kind == 2) return (rev & (POLLPRI | POLLERR)) ? 1 : 0;
    return 1;
}

bool sockSetNoDelay(sock_t s, bool on, int& err) {
    int v = on ? 1 : 0;
    detail::noteSocketCall(SocketCall::Option, s);
    if (::setsockopt(fdOf(s), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0) {
        err = wsaFromErrno(errno);
        return false;
    }
    return true;
}

bool sockGetNoDelay(sock_t s) {
    int v = 0;
    socklen_t len = sizeof v;
    detail::noteSocketCall(SocketCall::Option, s);
    return ::getsockopt(fdOf(s), IPPROTO_TCP, TCP_NODELAY, &v, &len) == 0 && v != 0;
}

bool sockSetNonBlocking(sock_t s, bool on, int& err) {
    detail::noteSocketCall(SocketCall::Option, s);
    const int fd = fdOf(s);
    if (!tracked(fd)) {
        if (!setFileNonBlocking(fd, on)) {
            err = wsaFromErrno(errno);
            return false;
        }
        return true;
    }
    // Blocking in the system either way; non-blocking calls ask for it one by one.
    const int ms = on ? scaledMs(1000) : 0;
    if (!setFileNonBlocking(fd, false) || (ms > 0 && !setReceiveTimeout(fd, ms)) || (!on && !setReceiveTimeout(fd, 0))) {
        err = wsaFromErrno(errno);
        return false;
    }
    g_waitMs[fd].store(ms, std::memory_order_relaxed);
    return true;
}

bool sockIsNonBlocking(sock_t s) {
    detail::noteSocketCall(SocketCall::Option, s);
    // The table has to answer here, since the system's flag is normally off for tracked sockets.
    if (tracked(fdOf(s))) return dontWait(fdOf(s));
    int fl = ::fcntl(fdOf(s), F_GETFL);
    return fl >= 0 && (fl & O_NONBLOCK) != 0;
}

bool sockClose(sock_t s, int& err) {
    detail::noteSocketCall(SocketCall::Close, s);
    // Cleared before the close: afterwards another thread may get the same number at once, and its
    // new entry would be wiped.
    if (tracked(fdOf(s))) g_waitMs[fdOf(s)].store(0, std::memory_order_relaxed);
    if (::close(fdOf(s)) != 0) {
        err = wsaFromErrno(errno);
        return false;
    }
    return true;
}

std::uint32_t inetAddr(const char* dotted) {
    in_addr a{};
    if (dotted == nullptr || ::inet_aton(dotted, &a) == 0) return kInaddrNone;
    return a.s_addr;
}

// Failure is reported apart from the address, so no address value has to double as an error mark.
bool inetParse(const char* dotted, std::uint32_t& ipNet) {
    in_addr a{};
    if (dotted == nullptr || ::inet_aton(dotted, &a) == 0) return false;
    ipNet = a.s_addr;
    return true;
}

bool resolveHost(const char* host, std::uint32_t& ipNet, int& err) {
    addrinfo hints{};
    // Limiting the lookup to IPv4 is what makes the sockaddr_in cast below valid. Only the first
    // address found is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(host, nullptr, &hints, &res);
    if (rc != 0 || res == nullptr) {
        err = rc != 0 ? wsaFromGai(rc) : 11001;
        return false;
    }
    ipNet = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(res);
    return true;
}

std::string inetNtoa(std::uint32_t ipNet) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = ipNet;
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

}  // namespace plat
