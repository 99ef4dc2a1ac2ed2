// The C-executor's own files and its battery-backed SRAM: a folder listing in batches, files
// moved through the program transfer, the SRAM read and written in chunks of request blocks.
#include <algorithm>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"

using namespace core;

namespace {

constexpr std::uint16_t kCmdDirectory = 346;
constexpr std::uint16_t kCmdSramInfo = 366;
constexpr std::uint16_t kCmdSramSize = 318;
constexpr std::uint16_t kCmdSramRead = 316;
constexpr std::uint16_t kCmdSramWrite = 317;

constexpr unsigned short kCexeFile = 0x8004;
constexpr unsigned short kCexeFileAppended = 0x8005;

constexpr int kPathField = 256;
constexpr int kDirBatch = 39;
constexpr int kDirWire = 36;
constexpr int kDirRecord = static_cast<int>(sizeof(TelmaCexeDirEntry));
constexpr std::int32_t kSramReadChunk = 1432;
constexpr std::int32_t kSramWriteChunk = 1420;

// Wire bytes 12 to 15 are not read.
void decodeDirEntry(const BlockReader& b, int at, RecordWriter out) {
    char name[12];
    b.bytes(at, name, 12);
    out.bytes(0, name, 12);
    out.i32(12, b.i32(at + 16));
    out.i32(16, b.i32(at + 20));
    for (int i = 0; i < 6; ++i) out.i16(20 + 2 * i, b.i16(at + 24 + 2 * i));
}

// Result 3 after the first chunk is the end of the area, not a failure.
bool endOfArea(const PduBuffer& pdu, std::int64_t done) { return done > 0 && pdu.result(0) == 3; }

}  // namespace

// The path is refused when it does not fit its field with its NUL: cut short it would name
// another folder.
short body::cnc_cexedirectory(Handle& r, const char* path, unsigned short* count, unsigned short start,
                              TelmaCexeDirEntry* records) {
    require(count != nullptr && *count != 0 && records != nullptr && path != nullptr, 2);
    const std::size_t len = strnlen(path, kPathField);
    require(len < static_cast<std::size_t>(kPathField), 5);
    RecordWriter out(records, std::int64_t{*count} * kDirRecord);
    int left = *count;
    std::int32_t index = start;
    int read = 0;
    while (left > 0) {
        const int n = std::min(left, kDirBatch);
        RequestBlock block = cncRequest(r, kCmdDirectory, index, n, 0, 0, 0, kPathField);
        std::memset(block.data(), 0, kPathField);
        std::memcpy(block.data(), path, len);
        PduBuffer pdu;
        requestOne(r, pdu, block);
        if (read > 0 && pdu.result(0) == 3) break;
        BlockReader b(pdu.checkedBlock(0));
        // Never more than asked, whatever the reply carries.
        const int got = std::min(b.size() / kDirWire, n);
        for (int i = 0; i < got; ++i)
            decodeDirEntry(b, i * kDirWire, out.window(std::int64_t{read + i} * kDirRecord, kDirRecord));
        read += got;
        if (got < n) break;
        index += n;
        left -= n;
    }
    *count = static_cast<unsigned short>(read);
    return 0;
}

short body::cnc_opencexefile(unsigned short h, const char* name, short mode, short append) {
    if (mode == 0) return ::cnc_upstart3_f(h, kCexeFile, name, nullptr);
    return ::cnc_dwnstart3_f(h, append != 0 ? kCexeFileAppended : kCexeFile, name, nullptr);
}

short body::cnc_rdcexefile(unsigned short h, char* buffer, long* length) { return ::cnc_upload3(h, length, buffer); }

short body::cnc_wrcexefile(unsigned short h, const char* data, long* length) {
    return ::cnc_download3(h, length, data);
}

short body::cnc_closecexefile(Handle& r) {
    if (r.hasFlag(kFlagDownloadOpen)) return ::cnc_dwnend3(r.number);
    if (r.hasFlag(kFlagUploadOpen)) return ::cnc_upend3(r.number);
    return 1;
}

short body::cnc_cexesraminfo(Handle& r, short* first, long* second, long* third) {
    require(first != nullptr && second != nullptr && third != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdSramInfo));
    BlockReader b(pdu.checkedBlock(0));
    *first = static_cast<short>(b.u32(0) & 0xFFFF);
    putLong(second, b.i32(4));
    putLong(third, b.i32(8));
    return 0;
}

short body::cnc_cexesramsize(Handle& r, long* size) {
    require(size != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdSramSize));
    putLong(size, BlockReader(pdu.checkedBlock(0)).i32(0));
    return 0;
}

// Chunks of what one reply carries; a chunk answered short ends the read. The copy is
// bounded by the chunk asked, so a longer reply writes nothing past the caller's length.
short body::cnc_rdcexesram(Handle& r, long offset, void* buffer, long* length) {
    require(length != nullptr && buffer != nullptr, 2);
    const std::int32_t total = low32(*length);
    const std::int32_t from = low32(offset);
    require(total >= 1, 2);
    require(from >= 0, 3);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    std::int64_t left = total;
    while (left > 0) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(left, kSramReadChunk));
        PduBuffer pdu;
        requestOne(r, pdu, cncRequest(r, kCmdSramRead, static_cast<std::int32_t>(from + done), n));
        if (endOfArea(pdu, done)) break;
        BlockReader b(pdu.checkedBlock(0));
        const int got = std::min(b.size(), n);
        b.bytes(0, out + done, got);
        done += got;
        if (got < n) break;
        left -= n;
    }
    putLong(length, static_cast<std::int32_t>(done));
    return 0;
}

// The controller says how much of each chunk it took; taking less ends the write.
short body::cnc_wrcexesram(Handle& r, long offset, const void* data, long* length) {
    require(length != nullptr && data != nullptr, 2);
    const std::int32_t total = low32(*length);
    const std::int32_t from = low32(offset);
    require(total >= 1, 2);
    require(from >= 0, 3);
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::int64_t done = 0;
    std::int64_t left = total;
    while (left > 0) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(left, kSramWriteChunk));
        RequestBlock block = cncRequest(r, kCmdSramWrite, static_cast<std::int32_t>(from + done), n, 0, 0, 0,
                                        static_cast<std::uint16_t>(n));
        std::memcpy(block.data(), in + done, static_cast<std::size_t>(n));
        PduBuffer pdu;
        requestOne(r, pdu, block);
        if (endOfArea(pdu, done)) break;
        // An accepted count above the chunk would move the next offset past what was sent.
        const std::uint32_t accepted = std::min<std::uint32_t>(BlockReader(pdu.checkedBlock(0)).u32(0),
                                                               static_cast<std::uint32_t>(n));
        done += accepted;
        if (accepted < static_cast<std::uint32_t>(n)) break;
        left -= n;
    }
    putLong(length, static_cast<std::int32_t>(done));
    return 0;
}
