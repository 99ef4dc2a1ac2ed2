// NC data histories: the alarm, operation and operator-message range reads over several
// PDUs, the packed typed records and the 432 walk, the signal readers and the measurement
// history records, each into a caller buffer of exactly the stated size.
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

// Takes a handle fed from the input, derives a range and a byte length from further input bytes,
// and passes them to one of twelve groups of history reads. Range and length are chosen
// independently, so a call often gets a buffer too small or too large for its range and has to
// keep to the stated length. Reads with a record count or a fixed structure allocate their own
// memory.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    const unsigned short first = static_cast<unsigned short>(f.arg(2) % 8);
    // first is 0 to 7 and the span adds 0 to 63, so last is never below first and the range holds
    // 1 to 64 entries.
    unsigned short last = static_cast<unsigned short>(first + f.arg(3) % 64);
    // Lengths run from 0 to 16383, so an empty buffer is among the cases.
    unsigned short length = static_cast<unsigned short>(f.arg16(4) & 0x3FFF);
    auto* buf = fuzz::exactBytes(length);
    switch (f.arg(0) % 12) {
        case 0: (void)cnc_rdalmhistry(h, first, last, length, reinterpret_cast<AlarmHistory*>(buf)); break;
        case 1: (void)cnc_rdalmhistry2(h, first, last, length, reinterpret_cast<AlarmHistory2*>(buf)); break;
        case 2: (void)cnc_rdalmhistry4(h, first, last, length, reinterpret_cast<AlarmHistory4*>(buf)); break;
        case 3: (void)cnc_rdalmhistry5(h, first, last, length, reinterpret_cast<AlarmHistory5*>(buf)); break;
        case 4: (void)cnc_rdophistry(h, first, last, length, reinterpret_cast<OperationHistory*>(buf)); break;
        // last and length go in by pointer here, so the call may change them; nothing after the
        // switch relies on their values.
        case 5: (void)cnc_rdophistry2(h, first, &last, &length, buf); break;
        case 6: (void)cnc_rdophistry4(h, first, &last, &length, buf); break;
        case 7: (void)cnc_msr_rdhis_ohisrec(h, f.arg(6), first, &last, &length, buf); break;
        case 8: (void)cnc_rdomhistry2(h, first, last, length, reinterpret_cast<OperatorMessageHistory2*>(buf)); break;
        case 9: {
            // From 0 to 39 records; the buffer is sized before the call, while count still holds
            // the number asked for.
            unsigned short count = static_cast<unsigned short>(f.arg(3) % 40);
            auto* recs = fuzz::exactBytes(std::size_t(count) * sizeof(OperatorMessageHistoryRecord));
            (void)cnc_rdomhistry(h, first, &count, reinterpret_cast<OperatorMessageHistoryRecord*>(recs));
            std::free(recs);
            // The first call may have changed count, so it is taken from the input again before
            // the second buffer is sized, now 0 to 199 entries.
            count = static_cast<unsigned short>(f.arg(3) % 200);
            recs = fuzz::exactBytes(std::size_t(count) * sizeof(MsrHistoryInfoEntry));
            (void)cnc_msr_rdhis_inf(h, first, &count, reinterpret_cast<MsrHistoryInfoEntry*>(recs));
            std::free(recs);
            break;
        }
        case 10: {
            // These calls take no length, so the structure's own size is the limit they have to
            // respect.
            auto* s = fuzz::exact<HistorySignals>();
            auto* s3 = fuzz::exact<HistorySignals3>();
            (void)cnc_rdhissgnl(h, s);
            (void)cnc_rdhissgnl3(h, s3);
            fuzz::release(s3);
            fuzz::release(s);
            break;
        }
        default: {
            auto* nc = fuzz::exact<MsrNcData>();
            auto* u = fuzz::exact<MsuData>();
            auto* p = fuzz::exact<MsuPmcData>();
            (void)cnc_msr_rdhis_ncdat(h, first, last, nc);
            (void)cnc_msr_rdhis_msudat(h, first, last, u);
            (void)cnc_msr_rdhis_pmc(h, static_cast<short>(first + 1), p);
            fuzz::release(p);
            fuzz::release(u);
            fuzz::release(nc);
        }
    }
    // buf is allocated before the switch even for the cases that do not use it, so it is freed
    // here for every path.
    std::free(buf);
    return 0;
}
