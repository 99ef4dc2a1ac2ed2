// The exported functions of the front: the handle openers and one dispatch entry per table row.
#include <cstdint>

#include "multi/dispatch.h"
#include "platform/library_entry.h"

namespace {
using Allclibhndl2 = decltype(&cnc_allclibhndl2);
using Freelibhndl = decltype(&cnc_freelibhndl);
}  // namespace

extern "C" {

short TELMA_CALL cnc_allclibhndl2(long node, unsigned short* handle) {
    const auto n = static_cast<std::uint32_t>(node);
    if (n > 15) return front::kNotPresent;
    static constinit std::atomic<Allclibhndl2> slots[16]{};
    short r = front::kOk;
    Allclibhndl2 f = front::resolved(slots[n], r, false, n, "cnc_allclibhndl2");
    if (!f) return r == front::kBadHandle ? front::kNotPresent : r;
    r = f(node, handle);
    if (r != front::kOk || handle == nullptr) return r;
    if (*handle >= 0x800) {
        // It would spill into the node bits and could even look like a network handle.
        void* p = nullptr;
        if (front::resolveNodeProc(n, "cnc_freelibhndl", p) == front::kOk && p)
            reinterpret_cast<Freelibhndl>(p)(*handle);
        return front::kBadHandle;
    }
    *handle = static_cast<unsigned short>(*handle | (n << 11));
    return r;
}

short TELMA_CALL cnc_allclibhndl(unsigned short* handle) {
    const short r = cnc_allclibhndl2(0, handle);
    return r == front::kNotPresent ? front::kBadHandle : r;
}

short TELMA_CALL cnc_allclibhndl3(const char* host, unsigned short port, long timeout, unsigned short* handle) {
    front::loadNetBackend();
    void* p = nullptr;
    if (const short r = front::resolveNetProc("cnc_allclibhndl3", p)) return r;
    if (!p) return front::kNoFunction;
    return reinterpret_cast<decltype(&cnc_allclibhndl3)>(p)(host, port, timeout, handle);
}

#define TELMA_ROW(name, exp, frame, labels, params, types, args) TELMA_FRONT_##exp(TELMA_ENTRY(name, labels, params, types, args))
#define TELMA_ENTRY(name, labels, params, types, args)                                   \
    short TELMA_CALL name params {                                                        \
        static_assert(telma::labelsMatch<unsigned short TELMA_STRIP types>("U" labels), #name);       \
        static constinit front::ProcCache<decltype(&name)> cache;                          \
        return front::dispatch(cache, #name, h TELMA_STRIP args);                                      \
    }
#include "telma_rows.h"

}  // extern "C"

// The library's load and unload, called by the platform's entry point. At process exit the
// loader detaches every backend itself where it says so; freeing them from here would only
// run their detach out of its order.
void plat::library::onLoad() { front::processAttach(); }
void plat::library::onThreadEnd(std::uint32_t) {}
void plat::library::onUnload(bool processExit) {
    if (!processExit) front::processDetach();
}
