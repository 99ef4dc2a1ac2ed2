// Controller model of SRAM file contents (428 read, 429 write) by the two file arguments.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "emulator.h"

namespace emu {

class SramFileModel {
public:
    explicit SramFileModel(Emulator& e);
    SramFileModel(const SramFileModel&) = delete;
    SramFileModel& operator=(const SramFileModel&) = delete;
    void setFile(int32_t first, int32_t second, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> file(int32_t first, int32_t second) const;

private:
    Resp answer(const ReqBlock& b);
    mutable std::mutex m_;
    std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> files_;
};

void attachSramFileModel(Emulator& e);

}  // namespace emu
