// What the older position, speed and meter readers share: the parameter request of command 14
// and its reply, and the count they write back before the elements.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "core/frame.h"

namespace state {

// One PDU of the given blocks, exchanged; its blocks are then read in the reader's order.
struct Exchange {
    core::PduBuffer pdu;
    void send(core::Handle& r, std::initializer_list<core::RequestBlock> blocks) {
        for (const core::RequestBlock& b : blocks) pdu.appendBlock(b);
        r.transact(pdu, core::kTypeRequest);
    }
    core::BlockReader checked(int i) { return core::BlockReader(pdu.checkedBlock(i)); }
};

// Command 14 for one parameter number; axis -1 all axes or spindles, 0 the first value only.
inline core::RequestBlock parameterRequest(const core::Handle& r, std::int32_t number, std::int32_t axis) {
    return core::cncRequest(r, 14, number, number, axis);
}
// Its reply: an 8-byte head, then one 32-bit value per axis or spindle.
inline std::int32_t parameterOf(const core::BlockReader& b, int k) { return b.i32(8 + 4 * k); }
inline std::uint32_t firstParameter(const core::BlockReader& b) { return b.u32(8); }

// The count returned: min(count on entry, bound), written back before the elements.
inline int returnedCount(std::int16_t* count, int bound) {
    int n = *count < bound ? *count : bound;
    if (n < 0) n = 0;
    *count = static_cast<std::int16_t>(n);
    return n;
}

}  // namespace state
