// Remote waveform and saved signals: the remote recording's parameters, start, stop, state
// and samples, the saved signals' addresses and their saved bytes. Signal areas travel as
// they stand.
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/traits.h"
#include "state/wave_fields.h"

using namespace core;
using namespace state::wave;

namespace {

// ---- remote waveform parameters: commands 319 (reply) and 320 (request) ----

constexpr int kRemoteWire = 292;
constexpr std::uint16_t kKindWords = 1;  // the kind whose head carries a word and two bytes
// Each field gives the offset in the caller's record, the offset on the wire and the conversion.
// The same tables serve decode and encode, so changing one alters both the read and the write.
constexpr Field kRemoteKind[] = {{0, 0, Conv::U16}};
// Record bytes 4 to 7 are shared by both head shapes, but the wire places differ: 8, 12 and 16
// here, 2, 3 and 4 in kRemoteSignal.
constexpr Field kRemoteKind1[] = {{4, 12, Conv::Low16}, {6, 16, Conv::Low8}, {7, 8, Conv::Low8}};
constexpr Field kRemoteSignal[] = {{4, 2, Conv::U8}, {5, 3, Conv::U8}, {6, 4, Conv::Low16}};
constexpr Field kRemoteTail[] = {{8, 20, Conv::U32},    {12, 24, Conv::Eighth}, {14, 28, Conv::Eighth},
                                 {16, 32, Conv::U16},   {18, 34, Conv::U16}};
constexpr Field kRemoteEntry[] = {{0, 0, Conv::U8}, {1, 1, Conv::U8}, {2, 4, Conv::Low16}};
// Entries start at record byte 20, 4 bytes apart, and at wire byte 36, 8 bytes apart. With 32
// entries the wire ends at 36 + 32 * 8 = 292, which is kRemoteWire.
constexpr List kRemoteEntries{kRemoteEntry, 20, 4, 36, 8};

Fields remoteHead(std::uint16_t kind) { return kind == kKindWords ? Fields(kRemoteKind1) : Fields(kRemoteSignal); }

// Both selectors 99: all 32 entries; one of them: the first 16; neither: none.
int remoteEntries(std::uint16_t a, std::uint16_t b) {
    // Only the number of matching selectors counts: when b alone matches, its 16 entries still lie
    // at 0 to 15, not 16 to 31.
    return (a == TELMA_REMOTE_WAVE_SELECT ? 16 : 0) + (b == TELMA_REMOTE_WAVE_SELECT ? 16 : 0);
}

// ---- remote waveform samples: commands 324 (head) and 325 ----

constexpr Field kRemoteDataHead[] = {{2, 4, Conv::U16},       {4, 6, Conv::ByteOf16},  {5, 8, Conv::ByteOf16},
                                     {6, 10, Conv::ByteOf16}, {7, 12, Conv::ByteOf16}, {8, 14, Conv::ByteOf16},
                                     {9, 16, Conv::ByteOf16}, {10, 0, Conv::Eighth},   {12, 18, Conv::U16},
                                     {16, 20, Conv::U32},     {20, 24, Conv::Low16}};
constexpr SampleForm kRemoteSamples{324, 325, 22, kRemoteDataHead, false, {}, nullptr};

// ---- saved signals: commands 326 to 328 ----

constexpr int kSavedWire = 8 * TELMA_SAVED_SIGNALS;
// The last two fields cross over: wire offset 4 goes to record offset 2, and wire offset 2 to
// record offset 4.
constexpr Field kSavedEntry[] = {{0, 0, Conv::U8}, {2, 4, Conv::Low16}, {4, 2, Conv::U16}};
// The wire stride of 8 is also the factor in kSavedWire, so the two must change together.
constexpr List kSavedEntries{kSavedEntry, 0, sizeof(SavedSignalAddress), 0, 8};
constexpr std::uint16_t kLastSavedArea = 15;
constexpr Batches kSavedBytes{1432, 1, 4};

}  // namespace

short body::cnc_rdrmtwaveprm(unsigned short h, RemoteWaveParams* rec, short selector) {
    return apiFrame("cnc_rdrmtwaveprm", h, [&](Handle& r) {
        require(rec != nullptr, 2);
        PduBuffer pdu;
        requestOne(r, pdu, cncRequest(r, 319, widen(selector)));
        const BlockReader in(pdu.checkedBlock(0));
        RecordWriter out(rec, sizeof *rec);
        decode(in, 0, out, 0, kRemoteKind);
        decode(in, 0, out, 0, remoteHead(in.u16(0)));
        decode(in, 0, out, 0, kRemoteTail);
        // The selectors are read from the reply at 32 and 34, the same places kRemoteTail copies
        // into the record, so the reply alone decides how many entries are decoded.
        decodeList(in, out, kRemoteEntries, remoteEntries(in.u16(32), in.u16(34)));
        return 0;
    }, rec);
}

short body::cnc_wrrmtwaveprm(Handle& r, const RemoteWaveParams* rec) {
    require(rec != nullptr, 2);
    RequestBlock block = cncRequest(r, 320);
    // The tables leave gaps, such as wire bytes 2 to 7 for kind 1, and unselected entries are not
    // encoded. Clearing first makes all of these go out as zero.
    std::memset(block.data(), 0, kRemoteWire);
    WireImage wire(block.data(), kRemoteWire);
    encode(rec, 0, wire, 0, kRemoteKind);
    encode(rec, 0, wire, 0, remoteHead(rec->kind));
    encode(rec, 0, wire, 0, kRemoteTail);
    encodeList(rec, wire, kRemoteEntries, remoteEntries(rec->selectorA, rec->selectorB));
    // The full 292 bytes are sent even when no entry is selected.
    block.addData(kRemoteWire);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    // Nothing is read from the reply; the call is here so that a refusal by the controller fails
    // the write.
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_rmtwavestart(Handle& r) { return plainCommand(r, 321); }
short body::cnc_rmtwavestop(Handle& r) { return plainCommand(r, 322); }
short body::cnc_rmtwavestat(Handle& r, unsigned short* state) { return stateWord(r, 323, state); }

short body::cnc_rdrmtwavedt(Handle& r, short channel, int32_t start, int32_t* length, RemoteWaveData* data) {
    return readSamples(r, kRemoteSamples, channel, nullptr, start, length, data);
}

short body::cnc_rdsavsigadr(unsigned short h, SavedSignalAddress* entries, short selector) {
    return apiFrame("cnc_rdsavsigadr", h, [&](Handle& r) {
        require(entries != nullptr, 2);
        PduBuffer pdu;
        requestOne(r, pdu, cncRequest(r, 326, widen(selector)));
        const BlockReader in(pdu.checkedBlock(0));
        // The selector does not shrink the output: the caller's array must have room for
        // TELMA_SAVED_SIGNALS entries.
        RecordWriter out(entries, sizeof(SavedSignalAddress) * TELMA_SAVED_SIGNALS);
        decodeList(in, out, kSavedEntries, TELMA_SAVED_SIGNALS);
        return 0;
    }, entries);
}

// The per-entry results arrive also when the controller refuses the write as a whole.
short body::cnc_wrsavsigadr(Handle& r, const SavedSignalAddress* entries, unsigned short* results) {
    require(entries != nullptr && results != nullptr, 2);
    RequestBlock block = cncRequest(r, 327);
    std::memset(block.data(), 0, kSavedWire);
    WireImage wire(block.data(), kSavedWire);
    encodeList(entries, wire, kSavedEntries, TELMA_SAVED_SIGNALS);
    block.addData(kSavedWire);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    // Result and detail are saved before clearResult, since checkedBlock would otherwise throw on
    // a refusal and the per-entry results would be lost.
    const std::int16_t result = pdu.result(0);
    const std::uint16_t detail1 = pdu.detail1(0);
    pdu.clearResult(0);
    const BlockReader in(pdu.checkedBlock(0));
    // One 16-bit word per entry: entry 3 comes from reply bytes 6 and 7.
    for (int i = 0; i < TELMA_SAVED_SIGNALS; ++i) results[i] = in.u16(2 * i);
    // The saved refusal is raised only now, with the caller's results already filled.
    if (result != 0) throw ErrObj(result, detail1, 0, 1);
    return 0;
}

short body::cnc_rdsavsigdata(Handle& r, unsigned short area, short start, void* buffer, unsigned short* length) {
    require(area <= kLastSavedArea, 3);
    require(start >= 0, 4);
    // On entry *length is the buffer's capacity in bytes, and it also bounds the writer below.
    require(length != nullptr && *length >= 1, 2);
    require(buffer != nullptr, 2);
    RecordWriter out(buffer, *length);
    // The lambda builds the request for each batch from the position and size readBatches hands
    // it; area stays the same throughout.
    const std::int64_t got = readBatches(r, out, 0, start, *length, kSavedBytes, [&](std::int32_t position, std::uint32_t n) {
        return cncRequest(r, 328, widen(area), position, static_cast<std::int32_t>(n));
    });
    *length = static_cast<unsigned short>(got);
    return 0;
}
