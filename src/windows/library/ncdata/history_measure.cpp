// Measurement history: sampling on and off, deleting the history, its counts, information
// entries, unit, PMC and NC data, its typed operation records, and the unit monitor.
#include <algorithm>

#include "core/bodies.h"
#include "core/range_reader.h"
#include "core/traits.h"
#include "ncdata/history.h"

using namespace core;
using namespace ncdata::history;

namespace {

constexpr Field kInfoEntry[] = {{Op::W16, 0, 0}, {Op::Copy, 2, 2, 8}};
constexpr int kInfoWire = 12;
constexpr std::uint32_t kInfoPerRequest = 119;

constexpr Field kMsuData[] = {
    {Op::Copy, 0, 0, 1}, {Op::W32, 4, 4, 2}, {Op::Copy, 12, 12, 4, 16, 8}, {Op::W32, 16, 16, 1, 16, 8},
    {Op::W16, 140, 140, 1, 16, 4},
};
constexpr Field kMsuPmcData[] = {{Op::W32, 0, 0, 1, 4, 12}, {Op::Copy, 4, 4, 5, 4, 12}};

// MsrNcData: the reply has the record's offsets. Groups 1 and 2 hold at most 32 items, group
// 3 at most 8, the text at most 248 bytes with its zero byte, whatever the counts say.
constexpr Field kItemA[] = {{Op::Copy, 0, 0, 4}, {Op::W32, 4, 4}, {Op::W16, 8, 8, 3}};
constexpr Field kItemB[] = {{Op::Copy, 0, 0, 2}, {Op::W16, 2, 2}, {Op::W32, 4, 4, 2}};
constexpr Field kNcFixed[] = {{Op::W16, 0, 0, 2}, {Op::W32, 1420, 1420}, {Op::W16, 1424, 1424, 2}};
constexpr int kItemASize = 16, kItemBSize = 12;
constexpr int kGroup1 = 4, kGroup2 = 516, kGroup3 = 1028, kItemAt = 1156, kTextAt = 1172, kTextSize = 248;
constexpr int kGroupMost = 32, kGroup3Most = 8;
constexpr int kFiveAt = 1428, kTwoAt = 1488, kOneAt = 1512;

void decodeNcData(const BlockReader& d, RecordWriter& out) {
    move(kNcFixed, d, out);
    const int first = std::clamp<int>(d.i16(0), 0, kGroupMost);
    const int second = std::clamp<int>(d.i16(2), 0, kGroup3Most);
    auto items = [&](const Form& form, int size, int at, int count) {
        for (int i = 0; i < count; ++i) {
            const int off = at + i * size;
            RecordWriter rec = out.window(off, size);
            move(form, d, rec, off);
        }
    };
    items(kItemA, kItemASize, kGroup1, first);
    items(kItemA, kItemASize, kGroup2, first);
    items(kItemA, kItemASize, kGroup3, second);
    items(kItemA, kItemASize, kItemAt, 1);
    items(kItemB, kItemBSize, kFiveAt, 5);
    items(kItemB, kItemBSize, kTwoAt, 2);
    items(kItemB, kItemBSize, kOneAt, 1);
    // The text up to and including its zero byte; one that fills the field keeps its last
    // byte for the zero.
    for (int i = 0; i < kTextSize; ++i) {
        const std::uint8_t c = i == kTextSize - 1 ? 0 : d.u8(kTextAt + i);
        out.u8(kTextAt + i, c);
        if (c == 0) break;
    }
}

std::int16_t readNcData(Handle& r, std::int32_t a, std::int32_t b, MsrNcData* record) {
    require(record != nullptr, 2);
    PduBuffer pdu;
    const BlockReader d = exchange(r, pdu, 576, a, b);
    RecordWriter out(record, sizeof *record);
    decodeNcData(d, out);
    return 0;
}

// Typed records of 578: 32-byte wire entries.
constexpr Field kItemT0[] = {{Op::Lo8of16, 4, 4}, {Op::Lo8of16, 5, 6}, {Op::W16, 6, 8}};
constexpr Field kItemT1[] = {{Op::W16, 4, 8}, {Op::Lo16of32, 6, 4}, {Op::Byte, 8, 12}, {Op::Byte, 9, 13},
                             {Op::W16, 10, 10}};
constexpr Field kItemT2[] = {{Op::W16, 4, 8}, {Op::Lo16of32, 6, 4}, {Op::W16, 8, 10, 8}};
constexpr Field kItemT3[] = {{Op::W16, 4, 4, 7}};
constexpr Packed kItems[] = {
    {0, 32, 8, kItemT0}, {1, 32, 12, kItemT1}, {2, 32, 24, kItemT2}, {3, 32, 20, kItemT3},
};
constexpr PackedRange kOperationRecords{578, 44, 32, true, kItems, 4};

}  // namespace

namespace ncdata {

// The PMC data of one item (-1: the monitor's); logs under its own name.
std::int16_t msu_rdcmn_pmcdat(std::uint16_t h, std::int16_t item, MsuPmcData* record) {
    return apiFrame("msu_rdcmn_pmcdat", h, [&](Handle& r) -> std::int16_t {
        readRecord(r, 575, widen(item), 0, kMsuPmcData, record, sizeof *record);
        return 0;
    }, item, record);
}

}  // namespace ncdata

short body::cnc_msr_stop_sample(Handle& r) { return command(r, 570); }
short body::cnc_msr_start_sample(Handle& r) { return command(r, 571); }
short body::cnc_msr_delhis_all(Handle& r) { return command(r, 579); }
short body::cnc_msr_rdhis_allnum(Handle& r, unsigned short* count) {
    return readCount(r, 572, count, CountWord::First16);
}
short body::cnc_msr_rdmon_msunum(Handle& r, unsigned short* count) {
    return readCount(r, 580, count, CountWord::First16);
}
short body::cnc_msr_rdhis_ohisnum(Handle& r, unsigned short kind, unsigned short* count) {
    return readCount(r, 577, count, CountWord::Low16of32, sx(kind));
}

// Entries first .. first + count - 1, 119 at a time; any refusal fails the call, and the
// caller's list holds the count asked.
short body::cnc_msr_rdhis_inf(Handle& r, unsigned short first, unsigned short* count, MsrHistoryInfoEntry* list) {
    require(count != nullptr && *count != 0, 2);
    require(list != nullptr, 2);
    RangeRead s;
    s.first = first;
    s.last = std::int64_t(first) + *count - 1;
    s.perRequest = kInfoPerRequest;
    s.endResults = {};
    s.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(cncRequest(r, 573, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n)));
    };
    s.count = [](const BlockReader& d) { return static_cast<std::uint32_t>(d.size() / kInfoWire); };
    s.record = RecordWriter(list, std::int64_t(*count) * sizeof *list);
    s.itemBytes = sizeof *list;
    s.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        const ResponseBlock b = reply.pdu.block(0);
        for (std::uint32_t i = 0; i < k; ++i) {
            RecordWriter rec = items.window(std::int64_t(i) * sizeof *list, sizeof *list);
            move(kInfoEntry, slice(b, std::int64_t(i) * kInfoWire, kInfoWire), rec);
        }
    };
    *count = static_cast<std::uint16_t>(readRange(r, s).got);
    return 0;
}

short body::cnc_msr_rdhis_msudat(Handle& r, unsigned short a, unsigned short b, MsuData* data) {
    readRecord(r, 574, sx(a), sx(b), kMsuData, data, sizeof *data);
    return 0;
}
short body::cnc_msr_rdmon_msudat(Handle& r, unsigned short a, MsuData* data) {
    readRecord(r, 581, sx(a), 0, kMsuData, data, sizeof *data);
    return 0;
}

short body::cnc_msr_rdhis_ncdat(Handle& r, unsigned short a, unsigned short b, MsrNcData* data) {
    return readNcData(r, sx(a), sx(b), data);
}

short body::cnc_msr_rdhis_ohisrec(Handle& r, unsigned short kind, unsigned short first, unsigned short* last,
                                  unsigned short* length, void* records) {
    return readPackedRange(r, kOperationRecords, sx(kind), first, last, length, records);
}

// An item below 1 is refused before anything else, the handle included.
short body::cnc_msr_rdhis_pmc(unsigned short h, short item, MsuPmcData* data) {
    if (item <= 0) return 5;
    return ncdata::msu_rdcmn_pmcdat(h, item, data);
}
short body::cnc_msr_rdmon_pmcinf(unsigned short h, MsuPmcData* data) { return ncdata::msu_rdcmn_pmcdat(h, -1, data); }
