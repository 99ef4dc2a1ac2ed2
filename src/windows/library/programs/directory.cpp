// Program directory, program memory figures and processing times.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/range_reader.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "programs/programs.h"

using namespace core;

namespace programs {

namespace {

// Where a directory entry's fields lie on the wire and in the caller's record. Every record
// starts with the number; the rest goes by the type asked for.
struct Span {
    int from = 0;     // wire offset
    int at = 0;       // record offset
    int length = 0;   // bytes (text) or words; 0: the layout has none
};
struct DirLayout {
    bool length;      // type 2: the program's length from wire 4 to record 4
    bool textAlways;  // the texts whatever the type, else for types 1 and 2
    Span comment, time;
    Span third;       // type 2: one 32-bit value
    Span words1, words2;   // type 2: runs of 16-bit words
};
constexpr DirLayout kLayouts[] = {
    /* Dir2 */ {true, false, {8, 8, 51}, {}, {}, {}, {}},
    /* Dir3 */ {true, false, {8, 12, 52}, {}, {}, {60, 64, 6}, {}},
    /* Dir3W: group B words first in the record, then group A */
    {true, false, {12, 12, 52}, {}, {8, 8, 1}, {70, 64, 3}, {64, 76, 3}},
    /* DirTime */ {false, true, {8, 4, 51}, {60, 55, 13}, {}, {}, {}},
};
static_assert(sizeof kLayouts / sizeof kLayouts[0] == static_cast<int>(DirForm::DirTime) + 1, "one layout per form");

void copyText(const BlockReader& e, RecordWriter& out, std::int64_t at, const Span& s) {
    if (s.length == 0) return;
    char text[64];
    e.bytes(s.from, text, s.length);
    out.bytes(at + s.at, text, s.length);
}

void copyWords(const BlockReader& e, RecordWriter& out, std::int64_t at, const Span& s) {
    for (int k = 0; k < s.length; ++k) out.i16(at + s.at + 2 * k, e.i16(s.from + 2 * k));
}

}  // namespace

std::uint32_t decodeDirEntry(const BlockReader& e, RecordWriter& out, std::int64_t at, short type, DirForm form) {
    const DirLayout& L = kLayouts[static_cast<int>(form)];
    out.i32(at, e.i32(0));
    if (L.length && type == 2) out.i32(at + 4, e.i32(4));
    if (L.textAlways || type == 1 || type == 2) {
        copyText(e, out, at, L.comment);
        copyText(e, out, at, L.time);
    }
    if (type == 2) {
        if (L.third.length != 0) out.i32(at + L.third.at, e.i32(L.third.from));
        copyWords(e, out, at, L.words1);
        copyWords(e, out, at, L.words2);
    }
    return e.u32(0);
}

bool decodeProgInfo(const BlockReader& b, RecordWriter& out, short type) {
    if (type == 0) {
        out.i16(0, static_cast<std::int16_t>(b.u32(0)));
        out.i16(2, static_cast<std::int16_t>(b.u32(4)));
        out.i32(4, b.i32(8));
        out.i32(8, b.i32(12));
        return true;
    }
    char t[64];
    int n = std::snprintf(t, sizeof t, "%%\n%d\n%d\n%d\n%d\n%%", int(b.i32(0)), int(b.i32(4)), int(b.i32(8)),
                          int(b.i32(12)));
    // The text with its NUL must fit the caller's length, whatever the values are.
    if (n < 0 || n >= out.capacity()) return false;
    out.bytes(0, t, n + 1);
    return true;
}

// Count at 0, then 8-byte entries from 4: value, word 1, and the low bytes of words 2 and 3.
void decodeProcTime(const BlockReader& b, RecordWriter& out) {
    const int n = std::min(b.size() / 12, TELMA_PROCTIME_MAX);
    out.i16(0, static_cast<std::int16_t>(n));
    for (int i = 0; i < n; ++i) {
        const int w = 12 * i;
        const std::int64_t at = 4 + 8 * std::int64_t(i);
        out.i32(at, b.i32(w));
        out.i16(at + 4, b.i16(w + 4));
        out.u8(at + 6, static_cast<std::uint8_t>(b.u16(w + 6) & 0xFF));
        out.u8(at + 7, static_cast<std::uint8_t>(b.u16(w + 8) & 0xFF));
    }
}

// Count at 0, then 40-byte entries from 2: the name up to its first NUL (zero-filled), words.
void decodeProcTime2(const BlockReader& b, RecordWriter& out) {
    const int n = std::min(b.size() / 42, TELMA_PROCTIME2_MAX);
    out.i16(0, static_cast<std::int16_t>(n));
    for (int i = 0; i < n; ++i) {
        const int w = 42 * i;
        const std::int64_t at = 2 + 40 * std::int64_t(i);
        char name[36];
        b.bytes(w, name, sizeof name);
        const std::size_t len = strnlen(name, sizeof name);
        std::memset(name + len, 0, sizeof name - len);
        out.bytes(at, name, sizeof name);
        out.i16(at + 36, b.i16(w + 36));
        out.u8(at + 38, static_cast<std::uint8_t>(b.u16(w + 38) & 0xFF));
        out.u8(at + 39, static_cast<std::uint8_t>(b.u16(w + 40) & 0xFF));
    }
}

}  // namespace programs

namespace {

struct Walk {
    std::uint16_t command;
    int batch;       // entries asked per request
    int entrySize;   // bytes per entry on the wire
    int recordSize;  // bytes per caller record
    programs::DirForm form;
};
constexpr int kLargestEntry = 88;
constexpr Walk kDir2{6, 19, 72, sizeof(TelmaProgDir2), programs::DirForm::Dir2};
constexpr Walk kDir3{6, 19, 72, sizeof(TelmaProgDir3), programs::DirForm::Dir3};
constexpr Walk kDir3W{339, 18, 76, sizeof(TelmaProgDir3), programs::DirForm::Dir3W};
constexpr Walk kDirTime{118, 16, 88, sizeof(TelmaProgDirTime), programs::DirForm::DirTime};

// " W" paths list the directory with their own command and layout.
const ByGeneration<Walk> kDir3Walk{.standard = kDir3, .pathW = kDir3W, .hasPathW = true};

// The class-2 style of the text directory cuts an item that does not fit and leaves the
// closing "%" out; the class-2 memory figures need four bytes more of the caller.
const ByGeneration<bool> kCutStyle{.standard = false, .class2 = true, .hasClass2 = true};
const ByGeneration<int> kInfoExtra{.standard = 0, .class2 = 4, .hasClass2 = true};

// The batched walk from `start` into the caller's array of *count records, on the range
// reader: a batch goes on after the last number it brought, a short one or a 3 after the first
// ends the walk, and no reply stores more entries than asked. On success *count is the count
// read and, when it is above 0, `start` the first record's number.
void walkDirectory(Handle& r, const Walk& w, short type, std::int32_t a3, std::int32_t& start, short* count,
                   void* records) {
    std::int32_t first = 0;
    auto numberAt = [&](const BlockReader& data, std::uint32_t i) {
        return static_cast<std::int32_t>(data.u32(static_cast<int>(i) * w.entrySize));
    };
    RangeRead range;
    range.record = RecordWriter(records, std::int64_t(*count) * w.recordSize);
    range.itemBytes = w.recordSize;
    range.first = start;
    range.last = INT32_MAX;   // program numbers are signed 32-bit values
    range.maxItems = static_cast<std::uint64_t>(std::max<short>(*count, 0));
    range.perRequest = static_cast<std::uint32_t>(w.batch);
    range.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(cncRequest(r, w.command, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n), a3));
    };
    range.count = [&](const BlockReader& data) { return static_cast<std::uint32_t>(data.size() / w.entrySize); };
    range.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        std::uint8_t entry[kLargestEntry];
        for (std::uint32_t i = 0; i < k; ++i) {
            reply.data.bytes(static_cast<int>(i) * w.entrySize, entry, w.entrySize);
            programs::decodeDirEntry(BlockReader(entry, w.entrySize), items, std::int64_t(i) * w.recordSize, type,
                                     w.form);
        }
        if (reply.got == 0 && k > 0) first = numberAt(reply.data, 0);
    };
    range.nextInReply = [&](const BlockReader& data, std::int64_t, std::uint32_t, std::uint32_t k) {
        return std::int64_t(numberAt(data, k - 1)) + 1;
    };
    const RangeResult got = readRange(r, range);
    if (got.got > 0) start = first;
    *count = static_cast<short>(got.got);
}

// The walk for a caller's `long` start: taken as its low 32 bits, written back whole.
void walkDirectory(Handle& r, const Walk& w, short type, std::int32_t a3, long* start, short* count, void* records) {
    std::int32_t s = low32(*start);
    walkDirectory(r, w, type, a3, s, count, records);
    if (*count > 0) putLong(start, s);
}

// The walks' checks; each reader checks its type after them.
void checkWalk(const void* start, const short* count, const void* out) {
    require(start != nullptr && count != nullptr && out != nullptr, 2);
    require(*count >= 1, 2);
}

// Text directory in the controller's punch format. It has no catch of its own: the walk's
// failures are logged under cnc_rdprogdir2o8.
short textDirectory(Handle& r, short type, std::int32_t first, std::int32_t last, unsigned short length, char* text) {
    if (static_cast<unsigned short>(type) > 2) return 4;
    if (length == 0 || text == nullptr) return 2;
    if (first > last) return 3;
    const bool cutStyle = kCutStyle.pick(r);
    int written = 0;
    bool headed = false;   // "%\n" written before the first item of type 1
    auto close = [&](short rc) -> short {
        if (written < length) text[written] = '%';
        return rc;
    };
    std::int64_t next = first;
    TelmaProgDir2 recs[19];
    for (;;) {
        short count = 19;
        long from = static_cast<long>(next);
        short rc = ::cnc_rdprogdir2o8(r.number, type, &from, &count, recs);
        if (rc != 0) return (rc == 3 && written > 0) ? close(0) : rc;
        if (count <= 0) return close(0);
        for (int i = 0; i < count; ++i) {
            const long number = recs[i].number;
            if (number > last) return close(0);
            char item[128];
            int n = 0;
            if (type == 0) n = std::snprintf(item, sizeof item, "O%ld", number);
            else if (type == 1) n = std::snprintf(item, sizeof item, "O%ld%.51s\n", number, recs[i].comment);
            else n = std::snprintf(item, sizeof item, "O%ld%.51s%ld", number, recs[i].comment, long(recs[i].length));
            n = std::clamp(n, 0, static_cast<int>(sizeof item) - 1);
            const bool head = type == 1 && !headed;
            if (cutStyle) {
                if (head) {
                    if (length < 2) {
                        text[0] = '%';
                        return 2;
                    }
                    text[0] = '%';
                    text[1] = '\n';
                    written = 2;
                    headed = true;
                }
                const int take = std::min(n, length - written);
                std::memcpy(text + written, item, static_cast<std::size_t>(take));
                written += take;
                if (written >= length) return 2;
            } else {
                const int need = (head ? 2 : 0) + n + 1;
                if (written + need > length) {
                    text[written] = '%';
                    return 2;
                }
                if (head) {
                    text[written++] = '%';
                    text[written++] = '\n';
                    headed = true;
                }
                std::memcpy(text + written, item, static_cast<std::size_t>(n));
                written += n;
            }
        }
        const std::int64_t after = std::int64_t(recs[count - 1].number) + 1;
        if (after > last || after <= next) return close(0);   // also a controller that does not move on
        next = after;
    }
}

}  // namespace

short body::cnc_rdprogdir2o8(Handle& r, short type, long* start, short* count, TelmaProgDir2* out) {
    checkWalk(start, count, out);
    require(type >= 0 && type <= 2, 4);
    walkDirectory(r, kDir2, type, type, start, count, out);
    return 0;
}

short body::cnc_rdprogdir2(Handle& r, short type, short* start, short* count, TelmaProgDir2* out) {
    checkWalk(start, count, out);
    require(type >= 0 && type <= 2, 4);
    std::int32_t s = *start;
    walkDirectory(r, kDir2, type, type, s, count, out);
    *start = static_cast<short>(s);
    return 0;
}

short body::cnc_rdprogdir3(Handle& r, short type, long* start, short* count, TelmaProgDir3* out) {
    checkWalk(start, count, out);
    require(type <= 2, 4);
    walkDirectory(r, kDir3Walk.pick(r), type, type == 2 ? 3 : type, start, count, out);
    return 0;
}

short body::cnc_rdprgdirtime(Handle& r, long* start, short* count, TelmaProgDirTime* out) {
    checkWalk(start, count, out);
    walkDirectory(r, kDirTime, 0, 0, start, count, out);
    return 0;
}

short body::cnc_rdprogdiro8(Handle& r, short type, long first, long last, unsigned short length, char* text) {
    return textDirectory(r, type, low32(first), low32(last), length, text);
}

short body::cnc_rdprogdir(unsigned short h, short type, short first, short last, unsigned short length, char* text) {
    return ::cnc_rdprogdiro8(h, type, first, last, length, text);
}

short body::cnc_rdproginfo(Handle& r, short type, short length, void* out) {
    require(static_cast<unsigned short>(type) <= 1, 4);
    const int least = kInfoExtra.pick(r) + (type == 0 ? 12 : 31);
    require(length >= least && out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 7));
    BlockReader b(pdu.checkedBlock(0));
    RecordWriter w(out, length);
    require(programs::decodeProgInfo(b, w, type), 2);
    return 0;
}

short body::cnc_rdproctime(Handle& r, TelmaProcTime* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 117));
    RecordWriter w(out, sizeof *out);
    programs::decodeProcTime(BlockReader(pdu.checkedBlock(0)), w);
    return 0;
}

short body::cnc_rdproctime2(Handle& r, TelmaProcTime2* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 693));
    RecordWriter w(out, sizeof *out);
    programs::decodeProcTime2(BlockReader(pdu.checkedBlock(0)), w);
    return 0;
}
