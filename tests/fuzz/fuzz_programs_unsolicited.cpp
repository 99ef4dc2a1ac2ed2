// Programs: the parameter blocks of unsolicited messaging read back in both layouts from the
// played controller, and the messages the server publishes, read from a mapping that holds
// the input's bytes (first byte 0xA5).
#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "harness.h"
#include "platform/ipc.h"
#include "platform/sys.h"
#include "telma.h"

namespace {

void readMessages(const std::uint8_t* data, std::size_t size) {
    static const bool named = [] {
        plat::setMappingPrefixForTests("telma-fuzz-" + std::to_string(plat::processId()) + "-");
        return true;
    }();
    (void)named;
    plat::SharedMapping m;
    if (size == 0 || !m.create("Korva Unsolicited Message Server - Message1", size)) return;
    std::memcpy(m.writable(), data, size);
    // Room for the longest item each entry can name, nothing to spare.
    constexpr std::size_t kRoom = 65535;
    std::uint8_t* room[UNSOLICITED_MAX_ITEMS];
    for (auto& r : room) r = fuzz::exactBytes(kRoom);
    auto* m1 = fuzz::exact<UnsolicitedMessage>();
    auto* m2 = fuzz::exact<UnsolicitedMessage2>();
    for (int i = 0; i < UNSOLICITED_MAX_ITEMS; ++i) {
        m1->entries[i].data = room[i];
        m2->entries[i].data = room[i];
    }
    if (cnc_rdunsolicmsg(1, m1) == 0) FUZZ_CHECK(m1->count <= UNSOLICITED_MAX_ITEMS);
    if (cnc_rdunsolicmsg2(1, m2) == 0) FUZZ_CHECK(m2->count <= UNSOLICITED_MAX_ITEMS);
    fuzz::release(m1);
    fuzz::release(m2);
    for (auto& r : room) std::free(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[0] == 0xA5) {
        fuzz::init();
        readMessages(data + 1, size - 1);
        return 0;
    }
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    const unsigned short type = static_cast<unsigned short>(1 + f.arg(0) % 3);
    if (f.arg(1) & 1) {
        auto* out = fuzz::exact<UnsolicitedParams2>();
        if (cnc_rdunsolicprm2(h, type, out) == 0) FUZZ_CHECK(out->itemCount <= UNSOLICITED_MAX_ITEMS);
        fuzz::release(out);
    } else {
        auto* out = fuzz::exact<UnsolicitedParams>();
        if (cnc_rdunsolicprm(h, type, out) == 0) {
            FUZZ_CHECK(out->itemCount >= 0 && out->itemCount <= UNSOLICITED_MAX_ITEMS);
            FUZZ_CHECK(std::memchr(out->address, 0, sizeof out->address) != nullptr);
        }
        fuzz::release(out);
    }
    return 0;
}
