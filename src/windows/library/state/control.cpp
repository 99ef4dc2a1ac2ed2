// Control commands (cycle start, resets), the three-step position sampling, the controller's
// text conversion, the torque monitor and the tilted-plane coordinates: one request block each,
// the samples in batches.
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/reader.h"
#include "core/record_writer.h"
#include "core/traits.h"

using namespace core;

namespace {

constexpr int kSampleBytes = 16;
constexpr std::uint32_t kSamplesPerRequest = 89;
constexpr int kSelectBytes = 6;
constexpr int kCoordBytes = 30;
// Data bytes one request may carry.
constexpr int kWriteBudget = 1420;

short command(Handle& r, std::uint16_t cmd) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, cmd));
    pdu.checkedBlock(0);
    return 0;
}

// Bytes of the text the controller converts, its terminator included: a byte outside
// 0x20..0x7F leads a two-byte character, but a NUL ends the text even in second place. A
// text that would not fit one request is refused before anything is read past the budget.
int conversionLength(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int n = 0;
    while (p[n] != 0) {
        require(n < kWriteBudget, 3);
        const bool lead = p[n] < 0x20 || p[n] > 0x7F;
        n += lead && p[n + 1] != 0 ? 2 : 1;
    }
    require(n + 1 <= kWriteBudget, 3);
    return n + 1;
}

}  // namespace

short body::cnc_start(Handle& r) { return command(r, 1); }
short body::cnc_reset(Handle& r) { return command(r, 2); }
short body::cnc_reset2(Handle& r) { return command(r, 709); }
short body::cnc_endpossmpl(Handle& r) { return command(r, 664); }

short body::cnc_stpossmpl(Handle& r, short selector, const void* data) {
    require(data != nullptr, 2);
    RequestBlock block = cncRequest(r, 662, widen(selector));
    std::memcpy(block.data(), data, kSelectBytes);
    block.addData(kSelectBytes);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_rdpossmpl(Handle& r, int32_t* count, PositionSample* samples) {
    require(count != nullptr && *count >= 1, 2);
    RangeRead spec;
    spec.first = 0;
    spec.last = *count - 1;
    spec.perRequest = kSamplesPerRequest;
    spec.request = [&r](PduBuffer& pdu, std::int64_t, std::uint32_t n) {
        pdu.appendBlock(cncRequest(r, 663, static_cast<std::int32_t>(n)));
    };
    spec.count = [](const BlockReader& data) { return static_cast<std::uint32_t>(data.size() / kSampleBytes); };
    spec.record = RecordWriter(samples, static_cast<std::int64_t>(*count) * kSampleBytes);
    spec.itemBytes = kSampleBytes;
    spec.store = [](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        for (std::uint32_t i = 0; i < k; ++i)
            for (int w = 0; w < 8; ++w)
                items.u16(i * kSampleBytes + 2 * w, reply.data.u16(static_cast<int>(i) * kSampleBytes + 2 * w));
    };
    const RangeResult got = readRange(r, spec);
    *count = static_cast<int32_t>(got.got);
    return 0;
}

// The converted text keeps the byte count of what was sent, so the copy is held to that.
short body::cnc_ftosjis(Handle& r, const char* text, char* out) {
    require(text != nullptr && out != nullptr, 2);
    const int n = conversionLength(text);
    RequestBlock block = cncRequest(r, 353);
    std::memcpy(block.data(), text, static_cast<std::size_t>(n - 1));
    block.data()[n - 1] = 0;
    block.addData(n);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    const BlockReader data(pdu.checkedBlock(0));
    data.bytes(0, out, data.size() < n ? data.size() : n);
    return 0;
}

// The caller's length bounds the copy; it comes back as the bytes stored.
short body::cnc_rdtrqmonitor(Handle& r, int32_t selector, void* buffer, int32_t* length) {
    require(length != nullptr && *length >= 1, 2);
    require(selector >= 0, 3);
    require(buffer != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 613, selector, *length));
    const BlockReader data(pdu.checkedBlock(0));
    const int k = data.size() < *length ? data.size() : *length;
    data.bytes(0, buffer, k);
    *length = k;
    return 0;
}

short body::cnc_twp_rdfcoord(Handle& r, char selector, TwpCoordRecord* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 633, static_cast<std::int32_t>(static_cast<signed char>(selector))));
    const BlockReader data(pdu.checkedBlock(0));
    RecordWriter out(rec, kCoordBytes);
    for (int i = 0; i < 3; ++i) out.i32(4 * i, data.i32(4 * i));
    for (int i = 0; i < 9; ++i) out.u16(12 + 2 * i, data.u16(12 + 2 * i));
    return 0;
}
