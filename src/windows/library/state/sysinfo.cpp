// System software modules, hardware units and the controller's identification, model,
// module configuration and Ethernet settings.
#include <cstring>
#include <ostream>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "state/ident_reply.h"

using namespace core;

namespace state {
namespace {

constexpr int kSysSoftLong = static_cast<int>(sizeof(SystemSoftwareRecord));
constexpr int kSlots = 16;

// The shared worker's error line prints the record with the length it was read as.
struct RecordWithLength {
    const void* record;
    int length;
};
void logArg(std::ostream& os, const RecordWithLength& a) { os << PtrText{a.record} << ":len=" << a.length; }

// Four characters from the reply, 0xFF read as 0, and a terminating 0.
void putText5(const BlockReader& d, int from, RecordWriter& out, std::int64_t at) {
    std::uint8_t t[TELMA_TEXT5] = {};
    d.bytes(from, t, 4);
    for (int i = 0; i < 4; ++i)
        if (t[i] == 0xFF) t[i] = 0;
    out.bytes(at, t, TELMA_TEXT5);
}

// Command 65's reply into the record: slot bytes, each slot's index in the identification
// list, its two words from the tables its slot byte selects, its entry's texts, then the
// single texts at their fixed offsets. Fields past the reply's data read as 0.
void decodeSystemSoftware(const BlockReader& d, RecordWriter& out, bool longForm) {
    std::uint8_t slot[kSlots], index[kSlots];
    std::memset(index, 0xFF, sizeof index);
    int slots = 0;
    for (int k = 0; k < kSlots; ++k) slot[k] = d.u8(k);
    while (slots < kSlots && slot[slots] != 0xFF) ++slots;
    for (int k = 0; k < slots; ++k)
        for (int i = 0; i < kSlots; ++i)
            if (d.u8(144 + 2 * i) == slot[k]) {
                index[k] = static_cast<std::uint8_t>(i);
                break;
            }
    out.bytes(0, slot, kSlots);
    out.bytes(16, index, kSlots);
    for (int k = 0; k < kSlots; ++k) {
        std::uint16_t first = 0xFFFF, second = 0xFFFF;
        if (k < slots) {
            const int b = slot[k];
            const int at = 2 * (b & 15);
            first = d.u16(((b & 0x80) ? 48 : 16) + at);
            second = d.u16(((b & 0x80) ? 112 : 80) + at);
        }
        out.u16(32 + 2 * k, first);
        out.u16(64 + 2 * k, second);
    }
    static const std::uint8_t zeros[2 * kSlots * TELMA_TEXT5] = {};
    out.bytes(96, zeros, sizeof zeros);
    for (int k = 0; k < kSlots && index[k] != 0xFF; ++k) {
        putText5(d, 208 + 8 * index[k], out, 96 + TELMA_TEXT5 * k);
        putText5(d, 212 + 8 * index[k], out, 176 + TELMA_TEXT5 * k);
    }
    out.u16(256, d.u8(465));
    for (int i = 0; i < 8; ++i) putText5(d, 336 + 4 * i, out, 258 + TELMA_TEXT5 * i);
    for (int i = 0; i < 24; ++i) {
        putText5(d, 472 + 8 * i, out, 298 + 10 * i);
        putText5(d, 476 + 8 * i, out, 303 + 10 * i);
    }
    putText5(d, 368, out, 538);
    putText5(d, 372, out, 543);
    if (!longForm) return;
    for (int i = 0; i < 20; ++i) {
        putText5(d, 664 + 8 * i, out, TELMA_SYSSOFT_SHORT_SIZE + 10 * i);
        putText5(d, 668 + 8 * i, out, TELMA_SYSSOFT_SHORT_SIZE + 5 + 10 * i);
    }
}

short interRdSysSoft(unsigned short h, SystemSoftwareRecord* rec, int length) {
    return apiFrame(
        "inter_rdsyssoft", h,
        [&](Handle& r) {
            require(rec != nullptr, 2);
            OneReply q;
            BlockReader d = q.ask(r, 65);
            RecordWriter out(rec, length);
            decodeSystemSoftware(d, out, length == kSysSoftLong);
            return 0;
        },
        RecordWithLength{rec, length});
}

// The list readers: one request with the start and the caller's count; the reply's count
// (and second count) first, its items from data byte 4 on in the caller's arrangement, the
// numeric fields big-endian on the wire.
struct ListShape {
    std::uint16_t command;
    int itemSize;
    bool count32;          // the count is a 32-bit word (no second count)
    int numeric[8];        // offsets of the numeric fields, u16 unless listed in wide
    int numericCount;
    int wide;              // the first `wide` numeric fields are 32-bit
};

constexpr ListShape kSoft3{440, 12, false, {0}, 1, 0};
constexpr ListShape kSoft3Text{558, 28, false, {0}, 1, 0};
constexpr ListShape kHard{441, 20, true, {0, 4, 8, 10, 12, 14, 16, 18}, 8, 2};
constexpr ListShape kHardText{559, 56, false, {0, 16}, 2, 0};

int readList(Handle& r, const ListShape& s, std::int32_t start, short* count, unsigned short* second, void* items) {
    require(count != nullptr && items != nullptr && (s.count32 || second != nullptr), 2);
    const int room = *count > 0 ? *count : 0;
    OneReply q;
    BlockReader d = q.ask(r, s.command, start, widen(*count));
    const std::uint32_t reported = s.count32 ? low16(d.u32(0)) : d.u16(0);
    const int n = reported < static_cast<std::uint32_t>(room) ? static_cast<int>(reported) : room;
    *count = static_cast<short>(n);
    if (!s.count32) *second = d.u16(2);
    RecordWriter out(items, std::int64_t(room) * s.itemSize);
    std::uint8_t item[64];
    for (int i = 0; i < n; ++i) {
        const int w = 4 + i * s.itemSize;
        const std::int64_t at = std::int64_t(i) * s.itemSize;
        d.bytes(w, item, s.itemSize);
        for (int f = 0; f < s.numericCount; ++f) {
            const int off = s.numeric[f];
            if (f < s.wide) {
                const std::uint32_t v = d.u32(w + off);
                std::memcpy(item + off, &v, 4);
            } else {
                const std::uint16_t v = d.u16(w + off);
                std::memcpy(item + off, &v, 2);
            }
        }
        out.bytes(at, item, s.itemSize);
    }
    return 0;
}

}  // namespace
}  // namespace state

short body::cnc_rdsyssoft(unsigned short h, SystemSoftwareRecord* rec) {
    return state::interRdSysSoft(h, rec, TELMA_SYSSOFT_SHORT_SIZE);
}
short body::cnc_rdsyssoft2(unsigned short h, SystemSoftwareRecord* rec) {
    return state::interRdSysSoft(h, rec, state::kSysSoftLong);
}

short body::cnc_rdsyssoft3(Handle& r, short start, short* count, unsigned short* second, SystemSoftware3Item* items) {
    return state::readList(r, state::kSoft3, widen(start), count, second, items);
}
short body::cnc_rdsyssoft3_str(Handle& r, short start, short* count, unsigned short* second,
                               SystemSoftware3TextItem* items) {
    return state::readList(r, state::kSoft3Text, widen(start), count, second, items);
}
short body::cnc_rdsyshard(Handle& r, short start, short* count, SystemHardwareItem* items) {
    return state::readList(r, state::kHard, widen(start), count, nullptr, items);
}
short body::cnc_rdsyshard_str(Handle& r, unsigned short start, short* count, unsigned short* second,
                              SystemHardwareTextItem* items) {
    return state::readList(r, state::kHardText, widen(start), count, second, items);
}

// As many words as the controller sends, at most what the declared array holds.
short body::cnc_rdcncid(Handle& r, std::uint32_t* id) {
    require(id != nullptr, 2);
    state::OneReply q;
    BlockReader d = q.ask(r, 232);
    int n = d.size() / 4;
    if (n > TELMA_CNCID_WORDS) n = TELMA_CNCID_WORDS;
    for (int i = 0; i < n; ++i) id[i] = d.u32(4 * i);
    return 0;
}

short body::cnc_getcncmodel(Handle& r, unsigned short* model) {
    require(model != nullptr, 2);
    state::OneReply q;
    *model = state::low16(q.ask(r, 367).u32(0));
    return 0;
}

short body::cnc_chkversion(Handle& r, std::uint32_t* version) {
    require(version != nullptr, 2);
    state::OneReply q;
    *version = q.ask(r, 247).u32(0);
    return 0;
}

short body::cnc_rdmdlconfig2(Handle& r, ModuleConfigRecord* rec) {
    require(rec != nullptr, 2);
    state::OneReply q;
    ModuleConfigRecord copy;
    q.ask(r, 66).bytes(0, copy.bytes, sizeof copy.bytes);
    std::memcpy(rec, &copy, sizeof copy);
    return 0;
}

short body::cnc_rdetherinfo(Handle& r, unsigned short* first, unsigned short* second) {
    require(first != nullptr && second != nullptr, 2);
    state::OneReply q;
    BlockReader d = q.ask(r, 345);
    *first = d.u16(0);
    *second = d.u16(2);
    return 0;
}

short body::cnc_getmacaddress(Handle& r, MacAddressRecord* rec) {
    require(rec != nullptr, 2);
    state::OneReply q;
    MacAddressRecord copy;
    q.ask(r, 438).bytes(0, copy.text, sizeof copy.text);
    std::memcpy(rec, &copy, sizeof copy);
    return 0;
}
