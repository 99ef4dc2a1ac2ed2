// Program upload over first-socket PDUs: start (by numbers, by name, sized), data calls with
// a buffer of exactly the length each asks for, and the end; the upload buffer in between.
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    short rc;
    switch (f.arg(0) % 3) {
        case 0: rc = cnc_upstart3(h, 0, f.arg(1), f.arg(1) + f.arg(2)); break;
        case 1: rc = cnc_upstart4(h, 0, "PROG1"); break;
        default: rc = cnc_upstart3_f(h, static_cast<std::uint16_t>(0x8002 + (f.arg(1) & 1)), "//CNC_MEM/USER/", "P1"); break;
    }
    if (rc != 0) {
        FUZZ_CHECK(!f.record().hasFlag(core::kFlagUploadOpen));
        return 0;
    }
    // At most a few dozen data calls: each returns, ends (-2) or fails.
    for (int i = 0; i < 40; ++i) {
        const long asked = 256 * (1 + (f.arg(3 + i % 5) >> (i % 3)) % 24) + f.arg(2) % 256;
        long length = asked;
        char* buffer = reinterpret_cast<char*>(fuzz::exactBytes(static_cast<std::size_t>(asked)));
        rc = cnc_upload4(h, &length, buffer);
        std::free(buffer);
        if (rc == 0) FUZZ_CHECK(length >= 0 && length <= asked);
        if (rc != 0 && rc != 10) break;
    }
    (void)cnc_upend4(h);
    // The end closes the transfer, unless the connection was lost (the handle is dead then).
    FUZZ_CHECK(!f.record().hasFlag(core::kFlagUploadOpen) || f.record().hasFlag(core::kFlagCircuitLost));
    return 0;
}
