// PMC units, PMCs, divided ladders and timer types. The handle's PMC path word (unit in the
// low byte, divided ladder in the second) goes with every PMC request and changes only
// after the controller accepted a selection.
#include <cstdint>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/pmc_request.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "pmc/pmc_internal.h"

using namespace core;
using pmc::readWord;

namespace {

enum : std::uint16_t {
    kCmdSelectUnit = 0x800C,
    kCmdNumberOfPmc = 0x800E,
    kCmdUnitTypes = 0x800F,
    kCmdSelectPmc = 0x8011,
    kCmdCurrentPmc = 0x8012,
    kCmdUnitType = 0x8017,
    kCmdSearchUnitType = 0x8018,
    kCmdGetTimerType = 0x804A,
    kCmdSetTimerType = 0x804B,
    kCmdSelectLadder = 0x805C,
    kCmdCurrentLadder = 0x805D,
    kCmdNumberOfLadder = 0x805E,
    kCmdLadders = 0x805F,
};

// A list of 32-bit values, never more than the caller's count. With countFromEmpty false a
// reply without data leaves the count and the array as they were.
short readList(Handle& r, std::uint16_t cmd, std::uint32_t* values, std::int32_t* count, bool countFromEmpty) {
    require(values != nullptr && count != nullptr, 2);
    const std::int32_t room = *count;
    PduBuffer pdu;
    BlockReader b(core::pmcRequestOne(r, pdu, pmcRequest(r, cmd, room)));
    const std::int32_t n = b.size() / 4;
    if (n == 0 && !countFromEmpty) return 0;
    const std::int32_t k = n < room ? n : room;
    RecordWriter out(values, std::int64_t(k > 0 ? k : 0) * 4);
    for (std::int32_t i = 0; i < k; ++i) out.u32(std::int64_t(i) * 4, b.u32(4 * i));
    *count = k;
    return 0;
}

// A selection: the request carries the old word; newWord, when given, makes the new one
// once the controller accepted it.
short selectAndSet(Handle& r, std::uint16_t cmd, unsigned long arg,
                   std::uint32_t (*newWord)(std::uint32_t arg, std::uint32_t old)) {
    PduBuffer pdu;
    core::pmcRequestOne(r, pdu, pmcRequest(r, cmd, core::low32(arg)));
    if (newWord) r.currentPmcUnit = newWord(static_cast<std::uint32_t>(core::low32(arg)), r.currentPmcUnit);
    return 0;
}

void checkTimerRange(unsigned short start, unsigned short end) {
    require(start >= 1 && end >= 1 && start <= end, 3);
}

}  // namespace

short body::pmc_select_pmc_unit(Handle& r, unsigned long unit) {
    PduBuffer pdu;
    core::pmcRequestOne(r, pdu, pmcRequest(r, kCmdSelectUnit, core::low32(unit)));   // carries the old word
    // The whole word: a selected ladder belongs to the unit it was selected on.
    r.currentPmcUnit = static_cast<std::uint32_t>(core::low32(unit));
    TELMA_LOG(4) << "Set unit: current pmc unit path = " << r.currentPmcUnit;
    return 0;
}

// Reports the stored word without asking the controller, so a lost connection does not stop it.
short body::pmc_get_current_pmc_unit(Handle& r, uint32_t* path) {
    if (path == nullptr) return 2;
    *path = r.currentPmcUnit;
    return 0;
}

short body::pmc_get_number_of_pmc(Handle& r, uint32_t* count) { return readWord(r, kCmdNumberOfPmc, 0, count); }

short body::pmc_get_pmc_unit_types(Handle& r, uint32_t* types, int32_t* count) {
    return readList(r, kCmdUnitTypes, types, count, false);
}

short body::pmc_get_timer_type(Handle& r, unsigned short start, unsigned short end, unsigned short* types) {
    checkTimerRange(start, end);
    require(types != nullptr, 2);
    PduBuffer pdu;
    BlockReader b(core::pmcRequestOne(r, pdu, pmcRequest(r, kCmdGetTimerType, start, end)));
    const int room = int(end) - int(start) + 1;
    RecordWriter out(types, std::int64_t(room) * 2);
    const int n = b.size() / 2;
    for (int i = 0; i < n && i < room; ++i) out.u16(2 * i, b.u16(2 * i));
    return 0;
}

short body::pmc_set_timer_type(Handle& r, unsigned short start, unsigned short end, const unsigned short* types) {
    checkTimerRange(start, end);
    const int n = int(end) - int(start) + 1;
    // All values go in one block, which must fit the smallest request body.
    require(n <= pmc::kMaxTimerTypesPerWrite, 3);
    require(types != nullptr, 2);
    RequestBlock block = pmcRequest(r, kCmdSetTimerType, start, end);
    for (int i = 0; i < n; ++i) putBe16(block.data() + 2 * i, types[i]);
    block.addData(2 * n);
    PduBuffer pdu;
    core::pmcRequestOne(r, pdu, block);
    return 0;
}

short body::pmc_select_divided_ladder(Handle& r, unsigned long ladder) {
    return selectAndSet(r, kCmdSelectLadder, ladder,
                        [](std::uint32_t l, std::uint32_t old) { return ((l & 0xFFu) << 8) | (old & 0xFFu); });
}

short body::pmc_get_current_divided_ladder(Handle& r, uint32_t* ladder) {
    return readWord(r, kCmdCurrentLadder, 0, ladder);
}

short body::pmc_get_number_of_ladder(Handle& r, uint32_t* count) { return readWord(r, kCmdNumberOfLadder, 0, count); }

short body::pmc_get_divided_ladders(Handle& r, uint32_t* ladders, int32_t* count) {
    return readList(r, kCmdLadders, ladders, count, true);
}

short body::pmc_select_pmc(Handle& r, unsigned long pmc) { return selectAndSet(r, kCmdSelectPmc, pmc, nullptr); }

short body::pmc_get_current_pmc(Handle& r, uint32_t* pmc) { return readWord(r, kCmdCurrentPmc, 0, pmc); }

short body::pmc_get_unit_type(Handle& r, unsigned long unit, uint32_t* type) {
    return readWord(r, kCmdUnitType, core::low32(unit), type);
}

short body::pmc_search_unit_type(Handle& r, unsigned long type, uint32_t* unit) {
    return readWord(r, kCmdSearchUnitType, core::low32(type), unit);
}
