// Offset tables of the NC data model: tool offsets and btofs offsets (v values per number by
// type), work zero offsets and fixture offsets (one value per axis slot), both kinds of work
// shift, the active fixture offset, and the information and input-range commands.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "emulator.h"

namespace emu {

class OffsetModel {
public:
    enum ValueTable { ToolOffsets = 0, Btofs = 1 };
    enum AxisTable { ZeroOffsets = 0, FixtureOffsets = 1 };

    // slots: the axis slot count the handshake reports; all-axes entries carry that many.
    explicit OffsetModel(Emulator& e, uint16_t slots = 8);
    OffsetModel(const OffsetModel&) = delete;
    OffsetModel& operator=(const OffsetModel&) = delete;

    // Numbers lo..hi of (path, type) with v values each: 1000 x number + 10 x type' + i, where
    // type' is the type's magnitude, unless set otherwise.
    void defineValues(ValueTable t, int path, int32_t type, int32_t lo, int32_t hi, int v);
    std::vector<int32_t> values(ValueTable t, int path, int32_t type, int32_t number) const;
    // Numbers lo..hi with one value per slot: 100 x number + slot.
    void defineAxes(AxisTable t, int path, int32_t lo, int32_t hi);
    std::vector<int32_t> axes(AxisTable t, int path, int32_t number) const;
    // Work shift of kind 0 (99/100) or 1 (101/102): one value per slot, 10 x (slot + 1) + kind.
    std::vector<int32_t> workShift(int path, int kind) const;

private:
    Resp answer(const ReqBlock& b);
    Resp readValues(const ReqBlock& b, ValueTable t);
    Resp writeValues(const ReqBlock& b, ValueTable t);
    Resp readAxes(const ReqBlock& b, AxisTable t);
    Resp writeAxes(const ReqBlock& b, AxisTable t);

    mutable std::mutex m_;
    uint16_t slots_;
    std::map<std::tuple<int, int, int32_t>, int> widths_;                          // (table, path, type) -> v
    std::map<std::tuple<int, int, int32_t, int32_t>, std::vector<int32_t>> values_;   // (table, path, type, number)
    std::map<std::tuple<int, int, int32_t>, std::vector<int32_t>> axes_;              // (table, path, number)
    std::map<std::pair<int, int>, std::vector<int32_t>> shift_;                       // (path, kind)
};

}  // namespace emu
