/*
 * Holds controller memory as a sparse map of single bytes by area and address, and reads or writes
 * it in units. answer() checks area, unit size, alignment and length in that order, so a request
 * with several faults reports the first. Bytes not yet written read as zero, both in replies and
 * through bytes().
 */
#include "model_pmc_memory.h"

#include <deque>
#include <memory>

namespace emu {

namespace {

constexpr size_t kReplyDataLimit = 1432;
constexpr size_t kRequestDataLimit = 1420;

}  // namespace

ControllerMemoryModel::ControllerMemoryModel(Emulator& e) {
    for (uint16_t cmd : {39, 40, 171, 172}) e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

void ControllerMemoryModel::setBytes(int area, uint32_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard g(m_);
    for (size_t i = 0; i < bytes.size(); ++i) memory_[area][address + static_cast<uint32_t>(i)] = bytes[i];
}

std::vector<uint8_t> ControllerMemoryModel::bytes(int area, uint32_t address, size_t n) const {
    std::lock_guard g(m_);
    std::vector<uint8_t> out(n, 0);
    auto a = memory_.find(area);
    if (a == memory_.end()) return out;
    for (size_t i = 0; i < n; ++i) {
        auto it = a->second.find(address + static_cast<uint32_t>(i));
        if (it != a->second.end()) out[i] = it->second;
    }
    return out;
}

void ControllerMemoryModel::setUnitsPerReply(uint32_t n) {
    std::lock_guard g(m_);
    unitsPerReply_ = n;
}

Resp ControllerMemoryModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    const bool own = b.cmd == 171 || b.cmd == 172;
    if (own && b.a1 != 0) return refusal(3, 1);
    const int area = own ? -1 : b.a1;
    if (b.a3 < 0 || b.a3 > 2) return refusal(4, 3);
    // a3 is a power of two: 0, 1 and 2 give units of 1, 2 and 4 bytes. Address 6 therefore passes
    // with a3 = 1 but is refused with a3 = 2.
    const size_t size = size_t{1} << b.a3;
    const uint32_t address = static_cast<uint32_t>(b.a2);
    if (address % size != 0) return refusal(3, 2);
    auto& mem = memory_[area];
    if (b.cmd == 39 || b.cmd == 171) {
        // The limit counts bytes, not units: 358 units of 4 bytes fill 1432 exactly, 359 are
        // refused.
        if (b.a4 < 1 || static_cast<size_t>(b.a4) * size > kReplyDataLimit) return refusal(2, 4);
        uint32_t n = static_cast<uint32_t>(b.a4);
        // The cap applies after the length check, so a capped read still succeeds and is merely
        // shorter than asked.
        if (unitsPerReply_ != 0 && n > unitsPerReply_) n = unitsPerReply_;
        Resp r;
        for (size_t i = 0; i < n * size; ++i) {
            auto it = mem.find(address + static_cast<uint32_t>(i));
            r.data.push_back(it == mem.end() ? 0 : it->second);
        }
        return r;
    }
    if (b.a4 != 0 || b.data.empty() || b.data.size() % size != 0 || b.data.size() > kRequestDataLimit)
        return refusal(2, 5);
    for (size_t i = 0; i < b.data.size(); ++i) mem[address + static_cast<uint32_t>(i)] = b.data[i];
    return Resp{};
}

// The handlers hold a plain pointer to their model, so the static deque keeps each one alive until
// the process ends.
void attachControllerMemoryModel(Emulator& e) {
    static std::mutex m;
    static std::deque<std::unique_ptr<ControllerMemoryModel>> kept;
    std::lock_guard g(m);
    kept.push_back(std::make_unique<ControllerMemoryModel>(e));
    kept.back()->setBytes(1, 0x500000, {0x01, 0x02, 0x03, 0x04});
}

}  // namespace emu
