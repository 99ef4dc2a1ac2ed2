// Reading one PMC memory range, split into pieces whose replies fit the smallest PDU body.
#include <cstdint>
#include <cstring>

#include "core/frame.h"
#include "core/wire_real.h"
#include "core/pmc_request.h"

using namespace core;

namespace {

// Stores the whole elements of one reply at dst, within room bytes of the record.
void storeElements(const BlockReader& b, int size, std::uint8_t* dst, int room) {
    const int count = b.size() / size;
    for (int k = 0; k < count && (k + 1) * size <= room; ++k) {
        std::uint8_t* out = dst + k * size;
        const int at = k * size;
        switch (size) {
            case 1: out[0] = b.u8(at); break;
            case 2: {
                std::uint16_t v = b.u16(at);
                std::memcpy(out, &v, 2);
                break;
            }
            case 4: {   // long words and singles alike: the bit pattern, NaNs included
                std::uint32_t v = b.u32(at);
                std::memcpy(out, &v, 4);
                break;
            }
            case 8: {
                std::uint8_t wire[8];
                b.bytes(at, wire, 8);
                double d = core::ntohDouble(wire);
                std::memcpy(out, &d, 8);
                break;
            }
        }
    }
}

}  // namespace

TELMA_EXPORT pmc_rdpmcrng(unsigned short h, short addressType, short dataType, unsigned short start,
                          unsigned short end, unsigned short length, PmcRangeRecord* record) {
    return apiFrame("pmc_rdpmcrng", h, [&](Handle& r) {
        const int size = core::elementSize(static_cast<std::uint16_t>(dataType));
        require(size != 0, 4);
        require(start <= end, 3);
        // In 32 bits: the span of 0..65535 plus the head is more than any length.
        const std::int32_t span = std::int32_t(end) - std::int32_t(start) + 1;
        require(std::int32_t(length) >= span + 8, 2);
        require(record != nullptr, 2);

        auto* base = reinterpret_cast<std::uint8_t*>(record);
        const int piece = core::kReplyDataLimit - core::kReplyDataLimit % size;
        std::int32_t remaining = span;
        std::int32_t next = start;
        std::int32_t offset = 8;
        PduBuffer pdu;
        while (remaining > 0) {
            const std::int32_t n = remaining < piece ? remaining : piece;
            ResponseBlock b = core::pmcRequestOne(
                r, pdu, pmcRequest(r, core::kCmdRangeRead, next, next + n - 1, addressType, dataType));
            storeElements(BlockReader(b), size, base + offset, n);
            offset += n;
            next += n;
            remaining -= n;
        }
        // Through bytes: callers often pass a byte buffer that is not aligned for the record.
        const std::uint16_t head[4] = {static_cast<std::uint16_t>(addressType), static_cast<std::uint16_t>(dataType),
                                       start, end};
        std::memcpy(base, head, sizeof head);
        return 0;
    }, addressType, dataType, start, end, length, record);
}
