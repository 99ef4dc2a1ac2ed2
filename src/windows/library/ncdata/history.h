// The histories (alarms, operations, operator messages, measurements) and the history signal
// selection: what their readers share. Every record form is described as data, a list of
// field moves from a wire entry to a caller record, and one interpreter applies it.
#pragma once
#include <cstdint>

#include "core/frame.h"
#include "core/reader.h"
#include "core/record_writer.h"

namespace ncdata::history {

// How one field travels from the wire entry to the record.
enum class Op : std::uint8_t {
    Byte,        // a byte, copied
    Lo8of16,     // low 8 bits of a u16 -> u8
    Lo8of32,     // low 8 bits of a u32 -> u8
    Sx8of16,     // low 8 bits of a u16, sign-extended -> i16
    Sx8of32,     // low 8 bits of a u32, sign-extended -> i16
    W16,         // u16 -> u16
    Lo16of32,    // low 16 bits of a u32 -> u16
    W32,         // u32 -> u32
    Mod100to8,   // u16 modulo 100 -> u8
    Mod100to16,  // u16 modulo 100 -> u16
    Copy,        // n bytes, copied
};

// n values of op from wire offset `wire` to record offset `rec`, back to back (for Copy: n
// bytes); the whole move repeated `repeat` times, `step` bytes further on both sides.
struct Field {
    Op op;
    std::int16_t rec, wire;
    std::int16_t n = 1;
    std::int16_t repeat = 1;
    std::int16_t step = 0;
};

struct Form {
    const Field* fields;
    int count;
    template <int N>
    constexpr Form(const Field (&f)[N]) : fields(f), count(N) {}
    constexpr Form() : fields(nullptr), count(0) {}
};

// Moves the fields of one entry, whose wire offsets count from wireAt: what the entry lacks
// reads as 0, what the record cannot hold is not written, and record bytes no field names
// stay as they were.
void move(const Form& form, const core::BlockReader& entry, core::RecordWriter& rec, int wireAt = 0);

// The part of a reply block's data from offset `at`, `size` bytes (shorter where the data
// ends, empty past it).
core::BlockReader slice(const core::ResponseBlock& block, std::int64_t at, std::int64_t size);

// One request block without data in its own PDU; the reply's data once its result is 0.
core::BlockReader exchange(core::Handle& r, core::PduBuffer& pdu, std::uint16_t command, std::int32_t a1 = 0,
                           std::int32_t a2 = 0, std::int32_t a3 = 0, std::int32_t a4 = 0);
// The same, for requests that only report success.
std::int16_t command(core::Handle& r, std::uint16_t command, std::int32_t a1 = 0);
// A count: the low 16 bits of the reply's first u32 (or its first u16).
enum class CountWord { Low16of32, First16 };
std::int16_t readCount(core::Handle& r, std::uint16_t command, unsigned short* count,
                       CountWord word = CountWord::Low16of32, std::int32_t a1 = 0);

// The shared history range read: entries first .. last, perRequest at a time, each reply's
// entries (wireEntry bytes each, behind a replyHead) converted into records of recordSize
// from byte recordAt of the caller's buffer of `length` bytes. A later request refused with
// 3 ends the range; a reply with fewer entries than asked ends it; a reply whose entries do
// not fit fails with 2 before it writes any. Returns the entries read.
struct RangeForm {
    std::uint16_t command;
    std::uint32_t perRequest;
    int wireEntry;
    int replyHead;
    int recordSize;
    int recordAt;
    bool countArgs;   // request (next, last, n, 1, 0) instead of (next, last, a3, 0, 0)
    std::int32_t a3;
    Form form;
    // Records whose fields depend on the entry (its type) take their form from it.
    Form (*formOf)(const core::BlockReader& entry) = nullptr;
};
struct HeadAt {
    int first, last;   // offsets of the head's first and last entry numbers; -1: no head
};
// nextFromHead: the next request starts behind the entry that the reply head's u16 at data
// byte 2 names (instead of behind the batch asked).
std::uint64_t readHistoryRange(core::Handle& r, const RangeForm& f, std::int64_t first, std::int64_t last, void* buffer,
                        std::int64_t length, HeadAt head, bool nextFromHead = false);

// Packed typed records of a size by type: back to back from byte 0 of the buffer, each a u16
// size and a u16 type, then the type's fields.
struct Packed {
    std::uint32_t type;
    int wireSize;     // bytes of the entry on the wire (walks of entries of varied sizes)
    int recordSize;
    Form form;
};
const Packed* findPacked(const Packed* table, int count, std::uint32_t type);

// Where a packed read stands: the caller's last and length values move as records are
// stored, so that they describe what was stored whatever ends the read.
class PackedSink {
public:
    PackedSink(void* buffer, std::uint16_t space, std::uint16_t first, std::uint16_t* last, std::uint16_t* length)
        : out_(buffer, space), first_(first), last_(last), length_(length) {}
    // Stores one record; false when it does not fit (2 when nothing was stored yet).
    bool store(const Packed& p, const core::BlockReader& entry);
    bool empty() const { return used_ == 0; }

private:
    core::RecordWriter out_;
    std::uint16_t first_;
    std::uint16_t* last_;
    std::uint16_t* length_;
    std::int64_t used_ = 0;
};

// The typed read of fixed-size wire entries (cnc_rdophistry2, cnc_msr_rdhis_ohisrec).
struct PackedRange {
    std::uint16_t command;
    std::uint32_t perRequest;
    int wireEntry;
    bool kindFirst;   // request (kind, next, last, n) instead of (next, last)
    const Packed* table;
    int types;
};
std::int16_t readPackedRange(core::Handle& r, const PackedRange& f, std::int32_t kind, std::uint16_t first,
                             std::uint16_t* last, std::uint16_t* length, void* buffer);

// A fixed record from one reply: the form's fields from data byte 0, within size bytes.
void readRecord(core::Handle& r, std::uint16_t command, std::int32_t a1, std::int32_t a2, const Form& form,
                void* record, std::int64_t size);

// What a caller's value pointer holds, for the error lines that print it (0 for none).
inline std::uint16_t valueAt(const std::uint16_t* p) { return p != nullptr ? *p : 0; }

// 16-bit caller values travel sign-extended in the measurement history requests.
inline std::int32_t sx(std::uint16_t v) { return static_cast<std::int16_t>(v); }

}  // namespace ncdata::history
