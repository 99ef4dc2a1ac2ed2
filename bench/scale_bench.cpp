// Many controllers from one process: handles spread over 50 loopback addresses of the fast
// benchmark peer, polled once each and freed. The first 50 handles open (and at the end
// close) one connection each; the rest share those connections, so the cost per connection
// and the cost per handle are measured apart, for several handle counts.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kTimeoutSeconds = 10;
constexpr int kAddresses = 50;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
double usSince(Clock::time_point t) { return std::chrono::duration<double, std::micro>(Clock::now() - t).count(); }

// Handles belong to the thread that opened them: all phases run on this one.
void BM_Scale(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int extra = count - kAddresses;   // handles on connections that are open already
    std::vector<std::string> hosts;
    for (int i = 0; i < kAddresses; ++i) hosts.push_back(bench::loopbackHost(i));
    std::vector<unsigned short> handles(static_cast<size_t>(count));
    // The first opening loads the backend and its log; that belongs to no phase.
    {
        unsigned short h = 0;
        if (cnc_allclibhndl3(hosts[0].c_str(), bench::emuPort(), kTimeoutSeconds, &h) != 0)
            return bench::fail(state, "warm-up open");
        cnc_freelibhndl(h);
    }
    double openConnUs = 0, openHandleUs = 0, pollUs = 0, freeHandleUs = 0, freeConnUs = 0;
    double connKb = 0, handleKb = 0, leftKb = 0;
    auto openRange = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (cnc_allclibhndl3(hosts[static_cast<size_t>(i % kAddresses)].c_str(), bench::emuPort(), kTimeoutSeconds,
                                 &handles[static_cast<size_t>(i)]) != 0)
                return false;
        return true;
    };
    for (auto _ : state) {
        // Freed heap goes back first, so that the growth of each phase is seen.
        ::malloc_trim(0);
        const long before = bench::procStatusKb("VmRSS");
        auto t = Clock::now();
        if (!openRange(0, kAddresses)) return bench::fail(state, "cnc_allclibhndl3 (connections)");
        const double oc = usSince(t);
        const long afterConns = bench::procStatusKb("VmRSS");
        t = Clock::now();
        if (!openRange(kAddresses, count)) return bench::fail(state, "cnc_allclibhndl3 (handles)");
        const double oh = usSince(t);
        const long afterHandles = bench::procStatusKb("VmRSS");

        t = Clock::now();
        StatusRecord st{};
        for (unsigned short h : handles) {
            const short r = cnc_statinfo(h, &st);
            if (r != 0 || !bench::statusAsExpected(st)) return bench::fail(state, "cnc_statinfo: " + std::to_string(r));
        }
        const double po = usSince(t);

        // The shared handles go first; the last handle of each connection closes it.
        t = Clock::now();
        for (int i = count - 1; i >= kAddresses; --i)
            if (cnc_freelibhndl(handles[static_cast<size_t>(i)]) != 0) return bench::fail(state, "cnc_freelibhndl");
        const double fh = usSince(t);
        t = Clock::now();
        for (int i = 0; i < kAddresses; ++i)
            if (cnc_freelibhndl(handles[static_cast<size_t>(i)]) != 0) return bench::fail(state, "cnc_freelibhndl");
        const double fc = usSince(t);
        ::malloc_trim(0);
        const long afterFree = bench::procStatusKb("VmRSS");

        state.SetIterationTime((oc + oh + po + fh + fc) / 1e6);
        openConnUs += oc / kAddresses;
        openHandleUs += extra > 0 ? oh / extra : 0;
        pollUs += po / count;
        freeHandleUs += extra > 0 ? fh / extra : 0;
        freeConnUs += fc / kAddresses;
        connKb += static_cast<double>(afterConns - before) / kAddresses;
        handleKb += extra > 0 ? static_cast<double>(afterHandles - afterConns) / extra : 0;
        leftKb += static_cast<double>(afterFree - before);
    }
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["open_conn_us"] = openConnUs / n;       // a connection with its first handle
    state.counters["open_handle_us"] = openHandleUs / n;   // a handle on an open connection
    state.counters["poll_us_per_handle"] = pollUs / n;
    state.counters["free_handle_us"] = freeHandleUs / n;   // a handle that is not the last of its connection
    state.counters["free_conn_us"] = freeConnUs / n;       // the last handle: the two close exchanges
    state.counters["conn_kB"] = connKb / n;                // resident growth per connection with its first handle
    state.counters["handle_kB"] = handleKb / n;            // ... per further handle
    state.counters["left_after_free_kB"] = leftKb / n;
    state.counters["load"] = bench::loadAverage();
}

// The polling round alone, repeated on handles opened once: one iteration polls every handle.
void BM_ScalePollLibrary(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<unsigned short> handles;
    for (int i = 0; i < count; ++i) {
        unsigned short h = 0;
        const std::string host = bench::loopbackHost(i % kAddresses);
        if (cnc_allclibhndl3(host.c_str(), bench::emuPort(), kTimeoutSeconds, &h) != 0) {
            for (unsigned short o : handles) cnc_freelibhndl(o);
            return bench::fail(state, "cnc_allclibhndl3");
        }
        handles.push_back(h);
    }
    StatusRecord st{};
    double pollMs = 0;
    for (auto _ : state) {
        const auto t = Clock::now();
        for (unsigned short h : handles)
            if (cnc_statinfo(h, &st) != 0) {
                state.SkipWithError("cnc_statinfo");
                bench::failed().store(true);
                break;
            }
        pollMs += msSince(t);
    }
    for (unsigned short h : handles) cnc_freelibhndl(h);
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["poll_ms"] = pollMs / n;
    state.counters["poll_us_per_handle"] = 1000.0 * pollMs / n / count;
    state.counters["load"] = bench::loadAverage();
}

// The same polling round (one request per handle, the controllers in turn) by raw clients,
// one connection per controller: what the sockets and the peer take without the library.
void BM_ScalePollRawReference(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<bench::RawClient> clients(kAddresses);
    const std::vector<uint8_t> request = bench::statusRequestPdu();
    for (int i = 0; i < kAddresses; ++i)
        if (!clients[static_cast<size_t>(i)].connect(bench::loopbackHost(i), bench::emuPort()))
            return bench::fail(state, "raw connect");
    double pollMs = 0;
    for (auto _ : state) {
        const auto t = Clock::now();
        for (int i = 0; i < count; ++i)
            if (!clients[static_cast<size_t>(i % kAddresses)].roundTrip(request)) return bench::fail(state, "raw");
        pollMs += msSince(t);
    }
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["poll_ms"] = pollMs / n;
    state.counters["poll_us_per_handle"] = 1000.0 * pollMs / n / count;
    state.counters["load"] = bench::loadAverage();
}

}  // namespace

// 50 handles (one per controller) up to 1000 (20 per controller): the cost per handle should
// not grow with the count.
BENCHMARK(BM_Scale)->Arg(kAddresses)->Arg(200)->Arg(500)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ScalePollLibrary)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScalePollRawReference)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

TELMA_BENCH_MAIN(kAddresses)
