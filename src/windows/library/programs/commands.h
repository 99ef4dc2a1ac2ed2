// The shapes of the program-management and execution-state commands: one request block of
// the current path, its arguments in order, and at most one word of the reply copied out.
#pragma once
#include <cstdint>

#include "core/frame.h"
#include "core/traits.h"

namespace programs {

// A command the controller carries out alone; pauseMs is what the call waits after success.
struct Thin {
    std::uint16_t command;
    std::uint32_t pauseMs = 0;
};

// Sends the command with its arguments and checks the reply; the reply's data is returned.
core::BlockReader runThin(core::Handle& r, core::PduBuffer& pdu, const Thin& t, std::int32_t a1 = 0,
                          std::int32_t a2 = 0, std::int32_t a3 = 0);
short thin(core::Handle& r, const Thin& t, std::int32_t a1 = 0, std::int32_t a2 = 0);

// Readers of one reply word at data offset 0: 16 bits into a short, 32 bits into a long.
short readWord(core::Handle& r, std::uint16_t command, short* out);
short readWord(core::Handle& r, std::uint16_t command, long* out);

}  // namespace programs
