// Shared pieces of the laser and punch functions: the path guard, record layouts as field
// lists converted between wire and caller order, and the one-request dedicated exchanges.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "core/frame.h"
#include "core/pdu.h"
#include "core/reader.h"
#include "core/record_writer.h"

namespace ncdata::laser {

// Every laser and punch function runs only on a path of machine type " L" or " P".
inline void requireLaserPath(const core::Handle& r) {
    if (!r.isMachineTypeLP()) throw core::ErrObj(1, 0, 0, 1);
}

// count fields of width bytes (1, 2 or 4) at record offset rec and wire offset wire.
struct Field {
    std::uint8_t width;
    std::uint8_t count;
    std::uint16_t rec;
    std::uint16_t wire;
};
struct Layout {
    const Field* fields;
    int n;
    int recordSize;   // caller bytes of one record
    int wireSize;     // wire bytes of one entry
};

// The wire entry at b[at..] into the caller's record at out[off..]; bytes a field list does
// not name stay as they are.
void decode(const Layout& l, const core::BlockReader& b, int at, core::RecordWriter& out, std::int64_t off);
// The caller's record (l.recordSize bytes at rec) into l.wireSize bytes at dst; the bytes
// the list does not name are zeros.
void encode(const Layout& l, const void* rec, std::uint8_t* dst);

// Dedicated exchanges of one block: a reader with no arguments decoding the reply from
// byte 0, and a writer sending a record as data.
void readRecord(core::Handle& r, std::uint16_t command, const Layout& l, void* rec);
void writeRecord(core::Handle& r, std::uint16_t command, const Layout& l, const void* rec);
// The reply's u16 at data 0 of a command with no arguments.
std::uint16_t readWord(core::Handle& r, std::uint16_t command);
// A value in argument 1, with two data bytes that carry nothing (sent as zeros).
void writeWordArg(core::Handle& r, std::uint16_t command, std::int16_t value);

}  // namespace ncdata::laser
