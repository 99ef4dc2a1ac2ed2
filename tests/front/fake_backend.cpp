// A backend library built from the API entry table: each function records what it received
// and returns its scripted result. FAKE_ROW is the backend row it stands in for.
#include <cstdint>
#include <type_traits>

#include "fake_hub.h"
#include "telma.h"

namespace {
template <class T>
std::uint64_t raw(T v) {
    if constexpr (std::is_pointer_v<T>) return reinterpret_cast<std::uintptr_t>(v);
    else if constexpr (std::is_signed_v<T>) return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
    else return static_cast<std::uint64_t>(v);
}

// A call of one of the library's own API names from inside it: it must stay inside.
short ownCall() { return cnc_statinfo(0x0001, nullptr); }

__attribute__((destructor)) void unload() { hub::unloaded(FAKE_ROW); }
}  // namespace

extern "C" {

#if FAKE_ROW == 13
short TELMA_CALL cnc_allclibhndl3(const char* host, unsigned short port, long timeout, unsigned short* handle) {
    hub::record(FAKE_ROW, "cnc_allclibhndl3", 0, {raw(host), raw(port), raw(timeout), raw(handle)}, host);
    const short r = hub::result(FAKE_ROW, "cnc_allclibhndl3");
    if (r == 0 && handle) *handle = hub::openHandle(FAKE_ROW);
    return r;
}
#else
short TELMA_CALL cnc_allclibhndl2(long node, unsigned short* handle) {
    hub::record(FAKE_ROW, "cnc_allclibhndl2", static_cast<std::uint64_t>(node), {raw(handle)});
    const short r = hub::result(FAKE_ROW, "cnc_allclibhndl2");
    if (r == 0 && handle) *handle = hub::openHandle(FAKE_ROW);
    return r;
}
#endif

#define FAKE_BODY(name, ...)                                         \
    hub::record(FAKE_ROW, #name, h, {__VA_ARGS__});                  \
    hub::maybeBlock(FAKE_ROW, #name);                                \
    if (hub::selfCall(FAKE_ROW, #name)) return ownCall();            \
    return hub::result(FAKE_ROW, #name);

#define TELMA_OPENER(name, net, params)
#define TELMA_E0(n, net, l) \
    short TELMA_CALL n(unsigned short h) { FAKE_BODY(n) }
#define TELMA_E1(n, net, l, t1) \
    short TELMA_CALL n(unsigned short h, t1 a1) { FAKE_BODY(n, raw(a1)) }
#define TELMA_E2(n, net, l, t1, t2) \
    short TELMA_CALL n(unsigned short h, t1 a1, t2 a2) { FAKE_BODY(n, raw(a1), raw(a2)) }
#define TELMA_E3(n, net, l, t1, t2, t3) \
    short TELMA_CALL n(unsigned short h, t1 a1, t2 a2, t3 a3) { FAKE_BODY(n, raw(a1), raw(a2), raw(a3)) }
#define TELMA_E4(n, net, l, t1, t2, t3, t4)                               \
    short TELMA_CALL n(unsigned short h, t1 a1, t2 a2, t3 a3, t4 a4) {     \
        FAKE_BODY(n, raw(a1), raw(a2), raw(a3), raw(a4))                   \
    }
#define TELMA_E5(n, net, l, t1, t2, t3, t4, t5)                                  \
    short TELMA_CALL n(unsigned short h, t1 a1, t2 a2, t3 a3, t4 a4, t5 a5) {     \
        FAKE_BODY(n, raw(a1), raw(a2), raw(a3), raw(a4), raw(a5))                 \
    }
#define TELMA_E6(n, net, l, t1, t2, t3, t4, t5, t6)                                     \
    short TELMA_CALL n(unsigned short h, t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6) {     \
        FAKE_BODY(n, raw(a1), raw(a2), raw(a3), raw(a4), raw(a5), raw(a6))               \
    }
#include "telma_api.def"

}  // extern "C"
