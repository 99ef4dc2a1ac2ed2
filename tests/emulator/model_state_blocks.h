// Controller model of the general memory block (209, 210; unit-aware 563, 564), its
// parameters by number (628 layout, 626 read, 627 write), the EDM memory (550, 551), the SRAM
// file information (427) and the SRAM status entries (233: 32-byte entries, 235: 66-byte).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "emulator.h"

namespace emu {

struct BlockState {
    // The memory block as the controller keeps it (wire order), and the unit-aware block by type.
    std::vector<uint8_t> block = std::vector<uint8_t>(8192, 0);
    std::map<int32_t, std::vector<uint8_t>> typed;   // type -> bytes (wire order), grown on write
    size_t mostPerReply = 100000;                    // bytes a block read answers at most

    // Parameters: what 628 answers, and the items (wire form, itemSize bytes each) by number.
    int16_t paramType = 3;
    uint16_t paramSecond = 0x55;
    uint16_t itemSize = 8;
    std::map<int, std::vector<uint8_t>> items;

    // EDM memory (wire order); a read past its end answers result 2 with what is left.
    std::vector<uint8_t> edm = std::vector<uint8_t>(4096, 0);

    // SRAM: the information words by selector, and the status entries.
    std::map<int32_t, std::pair<int32_t, int32_t>> info;
    std::vector<std::pair<uint16_t, std::string>> status;   // number, text (written whole, no terminator when it fills the field)
};

class BlockModel {
public:
    explicit BlockModel(Emulator& e);
    BlockModel(const BlockModel&) = delete;
    BlockModel& operator=(const BlockModel&) = delete;
    BlockState& state() { return s_; }   // under lock()
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_); }

    // A parameter item's wire bytes: number, second word, then `values` filled by the test.
    static std::vector<uint8_t> item(uint16_t itemSize, uint16_t number, uint16_t second,
                                     const std::vector<uint8_t>& values);

private:
    Resp answer(const ReqBlock& b);
    Resp params(const ReqBlock& b);
    Resp edm(const ReqBlock& b);
    Resp sram(const ReqBlock& b);
    std::mutex m_;
    BlockState s_;
};

void attachBlockModel(Emulator& e);

}  // namespace emu
