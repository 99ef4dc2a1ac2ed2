// The controller's lock and protection bits of its two channels (PDUs 0x1D and 0x1E on the
// first, 0x24 and 0x25 on the second) and its password protection (commands 192 to 199).
// The bits are the controller's own business; this model keeps, per channel and kind, a word
// that 0x1D/0x24 read and 0x1E/0x25 change (value non-zero sets the bits given, zero clears
// them), and answers each with the channel's word.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator.h"

namespace emu {

struct LockPdu {
    int channel = 0;
    uint8_t type = 0;
    std::vector<uint8_t> body;
};

class LockModel {
public:
    // Takes the emulator's request handler (for the lock PDUs) and commands 192 to 199.
    explicit LockModel(Emulator& e);
    ~LockModel();  // lets a held answer go

    void setWord(int channel, uint32_t kind, uint32_t word);
    uint32_t word(int channel, uint32_t kind) const;
    // The next lock PDU on that channel is refused with this result in its block.
    void refuseNext(int channel, int16_t result, uint16_t d1 = 0, uint16_t d2 = 0);
    // The next lock PDU on that channel gets an empty body (no block).
    void malformNext(int channel);
    // Answers to the first channel wait until release() (or a few seconds).
    void holdFirstChannel(bool on);
    void release();
    std::vector<LockPdu> seen() const;
    bool waitSeen(size_t count, int timeoutMs) const;

    // Password protection: the operation level (192), the password (193 enters it, 194
    // cancels, 195 changes it given the current one and the new one twice, 196 resets the
    // level's), the protection levels (197, 198) and data (199) of a kind.
    void setPassword(const std::string& twelve);
    bool entered() const;
    std::string password() const;

    struct State;

private:
    std::shared_ptr<State> s_;
};

}  // namespace emu
