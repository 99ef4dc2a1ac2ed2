// The fieldbus master's configuration (PMC commands 0x172 .. 0x1BE), FL-net data, messages
// and SRAM, pbm parameters and mode, and the ladder screen command. Attached by the test that
// builds it; it must outlive every request to the emulator.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "emulator.h"

namespace emu {

class FieldNetModel {
public:
    explicit FieldNetModel(Emulator& e);
    FieldNetModel(const FieldNetModel&) = delete;
    FieldNetModel& operator=(const FieldNetModel&) = delete;

    // Fieldbus: the version words of 0x172, and the wire data a reader command answers with
    // (a writer command stores its data under the reader's command).
    void setVersion(uint16_t w0, uint16_t w1);
    void setData(uint16_t cmd, std::vector<uint8_t> data);
    std::vector<uint8_t> data(uint16_t cmd) const;

    // FL-net messages numbered from 1, 40 wire bytes each; past the last: (5, 2, 302).
    void setMessages(std::vector<std::vector<uint8_t>> messages);
    // FL-net SRAM of that many bytes; reads and writes past its end: 3.
    void setSram(std::vector<uint8_t> bytes);
    std::vector<uint8_t> sram() const;

private:
    Resp answer(const ReqBlock& b);

    mutable std::mutex m_;
    uint16_t w0_ = 2, w1_ = 0;
    std::map<uint16_t, std::vector<uint8_t>> data_;
    std::vector<std::vector<uint8_t>> messages_;
    std::vector<uint8_t> sram_;
};

}  // namespace emu
