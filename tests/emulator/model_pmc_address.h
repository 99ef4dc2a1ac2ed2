// The PMC's writable side: range writes into the PMC model's memory (0x8002, 0x8061), the
// single addresses of the pmc and vio spaces, the address services and the CNC's DI/DO data.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "emulator.h"
#include "model_pmc.h"

namespace emu {

class PmcAddressModel {
public:
    // Range writes land in ranges' memory, where its range reads find them. Both models must
    // outlive every request to e.
    PmcAddressModel(Emulator& e, PmcModel& ranges);
    PmcAddressModel(const PmcAddressModel&) = delete;
    PmcAddressModel& operator=(const PmcAddressModel&) = delete;

    // Single addresses: one byte per address value in each space (0 pmc, 1 vio); the wider
    // values are big-endian over the following addresses. Bits are kept apart.
    void setByte(int space, uint32_t address, uint8_t v);
    uint8_t byte(int space, uint32_t address) const;
    void setBit(int space, uint32_t address, uint8_t v);
    uint8_t bit(int space, uint32_t address) const;
    // Requests naming this address are refused with (3, 7, 1).
    void refuseAddress(uint32_t address);

    // Address questions (0x801E..0x8021): the addresses answered yes, by command.
    void accept(uint16_t cmd, uint32_t address);
    // The one permission triple 0x8050 grants; others are refused with (5, 1, 0).
    void setPermission(uint32_t a1, uint32_t a2, uint32_t a3);
    // Entries of the address entry list, numbered from 1: entry k is {k, 0xAB, k * 0x10001, ~k}.
    void setEntryCount(uint32_t n);

    // DI/DO data by offset (request argument 3).
    void setDido(uint32_t offset, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> dido(uint32_t offset, size_t n) const;

    // Address texts: "<letter><decimal>" with a letter of PmcModel::kLetters; its address value
    // is (area << 16) | number. The 0x805B request data as last received.
    static uint32_t addressOf(char letter, uint32_t number);
    std::vector<uint8_t> lastTextRequest() const;

private:
    Resp answer(const ReqBlock& b);
    Resp rangeWrite(const ReqBlock& b);
    static bool parseText(const std::string& text, uint32_t& address, uint8_t& area);

    mutable std::mutex m_;
    PmcModel& ranges_;
    std::map<std::pair<int, uint32_t>, uint8_t> bytes_, bits_;
    std::set<uint32_t> refused_;
    std::map<uint16_t, std::set<uint32_t>> accepted_;
    uint32_t perm_[3] = {1, 2, 3};
    uint32_t entries_ = 0;
    std::map<uint32_t, uint8_t> dido_;
    std::vector<uint8_t> lastText_;
};

// The demo's writable PMC side over its PMC model, and its controller memory; kept for the process.
void attachPmcMemoryModels(Emulator& e, PmcModel& ranges);

}  // namespace emu
