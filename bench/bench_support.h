// Shared pieces of the benchmarks: the fast benchmark peer in a child process answering from
// precomputed bytes, a minimal raw-socket client, the load figure, and the process setup.
//
// The peer runs in its own process so that the client's CPU time and memory figures are the
// library's alone. Fork happens first thing in main, before any thread exists.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "emulator.h"
#include "fast_peer.h"
#include "telma.h"

namespace bench {

constexpr uint16_t kStatusCmd = 25, kSideCmdA = 225, kSideCmdB = 152;
constexpr uint16_t kReplyVersion = 3;   // the emulator profile's default header version
const std::vector<uint16_t> kStatusWords = {1, 0, 3, 0, 0, 0, 0, 0, 0, 0};
constexpr uint16_t kWordA = 7, kWordB = 9;

inline std::vector<emu::ReqBlock> statusBlocks() {
    std::vector<emu::ReqBlock> b(3);
    b[0].cmd = kStatusCmd;
    b[1].cmd = kSideCmdA;
    b[2].cmd = kSideCmdB;
    return b;
}

// The request PDU the library sends for cnc_statinfo on path 1, built with the emulator's
// own encoder. The peer closes the connection when a status request differs from it, so a
// raw client that sent other bytes than the library would fail loudly.
inline std::vector<uint8_t> statusRequestBody() { return emu::requestBody(statusBlocks()); }
inline std::vector<uint8_t> statusRequestPdu() { return emu::pdu(1, 0x21, 1, statusRequestBody()); }

inline std::vector<uint8_t> statusReplyPdu() {
    std::vector<emu::Resp> r(3);
    emu::Be st;
    for (uint16_t w : kStatusWords) st.u16(w);
    r[0].data = st.b;
    r[1].data = emu::Be().u16(kWordA).b;
    r[2].data = emu::Be().u16(kWordB).b;
    return emu::pdu(kReplyVersion, 0x21, 2, emu::responseBody(r));
}

inline std::string loopbackHost(int i) { return "127.0.0." + std::to_string(i + 1); }

inline bool sendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Reads one whole PDU (10-byte header, then the body it announces) into buf, which keeps its
// room from one call to the next: one receive per burst, as a plain client would.
inline bool readPdu(int fd, std::vector<uint8_t>& buf, size_t& length) {
    if (buf.size() < 10 + 0xFFFF) buf.resize(10 + 0xFFFF);
    size_t got = 0, want = 10;
    while (got < want) {
        ssize_t k = ::recv(fd, buf.data() + got, buf.size() - got, 0);
        if (k <= 0) return false;
        got += static_cast<size_t>(k);
        if (got >= 10) want = 10 + ((size_t(buf[8]) << 8) | buf[9]);
    }
    length = got;
    return got == want;
}

// The first figure of /proc/loadavg: the machine's load beside each figure.
inline double loadAverage() {
    std::ifstream f("/proc/loadavg");
    double l = -1;
    f >> l;
    return l;
}

// The smallest client that can hold a request channel: connect, open channel 2, then one
// send and one read per request.
class RawClient {
public:
    RawClient() = default;
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connect(const std::string& host, uint16_t port) {
        close();
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return false;
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);   // as the library's request socket
        std::vector<uint8_t> open = emu::pdu(1, 0x01, 1, emu::Be().u16(2).b);
        return sendAll(fd_, open.data(), open.size()) && readPdu(fd_, reply_, length_);
    }
    // One request out, its whole reply in.
    bool roundTrip(const std::vector<uint8_t>& request) {
        return sendAll(fd_, request.data(), request.size()) && readPdu(fd_, reply_, length_);
    }
    std::vector<uint8_t> reply() const { return std::vector<uint8_t>(reply_.begin(), reply_.begin() + static_cast<long>(length_)); }
    const uint8_t* replyData() const { return reply_.data(); }
    int fd() const { return fd_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::vector<uint8_t> reply_;
    size_t length_ = 0;
};

// The peer, in a child process that lives until the parent closes its pipe. With a program,
// the peer uploads it on every upload start.
class PeerProcess {
public:
    explicit PeerProcess(int addresses, const std::vector<uint8_t>& program = {}) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            ::_exit(serve(addresses, program, up[1], down[0]));
        }
        ::close(up[1]);
        ::close(down[0]);
        toChild_ = down[1];
        ::fcntl(toChild_, F_SETFD, FD_CLOEXEC);
        uint16_t p = 0;
        if (::read(up[0], &p, sizeof p) != sizeof p) p = 0;
        ::close(up[0]);
        port_ = p;
    }
    ~PeerProcess() {
        ::close(toChild_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    uint16_t port() const { return port_; }
    bool ok() const { return port_ != 0; }

private:
    static int serve(int addresses, const std::vector<uint8_t>& program, int toParent, int fromParent) {
        FastPeer peer(addresses, statusRequestBody(), statusReplyPdu(), program);
        uint16_t p = peer.port();
        if (::write(toParent, &p, sizeof p) != sizeof p) return 1;
        ::close(toParent);
        char b;
        while (::read(fromParent, &b, 1) > 0) {
        }   // until the parent closes its end
        return 0;
    }
    pid_t pid_ = -1;
    int toChild_ = -1;
    uint16_t port_ = 0;
};

// A benchmark that could not run marks the program failed, so that the smoke pass notices.
inline std::atomic<bool>& failed() {
    static std::atomic<bool> f{false};
    return f;
}
template <class State>
void fail(State& state, const std::string& what) {
    failed().store(true);
    state.SkipWithError(what.c_str());
}

// The peer of this run; set in main before the benchmarks.
inline PeerProcess*& theEmu() {
    static PeerProcess* e = nullptr;
    return e;
}
inline uint16_t emuPort() { return theEmu()->port(); }

// The library's settings and log go to a private folder, never to the machine's own.
inline std::string privateSettingsFolder() {
    if (std::getenv("TELMA_REGISTRY") != nullptr) return {};
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/telma-bench-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) return {};
    ::setenv("TELMA_REGISTRY", (dir + "/registry.reg").c_str(), 1);
    ::setenv("TELMA_APPDATA", dir.c_str(), 1);
    ::setenv("TELMA_WINDIR", dir.c_str(), 1);
    return dir;
}

// Memory figures of this process, in kB, from /proc/self/status.
inline long procStatusKb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return -1;
}
// Resets the peak resident size to the current one; false where the kernel does not allow it.
inline bool resetPeakRss() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    return static_cast<bool>(f);
}

// True when a status record holds what the precomputed reply carries.
inline bool statusAsExpected(const StatusRecord& st) {
    if (st.word[0] != kWordA || st.word[1] != kWordB) return false;
    for (size_t i = 0; i < kStatusWords.size(); ++i)
        if (st.word[2 + i] != kStatusWords[i]) return false;
    return true;
}

}  // namespace bench

// main of the call benchmarks: fork the peer off, then run the benchmarks.
#define TELMA_BENCH_MAIN(addresses)                                                  \
    int main(int argc, char** argv) {                                                \
        std::string settings = bench::privateSettingsFolder();                       \
        bench::PeerProcess emu(addresses);                                           \
        if (!emu.ok()) {                                                             \
            std::fprintf(stderr, "the benchmark peer did not start\n");              \
            return 1;                                                                \
        }                                                                            \
        bench::theEmu() = &emu;                                                      \
        benchmark::AddCustomContext("load_at_start", std::to_string(bench::loadAverage())); \
        benchmark::Initialize(&argc, argv);                                          \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;            \
        benchmark::RunSpecifiedBenchmarks();                                         \
        benchmark::Shutdown();                                                       \
        if (!settings.empty()) (void)std::system(("rm -rf '" + settings + "'").c_str()); \
        return bench::failed().load() ? 1 : 0;                                       \
    }
