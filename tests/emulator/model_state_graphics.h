// Controller model of the tool-path graphic: drawing and dynamic-graphic switches (356 to
// 359), the graphic command buffer read from its pointer (360, 361), its cancel flag (362)
// and its clearing (363).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "emulator.h"

namespace emu {

class GraphicsModel {
public:
    explicit GraphicsModel(Emulator& e);
    GraphicsModel(const GraphicsModel&) = delete;
    GraphicsModel& operator=(const GraphicsModel&) = delete;

    void setBuffer(const std::vector<uint8_t>& bytes);
    void setCancelFlag(int16_t flag);
    // Reads answer this many bytes whatever was asked (-1: what was asked, from the pointer).
    void setReplyBytes(int n);
    bool drawing() const;
    bool dynamic() const;
    uint32_t pointer() const;
    size_t bufferSize() const;

private:
    Resp answer(const ReqBlock& b);

    mutable std::mutex m_;
    std::vector<uint8_t> buffer_;
    uint32_t pointer_ = 0;
    int16_t cancel_ = 0;
    int replyBytes_ = -1;
    bool drawing_ = false, dynamic_ = false;
};

void attachGraphicsModel(Emulator& e);

}  // namespace emu
