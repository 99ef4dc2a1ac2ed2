// Controller model of the position writers (60, 61, 62, 303: WireReal values per axis), the
// jog-MDI buffer (408, 409), the set commands (166, 342, 343) and the axis lists (669, 670).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "emulator.h"

namespace emu {

struct PosWriteState {
    // Per command, the values written by axis (1-based; all axes from 1 for -1).
    std::map<uint16_t, std::map<int, int32_t>> written;
    bool wellFormed = true;   // every WireReal seen had form 0 and scale 0xFFFF
    std::string jogMdi;
    std::map<uint16_t, int32_t> sets;    // set command -> argument
    std::vector<uint16_t> absAxis;       // 670's reply words
    std::vector<uint16_t> axisPath;      // 669's reply words (pairs)
    std::vector<uint8_t> jogMdiBuffer;   // 407's reply data
    std::vector<uint16_t> allowance;     // 302's reply words
};

class PosWriteModel {
public:
    explicit PosWriteModel(Emulator& e);
    PosWriteModel(const PosWriteModel&) = delete;
    PosWriteModel& operator=(const PosWriteModel&) = delete;
    PosWriteState& state() { return s_; }   // under lock()
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_); }

private:
    Resp answer(const ReqBlock& b);
    std::mutex m_;
    PosWriteState s_;
};

void attachPosWriteModel(Emulator& e);

}  // namespace emu
