// Program directory walks (batched, several PDUs) and the punch-format text directory over
// the exchange; the entry, program information and processing time decoders straight from
// the bytes after the head.
#include <algorithm>
#include <utility>

#include "core/unexported.h"
#include "harness.h"
#include "programs/programs.h"
#include "telma.h"

namespace {

// The decoder's caller record: a heap buffer of exactly its size.
template <class Decode>
void onExactRecord(std::size_t size, Decode&& decode) {
    // The buffer is freed only after decode returns, so decode must not keep the writer or a
    // pointer into the record. A size of 0 can occur, since the program information case asks for
    // 0 to 71 bytes.
    std::uint8_t* rec = fuzz::exactBytes(size);
    core::RecordWriter out(rec, static_cast<std::int64_t>(size));
    decode(out);
    std::free(rec);
}

}  // namespace

// Argument 0 modulo 8 picks the path. Cases 0 to 4 call the library through the handle, while
// cases 5, 6 and the default pass the input bytes directly to a decoder and make no call on the
// handle.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    const short type = static_cast<short>(f.arg(1) % 4);
    // The range is 1 to 64, so there is room for at least one entry: an argument of 64 gives 1,
    // and 63 gives 64. n keeps the allocated room, while count is handed over by address and may
    // come back changed.
    const short n = static_cast<short>(1 + f.arg(2) % 64);
    short count = n;
    long start = f.arg16(4);
    const core::BlockReader reply(data + fuzz::FedHandle::kHead, static_cast<int>(size - fuzz::FedHandle::kHead));
    switch (f.arg(0) % 8) {
        case 0: {
            auto* out = reinterpret_cast<TelmaProgDir2*>(fuzz::exactBytes(sizeof(TelmaProgDir2) * n));
            // The returned count is compared with n because count itself has been overwritten by
            // then. It is checked only on a return of 0.
            if (cnc_rdprogdir2o8(h, type, &start, &count, out) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(out);
            break;
        }
        case 1: {
            // This call takes its start as a short by address, so it needs a variable of that type
            // instead of the shared long.
            short s = static_cast<short>(start);
            auto* out = reinterpret_cast<TelmaProgDir2*>(fuzz::exactBytes(sizeof(TelmaProgDir2) * n));
            if (cnc_rdprogdir2(h, type, &s, &count, out) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(out);
            break;
        }
        case 2: {
            auto* out = reinterpret_cast<TelmaProgDir3*>(fuzz::exactBytes(sizeof(TelmaProgDir3) * n));
            if (cnc_rdprogdir3(h, type, &start, &count, out) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(out);
            break;
        }
        case 3: {
            auto* out = reinterpret_cast<TelmaProgDirTime*>(fuzz::exactBytes(sizeof(TelmaProgDirTime) * n));
            if (cnc_rdprgdirtime(h, &start, &count, out) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(out);
            break;
        }
        case 4: {
            // The text directory: exactly length bytes of text.
            const unsigned short length = static_cast<unsigned short>(1 + (f.arg16(6) & 0x1FFF));
            // The mask leaves 0 to 8191 and the added one makes the length 1 to 8192, so the text
            // buffer is never empty.
            char* text = reinterpret_cast<char*>(fuzz::exactBytes(length));
            // last is built as an offset from first, so the range never runs backwards: 200 and 10
            // give 200 to 210, and an offset of 0 gives a single number.
            const long first = f.arg(3), last = first + f.arg(7);
            (void)cnc_rdprogdiro8(h, type, first, last, length, text);
            std::free(text);
            break;
        }
        case 5: {
            // One entry of each layout into one record of its size.
            const core::BlockReader entry(data + fuzz::FedHandle::kHead,
                                          std::min<int>(static_cast<int>(size - fuzz::FedHandle::kHead), 88));
            using programs::DirForm;
            // Dir3 and Dir3W have the same record size, so the size alone does not tell the
            // layouts apart and the form has to travel with it.
            const std::pair<DirForm, std::size_t> forms[] = {{DirForm::Dir2, sizeof(TelmaProgDir2)},
                                                             {DirForm::Dir3, sizeof(TelmaProgDir3)},
                                                             {DirForm::Dir3W, sizeof(TelmaProgDir3)},
                                                             {DirForm::DirTime, sizeof(TelmaProgDirTime)}};
            // Inside this loop f is the pair of form and size and hides the handle of the same
            // name. Each form gets a fresh record, so nothing written for one is left over for the
            // next.
            for (const auto& f : forms) {
                const DirForm form = f.first;
                onExactRecord(f.second, [&](core::RecordWriter& out) { programs::decodeDirEntry(entry, out, 0, type, form); });
            }
            break;
        }
        case 6: {
            // Lengths run from 0 to 71, which includes an empty record. The flag passed on below
            // is the low bit of type: set for 1 and 3, clear for 0 and 2.
            const std::size_t length = f.arg(3) % 72;
            onExactRecord(length, [&](core::RecordWriter& out) { (void)programs::decodeProgInfo(reply, out, type & 1); });
            break;
        }
        default:
            // Both processing time decoders read the same const reply, each into its own record of
            // its own size.
            onExactRecord(sizeof(TelmaProcTime), [&](core::RecordWriter& out) { programs::decodeProcTime(reply, out); });
            onExactRecord(sizeof(TelmaProcTime2), [&](core::RecordWriter& out) { programs::decodeProcTime2(reply, out); });
    }
    return 0;
}
