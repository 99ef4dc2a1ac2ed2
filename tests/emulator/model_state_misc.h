// Controller model of the smaller machine-state data: three-dimensional handle amounts and
// pulses of two data sets, five-axis manual data and overlap values, timers and the clock,
// A/D values and axis loads, active offsets and transformation states, program restart
// lists and the restart search, operator panel signals, general settings and signal names,
// the menu switches and the maintenance item lists. Tests change the fields under lock().
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "emulator.h"

namespace emu {

struct Misc3dSet {
    std::vector<uint16_t> axes = {1, 2, 3};      // command 272: one word per axis
    std::vector<int32_t> overlap = {10, 20, 30};  // 274: 8-byte entries (value, decimals)
    std::vector<int32_t> tooltip = {11, 21, 31};  // 273
    std::vector<int32_t> pulses = {100, 101, 102, 103, 104, 105};  // 275: entries 0 to 5
};

struct MiscPanel {   // per selector
    std::array<uint16_t, 13> signals{};   // command 93 / 94
    uint16_t general = 0;                 // 95 / 96: one 16-bit word
    std::vector<std::string> names;       // 97 / 98: 8 bytes each
};

class MiscStateModel {
public:
    MiscStateModel();
    // Answers on e until the model is destroyed. positions: also command 38 for the restart
    // position types 13 to 16 (leave it to the state model when both are attached).
    void attach(Emulator& e, bool positions = true);
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_); }

    // Three-dimensional handle: set[0] is data set 1; with sets = 1 the controller answers
    // set 2 with result 6.
    std::vector<Misc3dSet> sets = {Misc3dSet{}, Misc3dSet{}};
    std::array<uint32_t, 16> fiveAxisManual{};    // command 203
    std::vector<int32_t> fiveAxisOverlap;         // command 204: one 32-bit word each
    std::vector<std::pair<int32_t, int32_t>> cleared3d;   // 276 (set, kind) in arrival order
    std::vector<int32_t> cleared5axis, cancelled;         // 205 masks, 63 axes

    // Timers and clock.
    std::map<int32_t, std::array<int32_t, 2>> timers;   // 288 / 289 by type
    std::array<uint16_t, 6> clock = {1, 2, 3, 4, 5, 6}; // 69 / 70
    // 51 (a1, a2): the value a1 * 1000 + a2 unless set here.
    std::map<std::pair<int32_t, int32_t>, uint32_t> adValues;
    std::vector<uint32_t> loads = {0x10001, 0x10002, 0x10003};   // 253: all axes for axis -1

    // Active offsets: reply data by command (279 to 286, 710). By default each reply is a
    // run of 32-bit words whose value is command << 16 | its byte offset.
    std::map<uint16_t, std::vector<uint8_t>> offsets;

    // Restart: the five lists of command 67, the positions of command 38 types 13 to 16,
    // and the last search request (68).
    std::array<std::vector<int32_t>, 5> restartLists = {
        std::vector<int32_t>{7}, std::vector<int32_t>{1, 2, 3}, std::vector<int32_t>{4, 5}, std::vector<int32_t>{6},
        std::vector<int32_t>{8}};
    std::map<int32_t, std::vector<int32_t>> restartPositions;
    ReqBlock lastSearch;

    std::map<int32_t, MiscPanel> panel;
    uint32_t menuSwitch = 0x00020005;
    std::map<int32_t, int32_t> menuWrites;   // 278: switch -> value

    // Maintenance items numbered from 1: 211 (cnc), 188 / 189 (machine), 190 / 191 (with
    // counters, the last 16 bytes big-endian on the wire). A read past the last item is
    // refused with 3; a chunk that reaches past it brings the items there are.
    std::vector<std::vector<uint8_t>> cncItems, machineItems, exItems;
    std::vector<int32_t> exSelectors;   // 191 argument 2 per write

    static std::vector<uint8_t> patternWords(uint16_t cmd, size_t bytes);

private:
    Resp answer(uint16_t cmd, const ReqBlock& b);
    std::mutex m_;
};

}  // namespace emu
