// The one form of every dispatch entry: route by the handle, resolve the name once per
// backend, pass the caller's arguments on unchanged.
#pragma once
#include <atomic>
#include <cstddef>
#include <type_traits>

#include "multi/front.h"
#include "telma_labels.h"
#include "telma.h"

namespace front {

// Calls the backend function that a handle points to. A handle with bit 15 set uses the network
// slot and is passed on whole; otherwise bits 11 to 14 choose a node slot. Each slot keeps the
// function pointer after its first successful lookup, while a failed lookup leaves it null, so the
// next call tries again.
template <class Fn>
struct ProcCache {
    std::atomic<Fn> net{nullptr};
    std::atomic<Fn> node[32]{};
};

template <class Fn>
Fn resolved(std::atomic<Fn>& slot, short& r, bool network, std::uint32_t index, const char* name) {
    Fn f = slot.load(std::memory_order_acquire);
    if (f) return f;
    void* p = nullptr;
    r = network ? resolveNetProc(name, p) : resolveNodeProc(index, name, p);
    if (r != kOk) {
        if (!network && r == kNotPresent) r = kBadHandle;
        return nullptr;
    }
    if (!p) {
        r = kNoFunction;
        return nullptr;
    }
    f = reinterpret_cast<Fn>(p);
    slot.store(f, std::memory_order_release);
    return f;
}

template <class... A>
short dispatch(ProcCache<short(TELMA_CALL*)(unsigned short, A...)>& cache, const char* name, unsigned short h,
               std::type_identity_t<A>... args) {
    short r = kOk;
    if (h & 0x8000u) {
        if (!netBackendReady()) return kBadHandle;
        auto f = resolved(cache.net, r, true, 0, name);
        return f ? f(h, args...) : r;
    }
    if (!anyNodeBackendReady()) return kBadHandle;
    // Handle 0x1805 gives index 3, and the backend gets 5, its own handle without the node bits.
    const std::uint32_t index = (h >> 11) & 0xFu;
    auto f = resolved(cache.node[index], r, false, index, name);
    return f ? f(static_cast<unsigned short>(h & 0x7FFu), args...) : r;
}

}  // namespace front
