// PMC units, PMCs, divided ladders and timer types. The handle's PMC path word (unit in the
// low byte, divided ladder in the second) goes with every PMC request and changes only
// after the controller accepted a selection.
#include <cstdint>

#include "core/frame.h"
#include "core/log.h"
#include "core/pmc_request.h"
#include "windows/library/pmc/pmc_internal.h"

using namespace core;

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

std::int32_t wide(unsigned long v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// One request whose answer is the first 32-bit word of the reply.
short readWord(const char* name, unsigned short h, std::uint16_t cmd, std::int32_t a1, std::uint32_t* out) {
    return apiFrame(name, h, [&](Handle& r) {
        require(out != nullptr, 2);
        PduBuffer pdu;
        BlockReader b(core::pmcRequestOne(r, pdu, pmcRequest(r, cmd, a1)));
        *out = b.u32(0);
        return 0;
    }, out);
}

short readWordWithArg(const char* name, unsigned short h, std::uint16_t cmd, unsigned long arg, std::uint32_t* out) {
    return apiFrame(name, h, [&](Handle& r) {
        require(out != nullptr, 2);
        PduBuffer pdu;
        BlockReader b(core::pmcRequestOne(r, pdu, pmcRequest(r, cmd, wide(arg))));
        *out = b.u32(0);
        return 0;
    }, arg, out);
}

// A list of 32-bit values, never more than the caller's count. With countFromEmpty false a
// reply without data leaves the count and the array as they were.
short readList(const char* name, unsigned short h, std::uint16_t cmd, std::uint32_t* values, std::int32_t* count,
               bool countFromEmpty) {
    return apiFrame(name, h, [&](Handle& r) {
        require(values != nullptr && count != nullptr, 2);
        const std::int32_t room = *count;
        PduBuffer pdu;
        BlockReader b(core::pmcRequestOne(r, pdu, pmcRequest(r, cmd, room)));
        const std::int32_t n = b.size() / 4;
        if (n == 0 && !countFromEmpty) return 0;
        const std::int32_t k = n < room ? n : room;
        for (std::int32_t i = 0; i < k; ++i) values[i] = b.u32(4 * i);
        *count = k;
        return 0;
    }, values, count);
}

short selectAndSet(const char* name, unsigned short h, std::uint16_t cmd, unsigned long arg,
                   std::uint32_t (*newWord)(std::uint32_t arg, std::uint32_t old)) {
    return apiFrame(name, h, [&](Handle& r) {
        PduBuffer pdu;
        core::pmcRequestOne(r, pdu, pmcRequest(r, cmd, wide(arg)));   // carries the old word
        if (newWord) r.currentPmcUnit = newWord(static_cast<std::uint32_t>(arg), r.currentPmcUnit);
        return 0;
    }, arg);
}

void checkTimerRange(unsigned short start, unsigned short end) {
    require(start >= 1 && end >= 1 && start <= end, 3);
}

}  // namespace

TELMA_EXPORT pmc_select_pmc_unit(unsigned short h, unsigned long unit) {
    return apiFrame("pmc_select_pmc_unit", h, [&](Handle& r) {
        PduBuffer pdu;
        core::pmcRequestOne(r, pdu, pmcRequest(r, kCmdSelectUnit, wide(unit)));   // carries the old word
        // The whole word: a selected ladder belongs to the unit it was selected on.
        r.currentPmcUnit = static_cast<std::uint32_t>(unit);
        TELMA_LOG(4) << "Set unit: current pmc unit path = " << r.currentPmcUnit;
        return 0;
    }, unit);
}

// Reports the stored word without asking the controller, so a lost connection does not stop it.
TELMA_EXPORT pmc_get_current_pmc_unit(unsigned short h, uint32_t* path) {
    HandleMgr& mgr = theHandleMgr();
    if (!mgr.isValid(h)) return -8;
    if (path == nullptr) return 2;
    *path = mgr.find(h)->currentPmcUnit;
    return 0;
}

TELMA_EXPORT pmc_get_number_of_pmc(unsigned short h, uint32_t* count) {
    return readWord("pmc_get_number_of_pmc", h, kCmdNumberOfPmc, 0, count);
}

TELMA_EXPORT pmc_get_pmc_unit_types(unsigned short h, uint32_t* types, int32_t* count) {
    return readList("pmc_get_pmc_unit_types", h, kCmdUnitTypes, types, count, false);
}

TELMA_EXPORT pmc_get_timer_type(unsigned short h, unsigned short start, unsigned short end, unsigned short* types) {
    return apiFrame("pmc_get_timer_type", h, [&](Handle& r) {
        checkTimerRange(start, end);
        require(types != nullptr, 2);
        PduBuffer pdu;
        BlockReader b(core::pmcRequestOne(r, pdu, pmcRequest(r, kCmdGetTimerType, start, end)));
        const int room = int(end) - int(start) + 1;
        const int n = b.size() / 2;
        for (int i = 0; i < n && i < room; ++i) types[i] = b.u16(2 * i);
        return 0;
    }, start, end, types);
}

TELMA_EXPORT pmc_set_timer_type(unsigned short h, unsigned short start, unsigned short end,
                                const unsigned short* types) {
    return apiFrame("pmc_set_timer_type", h, [&](Handle& r) {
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
    }, start, end, types);
}

TELMA_EXPORT pmc_select_divided_ladder(unsigned short h, unsigned long ladder) {
    return selectAndSet("pmc_select_divided_ladder", h, kCmdSelectLadder, ladder,
                        [](std::uint32_t l, std::uint32_t old) { return ((l & 0xFFu) << 8) | (old & 0xFFu); });
}

TELMA_EXPORT pmc_get_current_divided_ladder(unsigned short h, uint32_t* ladder) {
    return readWord("pmc_get_current_divided_ladder", h, kCmdCurrentLadder, 0, ladder);
}

TELMA_EXPORT pmc_get_number_of_ladder(unsigned short h, uint32_t* count) {
    return readWord("pmc_get_number_of_ladder", h, kCmdNumberOfLadder, 0, count);
}

TELMA_EXPORT pmc_get_divided_ladders(unsigned short h, uint32_t* ladders, int32_t* count) {
    return readList("pmc_get_divided_ladders", h, kCmdLadders, ladders, count, true);
}

TELMA_EXPORT pmc_select_pmc(unsigned short h, unsigned long pmc) {
    return selectAndSet("pmc_select_pmc", h, kCmdSelectPmc, pmc, nullptr);
}

TELMA_EXPORT pmc_get_current_pmc(unsigned short h, uint32_t* pmc) {
    return readWord("pmc_get_current_pmc", h, kCmdCurrentPmc, 0, pmc);
}

TELMA_EXPORT pmc_get_unit_type(unsigned short h, unsigned long unit, uint32_t* type) {
    return readWordWithArg("pmc_get_unit_type", h, kCmdUnitType, unit, type);
}

TELMA_EXPORT pmc_search_unit_type(unsigned short h, unsigned long type, uint32_t* unit) {
    return readWordWithArg("pmc_search_unit_type", h, kCmdSearchUnitType, type, unit);
}
