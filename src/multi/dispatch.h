// The one form of every dispatch entry: route by the handle, resolve the name once per
// backend, pass the caller's arguments on unchanged.
#pragma once
#include <atomic>
#include <cstddef>
#include <type_traits>

#include "multi/front.h"
#include "telma.h"

namespace front {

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
    const std::uint32_t index = (h >> 11) & 0xFu;
    auto f = resolved(cache.node[index], r, false, index, name);
    return f ? f(static_cast<unsigned short>(h & 0x7FFu), args...) : r;
}

// The table's letters against the declared types: S short, U unsigned short, W a pointer or
// an integer of at least 32 bits.
template <class T>
constexpr char labelOf() {
    if constexpr (std::is_same_v<T, short>) return 'S';
    else if constexpr (std::is_same_v<T, unsigned short>) return 'U';
    else if constexpr (std::is_pointer_v<T> || (std::is_integral_v<T> && sizeof(T) >= 4)) return 'W';
    else return '?';
}

template <class... T>
constexpr bool labelsMatch(const char* labels) {
    const char got[] = {labelOf<T>()..., '\0'};
    for (std::size_t i = 0; i <= sizeof...(T); ++i)
        if (labels[i] != got[i]) return false;
    return true;
}

}  // namespace front
