/*
 * Keeps file contents in a map keyed by the two file arguments. Requests reach it through answer()
 * and tests through setFile() and file(), under one mutex; file() hands out a copy, so nothing
 * refers into the map after the lock is released.
 */
#include "model_state_sram.h"

#include <deque>
#include <memory>

namespace emu {

SramFileModel::SramFileModel(Emulator& e) {
    for (uint16_t cmd : {428, 429}) e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

void SramFileModel::setFile(int32_t first, int32_t second, const std::vector<uint8_t>& bytes) {
    std::lock_guard g(m_);
    files_[{first, second}] = bytes;
}

std::vector<uint8_t> SramFileModel::file(int32_t first, int32_t second) const {
    std::lock_guard g(m_);
    auto it = files_.find({first, second});
    // A missing file and an empty one look alike here; a 428 request tells them apart by result 5.
    return it == files_.end() ? std::vector<uint8_t>{} : it->second;
}

// Reads answer the file as it stands, however long; writes replace it.
Resp SramFileModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    Resp r;
    // Checked for reads too, although a3 does not limit their reply; a write must also send
    // exactly a3 bytes.
    if (b.a3 < 1 || b.a3 > 512) {
        r.result = 2;
        return r;
    }
    if (b.cmd == 428) {
        auto it = files_.find({b.a1, b.a2});
        if (it == files_.end()) r.result = 5;
        else r.data = it->second;
    } else {
        if (b.data.size() != static_cast<size_t>(b.a3)) r.result = 2;
        else files_[{b.a1, b.a2}] = b.data;
    }
    return r;
}

void attachSramFileModel(Emulator& e) {
    static std::mutex m;
    static std::deque<std::unique_ptr<SramFileModel>> kept;
    std::lock_guard g(m);
    kept.push_back(std::make_unique<SramFileModel>(e));
}

}  // namespace emu
