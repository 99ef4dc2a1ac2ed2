// NC data: macro variables as doubles (batched), with their fields, by name, the real-time
// macro variables and the writers' reply counts.
#include <vector>

#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

// Builds a handle fed from the fuzz input, lets bytes of that input choose one of six groups of
// macro variable calls and their arguments, and runs the call on a buffer sized to the requested
// count. Afterwards the returned count must lie between 0 and the count asked for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    // Byte 7 supplies a signed high part, so negative numbers occur: 0xFF with a low word of
    // 0xFFFF gives -1.
    const long first = (static_cast<long>(static_cast<std::int8_t>(f.arg(7))) << 16) | static_cast<std::uint16_t>(f.arg16(2));
    // Between 1 and 1024 values; the untouched copy is kept because the calls may change count.
    const long wanted = 1 + (f.arg16(4) & 0x3FF);
    long count = wanted;
    auto* values = reinterpret_cast<double*>(fuzz::exactBytes(sizeof(double) * static_cast<std::size_t>(wanted)));
    // The write calls read this array, so it needs defined contents.
    for (long i = 0; i < wanted; ++i) values[i] = static_cast<double>(i);
    switch (f.arg(0) % 6) {
        case 0: (void)cnc_rdmacror2(h, first, &count, values); break;
        case 1: (void)cnc_rdpmacror2(h, first, &count, f.arg(6) % 4, values); break;
        case 2: (void)((f.arg(1) & 1) ? cnc_rdrtmrvars(h, first, &count, values) : cnc_rdrtmrvar(h, first, &count, values)); break;
        case 3:
            (void)((f.arg(1) & 1) ? cnc_wrmacror2(h, first, &count, values) : cnc_wrrtmrvars(h, first, &count, values));
            break;
        case 4: {
            // These records differ in size from a double, so they get their own allocation for the
            // same count.
            auto* recs = reinterpret_cast<TelmaMacroDoubleField*>(
                fuzz::exactBytes(sizeof(TelmaMacroDoubleField) * static_cast<std::size_t>(wanted)));
            (void)cnc_rdmacror3(h, first, &count, recs);
            std::free(recs);
            break;
        }
        default: {
            long number = 0;
            short sub = 0;
            const char name[] = "NAME";
            (void)cnc_rdmacronum(h, name, first, &number, &sub);
        }
    }
    FUZZ_CHECK(count >= 0 && count <= wanted);
    std::free(values);
    return 0;
}
