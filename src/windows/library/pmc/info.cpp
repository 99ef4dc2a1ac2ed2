// PMC information, titles and system data: one PMC block per call.
#include <cstdint>
#include <iterator>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/pmc_request.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "pmc/pmc_internal.h"

using namespace core;

namespace {

// Turns PMC replies about titles, areas, language and programs into the caller's records. The
// record readers share one order: refuse a null pointer, make the exchange, put a writer sized to
// the record over the caller's memory, then run a decoder. Those decoders sit in namespace pmc and
// work only on a reader and a writer, without a handle. Plain texts, bytes and words go straight
// to the shared pmc helpers.
enum : std::uint16_t {
    kCmdPmcInfo = 0x8003,
    kCmdTitle = 0x800B,
    kCmdSystemLanguage = 0x8013,
    kCmdSetLanguage = 0x8014,
    kCmdLanguage = 0x8015,
    kCmdSoftwareVersion = 0x8016,
    kCmdSeqProgramStatus = 0x8028,
    kCmdSeqProgramType = 0x804C,
    kCmdTitle2 = 0x8060,
    kCmdIoConfigTitle = 0x8062,
    kCmdMessageTitle = 0x8063,
};

// Bytes copied unchanged from the reply into a record.
struct Copy {
    // `from` is an offset in the reply and `to` one in the record. `count` may not exceed 32, the
    // size of the buffer in copyFields.
    int from, count, to;
};

// The reply packs its fields end to end, 246 bytes in all, while the record leaves gaps: reply
// bytes 32 to 63 go to 48 to 79, so record bytes 32 to 47 stay zero.
constexpr Copy kTitleCopies[] = {{0, 32, 0},    {32, 32, 48},   {64, 32, 96},   {96, 4, 144},   {100, 2, 152},
                                 {102, 32, 156}, {134, 16, 204}, {150, 32, 236}, {182, 32, 284}, {214, 32, 332}};
// The last two rows go back to extend earlier fields: 4 bytes at 148 continue those at 144, and 6
// bytes at 162 continue the 2 at 160. The reply must supply 256 bytes.
constexpr Copy kTitle2Copies[] = {{0, 32, 0},     {32, 32, 48},   {64, 32, 96},   {96, 4, 144},
                                  {100, 2, 160},  {102, 32, 176}, {134, 16, 224}, {150, 32, 256},
                                  {182, 32, 304}, {214, 32, 352}, {246, 4, 148},  {250, 6, 162}};

// The record zeroed, then the copies.
void copyFields(const BlockReader& b, const Copy* copies, int n, RecordWriter& out) {
    // The zeros must go in first, since the gaps between copied fields are not written again. 400
    // covers both tables, whose furthest byte ends at 352 + 32 = 384; a larger record would need a
    // larger array.
    std::uint8_t zeros[400] = {};
    out.bytes(0, zeros, out.capacity() < 400 ? out.capacity() : 400);
    for (int i = 0; i < n; ++i) {
        std::uint8_t field[32];
        b.bytes(copies[i].from, field, copies[i].count);
        out.bytes(copies[i].to, field, copies[i].count);
    }
}

}  // namespace

namespace pmc {

// `longer` must agree with the record behind `out`: the first table writes up to byte 364, the
// second up to 384.
void decodeTitle(const BlockReader& b, bool longer, RecordWriter& out) {
    if (longer) copyFields(b, kTitle2Copies, static_cast<int>(std::size(kTitle2Copies)), out);
    else copyFields(b, kTitleCopies, static_cast<int>(std::size(kTitleCopies)), out);
}

void decodePmcInfo(const BlockReader& b, RecordWriter& out) {
    // The controller's count as a 16-bit number, never more entries than arrived or than the
    // record holds; the count stored is the number of entries converted.
    const int announced = static_cast<std::int16_t>(b.u32(0) & 0xFFFF);
    // After a 4-byte count come 12-byte entries, and a partial one is dropped: 40 bytes give (40 -
    // 4) / 12 = 3.
    const int arrived = b.size() >= 4 ? (b.size() - 4) / 12 : 0;
    int n = announced < arrived ? announced : arrived;
    if (n > PMC_INFO_AREAS) n = PMC_INFO_AREAS;
    // An announced 0xFFFF reads as -1 and becomes 0, so the record then gets a count of 0 and no
    // entries.
    if (n < 0) n = 0;
    out.i16(0, static_cast<std::int16_t>(n));
    for (int k = 0; k < n; ++k) {
        // Entries shrink from 12 bytes to 6. For k = 2 the source is 4 + 24 = 28 and the target 2
        // + 12 = 14.
        const int w = 4 + 12 * k;
        const std::int64_t at = 2 + 6 * k;
        // The first two numbers keep their low byte and the next two their low 16 bits, so 0x12345
        // is stored as 0x2345.
        out.u8(at, static_cast<std::uint8_t>(b.u16(w) & 0xFF));
        out.u8(at + 1, static_cast<std::uint8_t>(b.u16(w + 2) & 0xFF));
        out.u16(at + 2, static_cast<std::uint16_t>(b.u32(w + 4) & 0xFFFF));
        out.u16(at + 4, static_cast<std::uint16_t>(b.u32(w + 8) & 0xFFFF));
    }
}

// Four converted 32-bit words, then 64 bytes taken over unchanged: 80 bytes on both sides, at
// equal offsets.
void decodeSeqProgram(const BlockReader& b, RecordWriter& out) {
    for (int i = 0; i < 4; ++i) out.u32(4 * i, b.u32(4 * i));
    std::uint8_t texts[64];
    b.bytes(16, texts, 64);
    out.bytes(16, texts, 64);
}

}  // namespace pmc

namespace {

// Title records are zeroed only once the reply has come without refusal.
template <class Record>
short readTitle(Handle& r, std::uint16_t cmd, bool longer, Record* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b(core::pmcRequestOne(r, pdu, pmcRequest(r, cmd)));
    // The limit is the size of the record type passed in, which lets one template serve both title
    // records.
    RecordWriter w(out, sizeof *out);
    pmc::decodeTitle(b, longer, w);
    return 0;
}

}  // namespace

short body::pmc_rdpmcinfo(Handle& r, short kind, PmcInfoRecord* info) {
    require(info != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b(core::pmcRequestOne(r, pdu, pmcRequest(r, kCmdPmcInfo, core::widen(kind))));
    RecordWriter w(info, sizeof *info);
    pmc::decodePmcInfo(b, w);
    return 0;
}

short body::pmc_rdpmctitle(Handle& r, PmcTitleRecord* title) { return readTitle(r, kCmdTitle, false, title); }
short body::pmc_rdpmctitle2(Handle& r, PmcTitle2Record* title) { return readTitle(r, kCmdTitle2, true, title); }

short body::pmc_rdioconfigtitle(Handle& r, unsigned long number, char* text) {
    // No buffer size goes along, so the caller must provide room for all that pmc::readText
    // stores.
    return pmc::readText(r, kCmdIoConfigTitle, core::low32(number), text);
}
short body::pmc_rdmessagetitle(Handle& r, unsigned long number, char* text) {
    return pmc::readText(r, kCmdMessageTitle, core::low32(number), text);
}

short body::pmc_read_pmc_software_version(Handle& r, char* version) {
    return pmc::readBytes(r, kCmdSoftwareVersion, version, PMC_SOFTWARE_VERSION_SIZE);
}
// Exactly one byte is asked for, so `status` may point to a single unsigned char.
short body::pmc_read_seq_program_status(Handle& r, unsigned char* status) {
    return pmc::readBytes(r, kCmdSeqProgramStatus, status, 1);
}

short body::pmc_read_seq_program_and_momory_type(Handle& r, PmcSeqProgramRecord* record) {
    require(record != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b(core::pmcRequestOne(r, pdu, pmcRequest(r, kCmdSeqProgramType)));
    RecordWriter w(record, sizeof *record);
    pmc::decodeSeqProgram(b, w);
    return 0;
}

short body::pmc_get_language(Handle& r, uint32_t* language) { return pmc::readWord(r, kCmdLanguage, 0, language); }
short body::pmc_get_system_language(Handle& r, uint32_t* language) {
    return pmc::readWord(r, kCmdSystemLanguage, 0, language);
}
short body::pmc_set_language(Handle& r, unsigned long language) {
    return pmc::command(r, kCmdSetLanguage, core::low32(language));
}

// Present as names only: they answer 1 at once, whatever the handle.
short body::pmc_rdmsg(unsigned short, void*, void*) { return 1; }
short body::pmc_wrmsg(unsigned short, void*, void*) { return 1; }
short body::pmc_crdmsg(unsigned short, void*, void*) { return 1; }
short body::pmc_cwrmsg(unsigned short, void*, void*) { return 1; }
