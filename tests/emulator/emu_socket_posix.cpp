/*
 * Implements the emulator's socket interface with POSIX calls on IPv4 stream sockets. A handle is
 * simply the file descriptor, and failures come back as kInvalid, -1 or false instead of
 * exceptions. Sockets are opened close-on-exec, so a program started by the test process does not
 * inherit them and hold connections open. Reads block, so callers that must stay responsive wait
 * with readable() or waitReadable() first; sends do their own waiting with a limit.
 */
#include "emu_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace emu::net {

namespace {
int fdOf(Handle h) { return static_cast<int>(h); }

// Accepts dotted IPv4 text only; inet_pton looks up no host names and returns 1 only on success.
bool makeAddr(const std::string& ip, uint16_t port, sockaddr_in& a) {
    a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    return inet_pton(AF_INET, ip.c_str(), &a.sin_addr) == 1;
}
}  // namespace

Handle listenOn(const std::string& ip, uint16_t port, uint16_t* bound) {
    sockaddr_in a;
    if (!makeAddr(ip, port, a)) return kInvalid;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kInvalid;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return kInvalid;
    }
    // With port 0 the system picks the port at bind time, so the real number has to be read back.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (bound) *bound = ntohs(a.sin_port);
    return fd;
}

// When several handles are ready, the one earliest in the list wins. An interrupted poll also
// returns -1, like a time-out.
int waitReadable(const std::vector<Handle>& handles, int timeoutMs) {
    std::vector<pollfd> p(handles.size());
    for (size_t i = 0; i < handles.size(); ++i) p[i] = {fdOf(handles[i]), POLLIN, 0};
    int r = ::poll(p.data(), p.size(), timeoutMs);
    if (r <= 0) return -1;
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i].revents) return static_cast<int>(i);
    return -1;
}

bool readable(Handle h, int timeoutMs) { return waitReadable({h}, timeoutMs) == 0; }

Handle acceptOn(Handle listener) {
    int fd = ::accept4(fdOf(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return kInvalid;
    // Without this, small writes could be held back and merged, and bytes sent one by one would
    // not arrive one by one.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

Handle connectTo(const std::string& ip, uint16_t port) {
    sockaddr_in a;
    if (!makeAddr(ip, port, a)) return kInvalid;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kInvalid;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return kInvalid;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

long recvSome(Handle h, uint8_t* buf, size_t n) {
    for (;;) {
        ssize_t r = ::recv(fdOf(h), buf, n, 0);
        if (r < 0 && errno == EINTR) continue;
        return static_cast<long>(r);
    }
}

bool sendAll(Handle h, const uint8_t* p, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        ssize_t r = ::send(fdOf(h), p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A peer that stops reading must not hang the emulator's threads for ever.
            pollfd w{fdOf(h), POLLOUT, 0};
            if (::poll(&w, 1, 5000) <= 0) return false;
            continue;
        }
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void closeSock(Handle h, bool reset) {
    if (h == kInvalid) return;
    if (reset) {
        // Lingering for zero seconds makes close() drop unsent data and send a reset.
        linger l{1, 0};
        ::setsockopt(fdOf(h), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(fdOf(h));
}

}  // namespace emu::net
