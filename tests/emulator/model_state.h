// Controller model of the machine-state commands: status words, alarm lists and axis
// positions, speeds and loads per path. Tests change the fields under lock() while the
// emulator answers from its own threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "emulator.h"

namespace emu {

struct StateAlarm {
    uint32_t number = 0;
    uint32_t type = 0;
    uint32_t axis = 0;
    std::string text;
};

struct StateAxis {
    std::string name = "X";   // up to 4 bytes on the wire
    int32_t absolute = 0, machine = 0, relative = 0, distance = 0;
    int16_t decimals = 3;
    int32_t servoLoad = 0;    // servo data kind 1
    int32_t servoCurrent = 0; // servo data kind 3
    uint16_t unit = 0;
    uint32_t flags = 0;       // command 163 word
};

struct StateSpindle {
    std::string name = "S1";
    int32_t load = 0, speed = 0, temperature = 0;
};

struct StatePath {
    std::vector<uint16_t> status = {1, 0, 3, 0, 0, 0, 0, 0, 0, 0};   // command 25
    std::vector<uint16_t> status2 = {1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};   // command 226
    uint16_t word225 = 0, word152 = 0;
    uint32_t alarmStatus = 0;
    uint32_t program = 1, mainProgram = 1, sequence = 0;
    int32_t feed = 0, spindleSpeed = 0;
    int16_t feedDecimals = 0;
    uint16_t feedUnit = 0, dwellUnit = 0;
    std::vector<StateAlarm> alarms;
    std::vector<StateAxis> axes;
    std::vector<StateSpindle> spindles;
};

class StateModel {
public:
    StateModel();
    // Answers the state commands on e until the model is destroyed (keep it alive as long).
    void attach(Emulator& e);
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_); }
    std::vector<StatePath> paths;
    // The reply to one block; other models that extend a command ask it for what they leave.
    Resp answer(uint16_t cmd, const ReqBlock& b);

private:
    std::mutex m_;
};

}  // namespace emu
