// Operator-message history: recording on and off, its information and count, its entries in
// two record forms, and clearing it.
#include "core/bodies.h"
#include "ncdata/history.h"
#include "ncdata/ncdata.h"

using namespace core;
using namespace ncdata::history;

namespace {

constexpr Field kInfo[] = {{Op::Lo16of32, 0, 0}, {Op::Lo16of32, 2, 4}, {Op::Lo16of32, 4, 8}};

// 276-byte entries of 115 into 270-byte records; 272-byte entries of 437 (behind a 4-byte
// head naming the reply's last entry) into records of the same layout.
constexpr Field kRecord[] = {{Op::Lo16of32, 0, 0}, {Op::Mod100to16, 2, 4}, {Op::W16, 4, 6, 5}, {Op::Copy, 14, 20, 256}};
constexpr Field kRecord2[] = {{Op::W16, 0, 0, 8}, {Op::Copy, 16, 16, 256}};
constexpr RangeForm kMessages{115, 5, 276, 0, 270, 0, false, 0, kRecord};
constexpr RangeForm kMessages2{437, 5, 272, 4, 272, 4, true, 0, kRecord2};
constexpr HeadAt kNoHead{-1, -1};
constexpr HeadAt kNarrow{0, 2};

}  // namespace

short body::cnc_startomhis(Handle& r) { return command(r, 113); }
short body::cnc_stopomhis(Handle& r) { return command(r, 112); }
short body::cnc_clearomhis(Handle& r) { return command(r, 116, ncdata::newProtocol(r) ? 2 : 0); }

short body::cnc_rdomhisinfo(Handle& r, OperatorMessageHistoryInfo* info) {
    readRecord(r, 114, 0, 0, kInfo, info, sizeof *info);
    return 0;
}

short body::cnc_rdomhisno(unsigned short h, unsigned short* count) {
    return apiFrame("cnc_rdomhisno", h, [&](Handle& r) { return readCount(r, 436, count, CountWord::First16); },
                    valueAt(count));
}

// The entries after `after`: as many as the count asks, which is also what the caller's
// records hold.
short body::cnc_rdomhistry(unsigned short h, unsigned short after, unsigned short* count,
                           OperatorMessageHistoryRecord* records) {
    return apiFrame("cnc_rdomhistry", h, [&](Handle& r) -> std::int16_t {
        require(count != nullptr && *count != 0, 2);
        const std::int64_t wanted = *count;
        const std::uint64_t got = readHistoryRange(r, kMessages, std::int64_t(after) + 1, std::int64_t(after) + wanted,
                                                   records, wanted * 270, kNoHead);
        *count = static_cast<std::uint16_t>(got);
        return 0;
    }, after, valueAt(count), records);
}

// The next request starts behind the entry the reply head names. The records go no further
// than the caller's length: entries past it fail the call with 2, as the other history
// readers do.
short body::cnc_rdomhistry2(unsigned short h, unsigned short first, unsigned short last, unsigned short length,
                            OperatorMessageHistory2* history) {
    return apiFrame("cnc_rdomhistry2", h, [&](Handle& r) -> std::int16_t {
        require(first <= last, 3);
        readHistoryRange(r, kMessages2, first, last, history, length, kNarrow, true);
        return 0;
    }, first, last, length);
}
