// Execution state readers over the exchange: the executing text into exactly the caller's
// length, the MDI program into exactly its length, B-axis entries, names, paths, pointers.
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

// Argument 0 modulo 7 picks one group of readers. Where a group makes several calls, they run one
// after the other on the same handle and their results are ignored, so a failure in one does not
// keep the next from running.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    switch (f.arg(0) % 7) {
        case 0: {
            // The mask gives 0 to 2047, so a buffer with no room at all is also tried.
            const unsigned short length = static_cast<unsigned short>(f.arg16(2) & 0x7FF);
            char* text = reinterpret_cast<char*>(fuzz::exactBytes(length));
            // n goes in as the room and comes back as the text length, so length is kept apart for
            // the checks.
            unsigned short n = length, line = 0;
            if (cnc_rdexecprog(h, &n, &line, text) == 0) {
                // The comparison is strict because the terminator needs a byte of its own: with a
                // length of 10, n may be at most 9 and text[9] must be zero. It also has to come
                // first, as the next check reads text[n]. A length of 0 can therefore never pass
                // as a success.
                FUZZ_CHECK(n < length);
                FUZZ_CHECK(text[n] == '\0');
            }
            std::free(text);
            break;
        }
        case 1: {
            // Masking to 0 to 8191 keeps the short positive. A negative value would turn into a
            // huge size in the cast below.
            const short length = static_cast<short>(f.arg16(2) & 0x1FFF);
            char* text = reinterpret_cast<char*>(fuzz::exactBytes(static_cast<std::size_t>(length)));
            short n = length;
            // Unlike the executing text, n may equal length here, so a text that fills the buffer
            // without a terminator is accepted.
            if (cnc_rdmdiprog(h, &n, text) == 0) FUZZ_CHECK(n >= 0 && n <= length);
            std::free(text);
            break;
        }
        case 2: {
            // The call is given no count, so the array has to hold the full TELMA_BAXIS_MAX
            // entries.
            auto* out = reinterpret_cast<TelmaBAxisEntry*>(fuzz::exactBytes(sizeof(TelmaBAxisEntry) * TELMA_BAXIS_MAX));
            (void)cnc_rdbaxis(h, out);
            std::free(out);
            break;
        }
        case 3: {
            auto* name = reinterpret_cast<TelmaExecProgName*>(fuzz::exactBytes(sizeof(TelmaExecProgName)));
            (void)cnc_exeprgname(h, name);
            std::free(name);
            // No length is passed with this buffer, so 256 bytes is the fixed room the call has to
            // keep to.
            char* path = reinterpret_cast<char*>(fuzz::exactBytes(256));
            (void)cnc_exeprgname2(h, path);
            std::free(path);
            break;
        }
        case 4: {
            auto* uv = reinterpret_cast<TelmaUvPointer*>(fuzz::exactBytes(sizeof(TelmaUvPointer)));
            (void)cnc_rduvactpt2(h, uv);
            std::free(uv);
            long a = 0, b = 0, c = 0;
            (void)cnc_rduvactpt(h, &a, &b, &c);
            break;
        }
        case 5: {
            auto* pn = reinterpret_cast<TelmaProgNum*>(fuzz::exactBytes(sizeof(TelmaProgNum)));
            (void)cnc_rdprgnum(h, pn);
            std::free(pn);
            auto* mp = reinterpret_cast<TelmaMdiPointer*>(fuzz::exactBytes(sizeof(TelmaMdiPointer)));
            (void)cnc_rdmdipntr(h, mp);
            std::free(mp);
            auto* seq = reinterpret_cast<TelmaSeqNum*>(fuzz::exactBytes(sizeof(TelmaSeqNum)));
            (void)cnc_rdseqnum(h, seq);
            std::free(seq);
            break;
        }
        default: {
            // Both the block value and the third argument of the call are reduced to 0 or 1 from
            // separate input bytes, which gives four combinations.
            long block = f.arg(3) & 1;
            (void)cnc_wractpt(h, 1, static_cast<short>(f.arg(4) & 1), &block);
            auto* buf = reinterpret_cast<TelmaBufferState*>(fuzz::exactBytes(sizeof(TelmaBufferState)));
            (void)cnc_buff(h, buf);
            std::free(buf);
            // The protection call is told no size for this array, so two words are all it may
            // fill.
            unsigned short state[2];
            (void)cnc_rdprotect(h, 1, "O0001", state);
        }
    }
    return 0;
}
