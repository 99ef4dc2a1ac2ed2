// The data-folder decoders, shared with the tests and the fuzz target: each reads a reply's
// data through the bounded reader and writes the caller's record through a bounded writer.
#pragma once
#include <cstdint>

#include "core/reader.h"
#include "core/record_writer.h"

namespace programs {

// A folder text of the reply into a 256-byte path buffer: up to its NUL, at most 255
// characters, zero-filled behind it, so the caller always gets a terminated text.
void decodeFolderText(const core::BlockReader& b, int from, core::RecordWriter& out);
// One 128-byte folder entry or one 40-byte sub-folder entry into the record at `at`.
void decodeFolderEntry(const core::BlockReader& e, core::RecordWriter& out, std::int64_t at);
void decodeSubfolder(const core::BlockReader& e, core::RecordWriter& out, std::int64_t at);
// The drive list and the lock list: as many entries as arrived and the record holds.
void decodeDrives(const core::BlockReader& b, core::RecordWriter& out);
int decodeLocks(const core::BlockReader& b, core::RecordWriter& out);
// The program information of a file (84 bytes).
void decodeFolderProgInfo(const core::BlockReader& b, core::RecordWriter& out);
// Program lines: at most `room` bytes up to and with the first "%" or NUL; the bytes and the
// line ends ("LF" and "%") copied.
struct Lines {
    std::uint32_t bytes = 0;
    std::uint32_t lines = 0;
};
Lines decodeLines(const core::BlockReader& b, std::uint32_t room, core::RecordWriter& out);

}  // namespace programs
