// Many controllers from one process: open handles spread over 50 loopback addresses, poll
// each once, free them all; the time of each phase and the peak memory it took.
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

// Handles belong to the thread that opened them: all three phases run on this one.
void BM_Scale(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<std::string> hosts;
    for (int i = 0; i < kAddresses; ++i) hosts.push_back(bench::loopbackHost(i));
    std::vector<unsigned short> handles(static_cast<size_t>(count));
    double openMs = 0, pollMs = 0, freeMs = 0;
    double openPeakKb = 0, pollPeakKb = 0, leftKb = 0;
    const bool peakResets = bench::resetPeakRss();
    // The first opening loads the backend and its log; that belongs to no phase.
    {
        unsigned short h = 0;
        if (cnc_allclibhndl3(hosts[0].c_str(), bench::emuPort(), kTimeoutSeconds, &h) != 0)
            return bench::fail(state, "warm-up open");
        cnc_freelibhndl(h);
    }
    for (auto _ : state) {
        // Freed heap goes back first, so that the growth of each phase is seen, and what
        // stays after the frees is what they did not give back.
        ::malloc_trim(0);
        bench::resetPeakRss();
        const long before = bench::procStatusKb("VmRSS");

        auto t = Clock::now();
        for (int i = 0; i < count; ++i) {
            const short r = cnc_allclibhndl3(hosts[static_cast<size_t>(i % kAddresses)].c_str(), bench::emuPort(),
                                             kTimeoutSeconds, &handles[static_cast<size_t>(i)]);
            if (r != 0) return bench::fail(state, "cnc_allclibhndl3: " + std::to_string(r));
        }
        const double open = msSince(t);
        const long afterOpen = bench::procStatusKb("VmHWM");

        bench::resetPeakRss();
        const long beforePoll = bench::procStatusKb("VmRSS");
        t = Clock::now();
        StatusRecord st{};
        for (unsigned short h : handles) {
            const short r = cnc_statinfo(h, &st);
            if (r != 0 || !bench::statusAsExpected(st)) return bench::fail(state, "cnc_statinfo: " + std::to_string(r));
        }
        const double poll = msSince(t);
        const long afterPoll = bench::procStatusKb("VmHWM");

        t = Clock::now();
        for (unsigned short h : handles)
            if (cnc_freelibhndl(h) != 0) return bench::fail(state, "cnc_freelibhndl");
        const double free = msSince(t);
        ::malloc_trim(0);
        const long afterFree = bench::procStatusKb("VmRSS");

        state.SetIterationTime((open + poll + free) / 1000.0);
        openMs += open;
        pollMs += poll;
        freeMs += free;
        openPeakKb += static_cast<double>(afterOpen - before);
        pollPeakKb += static_cast<double>(afterPoll - beforePoll);
        leftKb += static_cast<double>(afterFree - before);
    }
    using C = benchmark::Counter;
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["open_ms"] = openMs / n;
    state.counters["poll_ms"] = pollMs / n;
    state.counters["free_ms"] = freeMs / n;
    state.counters["open_us_per_handle"] = 1000.0 * openMs / n / count;
    state.counters["poll_us_per_handle"] = 1000.0 * pollMs / n / count;
    state.counters["free_us_per_handle"] = 1000.0 * freeMs / n / count;
    // Peak growth of the resident size over the phase (0 where the peak cannot be reset).
    state.counters["open_peak_kB"] = C(peakResets ? openPeakKb / n : 0);
    state.counters["poll_peak_kB"] = C(peakResets ? pollPeakKb / n : 0);
    state.counters["left_after_free_kB"] = C(leftKb / n);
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
}

// The same polling round (one request per handle, the controllers in turn) by raw clients,
// one connection per controller: what the sockets and the emulator take without the library.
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
}

}  // namespace

// 50 handles (one per controller) beside 1000 (20 per controller): the cost per handle
// should not grow with the count.
BENCHMARK(BM_Scale)->Arg(kAddresses)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ScalePollLibrary)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScalePollRawReference)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

TELMA_BENCH_MAIN(kAddresses)
