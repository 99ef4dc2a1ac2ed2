// PMC multi-range access, the address entry list, DI/DO and address texts, and controller
// memory through the exchange: every data area of exactly its stated size, whatever the
// replies carry.
#include <cstdlib>

#include "core/controller_memory.h"
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

// Every input runs the whole sequence of calls on one handle instead of picking a single case, and
// a failed call does not stop the later ones. The new-protocol flag is set before the first call.
// Head arguments are used more than once, so the sizes of different steps are linked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    f.record().setFlag(core::kFlagNewProtocol);

    // Up to four ranges of 0..1020 bytes, reads and writes mixed.
    PmcRangeAccessRecord es[4] = {};
    const int count = 1 + f.arg(0) % 4;
    for (int i = 0; i < count; ++i) {
        es[i].kind = static_cast<std::uint16_t>((f.arg(1) >> i) & 1);
        es[i].dataType = static_cast<std::int16_t>(f.arg(2 + i % 2) % 3);
        es[i].arrangement = static_cast<std::uint16_t>((f.arg(4) >> i) & 1);
        // The size is a multiple of 4 from 0 to 1020: argument 5 = 100 at i = 0 gives 300 % 256 =
        // 44, so 176 bytes.
        es[i].size = static_cast<std::int16_t>(4 * ((f.arg(5 + i % 3) * 3 + i) % 256));
        es[i].first = static_cast<std::uint16_t>(4 * i);
        es[i].data = fuzz::exactBytes(static_cast<std::size_t>(es[i].size));
        // Zeroing gives the write entries defined bytes to send.
        std::memset(es[i].data, 0, static_cast<std::size_t>(es[i].size));
    }
    (void)pmc_rdwrpmcrng(h, static_cast<short>(count), es);
    // The entries point at these blocks, so they are freed after the call and just for the count
    // that were allocated.
    for (int i = 0; i < count; ++i) std::free(es[i].data);

    const std::int32_t entries = f.arg(6) % 200;
    auto* list = reinterpret_cast<PmcAddressEntry*>(fuzz::exactBytes(sizeof(PmcAddressEntry) * static_cast<std::size_t>(entries)));
    (void)pmc_get_address_entry(h, 1, entries, list);
    std::free(list);

    const std::uint32_t length = static_cast<std::uint32_t>(f.arg16(0) & 0x7FF);
    std::uint8_t* dido = fuzz::exactBytes(length);
    (void)pmc_read_cnc_dido(h, 0, 0, 0, length, dido);
    std::free(dido);

    // The call takes no buffer size, so the text gets the full PMC_REPLY_DATA_MAX bytes.
    char* text = reinterpret_cast<char*>(fuzz::exactBytes(PMC_REPLY_DATA_MAX));
    (void)pmc_convert_pmc_address_to_string(h, 0, 0, 0, 0, text);
    std::free(text);
    auto* address = fuzz::exact<PmcAddressRecord>();
    (void)pmc_convert_from_string_to_address(h, "R100", address);
    fuzz::release(address);

    const std::uint16_t unit = static_cast<std::uint16_t>(f.arg(7) % 3);
    const std::int32_t units = f.arg16(2) & 0xFFF;
    // unit is a shift, so items are 1, 2 or 4 bytes wide; 4095 items at unit 2 need 16380 bytes.
    std::uint8_t* memory = fuzz::exactBytes(static_cast<std::size_t>(units) << unit);
    (void)pmc_rdpmcmem(h, unit, 0x500000, units, memory);
    std::free(memory);
    return 0;
}
