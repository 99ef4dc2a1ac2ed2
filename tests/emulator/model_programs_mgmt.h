// Program selection and execution on the program memory of a ProgramsModel: delete, rename,
// copy and condense by number, the number search that selects the main program, rewind,
// sequence and word search, the execution pointer and the executing text, and the MDI program
// with its pointers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator.h"
#include "model_programs.h"

namespace emu {

struct WordSearchRequest {
    int32_t first = 0, second = 0;
    int16_t third = 0, fourth = 0;
    int32_t fifth = 0;
    uint32_t length = 0;  // the length field as sent
    std::string word;     // up to its NUL inside the field
    size_t dataLength = 0;
};

// What the controller keeps about execution. A block is a line of the running program's text.
struct ExecutionState {
    uint32_t mainProgram = 0;     // selected by the number search
    uint32_t runningProgram = 0;  // where the execution pointer stands
    uint32_t block = 0;           // the pointer: line index in the running program
    uint32_t sequence = 0;        // of the last sequence search, 0 after a selection
    uint32_t blockCounter = 0;
    uint32_t chosenBlock = 3;     // the block the controller picks when asked to (command 355)
    int32_t wordResult = -1;      // line of the last word search, -1 when not found
    std::optional<WordSearchRequest> wordSearch;
    bool saving = false;
    uint32_t savedCount = 0;      // the save bracket's answer
    std::optional<std::pair<int32_t, int32_t>> condensed;  // type and number of the last condense
    uint32_t bufferState = 0x00020001;
    uint16_t systemFolders = 7;
    std::optional<std::pair<int32_t, std::string>> protectAsked;  // kind and name of command 444
    std::array<uint32_t, 3> uv = {11, 22, 33};
    std::vector<uint8_t> uv2;                      // 264 bytes of command 652
    std::vector<std::array<uint8_t, 20>> bAxis;    // entries of command 127
    std::string mdi;                               // the MDI program
    std::array<uint32_t, 4> mdiPointers = {9000, 0, 1, 2};  // the second is the one 57 sets
    uint16_t mdiState = 1;
};

class ProgramsMgmtModel {
public:
    ProgramsMgmtModel(Emulator& e, ProgramsModel store);
    ExecutionState state() const;
    void setState(const ExecutionState&);

    struct Shared;

private:
    std::shared_ptr<Shared> s_;  // shared with the emulator's handlers, which may outlive this
};

}  // namespace emu
