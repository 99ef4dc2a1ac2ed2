// The data-server listings and readers over the exchange, each into a record of exactly the
// caller's count: the batch loop of commands 677 and 678 and the fixed-size readers.
#include <cstdlib>
#include <cstring>

#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    switch (f.arg(0) % 3) {
        case 0:
        case 1: {
            TelmaDsQuery q{};
            q.count = static_cast<std::uint16_t>(f.arg(2) % 34);
            q.value2 = f.arg(3);
            auto* entries = reinterpret_cast<TelmaDsEntry*>(fuzz::exactBytes(q.count * sizeof(TelmaDsEntry)));
            auto* header = reinterpret_cast<TelmaDsHeader*>(fuzz::exactBytes(sizeof(TelmaDsHeader)));
            const char* host = f.arg(1) & 1 ? "DATA_SV" : "HOST";
            if (f.arg(0) % 3 == 0) (void)cnc_dschdir(h, host, "/", &q, header, entries);
            else (void)cnc_rddsfile(h, host, &q, entries);
            std::free(header);
            std::free(entries);
            break;
        }
        default: {
            char* text = reinterpret_cast<char*>(fuzz::exactBytes(256));
            auto* values = reinterpret_cast<uint32_t*>(fuzz::exactBytes(16));
            short word = 0;
            (void)cnc_rddsdir(h, text);
            (void)eth_rddsm198host(h, f.arg(1), text);
            (void)cnc_rddsdevinfo(h, f.arg(2), values);
            (void)cnc_dsftpstat(h, &word);
            std::free(values);
            std::free(text);
        }
    }
    return 0;
}
