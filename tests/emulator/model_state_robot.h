// Controller model of the robot interface (560 signal names, 561 alarm messages, 562 the
// communication setting, 690 signal definitions, 691 clearing) and of the machine-data files
// (727 with its sub-commands: 0 information, 1 cancel, 2 check, 3 delete, 4 program comment).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "emulator.h"

namespace emu {

struct RobotState {
    int clears = 0;
    std::array<std::vector<uint8_t>, 4> alarms;             // 152 bytes each once written
    std::map<int, std::map<int, std::vector<uint8_t>>> names;  // type -> index -> 76 bytes
    struct Definitions {
        int32_t type = 0, start = 0, count = 0;
        std::vector<uint8_t> data;
    };
    std::vector<Definitions> definitions;
    int32_t comSelector = 0;
    std::vector<uint8_t> comSetting;
    int takeMost = 0;       // > 0: the controller takes at most this many items per request
    bool takeNone = false;  // every chunk answered with 0 taken
};

struct McdFile {
    uint8_t state = 1;
    std::vector<uint8_t> comment;  // reply data of sub-command 4, as it stands
};
struct McdState {
    std::map<int32_t, std::vector<uint8_t>> info;  // sub-command 0 reply data by selector
    int cancels = 0;
    std::map<std::string, McdFile> files;
    std::vector<uint8_t> lastName;                 // the 32 name bytes of the last request
};

class RobotModel {
public:
    explicit RobotModel(Emulator& e);
    RobotModel(const RobotModel&) = delete;
    RobotModel& operator=(const RobotModel&) = delete;
    RobotState& robot() { return r_; }  // under lock()
    McdState& files() { return f_; }    // under lock()
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_); }

private:
    Resp answer(const ReqBlock& b);
    Resp machineData(const ReqBlock& b);
    int taken(int sent) const;
    std::mutex m_;
    RobotState r_;
    McdState f_;
};

void attachRobotModel(Emulator& e);

}  // namespace emu
