// Single-purpose NC data requests: cross-check and safety status, flow monitor and MCC test
// status, centre and enable information, ecam data, work-setting error data, command 397
// and the servo bus (svlk) requests.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "ncdata/ncdata.h"

using namespace core;

namespace ncdata {

namespace {

// For requests whose reply carries nothing the caller needs. It has no return value but 0, so a
// failure can leave it only as an exception; checkedBlock is called for its check and its result
// is dropped.
std::int16_t sendOnly(Handle& r, const RequestBlock& blk) {
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    pdu.checkedBlock(0);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Cross-check alarm.

// A 715 entry {flag byte, area letter, number, two bytes not read}. The number comes as the
// controller's own four bytes, without byte-order conversion; texts are bounded to the field.
void crossEntry(const BlockReader& b, int off, TelmaCrossChkEntry& e) {
    // Bit 0 goes to flag[0] and so on upwards: 0x05 sets flag[0] and flag[2].
    const std::uint8_t flags = b.u8(off);
    for (int i = 0; i < 8; ++i) e.flag[i] = (flags >> i) & 1;
    const char letter = static_cast<char>(b.u8(off + 1));
    std::uint32_t number = 0;
    b.bytes(off + 2, &number, 4);
    char text[sizeof e.address] = {};
    // Letter X with number 12 becomes X0012. Numbers of five digits or more would break the
    // five-character width, so asterisks fill it instead.
    if (number <= 9999) std::snprintf(text, sizeof text, "%c%04u", letter, static_cast<unsigned>(number));
    else std::snprintf(text, sizeof text, "%s", "*****");
    // Copies the whole zero-initialised buffer, so no old characters remain in the field behind a
    // shorter text.
    std::memcpy(e.address, text, sizeof e.address);
}

// ---------------------------------------------------------------------------------------
// Safety status: the count the controller holds (command 164), then the data.

void checkKindSelector(short kind, short selector, short kindMost, std::int16_t kindCode, bool kind4Too) {
    // The error code for a bad kind is the caller's choice, because the two safety requests report
    // it differently; a bad selector gives 4 in both.
    require(kind >= 1 && kind <= kindMost, kindCode);
    require(selector >= 1 && selector <= 2, 4);
    // Selector 2 goes with kind 1, and with kind 4 where the caller allows it; kind 2 with
    // selector 2 is refused.
    require(selector != 2 || kind == 1 || (kind4Too && kind == 4), 4);
}

std::int16_t safetyCount(Handle& r, short selector, short wanted) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 164, selector == 1 ? 2 : 1));
    // The held count is an unsigned 16-bit value and is compared as int. The result never exceeds
    // wanted, so it fits the return type, and a negative wanted gives 0.
    const int held = BlockReader(pdu.checkedBlock(0)).u16(0);
    return static_cast<std::int16_t>(std::max(0, std::min<int>(wanted, held)));
}

// ---------------------------------------------------------------------------------------
// Servo bus lists: a 32-bit big-endian entry count, then the entries; the fields an entry
// carries are copied into the caller's record as they came.

struct Span { std::uint8_t off, len; };
// Describes one list so that readSvlk can serve four commands. A reply holds 4 bytes of count plus
// perRequest entries of size bytes, at most 1432 bytes in the tables below, so a change to size
// means working out perRequest again.
struct SvlkList {
    std::uint16_t command;
    int size;                // of a wire entry and of a caller's record
    std::uint32_t perRequest;
    bool selector;           // a first argument before the number (amp, plsmod)
    // Bytes outside these spans are not copied, and the caller's record keeps what it had there.
    // The first nFields elements are in use.
    Span fields[8];
    int nFields;
    int textAt;              // a text field of 8 bytes that must end within itself; -1 none
};
// Bytes 20 to 27 belong to no span. textAt names the same 8 bytes as the span {28, 8}, so the
// terminator set in the local entry reaches the caller.
constexpr SvlkList kSvlkAmp{417, 42, 34, true, {{0, 2}, {2, 2}, {4, 8}, {12, 8}, {28, 8}, {36, 2}, {38, 4}}, 7, 28};
constexpr SvlkList kSvlkPlsmod{418, 60, 23, true, {{0, 2}, {2, 2}, {4, 8}, {12, 8}, {20, 8}, {28, 32}}, 6, -1};
// Bytes 2, 3, 30 and 31 of an entry are left out.
constexpr SvlkList kSvlkAxis{420, 32, 44, false, {{0, 2}, {4, 4}, {8, 8}, {16, 14}}, 4, -1};
constexpr SvlkList kSvlkMainte{422, 58, 24, false, {{0, 2}, {4, 4}, {8, 8}, {16, 8}, {24, 8}, {32, 8}, {40, 8}, {48, 10}}, 8, -1};

std::int16_t readSvlk(Handle& r, const SvlkList& t, std::int32_t selector, std::int16_t first, short* count,
                      void* records) {
    require(count != nullptr, 2);
    // The wanted number is taken before any request goes out. The caller's count is replaced only
    // after readRange returns, so an exception leaves it as it was.
    const std::int16_t want = *count;
    require(want >= 1, 2);
    require(records != nullptr, 2);
    RangeRead spec;
    spec.first = first;
    spec.last = std::int64_t(first) + want - 1;
    spec.perRequest = t.perRequest;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        // Lists with a selector send it before the start number and the batch size; for the others
        // the selector argument is ignored.
        const auto k = static_cast<std::int32_t>(n), at = static_cast<std::int32_t>(next);
        pdu.appendBlock(t.selector ? cncRequest(r, t.command, selector, at, k) : cncRequest(r, t.command, at, k));
    };
    spec.count = [&](const BlockReader& b) {
        // The announced count is trusted only as far as whole entries are there: an amp reply of
        // 130 bytes carries (130 - 4) / 42 = 3 entries, even if it announces 10.
        const std::uint32_t whole = b.size() >= 4 ? static_cast<std::uint32_t>((b.size() - 4) / t.size) : 0;
        return std::min(b.u32(0), whole);
    };
    spec.record = RecordWriter(records, std::int64_t(t.size) * want);
    spec.itemBytes = t.size;
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
        // Must hold the largest entry of the tables, now 60 bytes; a list with entries above 64
        // bytes needs a bigger buffer.
        std::uint8_t entry[64];
        for (std::uint32_t i = 0; i < k; ++i) {
            reply.data.bytes(4 + t.size * static_cast<int>(i), entry, t.size);
            // A text that fills its 8 bytes without a zero loses its last character to the
            // terminator.
            if (t.textAt >= 0 && std::memchr(entry + t.textAt, 0, 8) == nullptr) entry[t.textAt + 7] = 0;
            const std::int64_t at = std::int64_t(t.size) * i;
            // Copies span by span at unchanged offsets, which works because a wire entry and a
            // caller's record have the same size and layout.
            for (int f = 0; f < t.nFields; ++f) out.bytes(at + t.fields[f].off, entry + t.fields[f].off, t.fields[f].len);
        }
    };
    const RangeResult res = readRange(r, spec);
    *count = static_cast<short>(res.got);
    return 0;
}

}  // namespace

}  // namespace ncdata

using namespace ncdata;

// Both 715 requests in one PDU; the second reply's entries go to the record's last two
// places in reverse order.
short body::cnc_get_crosschk_alarm(Handle& r, TelmaCrossChkAlarm* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    pdu.init();
    pdu.appendBlock(cncRequest(r, 715, 1));
    pdu.appendBlock(cncRequest(r, 715, 9));
    r.transact(pdu, kTypeRequest);
    // Replies are taken in the order the requests were appended: block 0 answers argument 1, block
    // 1 answers argument 9.
    const BlockReader first(pdu.checkedBlock(0));
    const BlockReader second(pdu.checkedBlock(1));
    const std::uint8_t a = first.u8(0), b = second.u8(0);
    rec->state = a;
    // With a zero first byte, value and the first two entries keep what the caller had in them.
    if (a != 0) {
        rec->value = first.u8(1);
        crossEntry(first, 2, rec->entry[0]);
        crossEntry(first, 10, rec->entry[1]);
    }
    // Combines the two leading bytes: (1, 0) gives 2, (0, 1) gives 3 and (1, 1) gives 1. Other
    // pairs leave state equal to the first byte, so (0, 0) stays 0.
    if (a == 1 && b == 0) rec->state = 2;
    else if (a == 0 && b == 1) rec->state = 3;
    else if (a == 1 && b == 1) rec->state = 1;
    // State 2 skips this step, and the last two entries then stay untouched.
    if (rec->state == 1 || rec->state == 3) {
        crossEntry(second, 10, rec->entry[2]);
        crossEntry(second, 2, rec->entry[3]);
    }
    return 0;
}

short body::cnc_get_flowmonitor(Handle& r, short selector, short* count, TelmaFlowMonitor* recs) {
    require(selector <= 4, 4);
    require(count != nullptr, 2);
    const short want = *count;
    require(want >= 1 && want <= TELMA_FLOW_MONITOR_MOST, 2);
    require(recs != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 714, selector, want));
    BlockReader b(pdu.checkedBlock(0));
    // Whole 8-byte pairs only, and no more than the caller has room for, whatever the reply's
    // length. The caller's count then becomes the number stored.
    const int n = std::min<int>(b.size() / 8, want);
    for (int i = 0; i < n; ++i) {
        recs[i].word[0] = b.i32(8 * i);
        recs[i].word[1] = b.i32(8 * i + 4);
    }
    *count = static_cast<short>(n);
    return 0;
}

// Each 20-byte entry goes to the array its slot points to; entries past the record's slots
// and slots without an array are skipped.
short body::cnc_get_mccteststs(Handle& r, short* value, TelmaMccTestSts* rec) {
    require(value != nullptr && rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 713, *value));
    BlockReader b(pdu.checkedBlock(0));
    rec->status = b.i32(0);
    // The reply is a 4-byte status followed by 20-byte entries, so 64 bytes carry 3 of them.
    const int entries = std::min(b.size() >= 4 ? (b.size() - 4) / 20 : 0, TELMA_MCC_TEST_SLOTS);
    for (int i = 0; i < entries; ++i) {
        // The caller provides these arrays through the record, and each one given needs room for
        // five values.
        std::int32_t* out = rec->slot[i].u.values;
        if (out == nullptr) continue;
        for (int j = 0; j < 5; ++j) out[j] = b.i32(4 + 20 * i + 4 * j);
    }
    return 0;
}

short body::cnc_get_safetysts(Handle& r, short kind, short selector, short* count, TelmaSafetySts* recs) {
    checkKindSelector(kind, selector, 3, 4, false);
    require(count != nullptr && recs != nullptr, 2);
    // The held count is fetched first because command 716 carries the number of entries. It also
    // keeps n within the caller's array.
    const std::int16_t n = safetyCount(r, selector, *count);
    PduBuffer pdu;
    pdu.init();
    // The integers and the doubles come from two commands sent in one PDU. Entry i is put together
    // from both replies, 4 bytes from the first and 16 from the second.
    pdu.appendBlock(cncRequest(r, selector == 1 ? 137 : 138));
    pdu.appendBlock(cncRequest(r, 716, kind, selector, n));
    r.transact(pdu, kTypeRequest);
    const BlockReader values(pdu.checkedBlock(0));
    const BlockReader reals(pdu.checkedBlock(1));
    for (int i = 0; i < n; ++i) {
        recs[i].value = values.i32(4 * i);
        recs[i].reserved = 0;
        recs[i].data[0] = reals.f64(16 * i);
        recs[i].data[1] = reals.f64(16 * i + 8);
    }
    *count = n;
    return 0;
}

short body::cnc_get_safetysts2(Handle& r, short kind, short selector, short* count, TelmaSafetySts2* recs) {
    // Differs from cnc_get_safetysts in accepting kind 4, also with selector 2, and in reporting a
    // bad kind as 3.
    checkKindSelector(kind, selector, 4, 3, true);
    require(count != nullptr, 2);
    // A count below 1 is refused here, whereas cnc_get_safetysts lets it through and ends up with
    // 0 entries.
    require(*count >= 1, 2);
    require(recs != nullptr, 2);
    const std::int16_t n = safetyCount(r, selector, *count);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 717, kind, selector, n));
    const BlockReader b(pdu.checkedBlock(0));
    for (int i = 0; i < n; ++i) {
        // An entry is 24 bytes: two doubles, two 16-bit words and four bytes that are copied
        // without byte-order conversion.
        recs[i].data[0] = b.f64(24 * i);
        recs[i].data[1] = b.f64(24 * i + 8);
        recs[i].word[0] = b.i16(24 * i + 16);
        recs[i].word[1] = b.i16(24 * i + 18);
        b.bytes(24 * i + 20, recs[i].raw, 4);
    }
    *count = n;
    return 0;
}

short body::cnc_rdcenter(Handle& r, double* w0, double* w1, long* w2, long* w3, double* w4, double* w5) {
    // The six results are written without further tests, so a single null pointer refuses the call
    // before anything is sent.
    require(w0 && w1 && w2 && w3 && w4 && w5, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 403));
    // Words 0, 1, 4 and 5 are read as unsigned before they become doubles, so a set top bit gives
    // a large positive value. Words 2 and 3 are signed.
    BlockReader b(pdu.checkedBlock(0));
    *w0 = static_cast<double>(b.u32(0));
    *w1 = static_cast<double>(b.u32(4));
    putLong(w2, b.i32(8));
    putLong(w3, b.i32(12));
    *w4 = static_cast<double>(b.u32(16));
    *w5 = static_cast<double>(b.u32(20));
    return 0;
}

namespace {
// Common body of the two enable requests, which differ in the command number.
std::int16_t readByte(Handle& r, std::uint16_t command, unsigned char* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, command));
    *out = BlockReader(pdu.checkedBlock(0)).u8(0);
    return 0;
}
}  // namespace

short body::cnc_rdcenblinfo(Handle& r, unsigned char* out) { return readByte(r, 399, out); }
short body::cnc_rdenblinfo(Handle& r, unsigned char* out) { return readByte(r, 398, out); }

short body::cnc_rdwexly(Handle& r, TelmaWexly* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 397));
    BlockReader b(pdu.checkedBlock(0));
    // The first four bytes are taken singly; twelve 32-bit values follow from offset 4, for 52
    // bytes in total.
    b.bytes(0, rec->byte, 4);
    for (int i = 0; i < 12; ++i) rec->word[i] = b.i32(4 + 4 * i);
    return 0;
}

// ecam data: 32-bit values in batches, the caller's count bounding the array.
short body::cnc_rdecamdatar(Handle& r, long start, long* count, int32_t* values) {
    require(count != nullptr, 2);
    const std::int32_t first = low32(start), want = low32(*count);
    require(want >= 1, 2);
    require(values != nullptr, 2);
    RangeRead spec;
    spec.first = first;
    spec.last = std::int64_t(first) + want - 1;
    // 358 values of 4 bytes make 1432 bytes of reply data.
    spec.perRequest = 358;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(cncRequest(r, 724, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n)));
    };
    spec.count = [](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / 4); };
    spec.record = RecordWriter(values, 4 * std::int64_t(want));
    spec.itemBytes = 4;
    spec.store = [](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
        // Offsets start at 0 in each batch, on the reply side and on the writer side alike.
        for (std::uint32_t i = 0; i < k; ++i) out.i32(4 * i, reply.data.i32(4 * static_cast<int>(i)));
    };
    const RangeResult res = readRange(r, spec);
    putLong(count, static_cast<std::int32_t>(res.got));
    return 0;
}

// The reply's first word counts the values taken (never more than sent); fewer ends it.
short body::cnc_wrecamdatar(Handle& r, long start, long* count, const int32_t* values) {
    require(count != nullptr, 2);
    const std::int32_t first = low32(start), want = low32(*count);
    require(want >= 1, 2);
    require(values != nullptr, 2);
    RangeWrite spec;
    spec.first = first;
    spec.last = std::int64_t(first) + want - 1;
    // 355 values make 1420 bytes of request data, a little less than the reader's batch.
    spec.perRequest = 355;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        RequestBlock blk = cncRequest(r, 725, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n));
        // done is the number of values dealt with by earlier batches, so each batch continues in
        // the caller's array where the last one stopped.
        for (std::uint32_t i = 0; i < n; ++i) putBe32(blk.data() + 4 * i, static_cast<std::uint32_t>(values[done + i]));
        blk.addData(static_cast<int>(4 * n));
        pdu.appendBlock(blk);
    };
    spec.accepted = [](const BlockReader& b, std::uint32_t) { return b.u32(0); };
    const RangeResult res = writeRange(r, spec);
    // The caller learns how many values were accepted, and a result below the requested count is
    // not reported as an error.
    putLong(count, static_cast<std::int32_t>(res.got));
    return 0;
}

namespace {
// Fifteen 4-byte words and 64 entries of 8 bytes: 60 + 512.
constexpr int kWsetBytes = 572;
}

short body::cnc_rdwseterror(Handle& r, short a1, short a2, short a3, TelmaWsetError* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 636, a1, a2, a3));
    BlockReader b(pdu.checkedBlock(0));
    // The reply's size is not tested because the bounded reader gives 0 for bytes past the data,
    // so a short reply fills the rest of the record with zeros.
    for (int i = 0; i < 15; ++i) rec->word[i] = b.i32(4 * i);
    for (int i = 0; i < 64; ++i) {
        // Entries follow the 60 bytes of words; the last one starts at 564 and ends at 572.
        rec->entry[i].value = b.i32(60 + 8 * i);
        rec->entry[i].word1 = b.i16(64 + 8 * i);
        rec->entry[i].word2 = b.i16(66 + 8 * i);
    }
    return 0;
}

short body::cnc_wrwseterror(Handle& r, short a1, short a2, short a3, const TelmaWsetError* rec) {
    require(rec != nullptr, 2);
    RequestBlock blk = cncRequest(r, 637, a1, a2, a3);
    std::uint8_t* d = blk.data();
    // Mirrors the layout of cnc_rdwseterror, so a record that was read can be changed and sent
    // back. The offsets of the two functions must change together, along with kWsetBytes.
    for (int i = 0; i < 15; ++i) putBe32(d + 4 * i, static_cast<std::uint32_t>(rec->word[i]));
    for (int i = 0; i < 64; ++i) {
        putBe32(d + 60 + 8 * i, static_cast<std::uint32_t>(rec->entry[i].value));
        putBe16(d + 64 + 8 * i, static_cast<std::uint16_t>(rec->entry[i].word1));
        putBe16(d + 66 + 8 * i, static_cast<std::uint16_t>(rec->entry[i].word2));
    }
    blk.addData(kWsetBytes);
    return sendOnly(r, blk);
}

// Servo bus.

short body::cnc_svlk_autoset(Handle& r, short selector) {
    require(selector == 0 || selector == 1, 4);
    return sendOnly(r, cncRequest(r, 424, selector));
}

short body::cnc_svlk_reset(Handle& r, short selector) {
    require(selector == 0 || selector == 1, 4);
    return sendOnly(r, cncRequest(r, 425, selector));
}

short body::cnc_rdsvlk_amp(Handle& r, short first, short second, short* count, TelmaSvlkAmp* recs) {
    require(first >= 1, 4);
    require(second >= 1, 3);
    // first becomes the selector argument and second the number the range starts from, so batches
    // advance along second.
    return readSvlk(r, kSvlkAmp, first, second, count, recs);
}

short body::cnc_rdsvlk_plsmod(Handle& r, short first, short second, short* count, TelmaSvlkPlsmod* recs) {
    require(first >= 1, 4);
    require(second >= 1, 3);
    return readSvlk(r, kSvlkPlsmod, first, second, count, recs);
}

short body::cnc_rdsvlk_axis(Handle& r, short first, short* count, TelmaSvlkAxis* recs) {
    require(first >= 1, 3);
    // The 0 fills the selector parameter, which this list does not send.
    return readSvlk(r, kSvlkAxis, 0, first, count, recs);
}

short body::cnc_rdsvlk_mainte(Handle& r, short first, short* count, TelmaSvlkMainte* recs) {
    require(first >= 1, 3);
    return readSvlk(r, kSvlkMainte, 0, first, count, recs);
}

// The count is kept as it came; the pairs it announces are bounded by its big-endian value,
// by the record's eight and by what the reply carries.
short body::cnc_rdsvlk_info(Handle& r, TelmaSvlkInfo* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 423));
    BlockReader b(pdu.checkedBlock(0));
    b.bytes(0, &rec->count, 2);
    // The two halves of a pair lie apart: eight first halves from offset 2, eight second halves
    // from 18. A pair is complete once its second half is there, so 24 bytes carry (24 - 18) / 2 =
    // 3. Below 20 bytes there is none, and the test keeps the result from going negative.
    const int carried = b.size() >= 20 ? (b.size() - 18) / 2 : 0;
    const int n = std::min({static_cast<int>(b.u16(0)), 8, carried});
    for (int i = 0; i < n; ++i) {
        b.bytes(2 + 2 * i, &rec->pair[i][0], 2);
        b.bytes(18 + 2 * i, &rec->pair[i][1], 2);
    }
    return 0;
}

// The records go out as the readers keep them: fields as the controller sent them.
short body::cnc_wrsvlk_axis(Handle& r, short first, short selector, short count, const TelmaSvlkAxis* recs) {
    require(first >= 1, 3);
    require(selector == 0 || selector == 1, 4);
    require(count >= 1, 2);
    require(recs != nullptr, 2);
    // Records are sent whole, including the bytes that readSvlk does not fill, so the struct's
    // size and layout are the wire format itself.
    constexpr int kSize = static_cast<int>(sizeof(TelmaSvlkAxis));
    RangeWrite spec;
    spec.first = first;
    spec.last = std::int64_t(first) + count - 1;
    spec.perRequest = 44;
    spec.endResults = {};
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        RequestBlock blk = cncRequest(r, 421, static_cast<std::int32_t>(next), selector, static_cast<std::int32_t>(n));
        // recs + done moves by whole records. No byte order is changed, which suits records filled
        // by cnc_rdsvlk_axis but means that fields set by hand must already be in wire order.
        std::memcpy(blk.data(), recs + done, static_cast<std::size_t>(kSize) * n);
        blk.addData(static_cast<int>(kSize * n));
        pdu.appendBlock(blk);
    };
    writeRange(r, spec);
    return 0;
}

// One request block: the count is bounded by what one block carries.
short body::cnc_wrsvlk_axis_num(Handle& r, short first, short second, short count, const short* values) {
    require(first >= 1, 4);
    require(second >= 1, 3);
    // 710 values of 2 bytes make 1420 bytes, as much data as a full batch of cnc_wrecamdatar.
    require(count >= 1 && count <= 710, 2);
    require(values != nullptr, 2);
    RequestBlock blk = cncRequest(r, 417, first, second, count);
    // Unlike the axis records, these are host numbers and are converted to big-endian here.
    for (int i = 0; i < count; ++i) putBe16(blk.data() + 2 * i, static_cast<std::uint16_t>(values[i]));
    blk.addData(2 * count);
    return sendOnly(r, blk);
}
