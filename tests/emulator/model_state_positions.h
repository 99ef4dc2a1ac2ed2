// Controller model of the position, speed, meter and diagnosis commands, on top of the
// machine-state model: the position kinds, spindle data kinds and servo data kinds that model
// leaves out, parameters (display flags, speed suffixes, meter scales), the extended-digit
// positions, the speed helpers of older controllers and the diagnosis replies. Tests change
// the fields under lock().
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "emulator.h"
#include "model_state.h"

namespace emu {

struct PositionsAxis {
    std::map<int32_t, int32_t> kinds;   // command-38 kinds the base model does not keep
    int32_t loopGain = 0, servoSpeed = 0;
    double exValue = 0;                 // command 718
    int32_t exWord1 = 0, exWord2 = 0;
};

struct PositionsSpindle {
    std::map<int32_t, int32_t> kinds;   // command-64 kinds 0 to 3 (load, maximum speed, gear, speed)
    uint32_t controlIn = 0, controlOut = 0;
    uint16_t mode = 0, alarm = 0;
    int32_t positionError = 0;
};

struct PositionsPath {
    std::vector<PositionsAxis> axes;
    std::vector<PositionsSpindle> spindles;
    // Command 14: one 32-bit value per axis or spindle behind an 8-byte head.
    std::map<int32_t, std::vector<int32_t>> parameters;
    int16_t decimalsW = 0;          // command 27 (6), word at data offset 4
    uint8_t speedMode = 0;          // command 33 (4), first data byte
    uint16_t selectedSpindle = 1;   // command 149
    int32_t css[3] = {0, 0, 0};     // command 344
    int32_t positionErrors2[2] = {0, 0}, positionErrorZ = 0, syncErrorSy = 0, syncErrorRg = 0;
    std::map<uint16_t, std::vector<uint8_t>> identification;   // commands 654 to 661
};

class PositionsModel {
public:
    // base answers the commands this model shares with it; both must outlive e's requests.
    explicit PositionsModel(StateModel& base);
    void attach(Emulator& e);
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_); }
    std::vector<PositionsPath> paths;
    // Every block of that command and argument 1 is refused with this result.
    std::map<std::pair<uint16_t, int32_t>, int16_t> refusals;

private:
    Resp answer(uint16_t cmd, const ReqBlock& b);
    StateModel& base_;
    std::mutex m_;
};

}  // namespace emu
