// SRAM file information and status: the status entries are read in chunks that keep each
// reply within one block of the smallest body.
#include <cstdint>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/range_reader.h"
#include "core/reader.h"
#include "core/record_writer.h"

using namespace core;

namespace {

constexpr int kReplyBytes = 1432;

// The status request and its wire entry by generation: 32-byte entries from protocol 3 on,
// 66-byte ones before.
struct SramWire {
    std::uint16_t command;
    int entryBytes;
};

constexpr SramWire kOldWire{235, 66}, kNewWire{233, 32};
const ByGeneration<SramWire> kSramWire{.standard = kOldWire, .newer = kNewWire, .hasNewer = true};
// The 32-byte caller entries exist only with the newer wire entries.
const ByGeneration<const SramWire*> kStatWire{.standard = nullptr, .newer = &kNewWire, .hasNewer = true};

// One entry: the number, then the text up to its terminator, cut so that the terminator
// fits the caller's entry. The bytes behind the terminator stay the caller's.
void decodeSramEntry(const BlockReader& wire, int at, int wireBytes, RecordWriter entry) {
    entry.u16(0, wire.u16(at));
    const int room = static_cast<int>(entry.capacity()) - 2 - 1;
    int n = 0;
    while (n < room && n < wireBytes - 2 && wire.u8(at + 2 + n) != 0) {
        entry.u8(2 + n, wire.u8(at + 2 + n));
        ++n;
    }
    entry.u8(2 + n, 0);
}

// Entries start .. start + count - 1; a later refusal 3 or 5 and a short chunk end the read,
// and the count becomes the number of entries written.
void readSramStatus(Handle& r, const SramWire& wire, short start, unsigned short* count, void* entries,
                    int callerBytes) {
    require(start >= 0, 5);
    require(count != nullptr, 2);
    require(*count > 0, 3);
    require(entries != nullptr, 2);
    RangeRead spec;
    spec.first = start;
    spec.last = std::int64_t(start) + *count - 1;
    spec.perRequest = static_cast<std::uint32_t>(kReplyBytes / wire.entryBytes);
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(cncRequest(r, wire.command, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n)));
    };
    spec.count = [&](const BlockReader& data) { return static_cast<std::uint32_t>(data.size() / wire.entryBytes); };
    spec.record = RecordWriter(entries, std::int64_t(*count) * callerBytes);
    spec.itemBytes = callerBytes;
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        for (std::uint32_t i = 0; i < k; ++i)
            decodeSramEntry(reply.data, static_cast<int>(i) * wire.entryBytes, wire.entryBytes,
                            items.window(std::int64_t(i) * callerBytes, callerBytes));
    };
    spec.endResults = {3, 5};
    const RangeResult got = readRange(r, spec);
    *count = static_cast<unsigned short>(got.got);
}

}  // namespace

short body::cnc_rdfsraminfo(Handle& r, int32_t selector, int32_t* info) {
    require(info != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 427, selector));
    const BlockReader data(pdu.checkedBlock(0));
    info[0] = data.i32(0);
    info[1] = data.i32(4);
    return 0;
}

short body::cnc_sramstat(Handle& r, short start, unsigned short* count, SramStatEntry* entries) {
    const SramWire* wire = kStatWire.pick(r);
    require(wire != nullptr, 1);
    readSramStatus(r, *wire, start, count, entries, sizeof(SramStatEntry));
    return 0;
}

short body::cnc_sramstatus(Handle& r, short start, unsigned short* count, SramStatusEntry* entries) {
    readSramStatus(r, kSramWire.pick(r), start, count, entries, sizeof(SramStatusEntry));
    return 0;
}
