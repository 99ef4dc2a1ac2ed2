// The request shapes that many PMC functions share.
#include <cstdint>

#include "core/frame.h"
#include "core/pmc_request.h"
#include "core/record_writer.h"
#include "pmc/pmc_internal.h"

using namespace core;

namespace pmc {

namespace {

BlockReader exchange(Handle& r, PduBuffer& pdu, std::uint16_t cmd, std::int32_t a1) {
    return BlockReader(core::pmcRequestOne(r, pdu, pmcRequest(r, cmd, a1)));
}

}  // namespace

short command(Handle& r, std::uint16_t cmd, std::int32_t a1) {
    PduBuffer pdu;
    exchange(r, pdu, cmd, a1);
    return 0;
}

short readWord(Handle& r, std::uint16_t cmd, std::int32_t a1, std::uint32_t* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    *out = exchange(r, pdu, cmd, a1).u32(0);
    return 0;
}

short readLowWord(Handle& r, std::uint16_t cmd, std::uint16_t* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    *out = static_cast<std::uint16_t>(exchange(r, pdu, cmd, 0).u32(0) & 0xFFFF);
    return 0;
}

short readBytes(Handle& r, std::uint16_t cmd, void* out, int count) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = exchange(r, pdu, cmd, 0);
    std::uint8_t bytes[16];   // the longest such answer is 12 bytes
    if (count > static_cast<int>(sizeof bytes)) count = sizeof bytes;
    b.bytes(0, bytes, count);
    RecordWriter(out, count).bytes(0, bytes, count);
    return 0;
}

short readText(Handle& r, std::uint16_t cmd, std::int32_t a1, char* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = exchange(r, pdu, cmd, a1);
    // A reply without data gives the empty text.
    const int room = b.size() < 1 ? 1 : (b.size() < core::kReplyDataLimit ? b.size() : core::kReplyDataLimit);
    RecordWriter text(out, room);
    int n = 0;
    while (n < room - 1 && b.u8(n) != 0) {
        text.u8(n, b.u8(n));
        ++n;
    }
    text.u8(n, 0);
    return 0;
}

}  // namespace pmc
