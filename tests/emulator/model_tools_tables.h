// Tool tables of tool management and of laser and punch paths: geometry size entries, edge
// data, the tool data, multi-tool and multi-tap tables, zones, tool control data, tool
// information, punch tool records, and the interference-check display lists and settings.
// Records are kept in their wire form, numbered from 1, so a test reads back exactly what a
// writer sent; reads that start past a table's end are refused with result 3.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "emulator.h"

namespace emu {

class ToolTablesModel {
public:
    using Record = std::vector<uint8_t>;
    struct State {
        // Geometry size entries (5 bytes). A read reaching past the last entry carries result 3
        // with the entries that exist; a write reaching past geomSlots carries result 7 with
        // the count of the entries it took.
        std::vector<Record> geom;
        int32_t geomSlots = 0;
        std::map<int, std::vector<Record>> edges;   // kind -> 64-byte wire entries
        uint16_t interference[2] = {0, 0};
        // Laser and punch tables by kind (0 tool data, 1 multi-tool, 2 multi-tap), in the wire
        // form of longRecords (204 bytes) or not (132 bytes; multi-tap always).
        bool longRecords = true;
        std::map<int, std::vector<Record>> tables;
        int32_t tableSlots = 100;                    // records 1..tableSlots may be written
        int16_t setZone = 0;
        std::vector<Record> toolZones;               // 20-byte wire entries
        std::vector<Record> safetyZones;             // 28-byte wire entries
        Record activeZone = Record(20, 0);
        Record control = Record(36, 0);
        Record toolInfo = Record(108, 0);
        uint32_t multiPiece = 0;
        Record punch1 = Record(20, 0);               // the reply of 630 / 631, as it goes
        Record punch2 = Record(24, 0);
        Record punchWritten;                         // the data of the last 632
        // The display lists by their read command (491, 481, 483, 485, 497, 511, 514).
        std::map<uint16_t, std::vector<Record>> lists;
        int32_t listSlots = 1000;
        int32_t geomSizeTakenPerRequest = -1;        // 490: >= 0 takes at most that many
        uint16_t cube[2] = {0, 0};                   // 513
        uint16_t info[8] = {};                       // 508
        std::map<uint16_t, uint16_t> words;          // 509/510, 515/516, 492, 487/486 by read command
        uint32_t selTool[2] = {0, 0};                // 493
        Record moveAxis = Record(88, 0);             // 489 / 488
    };

    // A wire record of `size` bytes whose 32-bit words are seed, seed + 1, ...
    static Record sample(int size, uint32_t seed);
    // A laser or punch table record: the attribute word, then item k holding the integer
    // value seed + k ({value, form 0, scale -1}).
    static Record tableRecord(int size, uint32_t attribute, int32_t seed);

    State& state() { return s_; }
    // withParameters: also answers the parameter commands 14 and 15 for the set zone
    // parameter, which a test leaves off when a parameter model of its own answers them.
    void attach(Emulator& e, bool withParameters = true);

private:
    Resp answer(const ReqBlock& b);
    std::mutex m_;
    State s_;
};

// A model with a few records in each table, kept for the life of the process (for the demo).
ToolTablesModel* attachToolTablesModel(Emulator& e);

}  // namespace emu
