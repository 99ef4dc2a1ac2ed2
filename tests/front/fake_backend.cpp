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

template <class... T>
void recordCall(const char* name, unsigned short h, T... v) {
    hub::record(FAKE_ROW, name, h, {raw(v)...});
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
    recordCall(#name, h __VA_OPT__(,) __VA_ARGS__);                \
    hub::maybeBlock(FAKE_ROW, #name);                                \
    if (hub::selfCall(FAKE_ROW, #name)) return ownCall();            \
    return hub::result(FAKE_ROW, #name);

#define TELMA_ROW(n, exp, frame, labels, params, types, args) \
    TELMA_FRONT_##exp(short TELMA_CALL n params { FAKE_CALL(n TELMA_STRIP args) })
#define FAKE_CALL(...) FAKE_BODY(__VA_ARGS__)
#include "telma_rows.h"

}  // extern "C"
