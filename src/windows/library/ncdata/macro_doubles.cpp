// Macro variables as network-order doubles: the custom and P-code readers and writers (two
// shared workers), the read with a 32-byte field per value, the number of a named variable,
// and the real-time macro variables.
#include <algorithm>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/wire_real.h"
#include "ncdata/ncdata.h"

using namespace core;

namespace ncdata {

namespace {

// A reply of 1432 bytes holds exactly 179 doubles.
constexpr std::uint32_t kReadDoubles = 1432 / 8;    // 179
// The division rounds down: 177 doubles fill 1416 of the 1420 bytes.
constexpr std::uint32_t kWriteDoubles = 1420 / 8;   // 177
// Each value costs 40 bytes in the reply, 8 for the double and 32 for its field, so 35 of them
// take 1400.
constexpr std::uint32_t kFieldBatch = 1432 / 40;    // 35
constexpr int kFieldBytes = 32;
// The terminator is included, which leaves 63 characters for the name.
constexpr int kNameRoom = 64;

// One family of double-valued variables: its commands and rules.
struct DoubleForm {
    std::uint16_t read, write;
    bool pcode;      // the P-code blocks (else the custom ones) clip a range
    bool clipped;    // the range is clipped to the block of its first number
    bool kinded;     // the requests carry the caller's kind (0 .. 2)
    bool zeroFails;  // a count of 0 fails with 2 (else it returns 0 with count 0)
};
// The read and write command numbers also serve as selectors: the two inter_ functions compare
// theirs with those of kPcode to choose the form.
constexpr DoubleForm kCustom{167, 168, false, true, true, true};
constexpr DoubleForm kPcode{169, 170, true, true, true, true};
// The real-time forms have no block, no kind and no error for a count of 0; the two differ only in
// their commands.
constexpr DoubleForm kRealTime{479, 480, false, false, false, false};
constexpr DoubleForm kRealTimes{476, 477, false, false, false, false};

// The count the call runs on: the caller's, checked and clipped to the first number's block.
// Below 1 there is nothing to do: the caller's count is then 0.
std::int64_t wantedCount(const Handle& r, const DoubleForm& f, std::int32_t first, long* count, std::uint16_t kind,
                         const double* values) {
    // The checks run in a fixed order that decides which error is reported: null count, zero
    // count, kind, and last the values pointer.
    require(count != nullptr, 2);
    std::int64_t n = low32(*count);
    // Only an exact 0 fails here; a negative count passes and ends below as a successful call with
    // count 0.
    if (f.zeroFails) require(n != 0, 2);
    if (f.kinded) require(kind <= 2, 4);
    if (f.clipped) {
        const std::uint32_t b = getMacroBlockEnd(r, static_cast<std::uint32_t>(first), f.pcode);
        // A block end of 0 leaves the count alone. Otherwise, with first 100 and a block ending at
        // 149, a count of 80 becomes 50. The 64-bit arithmetic keeps the difference from
        // overflowing.
        if (b != 0) n = std::min<std::int64_t>(n, std::int64_t(b) - first + 1);
    }
    // A null values pointer is accepted when there is nothing to transfer.
    if (n < 1) putLong(count, 0);
    else require(values != nullptr, 2);
    return n;
}

std::int16_t readDoubles(Handle& r, const DoubleForm& f, long first, long* count, std::uint16_t kind,
                         double* values) {
    // The read is split by readRange into requests of up to 179 values; 400 values would need 179,
    // 179 and 42.
    const std::int32_t s = low32(first);
    const std::int64_t n = wantedCount(r, f, s, count, kind, values);
    if (n < 1) return 0;
    RangeRead spec;
    spec.first = s;
    // The sum is 64-bit because n is, so a range near the top of the 32-bit numbers does not wrap.
    spec.last = s + n - 1;
    spec.perRequest = kReadDoubles;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t k) {
        pdu.appendBlock(cncRequest(r, f.read, static_cast<std::int32_t>(next), static_cast<std::int32_t>(k),
                                   f.kinded ? kind : 0));
    };
    spec.count = [](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / 8); };
    // The writer covers the clipped count, which can be smaller than the array the caller passed.
    spec.record = RecordWriter(values, 8 * n);
    spec.itemBytes = 8;
    spec.store = [](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
        std::uint8_t wire[8];
        // Each value goes through a byte buffer so that ntohDouble can put it in the machine's
        // byte order without needing aligned reply data.
        for (std::uint32_t i = 0; i < k; ++i) {
            reply.data.bytes(8 * static_cast<int>(i), wire, 8);
            const double v = ntohDouble(wire);
            out.bytes(8 * i, &v, 8);
        }
    };
    const RangeResult got = readRange(r, spec);
    // This is the number of values received, which may be less than the caller asked for.
    putLong(count, static_cast<std::int32_t>(got.got));
    return 0;
}

// Mirrors readDoubles with writeRange, in batches of up to 177 values; the count returns the
// number the controller accepted.
std::int16_t writeDoubles(Handle& r, const DoubleForm& f, long first, long* count, std::uint16_t kind,
                          const double* values) {
    const std::int32_t s = low32(first);
    const std::int64_t n = wantedCount(r, f, s, count, kind, values);
    if (n < 1) return 0;
    RangeWrite spec;
    spec.first = s;
    spec.last = s + n - 1;
    spec.perRequest = kWriteDoubles;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t k, std::uint64_t done) {
        // The number of values is sent as 0, so it can be told only from the data length set by
        // addData.
        RequestBlock blk = cncRequest(r, f.write, static_cast<std::int32_t>(next), 0, f.kinded ? kind : 0);
        // done counts the values of earlier batches, so the second batch starts at values[177]
        // when the first was taken in full.
        for (std::uint32_t i = 0; i < k; ++i) htonDouble(values[done + i], blk.data() + 8 * i);
        blk.addData(8 * static_cast<int>(k));
        pdu.appendBlock(blk);
    };
    // The controller says how many it took; never more than the batch held.
    spec.accepted = [](const BlockReader& b, std::uint32_t) { return b.u32(0); };
    const RangeResult done = writeRange(r, spec);
    putLong(count, static_cast<std::int32_t>(done.got));
    return 0;
}

}  // namespace

std::int16_t inter_rdmacror2(std::uint16_t h, long first, long* count, std::uint16_t kind, double* values,
                             std::uint16_t command) {
    return apiFrame("inter_rdmacror2", h, [&](Handle& r) {
        // Any command other than the P-code one selects the custom form; the write function below
        // does the same.
        return readDoubles(r, command == kPcode.read ? kPcode : kCustom, first, count, kind, values);
    }, first, count, kind, values, command);
}

std::int16_t inter_wrmacror2(std::uint16_t h, long first, long* count, std::uint16_t kind, double* values,
                             std::uint16_t command) {
    return apiFrame("inter_wrmacror2", h, [&](Handle& r) {
        return writeDoubles(r, command == kPcode.write ? kPcode : kCustom, first, count, kind, values);
    }, first, count, kind, values, command);
}

}  // namespace ncdata

using namespace ncdata;

// The custom calls have no kind parameter, so they send kind 0, which passes the check in
// wantedCount.
short body::cnc_rdmacror2(unsigned short h, long first, long* count, double* values) {
    return inter_rdmacror2(h, first, count, 0, values, kCustom.read);
}
// The caller's kind must be 0, 1 or 2; wantedCount refuses others with 4.
short body::cnc_rdpmacror2(unsigned short h, long first, long* count, unsigned short kind, double* values) {
    return inter_rdmacror2(h, first, count, kind, values, kPcode.read);
}
short body::cnc_wrmacror2(unsigned short h, long first, long* count, double* values) {
    return inter_wrmacror2(h, first, count, 0, values, kCustom.write);
}
short body::cnc_wrpmacror2(unsigned short h, long first, long* count, unsigned short kind, double* values) {
    return inter_wrmacror2(h, first, count, kind, values, kPcode.write);
}

// The four real-time calls receive an open Handle and go straight to the shared workers. Their
// forms are not kinded, so the 0 passed here is neither checked nor used as a choice.
short body::cnc_rdrtmrvar(Handle& r, long first, long* count, double* values) {
    return readDoubles(r, kRealTime, first, count, 0, values);
}
short body::cnc_rdrtmrvars(Handle& r, long first, long* count, double* values) {
    return readDoubles(r, kRealTimes, first, count, 0, values);
}
short body::cnc_wrrtmrvar(Handle& r, long first, long* count, double* values) {
    return writeDoubles(r, kRealTime, first, count, 0, values);
}
short body::cnc_wrrtmrvars(Handle& r, long first, long* count, double* values) {
    return writeDoubles(r, kRealTimes, first, count, 0, values);
}

namespace {

// Returns the signed 32-bit value at the start of the reply; the two callers differ only in the
// command.
std::int16_t readRealTimeInfo(Handle& r, std::uint16_t command, long* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, command));
    putLong(out, BlockReader(pdu.checkedBlock(0)).i32(0));
    return 0;
}

}  // namespace

short body::cnc_getrtmrvar(Handle& r, long* out) { return readRealTimeInfo(r, 478, out); }
short body::cnc_getrtmrvars(Handle& r, long* out) { return readRealTimeInfo(r, 475, out); }

short body::cnc_rdmacror3(Handle& r, long first, long* count, TelmaMacroDoubleField* records) {
    require(count != nullptr, 2);
    const std::int32_t s = low32(first);
    const std::int64_t n = low32(*count);
    // A count below 1 succeeds with count 0, and records may then be null.
    if (n < 1) {
        putLong(count, 0);
        return 0;
    }
    require(records != nullptr, 2);
    // The reply holds the batch's doubles, then one field per variable it reports.
    std::uint32_t asked = 0;
    RangeRead spec;
    spec.first = s;
    spec.last = s + n - 1;
    spec.perRequest = kFieldBatch;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t k) {
        // Kept for the count callback, which needs the size of the batch to find where the doubles
        // end; the request must therefore be built before its reply is counted.
        asked = k;
        pdu.appendBlock(cncRequest(r, 629, static_cast<std::int32_t>(next), static_cast<std::int32_t>(k)));
    };
    spec.count = [&](const BlockReader& b) {
        // The reply has a double for every variable asked for but fields only for those reported.
        // Asking 10 and receiving 272 bytes gives (272 - 80) / 32 = 6. The sum is signed so that a
        // reply shorter than its doubles comes out negative and counts as 0.
        const std::int64_t fields = (std::int64_t(b.size()) - 8 * std::int64_t(asked)) / kFieldBytes;
        return static_cast<std::uint32_t>(std::max<std::int64_t>(fields, 0));
    };
    spec.record = RecordWriter(records, std::int64_t(sizeof(TelmaMacroDoubleField)) * n);
    spec.itemBytes = sizeof(TelmaMacroDoubleField);
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
        std::uint8_t wire[8], field[kFieldBytes];
        for (std::uint32_t i = 0; i < k; ++i) {
            const std::int64_t at = std::int64_t(sizeof(TelmaMacroDoubleField)) * i;
            reply.data.bytes(8 * static_cast<int>(i), wire, 8);
            const double v = ntohDouble(wire);
            out.bytes(at, &v, 8);
            // The fields start after all the doubles asked for, not after the k in use; with 10
            // asked, the first field is at byte 80 even when k is 6.
            reply.data.bytes(8 * static_cast<int>(reply.asked) + kFieldBytes * static_cast<int>(i), field, kFieldBytes);
            out.bytes(at + offsetof(TelmaMacroDoubleField, field), field, kFieldBytes);
        }
    };
    const RangeResult got = readRange(r, spec);
    putLong(count, static_cast<std::int32_t>(got.got));
    return 0;
}

short body::cnc_rdmacronum(Handle& r, const char* name, long argument, long* number, short* sub) {
    require(name != nullptr && number != nullptr && sub != nullptr, 2);
    // The name with its terminator in the 64-byte area of the request.
    const void* end = std::memchr(name, 0, kNameRoom);
    // The search stops after 64 bytes, so a name with no terminator in that space fails with 5
    // before any request is made.
    if (end == nullptr) throw ErrObj(5, 1, 0, 1);
    const int size = static_cast<int>(static_cast<const char*>(end) - name) + 1;
    RequestBlock blk = cncRequest(r, 671, low32(argument));
    // Clears the whole area first, so that the bytes after a short name go out as zeros; the full
    // 64 are sent whatever the name's length.
    std::memset(blk.data(), 0, kNameRoom);
    std::memcpy(blk.data(), name, static_cast<std::size_t>(size));
    blk.addData(kNameRoom);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    BlockReader b(pdu.checkedBlock(0));
    putLong(number, b.i32(0));
    *sub = b.i16(4);
    return 0;
}
