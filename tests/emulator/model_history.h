// The histories of the NC data model: alarm, operation and operator-message histories with
// scripted entries, the history signal selection, and the measurement history. Entries are
// numbered from 1; a range that starts past the last entry is refused with 3 and one that
// runs past it is answered with the entries there are.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "emulator.h"

namespace emu {

class HistoryModel {
public:
    explicit HistoryModel(Emulator& e);
    HistoryModel(const HistoryModel&) = delete;
    HistoryModel& operator=(const HistoryModel&) = delete;

    // Alarm entries 1..n: the 528-byte wire entry of entry i (the 60- and 96-byte forms are
    // its first bytes: 0-27, then the text of their own size).
    void setAlarms(int n);
    static std::vector<uint8_t> alarmEntry(int i);   // 528 bytes
    // Operation entries: {type, the type's data}; the wire entries of 106 (16 bytes), 290 (24)
    // and 432 (by type) carry the type as a u32 and as much of the data as they hold.
    struct OpEntry { uint32_t type; std::vector<uint8_t> data; };
    void setOperations(std::vector<OpEntry> entries);
    static OpEntry defaultOperation(int i, uint32_t type);   // data bytes (i * 7 + k) & 0xFF
    static int wire432(uint32_t type);                        // entry size of 432, 0 for none
    std::vector<uint8_t> operationWire(int i, int size) const;
    // Entries per 432 reply (the more-entries word tells whether more follow).
    void setOperationsPerReply(int n);
    // Operator messages 1..n.
    void setMessages(int n);
    static std::vector<uint8_t> messageEntry(int i);    // 276 bytes, the form of 115
    static std::vector<uint8_t> messageEntry2(int i);   // 272 bytes, the form of 437
    // Signals as their wire entries (12 or 16 bytes each).
    std::vector<uint8_t> signals(int form) const;
    void setSignals(int form, std::vector<uint8_t> wire);
    // Measurement history.
    void setMeasurements(int n);
    static std::vector<uint8_t> measureInfo(int i);   // 12 bytes
    std::vector<uint8_t> ncData() const;               // the 1524 bytes of 576
    void setNcData(std::vector<uint8_t> d);
    static std::vector<uint8_t> pattern(int size, int seed);
    // Commands that switch something: the last argument 1 each got (start/stop/clear/key ...).
    std::vector<int32_t> switched(uint16_t cmd) const;

private:
    Resp answer(const ReqBlock& b);
    Resp alarms(const ReqBlock& b);
    Resp operations(const ReqBlock& b);
    Resp messages(const ReqBlock& b);
    Resp measures(const ReqBlock& b);

    mutable std::mutex m_;
    int alarms_ = 0, messages_ = 0, measurements_ = 0, perReply432_ = 10;
    std::vector<OpEntry> ops_;
    std::map<int, std::vector<uint8_t>> signals_;
    std::vector<uint8_t> nc_;
    std::map<uint16_t, std::vector<int32_t>> switched_;
};

// A model with entries in every history, kept for the life of the process (the demo's).
void attachHistoryModel(Emulator& e);

}  // namespace emu
