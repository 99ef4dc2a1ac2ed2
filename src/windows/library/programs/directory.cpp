// Program directory, program memory figures and processing times.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/frame.h"
#include "programs/programs.h"

using namespace core;

namespace {

struct Walk {
    std::uint16_t command;
    int batch;       // entries asked per request
    int entrySize;   // bytes per entry on the wire
};
constexpr Walk kDir6{6, 19, 72};
constexpr Walk kDir339{339, 18, 76};
constexpr Walk kDir118{118, 16, 88};

// The batched walk from *start: decode(reader, entry offset, index) writes one caller record
// and returns its program number. A reply with more entries than asked is held to the count
// asked, so the caller's array of *count records is never overrun.
template <class Decode>
void walkDirectory(Handle& r, const Walk& w, std::int32_t a3, long* start, short* count, Decode&& decode) {
    const int total = *count;
    long next = *start;
    int read = 0;
    int left = total;
    long first = 0;
    PduBuffer pdu;
    while (left > 0) {
        const int n = std::min(left, w.batch);
        requestOne(r, pdu, cncRequest(r, w.command, static_cast<std::int32_t>(next), n, a3));
        if (pdu.result(0) == 3 && read > 0) break;   // no more programs
        BlockReader b(pdu.checkedBlock(0));
        const int entries = std::min(b.size() / w.entrySize, n);
        long last = 0;
        for (int i = 0; i < entries; ++i) {
            last = decode(BlockReader(pdu.block(0).data() + i * w.entrySize, w.entrySize), read + i);
            if (read + i == 0) first = last;
        }
        read += entries;
        if (entries < n) break;
        next = last + 1;
        left -= n;
    }
    if (read > 0) *start = first;
    *count = static_cast<short>(read);
}

void copyText(const BlockReader& e, int off, char* dst, int n) { e.bytes(off, dst, n); }

}  // namespace

TELMA_EXPORT cnc_rdprogdir2o8(unsigned short h, short type, long* start, short* count, TelmaProgDir2* out) {
    return apiFrame("cnc_rdprogdir2o8", h, [&](Handle& r) {
        require(start != nullptr && count != nullptr && out != nullptr, 2);
        require(*count >= 1, 2);
        require(type >= 0 && type <= 2, 4);
        walkDirectory(r, kDir6, type, start, count, [&](const BlockReader& e, int i) -> long {
            TelmaProgDir2& d = out[i];
            d.number = e.i32(0);
            if (type == 2) d.length = e.i32(4);
            if (type >= 1) copyText(e, 8, d.comment, sizeof d.comment);
            return static_cast<long>(e.u32(0));
        });
        return 0;
    }, type, start, count, out);
}

TELMA_EXPORT cnc_rdprogdir2(unsigned short h, short type, short* start, short* count, TelmaProgDir2* out) {
    long s = start != nullptr ? *start : 0;
    short rc = cnc_rdprogdir2o8(h, type, start != nullptr ? &s : nullptr, count, out);
    if (rc == 0) *start = static_cast<short>(s);
    return rc;
}

TELMA_EXPORT cnc_rdprogdir3(unsigned short h, short type, long* start, short* count, TelmaProgDir3* out) {
    return apiFrame("cnc_rdprogdir3", h, [&](Handle& r) {
        require(start != nullptr && count != nullptr && out != nullptr, 2);
        require(*count >= 1, 2);
        require(type <= 2, 4);
        const bool w = r.isMachineTypeW();
        const std::int32_t a3 = type == 2 ? 3 : type;
        walkDirectory(r, w ? kDir339 : kDir6, a3, start, count, [&](const BlockReader& e, int i) -> long {
            TelmaProgDir3& d = out[i];
            d.number = e.i32(0);
            if (type == 2) d.length = e.i32(4);
            if (w) {
                if (type == 1 || type == 2) copyText(e, 12, d.comment, sizeof d.comment);
                if (type == 2) {
                    d.third = e.i32(8);
                    for (int k = 0; k < 3; ++k) {
                        d.words1[k] = e.i16(70 + 2 * k);   // group B
                        d.words2[k] = e.i16(64 + 2 * k);   // group A
                    }
                }
            } else {
                if (type == 1 || type == 2) copyText(e, 8, d.comment, sizeof d.comment);
                if (type == 2)
                    for (int k = 0; k < 6; ++k) d.words1[k] = e.i16(60 + 2 * k);
            }
            return static_cast<long>(e.u32(0));
        });
        return 0;
    }, type, start, count, out);
}

TELMA_EXPORT cnc_rdprgdirtime(unsigned short h, long* start, short* count, TelmaProgDirTime* out) {
    return apiFrame("cnc_rdprgdirtime", h, [&](Handle& r) {
        require(start != nullptr && count != nullptr && out != nullptr, 2);
        require(*count >= 1, 2);
        walkDirectory(r, kDir118, 0, start, count, [&](const BlockReader& e, int i) -> long {
            TelmaProgDirTime& d = out[i];
            d.number = e.i32(0);
            copyText(e, 8, d.comment, sizeof d.comment);
            copyText(e, 60, d.time, sizeof d.time);
            return static_cast<long>(e.u32(0));
        });
        return 0;
    }, start, count, out);
}

// Text directory in the controller's punch format. It has no frame of its own: the walk's
// failures are logged under cnc_rdprogdir2o8.
TELMA_EXPORT cnc_rdprogdiro8(unsigned short h, short type, long first, long last, unsigned short length, char* text) {
    if (static_cast<unsigned short>(type) > 2) return 4;
    if (length == 0 || text == nullptr) return 2;
    if (first > last) return 3;
    const bool cutStyle = theHandleMgr().isClass2Layout(h);
    int written = 0;
    bool headed = false;   // "%\n" written before the first item of type 1
    auto close = [&](short rc) -> short {
        if (written < length) text[written] = '%';
        return rc;
    };
    long next = first;
    TelmaProgDir2 recs[19];
    for (;;) {
        short count = 19;
        long from = next;
        short r = cnc_rdprogdir2o8(h, type, &from, &count, recs);
        if (r != 0) return (r == 3 && written > 0) ? close(0) : r;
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
        const long after = static_cast<long>(recs[count - 1].number) + 1;
        if (after > last || after <= next) return close(0);   // also a controller that does not move on
        next = after;
    }
}

TELMA_EXPORT cnc_rdprogdir(unsigned short h, short type, short first, short last, unsigned short length, char* text) {
    return cnc_rdprogdiro8(h, type, first, last, length, text);
}

TELMA_EXPORT cnc_rdproginfo(unsigned short h, short type, short length, void* out) {
    return apiFrame("cnc_rdproginfo", h, [&](Handle& r) {
        require(static_cast<unsigned short>(type) <= 1, 4);
        const bool class2 = r.hasFlag(kFlagOldClass2);
        const int least = type == 0 ? (class2 ? 16 : 12) : (class2 ? 35 : 31);
        require(length >= least && out != nullptr, 2);
        PduBuffer pdu;
        requestOne(r, pdu, cncRequest(r, 7));
        BlockReader b(pdu.checkedBlock(0));
        if (type == 0) {
            TelmaProgInfo& p = *static_cast<TelmaProgInfo*>(out);
            p.value1 = static_cast<std::int16_t>(b.u32(0));
            p.value2 = static_cast<std::int16_t>(b.u32(4));
            p.value3 = b.i32(8);
            p.value4 = b.i32(12);
        } else {
            char t[64];
            int n = std::snprintf(t, sizeof t, "%%\n%d\n%d\n%d\n%d\n%%", int(b.i32(0)), int(b.i32(4)), int(b.i32(8)),
                                  int(b.i32(12)));
            // The text with its NUL must fit the caller's length, whatever the values are.
            require(n >= 0 && n < length, 2);
            std::memcpy(out, t, static_cast<std::size_t>(n) + 1);
        }
        return 0;
    }, type, length, out);
}

TELMA_EXPORT cnc_rdproctime(unsigned short h, TelmaProcTime* out) {
    return apiFrame("cnc_rdproctime", h, [&](Handle& r) {
        require(out != nullptr, 2);
        PduBuffer pdu;
        requestOne(r, pdu, cncRequest(r, 117));
        BlockReader b(pdu.checkedBlock(0));
        const int n = std::min(b.size() / 12, TELMA_PROCTIME_MAX);
        out->count = static_cast<std::int16_t>(n);
        for (int i = 0; i < n; ++i) {
            const int at = 12 * i;
            out->entry[i].value = b.i32(at);
            out->entry[i].word1 = b.i16(at + 4);
            out->entry[i].word2 = static_cast<std::int8_t>(b.u16(at + 6) & 0xFF);
            out->entry[i].word3 = static_cast<std::int8_t>(b.u16(at + 8) & 0xFF);
        }
        return 0;
    }, out);
}

TELMA_EXPORT cnc_rdproctime2(unsigned short h, TelmaProcTime2* out) {
    return apiFrame("cnc_rdproctime2", h, [&](Handle& r) {
        require(out != nullptr, 2);
        PduBuffer pdu;
        requestOne(r, pdu, cncRequest(r, 693));
        BlockReader b(pdu.checkedBlock(0));
        const int n = std::min(b.size() / 42, TELMA_PROCTIME2_MAX);
        out->count = static_cast<std::int16_t>(n);
        for (int i = 0; i < n; ++i) {
            const int at = 42 * i;
            TelmaProcTime2Entry& e = out->entry[i];
            char name[36];
            b.bytes(at, name, sizeof name);
            const std::size_t len = strnlen(name, sizeof name);
            std::memset(e.name, 0, sizeof e.name);
            std::memcpy(e.name, name, len);
            e.word1 = b.i16(at + 36);
            e.word2 = static_cast<std::int8_t>(b.u16(at + 38) & 0xFF);
            e.word3 = static_cast<std::int8_t>(b.u16(at + 40) & 0xFF);
        }
        return 0;
    }, out);
}
