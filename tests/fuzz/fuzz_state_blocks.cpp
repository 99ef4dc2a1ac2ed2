// Machine state: the memory block (plain and by units), block parameters, EDM memory, SRAM
// information and status, and the simulation snapshot, each into a caller buffer of exactly
// the size its length or count states.
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

// Argument 0 modulo 8 picks the reader. The values a and length are worked out once and shared,
// but the buffer is allocated anew in each case because its size follows that call's own unit:
// bytes, elements, entries or paths.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    const short a = f.arg16(1);
    // The range is 1 to 8192: a masked value of 0 gives 1, and 0x1FFF gives 8192. The buffer is
    // therefore never empty, and the value still fits a short.
    const std::int32_t length = 1 + (f.arg16(3) & 0x1FFF);
    switch (f.arg(0) % 8) {
        case 0: {
            std::uint8_t* buf = fuzz::exactBytes(static_cast<std::size_t>(length));
            (void)cnc_rdcbmem(h, 0, length, buf);
            std::free(buf);
            break;
        }
        case 1: {
            std::uint8_t* buf = fuzz::exactBytes(static_cast<std::size_t>(length));
            (void)cnc_rdcbmem2(h, static_cast<short>(a % 3), 0, length, buf);
            std::free(buf);
            break;
        }
        case 2: {
            // Numbers of one thousand; the buffer is exactly the caller's length.
            short first = static_cast<short>(f.arg(5) % 100), last = static_cast<short>(first + f.arg(6) % 60);
            // length is at most 8192, so the mask does not change it. The separate short is needed
            // because the call takes the length by address and may overwrite it.
            short len = static_cast<short>(length & 0x7FFF);
            std::uint8_t* buf = fuzz::exactBytes(static_cast<std::size_t>(len));
            // The limit is worked out again from length, since len now holds the returned value.
            if (cnc_rdcbprm(h, &first, a, &last, &len, buf) == 0) FUZZ_CHECK(len >= 0 && len <= (length & 0x7FFF));
            std::free(buf);
            break;
        }
        case 3: {
            const unsigned short unit = static_cast<unsigned short>(f.arg(5) % 3);
            std::uint32_t count = static_cast<std::uint32_t>(length);
            // count is in elements, not bytes, and the shift turns it into bytes: units 0, 1 and 2
            // mean 1, 2 and 4 bytes each. A count of 100 with unit 2 needs 400 bytes.
            std::uint8_t* buf = fuzz::exactBytes(static_cast<std::size_t>(length) << unit);
            // The result is compared in elements too, so the limit is length and not the shifted
            // byte size.
            if (cnc_rdedmcram(h, 0, unit, &count, buf) == 0) FUZZ_CHECK(count <= static_cast<std::uint32_t>(length));
            std::free(buf);
            break;
        }
        case 4: {
            std::int32_t info[2];
            (void)cnc_rdfsraminfo(h, a, info);
            break;
        }
        case 5: {
            unsigned short count = static_cast<unsigned short>(1 + f.arg(5) % 120);
            // The call overwrites count, so the number asked for, 1 to 120, is kept here for the
            // check.
            const unsigned short asked = count;
            auto* e = reinterpret_cast<SramStatEntry*>(fuzz::exactBytes(sizeof(SramStatEntry) * count));
            if (cnc_sramstat(h, 0, &count, e) == 0) FUZZ_CHECK(count <= asked);
            std::free(e);
            break;
        }
        case 6: {
            unsigned short count = static_cast<unsigned short>(1 + f.arg(5) % 120);
            const unsigned short asked = count;
            // The steps match the case above, but the entry type differs, so the buffer must be
            // sized from SramStatusEntry.
            auto* e = reinterpret_cast<SramStatusEntry*>(fuzz::exactBytes(sizeof(SramStatusEntry) * count));
            if (cnc_sramstatus(h, 0, &count, e) == 0) FUZZ_CHECK(count <= asked);
            std::free(e);
            break;
        }
        default: {
            // One record is allocated for each of the 1 to 4 paths; the axis argument has no part
            // in the size.
            const short paths = static_cast<short>(1 + f.arg(5) % 4);
            // An odd argument gives -1. An even one gives an odd number from 1 to 119: 10 becomes
            // 11, and 120 wraps round to 1.
            const short axes = static_cast<short>(f.arg(6) & 1 ? -1 : 1 + f.arg(6) % 120);
            auto* r = reinterpret_cast<SimulationRecord*>(fuzz::exactBytes(sizeof(SimulationRecord) * paths));
            (void)cnc_simulation(h, paths, axes, r);
            std::free(r);
        }
    }
    return 0;
}
