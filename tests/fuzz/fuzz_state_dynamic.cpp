// Machine state: dynamic data (nine blocks in one reply) in its three caller layouts, and the
// axis-data protocol of protocol-3 controllers with its 12-byte element adapter.
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

namespace {

// The length dynamic data needs: all axes, or one.
short dynamicLength(int whole, int positionsOff, int axes, std::uint8_t slack) {
    // Each axis takes 16 bytes after the fixed part, and slack adds 0 to 3 bytes so that lengths
    // slightly above the need are tried too. With an offset of 28 and 8 axes, the whole form needs
    // 28 + 128 = 156 bytes and the single form 44; a slack of 6 adds 2.
    return static_cast<short>((whole ? positionsOff + 16 * axes : positionsOff + 16) + slack % 4);
}

}  // namespace

// Cases 0 to 2 share the axis choice made before the switch. Cases 3 and 4 do not use it, and case
// 3 reads the same arguments again with other meanings.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    // The axis count comes from the controller information in the handle's record, so the length
    // for all axes follows the controller being played.
    const int axes = f.record().controllerInfo.maxAxisCount();
    const bool all = (f.arg(1) & 1) != 0;
    // -1 goes with the length for all axes. A single axis is 1 to 40 whatever the controller has,
    // so numbers above its axis count occur as well.
    const short axis = all ? -1 : static_cast<short>(1 + f.arg(2) % 40);
    switch (f.arg(0) % 5) {
        case 0: {
            const short len = dynamicLength(all, 28, axes, f.arg(3));
            // The cast to an unsigned 16-bit value keeps a length above 32767, which is negative
            // as a short, from being widened to a huge allocation.
            auto* rec = reinterpret_cast<DynamicData2*>(fuzz::exactBytes(static_cast<std::uint16_t>(len)));
            (void)cnc_rddynamic2(h, axis, len, rec);
            std::free(rec);
            break;
        }
        case 1: {
            // In this layout the positions start at byte 24, four bytes earlier than in the other
            // two. The offset must match the record type passed to the call.
            const short len = dynamicLength(all, 24, axes, f.arg(3));
            auto* rec = reinterpret_cast<DynamicData*>(fuzz::exactBytes(static_cast<std::uint16_t>(len)));
            (void)cnc_rddynamic(h, axis, len, rec);
            std::free(rec);
            break;
        }
        case 2: {
            const short len = dynamicLength(all, 28, axes, f.arg(3));
            auto* rec = reinterpret_cast<DynamicDataO8*>(fuzz::exactBytes(static_cast<std::uint16_t>(len)));
            (void)cnc_rddynamico8(h, axis, len, rec);
            std::free(rec);
            break;
        }
        case 3: {
            // Class 1..5 (and a refused 0 or 6), one to four kinds, n records per kind.
            const short cls = static_cast<short>(f.arg(1) % 7);
            const short typeCount = static_cast<short>(1 + f.arg(2) % 4);
            // The kinds are placed in a heap array of exactly typeCount elements, so the call has
            // no spare element to read beyond them.
            short* types = reinterpret_cast<short*>(fuzz::exactBytes(sizeof(short) * typeCount));
            // Arguments 4 to 7 supply the kinds, each reduced to 0 to 11. Duplicates are possible.
            for (int t = 0; t < typeCount; ++t) types[t] = static_cast<short>(f.arg(4 + t) % 12);
            const short n = static_cast<short>(1 + f.arg(3) % 40);
            short count = n;
            // The array holds n records for each kind, so 3 kinds with n of 10 need 30. The
            // returned count is per kind and is therefore checked against n, not against the
            // product.
            auto* recs = reinterpret_cast<AxisDataRecord*>(fuzz::exactBytes(sizeof(AxisDataRecord) * typeCount * n));
            if (cnc_rdaxisdata(h, cls, types, typeCount, &count, recs) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(recs);
            std::free(types);
            break;
        }
        default: {
            auto* elem = reinterpret_cast<SpeedElement*>(fuzz::exactBytes(sizeof(SpeedElement)));
            (void)cnc_rdjogdrun(h, 0, elem);
            std::free(elem);
        }
    }
    return 0;
}
