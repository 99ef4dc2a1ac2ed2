// The simulation snapshot: per path two state words, the machine positions with their
// decimal places and one PMC signal bit, all paths in one exchange.
#include <cstdint>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/pmc_request.h"
#include "core/reader.h"
#include "core/record_writer.h"

using namespace core;

namespace {

constexpr int kRecordBytes = static_cast<int>(sizeof(SimulationRecord));
constexpr int kAxesHeld = 96;
constexpr int kBlocksPerPath = 5;
constexpr std::int16_t kAreaF = 1;

// The F byte that carries the path's simulation signal: 44 in the path's thousand.
std::int32_t signalAddress(int path) { return 1000 * (path - 1) + 44; }

// The path's blocks carry their own path number; its PMC byte goes on the handle's PMC unit,
// which every PMC request uses.
void appendPath(const Handle& r, PduBuffer& pdu, int path) {
    const auto p = static_cast<std::uint16_t>(path);
    pdu.appendBlock(RequestBlock(1, p, 151, 19, 1, 0, 0, 0, 0));
    pdu.appendBlock(RequestBlock(1, p, 151, 12, 1, 0, 0, 0, 0));
    pdu.appendBlock(RequestBlock(1, p, 164, 0, 0, 0, 0, 0, 0));
    pdu.appendBlock(RequestBlock(1, p, 38, 1, -1, 0, 0, 0, 0));
    const std::int32_t f = signalAddress(path);
    pdu.appendBlock(pmcRequest(r, kCmdRangeRead, f, f, kAreaF, kTypeByte));
}

// One path's five reply blocks from block `base` into its record; the values of at most the
// axes the record holds, those the reply lacks read as 0.
void decodePath(const PduBuffer& pdu, int base, short axes, RecordWriter out) {
    const BlockReader first(pdu.checkedBlock(base)), second(pdu.checkedBlock(base + 1));
    out.i32(0, first.i32(4));
    out.i32(4, second.i32(4));
    const BlockReader counted(pdu.checkedBlock(base + 2));
    int n = counted.u16(0);
    if (axes != -1 && axes < n) n = axes;
    if (n > kAxesHeld) n = kAxesHeld;
    out.i32(8, n);
    const BlockReader positions(pdu.checkedBlock(base + 3));
    for (int k = 0; k < n; ++k) {
        out.i32(12 + 4 * k, positions.i32(8 * k));
        out.i32(396 + 4 * k, positions.i16(8 * k + 6));
    }
    const BlockReader signal(pmcBlock(pdu, base + 4));
    out.i32(780, (signal.u8(0) >> 1) & 1);
}

}  // namespace

// As many paths as fit one request body: one more is refused before anything is sent.
short body::cnc_simulation(Handle& r, short paths, short axes, SimulationRecord* records) {
    require(paths >= 1, 3);
    require(axes > 0 || axes == -1, 2);
    require(records != nullptr, 2);
    PduBuffer pdu;
    pdu.init();
    for (int p = 1; p <= paths; ++p) appendPath(r, pdu, p);
    r.transact(pdu, kTypeRequest);
    auto* out = reinterpret_cast<std::uint8_t*>(records);
    for (int p = 1; p <= paths; ++p)
        decodePath(pdu, kBlocksPerPath * (p - 1), axes, RecordWriter(out + std::int64_t(kRecordBytes) * (p - 1), kRecordBytes));
    return 0;
}
