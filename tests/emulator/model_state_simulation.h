// Controller model of the simulation snapshot: per path the two 151 state words (19 and 12),
// the axis count (164), the machine positions (38, type 1) and the PMC F bytes (0x8001).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "emulator.h"

namespace emu {

struct SimulationPath {
    int32_t state19 = 0, state12 = 0;
    uint16_t axes = 0;
    std::vector<std::pair<int32_t, int16_t>> positions;   // value, decimal places
};

struct SimulationState {
    std::map<uint16_t, SimulationPath> paths;   // by path number
    std::map<uint16_t, uint8_t> fBytes;         // F area by address
};

class SimulationModel {
public:
    explicit SimulationModel(Emulator& e);
    SimulationModel(const SimulationModel&) = delete;
    SimulationModel& operator=(const SimulationModel&) = delete;
    SimulationState& state() { return s_; }   // under lock()
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_); }

private:
    Resp answer(const ReqBlock& b);
    std::mutex m_;
    SimulationState s_;
};

void attachSimulationModel(Emulator& e);

}  // namespace emu
