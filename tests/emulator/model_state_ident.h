// Controller model of what the controller is made of and what it shows: system software
// slots, module and hardware lists, identification, modal G codes and other modal values per
// path, operator messages (each one 268-byte wire record), axis and spindle names, figures,
// coordinate systems and language. Tests change the fields under lock().
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator.h"

namespace emu {

struct IdentModule {      // command 440 (12-byte item) and 558 (28-byte item)
    uint16_t kind = 0;
    std::string series, version, name, step;
};
struct IdentHardware {    // command 441 (20-byte item) and 559 (56-byte item)
    uint32_t id1 = 0, id2 = 0;
    uint16_t w[6] = {};
    std::string name, text18, text31, text42, text51, text54;
};
struct IdentMessage {     // commands 52 and 208
    uint32_t number = 0, kind = 0;
    std::string text;
    std::optional<uint32_t> lengthOverride;   // a length word that lies
};
struct IdentGCode {       // command 150
    uint16_t group = 0, flag = 0;
    uint32_t code = 0, places = 0;
};
struct IdentCommand {     // command 151
    uint8_t address = 'F', flag = 0;
    uint16_t kind = 0;
    int32_t value = 0, decimals = 0;
};
struct IdentAux {         // command 34: 8-byte items
    int32_t value = 0;
    uint16_t w1 = 0, w2 = 0;
};

struct IdentPath {
    // Command 33: one word per G-code group, high byte the code, bit 0 of the low byte set
    // when the block gives it. Type -1 answers all groups, type g group g.
    std::vector<uint16_t> groups;
    // Command 34: type -1 all 29 items; 0 to 28 that item; 100 and above one item whose
    // value is 1000 + type.
    std::vector<IdentAux> aux;
    std::vector<IdentGCode> gcodes;      // type -1 all, else those of that group
    std::vector<IdentCommand> commands;  // type -1 all, else the item of that index
    std::vector<IdentMessage> messages;  // type -1 all, else those of that kind
    std::vector<std::string> axisNames, spindleNames;        // 137 / 138, 4 bytes each
    std::vector<std::string> axisNames2, spindleNames2;      // 394 / 395
    std::vector<uint8_t> line;           // command 227
};

class IdentModel {
public:
    IdentModel();
    // Answers on e until the model is destroyed. sharedNames: also the commands the state
    // model answers too (137, 138, 164).
    void attach(Emulator& e, bool sharedNames = true);
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_); }

    std::vector<uint8_t> sysSoft;        // command 65's reply data (824 bytes)
    std::vector<IdentModule> modules;
    std::vector<IdentHardware> hardware;
    std::vector<uint32_t> cncId = {0x12345678, 0x9ABCDEF0, 0x0BADF00D, 0x00C0FFEE};
    uint32_t model = 0x00010031, version = 0x20230512;
    std::vector<uint8_t> moduleConfig;   // command 66
    uint16_t ether1 = 1, ether2 = 2;
    std::string mac = "0800A1B2C3D4";
    uint32_t figureCount = 3;
    std::vector<std::pair<uint16_t, uint16_t>> figures = {{4, 3}, {4, 3}, {5, 4}};
    uint32_t coordinates = 48;
    uint16_t language = 0;
    uint32_t answer = 0;
    std::vector<uint8_t> shown;          // the last command-364 data
    std::vector<IdentPath> paths;

    // Helpers for the command-65 image.
    void put16(size_t off, uint16_t v);
    void putText(size_t off, const std::string& four);

private:
    Resp answerBlock(uint16_t cmd, const ReqBlock& b);
    std::mutex m_;
};

// One operator message as the controller sends it (268 bytes).
std::vector<uint8_t> opMessageRecord(const IdentMessage& m);

}  // namespace emu
