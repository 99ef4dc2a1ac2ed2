// What the history readers share: the field interpreter, the one-request helpers, the
// history range read and the packed typed read.
#include "ncdata/history.h"

#include <algorithm>

#include "core/range_reader.h"

using namespace core;

namespace ncdata::history {

namespace {

// Bytes one value takes up in the wire entry; move steps by this on the wire side. A new Op that
// reads anything but a u16 needs its own case here, because the default quietly answers 2.
int wireWidth(Op op) {
    switch (op) {
        case Op::Byte: case Op::Copy: return 1;
        case Op::Lo8of32: case Op::Sx8of32: case Op::Lo16of32: case Op::W32: return 4;
        default: return 2;
    }
}
// The record side's step, kept apart from the wire's because many ops narrow. Lo8of32 advances 4
// bytes on the wire but 1 in the record, while the Sx8 ops read a single byte's worth and still
// fill an i16.
int recordWidth(Op op) {
    switch (op) {
        case Op::Byte: case Op::Copy: case Op::Lo8of16: case Op::Lo8of32: case Op::Mod100to8: return 1;
        case Op::W32: return 4;
        default: return 2;
    }
}

// Converts one value. The Sx8 ops go through int8_t so that the sign survives the widening: a wire
// value of 0x00FF is stored as -1, not 255.
void moveOne(Op op, const BlockReader& e, int w, RecordWriter& rec, std::int64_t at) {
    switch (op) {
        case Op::Byte: case Op::Copy: rec.u8(at, e.u8(w)); break;
        case Op::Lo8of16: rec.u8(at, static_cast<std::uint8_t>(e.u16(w))); break;
        case Op::Lo8of32: rec.u8(at, static_cast<std::uint8_t>(e.u32(w))); break;
        case Op::Sx8of16: rec.i16(at, static_cast<std::int8_t>(e.u16(w) & 0xFF)); break;
        case Op::Sx8of32: rec.i16(at, static_cast<std::int8_t>(e.u32(w) & 0xFF)); break;
        case Op::W16: rec.u16(at, e.u16(w)); break;
        case Op::Lo16of32: rec.u16(at, static_cast<std::uint16_t>(e.u32(w))); break;
        case Op::W32: rec.u32(at, e.u32(w)); break;
        // The remainder is taken from the whole u16 before narrowing: 2024 gives 24, whereas
        // cutting to 8 bits first would leave 232 and give 32.
        case Op::Mod100to8: rec.u8(at, static_cast<std::uint8_t>(e.u16(w) % 100)); break;
        case Op::Mod100to16: rec.u16(at, static_cast<std::uint16_t>(e.u16(w) % 100)); break;
    }
}

}  // namespace

// wireAt shifts the wire side only. Record offsets count from the start of rec, so a caller
// filling an array passes a window per element.
void move(const Form& form, const BlockReader& e, RecordWriter& rec, int wireAt) {
    for (int i = 0; i < form.count; ++i) {
        const Field& f = form.fields[i];
        const int ww = wireWidth(f.op), rw = recordWidth(f.op);
        for (int k = 0; k < f.repeat; ++k) {
            // step moves both sides by the same amount. With n 4, repeat 16, step 8 and both
            // offsets 12, the copies cover bytes 12-15, 20-23 and so on up to 132-135, leaving the
            // gaps to other fields.
            const int w0 = wireAt + f.wire + k * f.step;
            const std::int64_t r0 = f.rec + std::int64_t(k) * f.step;
            for (int j = 0; j < f.n; ++j) moveOne(f.op, e, w0 + j * ww, rec, r0 + std::int64_t(j) * rw);
        }
    }
}

BlockReader slice(const ResponseBlock& block, std::int64_t at, std::int64_t size) {
    const std::int64_t have = block.dataLength();
    if (at < 0 || at >= have || size <= 0) return BlockReader(nullptr, 0);
    // Clipped to the data: with 100 bytes in the block, a 60-byte entry at 96 yields a reader of 4
    // bytes.
    return BlockReader(block.data() + at, static_cast<int>(std::min(size, have - at)));
}

BlockReader exchange(Handle& r, PduBuffer& pdu, std::uint16_t cmd, std::int32_t a1, std::int32_t a2, std::int32_t a3,
                     std::int32_t a4) {
    requestOne(r, pdu, cncRequest(r, cmd, a1, a2, a3, a4));
    return BlockReader(pdu.checkedBlock(0));
}

// The reply's data is dropped; exchange is called for its result check, so 0 is returned only
// after that has passed.
std::int16_t command(Handle& r, std::uint16_t cmd, std::int32_t a1) {
    PduBuffer pdu;
    exchange(r, pdu, cmd, a1);
    return 0;
}

std::int16_t readCount(Handle& r, std::uint16_t cmd, unsigned short* count, CountWord word, std::int32_t a1) {
    // Checked before anything is sent. The count itself is written only after a successful
    // exchange, so a failed call leaves the caller's value alone.
    require(count != nullptr, 2);
    PduBuffer pdu;
    const BlockReader d = exchange(r, pdu, cmd, a1);
    *count = word == CountWord::First16 ? d.u16(0) : static_cast<std::uint16_t>(d.u32(0));
    return 0;
}

// Supplies the history-specific steps as callbacks and lets core::readRange drive the requests.
// The callbacks hold references to r, f and this call's locals, so s must not outlive the call.
std::uint64_t readHistoryRange(Handle& r, const RangeForm& f, std::int64_t first, std::int64_t last, void* buffer,
                        std::int64_t length, HeadAt head, bool nextFromHead) {
    require(buffer != nullptr, 2);
    RangeRead s;
    s.first = first;
    s.last = last;
    s.perRequest = f.perRequest;
    s.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        // The last entry is inclusive: next 24 with n 23 asks for 24 to 46.
        const std::int32_t to = static_cast<std::int32_t>(next + n - 1);
        if (f.countArgs)
            pdu.appendBlock(cncRequest(r, f.command, static_cast<std::int32_t>(next), to, static_cast<std::int32_t>(n), 1));
        else
            pdu.appendBlock(cncRequest(r, f.command, static_cast<std::int32_t>(next), to, f.a3));
    };
    // The head bytes are not taken from the data before dividing: a reply of k entries and
    // its head counts k entries.
    s.count = [&](const BlockReader& d) { return static_cast<std::uint32_t>(d.size() / f.wireEntry); };
    s.record = RecordWriter(buffer, length);
    s.headBytes = f.recordAt;
    s.itemBytes = f.recordSize;
    s.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        const ResponseBlock b = reply.pdu.block(0);
        for (std::uint32_t i = 0; i < k; ++i) {
            // i restarts at 0 for each reply, so these offsets are relative to the batch, not to
            // the caller's buffer.
            RecordWriter rec = items.window(std::int64_t(i) * f.recordSize, f.recordSize);
            const BlockReader entry = slice(b, f.replyHead + std::int64_t(i) * f.wireEntry, f.wireEntry);
            // formOf, where set, is asked for every entry, so records of different types can mix
            // within one reply.
            move(f.formOf != nullptr ? f.formOf(entry) : f.form, entry, rec);
        }
    };
    if (nextFromHead)
        s.nextInReply = [](const BlockReader& d, std::int64_t, std::uint32_t, std::uint32_t) {
            return std::int64_t(d.u16(2)) + 1;
        };
    if (head.first >= 0)
        s.head = [&](const RangeResult& res, RecordWriter& w) {
            w.u16(head.first, static_cast<std::uint16_t>(first));
            // Derived from the entries actually read, not from the last one asked: first 10 with 5
            // read gives 14.
            w.u16(head.last, static_cast<std::uint16_t>(first + static_cast<std::int64_t>(res.got) - 1));
        };
    return core::readRange(r, s).got;
}

// Returns null for a type the table lacks; both packed readers turn that into error -7.
const Packed* findPacked(const Packed* table, int count, std::uint32_t type) {
    for (int i = 0; i < count; ++i)
        if (table[i].type == type) return &table[i];
    return nullptr;
}

// Room is checked before any byte is written, so a record is never stored in part. From first 5,
// records of 8 and 12 bytes leave *last at 5 then 6 and *length at 8 then 20.
bool PackedSink::store(const Packed& p, const BlockReader& entry) {
    if (out_.capacity() - used_ < p.recordSize) {
        // With nothing stored, a buffer too small is an error. Later on, false merely tells the
        // reader to stop and keep what it has.
        if (used_ == 0) throw ErrObj(2, 0, 0, 1);
        return false;
    }
    RecordWriter rec = out_.window(used_, p.recordSize);
    // The size word covers the whole record, its own 4 bytes of size and type included.
    rec.u16(0, static_cast<std::uint16_t>(p.recordSize));
    rec.u16(2, static_cast<std::uint16_t>(p.type));
    move(p.form, entry, rec);
    *last_ = used_ == 0 ? first_ : static_cast<std::uint16_t>(*last_ + 1);
    used_ += p.recordSize;
    *length_ = static_cast<std::uint16_t>(used_);
    return true;
}

std::int16_t readPackedRange(Handle& r, const PackedRange& f, std::int32_t kind, std::uint16_t first,
                             std::uint16_t* last, std::uint16_t* length, void* buffer) {
    require(last != nullptr && length != nullptr, 2);
    require(first <= *last, 3);
    require(buffer != nullptr, 2);
    // Copied now because sink.store overwrites *last, which would otherwise move the loop's bound.
    const std::int64_t end = *last;
    // The sink must take the buffer size from *length before the next statement clears it. If no
    // entry is stored, *length stays 0 and *last keeps the caller's value.
    PackedSink sink(buffer, *length, first, last, length);
    *length = 0;
    PduBuffer pdu;
    for (std::int64_t next = first; next <= end;) {
        // 100 entries at 44 per request go out as 44, 44 and 12.
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(end - next + 1, f.perRequest));
        const std::int32_t from = static_cast<std::int32_t>(next), to = static_cast<std::int32_t>(next + n - 1);
        if (f.kindFirst)
            requestOne(r, pdu, cncRequest(r, f.command, kind, from, to, static_cast<std::int32_t>(n)));
        else
            requestOne(r, pdu, cncRequest(r, f.command, from, to));
        // Result 3 after some records are stored is a normal end; on an empty sink it falls
        // through to checkedBlock.
        if (pdu.result(0) == 3 && !sink.empty()) return 0;
        const ResponseBlock b = pdu.checkedBlock(0);
        // Division drops a trailing partial entry (70 bytes of 32-byte entries count as 2), and
        // the cap ignores entries beyond those asked.
        const std::uint32_t k = std::min<std::uint32_t>(static_cast<std::uint32_t>(b.dataLength() / f.wireEntry), n);
        for (std::uint32_t i = 0; i < k; ++i) {
            const BlockReader entry = slice(b, std::int64_t(i) * f.wireEntry, f.wireEntry);
            const Packed* p = findPacked(f.table, f.types, entry.u32(0));
            if (p == nullptr) throw ErrObj(-7, 0, 0, 1);
            if (!sink.store(*p, entry)) return 0;
        }
        // A short reply means there are no more entries. Past this point k equals n, so advancing
        // by n skips nothing.
        if (k < n) return 0;
        next += n;
    }
    return 0;
}

// The record is written only after the exchange succeeds, so a refused request leaves it
// untouched.
void readRecord(Handle& r, std::uint16_t cmd, std::int32_t a1, std::int32_t a2, const Form& form, void* record,
                std::int64_t size) {
    require(record != nullptr, 2);
    PduBuffer pdu;
    const BlockReader d = exchange(r, pdu, cmd, a1, a2);
    RecordWriter w(record, size);
    move(form, d, w);
}

}  // namespace ncdata::history
