// The controller's program memory: downloads fill it, uploads read it, and the directory
// commands (6, 339, 118), the memory figures (7) and the processing times (117) list it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator.h"

namespace emu {

struct StoredProgram {
    uint32_t number = 0;
    std::string name;  // "O" and the number with four digits, or the name it was downloaded by
    std::string comment;
    std::vector<uint8_t> text;
};

class ProgramsModel {
public:
    explicit ProgramsModel(Emulator& e, int addr = -1 /* all */);
    void put(StoredProgram p);  // replaces one of the same number
    bool remove(uint32_t number);  // false when there is none
    std::vector<StoredProgram> programs() const;
    std::optional<StoredProgram> find(uint32_t number) const;
    // Number and comment of a program text: the first "O<digits>" and the "(...)" after it.
    static StoredProgram parse(const std::vector<uint8_t>& text);

    struct State;

private:
    std::shared_ptr<State> s_;  // shared with the emulator's handlers, which may outlive this
};

}  // namespace emu
