// Input and output through the controller's devices, and program conversion: device jobs
// with their states (plain ones done at once, asynchronous ones running until their end is
// asked), the conversion's data, tables and stop time, and the conversion programs that
// arrive by transfer.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator.h"

namespace emu {

struct DeviceJob {
    uint16_t command = 0;        // the start's command
    int32_t argument = 0;        // number, kind or the long argument
    std::string first, second;   // the texts up to their NUL (the name of plain forms in first)
    bool done = false;           // plain forms are done at once
};

struct ConversionState {
    std::optional<std::array<uint16_t, 10>> started;   // the start data of 468
    std::vector<uint8_t> info = std::vector<uint8_t>(80);     // reply of 469
    std::vector<uint8_t> info2 = std::vector<uint8_t>(160);   // reply of 568
    std::vector<uint8_t> alarm;                               // reply of 470 (default: 516 zeros)
    std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> axisTables, spindleTables;  // 471, 472 by (a, b)
    std::map<int32_t, std::vector<uint8_t>> axisFunctionTables;                              // 473 by a
    std::vector<uint8_t> comment = std::vector<uint8_t>(328); // reply of 565
    uint32_t exeDistAlarm = 0;
    bool cleared = false;
    std::optional<int32_t> link, selectedData, selectedType;
    int link2Count = 0;
    std::array<uint8_t, 8> stopTime = {};                     // as it travels
    std::vector<std::pair<std::string, std::vector<uint8_t>>> programs;  // downloaded: name 1, data
};

class ProgramsIoModel {
public:
    // takeTransfers: the model is the address's transfer store (conversion programs kept,
    // other downloads taken and forgotten).
    explicit ProgramsIoModel(Emulator& e, bool takeTransfers = false);
    std::vector<DeviceJob> jobs() const;       // every job started, oldest first
    ConversionState conversion() const;
    void setConversion(const ConversionState&);
    // The next ends of asynchronous jobs answer "still running" (1) this many times.
    void setBusyEnds(int n);
    void setOutcome(int16_t outcome);          // the outcome word of a finished job

    struct Shared;

private:
    std::shared_ptr<Shared> s_;
};

}  // namespace emu
