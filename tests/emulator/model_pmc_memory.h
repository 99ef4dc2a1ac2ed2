// Controller memory by area, in units of 1, 2 or 4 bytes: commands 39 and 40 with the area
// in argument 1, 171 and 172 for the controller's own memory (kept as area -1).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "emulator.h"

namespace emu {

class ControllerMemoryModel {
public:
    explicit ControllerMemoryModel(Emulator& e);
    ControllerMemoryModel(const ControllerMemoryModel&) = delete;
    ControllerMemoryModel& operator=(const ControllerMemoryModel&) = delete;

    // Bytes as the controller keeps them: units big-endian.
    void setBytes(int area, uint32_t address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> bytes(int area, uint32_t address, size_t n) const;
    // Reads answer at most this many units (0: all that were asked).
    void setUnitsPerReply(uint32_t n);

private:
    Resp answer(const ReqBlock& b);

    mutable std::mutex m_;
    std::map<int, std::map<uint32_t, uint8_t>> memory_;
    uint32_t unitsPerReply_ = 0;
};

void attachControllerMemoryModel(Emulator& e);

}  // namespace emu
