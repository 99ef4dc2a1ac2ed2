// What the PMC area's sources and tests share: limits, and the pure parts of the alarm
// message reader.
#pragma once
#include <cstdint>

namespace pmc {

// Largest range pmc_set_timer_type sends: its values must fit one request block.
constexpr int kMaxTimerTypesPerWrite = 710;

constexpr int kAlarmEntries = 22;
constexpr std::uint16_t kAlarmStatusFirst = 9038;   // R9038..R9092 in one read
constexpr std::uint16_t kAlarmStatusLast = 9092;
constexpr std::uint16_t kAlarmStepTimer = 9118;     // read apart: not every controller has it

struct PmcAlarmEntry {
    std::int16_t kind;   // 0 detail of the entry before, 1 bits, 2 and 3 coded, 4 non-zero, -1 end
    std::uint16_t address;
    std::uint16_t value;
};

// The alarm status of one call on controllers that report alarms only as status bytes.
struct PmcAlarmStatus {
    std::uint16_t controllerClass = 0;
    PmcAlarmEntry entries[kAlarmEntries];
    PmcAlarmStatus();   // the fixed entries, all values 0
};

struct AlarmWalkResult {
    std::int16_t count;     // texts delivered
    std::uint16_t status;   // 0 all walked, 1 more than wanted, 0xFFFF no alarm at all
};

// Walks the status and stores the texts numbered start .. start + wanted - 1 (numbered from
// 1 in delivery order) into texts, 128 bytes each; never more than wanted texts.
AlarmWalkResult walkAlarms(const PmcAlarmStatus& s, int start, int wanted, char* texts);

// One alarm text with its first "%02d" or "%02x" replaced by detail; every other character
// is copied as it stands. At most 127 characters and a NUL into out (128 bytes).
void formatAlarmText(const char* text, unsigned detail, char* out);

}  // namespace pmc
