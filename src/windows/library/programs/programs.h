// What the program functions share with each other and with the tests: the start-text
// field and the decoders of the directory and information replies, which read the reply's
// bytes and write the caller's record through bounded views only.
#pragma once
#include <cstdint>

#include "core/pdu.h"
#include "core/reader.h"
#include "core/record_writer.h"
#include "telma.h"

namespace programs {

// Start-text field of the transfer start body: 255 characters and the NUL.
constexpr int kNameField = 256;

// The directory records: 2 (command 6), 3 (command 6, or 339 on " W" paths), with time (118).
enum class DirForm { Dir2, Dir3, Dir3W, DirTime };
// One directory entry of the reply into the caller's record at `at`; the program number.
std::uint32_t decodeDirEntry(const core::BlockReader& entry, core::RecordWriter& out, std::int64_t at, short type,
                             DirForm form);

// Program memory figures (command 7), type 0 the record, type 1 the text; false when the
// text does not fit the caller's length with its NUL.
bool decodeProgInfo(const core::BlockReader& b, core::RecordWriter& out, short type);
// Processing times (117) and processing times by name (693).
void decodeProcTime(const core::BlockReader& b, core::RecordWriter& out);
void decodeProcTime2(const core::BlockReader& b, core::RecordWriter& out);
// DNC diagnosis data (command 58) into the 32-byte record, or the 80-byte one with the whole name.
void decodeDncDiag(const core::BlockReader& b, core::RecordWriter& out, bool wholeName);
// The answer of a lock-state reply (0x1D, 0x1E, 0x24, 0x25): the u32 at body offset 4, once
// the result of the block that starts at body offset 2 is 0.
std::uint32_t lockAnswer(const core::PduBuffer& reply);

}  // namespace programs
