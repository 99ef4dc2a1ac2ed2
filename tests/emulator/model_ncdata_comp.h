// Compensation and further NC data of the model: pitch error and msp type bytes, volumetric
// and rotary compensation, interference-check data, M-code groups, ecam data and servo bus
// lists per path, and the single requests of the same family with fixed answers.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "emulator.h"

namespace emu {

class CompModel {
public:
    enum ByteTable { Pitch = 0, MspType = 1 };

    explicit CompModel(Emulator& e);
    CompModel(const CompModel&) = delete;
    CompModel& operator=(const CompModel&) = delete;

    // Numbers 0 .. count-1 of path: value (number x 7) as a signed byte unless set.
    void defineBytes(ByteTable t, int path, int32_t count);
    void setByte(ByteTable t, int path, int32_t number, int8_t v);
    int8_t byteAt(ByteTable t, int path, int32_t number) const;
    // Volumetric values of points 1 .. 15625 are 10 x point + axis, rotary entries 1 .. 7812
    // carry 100 x entry + i (i = 0 .. 5), unless written.
    int32_t volc(int path, int32_t point, int32_t axis) const;
    int32_t rotary(int path, int32_t entry, int i) const;
    // Interference-check numbers lo .. hi of (path, type) with v values: 1000 x number + 10 x
    // |type| + i.
    void defineIntChk(int path, int32_t type, int32_t lo, int32_t hi, int v);
    std::vector<int32_t> intchk(int path, int32_t type, int32_t number) const;
    // M-code groups 1 .. count: code 100 + n, group n % 7, name "M" + n (length given).
    void defineGroups(int path, int32_t count);
    int32_t groupWritten(int path, int32_t number) const;
    // ecam values 0 .. count-1: 3 x number + 1 unless written; writes take at most `accept`
    // values per request.
    void defineEcam(int path, int32_t count, uint32_t accept = UINT32_MAX);
    int32_t ecam(int path, int32_t number) const;
    // Servo bus list entries 1 .. count of each list: bytes (entry + offset) & 0xFF.
    void defineSvlk(int path, int32_t count);

private:
    Resp answer(const ReqBlock& b);
    Resp readBytes(const ReqBlock& b, ByteTable t);
    Resp writeBytes(const ReqBlock& b, ByteTable t);
    Resp volcRead(const ReqBlock& b);
    Resp volcWrite(const ReqBlock& b);
    Resp intchkRead(const ReqBlock& b);
    Resp intchkWrite(const ReqBlock& b);
    Resp groupsRead(const ReqBlock& b);
    Resp ecamRead(const ReqBlock& b);
    Resp ecamWrite(const ReqBlock& b);
    Resp svlkRead(const ReqBlock& b, int size);

    mutable std::mutex m_;
    std::map<std::tuple<int, int>, int32_t> byteCount_;
    std::map<std::tuple<int, int, int32_t>, int8_t> bytes_;
    std::map<std::tuple<int, int32_t, int32_t>, int32_t> volc_;      // (path, point, axis)
    std::map<std::tuple<int, int32_t, int>, int32_t> rotary_;        // (path, entry, i)
    std::map<std::tuple<int, int32_t>, int> intchkV_;                // (path, type) -> v
    std::map<std::tuple<int, int32_t, int32_t>, std::vector<int32_t>> intchk_;
    std::map<int, int32_t> groups_;
    std::map<std::pair<int, int32_t>, int32_t> groupWritten_;
    std::map<int, int32_t> ecamCount_;
    std::map<int, uint32_t> ecamAccept_;
    std::map<std::pair<int, int32_t>, int32_t> ecam_;
    std::map<int, int32_t> svlk_;
};

// The model attached to every emulator of the registry.
void attachNcCompModel(Emulator& e);

}  // namespace emu
