// Download and upload of a program of several megabytes through the library against the
// emulator, and the same PDUs streamed over a bare loopback connection as the ceiling.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/entry.h"
#include "core/log.h"
#include "emu_socket.h"
#include "emulator.h"
#include "model_programs.h"
#include "telma.h"

namespace {

constexpr size_t kProgramSize = 8u << 20;
constexpr size_t kDownloadChunk = 1280;
constexpr size_t kUploadBody = 1450;

std::vector<uint8_t> program() {
    std::string t = "%\nO9000(BENCH)\n";
    for (int i = 0; t.size() + 16 < kProgramSize; ++i) t += "G01X" + std::to_string(i % 100000) + "Y1.\n";
    t.resize(kProgramSize - 5, '\n');
    t += "M30\n%";
    return std::vector<uint8_t>(t.begin(), t.end());
}

struct Setup {
    emu::Emulator e;
    emu::ProgramsModel store{e};
    std::vector<uint8_t> prog = program();
    unsigned short h = 0;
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
        e.recordTransferData(false);
        emu::TransferPlan plan;
        plan.uploadBody = kUploadBody;
        e.setTransferPlan(plan);
        emu::StoredProgram p = emu::ProgramsModel::parse(prog);
        store.put(p);
        cnc_allclibhndl3(e.host().c_str(), e.port(), 10, &h);
    }
};

Setup& setup() {
    static Setup* s = new Setup;
    return *s;
}

void BM_LibraryDownload(benchmark::State& st) {
    Setup& s = setup();
    for (auto _ : st) {
        if (cnc_dwnstart3(s.h, 0) != 0) return st.SkipWithError("start");
        size_t off = 0;
        while (off < s.prog.size()) {
            long n = static_cast<long>(std::min<size_t>(1u << 20, s.prog.size() - off));
            short rc = cnc_download4(s.h, &n, reinterpret_cast<const char*>(s.prog.data() + off));
            if (rc == 10) continue;
            if (rc != 0) return st.SkipWithError("download");
            off += static_cast<size_t>(n);
        }
        if (cnc_dwnend4(s.h) != 0) return st.SkipWithError("end");   // the emulator has taken everything
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.prog.size()));
}

void BM_LibraryUpload(benchmark::State& st) {
    Setup& s = setup();
    std::vector<char> buf(64 * 1024);
    for (auto _ : st) {
        if (cnc_upstart3(s.h, 0, 9000, 9000) != 0) return st.SkipWithError("start");
        size_t got = 0;
        for (;;) {
            long n = static_cast<long>(buf.size());
            short rc = cnc_upload4(s.h, &n, buf.data());
            if (rc == 10) continue;
            if (rc != 0) break;
            got += static_cast<size_t>(n);
        }
        cnc_upend4(s.h);
        if (got != s.prog.size()) return st.SkipWithError("upload size");
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.prog.size()));
}

// The same PDUs over a bare loopback connection: the writer sends them back to back, the
// reader takes each header and body as the receiving side must.
std::vector<uint8_t> framed(const std::vector<uint8_t>& data, uint8_t type, uint8_t dir, size_t body) {
    std::vector<uint8_t> out;
    for (size_t off = 0; off < data.size(); off += body) {
        size_t n = std::min(body, data.size() - off);
        auto p = emu::pdu(1, type, dir, std::vector<uint8_t>(data.begin() + static_cast<long>(off),
                                                              data.begin() + static_cast<long>(off + n)));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

bool readExactly(emu::net::Handle fd, uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        if (!emu::net::readable(fd, 1000)) return false;
        long r = emu::net::recvSome(fd, p + got, n - got);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

void rawStream(benchmark::State& st, uint8_t type, size_t body, size_t writeSize) {
    Setup& s = setup();
    const std::vector<uint8_t> wire = framed(s.prog, type, 4, body);
    uint16_t port = 0;
    emu::net::Handle l = emu::net::listenOn("127.0.0.1", 0, &port);
    emu::net::Handle w = emu::net::connectTo("127.0.0.1", port);
    emu::net::readable(l, 1000);
    emu::net::Handle r = emu::net::acceptOn(l);
    for (auto _ : st) {
        std::thread writer([&] {
            for (size_t off = 0; off < wire.size(); off += writeSize)
                emu::net::sendAll(w, wire.data() + off, std::min(writeSize, wire.size() - off));
        });
        size_t got = 0;
        uint8_t h[10], b[5000];
        while (got < s.prog.size()) {
            if (!readExactly(r, h, 10)) break;
            size_t n = (size_t(h[8]) << 8) | h[9];
            if (n > sizeof b || !readExactly(r, b, n)) break;
            got += n;
        }
        writer.join();
        if (got != s.prog.size()) return st.SkipWithError("raw size");
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.prog.size()));
    emu::net::closeSock(w);
    emu::net::closeSock(r);
    emu::net::closeSock(l);
}

void BM_RawDownloadPdus(benchmark::State& st) { rawStream(st, 0x12, kDownloadChunk, kDownloadChunk + 10); }
void BM_RawUploadPdus(benchmark::State& st) { rawStream(st, 0x16, kUploadBody, 64 * 1024); }

}  // namespace

BENCHMARK(BM_LibraryDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawDownloadPdus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawUploadPdus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
