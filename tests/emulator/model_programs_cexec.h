// The C-executor's files and SRAM, the FROM contents and the SRAM backups: the listings
// (346, 304, 306, 313, 315), the FROM delete (305), the C-executor SRAM (316, 317, 318, 366)
// and the files of the transfers of data types 0x8002 to 0x8005, kept by their start text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "emulator.h"

namespace emu {

struct CexeEntry {
    std::string name;  // up to 12 bytes on the wire
    uint32_t first = 0, second = 0;
    uint16_t words[6] = {};
};
struct FromEntry {
    std::string name;
    uint32_t first = 0, second = 0;
};
struct FromType {
    std::string name;
    std::vector<FromEntry> entries;
};
struct SramArea {
    uint32_t first = 0, second = 0, third = 0;
};
struct SramInfoArea {
    std::string name;
    uint32_t value = 0;
    std::vector<std::string> names;
};

class CexecModel {
public:
    explicit CexecModel(Emulator& e, int addr = -1 /* all */);

    struct State {
        std::mutex m;
        std::vector<uint8_t> sram;  // the C-executor SRAM (316, 317, 318)
        uint32_t sramInfo[3] = {0x00012345, 7, 9};
        std::vector<CexeEntry> directory;     // 346, one list whatever the path
        std::map<int, FromType> from;         // 315 and 304 by FROM type
        bool fromOldNotFound = true;          // 315 of an empty type: result 5, detail 1 = -2
        std::vector<SramArea> areas;          // 313
        uint32_t namesPerArea = 6;            // 306
        std::vector<SramInfoArea> sramInfoAreas;
        // Files by (data type, start text): uploads read them, downloads write them
        // (0x8005 appends to the 0x8004 file of that name).
        std::map<std::pair<uint16_t, std::string>, std::vector<uint8_t>> files;
        std::vector<ReqBlock> deletes;  // 305
    };
    State& state() { return *s_; }

private:
    std::shared_ptr<State> s_;
};

}  // namespace emu
