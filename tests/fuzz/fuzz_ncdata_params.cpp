// NC data: parameters, settings and diagnosis data one at a time and as ranges (the shared
// range reader over several PDUs), by number lists, and their information tables.
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

// Argument 0 picks the form of access (one item, range, number list or one of two information
// tables), and which picks the data family: parameters, settings or diagnosis. The calls of a
// family take the same arguments, so one buffer setup serves them all within a case. Where a call
// takes its length or count by address, the original value is kept aside and a successful result
// is checked against it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    const short number = f.arg16(2);
    const short axis = static_cast<short>(static_cast<std::int8_t>(f.arg(4)));
    const int which = f.arg(1) % 3;
    switch (f.arg(0) % 5) {
        case 0: {
            // One item: exactly the caller's length.
            const short length = static_cast<short>(f.arg(5) % 300);
            auto* rec = reinterpret_cast<TelmaParam*>(fuzz::exactBytes(static_cast<std::size_t>(length)));
            (void)(which == 0 ? cnc_rdparam(h, number, axis, length, rec)
                   : which == 1 ? cnc_rdset(h, number, axis, length, rec)
                                : cnc_diagnoss(h, number, axis, length, rec));
            std::free(rec);
            break;
        }
        case 1: {
            // The end is at most 63 above the start, but it is narrowed to short, so a start near
            // 32767 can wrap to a negative end.
            short start = number, end = static_cast<short>(number + f.arg(6) % 64);
            const short asked = static_cast<short>(f.arg16(5) & 0x1FFF);
            // length goes in by address and may come back changed, so asked keeps the allocated
            // size for the check below.
            short length = asked;
            auto* recs = reinterpret_cast<TelmaParam*>(fuzz::exactBytes(static_cast<std::size_t>(asked)));
            const short rc = which == 0 ? cnc_rdparar(h, &start, axis, &end, &length, recs)
                             : which == 1 ? cnc_rdsetr(h, &start, axis, &end, &length, recs)
                                          : cnc_diagnosr(h, &start, axis, &end, &length, recs);
            // The returned length is checked on success alone; after an error it carries no
            // promise here.
            if (rc == 0) FUZZ_CHECK(length >= 0 && length <= asked);
            std::free(recs);
            break;
        }
        case 2: {
            const short count = static_cast<short>(f.arg(5) % 12);
            auto* numbers = reinterpret_cast<std::int32_t*>(fuzz::exactBytes(sizeof(std::int32_t) * count));
            // The numbers rise by a fixed step: number 100 with step 5 and count 3 gives 100, 105,
            // 110. A step of 0 repeats one number, and the int arithmetic lets the list pass the
            // range of short without wrapping.
            for (int i = 0; i < count; ++i) numbers[i] = number + i * f.arg(6);
            auto* recs = reinterpret_cast<TelmaParamExt*>(fuzz::exactBytes(sizeof(TelmaParamExt) * count));
            (void)(which == 1 ? cnc_rddiag_ext(h, numbers, count, recs) : cnc_rdparam_ext(h, numbers, count, recs));
            std::free(recs);
            std::free(numbers);
            break;
        }
        case 3: {
            // The table head, then count entries.
            const unsigned short count = static_cast<unsigned short>(1 + f.arg(5) % 200);
            // The record type already holds the first entry, hence count - 1: a count of 3 adds
            // two entries to it. The count is at least 1, so the unsigned subtraction cannot wrap.
            const std::size_t bytes = sizeof(TelmaParaInfo) + sizeof(TelmaParaInfoEntry) * (count - 1u);
            auto* rec = reinterpret_cast<TelmaParaInfo*>(fuzz::exactBytes(bytes));
            (void)(which == 0 ? cnc_rdparainfo(h, number, count, rec)
                   : which == 1 ? cnc_rdsetinfo(h, number, count, rec)
                                : cnc_rddiaginfo(h, number, count, rec));
            std::free(rec);
            break;
        }
        default: {
            const short n = static_cast<short>(1 + f.arg(5) % 100);
            short count = n, prev = 0, next = 0;
            auto* recs = reinterpret_cast<TelmaParaInfo2*>(fuzz::exactBytes(sizeof(TelmaParaInfo2) * n));
            // Bit 0 of argument 6 takes the first reader whatever which says; the family matters
            // when that bit is clear.
            const short rc = (f.arg(6) & 1) ? cnc_rdparainfo3(h, number, &count, &prev, &next, recs)
                             : which == 0  ? cnc_rdparainfo2(h, number, &count, &prev, &next, recs)
                             : which == 1  ? cnc_rdsetinfo2(h, number, &count, &prev, &next, recs)
                                           : cnc_rddiaginfo2(h, number, &count, &prev, &next, recs);
            if (rc == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(recs);
        }
    }
    return 0;
}
