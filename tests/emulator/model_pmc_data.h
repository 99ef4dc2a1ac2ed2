// PMC data model: PMC information and titles, system data, control data and the extended
// relays, PMC parameters and keep memory, per PMC unit (the low byte of a request's path word).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "emulator.h"

namespace emu {

class PmcDataModel {
public:
    // Attaches the commands to e; the model must outlive every request to e.
    explicit PmcDataModel(Emulator& e);
    PmcDataModel(const PmcDataModel&) = delete;
    PmcDataModel& operator=(const PmcDataModel&) = delete;

    struct Area {
        uint16_t letter, attribute;
        uint32_t first, last;
    };
    // 0x8003 for a kind: {u32 n, n x {u16 letter, u16 attribute, u32 first, u32 last}}.
    void setAreas(unsigned unit, int32_t kind, std::vector<Area> areas);
    // The title data (0x800B answers its first 246 bytes, 0x8060 256).
    void setTitle(unsigned unit, std::vector<uint8_t> bytes);
    // Texts of 0x8062 and 0x8063 by number, sent with their NUL.
    void setIoConfigTitle(unsigned unit, uint32_t number, std::string text);
    void setMessageTitle(unsigned unit, uint32_t number, std::string text);
    // 0x8016, 0x804C and 0x8028 answer these bytes as they stand.
    void setSoftwareVersion(unsigned unit, std::vector<uint8_t> bytes);
    void setSeqProgram(unsigned unit, std::vector<uint8_t> bytes);
    void setSeqStatus(unsigned unit, uint8_t status);
    void setSystemLanguage(unsigned unit, uint32_t language);
    uint32_t language(unsigned unit) const;   // what 0x8014 set (0x8015 answers it)

    // Control data (table 0) and extended relays (table 1): entries numbered 0 .. count - 1,
    // each four wire words w0..w3; reads past the last entry are short, a start past it is
    // refused with 3.
    void setControlEntries(unsigned unit, int table, uint16_t count);
    void setControlEntry(unsigned unit, int table, uint16_t number, std::array<uint16_t, 4> words);
    std::array<uint16_t, 4> controlEntry(unsigned unit, int table, uint16_t number) const;
    uint16_t groups(unsigned unit, int table) const;
    void setGroups(unsigned unit, int table, uint16_t groups);

    // PMC parameters: a read answers min(asked, stored) bytes; a write stores its data and
    // echoes it.
    void setParams(unsigned unit, std::vector<uint8_t> bytes);
    std::vector<uint8_t> params(unsigned unit) const;
    int paramStarts(unsigned unit) const;   // 0x8051 and 0x8054 seen
    int paramEnds(unsigned unit) const;     // 0x8053 and 0x8056 seen

    // Keep memory of a unit: its size (0x800A) and bytes; a read past the end is short.
    void setKeepSize(unsigned unit, uint32_t size);
    void setKeep(unsigned unit, uint32_t offset, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> keep(unsigned unit, uint32_t offset, size_t n) const;

    // The nth next block of this command (1: the next one) is refused with this result.
    void refuse(uint16_t cmd, int nth, int16_t result, uint16_t d1 = 0, uint16_t d2 = 0);

private:
    struct Unit {
        std::map<int32_t, std::vector<Area>> areas;
        std::vector<uint8_t> title;
        std::map<uint32_t, std::string> ioTitles, messageTitles;
        std::vector<uint8_t> version, seqProgram;
        uint8_t seqStatus = 0;
        uint32_t language = 0, systemLanguage = 0;
        std::vector<std::array<uint16_t, 4>> control[2];
        uint16_t groups[2] = {0, 0};
        std::vector<uint8_t> params;
        int starts = 0, ends = 0;
        std::vector<uint8_t> keep = std::vector<uint8_t>(8192, 0);
    };
    struct Refusal {
        uint16_t cmd;
        int remaining;
        int16_t result;
        uint16_t d1, d2;
    };
    Resp answer(const ReqBlock& b);
    Resp readControl(Unit& u, int table, const ReqBlock& b);
    Resp writeControl(Unit& u, int table, const ReqBlock& b);
    Unit& unit(unsigned n) const { return units_[n & 0xFF]; }

    mutable std::mutex m_;
    mutable std::map<unsigned, Unit> units_;
    std::vector<Refusal> refusals_;
};

}  // namespace emu
