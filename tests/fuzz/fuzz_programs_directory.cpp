// Program directory walks (batched, several PDUs), the punch-format text directory, program
// information and processing times.
#include "harness.h"
#include "telma.h"

// Built but not exported: reached through the static library.
extern "C" {
short cnc_rdprogdir2o8(unsigned short, short, long*, short*, TelmaProgDir2*);
short cnc_rdprogdiro8(unsigned short, short, long, long, unsigned short, char*);
short cnc_rdproctime2(unsigned short, TelmaProcTime2*);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    const short type = static_cast<short>(f.arg(1) % 4);
    const short n = static_cast<short>(1 + f.arg(2) % 64);
    short count = n;
    long start = f.arg16(4);
    switch (f.arg(0) % 8) {
        case 0: {
            auto* out = reinterpret_cast<TelmaProgDir2*>(fuzz::exactBytes(sizeof(TelmaProgDir2) * n));
            if (cnc_rdprogdir2o8(h, type, &start, &count, out) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(out);
            break;
        }
        case 1: {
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
            char* text = reinterpret_cast<char*>(fuzz::exactBytes(length));
            const long first = f.arg(3), last = first + f.arg(7);
            (void)cnc_rdprogdiro8(h, type, first, last, length, text);
            std::free(text);
            break;
        }
        case 5: {
            const short length = static_cast<short>(f.arg(3) % 72);
            void* out = fuzz::exactBytes(static_cast<std::size_t>(length));
            (void)cnc_rdproginfo(h, static_cast<short>(type & 1), length, out);
            std::free(out);
            break;
        }
        case 6: {
            auto* out = reinterpret_cast<TelmaProcTime*>(fuzz::exactBytes(sizeof(TelmaProcTime)));
            (void)cnc_rdproctime(h, out);
            std::free(out);
            break;
        }
        default: {
            auto* out = reinterpret_cast<TelmaProcTime2*>(fuzz::exactBytes(sizeof(TelmaProcTime2)));
            (void)cnc_rdproctime2(h, out);
            std::free(out);
        }
    }
    return 0;
}
