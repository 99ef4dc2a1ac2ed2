// Machine state: system software slots and lists, identification, modal data, G-code texts,
// commanded values, operator messages in every layout, names and figures, each into a
// caller record of exactly its stated size.
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

namespace {

// The memory is raw, with no constructor run, so T must be a plain record and the result is
// released with std::free.
template <class T>
T* records(std::size_t n) {
    return reinterpret_cast<T*>(fuzz::exactBytes(sizeof(T) * n));
}

}  // namespace

// Argument 0 modulo 16 picks the reader. The listing cases share one pattern: room for n records,
// count passed in as that room, and the returned count checked against n after a return of 0. The
// single-record cases ignore the result of the call.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    // The 16-bit input is held as a signed short, so negative types reach the calls as well.
    const short type = f.arg16(1);
    // n is 1 to 40 and stays fixed as the allocated room, while count is the copy the calls may
    // change.
    const short n = static_cast<short>(1 + f.arg(3) % 40);
    short count = n;
    // Three of the list calls return this extra word by address. Its value is not looked at.
    unsigned short second = 0;
    switch (f.arg(0) % 16) {
        case 0: {
            // One flag picks both the buffer size and the call, and the two must agree: the short
            // call gets only TELMA_SYSSOFT_SHORT_SIZE bytes behind the same record pointer type.
            const bool longForm = f.arg(1) & 1;
            auto* rec = reinterpret_cast<SystemSoftwareRecord*>(
                fuzz::exactBytes(longForm ? sizeof(SystemSoftwareRecord) : TELMA_SYSSOFT_SHORT_SIZE));
            (void)(longForm ? cnc_rdsyssoft2(h, rec) : cnc_rdsyssoft(h, rec));
            std::free(rec);
            break;
        }
        case 1: {
            auto* items = records<SystemSoftware3Item>(n);
            if (cnc_rdsyssoft3(h, type, &count, &second, items) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(items);
            break;
        }
        case 2: {
            auto* items = records<SystemSoftware3TextItem>(n);
            if (cnc_rdsyssoft3_str(h, type, &count, &second, items) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(items);
            break;
        }
        case 3: {
            auto* items = records<SystemHardwareItem>(n);
            if (cnc_rdsyshard(h, type, &count, items) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(items);
            break;
        }
        case 4: {
            auto* items = records<SystemHardwareTextItem>(n);
            // The cast turns a negative type into a high number, so -1 is passed as 65535.
            if (cnc_rdsyshard_str(h, static_cast<unsigned short>(type), &count, &second, items) == 0)
                FUZZ_CHECK(count >= 0 && count <= n);
            std::free(items);
            break;
        }
        case 5: {
            // None of the three calls in this case is told a size, so each buffer is the full
            // fixed record its call fills.
            auto* id = records<std::uint32_t>(TELMA_CNCID_WORDS);
            (void)cnc_rdcncid(h, id);
            std::free(id);
            auto* cfg = records<ModuleConfigRecord>(1);
            (void)cnc_rdmdlconfig2(h, cfg);
            std::free(cfg);
            auto* mac = records<MacAddressRecord>(1);
            (void)cnc_getmacaddress(h, mac);
            std::free(mac);
            break;
        }
        case 6: {
            // The remainder keeps the sign of type, so the value passed runs from -419 to 419;
            // -421 becomes -1. The buffer is one whole record whatever the third argument is.
            auto* rec = records<ModalRecord>(1);
            (void)cnc_modal(h, static_cast<short>(type % 420), f.arg16(4), rec);
            std::free(rec);
            break;
        }
        case 7: {
            auto* items = records<GCodeItem>(n);
            if (cnc_rdgcode(h, type, 0, &count, items) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(items);
            break;
        }
        case 8: {
            auto* items = records<CommandItem>(n);
            if (cnc_rdcommand(h, type, 0, &count, items) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(items);
            break;
        }
        case 9: {
            // The caller's length in bytes; the buffer is exactly that long.
            const short length = static_cast<short>(f.arg16(4) & 0x7FF);
            // With 0 to 2047 bytes the buffer may be shorter than one OpMsgEntry, so rec only
            // carries the address and must not be read here as a whole record. The type passed on
            // runs from -5 to 5.
            auto* rec = reinterpret_cast<OpMsgEntry*>(fuzz::exactBytes(static_cast<std::size_t>(length)));
            (void)cnc_rdopmsg(h, static_cast<short>(type % 6), length, rec);
            std::free(rec);
            break;
        }
        case 10: {
            // The length is handled as in the case above, but type goes through without being
            // reduced.
            const short length = static_cast<short>(f.arg16(4) & 0x7FF);
            auto* rec = reinterpret_cast<OpMsgEntry2*>(fuzz::exactBytes(static_cast<std::size_t>(length)));
            (void)cnc_rdopmsg2(h, type, length, rec);
            std::free(rec);
            break;
        }
        case 11: {
            // This call is limited by a number of entries and not by bytes, so the buffer is whole
            // records and the count can be checked.
            auto* items = records<OpMsgEntry>(n);
            if (cnc_rdopmsg3(h, type, &count, items) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(items);
            break;
        }
        case 12: {
            auto* line = records<OpMsgLineRecord>(1);
            (void)cnc_rdlnopmsg(h, line);
            std::free(line);
            break;
        }
        case 13: {
            auto* names = records<ExAxisName>(n);
            // Each of the two selectors is 0 or 1 from its own argument, so all four combinations
            // can occur.
            const unsigned short kind = f.arg(5) & 1, form = f.arg(6) & 1;
            if (cnc_exaxisname2(h, kind, form, &count, names) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(names);
            break;
        }
        case 14: {
            auto* names = records<AxisName>(n);
            if (cnc_rdaxisname(h, &count, names) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(names);
            break;
        }
        default: {
            // The call fills two separate arrays and is told no capacity, so both must have
            // TELMA_FIGURE_ITEMS elements. The type it gets runs from -7 to 7.
            auto* a = records<unsigned short>(TELMA_FIGURE_ITEMS);
            auto* b = records<unsigned short>(TELMA_FIGURE_ITEMS);
            unsigned short figures = 0;
            (void)cnc_getfigure(h, static_cast<short>(type % 8), &figures, a, b);
            std::free(a);
            std::free(b);
        }
    }
    return 0;
}
