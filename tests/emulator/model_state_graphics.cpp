/*
 * Emulates the graphic command buffer as a byte stream with a read pointer, along with two on/off
 * switches and a cancel flag. Tests load and inspect it through the setters and getters, which
 * take the same mutex as the request handler. Ordinary reads advance the pointer, while a forced
 * reply length leaves it alone.
 */
#include "model_state_graphics.h"

#include <deque>
#include <memory>

namespace emu {

GraphicsModel::GraphicsModel(Emulator& e) {
    for (uint16_t cmd = 356; cmd <= 363; ++cmd) e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

void GraphicsModel::setBuffer(const std::vector<uint8_t>& bytes) {
    std::lock_guard g(m_);
    buffer_ = bytes;
    // A new buffer is read from its start; an old pointer could lie beyond its end.
    pointer_ = 0;
}
void GraphicsModel::setCancelFlag(int16_t flag) { std::lock_guard g(m_); cancel_ = flag; }
void GraphicsModel::setReplyBytes(int n) { std::lock_guard g(m_); replyBytes_ = n; }
bool GraphicsModel::drawing() const { std::lock_guard g(m_); return drawing_; }
bool GraphicsModel::dynamic() const { std::lock_guard g(m_); return dynamic_; }
uint32_t GraphicsModel::pointer() const { std::lock_guard g(m_); return pointer_; }
size_t GraphicsModel::bufferSize() const { std::lock_guard g(m_); return buffer_.size(); }

Resp GraphicsModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    Resp r;
    switch (b.cmd) {
    case 356: drawing_ = true; break;
    case 357: drawing_ = false; break;
    case 358: dynamic_ = true; break;
    case 359: dynamic_ = false; break;
    case 360: {
        // Only even counts from 0 to 256 are taken, unless a forced length makes the request's
        // count irrelevant.
        if (replyBytes_ < 0 && (b.a1 < 0 || b.a1 > 256 || (b.a1 & 1))) { r.result = 2; break; }
        size_t n = replyBytes_ >= 0 ? static_cast<size_t>(replyBytes_) : static_cast<size_t>(b.a1);
        if (replyBytes_ >= 0) {
            // Bytes beyond the buffer stay 0x5A, so a forced reply has its full length even with
            // nothing left to read.
            r.data.assign(n, 0x5A);
            for (size_t i = 0; i < n && pointer_ + i < buffer_.size(); ++i) r.data[i] = buffer_[pointer_ + i];
            break;
        }
        const size_t left = pointer_ < buffer_.size() ? buffer_.size() - pointer_ : 0;
        // With 300 bytes loaded, reads of 256 give 256, then 44, then empty data with no error.
        if (n > left) n = left;
        r.data.assign(buffer_.begin() + pointer_, buffer_.begin() + pointer_ + n);
        pointer_ += static_cast<uint32_t>(n);
        break;
    }
    case 361:
        // The end itself is a valid position, from which the next read is empty; negatives are
        // tested before the cast to unsigned.
        if (b.a1 < 0 || static_cast<size_t>(b.a1) > buffer_.size()) { r.result = 3; break; }
        pointer_ = static_cast<uint32_t>(b.a1);
        break;
    // High byte first: a flag of -2 goes out as FF FE.
    case 362: r.data = {static_cast<uint8_t>(cancel_ >> 8), static_cast<uint8_t>(cancel_)}; break;
    case 363: buffer_.clear(); pointer_ = 0; break;
    default: r.result = 1; break;
    }
    return r;
}

void attachGraphicsModel(Emulator& e) {
    static std::mutex m;
    static std::deque<std::unique_ptr<GraphicsModel>> kept;
    std::lock_guard g(m);
    kept.push_back(std::make_unique<GraphicsModel>(e));
}

}  // namespace emu
