// The waveform records as data: each record field names its offset in the caller's record, its
// offset on the wire and how it converts, so one decoder and one encoder serve every layout of
// the waveform, remote waveform and saved-signal functions. The sample and byte reads of those
// functions share one batched reader.
#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>

#include "core/frame.h"
#include "core/reader.h"
#include "core/record_writer.h"
#include "telma.h"

namespace state::wave {

enum class Conv : std::uint8_t {
    U8,        // byte as it stands
    U16,       // 16-bit word
    U32,       // 32-bit word
    Letter,    // PMC signal letter in the record, its code on the wire
    Low16,     // 16-bit field in a 32-bit wire word: sent sign-extended, read as the low 16 bits
    Low8,      // 8-bit field in a 32-bit wire word, the same rule
    Wide,      // 32-bit field sent whole, read back as the wire's low 16 bits sign-extended
    Eighth,    // 16-bit field in units of 8 on the wire: sent shifted right by 3 (arithmetic),
               // read as the low 16 bits of the wire word times 8
    ByteOf16,  // 8-bit field read from the low byte of a 16-bit wire word
    Year,      // 8-bit field read from a 16-bit wire year, modulo 100
};

struct Field {
    std::int16_t rec;
    std::int16_t wire;
    Conv conv;
};
using Fields = std::span<const Field>;

// PMC signal letters: X G Y F M N are codes 1 to 6 (either case); NUL is 0, any other 0xFF.
std::uint8_t waveAddressCode(char letter);
// The upper-case letter of codes 1 to 6, NUL for any other.
char waveAddressLetter(std::uint8_t code);

// The wire image of a request being built; writes past its size are dropped.
class WireImage {
public:
    WireImage(std::uint8_t* bytes, int size) : p_(bytes), n_(size) {}
    void u8(int off, std::uint8_t v) { if (off >= 0 && off + 1 <= n_) p_[off] = v; }
    void u16(int off, std::uint16_t v) { if (off >= 0 && off + 2 <= n_) core::putBe16(p_ + off, v); }
    void u32(int off, std::uint32_t v) { if (off >= 0 && off + 4 <= n_) core::putBe32(p_ + off, v); }
private:
    std::uint8_t* p_;
    int n_;
};

// Fields of the wire at wireBase into the record at recBase, and back. `record` of encode is
// the caller's record, at least as long as the layout the fields describe.
void decode(const core::BlockReader& in, int wireBase, core::RecordWriter& out, int recBase, Fields fields);
void encode(const void* record, int recBase, WireImage& out, int wireBase, Fields fields);

// A list of records on the wire: the fields of each, the first record's offsets and the steps.
struct List {
    Fields fields;
    int recFirst, recStride, wireFirst, wireStride;
};
void decodeList(const core::BlockReader& in, core::RecordWriter& out, const List& l, int count);
void encodeList(const void* record, WireImage& out, const List& l, int count);

// Channels whose kind is the signal kind carry the signal fields, the others the value field.
struct Channels {
    int kindRec, kindWire;
    Fields signal;
    Fields value;
    int recFirst, recStride, wireFirst, wireStride;
};
constexpr std::uint16_t kSignalKind = TELMA_WAVE_SIGNAL_KIND;
void decodeChannel(const core::BlockReader& in, core::RecordWriter& out, const Channels& c, int i);
void encodeChannel(const void* record, WireImage& out, const Channels& c, int i);

// The reads of samples (u16 each) or bytes in batches: items first .. first + count - 1, at most
// perRequest a batch, stored behind the record's head. endResult after items arrived ends the
// read; a short batch ends it. Returns the items stored.
using BatchRequest = std::function<core::RequestBlock(std::int32_t position, std::uint32_t n)>;
struct Batches {
    std::uint32_t perRequest;
    int itemBytes;  // 2: big-endian samples, 1: bytes as they stand
    std::int16_t endResult;
};
std::int64_t readBatches(core::Handle& r, core::RecordWriter& record, std::int64_t headBytes, std::int32_t first,
                         std::int64_t count, const Batches& b, const BatchRequest& request);

// One request without arguments whose reply carries nothing (start, stop).
short plainCommand(core::Handle& r, std::uint16_t cmd);
// One request without arguments; the state is the reply's first word.
short stateWord(core::Handle& r, std::uint16_t cmd, unsigned short* state);

// A recorded channel: a head request (channel and, for some, the kind) whose reply fills the
// head of the caller's record, then the samples behind the head in batches of at most 716.
struct SampleForm {
    std::uint16_t headCommand, sampleCommand;
    std::int64_t headBytes;
    Fields head;
    bool byKind;    // the head's kind chooses between its signal and value fields
    Channels kind;  // ... described as one channel at offset 0
    // The channel the sample requests name (none: the channel itself); false refuses the
    // channel with 3, after the head exchange.
    bool (*sampleChannel)(std::int16_t channel, std::int32_t& mapped);
};
// start below 0 is 5, length below 1 is 2; the record holds the head and *length samples.
// kind, when given, travels in both requests behind the channel. *length becomes the count read.
short readSamples(core::Handle& r, const SampleForm& f, std::int16_t channel, const std::int32_t* kind,
                  std::int32_t start, std::int32_t* length, void* data);

// An in/out count that error lines show by its value.
struct LengthShown {
    const std::int32_t* p;
};
inline void logArg(std::ostream& os, const LengthShown& l) {
    if (l.p == nullptr) core::logArg(os, l.p);
    else os << *l.p;
}

}  // namespace state::wave
