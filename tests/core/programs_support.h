// What the program tests share: program texts and the PDUs and blocks the emulator received.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "emulator.h"

namespace programs_test {

using Bytes = std::vector<uint8_t>;

// "%", "O<number>(<comment>)" and motion lines up to about `size` bytes, then "M30" and "%".
inline Bytes programText(uint32_t number, size_t size, const std::string& comment = "ROUND TRIP") {
    std::string t = "%\nO" + std::to_string(number) + "(" + comment + ")\n";
    for (int i = 0; t.size() + 8 < size; ++i) t += "G01X" + std::to_string(i % 997) + "Y" + std::to_string(i) + "\n";
    t += "M30\n%";
    return Bytes(t.begin(), t.end());
}

// The PDUs of that type the emulator received on the first socket.
inline std::vector<emu::Received> ofType(const std::vector<emu::Received>& rs, uint8_t type) {
    std::vector<emu::Received> out;
    for (auto& r : rs)
        if (r.type == type && r.channel == 1) out.push_back(r);
    return out;
}

}  // namespace programs_test
