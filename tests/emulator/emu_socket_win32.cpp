// Winsock twin of emu_socket_posix.cpp.
#include "emu_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace emu::net {

namespace {
SOCKET sockOf(Handle h) { return static_cast<SOCKET>(h); }

// The emulator may run before (or without) the library's own start-up of the socket layer.
void ensureStarted() {
    static const bool started = [] {
        WSADATA d{};
        return WSAStartup(MAKEWORD(2, 2), &d) == 0;
    }();
    (void)started;
}

bool makeAddr(const std::string& ip, uint16_t port, sockaddr_in& a) {
    a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    return inet_pton(AF_INET, ip.c_str(), &a.sin_addr) == 1;
}

// Connected sockets do not block: sendAll waits for room itself, with a limit, as the POSIX
// twin does with MSG_DONTWAIT; reads follow a readiness wait.
void prepareConnected(SOCKET s) {
    BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    u_long nb = 1;
    ::ioctlsocket(s, FIONBIO, &nb);
}

SOCKET newSocket() {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}
}  // namespace

Handle listenOn(const std::string& ip, uint16_t port, uint16_t* bound) {
    ensureStarted();
    sockaddr_in a;
    if (!makeAddr(ip, port, a)) return kInvalid;
    SOCKET s = newSocket();
    if (s == INVALID_SOCKET) return kInvalid;
    // Exclusive: on Windows SO_REUSEADDR would let another program take over the port.
    BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
        ::closesocket(s);
        return kInvalid;
    }
    int len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    if (bound) *bound = ntohs(a.sin_port);
    return static_cast<Handle>(s);
}

int waitReadable(const std::vector<Handle>& handles, int timeoutMs) {
    if (handles.empty()) {
        Sleep(timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0);
        return -1;
    }
    std::vector<WSAPOLLFD> p(handles.size());
    for (size_t i = 0; i < handles.size(); ++i) p[i] = {sockOf(handles[i]), POLLRDNORM, 0};
    int r = WSAPoll(p.data(), static_cast<ULONG>(p.size()), timeoutMs);
    if (r <= 0) return -1;
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i].revents) return static_cast<int>(i);
    return -1;
}

bool readable(Handle h, int timeoutMs) { return waitReadable({h}, timeoutMs) == 0; }

Handle acceptOn(Handle listener) {
    SOCKET s = ::accept(sockOf(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) return kInvalid;
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    prepareConnected(s);
    return static_cast<Handle>(s);
}

Handle connectTo(const std::string& ip, uint16_t port) {
    ensureStarted();
    sockaddr_in a;
    if (!makeAddr(ip, port, a)) return kInvalid;
    SOCKET s = newSocket();
    if (s == INVALID_SOCKET) return kInvalid;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::closesocket(s);
        return kInvalid;
    }
    prepareConnected(s);
    return static_cast<Handle>(s);
}

long recvSome(Handle h, uint8_t* buf, size_t n) {
    const int want = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
    // The socket does not block; a readiness report without data yet waits for it (5 s at most),
    // so that a caller that saw the socket readable never mistakes this for an error.
    for (int tries = 0;; ++tries) {
        int r = ::recv(sockOf(h), reinterpret_cast<char*>(buf), want, 0);
        if (r != SOCKET_ERROR) return r;
        if (WSAGetLastError() != WSAEWOULDBLOCK || tries >= 50) return -1;
        WSAPOLLFD p{sockOf(h), POLLRDNORM, 0};
        WSAPoll(&p, 1, 100);
    }
}

bool sendAll(Handle h, const uint8_t* p, size_t n) {
    while (n > 0) {
        const int chunk = n > 65536 ? 65536 : static_cast<int>(n);
        int r = ::send(sockOf(h), reinterpret_cast<const char*>(p), chunk, 0);
        if (r == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
            // A peer that stops reading must not hang the emulator's threads for ever.
            WSAPOLLFD w{sockOf(h), POLLWRNORM, 0};
            if (WSAPoll(&w, 1, 5000) <= 0 || (w.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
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
        linger l{1, 0};
        ::setsockopt(sockOf(h), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    }
    ::closesocket(sockOf(h));
}

}  // namespace emu::net
