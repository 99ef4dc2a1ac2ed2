// The older transfer forms, thin layers over the current ones: chunk calls that move at most
// one small piece and say 10 for "again", blocking loops over them, starts and ends that take
// only the handle, and the DNC start deferred to the first data. The DNC diagnosis readers.
//
// The old forms check the handle first and nothing of the connection themselves: the current
// forms they call do, and write the error lines and detail stores.
#include <cstddef>
#include <cstdint>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "core/unexported.h"
#include "platform/sys.h"
#include "programs/programs.h"

using namespace core;

namespace {

constexpr short kOldPiece = 256;            // largest piece of the download and verify chunk forms
constexpr unsigned short kOldUploadLeast = 256;
constexpr unsigned short kOldDncPiece = 40959;

// The old codes that some results of the current forms become; every other result passes.
enum class Mapping { Chunk, DownloadStart, UploadStart };
struct MappedResult {
    Mapping mapping;
    short from;
    short to;
};
constexpr MappedResult kMappedResults[] = {
    {Mapping::Chunk, 13, -6},         {Mapping::Chunk, 15, -6},
    {Mapping::DownloadStart, 4, -6},  {Mapping::DownloadStart, 6, -6},  {Mapping::DownloadStart, 9, -6},
    {Mapping::DownloadStart, 12, -1}, {Mapping::DownloadStart, 13, -1}, {Mapping::DownloadStart, 15, -1},
    {Mapping::UploadStart, 2, -6},    {Mapping::UploadStart, 4, -6},    {Mapping::UploadStart, 6, -6},
    {Mapping::UploadStart, 12, -1},   {Mapping::UploadStart, 13, -1},   {Mapping::UploadStart, 15, -1},
};

short mapped(Mapping m, short rc) {
    for (const MappedResult& row : kMappedResults)
        if (row.mapping == m && row.from == rc) return row.to;
    return rc;
}

// The blocking forms: the chunk form again, 1 ms later, for as long as it says 10.
template <class Chunk>
short whileTen(Chunk&& chunk) {
    short rc = chunk();
    while (rc == 10) {
        plat::sleepMs(1);
        rc = chunk();
    }
    return rc;
}

// One piece of download or verify data: all of it goes in one PDU, or nothing.
short onePiece(Handle& r, const char* data, short length) {
    if (length > kOldPiece) return 2;
    long n = length;
    return ::cnc_download3(r.number, &n, data);
}

}  // namespace

namespace programs {

// The DNC diagnosis records: words, the name (16 or 64 bytes), values 1 to 3 as their low 16
// bits and value 4 whole; the 2 bytes before value 4 are the caller's.
struct DncDiagLayout {
    int nameLength;
    int valuesAt;
    int value4At;
};
constexpr DncDiagLayout kDncDiag{16, 20, 28};
constexpr DncDiagLayout kDncDiag2{64, 68, 76};

void decodeDncDiag(const BlockReader& b, RecordWriter& out, bool wholeName) {
    const DncDiagLayout& L = wholeName ? kDncDiag2 : kDncDiag;
    out.i16(0, b.i16(0));
    out.i16(2, b.i16(2));
    char name[64];
    b.bytes(4, name, L.nameLength);
    out.bytes(4, name, L.nameLength);
    for (int i = 0; i < 3; ++i) out.i16(L.valuesAt + 2 * i, static_cast<std::int16_t>(b.u32(68 + 4 * i) & 0xFFFF));
    out.i32(L.value4At, b.i32(80));
}

}  // namespace programs

namespace {

short readDncDiag(Handle& r, void* out, std::int64_t size, bool wholeName) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 58));
    RecordWriter w(out, size);
    programs::decodeDncDiag(BlockReader(pdu.checkedBlock(0)), w, wholeName);
    return 0;
}

}  // namespace

// ------------------------------------------------------------------ download and verify

short body::cnc_dwnstart(unsigned short h) { return mapped(Mapping::DownloadStart, ::cnc_dwnstart3(h, 0)); }

short body::cnc_cdownload(Handle& r, const char* data, short length) {
    return mapped(Mapping::Chunk, onePiece(r, data, length));
}

short body::cnc_download(Handle& r, const char* data, short length) {
    return whileTen([&] { return ::cnc_cdownload(r.number, data, length); });
}

short body::cnc_dwnend(unsigned short h) { return mapped(Mapping::Chunk, ::cnc_dwnend3(h)); }

short body::cnc_vrfstart(unsigned short h) { return ::cnc_dwnstart3_f(h, 0x8000, nullptr, nullptr); }

short body::cnc_cverify(Handle& r, const char* data, short length) { return onePiece(r, data, length); }

short body::cnc_verify(Handle& r, const char* data, short length) {
    return whileTen([&] { return ::cnc_cverify(r.number, data, length); });
}

short body::cnc_vrfend(unsigned short h) { return ::cnc_dwnend3(h); }

// ------------------------------------------------------------------ upload

short body::cnc_upstart(unsigned short h, short number) { return ::cnc_upstarto8(h, number); }

short body::cnc_upstarto8(unsigned short h, long number) {
    return mapped(Mapping::UploadStart, ::cnc_upstart3(h, 0, number, number));
}

// The data goes from byte 4 of the caller's record on, at most *length bytes of it.
short body::cnc_cupload(Handle& r, TelmaUploadRecord* record, unsigned short* length) {
    if (record == nullptr || length == nullptr || *length < kOldUploadLeast) return 2;
    long n = *length;
    const short rc = ::cnc_upload3(r.number, &n, reinterpret_cast<char*>(record) + offsetof(TelmaUploadRecord, data));
    *length = static_cast<unsigned short>(n);
    return mapped(Mapping::Chunk, rc);
}

short body::cnc_upload(Handle& r, TelmaUploadRecord* record, unsigned short* length) {
    return whileTen([&] { return ::cnc_cupload(r.number, record, length); });
}

short body::cnc_upend(unsigned short h) { return mapped(Mapping::Chunk, ::cnc_upend3(h)); }

// ------------------------------------------------------------------ DNC operation

// Only marks the start: it is sent with the first piece of text.
short body::cnc_dncstart(Handle& r) {
    if (r.hasFlag(kFlagOldDncRequested)) {
        TELMA_LOG(1) << "Error: " << r.number << ": Old DNC start has been called in this handle.";
        return -1;
    }
    r.setFlag(kFlagOldDncRequested | kFlagOldDncPending);
    return 0;
}

// Every failure of the deferred start or of the data is -2 here; the detail stores keep the
// real error. Once part of the piece has gone, the rest follows before the call returns.
short body::cnc_cdnc(Handle& r, const char* data, unsigned short length) {
    if (!r.hasFlag(kFlagOldDncRequested)) return 1;
    if (length > kOldDncPiece) return 2;
    if (r.hasFlag(kFlagOldDncPending)) {
        char text[64];
        short rc;
        do {
            plat::sleepMs(1);
            rc = ::cnc_dncstart2(r.number, text);
        } while (rc == 13);   // the controller is not ready yet
        if (rc != 0) return -2;
        r.clearFlag(kFlagOldDncPending);
    }
    int left = length;
    bool moved = false;
    while (left > 0) {
        long n = left;
        const short rc = ::cnc_dnc2(r.number, &n, data);
        if (rc == 10) {
            if (!moved) return 10;
            continue;
        }
        if (rc != 0) return -2;
        data += n;
        left -= static_cast<int>(n);
        moved = true;
    }
    return 0;
}

short body::cnc_dnc(Handle& r, const char* data, unsigned short length) {
    return whileTen([&] { return ::cnc_cdnc(r.number, data, length); });
}

short body::cnc_dncend(Handle& r) {
    if (!r.hasFlag(kFlagOldDncRequested)) return 1;
    const short rc = ::cnc_dncend2(r.number, -1);
    r.clearFlag(kFlagOldDncRequested | kFlagOldDncPending);
    return rc;
}

// ------------------------------------------------------------------ DNC diagnosis

short body::cnc_rddncdgndt(Handle& r, TelmaDncDiag* out) { return readDncDiag(r, out, sizeof *out, false); }
short body::cnc_rddncdgndt2(Handle& r, TelmaDncDiag2* out) { return readDncDiag(r, out, sizeof *out, true); }
