// Magazines and pots: the magazine table (a value per magazine and pot), magazine and pot
// properties, the free pot search, moving a tool and registering a tool storage entry.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"

using namespace core;

namespace tools {
namespace {

// The caps bound the data of one batch: 118 x 12 and 177 x 8 both give 1416 bytes, and 29 x 48
// gives 1392, where a thirtieth pot would make 1440.
constexpr int kCapEntries = 118;       // 118 x 12 bytes
constexpr int kCapDeletes = 177;       // 177 x 8 bytes
constexpr int kCapPots = 29;           // 29 x 48 bytes
// Upper limit of a property count, the number of records that -1 stands for, and the fixed length
// of the number list sent by cnc_rdmag_property.
constexpr int kMagazineSlots = 8;
// 2 + 2 + 4 + 2 + 2 bytes and four 32-bit words; the same size on the wire and in the caller's
// array.
constexpr int kMagPropertySize = 28;
// 2 + 2 + 4 bytes and ten 32-bit words, again equal on both sides.
constexpr int kPotPropertySize = 48;

// Widens with the sign kept: -1 becomes 0xFFFFFFFF, not 0x0000FFFF.
std::uint32_t signExtended(std::int16_t v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)); }

// The entry loops of the magazine table: batches of the caller's entries, each advancing by
// the k the controller reports (never more than it was sent); k = 0 ends the call with what
// was done. `put(d, i)` writes the wire form of caller entry i at d; `take(reply, k, items)`
// decodes a reply into the window of the caller's entries it answers (`entryBytes` each; 0
// when nothing comes back).
template <class Put, class Take>
short entryBatches(Handle& r, short* count, void* entries, bool haveEntries, int entryBytes, std::uint16_t cmd,
                   int cap, int wireSize, Put&& put, Take&& take) {
    require(count != nullptr, 2);
    // The count is saved before it is reset, since from then on `*count` reports progress. The
    // checks come before the reset, so a refused argument leaves it as it was.
    const int given = *count;
    require(given >= 1, 3);
    // A flag of its own is needed because the calls that return nothing pass a null `entries` and
    // keep their input array inside `put`.
    require(haveEntries, 2);
    *count = 0;
    RangeRead spec;
    spec.record = RecordWriter(entries, std::int64_t(given) * entryBytes);
    spec.itemBytes = entryBytes;
    // Positions are zero-based indexes into the caller's array, so `next + i` can go straight to
    // `put`. With 120 entries the first request carries 0 to 117.
    spec.first = 0;
    spec.last = given - 1;
    spec.perRequest = static_cast<std::uint32_t>(cap);
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        RequestBlock blk = cncRequest(r, cmd);
        // `put` may leave part of an entry unset: cnc_rdmagazine fills 8 of its 12 bytes, and the
        // rest must go out as zero.
        std::memset(blk.data(), 0, static_cast<std::size_t>(n) * wireSize);
        for (std::uint32_t i = 0; i < n; ++i) put(blk.data() + i * wireSize, next + i);
        blk.addData(static_cast<int>(n) * wireSize);
        pdu.appendBlock(blk);
    };
    spec.count = [](const BlockReader& b) {
        const std::int32_t k = b.i32(0);
        // A negative k becomes 0; cast directly, -1 would turn into 4294967295 entries.
        return k > 0 ? static_cast<std::uint32_t>(k) : 0u;
    };
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        // The count is raised after the batch is decoded. If a later batch fails, `*count` still
        // tells how many entries were done before it.
        take(reply.data, k, items);
        *count = static_cast<short>(reply.got + k);
    };
    // Resumes behind the last entry handled, not the last one sent: 118 sent from 0 with k = 100
    // continues at 100. That is why a short batch must not stop the loop.
    spec.nextInReply = [](const BlockReader&, std::int64_t next, std::uint32_t, std::uint32_t k) { return next + k; };
    spec.stopOnShort = false;
    // No controller result counts as a normal end here, unlike in the pot reader.
    spec.endResults = ResultSet{};
    readRange(r, spec);
    return 0;
}

// The property count: -1 (every magazine) or 1 to 8; otherwise the count becomes 0 and the
// call fails with 2.
int propertyCount(short* count) {
    require(count != nullptr, 2);
    const short c = *count;
    if (c != -1 && (c < 1 || c > kMagazineSlots)) {
        *count = 0;
        throw ErrObj(2, 0, 0, 1);
    }
    // Returns 8 for -1 but leaves `*count` at -1, because the callers still have to send the -1 to
    // the controller.
    return c == -1 ? kMagazineSlots : c;
}

// Copies one record from reply offset `at` to record offset `to`. The numbers are converted one by
// one because the wire is big-endian; the four single bytes have no byte order and are copied as
// they are.
void decodeMagProperty(const BlockReader& b, int at, RecordWriter& out, std::int64_t to) {
    out.u16(to, b.u16(at));
    out.u16(to + 2, b.u16(at + 2));
    std::uint8_t bytes[4];
    b.bytes(at + 4, bytes, 4);
    out.bytes(to + 4, bytes, 4);
    out.u16(to + 8, b.u16(at + 8));
    out.u16(to + 10, b.u16(at + 10));
    for (int i = 0; i < 4; ++i) out.u32(to + 12 + 4 * i, b.u32(at + 12 + 4 * i));
}

// Inverse of decodeMagProperty with the same offsets. It fills all 28 bytes, so the request data
// needs no clearing first.
void encodeMagProperty(const TelmaMagazineProperty& p, std::uint8_t* d) {
    putBe16(d, p.magazine);
    putBe16(d + 2, p.word2);
    std::memcpy(d + 4, p.byte, 4);
    putBe16(d + 8, p.word8);
    putBe16(d + 10, p.word10);
    for (int i = 0; i < 4; ++i) putBe32(d + 12 + 4 * i, static_cast<std::uint32_t>(p.value[i]));
}

// Works like decodeMagProperty, but ten 32-bit words start directly at offset 8 and end at 48.
void decodePotProperty(const BlockReader& b, int at, RecordWriter& out, std::int64_t to) {
    out.u16(to, b.u16(at));
    out.u16(to + 2, b.u16(at + 2));
    std::uint8_t bytes[4];
    b.bytes(at + 4, bytes, 4);
    out.bytes(to + 4, bytes, 4);
    for (int i = 0; i < 10; ++i) out.u32(to + 8 + 4 * i, b.u32(at + 8 + 4 * i));
}

// Inverse of decodePotProperty; a change of layout has to be made in both.
void encodePotProperty(const TelmaPotProperty& p, std::uint8_t* d) {
    putBe16(d, p.word0);
    putBe16(d + 2, p.word2);
    std::memcpy(d + 4, p.byte, 4);
    for (int i = 0; i < 10; ++i) putBe32(d + 8 + 4 * i, static_cast<std::uint32_t>(p.value[i]));
}

// The pot property loops: batches of at most 29 pots from `firstPot`; a batch with fewer
// records than asked ends the call. The reader takes result 3 after delivered records as the
// end; `read` false is the writer, whose k is the reply's 16-bit count.
short potBatches(Handle& r, short magazine, short firstPot, short* count, TelmaPotProperty* out,
                 const TelmaPotProperty* in) {
    // The direction follows from which array is given: `out` for reading, otherwise `in` for
    // writing.
    const bool read = out != nullptr;
    require(count != nullptr, 2);
    const int wanted = *count;
    if (wanted < 1) {
        *count = 0;
        // A count below 1 gives 3 when reading and 2 when writing, with the count set to 0 in both
        // cases.
        throw ErrObj(read ? 3 : 2, 0, 0, 1);
    }
    require(read || in != nullptr, 2);
    *count = 0;
    RangeRead spec;
    if (read) {
        // The writer gets no record window, as its replies bring just a count.
        spec.record = RecordWriter(out, std::int64_t(wanted) * kPotPropertySize);
        spec.itemBytes = kPotPropertySize;
    }
    // The range runs over pot numbers, not array indexes: firstPot 10 with 40 wanted covers 10 to
    // 49, asked as 10 to 38 and 39 to 49. The last pot is computed in 64 bits so that it cannot
    // wrap.
    spec.first = firstPot;
    spec.last = std::int64_t(firstPot) + wanted - 1;
    spec.maxItems = static_cast<std::uint64_t>(wanted);
    spec.perRequest = kCapPots;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        // The third argument is the number of pots, not the last pot as in the tool range
        // requests.
        RequestBlock blk = cncRequest(r, read ? 539 : 540, magazine, static_cast<std::int32_t>(next),
                                      static_cast<std::int32_t>(n));
        if (!read) {
            // Turns the pot number back into an array index: next 39 with firstPot 10 continues at
            // in[29].
            const std::int64_t done = next - firstPot;
            for (std::uint32_t i = 0; i < n; ++i) encodePotProperty(in[done + i], blk.data() + i * kPotPropertySize);
            blk.addData(static_cast<int>(n) * kPotPropertySize);
        }
        pdu.appendBlock(blk);
    };
    spec.count = [&](const BlockReader& b) {
        // The read reply has no count word, so the records are counted by size: 96 bytes are 2
        // pots.
        return read ? static_cast<std::uint32_t>(b.size() / kPotPropertySize) : static_cast<std::uint32_t>(b.u16(0));
    };
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        // Both directions share the progress count below; just the reader has records to decode.
        if (read)
            for (std::uint32_t i = 0; i < k; ++i)
                decodePotProperty(reply.data, static_cast<int>(i) * kPotPropertySize, items,
                                  std::int64_t(i) * kPotPropertySize);
        *count = static_cast<short>(reply.got + k);
    };
    spec.stopOnShort = true;
    spec.endResults = read ? ResultSet{3} : ResultSet{};
    readRange(r, spec);
    return 0;
}

}  // namespace
}  // namespace tools

using namespace tools;

// The array is input and output: magazine and pot of each entry are sent, then the entry is
// overwritten with the magazine, pot and value of the reply. An entry takes 12 bytes on the wire
// and 6 in the caller's array.
short body::cnc_rdmagazine(Handle& r, short* count, TelmaMagazineEntry* entries) {
    return entryBatches(
        r, count, entries, entries != nullptr, 6, 336, kCapEntries, 12,
        [&](std::uint8_t* d, std::int64_t i) {
            putBe32(d, signExtended(entries[i].magazine));
            putBe32(d + 4, signExtended(entries[i].pot));
        },
        [&](const BlockReader& b, std::uint32_t k, RecordWriter& out) {
            for (std::uint32_t i = 0; i < k; ++i) {
                // The reply starts with the 4-byte k, so entry 2 begins at 4 + 24 = byte 28.
                const int w = 4 + 12 * static_cast<int>(i);
                const std::int64_t at = std::int64_t(i) * 6;
                // Keeping the low 16 bits undoes the widening of the request: 0xFFFFFFFF becomes
                // 0xFFFF, which is -1 again in 16 bits.
                out.u16(at, static_cast<std::uint16_t>(b.u32(w)));
                out.u16(at + 2, static_cast<std::uint16_t>(b.u32(w + 4)));
                out.u16(at + 4, static_cast<std::uint16_t>(b.u32(w + 8)));
            }
        });
}

// Nothing is returned per entry, hence the null output and entry size 0; `*count` alone tells how
// many entries were registered.
short body::cnc_regmagazine(Handle& r, short* count, const TelmaMagazineEntry* entries) {
    return entryBatches(
        r, count, nullptr, entries != nullptr, 0, 334, kCapEntries, 12,
        [&](std::uint8_t* d, std::int64_t i) {
            putBe32(d, signExtended(entries[i].magazine));
            putBe32(d + 4, signExtended(entries[i].pot));
            putBe32(d + 8, entries[i].value);
        },
        [](const BlockReader&, std::uint32_t, RecordWriter&) {});
}

// Same scheme as cnc_regmagazine, but without a value an entry is 8 bytes, so more of them fit
// into a request.
short body::cnc_delmagazine(Handle& r, short* count, const TelmaMagazinePot* entries) {
    return entryBatches(
        r, count, nullptr, entries != nullptr, 0, 335, kCapDeletes, 8,
        [&](std::uint8_t* d, std::int64_t i) {
            putBe32(d, signExtended(entries[i].magazine));
            putBe32(d + 4, signExtended(entries[i].pot));
        },
        [](const BlockReader&, std::uint32_t, RecordWriter&) {});
}

short body::cnc_wrmagazine(Handle& r, short magazine, short pot, short value) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 337, magazine, pot, value));
    // The reply data is not used; the call is made for its check of the block.
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_rdmag_property(Handle& r, short* count, TelmaMagazineProperty* records) {
    const int n = propertyCount(count);
    require(records != nullptr, 2);
    // Sends the caller's count itself, so -1 reaches the controller as -1 and not as 8.
    RequestBlock blk = cncRequest(r, 536, *count);
    for (int i = 0; i < kMagazineSlots; ++i) {
        // The list has eight numbers whatever the count: the caller's magazines first, then the
        // slot's own number. Count 2 with magazines 5 and 7 sends 5, 7, 3, 4, 5, 6, 7, 8; count -1
        // ignores the records and sends 1 to 8.
        const std::uint16_t number = i < n && *count != -1 ? records[i].magazine : static_cast<std::uint16_t>(i + 1);
        putBe16(blk.data() + 2 * i, number);
    }
    blk.addData(2 * kMagazineSlots);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    BlockReader b(pdu.checkedBlock(0));
    // The caller's array holds the count asked (8 for every magazine): no more is written.
    int k = b.size() / kMagPropertySize;
    if (k > n) k = n;
    RecordWriter out(records, std::int64_t(n) * kMagPropertySize);
    for (int i = 0; i < k; ++i) decodeMagProperty(b, i * kMagPropertySize, out, std::int64_t(i) * kMagPropertySize);
    *count = static_cast<short>(k);
    return 0;
}

short body::cnc_wrmag_property(Handle& r, short* count, const TelmaMagazineProperty* records) {
    const int n = propertyCount(count);
    require(records != nullptr, 2);
    // The original argument is saved for the request, because `*count` is overwritten with the
    // resolved number. If the request then fails, the caller finds that number, 8 for -1, in
    // `*count`.
    const short asked = *count;
    *count = static_cast<short>(n);
    RequestBlock blk = cncRequest(r, 537, asked);
    // With -1 eight records are read, so the caller's array must hold eight.
    for (int i = 0; i < n; ++i) encodeMagProperty(records[i], blk.data() + i * kMagPropertySize);
    blk.addData(n * kMagPropertySize);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    *count = static_cast<short>(BlockReader(pdu.checkedBlock(0)).u16(0));
    return 0;
}

short body::cnc_delmag_property(Handle& r, short* count, const TelmaToolPlace* entries) {
    const int n = propertyCount(count);
    require(entries != nullptr, 2);
    const short asked = *count;
    *count = static_cast<short>(n);
    RequestBlock blk = cncRequest(r, 538, asked);
    // Each entry is a pair of 16-bit numbers, 4 bytes on the wire; -1 again reads eight entries
    // from the caller.
    for (int i = 0; i < n; ++i) {
        putBe16(blk.data() + 4 * i, entries[i].first);
        putBe16(blk.data() + 4 * i + 2, entries[i].second);
    }
    blk.addData(n * 4);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    *count = static_cast<short>(BlockReader(pdu.checkedBlock(0)).u16(0));
    return 0;
}

short body::cnc_rdpot_property(Handle& r, short magazine, short firstPot, short* count, TelmaPotProperty* records) {
    // Null records are let through when the count is below 1, so that potBatches can still set the
    // count to 0. It then sees no output array and fails with 2, where a valid array would give 3.
    require(records != nullptr || (count != nullptr && *count < 1), 2);
    return potBatches(r, magazine, firstPot, count, records, nullptr);
}

short body::cnc_wrpot_property(Handle& r, short magazine, short firstPot, short* count,
                               const TelmaPotProperty* records) {
    // A null `records` is refused inside potBatches, after its test of the count, so a count below
    // 1 is set to 0 in that case too.
    return potBatches(r, magazine, firstPot, count, nullptr, records);
}

short body::cnc_delpot_property(Handle& r, short magazine, short pot, short* count) {
    require(count != nullptr, 2);
    PduBuffer pdu;
    // The count is sent as given, with no range check here, and is replaced by the reply's count
    // once the block has passed its check.
    requestOne(r, pdu, cncRequest(r, 541, magazine, pot, *count));
    *count = static_cast<short>(BlockReader(pdu.checkedBlock(0)).u16(0));
    return 0;
}

short body::cnc_btlfpotsrh(Handle& r, short a, short b, short c, unsigned short* pot) {
    require(pot != nullptr, 2);
    RequestBlock blk = cncRequest(r, 239, a, b, c);
    // `*pot` works both ways: its value on entry goes out as request data, and the reply's first
    // 16-bit word replaces it. A failed call leaves it unchanged.
    putBe16(blk.data(), *pot);
    blk.addData(2);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    *pot = BlockReader(pdu.checkedBlock(0)).u16(0);
    return 0;
}

short body::cnc_tool_move(Handle& r, const TelmaToolPlace* source, const TelmaToolPlace* destination) {
    require(source != nullptr && destination != nullptr, 2);
    RequestBlock blk = cncRequest(r, 544);
    // Four 16-bit numbers, the source pair before the destination pair; swapping the pairs would
    // reverse the move.
    putBe16(blk.data(), source->first);
    putBe16(blk.data() + 2, source->second);
    putBe16(blk.data() + 4, destination->first);
    putBe16(blk.data() + 6, destination->second);
    blk.addData(8);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_reg_toolstrage(Handle& r, unsigned char kind, const TelmaToolStorage* record) {
    require(record != nullptr, 2);
    RequestBlock blk = cncRequest(r, 547, kind);
    // `kind` travels as the request argument, while each of the three values is widened to a
    // 32-bit word with its sign, making 12 bytes of data.
    for (int i = 0; i < 3; ++i) putBe32(blk.data() + 4 * i, signExtended(record->value[i]));
    blk.addData(12);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    pdu.checkedBlock(0);
    return 0;
}
