/*
 * Plays the controller's robot interface and machine-data files from state held in memory. One
 * handler, registered for six commands, passes each request to answer(), which takes the mutex,
 * checks the block where needed and changes or reports RobotState; 727 goes on to machineData(),
 * which works on McdState under that same lock. Tests set up and inspect both states through the
 * accessors while holding lock(). The handlers capture this, so a model has to stay alive as long
 * as the emulator may call them.
 */
#include "model_state_robot.h"

#include <deque>
#include <memory>

#include <algorithm>
#include <cstring>

namespace emu {

RobotModel::RobotModel(Emulator& e) {
    for (uint16_t cmd : {560, 561, 562, 690, 691, 727})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

// takeNone wins over takeMost, and a takeMost of 0 sets no limit. With takeMost 2, a chunk of 3
// stores its first two records and reports 2.
int RobotModel::taken(int sent) const {
    if (r_.takeNone) return 0;
    return r_.takeMost > 0 ? std::min(sent, r_.takeMost) : sent;
}

namespace {
Resp takenResp(int n) {
    Resp r;
    r.data = Be().u16(static_cast<uint16_t>(n)).u16(0).b;
    return r;
}
}  // namespace

Resp RobotModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    switch (b.cmd) {
    case 691: ++r_.clears; return Resp{};
    case 561: {
        // start, chunk; 152 bytes per message
        if (b.a1 < 0 || b.a2 < 1 || b.a1 + b.a2 > 4 || b.data.size() != static_cast<size_t>(b.a2) * 152)
            return refusal(2);
        const int n = taken(b.a2);
        for (int i = 0; i < n; ++i)
            r_.alarms[static_cast<size_t>(b.a1 + i)].assign(b.data.begin() + i * 152, b.data.begin() + (i + 1) * 152);
        return takenResp(n);
    }
    case 560: {
        // type, start, chunk; 76 bytes per name
        if (b.a1 < 1 || b.a1 > 6 || b.a3 < 1 || b.a3 > 18 || b.data.size() != static_cast<size_t>(b.a3) * 76)
            return refusal(2);
        const int n = taken(b.a3);
        for (int i = 0; i < n; ++i)
            r_.names[b.a1][b.a2 + i].assign(b.data.begin() + i * 76, b.data.begin() + (i + 1) * 76);
        return takenResp(n);
    }
    case 562:
        if (b.data.size() != 24) return refusal(2);
        r_.comSelector = b.a1;
        r_.comSetting = b.data;
        return Resp{};
    case 690:
        if (b.data.size() != static_cast<size_t>(b.a3) * 80) return refusal(2);
        r_.definitions.push_back({b.a1, b.a2, b.a3, b.data});
        return Resp{};
    case 727: return machineData(b);
    default: return refusal(1);
    }
}

Resp RobotModel::machineData(const ReqBlock& b) {
    auto named = [&]() -> std::string {
        // Recorded ahead of the length check, so lastName also shows names that are then refused.
        f_.lastName = b.data;
        if (b.data.size() != 32 || b.data[31] != 0) return {};
        return std::string(reinterpret_cast<const char*>(b.data.data()));
    };
    switch (b.a1) {
    case 0: {
        auto it = f_.info.find(b.a2);
        if (it == f_.info.end()) return refusal(3);
        return dataResp(it->second);
    }
    case 1: ++f_.cancels; return Resp{};
    case 2: {
        const std::string n = named();
        if (b.data.size() != 32) return refusal(2);
        auto it = f_.files.find(n);
        // An unknown file is no error here: it answers state 0, whereas sub-commands 3 and 4
        // refuse it with 5.
        return dataResp({static_cast<uint8_t>(it == f_.files.end() ? 0 : it->second.state), 0});
    }
    case 3: {
        const std::string n = named();
        if (b.data.size() != 32) return refusal(2);
        if (f_.files.erase(n) == 0) return refusal(5);
        return Resp{};
    }
    case 4: {
        const std::string n = named();
        if (b.data.size() != 32) return refusal(2);
        auto it = f_.files.find(n);
        if (it == f_.files.end()) return refusal(5);
        return dataResp(it->second.comment);
    }
    default: return refusal(4);
    }
}

void attachRobotModel(Emulator& e) {
    static std::mutex m;
    // Owned until the process ends, because the handlers keep a pointer to the model.
    static std::deque<std::unique_ptr<RobotModel>> kept;
    std::lock_guard g(m);
    kept.push_back(std::make_unique<RobotModel>(e));
}

}  // namespace emu
