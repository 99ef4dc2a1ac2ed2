// Writing one PMC memory range in pieces of whole elements that fit one request block, and
// reading and writing up to 32 ranges of long words in one exchange, each with its status.
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/pmc_request.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/wire_real.h"

using namespace core;

namespace {

enum : std::uint16_t {
    kCmdRangeWrite = 0x8002,
    kCmdRangeWrite2 = 0x8061,
};

constexpr int kRangeHead = 8;

// The record's head, read through bytes: callers often pass a byte buffer that is not
// aligned for the record.
std::uint16_t headWord(const std::uint8_t* record, int offset) {
    std::uint16_t v;
    std::memcpy(&v, record + offset, 2);
    return v;
}

// n bytes of elements of the given size from host order into wire order; a last element
// the bytes do not fill whole is sent as zeros.
void elementsToWire(const std::uint8_t* host, std::uint8_t* wire, std::uint32_t n, int size) {
    const std::uint32_t whole = n - n % static_cast<std::uint32_t>(size);
    for (std::uint32_t at = 0; at < whole; at += static_cast<std::uint32_t>(size)) {
        switch (size) {
            case 1: wire[at] = host[at]; break;
            case 2: { std::uint16_t v; std::memcpy(&v, host + at, 2); putBe16(wire + at, v); break; }
            case 4: { std::uint32_t v; std::memcpy(&v, host + at, 4); putBe32(wire + at, v); break; }
            default: { double d; std::memcpy(&d, host + at, 8); core::htonDouble(d, wire + at); break; }
        }
    }
    std::memset(wire + whole, 0, n - whole);
}

short writeRange(Handle& r, std::uint16_t cmd, unsigned short length, const PmcRangeRecord* record) {
    require(length >= kRangeHead, 2);
    require(record != nullptr, 2);
    const auto* base = reinterpret_cast<const std::uint8_t*>(record);
    const auto addressType = static_cast<std::int16_t>(headWord(base, 0));
    const auto dataType = static_cast<std::int16_t>(headWord(base, 2));
    const std::uint16_t start = headWord(base, 4), end = headWord(base, 6);
    const int size = dataType < 0 ? 0 : core::elementSize(static_cast<std::uint16_t>(dataType));
    require(size != 0, 4);
    require(start <= end, 3);
    require(std::int32_t(length) >= std::int32_t(end) - std::int32_t(start) + 1 + kRangeHead, 2);

    RangeWrite spec;
    spec.first = start;
    spec.last = end;
    spec.perRequest = static_cast<std::uint32_t>(core::kRequestDataLimit - core::kRequestDataLimit % size);
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        RequestBlock block = pmcRequest(r, cmd, static_cast<std::int32_t>(next), static_cast<std::int32_t>(next + n - 1),
                                        core::widen(addressType), core::widen(dataType));
        elementsToWire(base + kRangeHead + done, block.data(), n, size);
        block.addData(static_cast<int>(n));
        pdu.appendBlock(block);
    };
    core::writePmcRange(r, spec);
    return 0;
}

// ---- multi-range access -------------------------------------------------------------------

constexpr int kAccessMostEntries = PMC_ACCESS_MAX_ENTRIES;
constexpr int kReadBudgetBase = 2892, kReadBudgetPerEntry = 16;
constexpr int kWriteBudgetBase = 2880, kWriteBudgetPerEntry = 28;

enum : std::uint16_t {
    kStatusDone = 0,
    kStatusSize = 2,
    kStatusAddress = 3,
    kStatusType = 4,
    kStatusKind = 5,
    kStatusBudget = 10,
};

// Caller byte i of a group is wire byte order[i] of it, and wire byte i caller byte order[i]:
// each arrangement is its own inverse.
struct Arrangement {
    int order[4];
};
constexpr Arrangement kReversed{{3, 2, 1, 0}};
constexpr Arrangement kWordsSwapped{{2, 3, 0, 1}};
constexpr Arrangement kWireOrder{{0, 1, 2, 3}};

const Arrangement& arrangementOf(const PmcRangeAccessRecord& e) {
    if (e.arrangement != 1) return kReversed;
    switch (e.dataType) {
        case 1: return kWordsSwapped;
        case 2: return kWireOrder;
        default: return kReversed;
    }
}

void arrange(const Arrangement& a, const std::uint8_t* from, std::uint8_t* to, std::int64_t groups) {
    for (std::int64_t g = 0; g < groups; ++g)
        for (int i = 0; i < 4; ++i) to[g * 4 + i] = from[g * 4 + a.order[i]];
}

// The entry's status from its own fields, before the budget.
std::uint16_t entryStatus(const PmcRangeAccessRecord& e) {
    if (e.kind != PMC_ACCESS_READ && e.kind != PMC_ACCESS_WRITE) return kStatusKind;
    if (e.dataType < 0 || e.dataType > 2) return kStatusType;
    if (e.first % 4 != 0) return kStatusAddress;
    if (e.size < 0 || e.size % 4 != 0) return kStatusSize;
    if (e.size > 0 && e.data == nullptr) return kStatusSize;   // nowhere to read into or write from
    return kStatusDone;
}

RequestBlock accessBlock(const Handle& r, const PmcRangeAccessRecord& e) {
    const bool write = e.kind == PMC_ACCESS_WRITE;
    RequestBlock block = pmcRequest(r, write ? std::uint16_t(kCmdRangeWrite) : core::kCmdRangeRead, e.first,
                                    std::int32_t(e.first) + e.size - 1, core::widen(e.addressType), core::kTypeLong);
    if (write && e.size > 0) {
        arrange(arrangementOf(e), static_cast<const std::uint8_t*>(e.data), block.data(), e.size / 4);
        block.addData(e.size);
    }
    return block;
}

}  // namespace

short body::pmc_wrpmcrng(Handle& r, unsigned short length, const PmcRangeRecord* record) {
    return writeRange(r, kCmdRangeWrite, length, record);
}

short body::pmc_wrpmcrng2(Handle& r, unsigned short length, const PmcRangeRecord* record) {
    return writeRange(r, kCmdRangeWrite2, length, record);
}

// Refusals of single ranges land in their status words; only the exchange itself fails the call.
short body::pmc_rdwrpmcrng(Handle& r, short count, PmcRangeAccessRecord* entries) {
    require(r.hasFlag(kFlagNewProtocol), 1);
    require(count >= 1 && count <= kAccessMostEntries, 3);
    require(entries != nullptr, 2);

    const std::int64_t readBudget = kReadBudgetBase - kReadBudgetPerEntry * count;
    const std::int64_t writeBudget = kWriteBudgetBase - kWriteBudgetPerEntry * count;
    std::int64_t readTotal = 0, writeTotal = 0;
    PduBuffer pdu;
    pdu.init();
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        PmcRangeAccessRecord& e = entries[i];
        e.status = entryStatus(e);
        if (e.status != kStatusDone) continue;
        // Every entry that passed its own checks counts, also one the budget then refuses.
        std::int64_t& total = e.kind == PMC_ACCESS_WRITE ? writeTotal : readTotal;
        total += e.size;
        if (total > (e.kind == PMC_ACCESS_WRITE ? writeBudget : readBudget)) {
            e.status = kStatusBudget;
            continue;
        }
        pdu.appendBlock(accessBlock(r, e));
        ++sent;
    }
    if (sent == 0) return 0;
    r.transact(pdu, kTypeRequest);

    int index = 0;
    for (int i = 0; i < count; ++i) {
        PmcRangeAccessRecord& e = entries[i];
        if (e.status != kStatusDone) continue;
        const ResponseBlock b = pdu.block(index++);
        if (b.result() != 0) {
            e.status = static_cast<std::uint16_t>(b.result());
            continue;
        }
        if (e.kind != PMC_ACCESS_READ || e.size == 0) continue;
        // Whole groups of the reply, never more than the entry's size holds.
        const BlockReader data(b);
        std::int64_t groups = data.size() / 4;
        if (groups > e.size / 4) groups = e.size / 4;
        std::uint8_t wire[kReadBudgetBase];
        data.bytes(0, wire, static_cast<int>(groups * 4));
        arrange(arrangementOf(e), wire, static_cast<std::uint8_t*>(e.data), groups);
    }
    return 0;
}
