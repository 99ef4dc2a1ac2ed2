// Macro variables as network-order doubles (custom and P-code, by kind), with the 32-byte
// field the controller keeps per custom variable, named variables, and the real-time macro
// variables of the single and the plural form.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "emulator.h"

namespace emu {

class MacroDoubleModel {
public:
    enum Family { Custom = 0, Pcode = 1, RealTime = 2, RealTimes = 3 };

    explicit MacroDoubleModel(Emulator& e);
    MacroDoubleModel(const MacroDoubleModel&) = delete;
    MacroDoubleModel& operator=(const MacroDoubleModel&) = delete;

    // Variables lo..hi exist in the family with value number + 0.5; reads and writes stop
    // at the first number that does not exist (result 3 when none does).
    void define(Family f, int32_t lo, int32_t hi);
    double value(Family f, int32_t number) const;
    // The kind of the last read or write (custom and P-code).
    uint16_t lastKind() const;
    // A writer reply that reports at most this many values written (after storing them).
    void reportWrittenAtMost(uint32_t n);
    void name(const std::string& text, int32_t number, int16_t sub);

private:
    Resp answer(const ReqBlock& b);
    Resp read(const ReqBlock& b, Family f, bool counted);
    Resp write(const ReqBlock& b, Family f);

    mutable std::mutex m_;
    std::map<std::pair<int, int32_t>, double> values_;
    std::map<std::string, std::pair<int32_t, int16_t>> names_;
    uint16_t kind_ = 0;
    uint32_t writtenAtMost_ = UINT32_MAX;
};

// Eight bytes of a double in network order, by the emulator's own encoder.
void putDouble(Be& be, double v);
double getDouble(const uint8_t* p);

}  // namespace emu
