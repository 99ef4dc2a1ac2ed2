// PMC control data and the extended relays: entries, groups, one PMC block per call.
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/pmc_request.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "pmc/pmc_internal.h"

using namespace core;

namespace {

// Control data and extended relays have parallel command sets with the same entry format, so one
// reader and one writer serve both and only the command differs.
enum : std::uint16_t {
    kCmdReadData = 0x8004,
    kCmdWriteData = 0x8005,
    kCmdReadGroups = 0x8006,
    kCmdWriteGroups = 0x8007,
    kCmdReadRelays = 0x8057,
    kCmdWriteRelays = 0x8058,
    kCmdReadRelayGroups = 0x8059,
    kCmdWriteRelayGroups = 0x805A,
};

// The record starts with the first entry number at byte 0 and the last at byte 4; bytes 2 and 3
// are neither read nor written here.
constexpr int kHead = 6;
// An entry takes 8 bytes in the record and on the wire, but its parts are in a different order.
constexpr int kEntry = 8;
constexpr int kMostRead = PMC_CNTL_READ_ENTRIES;

// 16-bit entry numbers go out sign-extended.
std::int32_t entryArg(std::uint16_t v) { return core::widen(static_cast<std::int16_t>(v)); }

short readEntries(Handle& r, std::uint16_t cmd, std::uint16_t start, std::uint16_t end, std::uint16_t length,
                  PmcControlDataRecord* record) {
    // The cap on the unsigned numbers: only the result is sign-extended for the wire.
    const std::uint32_t capped = std::uint32_t(start) + (kMostRead - 1);
    // The sum is formed in 32 bits, so a start near 65535 cannot wrap to a small number. A
    // reversed range passes through: start 10 and end 5 ask for 5 - 10 + 1 = -4 entries, which the
    // decoder treats as none.
    const std::uint16_t last = static_cast<std::uint16_t>(capped < end ? capped : end);
    PduBuffer pdu;
    // The exchange comes before the check of record, so a refusal by the controller is reported
    // ahead of a null pointer.
    const BlockReader b(core::pmcRequestOne(r, pdu, pmcRequest(r, cmd, entryArg(start), entryArg(last))));
    require(record != nullptr, 2);
    RecordWriter out(record, length);
    require(pmc::decodeControlData(b, start, int(last) - int(start) + 1, out), 2);
    return 0;
}

short writeEntries(Handle& r, std::uint16_t cmd, std::uint16_t length, const PmcControlDataRecord* record) {
    // The length must cover the head before the two entry numbers can be read from it.
    require(record != nullptr && length >= kHead, 2);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(record);
    std::uint16_t first, last;
    std::memcpy(&first, bytes, 2);
    std::memcpy(&last, bytes + 4, 2);
    // Worked out in int so that a reversed range turns negative instead of wrapping. Entries 3 to
    // 5 give n = 3 and need 3 x 8 + 6 = 30 bytes.
    const int n = int(last) - int(first) + 1;
    // A reversed range can pass this test, as n = -1 needs only -2 bytes; the next check catches
    // it with its own code.
    require(length >= n * kEntry + kHead, 2);
    // A reversed range has nothing to send.
    require(n >= 1 && n * kEntry <= core::kRequestDataLimit, 3);
    RequestBlock block = pmcRequest(r, cmd, entryArg(first), entryArg(last));
    std::uint8_t* data = block.data();
    for (int k = 0; k < n; ++k) {
        const std::uint8_t* e = bytes + kHead + kEntry * k;
        std::uint16_t word1, word2;
        std::memcpy(&word1, e + 2, 2);
        std::memcpy(&word2, e + 4, 2);
        // The wire order is the record's reversed: the word at byte 4, the word at byte 2, then
        // bytes 1 and 0, each sign-extended to 16 bits. A byte of 0x80 goes out as 0xFF80.
        std::uint8_t* w = data + kEntry * k;
        putBe16(w, word2);
        putBe16(w + 2, word1);
        putBe16(w + 4, static_cast<std::uint16_t>(static_cast<std::int8_t>(e[1])));
        putBe16(w + 6, static_cast<std::uint16_t>(static_cast<std::int8_t>(e[0])));
    }
    block.addData(n * kEntry);
    PduBuffer pdu;
    core::pmcRequestOne(r, pdu, block);
    return 0;
}

}  // namespace

namespace pmc {

// Returns false before writing anything when the output cannot hold the head and all entries, so a
// failed call leaves the record as it was.
bool decodeControlData(const BlockReader& b, std::uint16_t start, int asked, RecordWriter& out) {
    // An incomplete entry at the end of the reply is dropped, and entries beyond those asked for
    // are ignored.
    int n = b.size() / kEntry;
    if (asked < 0) asked = 0;
    if (n > asked) n = asked;
    if (out.capacity() < std::int64_t(n) * kEntry + kHead) return false;
    for (int k = 0; k < n; ++k) {
        const int w = kEntry * k;
        const std::int64_t at = kHead + kEntry * k;
        // Keeping the low byte undoes the sign extension: 0xFF80 becomes 0x80 again.
        out.u8(at, static_cast<std::uint8_t>(b.u16(w + 6) & 0xFF));
        out.u8(at + 1, static_cast<std::uint8_t>(b.u16(w + 4) & 0xFF));
        out.u16(at + 2, b.u16(w + 2));
        out.u16(at + 4, b.u16(w));
    }
    out.u16(0, start);
    // Names the last entry that arrived, not the one asked for: start 10 with 3 entries gives 12.
    // With none it is start - 1, which wraps to 65535 for start 0.
    out.u16(4, static_cast<std::uint16_t>(start + n - 1));
    return true;
}

}  // namespace pmc

short body::pmc_rdcntldata(Handle& r, unsigned short start, unsigned short end, unsigned short length,
                           PmcControlDataRecord* record) {
    return readEntries(r, kCmdReadData, start, end, length, record);
}
short body::pmc_rdcntlexrelay(Handle& r, unsigned short start, unsigned short end, unsigned short length,
                              PmcControlDataRecord* record) {
    return readEntries(r, kCmdReadRelays, start, end, length, record);
}
short body::pmc_wrcntldata(Handle& r, unsigned short length, const PmcControlDataRecord* record) {
    return writeEntries(r, kCmdWriteData, length, record);
}
short body::pmc_wrcntlexrelay(Handle& r, unsigned short length, const PmcControlDataRecord* record) {
    return writeEntries(r, kCmdWriteRelays, length, record);
}

short body::pmc_rdcntlgrp(Handle& r, unsigned short* groups) { return pmc::readLowWord(r, kCmdReadGroups, groups); }
short body::pmc_rdcntl_exrelay_grp(Handle& r, unsigned short* groups) {
    return pmc::readLowWord(r, kCmdReadRelayGroups, groups);
}
short body::pmc_wrcntlgrp(Handle& r, short groups) { return pmc::command(r, kCmdWriteGroups, core::widen(groups)); }
short body::pmc_wrcntl_exrelay_grp(Handle& r, short groups) {
    return pmc::command(r, kCmdWriteRelayGroups, core::widen(groups));
}
