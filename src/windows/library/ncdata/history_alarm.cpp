// Alarm history: its entry counts and its ranges in four record forms.
#include "core/bodies.h"
#include "ncdata/history.h"
#include "ncdata/ncdata.h"

using namespace core;
using namespace ncdata::history;

namespace {

// The 60-byte wire entry of 108 into the 48- and 52-byte records.
constexpr Field kRecord48[] = {
    {Op::Lo16of32, 0, 4},  {Op::Lo16of32, 2, 0},   {Op::Lo8of32, 4, 8},  {Op::Mod100to8, 5, 12},
    {Op::Lo8of16, 6, 14, 5}, {Op::Sx8of32, 12, 24}, {Op::Copy, 14, 28, 32},
};
// Unlike kRecord48, the six words from wire byte 12 all become signed 16-bit values, without the
// modulo on the first. The text ends exactly at byte 52.
constexpr Field kRecord52[] = {
    {Op::Lo16of32, 0, 4}, {Op::Lo16of32, 2, 0},    {Op::Sx8of32, 4, 8},
    {Op::Sx8of16, 6, 12, 6}, {Op::Sx8of32, 18, 24}, {Op::Copy, 20, 28, 32},
};
// The 96-byte entry of 433 (behind a 4-byte head) and the 528-byte entry of 465.
constexpr Field kRecord88[] = {
    {Op::Lo16of32, 0, 4}, {Op::Lo16of32, 2, 0}, {Op::Lo16of32, 4, 8}, {Op::W16, 6, 12, 6},
    {Op::Lo16of32, 18, 24}, {Op::W16, 20, 28}, {Op::Copy, 24, 32, 64},
};
// From record byte 20 on, each field sits 8 bytes below its wire offset. The 10-byte copies leave
// two bytes unwritten before the next 32-bit group, such as 142 and 143.
constexpr Field kRecord516[] = {
    {Op::Lo16of32, 0, 4},    {Op::Lo16of32, 2, 0},    {Op::Lo16of32, 4, 8},   {Op::W16, 6, 12, 6},
    {Op::Lo16of32, 18, 24},  {Op::W16, 20, 28, 4},    {Op::Copy, 28, 36, 64}, {Op::W32, 92, 100, 10},
    {Op::Copy, 132, 140, 10}, {Op::W32, 144, 152, 10}, {Op::Copy, 184, 192, 10}, {Op::W32, 196, 204, 32},
    {Op::Copy, 324, 332, 32}, {Op::W32, 356, 364, 32}, {Op::Copy, 484, 492, 32},
};

// recordAt must agree with the HeadAt passed alongside: records start at 8 here because kWide puts
// its second word at byte 4.
constexpr RangeForm kAlarm48{108, 23, 60, 0, 48, 8, false, 1, kRecord48};
// Same command and wire entry as kAlarm48, but the records start at 4, to go with kNarrow.
constexpr RangeForm kAlarm52{108, 23, 60, 0, 52, 4, false, 1, kRecord52};
// A full reply is 4 + 14 * 96 = 1348 bytes, and 1348 / 96 still counts 14 entries despite the
// head.
constexpr RangeForm kAlarm88{433, 14, 96, 4, 88, 4, true, 0, kRecord88};
constexpr RangeForm kAlarm516{465, 2, 528, 0, 516, 4, true, 0, kRecord516};
// Both head values are written as u16, so bytes 2-3 and 6-7 of this wider head stay as the caller
// left them.
constexpr HeadAt kWide{0, 4};
constexpr HeadAt kNarrow{0, 2};

// length covers the head as well as the records. The number of entries read is not returned; the
// caller finds it from the head's first and last.
std::int16_t readAlarms(Handle& r, const RangeForm& f, HeadAt head, std::uint16_t first, std::uint16_t last,
                        std::uint16_t length, void* buffer) {
    readHistoryRange(r, f, first, last, buffer, length, head);
    return 0;
}

}  // namespace

// valueAt is evaluated before the frame runs, so it captures the value the caller passed in. A
// null count logs as 0 and is then refused by readCount with 2.
short body::cnc_rdalmhisno(unsigned short h, unsigned short* count) {
    return apiFrame("cnc_rdalmhisno", h, [&](Handle& r) { return readCount(r, 107, count); }, valueAt(count));
}
short body::cnc_rdalmhisno3(unsigned short h, unsigned short* count) {
    return apiFrame("cnc_rdalmhisno3", h, [&](Handle& r) { return readCount(r, 214, count); }, valueAt(count));
}

// Below protocol 3 a controller speaks one of the two 60-byte forms, by its class word.
short body::cnc_rdalmhistry(Handle& r, unsigned short first, unsigned short last, unsigned short length,
                            AlarmHistory* history) {
    // Tested before the range, so a controller of the other form answers 1 even when first and
    // last are wrong too.
    require(!ncdata::class2Form(r), 1);
    require(first <= last, 3);
    return readAlarms(r, kAlarm48, kWide, first, last, length, history);
}
short body::cnc_rdalmhistry2(Handle& r, unsigned short first, unsigned short last, unsigned short length,
                             AlarmHistory2* history) {
    require(ncdata::class2Form(r) || ncdata::newProtocol(r), 1);
    require(first <= last, 3);
    return readAlarms(r, kAlarm52, kNarrow, first, last, length, history);
}

short body::cnc_rdalmhistry4(unsigned short h, unsigned short first, unsigned short last, unsigned short length,
                             AlarmHistory4* history) {
    return apiFrame("cnc_rdalmhistry4", h, [&](Handle& r) {
        // Entry 0 is refused here with 3, while the two older calls above check only the order of
        // first and last.
        require(first >= 1 && first <= last, 3);
        return readAlarms(r, kAlarm88, kNarrow, first, last, length, history);
    }, first, last, length);
}
short body::cnc_rdalmhistry5(unsigned short h, unsigned short first, unsigned short last, unsigned short length,
                             AlarmHistory5* history) {
    return apiFrame("cnc_rdalmhistry5", h, [&](Handle& r) {
        // Three entries need 4 + 3 * 516 = 1552 bytes of buffer and take two requests, of 2
        // entries and then 1.
        require(first >= 1 && first <= last, 3);
        return readAlarms(r, kAlarm516, kNarrow, first, last, length, history);
    }, first, last, length);
}
