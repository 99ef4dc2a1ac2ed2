// History signal selection: read and written in two entry forms. The caller's record holds
// a fixed number of entries, which is also what one write request carries; a reply carrying
// more fills the record and no further, and a count outside it is refused before any
// exchange.
#include <cstring>

#include "core/bodies.h"
#include "ncdata/history.h"
#include "ncdata/ncdata.h"

using namespace core;
using namespace ncdata::history;

namespace {

constexpr int kHead = 4;   // two bytes not used, the i16 count the writers read

struct SignalForm {
    std::uint16_t read, write;
    int wireEntry, recordEntry, entries;
    bool countArg;   // the writer's first argument is the count
    Form form;
};

constexpr Field kEntry1[] = {{Op::Lo16of32, 0, 0}, {Op::Lo16of32, 2, 4}, {Op::Lo8of16, 4, 8}, {Op::Byte, 5, 10}};
constexpr Field kEntry3[] = {{Op::Lo16of32, 0, 0}, {Op::Lo16of32, 2, 4}, {Op::Lo16of32, 4, 8}, {Op::Lo8of16, 6, 12},
                             {Op::Byte, 7, 14}};
constexpr SignalForm kForm1{110, 111, 12, 6, TELMA_HISTORY_SIGNALS, false, kEntry1};
constexpr SignalForm kForm3{434, 435, 16, 8, TELMA_HISTORY_SIGNALS3, true, kEntry3};

std::int16_t readSignals(Handle& r, const SignalForm& f, void* record) {
    require(record != nullptr, 2);
    PduBuffer pdu;
    exchange(r, pdu, f.read);
    const ResponseBlock b = pdu.block(0);
    int k = b.dataLength() / f.wireEntry;
    if (k > f.entries) k = f.entries;
    RecordWriter out(record, kHead + std::int64_t(f.entries) * f.recordEntry);
    for (int i = 0; i < k; ++i) {
        RecordWriter entry = out.window(kHead + std::int64_t(i) * f.recordEntry, f.recordEntry);
        move(f.form, slice(b, std::int64_t(i) * f.wireEntry, f.wireEntry), entry);
    }
    return 0;
}

// Entry i of the caller's record as wire entry i: the 16-bit values widened to 32 bits and
// the 8-bit one to 16, all sign-extended, then the copied byte; the pad byte is 0.
std::int16_t writeSignals(Handle& r, const SignalForm& f, const void* record) {
    require(record != nullptr, 2);
    const std::int16_t n = ncdata::callerI16(record, 2);
    require(n >= 0 && n <= f.entries, 2);
    const auto* in = static_cast<const std::uint8_t*>(record) + kHead;
    RequestBlock blk = cncRequest(r, f.write, f.countArg ? widen(n) : 0);
    std::uint8_t* out = blk.data();
    std::memset(out, 0, static_cast<std::size_t>(n) * f.wireEntry);
    const int words = f.recordEntry == 6 ? 2 : 3;   // the 16-bit values before the 8-bit one
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* e = in + i * f.recordEntry;
        std::uint8_t* w = out + i * f.wireEntry;
        for (int j = 0; j < words; ++j)
            putBe32(w + 4 * j, static_cast<std::uint32_t>(std::int32_t(ncdata::callerI16(e, 2 * j))));
        putBe16(w + 4 * words, static_cast<std::uint16_t>(std::int16_t(static_cast<std::int8_t>(e[2 * words]))));
        w[4 * words + 2] = e[2 * words + 1];
    }
    blk.addData(n * f.wireEntry);
    PduBuffer pdu;
    pdu.appendBlock(blk);
    r.transact(pdu, kTypeRequest);
    pdu.checkedBlock(0);
    return 0;
}

}  // namespace

short body::cnc_rdhissgnl(Handle& r, HistorySignals* signals) { return readSignals(r, kForm1, signals); }
short body::cnc_rdhissgnl3(Handle& r, HistorySignals3* signals) { return readSignals(r, kForm3, signals); }
short body::cnc_wrhissgnl(Handle& r, const HistorySignals* signals) { return writeSignals(r, kForm1, signals); }
short body::cnc_wrhissgnl3(Handle& r, const HistorySignals3* signals) { return writeSignals(r, kForm3, signals); }
