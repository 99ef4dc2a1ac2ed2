// PMC model: memory per unit and area, range reads, unit/PMC/ladder selection, timer types,
// the alarm status bytes read by older clients and the alarm texts of protocol 3 on.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "emulator.h"

namespace emu {

// A PMC reply block: its data, or a refusal with its result and details.
inline Resp pmcReply(std::vector<uint8_t> data = {}) {
    Resp r;
    r.cls = 2;
    r.data = std::move(data);
    return r;
}
inline Resp pmcRefusal(int16_t result, uint16_t d1 = 0, uint16_t d2 = 0) {
    Resp r = pmcReply();
    r.result = result;
    r.d1 = d1;
    r.d2 = d2;
    return r;
}

class PmcModel {
public:
    // Attaches the PMC commands to e; the model must outlive every request to e.
    explicit PmcModel(Emulator& e);
    PmcModel(const PmcModel&) = delete;
    PmcModel& operator=(const PmcModel&) = delete;

    static constexpr const char* kLetters = "GFYXARTKCDMNE";
    static int area(char letter);   // position in kLetters, -1 when none

    // Memory as the controller keeps it: big-endian values, per unit (the low byte of a
    // request's path word) and area code.
    void setBytes(unsigned unit, int area, uint16_t addr, const std::vector<uint8_t>& bytes);
    void setWords(unsigned unit, int area, uint16_t addr, const std::vector<uint16_t>& words);
    void setLongs(unsigned unit, int area, uint16_t addr, const std::vector<uint32_t>& longs);
    void setDoubles(unsigned unit, int area, uint16_t addr, const std::vector<double>& values);
    std::vector<uint8_t> bytes(unsigned unit, int area, uint16_t addr, size_t n) const;
    // A pattern over a whole area: byte a holds (a * 7 + seed) & 0xFF.
    void fillPattern(unsigned unit, int area, uint8_t seed);

    // R9118 (step sequence timer) exists; without it its range reads are refused with 3.
    void setHasR9118(bool on);
    // The controller's own alarm texts (protocol 3 on), numbered from 1.
    void setAlarmTexts(std::vector<std::string> texts);
    // Answer of command 0x8019 for an argument.
    void setAlarmStatusWord(uint32_t argument, uint32_t value);

    // Units the controller accepts, with their type words (unit n has types[n - 1]).
    void setUnitTypes(std::vector<uint32_t> types);
    void setLadderCount(uint32_t n);
    // Timer types of a unit, timers numbered from 1.
    void setTimerTypes(unsigned unit, uint16_t first, const std::vector<uint16_t>& types);
    std::vector<uint16_t> timerTypes(unsigned unit, uint16_t first, size_t n) const;
    uint32_t selectedUnit() const;
    uint32_t selectedLadder() const;
    uint32_t selectedPmc() const;

    // The nth next block of this command (1: the next one) is refused with this result.
    void refuse(uint16_t cmd, int nth, int16_t result, uint16_t d1 = 0, uint16_t d2 = 0);

private:
    Resp answer(const ReqBlock& b);
    Resp rangeRead(const ReqBlock& b);
    std::vector<uint8_t>& mem(unsigned unit, int area);

    struct Refusal {
        uint16_t cmd;
        int remaining;
        int16_t result;
        uint16_t d1, d2;
    };

    mutable std::mutex m_;
    std::map<std::pair<unsigned, int>, std::vector<uint8_t>> memory_;
    bool hasR9118_ = true;
    std::vector<std::string> alarmTexts_;
    std::map<uint32_t, uint32_t> alarmStatus_;
    std::vector<uint32_t> unitTypes_ = {0x10, 0x20, 0x30};
    uint32_t ladderCount_ = 3;
    std::map<std::pair<unsigned, uint16_t>, uint16_t> timers_;
    uint32_t unit_ = 1, ladder_ = 1, pmc_ = 0;
    std::vector<Refusal> refusals_;
};

// The model the demo runs against, with a few values and alarms; kept for the process.
PmcModel& attachPmcModel(Emulator& e);

}  // namespace emu
