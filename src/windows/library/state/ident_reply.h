// Shared by the identification, modal, message and name readers: one request block in one
// PDU, its reply's data read through the bounded reader.
#pragma once
#include <cstdint>

#include "core/frame.h"
#include "core/reader.h"

namespace state {

// Owns the PDU that the returned reader looks into: keep it alive while decoding.
struct OneReply {
    core::PduBuffer pdu;
    core::BlockReader ask(core::Handle& r, std::uint16_t command, std::int32_t a1 = 0, std::int32_t a2 = 0,
                          std::int32_t a3 = 0) {
        core::requestOne(r, pdu, core::cncRequest(r, command, a1, a2, a3));
        return core::BlockReader(pdu.checkedBlock(0));
    }
};

inline std::uint16_t low16(std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }

}  // namespace state
