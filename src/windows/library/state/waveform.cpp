// Waveform diagnosis: the waveform parameters in their three layouts, the recording's start,
// stop and state, and the recorded samples read in batches.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/range_reader.h"
#include "core/traits.h"
#include "state/wave_fields.h"

using namespace core;

namespace state::wave {

// Moves waveform parameters and recorded samples between the caller's records and the blocks on
// the wire. Constant Field tables say where a value lies on either side, and decode and encode
// walk them, so a new layout needs a table rather than code. Parameter calls go through readParams
// or writeParams, which treat the head first and then the channels, whose kind selects one of two
// field sets. Sample calls go through readSamples, which fills the head by one request and then
// lets readBatches fetch the samples behind it. Neither path keeps state between calls.
std::uint8_t waveAddressCode(char letter) {
    switch (letter) {
        case 'X': case 'x': return 1;
        case 'G': case 'g': return 2;
        case 'Y': case 'y': return 3;
        case 'F': case 'f': return 4;
        case 'M': case 'm': return 5;
        case 'N': case 'n': return 6;
        case '\0': return 0;
        default: return 0xFF;
    }
}

// The index is the code less one, so the string must keep the order of waveAddressCode: code 3
// picks kLetters[2], 'Y'. The range test comes first because code 0 would index before the array.
// The 0xFF that stands for an unknown letter comes back as NUL.
char waveAddressLetter(std::uint8_t code) {
    static constexpr char kLetters[] = "XGYFMN";
    return code >= 1 && code <= 6 ? kLetters[code - 1] : '\0';
}

namespace {

std::uint16_t low16(std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
std::uint8_t low8(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Copying by memcpy keeps the read valid at an offset that is not aligned for T. The value is in
// host byte order; WireImage turns it round. No length is known here, so the offset must lie
// inside the caller's record.
template <class T>
T fieldOf(const void* record, int off) {
    T v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(record) + off, sizeof v);
    return v;
}

// The wire width and the record width are chosen apart for each conversion, so a field writes only
// the bytes it owns in the record and leaves its neighbours alone.
void decodeOne(const BlockReader& in, int w, RecordWriter& out, int rec, Conv conv) {
    switch (conv) {
        case Conv::U8: out.u8(rec, in.u8(w)); break;
        case Conv::U16: out.u16(rec, in.u16(w)); break;
        case Conv::U32: out.u32(rec, in.u32(w)); break;
        case Conv::Letter: out.u8(rec, static_cast<std::uint8_t>(waveAddressLetter(in.u8(w)))); break;
        case Conv::Low16: out.u16(rec, low16(in.u32(w))); break;
        case Conv::Low8: out.u8(rec, low8(in.u32(w))); break;
        // The cast to 16 bits signed comes before the widening: a wire word of 0x0000FFFE is
        // stored as -2, not 65534.
        case Conv::Wide: out.i32(rec, static_cast<std::int16_t>(low16(in.u32(w)))); break;
        // The product is unsigned, so it wraps without undefined behaviour: 0xFFFFFFFF times 8 is
        // 0xFFFFFFF8, whose low half 0xFFF8 is -8 as a signed 16-bit field.
        case Conv::Eighth: out.u16(rec, low16(in.u32(w) * 8u)); break;
        case Conv::ByteOf16: out.u8(rec, low8(in.u16(w))); break;
        // A wire year of 2024 is stored as 24; the remainder is below 100 and so fits the byte.
        case Conv::Year: out.u8(rec, static_cast<std::uint8_t>(in.u16(w) % 100)); break;
    }
}

void encodeOne(const void* record, int rec, WireImage& out, int w, Conv conv) {
    switch (conv) {
        case Conv::U8: out.u8(w, fieldOf<std::uint8_t>(record, rec)); break;
        case Conv::U16: out.u16(w, fieldOf<std::uint16_t>(record, rec)); break;
        case Conv::U32:
        // Wide differs from U32 only on reading, so both send the 32 bits unchanged.
        case Conv::Wide: out.u32(w, fieldOf<std::uint32_t>(record, rec)); break;
        case Conv::Letter: out.u8(w, waveAddressCode(fieldOf<char>(record, rec))); break;
        case Conv::Low16:
            // The field is read as signed so that widening spreads its sign: -1 travels as
            // 0xFFFFFFFF. Read as unsigned it would travel as 0x0000FFFF.
            out.u32(w, static_cast<std::uint32_t>(static_cast<std::int32_t>(fieldOf<std::int16_t>(record, rec))));
            break;
        case Conv::Low8:
            out.u32(w, static_cast<std::uint32_t>(static_cast<std::int32_t>(fieldOf<std::int8_t>(record, rec))));
            break;
        case Conv::Eighth:
            // The shift comes after the sign extension and rounds downwards: 20 is sent as 2 and
            // reads back as 16, -20 is sent as -3 and reads back as -24. Only multiples of 8
            // survive a round trip.
            out.u32(w, static_cast<std::uint32_t>(static_cast<std::int32_t>(fieldOf<std::int16_t>(record, rec)) >> 3));
            break;
        case Conv::ByteOf16:
        // The tables that use these two conversions here, kDataHead and kData3Head, are only
        // decoded. An encode would leave the wire bytes as they were.
        case Conv::Year: break;  // read only
    }
}

}  // namespace

// Table offsets are relative to the two bases, which lets one table serve a head at base 0 and any
// channel further on.
void decode(const BlockReader& in, int wireBase, RecordWriter& out, int recBase, Fields fields) {
    for (const Field& f : fields) decodeOne(in, wireBase + f.wire, out, recBase + f.rec, f.conv);
}

void encode(const void* record, int recBase, WireImage& out, int wireBase, Fields fields) {
    for (const Field& f : fields) encodeOne(record, recBase + f.rec, out, wireBase + f.wire, f.conv);
}

// Record and wire advance by their own strides, as their gaps differ. A count of zero or less
// touches nothing; keeping the count within the list is the caller's part.
void decodeList(const BlockReader& in, RecordWriter& out, const List& l, int count) {
    for (int i = 0; i < count; ++i) decode(in, l.wireFirst + i * l.wireStride, out, l.recFirst + i * l.recStride, l.fields);
}

void encodeList(const void* record, WireImage& out, const List& l, int count) {
    for (int i = 0; i < count; ++i)
        encode(record, l.recFirst + i * l.recStride, out, l.wireFirst + i * l.wireStride, l.fields);
}

// With the channels of kParams1, channel 2 is read from wire offset 20 + 2 * 12 = 44 and stored at
// record offset 12 + 2 * 8 = 28.
void decodeChannel(const BlockReader& in, RecordWriter& out, const Channels& c, int i) {
    const int rec = c.recFirst + i * c.recStride;
    const int wire = c.wireFirst + i * c.wireStride;
    const std::uint16_t kind = in.u16(wire + c.kindWire);
    out.u16(rec + c.kindRec, kind);
    // Exactly one set is decoded, because in the tables here the signal and the value fields share
    // record offset 4 and the second would overwrite the first.
    decode(in, wire, out, rec, kind == kSignalKind ? c.signal : c.value);
}

void encodeChannel(const void* record, WireImage& out, const Channels& c, int i) {
    const int rec = c.recFirst + i * c.recStride;
    const int wire = c.wireFirst + i * c.wireStride;
    // The kind comes from the caller's record and decides how the bytes behind it are read, so it
    // must be set before a write. The wire fields of the other set are not touched and keep the
    // zeros that writeParams put there.
    const auto kind = fieldOf<std::uint16_t>(record, rec + c.kindRec);
    out.u16(wire + c.kindWire, kind);
    encode(record, rec, out, wire, kind == kSignalKind ? c.signal : c.value);
}

// Adapts the general range read to fixed-size items. The last position is summed in 64 bits before
// it is cut: first 2147483000 with count 1000 ends at 2147483647, which leaves 648 items to ask
// for.
std::int64_t readBatches(Handle& r, RecordWriter& record, std::int64_t headBytes, std::int32_t first,
                         std::int64_t count, const Batches& b, const BatchRequest& request) {
    RangeRead s;
    s.first = first;
    // Positions travel as 32-bit arguments: none is asked past the largest.
    s.last = std::min<std::int64_t>(std::int64_t(first) + count - 1, INT32_MAX);
    s.perRequest = b.perRequest;
    s.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(request(static_cast<std::int32_t>(next), n));
    };
    // Whole items only: 1433 bytes of two-byte samples count as 716, and the odd byte is ignored.
    s.count = [&](const BlockReader& data) { return static_cast<std::uint32_t>(data.size() / b.itemBytes); };
    s.record = record;
    s.headBytes = headBytes;
    s.itemBytes = b.itemBytes;
    // Offsets start from 0 on both sides for each reply; the writer passed in already stands at
    // the place of this batch.
    s.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        if (b.itemBytes == 1) {
            std::uint8_t chunk[kPduMaxBody];
            reply.data.bytes(0, chunk, static_cast<int>(k));
            items.bytes(0, chunk, k);
            return;
        }
        // Samples are taken one by one because u16 converts from the wire's byte order; a plain
        // copy would keep them big-endian.
        for (std::uint32_t i = 0; i < k; ++i) items.u16(2 * std::int64_t(i), reply.data.u16(static_cast<int>(2 * i)));
    };
    s.endResults = ResultSet{b.endResult};
    return static_cast<std::int64_t>(readRange(r, s).got);
}

short plainCommand(Handle& r, std::uint16_t cmd) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, cmd));
    // The block is fetched only for the check on it, since there is no data to take from the
    // reply.
    pdu.checkedBlock(0);
    return 0;
}

short stateWord(Handle& r, std::uint16_t cmd, unsigned short* state) {
    // Tested before the exchange, so a null pointer gives 2 without a request being sent.
    require(state != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, cmd));
    *state = BlockReader(pdu.checkedBlock(0)).u16(0);
    return 0;
}

namespace {
// A *length of 2000 is asked for as 716, 716 and 568 samples. Result 5 after some samples have
// arrived ends the read with those samples.
constexpr Batches kSampleBatches{716, 2, 5};
}  // namespace

// The head request fills the head; the samples follow in batches.
short readSamples(Handle& r, const SampleForm& f, std::int16_t channel, const std::int32_t* kind, std::int32_t start,
                  std::int32_t* length, void* data) {
    require(start >= 0, 5);
    // The null test must stand before the value is read. As start is checked earlier, a call with
    // both wrong gives 5.
    require(length != nullptr && *length >= 1, 2);
    require(data != nullptr, 2);
    RecordWriter record(data, f.headBytes + 2 * std::int64_t(*length));
    {
        PduBuffer pdu;
        // Without a kind the argument is still sent, as 0.
        requestOne(r, pdu, cncRequest(r, f.headCommand, widen(channel), kind != nullptr ? *kind : 0));
        const BlockReader in(pdu.checkedBlock(0));
        // The channel is stored from the argument, not from the reply; no head table writes offset
        // 0.
        record.i16(0, channel);
        if (f.byKind) decodeChannel(in, record, f.kind, 0);
        decode(in, 0, record, 0, f.head);
    }
    std::int32_t mapped = channel;
    // The head is already in the caller's record when a channel is refused here.
    if (f.sampleChannel != nullptr) require(f.sampleChannel(channel, mapped), 3);
    // *length is still the requested count at this point and is replaced only after the read
    // returns.
    const std::int64_t got = readBatches(r, record, f.headBytes, start, *length, kSampleBatches,
        [&](std::int32_t position, std::uint32_t n) {
            const auto count = static_cast<std::int32_t>(n);
            // With a kind, position and count move one argument further back, so the two forms are
            // not interchangeable.
            return kind != nullptr ? cncRequest(r, f.sampleCommand, mapped, *kind, position, count)
                                   : cncRequest(r, f.sampleCommand, mapped, position, count);
        });
    *length = static_cast<std::int32_t>(got);
    return 0;
}

}  // namespace state::wave

namespace {

using namespace state::wave;

// ---- parameter layouts ----

constexpr Field kHead1[] = {{0, 0, Conv::U16},  {2, 2, Conv::Letter}, {3, 3, Conv::U8},
                            {4, 4, Conv::Low16}, {6, 8, Conv::Low16}, {8, 12, Conv::Low16}};
// Same wire fields as kHead1, but the last two take 32 bits in the record, at 8 and 12 instead of
// 6 and 8.
constexpr Field kHead2[] = {{0, 0, Conv::U16},  {2, 2, Conv::Letter}, {3, 3, Conv::U8},
                            {4, 4, Conv::Low16}, {8, 8, Conv::Wide},  {12, 12, Conv::Wide}};
// Wire bytes 2 and 3 have no field here, so a write sends them as zero.
constexpr Field kHead3[] = {{0, 0, Conv::U16},   {2, 4, Conv::U16},   {4, 6, Conv::Letter}, {5, 7, Conv::U8},
                            {6, 8, Conv::Low16}, {8, 12, Conv::U16},  {10, 14, Conv::U16},  {12, 16, Conv::U16},
                            {14, 18, Conv::U16}, {16, 20, Conv::U32}, {20, 24, Conv::U32},  {24, 28, Conv::U16},
                            {26, 30, Conv::U16}};
// Channels of commands 128/129: {kind, code, bit, address, value}.
constexpr Field kSignal12[] = {{4, 2, Conv::Letter}, {5, 3, Conv::U8}, {6, 4, Conv::Low16}};
// Shares record offset 4 with the signal fields but has its own place on the wire, at 8.
constexpr Field kValue12[] = {{4, 8, Conv::U32}};
// Channels of commands 552/553: {path, kind, code, bit, 0, address, value}.
constexpr Field kSignal16[] = {{4, 0, Conv::U16}, {6, 4, Conv::Letter}, {7, 5, Conv::U8}, {8, 8, Conv::Low16}};
constexpr Field kValue16[] = {{4, 12, Conv::U32}};

struct ParamLayout {
    std::uint16_t readCommand, writeCommand;
    int recordSize, wireSize;
    Fields head;
    int countAt;  // the wire's channel count
    int capacity;
    Channels channels;
};

// The wire size bounds the channels: (164 - 20) / 12 leaves room for 12. With a larger capacity
// WireImage would drop the fields past the end without an error.
constexpr ParamLayout kParams1{128, 129, sizeof(WaveParams), 164, kHead1, 16, TELMA_WAVE_CHANNELS,
                               {0, 0, kSignal12, kValue12, 12, 8, 20, 12}};
// Commands and wire offsets equal those of kParams1; only the record's head and channel spacing
// differ.
constexpr ParamLayout kParams2{128, 129, sizeof(WaveParams2), 164, kHead2, 16, TELMA_WAVE_CHANNELS,
                               {0, 0, kSignal12, kValue12, 16, 12, 20, 12}};
// The kind is the second word of a wire channel, behind the path: for channel 1 it lies at 36 + 16
// + 2 = 54.
constexpr ParamLayout kParams3{552, 553, sizeof(WaveParams3), 676, kHead3, 32, TELMA_WAVE_CHANNELS3,
                               {0, 2, kSignal16, kValue16, 28, 12, 36, 16}};

// The channels the reply names, cut at the record's capacity.
short readParams(Handle& r, const ParamLayout& l, void* record) {
    require(record != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, l.readCommand));
    const BlockReader in(pdu.checkedBlock(0));
    RecordWriter out(record, l.recordSize);
    decode(in, 0, out, 0, l.head);
    // The smaller value is taken while still unsigned. A count of 0xFFFFFFFF gives the capacity,
    // where a signed comparison would see -1 and read no channel.
    const int count = static_cast<int>(std::min<std::uint32_t>(in.u32(l.countAt), static_cast<std::uint32_t>(l.capacity)));
    for (int i = 0; i < count; ++i) decodeChannel(in, out, l.channels, i);
    return 0;
}

// Always the full set of channels.
short writeParams(Handle& r, const ParamLayout& l, const void* record) {
    require(record != nullptr, 2);
    RequestBlock block = cncRequest(r, l.writeCommand);
    // The encoders skip gaps and the unused field set, so the block must be cleared first or those
    // bytes would go out with old content.
    std::memset(block.data(), 0, static_cast<std::size_t>(l.wireSize));
    WireImage wire(block.data(), l.wireSize);
    encode(record, 0, wire, 0, l.head);
    // The count does not come from the caller: channels the caller does not use must still hold a
    // meaningful kind.
    wire.u32(l.countAt, static_cast<std::uint32_t>(l.capacity));
    for (int i = 0; i < l.capacity; ++i) encodeChannel(record, wire, l.channels, i);
    // The image was written straight into the block's storage, so its length has to be declared
    // before the block is sent.
    block.addData(l.wireSize);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

// The first layout is not spoken by controllers of the old class-2 layout.
const ByGeneration<bool> kFirstLayout{.standard = true, .class2 = false, .hasClass2 = true};

// ---- sample reads ----

// The head of WaveData from command 133.
constexpr Field kDataHead[] = {{8, 16, Conv::Year},      {9, 18, Conv::ByteOf16},  {10, 20, Conv::ByteOf16},
                               {11, 22, Conv::ByteOf16}, {12, 24, Conv::ByteOf16}, {13, 26, Conv::ByteOf16},
                               {14, 12, Conv::Low16}};
constexpr Field kDataSignal[] = {{4, 2, Conv::Letter}, {5, 3, Conv::U8}, {6, 4, Conv::Low16}};
// Only 16 bits are stored, unlike the parameter channels, so record bytes 6 and 7 stay unwritten
// for a value channel.
constexpr Field kDataValue[] = {{4, 8, Conv::Low16}};
// The head of WaveData3 from command 554.
constexpr Field kData3Head[] = {{12, 24, Conv::Year},     {13, 26, Conv::ByteOf16}, {14, 28, Conv::ByteOf16},
                                {15, 30, Conv::ByteOf16}, {16, 32, Conv::ByteOf16}, {17, 34, Conv::ByteOf16},
                                {18, 16, Conv::Low16}};
constexpr Field kData3Signal[] = {{4, 4, Conv::U16}, {6, 6, Conv::Letter}, {7, 7, Conv::U8}, {8, 8, Conv::Low16}};
constexpr Field kData3Value[] = {{4, 12, Conv::Low16}};

// Channels 0 to 3 read as 128 to 131, channels 8 to 40 as 64 to 96.
bool mappedChannel(std::int16_t channel, std::int32_t& mapped) {
    // Channels 4 to 7, negative ones and those above 40 leave mapped unchanged and give false,
    // which readSamples reports as 3.
    if (channel >= 0 && channel <= 3) mapped = channel + 128;
    else if (channel >= 8 && channel <= 40) mapped = channel + 56;
    else return false;
    return true;
}

// The last head field ends at 14 + 2 = 16, where the samples begin. The zero offsets and strides
// place the one channel at the start of record and reply.
constexpr SampleForm kSamples1{133, 134, 16, kDataHead, true, {2, 0, kDataSignal, kDataValue, 0, 0, 0, 0}, nullptr};
constexpr SampleForm kSamples3{554, 555, 20, kData3Head, true, {2, 0, kData3Signal, kData3Value, 0, 0, 0, 0},
                               mappedChannel};

}  // namespace

short body::cnc_rdwaveprm(Handle& r, WaveParams* rec) {
    // Checked before the record, so an unsupported controller gives 1 even for a null pointer.
    require(kFirstLayout.pick(r), 1);
    return readParams(r, kParams1, rec);
}

short body::cnc_wrwaveprm(Handle& r, const WaveParams* rec) {
    require(kFirstLayout.pick(r), 1);
    return writeParams(r, kParams1, rec);
}

short body::cnc_rdwaveprm2(Handle& r, WaveParams2* rec) { return readParams(r, kParams2, rec); }
short body::cnc_wrwaveprm2(Handle& r, const WaveParams2* rec) { return writeParams(r, kParams2, rec); }
short body::cnc_rdwaveprm3(Handle& r, WaveParams3* rec) { return readParams(r, kParams3, rec); }
short body::cnc_wrwaveprm3(Handle& r, const WaveParams3* rec) { return writeParams(r, kParams3, rec); }

short body::cnc_wavestart(Handle& r) { return plainCommand(r, 130); }
short body::cnc_wavestop(Handle& r) { return plainCommand(r, 131); }
short body::cnc_wavestat(Handle& r, unsigned short* state) { return stateWord(r, 132, state); }

// Their error lines show the sample length by its value.
short body::cnc_rdwavedata(unsigned short h, short channel, short kind, int32_t start, int32_t* length,
                           WaveData* data) {
    return apiFrame("cnc_rdwavedata", h, [&](Handle& r) {
        // The address of this local is used inside the sample requests, which have finished by the
        // time readSamples returns.
        const std::int32_t k = widen(kind);
        return readSamples(r, kSamples1, channel, &k, start, length, data);
    }, channel, kind, start, LengthShown{length}, data);
}

short body::cnc_rdwavedata3(unsigned short h, short channel, int32_t start, int32_t* length, WaveData3* data) {
    return apiFrame("cnc_rdwavedata3", h, [&](Handle& r) {
        // The null kind selects the requests in which the position follows the channel directly.
        return readSamples(r, kSamples3, channel, nullptr, start, length, data);
    }, channel, start, LengthShown{length}, data);
}
