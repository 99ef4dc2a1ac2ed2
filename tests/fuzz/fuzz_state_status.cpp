// Machine state: run status, alarm status, alarm messages of both text widths and alarm
// information in both forms and both widths.
#include "harness.h"
#include "telma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    // Sign-extended so that negative kinds are reachable: 0xFF asks for -1. It is used by the
    // message and information readers alike.
    const short kind = static_cast<short>(static_cast<std::int8_t>(f.arg(1)));
    // Values 5 and 6 both reach the default, so the information reader with its variable length
    // gets two of the seven choices.
    switch (f.arg(0) % 7) {
        case 0:
        // Both status readers fill the same record type, so the selector is tested again at the
        // call to tell them apart.
        case 1: {
            auto* out = reinterpret_cast<StatusRecord*>(fuzz::exactBytes(sizeof(StatusRecord)));
            (void)(f.arg(0) % 7 == 0 ? cnc_statinfo(h, out) : cnc_statinfo2(h, out));
            std::free(out);
            break;
        }
        case 2: {
            auto* out = reinterpret_cast<AlarmStatus*>(fuzz::exactBytes(sizeof(AlarmStatus)));
            (void)cnc_alarm(h, out);
            std::free(out);
            // The second reader stores a bare 32-bit word instead of a record, hence its own
            // four-byte block.
            auto* word = reinterpret_cast<std::uint32_t*>(fuzz::exactBytes(sizeof(std::uint32_t)));
            (void)cnc_alarm2(h, word);
            std::free(word);
            break;
        }
        case 3: {
            const short n = static_cast<short>(1 + f.arg(2) % 40);
            // Goes in as the capacity and comes back as the number of messages read. n is kept
            // apart for the check.
            short number = n;
            auto* rec = reinterpret_cast<AlarmMessageRecord*>(fuzz::exactBytes(sizeof(AlarmMessageRecord) * n));
            if (cnc_rdalmmsg(h, kind, &number, rec) == 0) FUZZ_CHECK(number >= 0 && number <= n);
            std::free(rec);
            break;
        }
        case 4: {
            // Up to 24 records here against 40 for the other text width. The reader must respect
            // whichever capacity it is told.
            const short n = static_cast<short>(1 + f.arg(2) % 24);
            short number = n;
            auto* rec = reinterpret_cast<AlarmMessageRecord2*>(fuzz::exactBytes(sizeof(AlarmMessageRecord2) * n));
            if (cnc_rdalmmsg2(h, kind, &number, rec) == 0) FUZZ_CHECK(number >= 0 && number <= n);
            std::free(rec);
            break;
        }
        default: {
            // The caller's length in bytes, short or long form; the record is exactly that long.
            const short form = static_cast<short>(f.arg(3) & 1);
            // Yields 0 to 2047, including lengths that end in the middle of an entry and the empty
            // record. The mask also keeps the value from being negative before it is widened to
            // size_t.
            const short length = static_cast<short>(f.arg16(4) & 0x7FF);
            auto* rec = reinterpret_cast<AlarmInfoRecord*>(fuzz::exactBytes(static_cast<std::size_t>(length)));
            (void)cnc_rdalminfo(h, form, kind, length, rec);
            std::free(rec);
        }
    }
    return 0;
}
