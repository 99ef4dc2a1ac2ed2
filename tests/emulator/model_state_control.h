// Controller model of the control commands: cycle start and resets (1, 2, 709), the position
// sampling (662 to 664) over a list of 16-byte samples, the text conversion (353: the text
// back, with extra bytes on request), the torque monitor (613) and the tilted-plane
// coordinates (633).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "emulator.h"

namespace emu {

struct ControlState {
    int starts = 0, resets = 0, resets2 = 0;
    bool sampling = false;
    int16_t selector = 0;
    std::vector<uint8_t> selectData;
    std::vector<std::vector<uint8_t>> samples;  // 16 bytes each, served in order
    size_t served = 0;
    int16_t samplesEndResult = 3;               // result once the samples are used up
    int extraConversion = 0;                    // bytes the conversion adds behind the text
    std::vector<uint8_t> torque;                // 613 answers these bytes whatever was asked
    std::vector<uint8_t> coord;                 // 633's reply data
};

class ControlModel {
public:
    explicit ControlModel(Emulator& e);
    ControlModel(const ControlModel&) = delete;
    ControlModel& operator=(const ControlModel&) = delete;
    ControlState& state() { return s_; }   // under lock()
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_); }

private:
    Resp answer(const ReqBlock& b);
    std::mutex m_;
    ControlState s_;
};

void attachControlModel(Emulator& e);

}  // namespace emu
