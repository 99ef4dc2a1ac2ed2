// What the PMC area's sources and tests share: limits, and the pure parts of the alarm
// message reader.
#pragma once
#include <cstdint>

#include "core/handle.h"
#include "core/reader.h"
#include "core/record_writer.h"

namespace pmc {

// The shapes that many PMC functions share: one PMC block on the handle's PMC path, its
// refusal failing the call through the PMC detail store.
// No output.
short command(core::Handle& r, std::uint16_t cmd, std::int32_t a1 = 0);
// The first 32-bit word of the reply.
short readWord(core::Handle& r, std::uint16_t cmd, std::int32_t a1, std::uint32_t* out);
// The low 16 bits of the reply's first 32-bit word.
short readLowWord(core::Handle& r, std::uint16_t cmd, std::uint16_t* out);
// The first count bytes of the reply, unchanged (zeros for what a short reply lacks).
short readBytes(core::Handle& r, std::uint16_t cmd, void* out, int count);
// Decoders of one reply's data into a caller's record (its declared size as the writer's
// capacity). The title records: zeroed, then their fields copied unchanged (longer: the
// 400-byte record).
void decodeTitle(const core::BlockReader& b, bool longer, core::RecordWriter& out);
// The area record; its count is the number of entries converted.
void decodePmcInfo(const core::BlockReader& b, core::RecordWriter& out);
void decodeSeqProgram(const core::BlockReader& b, core::RecordWriter& out);
// Control data: the entries of the reply from the record's offset 6 and the head
// {start, -, start + n - 1}, n at most `asked`; false (nothing written) when the caller's
// length cannot hold them.
bool decodeControlData(const core::BlockReader& b, std::uint16_t start, int asked, core::RecordWriter& out);

// The reply data as a NUL-terminated text of at most (data length - 1) characters, with no
// caller size: bounded by the reply's data and by the largest reply block (1432 bytes).
short readText(core::Handle& r, std::uint16_t cmd, std::int32_t a1, char* out);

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
