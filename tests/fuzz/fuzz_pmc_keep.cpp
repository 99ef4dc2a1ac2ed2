// PMC keep memory and parameters through the exchange: pieces over as many PDUs as the
// length needs, each reply into a buffer of exactly the caller's length; control data into
// a record of the length the caller states, and a title text into the largest size the
// header documents.
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    const long length = static_cast<long>(f.arg16(0) & 0x1FFF);
    const unsigned long offset = static_cast<unsigned long>(f.arg16(2) & 0xFFFF);

    std::uint8_t* keep = fuzz::exactBytes(static_cast<std::size_t>(length));
    (void)pmc_rdkpm2(h, offset, keep, length);
    std::free(keep);

    long asked = 1 + (f.arg(4) * 4) % 1024;
    std::uint8_t* params = fuzz::exactBytes(static_cast<std::size_t>(asked));
    const long given = asked;
    if (pmc_rdpmcparam(h, &asked, params) == 0) FUZZ_CHECK(asked >= 0 && asked <= given);
    std::free(params);

    const unsigned short cntl = static_cast<unsigned short>(6 + (f.arg(5) * 11) % 1440);
    auto* record = reinterpret_cast<PmcControlDataRecord*>(fuzz::exactBytes(cntl));
    (void)pmc_rdcntldata(h, static_cast<unsigned short>(f.arg16(6)), 0xFFFF, cntl, record);
    std::free(record);

    char* text = reinterpret_cast<char*>(fuzz::exactBytes(PMC_REPLY_DATA_MAX));
    (void)pmc_rdioconfigtitle(h, 1, text);
    std::free(text);
    return 0;
}
