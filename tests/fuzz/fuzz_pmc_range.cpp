// PMC memory ranges of each data type, split over as many PDUs as the range needs, into a
// record of exactly the caller's length.
#include "harness.h"
#include "telma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    f.record().currentPmcUnit = f.arg(6) % 4;
    const short addressType = static_cast<short>(f.arg(0) % 16);
    const short dataType = static_cast<short>(f.arg(1) % 8);   // 0..5 and a few refused ones
    const unsigned short start = static_cast<unsigned short>(f.arg16(2));
    const unsigned short span = static_cast<unsigned short>(f.arg16(4) & 0x1FFF);
    const unsigned short end = static_cast<unsigned short>(start + span);
    // The length a caller computes (head + span bytes), now and then a little off.
    const unsigned slack = f.arg(7) % 8;
    const unsigned length = (end >= start ? 8u + span + 1u : 8u) + slack - 2u;
    if (length > 0xFFFF) return 0;
    auto* rec = reinterpret_cast<PmcRangeRecord*>(fuzz::exactBytes(length));
    (void)pmc_rdpmcrng(h, addressType, dataType, start, end, static_cast<unsigned short>(length), rec);
    std::free(rec);
    return 0;
}
