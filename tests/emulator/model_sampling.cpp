/*
 * Answers the sampling commands from one SamplingSession under the model's mutex. A start resets
 * the sample counters and replies with the channel table; each sample request then uses one
 * scripted step, or the steady one when the script is empty, to build its frames.
 */
#include "model_sampling.h"

#include <memory>

namespace emu {

SamplingModel::SamplingModel(Emulator& e) {
    for (uint16_t cmd : {309, 249, 229, 311, 250, 312, 251, 310, 308, 314, 228, 307, 248})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

Resp SamplingModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    switch (b.cmd) {
    case 309: case 249: case 229: {
        s_.startBlocks.push_back(b);
        // A start answered this way is recorded in startBlocks but neither counts nor touches the
        // run.
        if (s_.startAnswer) return *s_.startAnswer;
        ++s_.starts;
        s_.running = true;
        s_.produced = {};
        Be out;
        for (const auto& c : s_.channels) out.i32(c.limit).u32(c.size);
        return dataResp(out.b);
    }
    case 311: case 250: return samples(b);
    case 312: case 251: ++s_.ends; s_.running = false; return dataResp();
    case 310: ++s_.cancels; s_.running = false; return dataResp();
    case 308: ++s_.clears; return dataResp();
    case 314: {
        Be out;
        for (uint16_t w : s_.oneShot) out.u16(w);
        return dataResp(out.b);
    }
    case 228: return dataResp(s_.info);
    default: s_.settings.push_back(b); return dataResp();
    }
}

Resp SamplingModel::samples(const ReqBlock& b) {
    ++s_.reads;
    SampleStep step = s_.steady;
    if (!s_.script.empty()) {
        step = s_.script.front();
        s_.script.pop_front();
    }
    const uint32_t asked = b.a1 > 0 ? static_cast<uint32_t>(b.a1) : 0;
    const uint32_t frames = step.overDeliver ? step.frames : std::min<uint32_t>(step.frames, asked);
    // A share of 8 becomes 16 at scale 1 and 2 at scale -2.
    auto scaled = [&](uint32_t v) { return step.scale >= 0 ? v << step.scale : v >> -step.scale; };
    uint32_t sum = 0;
    for (const auto& c : s_.channels) sum += c.size;
    Be out;
    out.u16(step.status).u16(step.frameCount.value_or(static_cast<uint16_t>(frames)));
    for (uint32_t f = 0; f < frames; ++f) {
        const uint32_t words = scaled(sum);
        out.u16(step.frameWords.value_or(static_cast<uint16_t>(words)));
        uint32_t put = 0;
        for (int c = 0; c < 8; ++c) {
            if (s_.channels[c].size == 0) continue;
            for (uint32_t k = scaled(s_.channels[c].size); k > 0; --k, ++put) out.u16(sampleValue(c, s_.produced[c]++));
        }
        // Shifting right can lose more per channel than on the sum. Shares 3 and 3 at scale -1
        // announce 3 words but give 1 each, so one zero fills the frame.
        for (; put < words; ++put) out.u16(0);
    }
    out.b.resize(out.b.size() > step.cutBytes ? out.b.size() - step.cutBytes : 0);
    return dataResp(out.b);
}

void attachSamplingModel(Emulator& e) {
    // The handlers hold a plain pointer to their model, so attached models are kept until the
    // program ends.
    static std::mutex m;
    static std::deque<std::unique_ptr<SamplingModel>> kept;
    std::lock_guard g(m);
    kept.push_back(std::make_unique<SamplingModel>(e));
}

}  // namespace emu
