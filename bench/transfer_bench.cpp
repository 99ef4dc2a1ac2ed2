// Download and upload of an 8 MiB program through the library against the fast benchmark
// peer, beside a raw client that moves the same PDUs with the same socket options against the
// same peer: the start exchange, the data PDUs of the library's sizes (1,280 data bytes per
// download PDU, one send each; the peer's 1,450-byte upload PDUs, read as they come), and the
// end exchange. Every figure carries the machine's load ("load") when it was taken.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/entry.h"
#include "core/log.h"

namespace {

constexpr size_t kProgramSize = 8u << 20;
constexpr size_t kDownloadChunk = 1280;

std::vector<uint8_t> program() {
    std::string t = "%\nO9000(BENCH)\n";
    for (int i = 0; t.size() + 16 < kProgramSize; ++i) t += "G01X" + std::to_string(i % 100000) + "Y1.\n";
    t.resize(kProgramSize - 5, '\n');
    t += "M30\n%";
    return std::vector<uint8_t>(t.begin(), t.end());
}

const std::vector<uint8_t>& theProgram() {
    static const std::vector<uint8_t> p = program();
    return p;
}

struct Setup {
    unsigned short h = 0;
    bool ok = false;
    Setup() {
        const char* tmp = getenv("TMPDIR");
        static std::string dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/telma-bench-XXXXXX";
        if (mkdtemp(dir.data()) != nullptr) {
            setenv("TELMA_REGISTRY", (dir + "/registry.reg").c_str(), 1);
            setenv("TELMA_APPDATA", dir.c_str(), 1);
            setenv("TELMA_WINDIR", dir.c_str(), 1);
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
            });
        }
        core::processAttach();
        core::logLevel = 0;
        ok = cnc_allclibhndl3("127.0.0.1", bench::emuPort(), 10, &h) == 0;
    }
};

Setup& setup() {
    static Setup* s = new Setup;
    return *s;
}

// One whole download of the program through the library; false when a call failed.
bool libraryDownload(unsigned short h, const std::vector<uint8_t>& prog) {
    if (cnc_dwnstart3(h, 0) != 0) return false;
    size_t off = 0;
    while (off < prog.size()) {
        long n = static_cast<long>(std::min<size_t>(1u << 20, prog.size() - off));
        short rc = cnc_download4(h, &n, reinterpret_cast<const char*>(prog.data() + off));
        if (rc == 10) continue;
        if (rc != 0) return false;
        off += static_cast<size_t>(n);
    }
    return cnc_dwnend4(h) == 0;
}

// One whole upload through the library into buf (the program's size and 64 KiB more), read in
// calls of 64 KiB one behind the other, as the raw client stores what it reads.
bool libraryUpload(unsigned short h, std::vector<char>& buf) {
    if (cnc_upstart3(h, 0, 9000, 9000) != 0) return false;
    size_t got = 0;
    for (;;) {
        long n = static_cast<long>(std::min<size_t>(64 * 1024, buf.size() - got));
        short rc = cnc_upload4(h, &n, buf.data() + got);
        if (rc == 10) continue;
        if (rc != 0) break;
        got += static_cast<size_t>(n);
    }
    cnc_upend4(h);
    return got == theProgram().size();
}

void BM_LibraryDownload(benchmark::State& st) {
    Setup& s = setup();
    if (!s.ok) return bench::fail(st, "open");
    const std::vector<uint8_t>& prog = theProgram();
    for (auto _ : st)
        if (!libraryDownload(s.h, prog)) return bench::fail(st, "download");
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * prog.size()));
    st.counters["load"] = bench::loadAverage();
}

void BM_LibraryUpload(benchmark::State& st) {
    Setup& s = setup();
    if (!s.ok) return bench::fail(st, "open");
    const std::vector<uint8_t>& prog = theProgram();
    std::vector<char> buf(prog.size() + 64 * 1024);
    for (auto _ : st)
        if (!libraryUpload(s.h, buf)) return bench::fail(st, "upload");
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * prog.size()));
    st.counters["load"] = bench::loadAverage();
}

// The raw client on the first socket of its own connection to the same peer.
struct RawTransfer {
    int fd = -1;
    std::vector<uint8_t> in = std::vector<uint8_t>(256 * 1024);
    size_t start = 0, have = 0;
    RawTransfer() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(bench::emuPort());
        a.sin_addr.s_addr = htonl(0x7F000001u);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fd = -1;
        std::vector<uint8_t> open = emu::pdu(1, 0x01, 1, emu::Be().u16(1).b);
        size_t n = 0;
        if (fd < 0 || !bench::sendAll(fd, open.data(), open.size()) || !bench::readPdu(fd, in, n)) fd = -1;
    }
    ~RawTransfer() {
        if (fd >= 0) ::close(fd);
    }
    void noDelay(bool on) {
        int v = on ? 1 : 0;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
    }
    // The next PDU from the stream: its type and body length; the body stays in `in`.
    bool next(uint8_t& type, size_t& len) {
        start += pending_;
        pending_ = 0;
        for (;;) {
            if (have - start >= 10) {
                const size_t need = 10 + ((size_t(in[start + 8]) << 8) | in[start + 9]);
                if (have - start >= need) {
                    type = in[start + 6];
                    len = need - 10;
                    pending_ = need;
                    return true;
                }
            }
            if (start == have) start = have = 0;
            if (in.size() - have < 5000) {
                std::memmove(in.data(), in.data() + start, have - start);
                have -= start;
                start = 0;
            }
            ssize_t k = ::recv(fd, in.data() + have, in.size() - have, 0);
            if (k <= 0) return false;
            have += static_cast<size_t>(k);
        }
    }
    // A request PDU and the reply of its type, as the library's start and end exchanges.
    bool exchange(uint8_t type, const std::vector<uint8_t>& body) {
        noDelay(true);
        auto p = emu::pdu(1, type, 1, body);
        if (!bench::sendAll(fd, p.data(), p.size())) return false;
        noDelay(false);
        uint8_t t = 0;
        size_t len = 0;
        while (next(t, len))
            if (t == type) return true;
        return false;
    }
    size_t pending_ = 0;
};

RawTransfer& raw() {
    static RawTransfer* r = new RawTransfer;
    return *r;
}

// The download's PDUs as the library frames them, each sent with one call.
const std::vector<std::vector<uint8_t>>& downloadPdus() {
    static const std::vector<std::vector<uint8_t>> pdus = [] {
        const std::vector<uint8_t>& prog = theProgram();
        std::vector<std::vector<uint8_t>> v;
        for (size_t off = 0; off < prog.size(); off += kDownloadChunk) {
            const size_t n = std::min(kDownloadChunk, prog.size() - off);
            v.push_back(emu::pdu(1, 0x12, 4,
                                 std::vector<uint8_t>(prog.begin() + static_cast<long>(off),
                                                      prog.begin() + static_cast<long>(off + n))));
        }
        return v;
    }();
    return pdus;
}

bool rawDownload(RawTransfer& r) {
    static const std::vector<uint8_t> startBody(516, 0);
    if (!r.exchange(0x11, startBody)) return false;
    for (const auto& p : downloadPdus())
        if (!bench::sendAll(r.fd, p.data(), p.size())) return false;
    return r.exchange(0x13, {});
}

// One whole upload into out (the program's size and more), stored as it is read.
bool rawUpload(RawTransfer& r, std::vector<uint8_t>& out) {
    static const std::vector<uint8_t> startBody(516, 0);
    static const std::vector<uint8_t> endReply = emu::pdu(1, 0x17, 2, {});
    if (!r.exchange(0x15, startBody)) return false;
    size_t got = 0;
    uint8_t t = 0;
    size_t len = 0;
    while (r.next(t, len) && t == 0x16) {
        if (got + len > out.size()) return false;
        std::memcpy(out.data() + got, r.in.data() + r.start + 10, len);   // into the caller's buffer
        got += len;
    }
    if (t != 0x17 || got != theProgram().size()) return false;
    return bench::sendAll(r.fd, endReply.data(), endReply.size());
}

void BM_RawDownload(benchmark::State& st) {
    RawTransfer& r = raw();
    if (r.fd < 0) return bench::fail(st, "raw connect");
    downloadPdus();
    for (auto _ : st)
        if (!rawDownload(r)) return bench::fail(st, "raw download");
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * theProgram().size()));
    st.counters["load"] = bench::loadAverage();
}

void BM_RawUpload(benchmark::State& st) {
    RawTransfer& r = raw();
    if (r.fd < 0) return bench::fail(st, "raw connect");
    std::vector<uint8_t> out(theProgram().size() + 64 * 1024);
    for (auto _ : st)
        if (!rawUpload(r, out)) return bench::fail(st, "raw upload");
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * theProgram().size()));
    st.counters["load"] = bench::loadAverage();
}

using Clock = std::chrono::steady_clock;

double medianMs(std::vector<Clock::duration>& v) {
    if (v.empty()) return 0;
    auto mid = v.begin() + static_cast<long>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return std::chrono::duration<double, std::milli>(*mid).count();
}

// The library and the raw client take turns, transfer by transfer, on the same peer, so that
// drift in the machine's load falls on both alike: the median of each and the library's share
// of the raw client's rate ("ratio", 1 when equal).
template <class Library, class Raw>
void alternate(benchmark::State& st, Library&& library, Raw&& rawOnce) {
    std::vector<Clock::duration> libTimes, rawTimes;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        const bool a = library();
        const auto t1 = Clock::now();
        const bool b = rawOnce();
        const auto t2 = Clock::now();
        if (!a || !b) return bench::fail(st, a ? "raw transfer" : "library transfer");
        libTimes.push_back(t1 - t0);
        rawTimes.push_back(t2 - t1);
    }
    const double libMs = medianMs(libTimes), rawMs = medianMs(rawTimes);
    st.counters["library_ms"] = libMs;
    st.counters["raw_ms"] = rawMs;
    st.counters["ratio"] = libMs > 0 ? rawMs / libMs : 0;
    st.counters["load"] = bench::loadAverage();
}

void BM_DownloadBesideRaw(benchmark::State& st) {
    Setup& s = setup();
    RawTransfer& r = raw();
    if (!s.ok || r.fd < 0) return bench::fail(st, "open");
    downloadPdus();
    alternate(st, [&] { return libraryDownload(s.h, theProgram()); }, [&] { return rawDownload(r); });
}

void BM_UploadBesideRaw(benchmark::State& st) {
    Setup& s = setup();
    RawTransfer& r = raw();
    if (!s.ok || r.fd < 0) return bench::fail(st, "open");
    std::vector<char> buf(theProgram().size() + 64 * 1024);
    std::vector<uint8_t> out(buf.size());
    alternate(st, [&] { return libraryUpload(s.h, buf); }, [&] { return rawUpload(r, out); });
}

}  // namespace

BENCHMARK(BM_LibraryDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadBesideRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadBesideRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    std::string settings = bench::privateSettingsFolder();
    bench::PeerProcess peer(1, theProgram());
    if (!peer.ok()) {
        std::fprintf(stderr, "the benchmark peer did not start\n");
        return 1;
    }
    bench::theEmu() = &peer;
    benchmark::AddCustomContext("load_at_start", std::to_string(bench::loadAverage()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!settings.empty()) (void)std::system(("rm -rf '" + settings + "'").c_str());
    return bench::failed().load() ? 1 : 0;
}
