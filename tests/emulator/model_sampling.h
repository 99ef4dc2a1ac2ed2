// Controller model of the servo data sampling: a run started by 309, 249 or 229 answers its
// eight {limit, share} entries; each sample request (311, 250) takes the next step of a script
// that says how many frames are ready, at which scale and with which status, so a test sets the
// pace request by request. Also the end, cancel and clear commands, the one-shot and
// information reads, and the channel settings (307, 248), which it keeps as they came.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "emulator.h"

namespace emu {

// What one sample request is answered with.
struct SampleStep {
    uint16_t status = 1;
    uint16_t frames = 0;      // ready now; at most the frames asked go unless overDeliver
    int scale = 0;            // > 0: each share shifted left by it, < 0: right
    bool overDeliver = false;
    std::optional<uint16_t> frameWords;  // lies in every frame's word count
    std::optional<uint16_t> frameCount;  // lies in the reply's frame count
    size_t cutBytes = 0;                 // the reply loses this many bytes at its end
};

struct SamplingSession {
    struct Channel {
        int32_t limit = -1;
        uint32_t size = 0;
    };
    std::array<Channel, 8> channels{};
    std::deque<SampleStep> script;  // one step per sample request, in order
    SampleStep steady{};            // once the script is used up
    bool running = false;
    int starts = 0, ends = 0, cancels = 0, clears = 0, reads = 0;
    std::optional<Resp> startAnswer;   // a refusal of the next starts, when set
    std::array<uint32_t, 8> produced{};
    std::vector<uint16_t> oneShot;     // 314's words
    std::vector<uint8_t> info;         // 228's data, whatever count was asked
    std::vector<ReqBlock> settings;    // the 307 and 248 blocks
    std::vector<ReqBlock> startBlocks; // the start blocks
};

// The value of sample i of channel c: its channel in the top nibble, its index below.
inline uint16_t sampleValue(int c, uint32_t i) { return static_cast<uint16_t>((c << 12) | (i & 0xFFF)); }

class SamplingModel {
public:
    explicit SamplingModel(Emulator& e);
    SamplingModel(const SamplingModel&) = delete;
    SamplingModel& operator=(const SamplingModel&) = delete;
    SamplingSession& session() { return s_; }  // under lock()
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_); }

private:
    Resp answer(const ReqBlock& b);
    Resp samples(const ReqBlock& b);
    std::mutex m_;
    SamplingSession s_;
};

void attachSamplingModel(Emulator& e);

}  // namespace emu
