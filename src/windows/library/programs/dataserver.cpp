// The data server: its folder listings, folder and file management, the transfer requests
// between it and the hosts, the FTP state, the DNC file, the M198 folders and hosts, the
// log, and the download of a file into it through the transfer workers.
//
// Texts travel in fixed request fields; every copy is bounded by its field and the field is
// zero-filled behind a shorter text, so no caller text reaches past the request.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "programs/commands.h"
#include "programs/programs.h"

using namespace core;

namespace {

constexpr int kHostField = 12;
constexpr int kFileField = 128;
constexpr int kPathField = 256;
constexpr int kShortNameField = 33;    // second field of a put request
// Request data every controller takes in one block (1450 - 2 - 28).
constexpr int kTextDataMost = 1420;

constexpr std::uint16_t kCmdDncFileWrite = 457;
constexpr std::uint16_t kCmdRemove = 458;
constexpr std::uint16_t kCmdGet = 459;
constexpr std::uint16_t kCmdFtpState = 460;
constexpr std::uint16_t kCmdMakeDir = 666;
constexpr std::uint16_t kCmdRemoveDir = 667;
constexpr std::uint16_t kCmdM198DirRead = 673;
constexpr std::uint16_t kCmdM198DirWrite = 674;
constexpr std::uint16_t kCmdDncFileRead = 675;
constexpr std::uint16_t kCmdCurrentDir = 676;
constexpr std::uint16_t kCmdListFirst = 677;
constexpr std::uint16_t kCmdListNext = 678;
constexpr std::uint16_t kCmdPut = 679;
constexpr std::uint16_t kCmdFtpCancel = 680;
constexpr std::uint16_t kCmdRename = 686;
constexpr std::uint16_t kCmdHostRead = 687;
constexpr std::uint16_t kCmdHostWrite = 688;
constexpr std::uint16_t kCmdMode = 699;
constexpr std::uint16_t kCmdLog = 700;
constexpr std::uint16_t kCmdM198HostRead = 701;
constexpr std::uint16_t kCmdM198HostWrite = 702;
constexpr std::uint16_t kCmdDevInfo = 703;
constexpr std::uint16_t kCmdHddDeleteFile = 217;
constexpr std::uint16_t kCmdHddDeleteDir = 218;
constexpr std::uint16_t kCmdHddResult = 219;
constexpr std::uint16_t kCmdHddCancel = 220;

constexpr std::uint16_t kDataServerFile = 0x8007;

// Listing layouts.
constexpr int kHeaderBytes = 276;    // reply header; the entries follow it
constexpr int kEntryBytes = 184;
constexpr int kBatchMost = 14;       // entries one reply carries
constexpr int kQueryMost = 32;       // entries one call may ask for
constexpr int kFirstBatchData = 410; // host, folder, pattern, two u32, three u16
constexpr int kNextBatchData = 282;  // host, pattern, two u32, three u16

// The log reply: a u16 count and a 14-byte head, then the entries.
constexpr int kLogHead = 16;
static_assert(offsetof(TelmaEthLog, entry) == kLogHead);

// The largest reply data the core receives in one block: the M198 folder buffer holds it.
static_assert(TELMA_DS_M198DIR_MAX == kPduMaxBody - 2 - kResponseHeader);

// Longest name of a two-name function (the 256-byte field with its NUL).
constexpr std::size_t kTwoNameMost = 255;

// The text into its field: at most the field's size, zeros behind it.
void putField(std::uint8_t* field, int size, const char* text) {
    std::memset(field, 0, static_cast<std::size_t>(size));
    if (text != nullptr) std::memcpy(field, text, strnlen(text, static_cast<std::size_t>(size)));
}

// A command with no data and no reply words.
short plain(Handle& r, std::uint16_t command, std::int32_t a1 = 0, std::int32_t a2 = 0) {
    return programs::thin(r, programs::Thin{command}, a1, a2);
}

// A command whose request data is laid out by `fill` into `size` zeroed bytes.
template <class Fill>
BlockReader withData(Handle& r, PduBuffer& pdu, std::uint16_t command, std::int32_t a1, int size, Fill&& fill) {
    RequestBlock block = cncRequest(r, command, a1, 0, 0, 0, 0, static_cast<std::uint16_t>(size));
    std::memset(block.data(), 0, static_cast<std::size_t>(size));
    fill(block.data());
    requestOne(r, pdu, block);
    return BlockReader(pdu.checkedBlock(0));
}

// The two-name functions: a first name past its field fails with 5, a second with 14 and
// the function's own detail, before anything is sent.
void checkTwoNames(const char* first, const char* second, std::uint16_t secondDetail) {
    require(first != nullptr && second != nullptr, 2);
    require(strnlen(first, kTwoNameMost + 1) <= kTwoNameMost, 5);
    if (strnlen(second, kTwoNameMost + 1) > kTwoNameMost) throw ErrObj(14, secondDetail, 0, 1);
}

short twoPaths(Handle& r, std::uint16_t command, const char* first, const char* second, std::uint16_t detail) {
    checkTwoNames(first, second, detail);
    PduBuffer pdu;
    withData(r, pdu, command, 0, 2 * kPathField, [&](std::uint8_t* d) {
        putField(d, kPathField, first);
        putField(d + kPathField, kPathField, second);
    });
    return 0;
}

short oneName(Handle& r, std::uint16_t command, const char* name) {
    require(name != nullptr, 2);
    PduBuffer pdu;
    withData(r, pdu, command, 0, kFileField, [&](std::uint8_t* d) { putField(d, kFileField, name); });
    return 0;
}

// A text sent with its NUL; one longer than a block every controller takes is refused.
short withNul(Handle& r, std::uint16_t command, std::int32_t a1, const char* text) {
    require(text != nullptr, 2);
    const std::size_t n = strnlen(text, kTextDataMost);
    require(n + 1 <= kTextDataMost, 5);
    PduBuffer pdu;
    withData(r, pdu, command, a1, static_cast<int>(n + 1), [&](std::uint8_t* d) { std::memcpy(d, text, n); });
    return 0;
}

short readU16(Handle& r, std::uint16_t command, short* out, std::int32_t a1 = 0) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    *out = programs::runThin(r, pdu, programs::Thin{command}, a1).i16(0);
    return 0;
}

// A text of the reply into the caller's 256 bytes: what the reply lacks is zero.
short readPath(Handle& r, std::uint16_t command, char* out, std::int32_t a1 = 0) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    programs::runThin(r, pdu, programs::Thin{command}, a1).bytes(0, out, kPathField);
    return 0;
}

void decodeHeader(const BlockReader& b, TelmaDsHeader* out) {
    RecordWriter w(out, sizeof(TelmaDsHeader));
    w.i16(0, b.i16(0));
    w.i32(4, b.i32(4));
    w.i32(8, b.i32(8));
    w.i32(12, b.i32(12));
    w.i32(16, b.i32(16));
    std::uint8_t folder[kPathField];
    b.bytes(20, folder, kPathField);
    w.bytes(20, folder, kPathField);
}

void decodeEntry(const BlockReader& b, int at, TelmaDsEntry* out) {
    RecordWriter w(out, sizeof(TelmaDsEntry));
    w.i16(0, b.i16(at));
    w.i16(2, b.i16(at + 2));
    for (int k = 0; k < 4; ++k) w.i16(4 + 2 * k, b.i16(at + 4 + 2 * k));
    w.i32(12, b.i32(at + 12));
    w.i32(16, b.i32(at + 16));
    std::uint8_t text[kFileField];
    b.bytes(at + 20, text, 36);
    w.bytes(20, text, 36);
    b.bytes(at + 56, text, kFileField);
    w.bytes(56, text, kFileField);
}

// The query's two u32 and three u16 behind the pattern, in wire order.
void putQueryTail(std::uint8_t* d, const TelmaDsQuery& q) {
    putBe32(d, q.value1);
    putBe32(d + 4, q.value2);
    putBe16(d + 8, q.count);
    putBe16(d + 10, q.word1);
    putBe16(d + 12, q.word2);
}

// `most` entries of one batch (at least 0); what the reply does not carry reads as zeros.
int takeBatch(const BlockReader& b, TelmaDsEntry* entries, std::int64_t most) {
    const int got = static_cast<int>(std::max<std::int64_t>(0, most));
    for (int i = 0; i < got; ++i) decodeEntry(b, kHeaderBytes + i * kEntryBytes, entries + i);
    return got;
}

BlockReader firstBatch(Handle& r, PduBuffer& pdu, const char* host, const char* folder, const TelmaDsQuery& q) {
    return withData(r, pdu, kCmdListFirst, 0, kFirstBatchData, [&](std::uint8_t* d) {
        putField(d, kHostField, host);
        putField(d + kHostField, kFileField, folder);
        putField(d + kHostField + kFileField, kPathField, q.pattern);
        putQueryTail(d + kHostField + kFileField + kPathField, q);
    });
}

BlockReader nextBatch(Handle& r, PduBuffer& pdu, const char* host, const TelmaDsQuery& q) {
    return withData(r, pdu, kCmdListNext, 0, kNextBatchData, [&](std::uint8_t* d) {
        putField(d, kHostField, host);
        putField(d + kHostField, kPathField, q.pattern);
        putQueryTail(d + kHostField + kPathField, q);
    });
}

// The batch loop: 14 entries a request until the caller's count or the folder's total is
// reached. With `folder` the first batch is command 677, else every batch is 678.
short listBatches(Handle& r, const char* host, const char* folder, const TelmaDsQuery* query, TelmaDsHeader* header,
                  TelmaDsEntry* entries) {
    require(query->count <= kQueryMost, 2);
    TelmaDsQuery q = *query;
    std::int64_t left = query->count;
    std::int64_t read = 0;
    std::int64_t total = 0;
    std::int64_t firstIndex = 0;
    bool first = true;
    while (left >= 1) {
        const int n = static_cast<int>(std::min<std::int64_t>(left, kBatchMost));
        q.count = static_cast<std::uint16_t>(n);
        PduBuffer pdu;
        int got = 0;
        if (first) {
            const BlockReader b = folder != nullptr ? firstBatch(r, pdu, host, folder, q) : nextBatch(r, pdu, host, q);
            decodeHeader(b, header);
            firstIndex = header->first;
            total = static_cast<std::int64_t>(header->last) - firstIndex + 1;
            got = takeBatch(b, entries, std::min<std::int64_t>(n, total));
            first = false;
        } else {
            q.value2 = static_cast<std::uint32_t>(firstIndex + read);
            got = takeBatch(nextBatch(r, pdu, host, q), entries + read, std::min<std::int64_t>(n, total - read));
        }
        if (got == 0) break;
        read += got;
        left -= got;
        if (read >= total) break;
    }
    return 0;
}

}  // namespace

short body::cnc_dschdir(Handle& r, const char* host, const char* folder, TelmaDsQuery* query, TelmaDsHeader* header,
                        TelmaDsEntry* entries) {
    require(host != nullptr && folder != nullptr && query != nullptr && header != nullptr && entries != nullptr, 2);
    if (std::strcmp(host, "DATA_SV") == 0) {
        // The data server itself: one request, the query's words not sent.
        TelmaDsQuery q{};
        PduBuffer pdu;
        const BlockReader b = firstBatch(r, pdu, host, folder, q);
        decodeHeader(b, header);
        const std::int64_t total = static_cast<std::int64_t>(header->last) - header->first + 1;
        takeBatch(b, entries, std::min<std::int64_t>(total, std::min<int>(query->count, kBatchMost)));
        return 0;
    }
    return listBatches(r, host, folder, query, header, entries);
}

short body::cnc_rddsfile(Handle& r, const char* host, TelmaDsQuery* query, TelmaDsEntry* entries) {
    require(host != nullptr && query != nullptr && entries != nullptr, 2);
    TelmaDsHeader header{};
    return listBatches(r, host, nullptr, query, &header, entries);
}

short body::cnc_rddsdir(Handle& r, char* folder) { return readPath(r, kCmdCurrentDir, folder); }
short body::cnc_rddsdncfile(Handle& r, char* name) { return readPath(r, kCmdDncFileRead, name); }

short body::cnc_wrdsdncfile(Handle& r, const char* first, const char* second) {
    return twoPaths(r, kCmdDncFileWrite, first, second, 494);
}
short body::cnc_dsremove(Handle& r, const char* first, const char* second) {
    return twoPaths(r, kCmdRemove, first, second, 505);
}
short body::cnc_dsmkdir(Handle& r, const char* first, const char* second) {
    return twoPaths(r, kCmdMakeDir, first, second, 489);
}
short body::cnc_dsrmdir(Handle& r, const char* first, const char* second) {
    return twoPaths(r, kCmdRemoveDir, first, second, 487);
}

// The two names in the 128-byte fields at data 0 and 128, each copy bounded by its field.
short body::cnc_dsget_req(Handle& r, const char* first, const char* second, short argument) {
    checkTwoNames(first, second, 505);
    PduBuffer pdu;
    withData(r, pdu, kCmdGet, widen(argument), 2 * kFileField, [&](std::uint8_t* d) {
        putField(d, kFileField, first);
        putField(d + kFileField, kFileField, second);
    });
    return 0;
}

short body::cnc_dsput_req(Handle& r, const char* name, const char* second) {
    require(name != nullptr && second != nullptr, 2);
    PduBuffer pdu;
    withData(r, pdu, kCmdPut, 0, kFileField + kShortNameField, [&](std::uint8_t* d) {
        putField(d, kFileField, name);
        putField(d + kFileField, kShortNameField, second);
    });
    return 0;
}

short body::cnc_dsrename(Handle& r, const char* host, const char* from, const char* to) {
    require(host != nullptr && from != nullptr && to != nullptr, 2);
    PduBuffer pdu;
    withData(r, pdu, kCmdRename, 0, kHostField + 2 * kFileField, [&](std::uint8_t* d) {
        putField(d, kHostField, host);
        putField(d + kHostField, kFileField, from);
        putField(d + kHostField + kFileField, kFileField, to);
    });
    return 0;
}

short body::cnc_dsftpstat(Handle& r, short* state) { return readU16(r, kCmdFtpState, state); }
short body::cnc_dsftpcancel(Handle& r) { return plain(r, kCmdFtpCancel); }

short body::cnc_rddsdevinfo(Handle& r, short kind, uint32_t* values) {
    require(values != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = programs::runThin(r, pdu, programs::Thin{kCmdDevInfo}, widen(kind));
    for (int k = 0; k < 4; ++k) values[k] = b.u32(4 * k);
    return 0;
}

short body::cnc_dsmget_req(Handle& r, const char* name) { return oneName(r, 704, name); }
short body::cnc_dsmput_req(Handle& r, const char* name) { return oneName(r, 705, name); }
short body::cnc_dslistget_req(Handle& r, const char* name) { return oneName(r, 706, name); }
short body::cnc_dslistput_req(Handle& r, const char* name) { return oneName(r, 707, name); }
short body::cnc_dslistdel_req(Handle& r, const char* name) { return oneName(r, 708, name); }

short body::ds_delhddfile(Handle& r, const char* name) { return withNul(r, kCmdHddDeleteFile, 0, name); }
short body::ds_delhdddir(Handle& r, const char* name) { return withNul(r, kCmdHddDeleteDir, 0, name); }
short body::ds_rdresult(Handle& r, short* result) { return readU16(r, kCmdHddResult, result); }
short body::ds_cancel(Handle& r) { return plain(r, kCmdHddCancel); }

// The download into the data server is the transfer's own: its checks, results and lines.
// A name too long for the start text comes out too long for the start worker, which refuses it.
short body::ds_dwnstart(unsigned short h, const char* name, long number) {
    char name1[programs::kNameField + 16];
    std::snprintf(name1, sizeof name1, "%s:%ld", name != nullptr ? name : "", static_cast<long>(low32(number)));
    return ::cnc_dwnstart3_f(h, kDataServerFile, name1, nullptr);
}
short body::ds_download(unsigned short h, long* length, const char* data) { return ::cnc_download3(h, length, data); }
short body::ds_dwnend(unsigned short h) { return ::cnc_dwnend3(h); }

// The reply data as it came, no more than arrived: the buffer behind it is left as it was.
short body::eth_rddsm198dir(Handle& r, short kind, TelmaDsM198Dir* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = programs::runThin(r, pdu, programs::Thin{kCmdM198DirRead}, widen(kind));
    b.bytes(0, out->data, std::min<int>(b.size(), TELMA_DS_M198DIR_MAX));
    return 0;
}

// Entries the caller's count asks for, the reply's count allows and the reply carries whole;
// the count written back is the number of entries written.
short body::eth_rdlog(Handle& r, short kind, short start, short count, TelmaEthLog* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = programs::runThin(r, pdu, programs::Thin{kCmdLog}, widen(kind), widen(start), widen(count));
    const int asked = std::max<int>(0, count);
    const int carried = std::max(0, b.size() - kLogHead) / TELMA_ETH_LOG_ENTRY;
    const int n = std::min({asked, static_cast<int>(b.u16(0)), carried});
    RecordWriter w(out, kLogHead + static_cast<std::int64_t>(asked) * TELMA_ETH_LOG_ENTRY);
    std::uint8_t bytes[TELMA_ETH_LOG_ENTRY];
    w.u16(0, static_cast<std::uint16_t>(n));
    b.bytes(2, bytes, 14);
    w.bytes(2, bytes, 14);
    for (int i = 0; i < n; ++i) {
        b.bytes(kLogHead + i * TELMA_ETH_LOG_ENTRY, bytes, TELMA_ETH_LOG_ENTRY);
        w.bytes(kLogHead + static_cast<std::int64_t>(i) * TELMA_ETH_LOG_ENTRY, bytes, TELMA_ETH_LOG_ENTRY);
    }
    return 0;
}

short body::eth_wrdsm198dir(Handle& r, short kind, const char* folder) {
    return withNul(r, kCmdM198DirWrite, widen(kind), folder);
}
short body::eth_rdhost(Handle& r, short kind, short* value) { return readU16(r, kCmdHostRead, value, widen(kind)); }
short body::eth_wrhost(Handle& r, short kind, short value) { return plain(r, kCmdHostWrite, widen(kind), widen(value)); }
short body::eth_rddsmode(Handle& r, short* mode) { return readU16(r, kCmdMode, mode); }
short body::eth_rddsm198host(Handle& r, short kind, char* host) {
    return readPath(r, kCmdM198HostRead, host, widen(kind));
}
short body::eth_wrdsm198host(Handle& r, short kind, short second, const char* host) {
    require(host != nullptr, 2);
    RequestBlock block = cncRequest(r, kCmdM198HostWrite, widen(kind), widen(second), 0, 0, 0, kPathField);
    putField(block.data(), kPathField, host);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}
