/*
 * Answers read requests for a simulation snapshot from state that a test has filled in. The
 * registered handlers lead to answer(), which holds the mutex while it looks up PMC blocks (class
 * 2) by F address and CNC blocks (class 1) by path.
 */
#include "model_state_simulation.h"

#include <deque>
#include <memory>

namespace emu {

SimulationModel::SimulationModel(Emulator& e) {
    for (uint16_t cmd : {151, 164, 38, 0x8001}) e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

// Each CNC block answers for the path it names; an unknown path is refused with 11.
Resp SimulationModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    if (b.cmd == 0x8001) {
        // One byte per request, so a1 and a2 must be the same address. An address that was not set
        // reads 0 instead of being refused.
        if (b.cls != 2 || b.a3 != 1 || b.a4 != 0 || b.a1 != b.a2) return refusal(4);
        auto it = s_.fBytes.find(static_cast<uint16_t>(b.a1));
        Resp r = dataResp({it == s_.fBytes.end() ? uint8_t(0) : it->second});
        r.cls = 2;
        return r;
    }
    auto it = s_.paths.find(b.path);
    if (b.cls != 1 || it == s_.paths.end()) return refusal(11);
    const SimulationPath& p = it->second;
    Be be;
    switch (b.cmd) {
        case 151:
            if (b.a2 != 1 || (b.a1 != 19 && b.a1 != 12)) return refusal(3);
            be.i32(0).i32(b.a1 == 19 ? p.state19 : p.state12);
            break;
        case 164:
            if (b.a1 != 0) return refusal(3);
            be.u16(p.axes);
            break;
        default:
            if (b.a1 != 1 || b.a2 != -1) return refusal(3);
            // Eight bytes per entry; the number sent follows positions and not the axes field,
            // which a test sets separately.
            for (auto& [value, decimals] : p.positions) be.i32(value).u16(0).u16(static_cast<uint16_t>(decimals));
            break;
    }
    return dataResp(be.b);
}

void attachSimulationModel(Emulator& e) {
    static std::mutex m;
    static std::deque<std::unique_ptr<SimulationModel>> kept;
    std::lock_guard g(m);
    kept.push_back(std::make_unique<SimulationModel>(e));
}

}  // namespace emu
