// The old transfer forms and lock state over the exchange: the old upload chunk into a record
// of exactly 4 + *length bytes, the lock-state calls of both channels; the DNC diagnosis and
// lock-state answer decoders straight from the bytes after the head.
#include <algorithm>

#include "core/unexported.h"
#include "harness.h"
#include "programs/programs.h"
#include "telma.h"

// Two of the four cases hand the bytes after the head directly to a decoder, and the other two go
// through the handle and the exchange. The upload case has an order to keep: start, chunks until
// one fails or 20 are done, then end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    const std::uint8_t* rest = data + fuzz::FedHandle::kHead;
    const int restSize = static_cast<int>(size - fuzz::FedHandle::kHead);
    switch (f.arg(0) % 4) {
        case 0: {
            // The same bytes are decoded twice, into the short record and then the long one; whole
            // sets both the block size and the decoder's form, and the two must agree.
            for (bool whole : {false, true}) {
                const std::size_t n = whole ? sizeof(TelmaDncDiag2) : sizeof(TelmaDncDiag);
                std::uint8_t* rec = fuzz::exactBytes(n);
                core::RecordWriter out(rec, static_cast<std::int64_t>(n));
                programs::decodeDncDiag(core::BlockReader(rest, restSize), out, whole);
                std::free(rec);
            }
            break;
        }
        case 1: {
            core::PduBuffer pdu;
            // Input beyond kPduMaxBody is cut off so that the copy stays inside the PDU body.
            const int n = std::min(restSize, core::kPduMaxBody);
            std::copy(rest, rest + n, pdu.body());
            pdu.setBodyLength(static_cast<std::uint16_t>(n));
            try {
                (void)programs::lockAnswer(pdu);
            } catch (const core::ErrObj&) {
            }
            break;
        }
        case 2: {
            unsigned char* state = fuzz::exactBytes(4);
            state[0] = f.arg(2);
            state[1] = state[2] = state[3] = 0;
            (void)(f.arg(1) & 1 ? cnc_chgprotbit(h, f.arg(3), state, f.arg(4)) : cnc_getlockstat(h, f.arg(3), state));
            std::free(state);
            // The file lock must be free again after either call, whether it succeeded or failed.
            FUZZ_CHECK(!f.record().fileLock.held());
            break;
        }
        default: {
            if (cnc_upstart(h, static_cast<short>(f.arg16(1))) != 0) return 0;
            for (int i = 0; i < 20; ++i) {
                // Sizes cycle through arguments 3 to 7: argument 3 = 10 gives 256 * 3 = 768, plus
                // argument 2.
                unsigned short length = static_cast<unsigned short>(256 * (1 + f.arg(3 + i % 5) % 8) + f.arg(2));
                const unsigned short asked = length;
                std::uint8_t* rec = fuzz::exactBytes(4u + length);
                const short rc = cnc_cupload(h, reinterpret_cast<TelmaUploadRecord*>(rec), &length);
                std::free(rec);
                FUZZ_CHECK(length <= asked);
                // Codes 0 and 10 go on to the next chunk; another code leaves the loop, and the
                // upload is still ended below.
                if (rc != 0 && rc != 10) break;
            }
            (void)cnc_upend(h);
        }
    }
    return 0;
}
