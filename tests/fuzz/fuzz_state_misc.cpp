// Machine state: 3D handle groups and pulses, five-axis data, timers, clock, A/D and load
// values, the active offset word maps, restart lists and positions, panel signals, settings
// and names, and the chunked maintenance reads, each into a caller record of exactly its
// stated size.
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

namespace {

// Returns raw storage for n elements of T with no constructor run, to be released with std::free.
// Writing one element too many lands outside the block instead of in slack space.
template <class T>
T* records(std::size_t n) {
    return reinterpret_cast<T*>(fuzz::exactBytes(sizeof(T) * n));
}

// T has to be named at each use because it cannot be deduced from the lambda. The call's return
// code is dropped: a failing reader is an accepted outcome, and what is exercised is how it treats
// a record of sizeof(T) bytes.
template <class T, class Call>
void one(Call call) {
    T* rec = records<T>(1);
    (void)call(rec);
    std::free(rec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    // An input shorter than the fixed head leaves no handle behind, so there is nothing to call.
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    const short a = f.arg16(1);
    const short b = f.arg16(3);
    // Gives 1 to 60 entries, for instance 59 gives 60 and 60 gives 1 again, so the arrays below
    // have at least one element.
    const short n = static_cast<short>(1 + f.arg(5) % 60);
    // In and out: it carries the capacity into the chunked reads and comes back as the number
    // delivered, which is why n keeps the original.
    short count = n;
    // One reader is chosen per input. The numbered cases cover 0 to 22 and the default takes the
    // remaining value, 23.
    switch (f.arg(0) % 24) {
        case 0: one<Handle3dData>([&](Handle3dData* r) { return cnc_rd3dmovrlap(h, r); }); break;
        case 1: one<Handle3dData>([&](Handle3dData* r) { return cnc_rd3dtooltip(h, r); }); break;
        case 2: one<Handle3dPulse>([&](Handle3dPulse* r) { return cnc_rd3dpulse(h, r); }); break;
        case 3: one<Handle3dOffsetChange>([&](Handle3dOffsetChange* r) { return cnc_rd3dofschg(h, r); }); break;
        case 4: one<FiveAxisManualData>([&](FiveAxisManualData* r) { return cnc_rd5axmandt(h, r); }); break;
        case 5: {
            // The caller's length in bytes; the buffer is exactly that long.
            const short length = static_cast<short>(b & 0x1FF);
            auto* rec = reinterpret_cast<FiveAxisOverlap*>(fuzz::exactBytes(static_cast<std::size_t>(length)));
            (void)cnc_rd5axovrlap(h, a, length, rec);
            std::free(rec);
            break;
        }
        case 6: one<TimerRecord>([&](TimerRecord* r) { return cnc_rdtimer(h, a, r); }); break;
        case 7:
            one<ClockRecord>([&](ClockRecord* r) {
                // The part is chosen before the call, inside the lambda, because the record is
                // allocated by the helper. The mask gives 0 or 1 even when a is negative.
                r->part = static_cast<short>(a & 1);
                return cnc_gettimer(h, r);
            });
            break;
        // The remainder keeps the sign of a, so the argument runs from -2 to 2: a = -5 passes -2,
        // and negative choices reach the reader too.
        case 8: one<AdcnvRecord>([&](AdcnvRecord* r) { return cnc_adcnv(h, static_cast<short>(a % 3), b, r); }); break;
        case 9: {
            // The mask limits the length to 0 to 511 whatever the sign of b, so b = -1 gives 511
            // and the conversion to size_t cannot wrap. The reader is told the same number that
            // was allocated.
            const short length = static_cast<short>(b & 0x1FF);
            auto* rec = reinterpret_cast<LoadRecord*>(fuzz::exactBytes(static_cast<std::size_t>(length)));
            (void)cnc_loadtorq(h, a, -1, length, rec);
            std::free(rec);
            break;
        }
        case 10: one<ActiveLengthOffset>([&](ActiveLengthOffset* r) { return cnc_rdlenofs(h, r); }); break;
        case 11: one<ActiveRadiusOffset>([&](ActiveRadiusOffset* r) { return cnc_rdradofs(h, r); }); break;
        case 12: one<Active3dToolOffset>([&](Active3dToolOffset* r) { return cnc_rd3dtofs(h, r); }); break;
        case 13: one<Active3dConversion>([&](Active3dConversion* r) { return cnc_rd3dcdcnv(h, r); }); break;
        case 14: one<ActiveRotation>([&](ActiveRotation* r) { return cnc_rdcdrotate(h, r); }); break;
        case 15: one<ActiveScaling>([&](ActiveScaling* r) { return cnc_rdscaling(h, r); }); break;
        case 16: one<ActiveMirror>([&](ActiveMirror* r) { return cnc_rdmirimage(h, r); }); break;
        case 17: one<ActiveFixedCycle>([&](ActiveFixedCycle* r) { return cnc_rdfixcycle(h, r); }); break;
        case 18: one<RestartInfoRecord>([&](RestartInfoRecord* r) { return cnc_rdprstrinfo(h, r); }); break;
        case 19: one<RestartPositions>([&](RestartPositions* r) { return cnc_rdbrstrinfo(h, r); }); break;
        case 20:
            one<PanelSignals>([&](PanelSignals* r) { return cnc_rdopnlsgnl(h, a, r); });
            one<PanelGeneral>([&](PanelGeneral* r) { return cnc_rdopnlgnrl2(h, a, r); });
            break;
        case 21:
            if (f.arg(6) & 1)
                one<PanelSignalNames>([&](PanelSignalNames* r) { return cnc_rdopnlgsname2(h, a, r); });
            else
                one<PanelSignalNamesShort>([&](PanelSignalNamesShort* r) { return cnc_rdopnlgsname(h, a, r); });
            break;
        case 22: {
            auto* items = records<MaintItem>(static_cast<std::size_t>(n));
            // The count is judged after a return of 0 alone, since a failed call makes no promise
            // here about what it leaves in it.
            if (cnc_rdpm_cncitem(h, a, &count, items) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(items);
            break;
        }
        default: {
            auto* items = records<MaintItemEx>(static_cast<std::size_t>(n));
            if (cnc_rdpm_item(h, a, &count, items) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(items);
        }
    }
    return 0;
}
