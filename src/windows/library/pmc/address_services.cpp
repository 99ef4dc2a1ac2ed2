// PMC address services: address texts and values, the pmc, vio and synchronised address
// spaces, address questions answered by the result code, the address entry list and the
// CNC's DI/DO data. Each is one PMC request; the entry list repeats it in batches.
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/pmc_request.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "pmc/pmc_internal.h"

using namespace core;

namespace {

// Turns each call into a PMC request and unpacks the reply into the caller's variables, mostly
// through exchange, with convert covering the calls that give back one word. Yes/no questions and
// the entry count are handed to the pmc helpers, and the entry list to core::readPmcRange, which
// is driven by the callbacks set in its spec. Output pointers checked here are checked before
// anything is sent, and outputs are stored after the exchange, so a failed exchange leaves them as
// they were.
enum : std::uint16_t {
    kCmdEntryCount = 0x801A,
    kCmdEntries = 0x801B,
    kCmdReadDido = 0x801C,
    kCmdWriteDido = 0x801D,
    kCmdIsEffective = 0x801E,
    kCmdIsWritable = 0x801F,
    kCmdIsBitAccessible = 0x8020,
    kCmdIsVisible = 0x8021,
    kCmdPmcToVio = 0x8022,
    kCmdVioToPmc = 0x8023,
    kCmdParseText = 0x803B,
    kCmdAddressToText = 0x803C,
    kCmdPmcToSync = 0x803D,
    kCmdPmcFromSync = 0x803E,
    kCmdVioToSync = 0x803F,
    kCmdVioFromSync = 0x8040,
    kCmdPermission = 0x8050,
    kCmdTextToAddress = 0x805B,
};

// One entry on the wire and in the caller's array: two 16-bit fields and two 32-bit fields, 2 + 2
// + 4 + 4 bytes.
constexpr int kEntryBytes = 12;
constexpr std::uint32_t kEntriesPerRequest = 119;   // 1428 reply bytes
constexpr int kAddressTextField = 84;

std::int32_t arg(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// The buffer belongs to the caller and has to stay alive for as long as the returned reader is
// used.
BlockReader exchange(Handle& r, PduBuffer& pdu, const RequestBlock& block) {
    return BlockReader(pmcRequestOne(r, pdu, block));
}

// Word 0 of the reply of one request with up to two arguments.
short convert(Handle& r, std::uint16_t cmd, std::uint32_t a1, std::uint32_t a2, uint32_t* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    *out = exchange(r, pdu, pmcRequest(r, cmd, arg(a1), arg(a2))).u32(0);
    return 0;
}
short convert(Handle& r, std::uint16_t cmd, std::uint32_t a1, uint32_t* out) { return convert(r, cmd, a1, 0, out); }

// The reply data unchanged, at most `room` bytes of it and never more than one reply block holds.
void copyReply(const BlockReader& b, void* out, std::int64_t room) {
    // The smallest of three sizes wins: a 200-byte reply with room for 50 gives 50. The limit on
    // the next line also keeps n within the local array.
    std::int64_t n = b.size() < room ? b.size() : room;
    if (n > core::kReplyDataLimit) n = core::kReplyDataLimit;
    std::uint8_t bytes[core::kReplyDataLimit];
    b.bytes(0, bytes, static_cast<int>(n));
    RecordWriter(out, n).bytes(0, bytes, n);
}

// The length of a caller's text with its NUL, refused when it does not fit one request block.
int sentTextLength(const char* text) {
    require(text != nullptr, 2);
    // The scan stops at the limit, so an unterminated text is not followed further. A text of
    // exactly kRequestDataLimit characters is refused because its NUL would need one more byte;
    // one character less is the longest accepted.
    const std::size_t n = strnlen(text, core::kRequestDataLimit);
    require(n < static_cast<std::size_t>(core::kRequestDataLimit), 2);
    return static_cast<int>(n) + 1;
}

}  // namespace

short body::pmc_parse_string_into_pmc_address(Handle& r, const char* text, uint32_t* address, uint8_t* kind) {
    const int n = sentTextLength(text);
    require(address != nullptr && kind != nullptr, 2);
    RequestBlock block = pmcRequest(r, kCmdParseText);
    // n counts the NUL, so n - 1 characters are copied and the terminator is set by hand.
    std::memcpy(block.data(), text, static_cast<std::size_t>(n - 1));
    block.data()[n - 1] = 0;
    block.addData(n);
    PduBuffer pdu;
    const BlockReader b = exchange(r, pdu, block);
    *address = b.u32(0);
    *kind = b.u8(4);
    return 0;
}

short body::pmc_convert_from_string_to_address(Handle& r, const char* text, PmcAddressRecord* record) {
    require(text != nullptr && record != nullptr, 2);
    RequestBlock block = pmcRequest(r, kCmdTextToAddress);
    // The field is sent at its full 84 bytes whatever the text length, so it is cleared first: a
    // 4-character text is followed by 80 zeros.
    std::memset(block.data(), 0, kAddressTextField);
    // A longer text is cut at PMC_ADDRESS_TEXT_MAX, not refused as in the parse call above. That
    // constant must not exceed kAddressTextField.
    std::memcpy(block.data(), text, strnlen(text, PMC_ADDRESS_TEXT_MAX));
    block.addData(kAddressTextField);
    PduBuffer pdu;
    const BlockReader b = exchange(r, pdu, block);
    RecordWriter out(record, sizeof(PmcAddressRecord));
    // The fields keep their reply offsets, but each is moved at its own width, so PmcAddressRecord
    // has to keep this 12-byte layout.
    out.u16(0, b.u16(0));
    out.u16(2, b.u16(2));
    out.u32(4, b.u32(4));
    out.u16(8, b.u16(8));
    out.u16(10, b.u16(10));
    return 0;
}

short body::pmc_convert_pmc_address_to_string(Handle& r, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                              char* text) {
    require(text != nullptr, 2);
    PduBuffer pdu;
    // No length comes from the caller, so text must have room for up to kReplyDataLimit bytes.
    copyReply(exchange(r, pdu, pmcRequest(r, kCmdAddressToText, arg(a1), arg(a2), arg(a3), arg(a4))), text,
              core::kReplyDataLimit);
    return 0;
}

short body::pmc_convert_address_pmc_to_vio(Handle& r, uint32_t address, uint32_t* vio1, uint32_t* vio2) {
    require(vio1 != nullptr && vio2 != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = exchange(r, pdu, pmcRequest(r, kCmdPmcToVio, arg(address)));
    *vio1 = b.u32(0);
    *vio2 = b.u32(4);
    return 0;
}

short body::pmc_convret_address_vio_to_pmc(Handle& r, uint32_t vio1, uint32_t vio2, uint32_t* address) {
    return convert(r, kCmdVioToPmc, vio1, vio2, address);
}
short body::pmc_convert_pmc_address_to_sync(Handle& r, uint32_t a, uint32_t* v) { return convert(r, kCmdPmcToSync, a, v); }
short body::pmc_convert_pmc_address_from_sync(Handle& r, uint32_t v, uint32_t* a) { return convert(r, kCmdPmcFromSync, v, a); }
short body::pmc_convert_vio_address_to_sync(Handle& r, uint32_t a, uint32_t* v) { return convert(r, kCmdVioToSync, a, v); }
short body::pmc_convert_vio_address_from_sync(Handle& r, uint32_t v, uint32_t* a) { return convert(r, kCmdVioFromSync, v, a); }

// A refusal is the answer no: the controller's result, stored like any failure.
short body::pmc_is_effective_pmc_address(Handle& r, uint32_t a) { return pmc::command(r, kCmdIsEffective, arg(a)); }
short body::pmc_is_writable_pmc_address(Handle& r, uint32_t a) { return pmc::command(r, kCmdIsWritable, arg(a)); }
short body::pmc_is_bit_accessible_pmc_address(Handle& r, uint32_t a) { return pmc::command(r, kCmdIsBitAccessible, arg(a)); }
short body::pmc_is_visible_pmc_address(Handle& r, uint32_t a) { return pmc::command(r, kCmdIsVisible, arg(a)); }

short body::pmc_check_permission(Handle& r, uint32_t a1, uint32_t a2, uint32_t a3) {
    PduBuffer pdu;
    // The reply carries nothing that is used; getting past this line is the positive answer.
    exchange(r, pdu, pmcRequest(r, kCmdPermission, arg(a1), arg(a2), arg(a3)));
    return 0;
}

short body::pmc_get_number_of_address_entries(Handle& r, uint32_t* count) {
    return pmc::readWord(r, kCmdEntryCount, 0, count);
}

// Batches of 119 entries; each batch fills at most the entries it asked for, and the next
// one starts after them whatever the reply held.
short body::pmc_get_address_entry(Handle& r, uint32_t first, int32_t count, PmcAddressEntry* entries) {
    // Comes before the pointer check, so an empty request succeeds even with a null array.
    if (count <= 0) return 0;
    require(entries != nullptr, 2);
    RangeRead spec;
    // Widened before multiplying: 200,000,000 entries make 2,400,000,000 bytes, which no longer
    // fits 32 signed bits.
    spec.record = RecordWriter(entries, std::int64_t(count) * kEntryBytes);
    spec.itemBytes = kEntryBytes;
    spec.first = first;
    // The last index is inclusive: first 10 and count 300 give 309, fetched as 119 entries from
    // 10, 119 from 129 and 62 from 248.
    spec.last = std::int64_t(first) + count - 1;
    spec.perRequest = kEntriesPerRequest;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        // The second argument is the number of entries, not the last index.
        pdu.appendBlock(pmcRequest(r, kCmdEntries, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n)));
    };
    // Reports more than any batch can ask for, so the size of a reply does not influence how far
    // the range advances.
    spec.count = [](const BlockReader&) { return UINT32_MAX; };
    spec.store = [&](const RangeReply& reply, std::uint32_t, RecordWriter& out) {
        const BlockReader& b = reply.data;
        // Whole entries only: the division drops a partial one at the end. Where a reply holds
        // fewer than requested, the remaining places in the array are not written.
        const int have = b.size() / kEntryBytes;
        for (int i = 0; i < have && out.fits(std::int64_t(i) * kEntryBytes, kEntryBytes); ++i) {
            const int at = i * kEntryBytes;
            out.u16(at, b.u16(at));
            out.u16(at + 2, b.u16(at + 2));
            out.u32(at + 4, b.u32(at + 4));
            out.u32(at + 8, b.u32(at + 8));
        }
    };
    // Needed with the fixed advance: a short batch must not end the read before the last index is
    // reached.
    spec.stopOnShort = false;
    core::readPmcRange(r, spec);
    return 0;
}

// The DI/DO reader copies the reply unchanged, no more than the length it asked for.
short body::pmc_read_cnc_dido(Handle& r, short a1, short a2, uint32_t a3, uint32_t length, void* data) {
    require(data != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = exchange(r, pdu, pmcRequest(r, kCmdReadDido, a1, a2, arg(a3), arg(length)));
    // Length is widened to 64 bits here, so a value above 2,147,483,647 stays positive and is then
    // cut to the reply size.
    copyReply(b, data, length);
    return 0;
}

short body::pmc_write_cnc_dido(Handle& r, short a1, short a2, uint32_t a3, uint32_t length, const void* data) {
    // Bounding the length first protects the copy into the block and makes the later cast to int
    // lossless.
    require(length <= static_cast<std::uint32_t>(core::kRequestDataLimit), 2);
    require(data != nullptr || length == 0, 2);
    RequestBlock block = pmcRequest(r, kCmdWriteDido, a1, a2, arg(a3), arg(length));
    // A null pointer is accepted for length 0, and memcpy must not be given one even for zero
    // bytes.
    if (length > 0) std::memcpy(block.data(), data, length);
    block.addData(static_cast<int>(length));
    PduBuffer pdu;
    exchange(r, pdu, block);
    return 0;
}
