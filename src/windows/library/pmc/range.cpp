// Reading one PMC memory range, split into pieces whose replies fit the smallest PDU body.
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/pmc_request.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/wire_real.h"

using namespace core;

namespace {

// The whole elements of one reply, converted into the piece's window of the record.
void storeElements(const BlockReader& b, int size, RecordWriter& out) {
    const int count = b.size() / size;
    for (int k = 0; k < count && out.fits(std::int64_t(k) * size, size); ++k) {
        const int at = k * size;
        switch (size) {
            case 1: out.u8(at, b.u8(at)); break;
            case 2: out.u16(at, b.u16(at)); break;
            case 4: out.u32(at, b.u32(at)); break;   // long words and singles alike: the bit pattern, NaNs included
            case 8: {
                std::uint8_t wire[8];
                b.bytes(at, wire, 8);
                const double d = core::ntohDouble(wire);
                out.bytes(at, &d, 8);
                break;
            }
        }
    }
}

}  // namespace

short body::pmc_rdpmcrng(Handle& r, short addressType, short dataType, unsigned short start, unsigned short end,
                         unsigned short length, PmcRangeRecord* record) {
    const int size = core::elementSize(static_cast<std::uint16_t>(dataType));
    require(size != 0, 4);
    require(start <= end, 3);
    // In 32 bits: the span of 0..65535 plus the head is more than any length.
    const std::int32_t span = std::int32_t(end) - std::int32_t(start) + 1;
    require(std::int32_t(length) >= span + 8, 2);
    require(record != nullptr, 2);

    // Items are the range's bytes. A piece answered without refusal covers all the bytes it
    // asked for: what a short reply leaves out stays as it was, and the next piece still
    // lands at its own place.
    auto* base = reinterpret_cast<std::uint8_t*>(record);
    RangeRead spec;
    spec.first = start;
    spec.last = end;
    spec.perRequest = static_cast<std::uint32_t>(core::kReplyDataLimit - core::kReplyDataLimit % size);
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(pmcRequest(r, core::kCmdRangeRead, static_cast<std::int32_t>(next),
                                   static_cast<std::int32_t>(next + n - 1), addressType, dataType));
    };
    spec.count = [](const BlockReader&) { return UINT32_MAX; };
    spec.record = RecordWriter(base, length);
    spec.headBytes = 8;
    spec.itemBytes = 1;
    spec.store = [&](const RangeReply& reply, std::uint32_t, RecordWriter& piece) {
        storeElements(reply.data, size, piece);
    };
    spec.stopOnShort = false;
    spec.head = [&](const RangeResult&, RecordWriter& head) {
        // Through bytes: callers often pass a byte buffer that is not aligned for the record.
        head.u16(0, static_cast<std::uint16_t>(addressType));
        head.u16(2, static_cast<std::uint16_t>(dataType));
        head.u16(4, start);
        head.u16(6, end);
    };
    core::readPmcRange(r, spec);
    return 0;
}
