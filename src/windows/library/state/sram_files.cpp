// SRAM file contents: runs of at most 512 bytes, one request each.
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/reader.h"

using namespace core;

namespace {
constexpr std::int32_t kSramRunMost = 512;
}  // namespace

// The caller's length bytes: a longer reply is cut, a shorter one leaves zeros.
short body::cnc_rdfile_sram(Handle& r, int32_t first, int32_t second, int32_t length, void* buffer) {
    require(length >= 1 && length <= kSramRunMost && buffer != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 428, first, second, length));
    const BlockReader data(pdu.checkedBlock(0));
    data.bytes(0, buffer, length);
    return 0;
}

short body::cnc_wrfile_sram(Handle& r, int32_t first, int32_t second, int32_t length, const void* data) {
    require(length >= 1 && length <= kSramRunMost && data != nullptr, 2);
    RequestBlock block = cncRequest(r, 429, first, second, length);
    std::memcpy(block.data(), data, static_cast<std::size_t>(length));
    block.addData(length);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}
