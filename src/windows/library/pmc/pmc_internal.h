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

namespace pmc {

// Record layouts as data: each field maps a caller-record offset to a wire offset. Copy moves
// n bytes unchanged; Be16 and Be32 swap; Byte travels as a 16-bit wire word (the reader keeps
// its low byte, the writer widens it signed or unsigned).
enum class FieldKind : std::uint8_t { Copy, Be16, Be32, ByteS, ByteU };

struct Field {
    std::uint16_t r;
    std::uint16_t d;
    FieldKind kind;
    std::uint16_t n = 0;   // bytes of a Copy field
};

struct Layout {
    int recordBytes;
    int wireBytes;
    const Field* fields;
    int count;
};

// Reply data into the caller's record: only the mapped fields are written, a field the reply
// does not cover reads as zero.
void decodeLayout(const Layout& l, const core::BlockReader& b, core::RecordWriter& out);
// The caller's record into wire data of l.wireBytes (already zeroed by the caller).
void encodeLayout(const Layout& l, const void* record, std::uint8_t* wire);

// One class-1 block on the current CNC path in one PDU, its refusal failing the call
// through the CNC detail store.
core::ResponseBlock cncRequestOne(core::Handle& r, core::PduBuffer& pdu, const core::RequestBlock& block);
core::ResponseBlock cncBlock(const core::PduBuffer& pdu, int i);

}  // namespace pmc

#include <string>
struct PmcLadderScreenHead;
namespace pmc {
// The ladder screen command text behind its 8-byte head, without the closing NUL; build
// errors are thrown as the number the call reports in detail 1.
std::string ladderText(std::uint32_t mode, const void* search, const PmcLadderScreenHead* head);
}  // namespace pmc

namespace pmc {
// The fieldbus record layouts, by record (caller bytes, wire bytes, fields).
extern const Layout kPrfInfo, kPrfConfig, kPrfMode, kPrfBus, kPrfAlloc, kPrfSlaveAddr, kPrfSlaveId,
    kPrfSlaveStatus, kPrfIndi, kPrfDido, kPrfSlave2, kPrfSlaveLong, kPrfSlaveShort;
const Layout* slaveParamForm(std::uint16_t w0, std::uint16_t w1);
}  // namespace pmc
