// Windows Sockets. Error codes are the WSA codes themselves.
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/internal.h"
#include "platform/sys.h"

namespace plat {

namespace {

SOCKET sockOf(sock_t s) { return static_cast<SOCKET>(s); }

// Windows cannot tell whether a socket blocks; the layer remembers what it set.
std::mutex g_nbLock;
std::set<sock_t> g_nonBlocking;

// Shortens a wait by the clock scale. Zero and negative values pass unchanged, since selectOne
// takes them as "do not wait" and "no limit". A positive wait stays at least 1: at scale 100, 50
// ms divides to 0 and becomes 1, not a mere poll.
int scaledMs(int ms) {
    if (ms <= 0) return ms;
    int scaled = static_cast<int>(ms / static_cast<int>(clockScale()));
    return scaled > 0 ? scaled : 1;
}

// One socket in one set; ms < 0 waits without limit. select's result.
int selectOne(sock_t s, int kind, int ms, bool& exceptional) {
    fd_set rd, wr, ex;
    FD_ZERO(&rd);
    FD_ZERO(&wr);
    FD_ZERO(&ex);
    if (kind == 0) FD_SET(sockOf(s), &rd);
    if (kind == 1) FD_SET(sockOf(s), &wr);
    FD_SET(sockOf(s), &ex);   // a failed connect and out-of-band data show here
    // 1500 ms becomes 1 s and 500000 µs. For a negative ms the value is built but not used,
    // because select then gets a null timeout.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    plat::detail::noteSocketCall(SocketCall::Poll, s);
    int rc = ::select(0, &rd, &wr, &ex, ms < 0 ? nullptr : &tv);
    // select leaves in each set just the sockets that are ready, so membership is tested after the
    // call. A timeout or failure reports no exceptional state.
    exceptional = rc > 0 && FD_ISSET(sockOf(s), &ex);
    return rc;
}

// Returns the socket's stored error, or the query's own error if that fails, so nonzero means
// trouble either way. Reading SO_ERROR also clears it; callers must keep the result instead of
// asking twice.
int pendingError(sock_t s) {
    int soErr = 0;
    int len = sizeof soErr;
    if (::getsockopt(sockOf(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len) != 0)
        return WSAGetLastError();
    return soErr;
}

// The dotted forms that inet_aton accepts: a, a.b, a.b.c, a.b.c.d, each part decimal, octal
// (leading 0) or hexadecimal (0x); anything after a blank is ignored.
bool parseDotted(const char* cp, std::uint32_t& out) {
    // Three places are enough: the last number of the address stays in val and is not stored here.
    std::uint32_t parts[3];
    int n = 0;
    std::uint64_t val = 0;
    const char* p = cp;
    for (;;) {
        // Every part must start with a digit, which rejects an empty string, "1..2" and a trailing
        // dot.
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        int base = 10;
        if (*p == '0') {
            ++p;
            base = 8;
            if (*p == 'x' || *p == 'X') {
                base = 16;
                ++p;
            }
        }
        val = 0;
        for (;; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else break;
            // An 8 or 9 in an octal part fails the whole address, so "08" is refused rather than
            // read as 0.
            if (d >= base) return false;
            val = val * static_cast<unsigned>(base) + static_cast<unsigned>(d);
            // Checked after each digit, so val is below 2^32 before the next multiplication and
            // cannot overflow its 64 bits.
            if (val > 0xFFFFFFFFull) return false;
        }
        if (*p != '.') break;
        // A part followed by a dot stands for exactly one byte, and a fourth dot is refused before
        // parts could overrun.
        if (n > 2 || val > 0xFF) return false;
        parts[n++] = static_cast<std::uint32_t>(val);
        ++p;
    }
    if (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) return false;
    std::uint32_t host = static_cast<std::uint32_t>(val);
    // n is the number of dots, and the last number fills all the bytes left over: "10.1" gives
    // 0x0A000001 and "10.1.2" gives 0x0A010002. Hence the limit on val shrinks as n grows.
    switch (n) {
        case 0: break;
        case 1:
            if (val > 0xFFFFFF) return false;
            host |= parts[0] << 24;
            break;
        case 2:
            if (val > 0xFFFF) return false;
            host |= (parts[0] << 24) | (parts[1] << 16);
            break;
        default:
            if (val > 0xFF) return false;
            host |= (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8);
            break;
    }
    // Written only on success; a refused text leaves the caller's value as it was.
    out = htonl(host);
    return true;
}

}  // namespace

bool netStartup(int& err) {
    WSADATA data{};
    // WSAStartup returns its error directly, as WSAGetLastError cannot be relied on before the
    // start succeeds. Each successful start needs its own WSACleanup.
    err = WSAStartup(MAKEWORD(2, 2), &data);
    return err == 0;
}

bool netCleanup(int& err) {
    if (WSACleanup() != 0) {
        err = WSAGetLastError();
        return false;
    }
    err = 0;
    return true;
}

sock_t sockCreate(int& err) {
    plat::detail::noteSocketCall(SocketCall::Create, kNoSocket);
    SOCKET s = ::socket(PF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        err = WSAGetLastError();
        return kNoSocket;
    }
    // Not handed down to programs the application starts.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<sock_t>(s);
}

// Address and port are already in network order and are copied unchanged. On a non-blocking socket
// -1 with WSAEWOULDBLOCK means the connect is still under way, and sockWaitConnected can then
// learn its outcome.
int sockConnect(sock_t s, std::uint32_t ipNet, std::uint16_t portNet, int& err) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = portNet;
    sa.sin_addr.s_addr = ipNet;
    plat::detail::noteSocketCall(SocketCall::Connect, s);
    if (::connect(sockOf(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
    err = WSAGetLastError();
    return -1;
}

// Returns 1 when connected, -1 when select fails, and 0 for both a timeout and a failed connect. A
// timeout leaves err untouched, so a caller must clear err first to tell the two apart.
int sockWaitConnected(sock_t s, int seconds, int& err) {
    bool failed = false;
    int ms = seconds < 0 ? -1 : scaledMs(detail::secondsToMs(seconds));
    int rc = selectOne(s, 1, ms, failed);
    if (rc == SOCKET_ERROR) {
        err = WSAGetLastError();
        return -1;
    }
    if (rc == 0) return 0;
    // A refused connect shows in the exceptional set; its pending error tells why.
    if (int soErr = pendingError(s); failed || soErr != 0) {
        // If the exceptional set fired without a stored error, a refused connection is reported,
        // so err is nonzero here.
        err = soErr ? soErr : WSAECONNREFUSED;
        return 0;
    }
    return 1;
}

int sockSend(sock_t s, const void* data, int count, int flags, int& err) {
    if (count <= 0) {
        err = kWouldBlock;   // nothing asked, nothing moved: not an end of stream
        return -1;
    }
    plat::detail::noteSocketCall(SocketCall::Send, s);
    int n = ::send(sockOf(s), static_cast<const char*>(data), count, flags);
    if (n == SOCKET_ERROR) {
        err = WSAGetLastError();
        return -1;
    }
    // May be less than count; the caller has to send the rest.
    return n;
}

int sockRecv(sock_t s, void* room, int size, int flags, int& err) {
    // recv returns 0 when the peer has closed the stream, so an empty request must not return 0 as
    // well.
    if (size <= 0) {
        err = kWouldBlock;
        return -1;
    }
    plat::detail::noteSocketCall(SocketCall::Recv, s);
    int n = ::recv(sockOf(s), static_cast<char*>(room), size, flags);
    if (n == SOCKET_ERROR) {
        err = WSAGetLastError();
        return -1;
    }
    return n;
}

int sockRecvWait(sock_t s, void* room, int size, int milliseconds, int& err) {
    return detail::pollThenRecv(s, room, size, milliseconds, err);
}

// Kind 0 waits for reading and 1 for writing; any other kind watches just the exceptional set. A
// negative time waits without limit.
int sockPoll(sock_t s, int kind, int milliseconds, int& err) {
    if (s == kNoSocket) {
        err = kNotSocket;
        return -1;
    }
    bool exceptional = false;
    int rc = selectOne(s, kind, scaledMs(milliseconds), exceptional);
    if (rc == SOCKET_ERROR) {
        err = WSAGetLastError();
        return -1;
    }
    // An error makes the socket ready: the following call reports it.
    return rc > 0 ? 1 : 0;
}

bool sockSetNoDelay(sock_t s, bool on, int& err) {
    BOOL v = on ? TRUE : FALSE;
    plat::detail::noteSocketCall(SocketCall::Option, s);
    if (::setsockopt(sockOf(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&v), sizeof v) != 0) {
        err = WSAGetLastError();
        return false;
    }
    return true;
}

// A failed query also gives false, with no error reported.
bool sockGetNoDelay(sock_t s) {
    BOOL v = FALSE;
    int len = sizeof v;
    return ::getsockopt(sockOf(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&v), &len) == 0 && v != FALSE;
}

bool sockSetNonBlocking(sock_t s, bool on, int& err) {
    u_long mode = on ? 1 : 0;
    plat::detail::noteSocketCall(SocketCall::Option, s);
    if (::ioctlsocket(sockOf(s), FIONBIO, &mode) != 0) {
        err = WSAGetLastError();
        return false;
    }
    // Recorded only after the mode change succeeded, so a failed call leaves the remembered state
    // alone.
    std::lock_guard<std::mutex> g(g_nbLock);
    if (on) g_nonBlocking.insert(s);
    else g_nonBlocking.erase(s);
    return true;
}

bool sockIsNonBlocking(sock_t s) {
    std::lock_guard<std::mutex> g(g_nbLock);
    return g_nonBlocking.count(s) != 0;
}

bool sockClose(sock_t s, int& err) {
    {
        // Forgotten before the close: once closed, the same handle value may go to a new socket on
        // another thread, and a later erase would remove that socket's entry.
        std::lock_guard<std::mutex> g(g_nbLock);
        g_nonBlocking.erase(s);
    }
    plat::detail::noteSocketCall(SocketCall::Close, s);
    if (::closesocket(sockOf(s)) != 0) {
        err = WSAGetLastError();
        return false;
    }
    return true;
}

// parseDotted can produce any 32-bit value, so one valid address looks the same as the failure
// value. inetParse keeps the two apart.
std::uint32_t inetAddr(const char* dotted) {
    std::uint32_t a = 0;
    if (dotted == nullptr || !parseDotted(dotted, a)) return kInaddrNone;
    return a;
}

bool inetParse(const char* dotted, std::uint32_t& ipNet) {
    return dotted != nullptr && parseDotted(dotted, ipNet);
}

// Takes the first IPv4 address found and blocks until the lookup ends. err receives getaddrinfo's
// own return code.
bool resolveHost(const char* host, std::uint32_t& ipNet, int& err) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(host, nullptr, &hints, &res);
    if (rc != 0 || res == nullptr) {
        err = rc != 0 ? rc : WSAHOST_NOT_FOUND;
        return false;
    }
    // The address lies inside the result list, so it is copied out before the list is freed.
    ipNet = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(res);
    return true;
}

std::string inetNtoa(std::uint32_t ipNet) {
    // In network order the bytes already lie in memory in the order they are printed, so no swap
    // is needed.
    const auto* b = reinterpret_cast<const unsigned char*>(&ipNet);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return buf;
}

}  // namespace plat
