// PMC alarm messages of both generations: the controller's own texts over several PDUs
// (protocol 3 or later), the status bytes walked against the text file (older ones).
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    const short start = static_cast<short>(f.arg16(0) % 300);
    const short n = static_cast<short>(1 + f.arg(2) % 64);
    short count = n;
    auto* status = reinterpret_cast<unsigned short*>(fuzz::exactBytes(sizeof(unsigned short)));
    char* texts = reinterpret_cast<char*>(fuzz::exactBytes(static_cast<std::size_t>(n) * PMC_ALARM_TEXT_SIZE));
    if (pmc_rdalmmsg(h, start, &count, status, texts) == 0) {
        FUZZ_CHECK(count >= 0 && count <= n);
        for (int i = 0; i < count; ++i)
            FUZZ_CHECK(::strnlen(texts + i * PMC_ALARM_TEXT_SIZE, PMC_ALARM_TEXT_SIZE) < PMC_ALARM_TEXT_SIZE);
    }
    std::free(texts);
    std::free(status);
    auto* value = reinterpret_cast<std::uint32_t*>(fuzz::exactBytes(sizeof(std::uint32_t)));
    (void)pmc_get_alarm_status(h, f.arg(3), value);
    std::free(value);
    return 0;
}
