// What the PMC tests share: the blocks of one command that the emulator received.
#pragma once
#include <cstdint>
#include <vector>

#include "emulator.h"

namespace pmctest {

inline std::vector<emu::ReqBlock> blocksOf(const emu::Emulator& e, std::uint16_t cmd) {
    std::vector<emu::ReqBlock> out;
    for (const auto& r : e.received())
        for (const auto& b : r.blocks)
            if (b.cmd == cmd) out.push_back(b);
    return out;
}

}  // namespace pmctest
