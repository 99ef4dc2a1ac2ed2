// FROM contents and SRAM backups: listings by request blocks, files moved through the
// program transfer with a start text that names them. The second names of the family are
// the same function under another name.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/reader.h"
#include "core/record_writer.h"
#include "core/generation.h"
#include "core/traits.h"
#include "core/unexported.h"

using namespace core;

namespace {

constexpr std::uint16_t kCmdList = 304;
constexpr std::uint16_t kCmdDelete = 305;
constexpr std::uint16_t kCmdSramInfo = 306;
// Shared by cnc_rdsramaddr, which copies the areas, and cnc_rdsramnum, which only counts them.
constexpr std::uint16_t kCmdSramAreas = 313;
// Both FROM readers send this command; the newer one adds a start index and an entry count, the
// older one sends the type alone.
constexpr std::uint16_t kCmdFromInfo = 315;

constexpr unsigned short kFromFile = 0x8002;
constexpr unsigned short kSramFile = 0x8003;
// Goes into the start text like any other number, as "-1", for the calls whose callers give none.
constexpr long kNoNumber = -1;

// The start text's buffer. A text the transfer's name field cannot hold is refused by the
// start itself (5); one longer than this buffer is cut to it first and so refused the same way.
constexpr int kStartText = 260;
// Wrapping the array lets the text be returned by value. The temporary lives until the end of the
// full expression, so its `text` stays valid throughout the start call it is passed to.
struct StartText {
    char text[kStartText];
};

// All 16 bytes may be characters; this field needs no NUL.
constexpr int kDeleteName = 16;
constexpr int kFromEntriesMost = 128;
// A full batch makes a reply of 16 + 50 * 28 = 1416 bytes.
constexpr int kFromInfoBatch = 50;
constexpr int kFromInfoHead = 16;
constexpr int kFromInfoWire = 28;
constexpr int kFromInfoRecord = static_cast<int>(sizeof(TelmaFromInfo));
constexpr int kFromTypes = 16;
constexpr int kListHead = 16;
constexpr int kListWire = 20;
constexpr int kSramAreaWire = 12;
constexpr int kSramNamesMost = 6;
constexpr int kSramAreasMost = static_cast<int>(sizeof(TelmaSramInfo::areas) / sizeof(TelmaSramInfoArea));

// ---------------------------------------------------------------- transfers

StartText fromSaveText(short type, const char* name, long number) {
    StartText t;
    // Type 1, name "ABC" and number 5 give "1:ABC;5"; a null name leaves the place between colon
    // and semicolon empty. snprintf terminates the text even when it cuts it.
    std::snprintf(t.text, sizeof t.text, "%d:%s;%d", type, name != nullptr ? name : "", low32(number));
    return t;
}
StartText fromLoadText(short type, long number) {
    StartText t;
    // The name's place stays empty but both separators remain: type 2 without a number gives
    // "2:;-1".
    std::snprintf(t.text, sizeof t.text, "%d:;%d", type, low32(number));
    return t;
}
StartText sramText(const char* name, long number, int flag) {
    StartText t;
    // No type leads this text and a flag closes it: name "ABC" without a number and flag 1 gives
    // ":ABC;-1:1". Any flag other than 1 is written as 0.
    std::snprintf(t.text, sizeof t.text, ":%s;%d:%d", name != nullptr ? name : "", low32(number), flag == 1 ? 1 : 0);
    return t;
}

short sramUploadStart(unsigned short h, const char* name, long number, int flag) {
    return ::cnc_upstart3_f(h, kSramFile, sramText(name, number, flag).text, nullptr);
}
short sramDownloadStart(unsigned short h, const char* name, int flag) {
    return ::cnc_dwnstart3_f(h, kSramFile, sramText(name, kNoNumber, flag).text, nullptr);
}

// The more-data word says whether another upload call has data; the end of the data is a
// call that moved nothing and succeeded.
short uploadMore(unsigned short h, unsigned short* more, char* buffer, long* length) {
    // Only -2 is translated, into success with no more data and a length of 0. Every other code
    // goes back unchanged with the more-data word at 1, so a caller must look at the return code
    // before that word.
    const short rc = ::cnc_upload3(h, length, buffer);
    if (rc == -2) {
        if (more != nullptr) *more = 0;
        if (length != nullptr) *length = 0;
        return 0;
    }
    if (more != nullptr) *more = 1;
    return rc;
}

// The controller's end of the data is a success with nothing moved.
short downloadToEnd(unsigned short h, const char* data, long* length) {
    const short rc = ::cnc_download3(h, length, data);
    // Success and real errors pass through with the length as cnc_download3 left it; only -2 goes
    // on to the lines below.
    if (rc != -2) return rc;
    if (length != nullptr) *length = 0;
    return 0;
}

// ---------------------------------------------------------------- listings

// One FROM type by batches of the controller's entries (protocol 3 or later).
void fromInfoNewer(Handle& r, short type, unsigned short* count, RecordWriter out) {
    // This reader fills a single record, so a negative type, which means all types to the older
    // reader, is taken as type 0 here.
    const std::int32_t t = type < 0 ? 0 : type;
    *count = 1;
    out.i32(0, t);
    // The entry count starts at 0 so that the record is consistent even when the first reply holds
    // no entries.
    out.i32(16, 0);
    // Entries are numbered from 1 in the request, which is why the record offset below subtracts
    // 1.
    int index = 1;
    int left = kFromEntriesMost;
    int entries = 0;
    do {
        // With all 128 places to fill the requests ask for 50, 50 and 28 entries.
        const int n = std::min(left, kFromInfoBatch);
        PduBuffer pdu;
        requestOne(r, pdu, cncRequest(r, kCmdFromInfo, t, index, n));
        BlockReader b(pdu.checkedBlock(0));
        // Capped at the number asked for, so a longer reply cannot push entries past the record; a
        // reply shorter than its head counts as empty.
        const int got = std::clamp((b.size() - kFromInfoHead) / kFromInfoWire, 0, n);
        entries += got;
        out.i32(16, entries);
        // An empty batch ends the list. It also ends the loop, since `left` would not shrink any
        // more; a batch that is merely short is followed by another request.
        if (got == 0) break;
        char name[12];
        b.bytes(0, name, 12);
        out.bytes(4, name, 12);
        for (int i = 0; i < got; ++i) {
            const int at = kFromInfoHead + i * kFromInfoWire;
            // Entries follow the 20-byte head of the record: the first one of the second full
            // batch has index 51 and lands at 20 + 50 * 20 = 1020.
            RecordWriter e = out.window(20 + std::int64_t{index - 1 + i} * 20, 20);
            b.bytes(at, name, 12);
            e.bytes(0, name, 12);
            // The 28-byte wire entry is packed into 20 bytes: its values at 16 and 20 move to 12
            // and 16, right behind the name.
            e.i32(12, b.i32(at + 16));
            e.i32(16, b.i32(at + 20));
        }
        index += got;
        left -= got;
    } while (left > 0);
}

// Older protocols: one reply per type; the caller's records take one per type that holds
// entries, at most 16 of them.
void fromInfoOlder(Handle& r, short type, unsigned short* count, RecordWriter out) {
    // A negative type walks through types 0 to 15; any other asks for just that one.
    const int first = type < 0 ? 0 : type;
    const int last = type < 0 ? kFromTypes - 1 : type;
    *count = 0;
    for (int t = first; t <= last; ++t) {
        PduBuffer pdu;
        requestOne(r, pdu, cncRequest(r, kCmdFromInfo, t));
        // Taken without checkedBlock at first, because a result of 5 has to be examined here
        // before it may count as a failure.
        const ResponseBlock rb = pdu.block(0);
        if (rb.result() == 5) {
            const std::int16_t d1 = static_cast<std::int16_t>(rb.detail1());
            // These two details skip the type and let the loop go on; any other detail is thrown,
            // with the type number as the error's third value.
            if (d1 == -2 || d1 == 10) continue;
            throw ErrObj(5, static_cast<std::uint16_t>(d1), static_cast<std::uint16_t>(t), 1);
        }
        BlockReader b(pdu.checkedBlock(0));
        const int got = std::clamp((b.size() - kFromInfoHead) / kFromInfoWire, 0, kFromEntriesMost);
        // A type without entries takes no record, so the records are packed: if only types 0 and 3
        // hold entries, they fill records 0 and 1, and the type written at offset 0 tells them
        // apart.
        if (got == 0) continue;
        // `*count` is also the index of the next free record, which is why it has to start at 0.
        RecordWriter rec = out.window(std::int64_t{*count} * kFromInfoRecord, kFromInfoRecord);
        rec.i32(0, t);
        char name[12];
        b.bytes(0, name, 12);
        rec.bytes(4, name, 12);
        rec.i32(16, got);
        for (int i = 0; i < got; ++i) {
            const int at = kFromInfoHead + i * kFromInfoWire;
            RecordWriter e = rec.window(20 + std::int64_t{i} * 20, 20);
            b.bytes(at, name, 12);
            e.bytes(0, name, 12);
            e.i32(12, b.i32(at + 16));
            e.i32(16, b.i32(at + 20));
        }
        // Raised only when the record is complete; if a later type throws, the count still covers
        // exactly the records already filled.
        ++*count;
    }
}

using FromInfoReader = void (*)(Handle&, short, unsigned short*, RecordWriter);
const ByGeneration<FromInfoReader> kFromInfo{fromInfoOlder, fromInfoNewer, nullptr, nullptr, true};

short sramInfo(Handle& r, TelmaSramInfo* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdSramInfo));
    BlockReader b(pdu.checkedBlock(0));
    RecordWriter rec(out, sizeof *out);
    // The stride comes from the controller: 64-bit, so no count of names wraps it.
    const std::int64_t names = b.u32(0);
    // Each area has 24 fixed bytes and 16 per name: with three names the stride is 72. Even with
    // no names it is 24, so the division below cannot be by zero.
    const std::int64_t stride = 24 + 16 * names;
    // A reply of 148 bytes at a stride of 72 holds (148 - 4) / 72 = 2 areas; the rest of the line
    // keeps them within the caller's record.
    const std::int64_t areas = std::min<std::int64_t>((b.size() - 4) / stride, kSramAreasMost);
    const int n = static_cast<int>(std::max<std::int64_t>(areas, 0));
    rec.i32(0, n);
    for (int i = 0; i < n; ++i) {
        // Narrowing to int loses nothing, because an area counted above lies wholly inside the
        // reply.
        const int at = static_cast<int>(4 + i * stride);
        RecordWriter a = rec.window(4 + std::int64_t{i} * static_cast<std::int64_t>(sizeof(TelmaSramInfoArea)),
                                    sizeof(TelmaSramInfoArea));
        char text[16];
        b.bytes(at, text, 12);
        a.bytes(0, text, 12);
        a.i32(12, b.i32(at + 16));
        // Three limits apply: the area's own count, the name places its stride really has, and the
        // six the record holds. An area that claims 8 names in a stride made for 3 yields 3.
        const int copied =
            static_cast<int>(std::min<std::int64_t>({std::int64_t{b.u32(at + 20)}, names, kSramNamesMost}));
        a.i16(16, static_cast<std::int16_t>(copied));
        for (int k = 0; k < copied; ++k) {
            b.bytes(at + 24 + 16 * k, text, 16);
            // The names follow the 16-bit count directly, so they start at offset 18 of the
            // record's area but at 24 of the wire's.
            a.bytes(18 + 16 * k, text, 16);
        }
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- FROM files

short body::cnc_fromsvstart(unsigned short h, short type, const char* name, long number) {
    // Opens an upload that cnc_fromsave then drains until its more-data word is 0 and
    // cnc_fromsvend closes; the cnc_fromget calls follow the same path.
    return ::cnc_upstart3_f(h, kFromFile, fromSaveText(type, name, number).text, nullptr);
}
short body::cnc_fromgetstart(unsigned short h, short type, const char* name) {
    // Goes through the exported call, so it takes the same path as a caller who passes -1 as the
    // number.
    return ::cnc_fromsvstart(h, type, name, kNoNumber);
}
short body::cnc_fromsave(unsigned short h, unsigned short* more, char* buffer, long* length) {
    return uploadMore(h, more, buffer, length);
}
short body::cnc_fromget(unsigned short h, unsigned short* more, char* buffer, long* length) {
    return uploadMore(h, more, buffer, length);
}
short body::cnc_fromsvend(unsigned short h) { return ::cnc_upend3(h); }
short body::cnc_fromgetend(unsigned short h) { return ::cnc_upend3(h); }

short body::cnc_fromldstart(unsigned short h, short type, long number) {
    // Opens the opposite direction: cnc_fromload or cnc_fromput passes the data on, and the
    // matching end call closes the download.
    return ::cnc_dwnstart3_f(h, kFromFile, fromLoadText(type, number).text, nullptr);
}
short body::cnc_fromputstart(unsigned short h, short type) { return ::cnc_fromldstart(h, type, kNoNumber); }
short body::cnc_fromload(unsigned short h, const char* data, long* length) { return downloadToEnd(h, data, length); }
short body::cnc_fromput(unsigned short h, const char* data, long* length) { return downloadToEnd(h, data, length); }
short body::cnc_fromldend(unsigned short h) { return ::cnc_dwnend3(h); }
short body::cnc_fromputend(unsigned short h) { return ::cnc_dwnend3(h); }

// ---------------------------------------------------------------- SRAM files

short body::cnc_srambkstart(unsigned short h, const char* name, long number) {
    // The flag of 1 is shared with cnc_sramgetstart; only cnc_sramgetstart2 sends 0. This start
    // alone among the three lets the caller choose the number.
    return sramUploadStart(h, name, number, 1);
}
short body::cnc_sramgetstart(unsigned short h, const char* name) { return sramUploadStart(h, name, kNoNumber, 1); }
short body::cnc_sramgetstart2(unsigned short h, const char* name) { return sramUploadStart(h, name, kNoNumber, 0); }
short body::cnc_srambackup(unsigned short h, unsigned short* more, char* buffer, long* length) {
    return uploadMore(h, more, buffer, length);
}
short body::cnc_sramget(unsigned short h, unsigned short* more, char* buffer, long* length) {
    return uploadMore(h, more, buffer, length);
}
short body::cnc_sramget2(unsigned short h, unsigned short* more, char* buffer, long* length) {
    return uploadMore(h, more, buffer, length);
}
short body::cnc_srambkend(unsigned short h) { return ::cnc_upend3(h); }
short body::cnc_sramgetend(unsigned short h) { return ::cnc_upend3(h); }
short body::cnc_sramgetend2(unsigned short h) { return ::cnc_upend3(h); }

// The two put starts differ only in the flag at the end of the start text, just as the two get
// starts do.
short body::cnc_sramputstart(unsigned short h, const char* name) { return sramDownloadStart(h, name, 1); }
short body::cnc_sramputstart2(unsigned short h, const char* name) { return sramDownloadStart(h, name, 0); }
// The unnamed second parameter is accepted for the signature and not used.
short body::cnc_sramput(unsigned short h, short, const char* data, long* length) {
    return downloadToEnd(h, data, length);
}
short body::cnc_sramput2(unsigned short h, short, const char* data, long* length) {
    return downloadToEnd(h, data, length);
}
short body::cnc_sramputend(unsigned short h) { return ::cnc_dwnend3(h); }
short body::cnc_sramputend2(unsigned short h) { return ::cnc_dwnend3(h); }

// ---------------------------------------------------------------- listings

short body::cnc_getfrominfo(Handle& r, short type, unsigned short* count, TelmaFromInfo* records) {
    require(count != nullptr && records != nullptr, 2);
    // The newer protocol fills one record; the older one up to one per FROM type.
    const int capacity = r.hasFlag(kFlagNewProtocol) || type >= 0 ? 1 : kFromTypes;
    // The writer's size is a promise about the caller's array: with the older protocol and a
    // negative type it must have room for 16 records, otherwise for one.
    kFromInfo.pick(r)(r, type, count, RecordWriter(records, std::int64_t{capacity} * kFromInfoRecord));
    return 0;
}

short body::cnc_rdfrominfo(Handle& r, short type, TelmaFromList* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdList, type));
    BlockReader b(pdu.checkedBlock(0));
    RecordWriter rec(out, sizeof *out);
    char name[12];
    b.bytes(0, name, 12);
    rec.bytes(0, name, 12);
    // A reply of 76 bytes holds (76 - 16) / 20 = 3 entries; the cap keeps a longer one within the
    // record's 128.
    const int n = std::clamp((b.size() - kListHead) / kListWire, 0, kFromEntriesMost);
    rec.i32(12, n);
    for (int i = 0; i < n; ++i) {
        const int at = kListHead + i * kListWire;
        b.bytes(at, name, 12);
        rec.bytes(16 + 16 * i, name, 12);
        // The 20-byte wire entry shrinks to 16: its value moves from offset 16 to 12, right behind
        // the name.
        rec.i32(16 + 16 * i + 12, b.i32(at + 16));
    }
    return 0;
}

// The name goes in its 16-byte field; one that does not fit is refused, cut short it would
// delete another file.
short body::cnc_fromdelete(Handle& r, short type, const char* name, long number) {
    require(name != nullptr, 2);
    // Looking one byte beyond the field tells a name of exactly 16 characters, which is accepted,
    // from a longer one.
    const std::size_t len = strnlen(name, kDeleteName + 1);
    require(len <= static_cast<std::size_t>(kDeleteName), 5);
    RequestBlock block = cncRequest(r, kCmdDelete, type, low32(number), 0, 0, 0, kDeleteName);
    // Pads a shorter name with zeros; one of 16 characters fills the field and is sent without a
    // NUL.
    std::memset(block.data(), 0, kDeleteName);
    std::memcpy(block.data(), name, len);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    // Called for its check of the reply alone; there is no data to read.
    pdu.checkedBlock(0);
    return 0;
}
short body::cnc_fromremove(unsigned short h, short type, const char* name) {
    return ::cnc_fromdelete(h, type, name, kNoNumber);
}

// More areas than records offered is refused before anything is written.
short body::cnc_rdsramaddr(Handle& r, short* count, TelmaSramArea* records) {
    require(count != nullptr && records != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdSramAreas));
    BlockReader b(pdu.checkedBlock(0));
    const int n = b.size() / kSramAreaWire;
    // A count of 0 passes only when the controller reports no areas, and a negative one is always
    // refused.
    require(*count >= n, 2);
    RecordWriter rec(records, std::int64_t{std::max<short>(*count, 0)} * kSramAreaWire);
    for (int i = 0; i < n; ++i) {
        const int at = i * kSramAreaWire;
        // The wire's first 32-bit number is reduced to its low 16 bits; the two values behind it
        // keep their offsets, as record and wire share the 12-byte stride.
        rec.i16(at, static_cast<std::int16_t>(b.u32(at) & 0xFFFF));
        rec.i32(at + 4, b.i32(at + 4));
        rec.i32(at + 8, b.i32(at + 8));
    }
    *count = static_cast<short>(n);
    return 0;
}

short body::cnc_rdsramnum(Handle& r, short* count) {
    require(count != nullptr, 2);
    PduBuffer pdu;
    // Asks for the whole area list and uses only its size: 36 bytes mean 3 areas. A caller can
    // size the array for cnc_rdsramaddr with it.
    requestOne(r, pdu, cncRequest(r, kCmdSramAreas));
    *count = static_cast<short>(BlockReader(pdu.checkedBlock(0)).size() / kSramAreaWire);
    return 0;
}

short body::cnc_rdsraminfo(Handle& r, TelmaSramInfo* out) { return sramInfo(r, out); }
short body::cnc_getsraminfo(Handle& r, TelmaSramInfo* out) { return sramInfo(r, out); }
