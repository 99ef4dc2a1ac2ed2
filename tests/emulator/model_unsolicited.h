// Unsolicited messaging at the controller: the parameter block of each message type (1 to 3)
// in its two layouts (written with 0x26 and 0x2A, read back with 0x27 and 0x2B: the prefix
// and the stored request blocks), and the message types switched on (0x28 {id, type}) and
// off (0x29 {type}). Any of these PDUs can be refused once with a notice.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "emulator.h"

namespace emu {

class UnsolicitedModel {
public:
    // What the controller keeps of one type and layout: the written prefix after its type
    // word (18 bytes in layout 1, 86 in layout 2) and the request blocks.
    struct Stored {
        std::vector<uint8_t> prefix;
        std::vector<ReqBlock> blocks;
    };

    explicit UnsolicitedModel(Emulator& e);  // adds a request handler for 0x26 to 0x2B

    std::optional<Stored> stored(int layout, uint16_t type) const;
    void store(int layout, uint16_t type, Stored s);
    // The next read of that layout answers with this body instead (for replies no write makes).
    void answerNextRead(int layout, std::vector<uint8_t> body);
    // The next PDU of that type is refused with a notice {0, code, d1, d2}.
    void refuseNext(uint8_t pduType, int16_t code, uint16_t d1 = 0, uint16_t d2 = 0);
    // Types switched on, with the id they were switched on with.
    std::map<uint16_t, uint16_t> live() const;
    // Every unsolicited-messaging PDU received, in order.
    std::vector<Received> seen() const;

    struct State;

private:
    std::shared_ptr<State> s_;
};

// The model the demo runs against; kept for the process.
void attachUnsolicitedModel(Emulator& e);

}  // namespace emu
