// The data-server listings and readers over the exchange, each into a record of exactly the
// caller's count: the batch loop of commands 677 and 678, the fixed-size readers, the M198
// folder into its buffer and the log into the entries its count asks for.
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
            auto* dir = reinterpret_cast<TelmaDsM198Dir*>(fuzz::exactBytes(sizeof(TelmaDsM198Dir)));
            (void)eth_rddsm198dir(h, f.arg(1), dir);
            const short asked = static_cast<short>(static_cast<int>(f.arg(3) % 24) - 4);
            const std::size_t room = 16 + 84 * static_cast<std::size_t>(asked > 0 ? asked : 0);
            auto* log = reinterpret_cast<TelmaEthLog*>(fuzz::exactBytes(room));
            if (eth_rdlog(h, f.arg(1), f.arg(2), asked, log) == 0) FUZZ_CHECK(log->count <= (asked > 0 ? asked : 0));
            std::free(log);
            std::free(dir);
            std::free(values);
            std::free(text);
        }
    }
    return 0;
}
