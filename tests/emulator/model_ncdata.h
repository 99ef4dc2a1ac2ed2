// NC data model: parameter, setting and diagnosis tables and custom and P-code macro
// variables per path, with the read, write, information and number-range commands.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "emulator.h"

namespace emu {

class NcDataModel {
public:
    enum Set { Param = 0, Setting = 1, Diag = 2 };
    struct Item {
        int32_t value = 0;
        int16_t dec = 0;
    };
    struct Entry {
        bool perAxis = false;
        bool spindle = false;     // kept per spindle (information form 2 reports w1 = 2)
        uint16_t dataType = 3;    // the controller's own code (diagnosis data number theirs differently)
        uint16_t typeLow = 0;     // further bits of the type word's low byte
        std::vector<Item> items;  // one, or one per axis slot
        uint32_t infoType = 0;    // type word of the first information form
    };
    struct Macro {
        int32_t value = 0;
        uint16_t form = 10;
        int16_t scale = 0;
    };

    // slots: the axis slot count the handshake reports (every per-axis entry reserves it).
    explicit NcDataModel(Emulator& e, uint16_t slots = 8);
    NcDataModel(const NcDataModel&) = delete;
    NcDataModel& operator=(const NcDataModel&) = delete;

    void setEntry(int path, Set s, int32_t number, const Entry& e);
    Entry entry(int path, Set s, int32_t number) const;
    void setNumberRange(Set s, uint32_t lo, uint32_t hi, uint32_t total);

    // Variables lo..hi exist (zero) in that family; reads and writes past them answer 3.
    void defineMacros(int path, bool pcode, int32_t lo, int32_t hi);
    void setMacro(int path, bool pcode, int32_t number, const Macro& m);
    Macro macro(int path, bool pcode, int32_t number) const;
    // Commands 300/301 (2-byte items); without them they are answered with 1.
    void setShortItems(bool on);
    // Reply data of the information commands 23, 47 and 231.
    void setMacroInfo(uint16_t cmd, std::vector<uint8_t> data);

private:
    Resp answer(const ReqBlock& b);
    Resp readData(const ReqBlock& b, Set s, bool wide);
    Resp writeData(const ReqBlock& b, Set s, bool wide);
    Resp info(const ReqBlock& b, Set s, bool form2);
    Resp readMacros(const ReqBlock& b, bool pcode, bool shortItems);
    Resp writeMacros(const ReqBlock& b, bool pcode, bool shortItems);
    std::vector<uint8_t> encodeEntry(int32_t number, const Entry& e, int axis) const;

    mutable std::mutex m_;
    uint16_t slots_;
    std::map<std::tuple<int, int, int32_t>, Entry> entries_;
    std::map<std::tuple<int, bool, int32_t>, Macro> macros_;
    std::map<int, std::tuple<uint32_t, uint32_t, uint32_t>> ranges_;
    std::map<uint16_t, std::vector<uint8_t>> macroInfo_;
    bool shortItems_ = true;
};

// The model the demo runs against; kept for the process.
void attachNcDataModel(Emulator& e);

}  // namespace emu
