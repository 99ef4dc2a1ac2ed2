// Pitch error compensation data and the msp type data that share its layout: numbered
// signed bytes, 16-bit items on the wire; the information query; the entry points of the
// family that this backend does not offer.
#include <algorithm>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "ncdata/ncdata.h"

using namespace core;

namespace ncdata {

namespace {

constexpr int kHead = 6;                 // start, two bytes not used, end
constexpr std::uint32_t kReadMost = 716;  // 16-bit items per reply block
constexpr std::uint32_t kWriteMost = 710; // per request block

struct ByteTable { std::uint16_t read, write; };
constexpr ByteTable kPitch{18, 19};
constexpr ByteTable kMspType{340, 341};

// A negative length holds nothing: it fails as too short instead of passing as a large
// unsigned one.
std::int16_t readBytes(Handle& r, const ByteTable& t, std::int16_t start, std::int16_t end, std::int16_t length,
                       TelmaPitchRange* record) {
    require(start <= end, 3);
    require(record != nullptr, 2);
    RangeRead spec;
    spec.first = start;
    spec.last = end;
    spec.perRequest = kReadMost;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(cncRequest(r, t.read, static_cast<std::int32_t>(next), static_cast<std::int32_t>(next + n - 1)));
    };
    spec.count = [](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / 2); };
    spec.record = RecordWriter(record, length);
    spec.headBytes = kHead;
    spec.itemBytes = 1;
    spec.store = [](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
        for (std::uint32_t i = 0; i < k; ++i) out.u8(i, reply.data.u8(2 * static_cast<int>(i) + 1));
    };
    spec.head = [&](const RangeResult& res, RecordWriter& head) {
        head.i16(0, start);
        head.i16(4, static_cast<std::int16_t>(start + static_cast<std::int64_t>(res.got) - 1));
    };
    readRange(r, spec);
    return 0;
}

std::int16_t writeBytes(Handle& r, const ByteTable& t, std::int16_t length, const TelmaPitchRange* record) {
    require(length >= kHead, 2);
    require(record != nullptr, 2);
    const std::int16_t start = record->start, end = record->end;
    require(start <= end, 3);
    require(length >= kHead + (std::int64_t(end) - start + 1), 2);
    const auto* values = reinterpret_cast<const std::int8_t*>(record) + kHead;

    RangeWrite spec;
    spec.first = start;
    spec.last = end;
    spec.perRequest = kWriteMost;
    spec.endResults = {};
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        RequestBlock blk = cncRequest(r, t.write, static_cast<std::int32_t>(next), static_cast<std::int32_t>(next + n - 1));
        for (std::uint32_t i = 0; i < n; ++i)
            putBe16(blk.data() + 2 * i, static_cast<std::uint16_t>(static_cast<std::int16_t>(values[done + i])));
        blk.addData(static_cast<int>(2 * n));
        pdu.appendBlock(blk);
    };
    writeRange(r, spec);
    return 0;
}

}  // namespace

}  // namespace ncdata

using namespace ncdata;

short body::cnc_rdpitchr(Handle& r, short start, short end, short length, TelmaPitchRange* rec) {
    return readBytes(r, kPitch, start, end, length, rec);
}

short body::cnc_wrpitchr(Handle& r, short length, TelmaPitchRange* rec) { return writeBytes(r, kPitch, length, rec); }

short body::cnc_rdmsptype(Handle& r, short start, short end, short length, TelmaPitchRange* rec) {
    return readBytes(r, kMspType, start, end, length, rec);
}

short body::cnc_wrmsptype(Handle& r, short length, TelmaPitchRange* rec) {
    return writeBytes(r, kMspType, length, rec);
}

// On " W" paths one word per 8-byte item (the low half of its second 32-bit word), as many
// as the record holds; elsewhere the low half of the first 32-bit word.
short body::cnc_rdpitchinfo(Handle& r, TelmaPitchInfo* rec) {
    require(rec != nullptr, 2);
    const bool w = pathW(r);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, w ? 338 : 20));
    BlockReader b(pdu.checkedBlock(0));
    if (!w) {
        rec->word[0] = b.u16(2);
        return 0;
    }
    const int items = std::min(b.size() / 8, TELMA_PITCH_INFO_WORDS);
    for (int i = 0; i < items; ++i) rec->word[i] = b.u16(8 * i + 6);
    return 0;
}

short body::cnc_checkpitch(Handle&, short, short, TelmaPitchRange*) { throw ErrObj(1, 0, 0, 1); }
short body::cnc_rdpitchr2(Handle&, short, short, short, TelmaPitchRange*) { throw ErrObj(1, 0, 0, 1); }
short body::cnc_wrpitchr2(Handle&, short, TelmaPitchRange*) { throw ErrObj(1, 0, 0, 1); }
