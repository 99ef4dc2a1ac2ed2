/*
 * Keeps a table of in-memory streams keyed by socket number and implements the plat socket calls
 * on it. Bytes the core sends pile up in a stream's out, while receives hand out in from position
 * at. With a responder set, sockSend cuts the sent bytes into whole PDUs and has each one answered
 * into in before it returns, so the reply is there for the next receive. An entry appears through
 * sockCreate, or through feed or respond on a number the table lacks, and goes with sockClose. The
 * single mutex g_m guards the table for both namespaces.
 */
#include "memnet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <map>
#include <mutex>
#include <string>

namespace memnet {
namespace {

// Two positions move through the buffers: at never passes the end of in, and answered never passes
// the end of out.
struct Stream {
    std::vector<std::uint8_t> in;
    std::size_t at = 0;
    std::size_t chunk = 0;
    std::vector<std::uint8_t> out;
    bool noDelay = false;
    bool nonBlocking = false;
    Responder responder;
    std::size_t answered = 0;   // bytes of `out` already handed to the responder
};

std::mutex g_m;
std::map<plat::sock_t, Stream> g_streams;
// Only counts up, so a late call on a closed number gets kNotSocket instead of reaching a newer
// stream.
plat::sock_t g_next = 100;
const std::vector<std::uint8_t> g_none;

}  // namespace

// Replaces bytes not yet received, but keeps out, the flags and the responder. An unknown s gets
// an entry here, which openCount then counts.
void feed(plat::sock_t s, const std::uint8_t* data, std::size_t n, std::size_t chunk) {
    std::lock_guard g(g_m);
    Stream& st = g_streams[s];
    st.in.assign(data, data + n);
    st.at = 0;
    st.chunk = chunk;
}

void respond(plat::sock_t s, Responder r) {
    std::lock_guard g(g_m);
    Stream& st = g_streams[s];
    st.responder = std::move(r);
    // Bytes sent earlier are not replayed: with 30 bytes in out, the responder's first PDU is
    // expected to start at byte 30.
    st.answered = st.out.size();
}

// The reference shows the live buffer, so it grows with later sends and ends when the socket is
// closed.
const std::vector<std::uint8_t>& sent(plat::sock_t s) {
    std::lock_guard g(g_m);
    auto it = g_streams.find(s);
    return it == g_streams.end() ? g_none : it->second.out;
}

std::size_t openCount() {
    std::lock_guard g(g_m);
    return g_streams.size();
}

}  // namespace memnet

namespace plat {

using memnet::g_m;
using memnet::g_streams;

bool netStartup(int& err) { err = 0; return true; }
bool netCleanup(int& err) { err = 0; return true; }

sock_t sockCreate(int& err) {
    std::lock_guard g(g_m);
    err = 0;
    sock_t s = memnet::g_next++;
    // The bare lookup inserts an empty stream, and this entry is what makes the number a valid
    // socket for the other calls.
    g_streams[s];
    return s;
}

int sockConnect(sock_t s, std::uint32_t, std::uint16_t, int& err) {
    std::lock_guard g(g_m);
    if (!g_streams.count(s)) { err = kNotSocket; return -1; }
    return 0;
}

int sockWaitConnected(sock_t, int, int& err) { err = 0; return 1; }

int sockSend(sock_t s, const void* data, int count, int, int& err) {
    std::lock_guard g(g_m);
    auto it = g_streams.find(s);
    if (it == g_streams.end() || count < 0) { err = kNotSocket; return -1; }
    const auto* p = static_cast<const std::uint8_t*>(data);
    memnet::Stream& st = it->second;
    st.out.insert(st.out.end(), p, p + count);
    // Whole PDUs (10-byte header, body length in bytes 8-9) go to the responder.
    while (st.responder && st.out.size() - st.answered >= 10) {
        const std::uint8_t* h = st.out.data() + st.answered;
        // Length bytes 01 04 give 260, so the PDU is 270 bytes long. If fewer have been sent, the
        // loop stops and the next send completes it.
        const std::size_t n = 10 + ((std::size_t(h[8]) << 8) | h[9]);
        if (st.out.size() - st.answered < n) break;
        // Unread bytes stay in front of the new reply, so the order holds. The erase and the reset
        // of at belong together, or the next receive would skip bytes.
        if (st.at > 0) {   // drop what was handed out already
            st.in.erase(st.in.begin(), st.in.begin() + static_cast<std::ptrdiff_t>(st.at));
            st.at = 0;
        }
        // Runs with g_m held, and std::mutex is not recursive: a responder that calls feed, sent
        // or a locking plat function would deadlock. h points into out and is good for this call
        // only.
        st.responder(h, n, st.in);
        st.answered += n;
    }
    return count;
}

int sockRecv(sock_t s, void* room, int size, int, int& err);
int sockRecvWait(sock_t s, void* room, int size, int, int& err) { return sockRecv(s, room, size, 0, err); }

int sockRecv(sock_t s, void* room, int size, int, int& err) {
    std::lock_guard g(g_m);
    auto it = g_streams.find(s);
    if (it == g_streams.end() || size < 0) { err = kNotSocket; return -1; }
    memnet::Stream& st = it->second;
    std::size_t left = st.in.size() - st.at;
    std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
    // The smallest limit wins: 10 bytes left, room for 8 and a chunk of 3 give 3.
    if (st.chunk != 0) n = std::min(n, st.chunk);
    if (n > 0) std::memcpy(room, st.in.data() + st.at, n);
    st.at += n;
    return static_cast<int>(n);   // 0 once the feed is used up: the end of the stream
}

int sockPoll(sock_t s, int, int, int& err) {
    std::lock_guard g(g_m);
    if (!g_streams.count(s)) { err = kNotSocket; return -1; }
    return 1;   // data, or the end of the stream: never a wait
}

bool sockSetNoDelay(sock_t s, bool on, int& err) {
    std::lock_guard g(g_m);
    auto it = g_streams.find(s);
    if (it == g_streams.end()) { err = kNotSocket; return false; }
    it->second.noDelay = on;
    return true;
}

bool sockGetNoDelay(sock_t s) {
    std::lock_guard g(g_m);
    auto it = g_streams.find(s);
    return it != g_streams.end() && it->second.noDelay;
}

bool sockSetNonBlocking(sock_t s, bool on, int& err) {
    std::lock_guard g(g_m);
    auto it = g_streams.find(s);
    if (it == g_streams.end()) { err = kNotSocket; return false; }
    it->second.nonBlocking = on;
    return true;
}

bool sockIsNonBlocking(sock_t s) {
    std::lock_guard g(g_m);
    auto it = g_streams.find(s);
    return it != g_streams.end() && it->second.nonBlocking;
}

bool sockClose(sock_t s, int& err) {
    std::lock_guard g(g_m);
    if (g_streams.erase(s) == 0) { err = kNotSocket; return false; }
    return true;
}

std::uint32_t inetAddr(const char* dotted) {
    unsigned a, b, c, d;
    char tail;
    if (dotted == nullptr || std::sscanf(dotted, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 ||
        b > 255 || c > 255 || d > 255)
        return kInaddrNone;
    // Copying the bytes in written order gives network order on any host; inetNtoa reads them back
    // the same way.
    const std::uint8_t bytes[4] = {std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), std::uint8_t(d)};
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// Reports failure apart from the address and then leaves ipNet as it was.
bool inetParse(const char* dotted, std::uint32_t& ipNet) {
    unsigned a, b, c, d;
    char tail;
    if (dotted == nullptr || std::sscanf(dotted, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 ||
        b > 255 || c > 255 || d > 255)
        return false;
    const std::uint8_t bytes[4] = {std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), std::uint8_t(d)};
    std::memcpy(&ipNet, bytes, 4);
    return true;
}

// Every name fails, so a target never depends on a real lookup.
bool resolveHost(const char*, std::uint32_t&, int& err) {
    err = 11001;
    return false;
}

std::string inetNtoa(std::uint32_t ipNet) {
    std::uint8_t b[4];
    std::memcpy(b, &ipNet, 4);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

}  // namespace plat
