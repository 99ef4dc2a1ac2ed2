// Tool management model: the tool table in both record formats, magazines and pots with
// their properties, tool names, and the tool life groups that the life writers address.
// Records are kept in their wire form, so a test reads back exactly what a writer sent.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "emulator.h"

namespace emu {

class ToolMgmtModel {
public:
    struct State {
        std::map<int32_t, std::vector<uint8_t>> tools;    // data number -> 156-byte wire record
        std::map<int32_t, std::vector<uint8_t>> tools2;   // data number -> 236-byte wire record
        int32_t toolSlots = 64;                           // data numbers 1..toolSlots exist
        int32_t mostPerReply = -1;                        // >= 0: no batch reports more (0: none)
        std::map<std::pair<int32_t, int32_t>, uint16_t> pots;   // (magazine, pot) -> value
        std::map<uint16_t, std::vector<uint8_t>> magProperty;   // magazine -> 28-byte wire record
        int32_t potsPerMagazine = 0;                      // pots past it: result 3
        int32_t potsAcceptedPerRequest = -1;              // pot property writes: -1 all
        std::map<int32_t, std::vector<uint8_t>> toolNames;    // 415: raw reply data
        std::map<int32_t, std::vector<uint8_t>> ctNames;      // 414: raw reply data
        int32_t next[2] = {0, 0};                         // 416
        int32_t groups = 0;                               // life groups 1..groups; past them: 3
        std::map<int32_t, std::vector<uint32_t>> groupWrites;  // command -> words, in order received
    };

    // A wire tool record whose 32-bit words are seed, seed + 1, ... (the 16-bit words at 64
    // and 66 too), so that every field tells where it came from.
    static std::vector<uint8_t> sampleTool(int wireSize, uint32_t seed);

    State& state() { return s_; }
    void attach(Emulator& e);

private:
    Resp answer(const ReqBlock& b);
    std::mutex m_;
    State s_;
};

}  // namespace emu
