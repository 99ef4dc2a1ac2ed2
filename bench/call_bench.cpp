// The cost of one call: cnc_statinfo through the front library to the fast benchmark peer on
// loopback, beside a raw-socket client that exchanges the same bytes with the same peer; then
// many threads, on one connection and on one connection each, beside raw clients on the same
// peer. Every figure carries the machine's load ("load") when it was taken.
#include <benchmark/benchmark.h>

#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kTimeoutSeconds = 10;
constexpr int kAddresses = 16;

// A handle of the calling thread on that loopback address, checked by one call.
struct LibraryClient {
    unsigned short h = 0;
    bool open = false;
    std::string error;

    explicit LibraryClient(int addr) {
        const std::string host = bench::loopbackHost(addr);
        short r = cnc_allclibhndl3(host.c_str(), bench::emuPort(), kTimeoutSeconds, &h);
        if (r != 0) {
            error = "cnc_allclibhndl3(" + host + "): " + std::to_string(r);
            return;
        }
        open = true;
        StatusRecord st{};
        r = cnc_statinfo(h, &st);
        if (r != 0 || !bench::statusAsExpected(st)) error = "first cnc_statinfo: " + std::to_string(r);
    }
    ~LibraryClient() {
        if (open) cnc_freelibhndl(h);
    }
    bool ok() const { return open && error.empty(); }
};

struct RawSide {
    bench::RawClient c;
    std::vector<uint8_t> request = bench::statusRequestPdu();
    std::string error;

    explicit RawSide(int addr) {
        if (!c.connect(bench::loopbackHost(addr), bench::emuPort())) {
            error = "raw connect";
            return;
        }
        if (!c.roundTrip(request) || c.reply() != bench::statusReplyPdu()) error = "raw first reply differs";
    }
    bool ok() const { return error.empty(); }
};

void BM_Statinfo_Library(benchmark::State& state) {
    LibraryClient lib(0);
    if (!lib.ok()) return bench::fail(state, lib.error);
    StatusRecord st{};
    for (auto _ : state) {
        if (cnc_statinfo(lib.h, &st) != 0) {
            bench::fail(state, "cnc_statinfo failed");
            break;
        }
        benchmark::DoNotOptimize(st);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) state.counters["load"] = bench::loadAverage();
}

void BM_Statinfo_RawSocket(benchmark::State& state) {
    RawSide raw(0);
    if (!raw.ok()) return bench::fail(state, raw.error);
    for (auto _ : state) {
        if (!raw.c.roundTrip(raw.request)) {
            bench::fail(state, "raw round trip failed");
            break;
        }
        benchmark::DoNotOptimize(raw.c.replyData());
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) state.counters["load"] = bench::loadAverage();
}

double medianUs(std::vector<Clock::duration>& v) {
    if (v.empty()) return 0;
    auto mid = v.begin() + static_cast<long>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return std::chrono::duration<double, std::micro>(*mid).count();
}

// Both clients alternate call by call on the same peer, so that drift in the machine's
// load falls on both alike. The counters hold the median of each (robust against the spikes
// of a shared machine) and their ratio.
void BM_CallOverhead(benchmark::State& state) {
    LibraryClient lib(0);
    if (!lib.ok()) return bench::fail(state, lib.error);
    RawSide raw(0);
    if (!raw.ok()) return bench::fail(state, raw.error);
    StatusRecord st{};
    std::vector<Clock::duration> libTimes, rawTimes;
    libTimes.reserve(1 << 16);
    rawTimes.reserve(1 << 16);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const short r = cnc_statinfo(lib.h, &st);
        const auto t1 = Clock::now();
        const bool rawOk = raw.c.roundTrip(raw.request);
        const auto t2 = Clock::now();
        if (r != 0 || !rawOk) {
            bench::fail(state, "a round trip failed");
            break;
        }
        libTimes.push_back(t1 - t0);
        rawTimes.push_back(t2 - t1);
    }
    const double libUs = medianUs(libTimes);
    const double rawUs = medianUs(rawTimes);
    state.counters["library_us"] = libUs;
    state.counters["raw_us"] = rawUs;
    state.counters["added_us"] = libUs - rawUs;
    state.counters["ratio"] = rawUs > 0 ? libUs / rawUs : 0;
    state.counters["load"] = bench::loadAverage();
}

// Each thread holds its own handle; on one connection their requests take turns on it.
void threadsOnLibrary(benchmark::State& state, bool separateConnections) {
    const int addr = separateConnections ? state.thread_index() % kAddresses : 0;
    LibraryClient lib(addr);
    if (!lib.ok()) return bench::fail(state, lib.error);
    StatusRecord st{};
    for (auto _ : state) {
        if (cnc_statinfo(lib.h, &st) != 0) {
            bench::fail(state, "cnc_statinfo failed");
            break;
        }
        benchmark::DoNotOptimize(st);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) state.counters["load"] = bench::loadAverage();
}

void BM_Threads_OneConnection(benchmark::State& state) { threadsOnLibrary(state, false); }
void BM_Threads_ConnectionEach(benchmark::State& state) { threadsOnLibrary(state, true); }

// The ceiling the sockets allow: raw clients, one connection each.
void BM_Threads_RawConnectionEach(benchmark::State& state) {
    RawSide raw(state.thread_index() % kAddresses);
    if (!raw.ok()) return bench::fail(state, raw.error);
    for (auto _ : state) {
        if (!raw.c.roundTrip(raw.request)) {
            bench::fail(state, "raw round trip failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) state.counters["load"] = bench::loadAverage();
}

// What single system calls cost on this machine: a poll that returns at once (as the library's
// check for unclaimed reply bytes before each request does), and the thread-id query (which
// the library makes once per thread, then keeps).
void BM_SystemCall_PollReady(benchmark::State& state) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return bench::fail(state, "socketpair");
    const char b = 0;
    if (::write(sv[1], &b, 1) != 1) return bench::fail(state, "write");
    for (auto _ : state) {
        pollfd p{sv[0], POLLIN, 0};
        benchmark::DoNotOptimize(::poll(&p, 1, 1000));
    }
    ::close(sv[0]);
    ::close(sv[1]);
}

void BM_SystemCall_Gettid(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(::syscall(SYS_gettid));
}

}  // namespace

BENCHMARK(BM_Statinfo_Library)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Statinfo_RawSocket)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallOverhead)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SystemCall_PollReady)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SystemCall_Gettid)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Threads_OneConnection)->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Threads_ConnectionEach)->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Threads_RawConnectionEach)->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

TELMA_BENCH_MAIN(kAddresses)
