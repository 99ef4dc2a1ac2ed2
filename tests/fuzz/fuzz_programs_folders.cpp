// Data-folder readers over the exchange (the batched listings, the line readers, the folder
// texts, the drive and lock lists) into caller records of exactly their size, and the
// decoders straight from the bytes after the head.
#include <cstring>

#include "core/unexported.h"
#include "harness.h"
#include "programs/folders.h"
#include "telma.h"

namespace {

// No constructor runs on this memory, so T must be a plain record. The result is owned by the
// caller and goes back through std::free, not delete. With the default n it holds a single record.
template <class T>
T* exact(std::size_t n = 1) {
    return reinterpret_cast<T*>(fuzz::exactBytes(sizeof(T) * n));
}

}  // namespace

// The query prepared before the switch serves only cases 0 and 1. Values 6 and 7 both reach the
// default, so the direct decoders get two of the eight selector values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    // This gives 1 to 100 entries, so a listing always has room for one.
    const short n = static_cast<short>(1 + f.arg(2) % 100);
    TelmaPdfQuery q;
    // Clearing the whole query first leaves every field that is not set below at zero, so the
    // request depends only on the path and the index.
    std::memset(&q, 0, sizeof q);
    std::strcpy(q.path, "//CNC_MEM/USER/");
    q.index = f.arg16(4);
    switch (f.arg(0) % 8) {
        case 0: {
            short count = n;
            auto* out = exact<TelmaPdfEntry>(static_cast<std::size_t>(n));
            // count carries the room in and the number of entries out; n stays unchanged as the
            // limit to check against.
            if (cnc_rdpdf_alldir(h, &count, &q, out) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(out);
            break;
        }
        case 1: {
            short count = n;
            auto* out = exact<TelmaPdfSubdir>(static_cast<std::size_t>(n));
            if (cnc_rdpdf_subdir(h, &count, &q, out) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(out);
            break;
        }
        case 2: {
            // The room is taken as it comes, so a zero-byte buffer is possible.
            const std::uint32_t room = f.arg(3);
            char* buf = reinterpret_cast<char*>(fuzz::exactBytes(room));
            std::uint32_t lines = 0, length = room;
            if (cnc_rdpdf_line(h, "//CNC_MEM/O1", 1, buf, &lines, &length) == 0) FUZZ_CHECK(length <= room);
            std::uint32_t first = 0;
            // The first call may have changed length, so it is set back to the real room. Without
            // this, a first result of 40 in a buffer of 200 would tell the second call that it has
            // only 40 bytes.
            length = room;
            if (cnc_rdpdf_line2(h, "//CNC_MEM/O1", 1, buf, &first, &length) == 0) FUZZ_CHECK(length <= room);
            std::free(buf);
            break;
        }
        case 3: {
            // Both calls below use this one buffer in turn and are told no length, so it has the
            // full TELMA_PDF_PATH bytes.
            char* path = reinterpret_cast<char*>(fuzz::exactBytes(TELMA_PDF_PATH));
            long block = 0;
            (void)cnc_rdpdf_curdir(h, 0, path);
            (void)cnc_pdf_rdactpt(h, path, &block);
            std::free(path);
            break;
        }
        case 4: {
            auto* drives = exact<TelmaPdfDrives>();
            // The count is a field of the record itself, and the call is given no capacity. The
            // constant TELMA_PDF_DRIVE_MAX is therefore the limit, and zero drives is a valid
            // answer.
            if (cnc_rdpdf_drive(h, drives) == 0) FUZZ_CHECK(drives->count >= 0 && drives->count <= TELMA_PDF_DRIVE_MAX);
            std::free(drives);
            auto* locks = exact<TelmaPdfLocks>();
            long count = 0;
            // Here the count comes back in a variable of its own, not in the record, and is held
            // to TELMA_PDF_LOCK_MAX.
            if (cnc_rdpdf_pglockstat(h, &count, locks) == 0) FUZZ_CHECK(count >= 0 && count <= TELMA_PDF_LOCK_MAX);
            std::free(locks);
            break;
        }
        case 5: {
            TelmaPdfProgQuery pq{};
            std::strcpy(pq.path, "//CNC_MEM/O1");
            auto* info = exact<TelmaPdfProgInfo>();
            (void)cnc_rdpdf_prginf(h, &pq, info);
            std::free(info);
            break;
        }
        default: {
            const core::BlockReader reply(data + fuzz::FedHandle::kHead, static_cast<int>(size - fuzz::FedHandle::kHead));
            std::uint8_t* rec = fuzz::exactBytes(TELMA_PDF_PATH);
            // Both decoders share this writer and record, so together they are held to the same
            // TELMA_PDF_PATH bytes. They also get the same reply and the same second argument.
            core::RecordWriter out(rec, TELMA_PDF_PATH);
            programs::decodeFolderText(reply, f.arg(3), out);
            programs::decodeLines(reply, f.arg(3), out);
            std::free(rec);
        }
    }
    return 0;
}
