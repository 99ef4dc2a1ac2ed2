// NC data: tool offsets, btofs offsets, work zero and fixture offsets (batched over several
// PDUs), the work shift, the active fixture offset and the information readers.
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

// Argument 0 picks one of ten calls or call groups, fed with a start, an end, a kind and a length
// taken from the head. The range readers, the single work zero reader, the work shift readers and
// the writers share one block of the stated length. The remaining cases allocate records of their
// own type and leave that block untouched. No case returns early, so the shared block is freed
// once after the switch.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    // The byte is read as signed, so small negative starts are tried too: 0xFF becomes -1.
    const short start = static_cast<short>(static_cast<std::int8_t>(f.arg(2)));
    // At most 249 is added to a start of at most 127, so the sum stays well inside short and does
    // not wrap.
    const short end = static_cast<short>(start + f.arg(3) % 250);
    const short kind = static_cast<short>(static_cast<std::int8_t>(f.arg(6)));
    const short length = static_cast<short>(f.arg16(4) & 0x1FFF);
    auto* rec = fuzz::exactBytes(static_cast<std::size_t>(length));
    switch (f.arg(0) % 10) {
        case 0: (void)cnc_rdtofsr(h, start, kind, end, length, reinterpret_cast<TelmaToolOffsetRange*>(rec)); break;
        case 1: (void)cnc_rdbtofsr(h, start, kind, end, length, reinterpret_cast<TelmaBtofsRange*>(rec)); break;
        case 2: (void)cnc_rdzofsr(h, start, kind, end, length, reinterpret_cast<TelmaZeroOffsetRange*>(rec)); break;
        case 3: (void)cnc_rdfixofs(h, start, kind, end, length, reinterpret_cast<TelmaZeroOffsetRange*>(rec)); break;
        case 4: (void)cnc_rdzofs(h, start, kind, length, reinterpret_cast<TelmaZeroOffset*>(rec)); break;
        case 5:
            (void)((f.arg(1) & 1) ? cnc_rdwkcdsfms(h, kind, length, reinterpret_cast<TelmaWorkShift*>(rec))
                                  : cnc_rdwkcdshft(h, kind, length, reinterpret_cast<TelmaWorkShift*>(rec)));
            break;
        case 6: {
            auto* p = fuzz::exact<TelmaActiveFixOffset>();
            (void)cnc_rdactfixofs(h, kind, p);
            fuzz::release(p);
            break;
        }
        // The length passed here is the constant 8, not the one from the input.
        case 7: {
            auto* p = fuzz::exact<TelmaToolOffset>();
            (void)cnc_rdtofs(h, start, kind, 8, p);
            fuzz::release(p);
            break;
        }
        // The three calls run in a row on the same handle, and a failure of one does not keep the
        // next from running.
        case 8: {
            auto* p = fuzz::exact<TelmaToolOffsetInfo>();
            auto* q = fuzz::exact<TelmaBtofsInfo>();
            auto* rg = fuzz::exact<TelmaInputRange>();
            (void)cnc_rdtofsinfo2(h, p);
            (void)cnc_rdbtofsinfo(h, q);
            (void)cnc_zofs_rnge(h, start, kind, rg);
            fuzz::release(rg);
            fuzz::release(q);
            fuzz::release(p);
            break;
        }
        default: {
            // The writers send what the record holds and read the reply's result only.
            if (length >= 8) {
                // The head fields are stored here before the call, which is why lengths below 8
                // are skipped. The tool offset writer gets the same bytes through a cast, so kind
                // sits where this type has its axis.
                auto* r = reinterpret_cast<TelmaZeroOffsetRange*>(rec);
                r->start = start;
                r->axis = kind;
                r->end = end;
                (void)((f.arg(1) & 1) ? cnc_wrzofsr(h, length, r)
                                      : cnc_wrtofsr(h, length, reinterpret_cast<TelmaToolOffsetRange*>(rec)));
            }
        }
    }
    std::free(rec);
    return 0;
}
