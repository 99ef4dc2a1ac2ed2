// Operation history: recording on and off, its counts, its ranges as fixed records and as
// packed records of a size by type, clearing it and adding a key entry.
#include "core/bodies.h"
#include "core/traits.h"
#include "ncdata/history.h"

using namespace core;
using namespace ncdata::history;

namespace {

// Fixed 8-byte records of cnc_rdophistry from 16-byte wire entries: the type word, then the
// bytes the type names.
constexpr Field kFixed0[] = {{Op::Lo16of32, 0, 0}, {Op::Lo8of16, 2, 4}, {Op::Lo8of16, 3, 6}};
constexpr Field kFixed1[] = {{Op::Lo16of32, 0, 0}, {Op::Lo8of16, 2, 8}, {Op::Byte, 3, 10}, {Op::Byte, 4, 11},
                             {Op::Lo16of32, 6, 4}};
constexpr Field kFixed2[] = {{Op::Lo16of32, 0, 0}, {Op::Lo16of32, 2, 8}, {Op::Lo16of32, 4, 4}, {Op::Lo8of32, 6, 12}};
constexpr Field kFixed3[] = {{Op::Lo16of32, 0, 0}, {Op::Mod100to8, 2, 4}, {Op::Lo8of16, 3, 6, 3}};
constexpr Field kFixed4[] = {{Op::Lo16of32, 0, 0}, {Op::Lo8of16, 2, 4, 4}};
constexpr Field kFixedTypeOnly[] = {{Op::Lo16of32, 0, 0}};

Form fixedForm(const BlockReader& entry) {
    switch (entry.u32(0)) {
        case 0: case 5: case 10: return kFixed0;
        case 1: case 6: case 11: return kFixed1;
        case 2: case 7: case 12: return kFixed2;
        case 3: return kFixed3;
        case 4: return kFixed4;
        default: return kFixedTypeOnly;
    }
}

constexpr RangeForm kFixed{106, 89, 16, 0, 8, 6, false, 0, {}, fixedForm};
constexpr HeadAt kFixedHead{0, 4};

// Packed records of cnc_rdophistry2 (24-byte wire entries of 290).
constexpr Field kItem2T0[] = {{Op::Lo8of16, 4, 4}, {Op::Lo8of16, 5, 6}};
constexpr Field kItem2T1[] = {{Op::W16, 4, 8}, {Op::Lo16of32, 6, 4}, {Op::Byte, 8, 10}, {Op::Byte, 9, 11}};
constexpr Field kItem2T2[] = {{Op::W16, 4, 8}, {Op::Lo16of32, 6, 4}, {Op::W16, 8, 10, 7}};
constexpr Field kItem2T3[] = {{Op::W16, 4, 4, 7}};
constexpr Packed kItem2[] = {
    {0, 24, 8, kItem2T0}, {1, 24, 12, kItem2T1}, {2, 24, 24, kItem2T2}, {3, 24, 20, kItem2T3},
};
constexpr PackedRange kPacked2{290, 59, 24, false, kItem2, 4};

// Packed records of cnc_rdophistry4 (wire entries of 432 of a size by type). Types 9 and 10
// carry four groups of values, each followed by one byte per value, at the same offsets in
// the entry and the record.
constexpr Field kItem4T0[] = {{Op::Lo8of16, 4, 4}, {Op::Lo8of16, 5, 6}, {Op::W16, 6, 8, 5}};
constexpr Field kItem4T1[] = {{Op::W16, 4, 8},   {Op::Lo16of32, 6, 4}, {Op::Byte, 8, 12},
                              {Op::Byte, 9, 13}, {Op::W16, 10, 10},    {Op::W16, 12, 14, 3}};
constexpr Field kItem4T2[] = {{Op::W16, 4, 8}, {Op::Lo16of32, 6, 4}, {Op::W16, 8, 10, 8}};
constexpr Field kItem4T3[] = {{Op::W16, 4, 4, 7}};
constexpr Field kItem4T4[] = {{Op::W16, 4, 4, 5}, {Op::W32, 16, 16, 2}, {Op::W16, 24, 24, 2}};
constexpr Field kItem4T5[] = {{Op::W16, 4, 4, 6}, {Op::W32, 16, 16, 3}, {Op::W16, 28, 28, 2}};
constexpr Field kItem4T6[] = {{Op::W16, 4, 4, 8}, {Op::Copy, 20, 20, 256}};
constexpr Field kItem4T7[] = {{Op::W16, 4, 8},      {Op::Lo16of32, 6, 4}, {Op::W16, 8, 10, 4},
                              {Op::W32, 16, 20, 2}, {Op::W16, 24, 28, 2}};
constexpr Field kItem4T8[] = {{Op::W16, 4, 8},      {Op::Lo16of32, 6, 4}, {Op::W16, 8, 10, 5},
                              {Op::W32, 20, 24, 2}, {Op::W16, 28, 32, 2}};
constexpr Field kItem4T9[] = {
    {Op::W16, 4, 8},          {Op::Lo16of32, 6, 4},      {Op::W16, 8, 10, 11},     {Op::W32, 32, 32, 10},
    {Op::Copy, 72, 72, 10},   {Op::W32, 84, 84, 10},     {Op::Copy, 124, 124, 10}, {Op::W32, 136, 136, 32},
    {Op::Copy, 264, 264, 32}, {Op::W32, 296, 296, 32},   {Op::Copy, 424, 424, 32},
};
constexpr Field kItem4T10[] = {
    {Op::W16, 4, 8},          {Op::Lo16of32, 6, 4},      {Op::W16, 8, 10, 11},     {Op::Copy, 30, 32, 64},
    {Op::W32, 96, 96, 10},    {Op::Copy, 136, 136, 10},  {Op::W32, 148, 148, 10},  {Op::Copy, 188, 188, 10},
    {Op::W32, 200, 200, 32},  {Op::Copy, 328, 328, 32},  {Op::W32, 360, 360, 32},  {Op::Copy, 488, 488, 32},
};
constexpr Field kItem4T11[] = {{Op::W32, 4, 4}, {Op::W16, 8, 8, 4}, {Op::W32, 16, 16, 2}, {Op::W16, 24, 24, 2}};
constexpr Field kItem4T12[] = {{Op::W16, 4, 4, 6}};
constexpr Packed kItem4[] = {
    {0, 20, 16, kItem4T0},     {1, 40, 20, kItem4T1},     {2, 36, 24, kItem4T2},    {3, 32, 20, kItem4T3},
    {4, 28, 28, kItem4T4},     {5, 32, 32, kItem4T5},     {6, 276, 276, kItem4T6},  {7, 40, 28, kItem4T7},
    {8, 36, 32, kItem4T8},     {9, 456, 456, kItem4T9},   {10, 520, 520, kItem4T10}, {11, 28, 28, kItem4T11},
    {12, 16, 16, kItem4T12},   {0xFFFF, 4, 4, {}},
};
constexpr int kItem4Types = sizeof kItem4 / sizeof kItem4[0];
constexpr int kItem4Head = 8;   // u32 more-entries word, u32 entries in this reply

// The walk over entries current .. end while the controller says more follow. Only entries
// that lie wholly in the reply are taken, and the next request starts behind them; a reply
// that moves nothing on ends the read with what was stored.
std::int16_t readPacked4(Handle& r, std::uint16_t first, std::uint16_t* last, std::uint16_t* length, void* items) {
    require(last != nullptr && length != nullptr, 2);
    require(first >= 1 && first <= *last, 3);
    require(items != nullptr, 2);
    const std::int64_t end = *last;
    PackedSink sink(items, *length, first, last, length);
    *length = 0;
    PduBuffer pdu;
    for (std::int64_t current = first; current <= end;) {
        requestOne(r, pdu, cncRequest(r, 432, static_cast<std::int32_t>(current), static_cast<std::int32_t>(end)));
        if (pdu.result(0) == 3 && !sink.empty()) return 0;
        const ResponseBlock b = pdu.checkedBlock(0);
        const BlockReader d(b);
        const std::uint32_t more = d.u32(0), count = d.u32(4);
        std::int64_t at = kItem4Head;
        std::uint32_t walked = 0;
        for (; walked < count && d.has(static_cast<int>(at), 4); ++walked) {
            const Packed* p = findPacked(kItem4, kItem4Types, d.u32(static_cast<int>(at)));
            if (p == nullptr) throw ErrObj(-7, 0, 0, 1);
            if (!d.has(static_cast<int>(at), p->wireSize)) break;
            if (!sink.store(*p, slice(b, at, p->wireSize))) return 0;
            at += p->wireSize;
        }
        if (more == 0 || walked == 0) return 0;
        current += walked;
    }
    return 0;
}

}  // namespace

short body::cnc_startophis(Handle& r) { return command(r, 104); }
short body::cnc_stopophis(Handle& r) { return command(r, 103); }
short body::cnc_clearophis(Handle& r, short kind) { return command(r, 109, widen(kind)); }
short body::cnc_wrkeyhistry(Handle& r, char key) { return command(r, 698, static_cast<signed char>(key)); }

short body::cnc_rdophisno(unsigned short h, unsigned short* count) {
    return apiFrame("cnc_rdophisno", h, [&](Handle& r) { return readCount(r, 105, count); }, valueAt(count));
}
short body::cnc_rdophisno3(unsigned short h, unsigned short* count) {
    return apiFrame("cnc_rdophisno3", h, [&](Handle& r) { return readCount(r, 215, count); }, valueAt(count));
}

short body::cnc_rdophistry(Handle& r, unsigned short first, unsigned short last, unsigned short length,
                           OperationHistory* history) {
    require(first <= last, 3);
    readHistoryRange(r, kFixed, first, last, history, length, kFixedHead);
    return 0;
}

short body::cnc_rdophistry2(Handle& r, unsigned short first, unsigned short* last, unsigned short* length,
                            void* items) {
    return readPackedRange(r, kPacked2, 0, first, last, length, items);
}

short body::cnc_rdophistry4(unsigned short h, unsigned short first, unsigned short* last, unsigned short* length,
                            void* items) {
    return apiFrame("cnc_rdophistry4", h, [&](Handle& r) { return readPacked4(r, first, last, length, items); },
                    first, valueAt(last), valueAt(length));
}
