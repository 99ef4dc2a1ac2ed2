/*
 * Plays the control commands against a ControlState shared with the test under one mutex. Some
 * requests only count or set a flag, others return bytes the test has prepared, and sampling hands
 * out a list piece by piece across several requests.
 */
#include "model_state_control.h"

#include <deque>
#include <memory>

namespace emu {

ControlModel::ControlModel(Emulator& e) {
    for (uint16_t cmd : {1, 2, 709, 662, 663, 664, 353, 613, 633})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

Resp ControlModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    Resp r;
    switch (b.cmd) {
    case 1: ++s_.starts; break;
    case 2: ++s_.resets; break;
    case 709: ++s_.resets2; break;
    case 662:
        if (b.data.size() != 6) { r.result = 2; break; }
        // Starting does not rewind served, so reading goes on from where it last stopped.
        s_.sampling = true;
        s_.selector = static_cast<int16_t>(b.a1);
        s_.selectData = b.data;
        break;
    case 663: {
        if (b.a1 < 1 || b.a1 > 89) { r.result = 2; break; }
        if (s_.served >= s_.samples.size()) { r.result = s_.samplesEndResult; break; }
        // Stops at the count asked for or the end of the list: 200 samples read 89 at a time come
        // as 89, 89 and 22, and the next read gets samplesEndResult.
        for (int i = 0; i < b.a1 && s_.served < s_.samples.size(); ++i, ++s_.served)
            r.data.insert(r.data.end(), s_.samples[s_.served].begin(), s_.samples[s_.served].end());
        break;
    }
    case 664: s_.sampling = false; break;
    case 353:
        if (b.data.empty() || b.data.back() != 0) { r.result = 2; break; }
        r.data = b.data;
        // The extra bytes follow the text's terminating zero; extraConversion must not be
        // negative, as the cast would make it huge.
        r.data.insert(r.data.end(), static_cast<size_t>(s_.extraConversion), 0x4B);
        break;
    case 613: r.data = s_.torque; break;
    case 633: r.data = s_.coord; break;
    default: r.result = 1; break;
    }
    return r;
}

void attachControlModel(Emulator& e) {
    static std::mutex m;
    static std::deque<std::unique_ptr<ControlModel>> kept;
    std::lock_guard g(m);
    kept.push_back(std::make_unique<ControlModel>(e));
}

}  // namespace emu
