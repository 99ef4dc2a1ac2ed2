// NC data: custom and P-code macro variables one at a time and as ranges over several PDUs,
// in either value form, and the variable-range information.
#include "harness.h"
#include "telma.h"

// Argument 0 picks one of seven reader calls, and the rest of the head supplies its numbers,
// length and value form. Each case allocates a record of the size it hands to the call or the size
// of the record type, makes the call and frees the block. Return codes are dropped, because a
// refused request is as valid an outcome here as a filled record.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    if (f.arg(1) & 1) f.record().setFlag(core::kFlagMacroForm1);
    if (f.arg(1) & 2) f.record().setFlag(core::kFlagPmacroForm1);
    const short number = f.arg16(2);
    switch (f.arg(0) % 7) {
        case 0: {
            // The mask keeps the length within 0 to 8191, so the conversion to size_t below cannot
            // turn a negative short into a huge allocation.
            const short length = static_cast<short>(f.arg16(4) & 0x1FFF);
            // The sum is formed as int and then narrowed, so a number near the top of short wraps:
            // 32760 + 20 gives -32756, an end before its start.
            const short end = static_cast<short>(number + f.arg(6) % 255);
            auto* rec = reinterpret_cast<TelmaMacroRange*>(fuzz::exactBytes(static_cast<std::size_t>(length)));
            (void)cnc_rdmacror(h, number, end, length, rec);
            std::free(rec);
            break;
        }
        case 1: {
            const short length = static_cast<short>(f.arg(4) % 24);
            auto* rec = reinterpret_cast<TelmaMacro*>(fuzz::exactBytes(static_cast<std::size_t>(length)));
            (void)cnc_rdmacro(h, number, length, rec);
            std::free(rec);
            break;
        }
        case 2: {
            const unsigned short length = static_cast<unsigned short>(f.arg16(4) & 0x3FFF);
            // Going through uint16_t stops a negative number from sign-extending over the upper
            // part: argument 7 = 2 with number -1 gives 0x2FFFF, not -1.
            const long start = (static_cast<long>(f.arg(7)) << 16) | static_cast<std::uint16_t>(number);
            // The low two bits of argument 1 already chose the value forms, so the bits above them
            // scale the span: 0x0D gives 3, and with argument 6 = 10 the end is start + 30.
            const long end = start + f.arg(6) * (f.arg(1) >> 2);
            auto* rec = reinterpret_cast<TelmaPmacroRange*>(fuzz::exactBytes(length));
            (void)cnc_rdpmacror(h, start, end, length, rec);
            std::free(rec);
            break;
        }
        case 3: {
            auto* rec = reinterpret_cast<TelmaPmacro*>(fuzz::exactBytes(sizeof(TelmaPmacro)));
            (void)cnc_rdpmacro(h, (static_cast<long>(f.arg(7)) << 16) | static_cast<std::uint16_t>(number), rec);
            std::free(rec);
            break;
        }
        case 4: {
            auto* rec = reinterpret_cast<TelmaMacroInfo*>(fuzz::exactBytes(sizeof(TelmaMacroInfo)));
            (void)cnc_rdmacroinfo(h, rec);
            std::free(rec);
            break;
        }
        case 5: {
            auto* rec = reinterpret_cast<TelmaPmacroInfo*>(fuzz::exactBytes(sizeof(TelmaPmacroInfo)));
            (void)cnc_rdpmacroinfo(h, rec);
            std::free(rec);
            break;
        }
        default: {
            auto* rec = reinterpret_cast<TelmaPmacroInfo2*>(fuzz::exactBytes(sizeof(TelmaPmacroInfo2)));
            (void)cnc_rdpmacroinfo2(h, rec);
            std::free(rec);
        }
    }
    return 0;
}
