// Response-block reading on a body that never went through the receive checks: the accessors
// and the bounded reader must hold on their own, and on a checked reply they never throw.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::init();
    if (size < 2) return 0;
    // Bytes 0-1: the body length word as the header carries it (it may lie); then the body.
    auto pdu = std::make_unique<core::PduBuffer>();
    const std::size_t n = std::min<std::size_t>(size - 2, core::kPduMaxBody);
    std::memcpy(pdu->body(), data + 2, n);
    pdu->setBodyLength(static_cast<std::uint16_t>((data[0] << 8) | data[1]));
    pdu->raw()[6] = core::kTypeRequest;
    pdu->raw()[7] = core::kDirReply;
    fuzz::readAllBlocks(*pdu);
    return 0;
}
