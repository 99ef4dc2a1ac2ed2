// Tool life model: per CNC path a table of tool life groups (tools, counters, life values,
// absent groups), the groups in use and the groups to exchange, answered in both command
// generations; and the PMC F bytes that tell whether the group in use is being used.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "emulator.h"

namespace emu {

class ToolLifeModel {
public:
    struct Tool {
        int32_t number = 0, length = 0, radius = 0, info = 0;
    };
    struct Group {
        int32_t word1 = 0, life = 0, word3 = 0, counter = 0, word5 = 0, word6 = 0, word7 = 0;
        bool absent = false;  // group words 6 and 7 then read -1
        std::vector<Tool> tools;
    };
    struct Table {
        std::vector<Group> groups;  // group g at index g - 1; numbers past the table give result 3
        int32_t maxGroups = 0, maxTools = 0;
        int32_t info[4] = {};       // words 1 to 4 of the life information
        int32_t used0 = 0, inUse = 0, used2 = 0;
        std::vector<int32_t> toolNumbersInUse;
        std::vector<std::pair<int32_t, int32_t>> exchange;
    };

    // A table of `groups` groups with `tools` tools each; the values tell the group, the tool
    // and the field apart: group g has life 1000 g, counter 10 g, word6 600 + g, word7 700 + g;
    // its tool k (1-based) is number 100 g + k, length 10000 g + k, radius 20000 g + k, info k.
    static Table sample(int groups, int tools);

    // The table of path p (1-based), made empty on first use. Change it before the calls.
    Table& path(int p);
    // F bytes by address, read by PMC range requests of area F (class 2).
    std::map<uint16_t, uint8_t>& fBytes() { return fBytes_; }

    // Attaches the handlers; withPmc also answers the PMC range read (0x8001) for area F,
    // which a test leaves off when a PMC model of its own answers that command.
    void attach(Emulator& e, bool withPmc = true);

private:
    Resp answer(const ReqBlock& b);
    Resp groups(const Table& t, const ReqBlock& b);
    Resp groupWords(const Table& t, const ReqBlock& b, bool word7);
    Resp groupInfo4(const Table& t, const ReqBlock& b);
    Resp toolGroups(const Table& t, const ReqBlock& b);
    Resp toolsByIndex(const Table& t, const ReqBlock& b);
    Resp toolByNumber(const Table& t, const ReqBlock& b);
    Resp pmcRange(const ReqBlock& b);

    std::mutex m_;
    std::map<int, Table> paths_;
    std::map<uint16_t, uint8_t> fBytes_;
};

// A model with a small table on path 1, kept for the life of the process (for the demo); the
// PMC F bytes are left to the PMC model.
ToolLifeModel* attachToolLifeModel(Emulator& e);

}  // namespace emu
