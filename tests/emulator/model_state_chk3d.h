// Controller model of the three-dimensional interference check: start (606, 607), end
// (612), machine stop (611), program information (610), the objects under check (608) with
// their shapes and per-axis entries, and the interference list (609).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "emulator.h"

namespace emu {

struct Chk3dAxisEntry {
    uint16_t shape = 0, slot = 0;
    uint16_t w1 = 0, w2 = 0;
    uint32_t l1 = 0, l2 = 0;
    uint16_t w3 = 0, w4 = 0;
    uint32_t l3 = 0;
    uint16_t w5 = 0, w6 = 0;
};
struct Chk3dObjectData {
    std::vector<std::array<uint32_t, 15>> shapes;  // sent as S entries (cut or zero-padded)
    std::vector<Chk3dAxisEntry> axes;               // sent as X entries (cut or zero-padded)
};

struct Chk3dState {
    int starts = 0, starts2 = 0, ends = 0;
    int32_t startFirst = 0, startSecond = 0;
    uint16_t shapeCount = 2, axisCount = 3;    // S and X of the 608 reply
    std::vector<Chk3dObjectData> objects;
    bool ignoreAsked = false;                  // every object, whatever count was asked
    uint16_t more = 0;                         // the 608 reply's more-flag
    int16_t objectsResult = 0;                 // 608 result (its data is sent with it)
    uint16_t objectsD1 = 0, objectsD2 = 0;
    std::vector<std::array<uint32_t, 16>> interferences;
    int16_t listResult = 0;                    // 609 result (its data is sent with it)
    uint16_t listD1 = 0, listD2 = 0;
    int32_t lastVariant = -1, lastAsked = 0, lastListArg = 0;
    std::vector<int32_t> programAsked;         // 610's four values
    uint32_t programWord = 0;
    std::vector<uint8_t> programInfo;          // sent behind the word as it stands
    std::vector<int32_t> stopValues;           // 611's twenty values
};

// An object whose shape and axis words tell where they came from: shape k word 0 is
// seed * 0x10000 + k * 0x100 + 0x40 (bit 6 set), word w > 0 is seed * 1000 + k * 20 + w;
// axis entry j names shape j % shapes and
// slot (j * 7) % axes, its fields seed * 1000 + 500 + j * 10 + field.
Chk3dObjectData chk3dSample(uint32_t seed, int shapes, int entries, int axes);
// The 608 reply data as the model would send it.
std::vector<uint8_t> chk3dObjectsData(uint16_t shapes, uint16_t axes, uint16_t more,
                                      const std::vector<Chk3dObjectData>& objects);
// A 64-byte interference: word 0 the group, word w = base + w.
std::array<uint32_t, 16> chk3dInterference(uint32_t group, uint32_t base);

class Chk3dModel {
public:
    explicit Chk3dModel(Emulator& e);
    Chk3dModel(const Chk3dModel&) = delete;
    Chk3dModel& operator=(const Chk3dModel&) = delete;
    Chk3dState& state() { return s_; }   // under lock()
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_); }

private:
    Resp answer(const ReqBlock& b);
    std::mutex m_;
    Chk3dState s_;
};

void attachChk3dModel(Emulator& e);

}  // namespace emu
