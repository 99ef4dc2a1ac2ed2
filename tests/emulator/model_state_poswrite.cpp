/*
 * Records what position writers, jog-MDI and set commands send, and answers the list commands with
 * words or bytes a test has put in the state. The constructor registers the handlers, and all
 * requests pass through answer() under the lock.
 */
#include "model_state_poswrite.h"

#include <deque>
#include <memory>

namespace emu {

namespace {
// The casts come before the shifts because a top byte of 0x80 or more would not fit a signed int.
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void words(Resp& r, const std::vector<uint16_t>& w) {
    for (uint16_t v : w) r.data.insert(r.data.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}
}  // namespace

PosWriteModel::PosWriteModel(Emulator& e) {
    for (uint16_t cmd : {60, 61, 62, 302, 303, 407, 408, 409, 166, 342, 343, 669, 670})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

Resp PosWriteModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    Resp r;
    switch (b.cmd) {
    case 60: case 61: case 62: case 303: {
        // Axis -1 takes one or more 8-byte values, a single axis exactly one; axis 0 and numbers
        // below -1 are refused.
        if (b.data.empty() || b.data.size() % 8 != 0 || (b.a1 != -1 && b.data.size() != 8) || b.a1 == 0 ||
            b.a1 < -1) {
            r.result = 2;
            break;
        }
        const int first = b.a1 == -1 ? 1 : b.a1;
        // For axis -1, 24 bytes fill axes 1 to 3.
        for (size_t i = 0; i * 8 < b.data.size(); ++i) {
            const uint8_t* p = b.data.data() + 8 * i;
            // The flag only ever falls here, and the value is stored all the same.
            if (be16(p + 4) != 0 || be16(p + 6) != 0xFFFF) s_.wellFormed = false;
            s_.written[b.cmd][first + static_cast<int>(i)] = static_cast<int32_t>(be32(p));
        }
        break;
    }
    case 408: s_.jogMdi.assign(b.data.begin(), b.data.end()); break;
    case 409: s_.jogMdi.clear(); break;
    case 166: case 342: case 343: s_.sets[b.cmd] = b.a1; break;
    case 669: words(r, s_.axisPath); break;
    case 302: words(r, s_.allowance); break;
    case 407: r.data = s_.jogMdiBuffer; break;
    case 670: words(r, s_.absAxis); break;
    default: r.result = 1; break;
    }
    return r;
}

void attachPosWriteModel(Emulator& e) {
    // The handlers hold a pointer to their model, so the models are kept until the program ends.
    static std::mutex m;
    static std::deque<std::unique_ptr<PosWriteModel>> kept;
    std::lock_guard g(m);
    kept.push_back(std::make_unique<PosWriteModel>(e));
}

}  // namespace emu
