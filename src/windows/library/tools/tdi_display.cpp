// Interference-check display data: figures, shapes, names, display settings, axis movement
// settings, the cube list, view settings and the tool geometry sizes the check uses. Every
// record travels in its own field order, each field turned by its width; the list readers
// and writers batch them to the request size.
#include <cstring>
#include <ostream>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/wire_real.h"

using namespace core;

namespace tools {
namespace {

// One run of a record's fields: `count` fields of `width` bytes (1, 2, 4, or 8 for a
// big-endian double), or bytes copied as they are (kRaw) or left alone (kSkip: not written
// when reading, sent as 0 when writing).
constexpr int kRaw = -1;
constexpr int kSkip = -2;
struct Run {
    int width;
    // Fields for a positive width, bytes for kRaw and kSkip.
    int count;
};
struct Layout {
    const Run* runs;
    int n;
    // Bytes of one record, the same on the wire and in the caller's array, so it serves as the
    // stride on both sides.
    int size;
};
constexpr int layoutSize(const Run* runs, int n) {
    int s = 0;
    // The two markers are negative and count as one byte per unit. The cube record, for example,
    // gives 2 * 5 + 12 + 1 * 2 = 24.
    for (int i = 0; i < n; ++i) s += (runs[i].width > 0 ? runs[i].width : 1) * runs[i].count;
    return s;
}
// N is deduced from the array, so the run count cannot disagree with it. The layout keeps a
// pointer to the runs, which therefore need static storage.
template <int N>
constexpr Layout layoutOf(const Run (&runs)[N]) {
    return {runs, N, layoutSize(runs, N)};
}

constexpr Run kGeomSizeRuns[] = {{4, 4}, {1, 3}, {kRaw, 9}};
// The first skip moves the doubles from byte 4 to byte 8; the last one fills the record from byte
// 105 to 112.
constexpr Run kShapeInfoRuns[] = {{4, 1}, {kSkip, 4}, {8, 12}, {1, 1}, {kSkip, 7}};
constexpr Run kFigureRuns[] = {{4, 13}, {2, 1}, {1, 2}};
// Thirteen 16-bit fields end at byte 26, so two bytes are skipped to start the 32-bit ones at 28.
// The single byte at 72 is followed by three more to reach 76.
constexpr Run kShapeRuns[] = {{2, 13}, {kSkip, 2}, {4, 11}, {1, 1}, {kSkip, 3}};
// Neighbouring runs of equal width decode just as one longer run would. The 32-bit runs start at
// bytes 20 and 44, so no skip is needed, and the record ends at 88.
constexpr Run kMoveAxisRuns[] = {{2, 2}, {2, 6}, {2, 2}, {4, 4}, {2, 2}, {2, 2}, {4, 4}, {2, 2}, {2, 12}};
constexpr Run kNameRuns[] = {{2, 4}, {kRaw, 12}};
constexpr Run kDisplayRuns[] = {{2, 2}, {1, 2}};
constexpr Run kCubeRuns[] = {{2, 5}, {kRaw, 12}, {1, 2}};
constexpr Run kInfoRuns[] = {{2, 8}};

constexpr Layout kGeomSize = layoutOf(kGeomSizeRuns);
constexpr Layout kShapeInfo = layoutOf(kShapeInfoRuns);
constexpr Layout kFigure = layoutOf(kFigureRuns);
constexpr Layout kShape = layoutOf(kShapeRuns);
constexpr Layout kMoveAxis = layoutOf(kMoveAxisRuns);
constexpr Layout kName = layoutOf(kNameRuns);
constexpr Layout kDisplay = layoutOf(kDisplayRuns);
constexpr Layout kCube = layoutOf(kCubeRuns);
constexpr Layout kInfo = layoutOf(kInfoRuns);
// This compares total sizes only. Two runs in the wrong order can add up to the same size and
// pass, so the order has to be checked by hand against the struct.
static_assert(kGeomSize.size == sizeof(TelmaToolGeomSize) && kShapeInfo.size == sizeof(TelmaTdiShapeInfo) &&
              kFigure.size == sizeof(TelmaTdiFigure) && kShape.size == sizeof(TelmaTdiShape) &&
              kMoveAxis.size == sizeof(TelmaTdiMoveAxis) && kName.size == sizeof(TelmaTdiName) &&
              kDisplay.size == sizeof(TelmaTdiDisplay) && kCube.size == sizeof(TelmaTdiCube) &&
              kInfo.size == sizeof(TelmaTdiInfo));

// The wire record at `wire` into the caller record at `at`.
void decode(const Layout& l, const BlockReader& b, int wire, RecordWriter& out, std::int64_t at) {
    // One offset serves both sides, because a field has the same position on the wire and in the
    // caller's record; the conversion changes byte order, not place.
    int off = 0;
    for (int i = 0; i < l.n; ++i) {
        const Run& run = l.runs[i];
        if (run.width == kSkip) {
            // The offset must still advance, or the fields after the gap would be read from the
            // wrong bytes. The caller's bytes in the gap keep what they held.
            off += run.count;
            continue;
        }
        if (run.width == kRaw) {
            // This buffer limits a raw run to 16 bytes; the longest in the layouts above has 12. A
            // longer run needs a larger buffer.
            std::uint8_t bytes[16];
            b.bytes(wire + off, bytes, run.count);
            out.bytes(at + off, bytes, run.count);
            off += run.count;
            continue;
        }
        for (int k = 0; k < run.count; ++k, off += run.width) {
            switch (run.width) {
                case 1: out.u8(at + off, b.u8(wire + off)); break;
                case 2: out.u16(at + off, b.u16(wire + off)); break;
                case 4: out.u32(at + off, b.u32(wire + off)); break;
                // Every width other than 1, 2 and 4 ends up here and is handled as an 8-byte
                // double, so a new width needs its own case.
                default: {
                    std::uint8_t bytes[8];
                    b.bytes(wire + off, bytes, 8);
                    const double v = ntohDouble(bytes);
                    out.bytes(at + off, &v, 8);
                }
            }
        }
    }
}

// The caller record at rec into its wire form at d (l.size bytes, skipped ones 0).
void encode(const Layout& l, const std::uint8_t* rec, std::uint8_t* d) {
    // Clearing comes first, so that skipped bytes go out as 0 and not as whatever the request
    // block held. Both rec and d must have room for l.size bytes.
    std::memset(d, 0, static_cast<std::size_t>(l.size));
    int off = 0;
    for (int i = 0; i < l.n; ++i) {
        const Run& run = l.runs[i];
        if (run.width == kSkip || run.width == kRaw) {
            if (run.width == kRaw) std::memcpy(d + off, rec + off, static_cast<std::size_t>(run.count));
            off += run.count;
            continue;
        }
        for (int k = 0; k < run.count; ++k, off += run.width) {
            if (run.width == 1) {
                d[off] = rec[off];
            } else if (run.width == 2) {
                // Copied through a local because rec is a plain byte pointer and promises no
                // alignment for a wider load.
                std::uint16_t v;
                std::memcpy(&v, rec + off, 2);
                putBe16(d + off, v);
            } else if (run.width == 4) {
                std::uint32_t v;
                std::memcpy(&v, rec + off, 4);
                putBe32(d + off, v);
            } else {
                double v;
                std::memcpy(&v, rec + off, 8);
                htonDouble(v, d + off);
            }
        }
    }
}

// A list function's request: command, the arguments before the position, the records per
// request and the record layout.
struct ListForm {
    std::uint16_t cmd;
    // Records per request. A list longer than this is split, so the value has to keep cap times
    // the layout size within what one request or reply can hold.
    std::uint32_t cap;
    const Layout* layout;
};

// A count passed by pointer shows in the error line by the value it came with, read as the
// function takes it.
struct CountShown {
    // The value is captured when the object is built, before the function body runs. This matters
    // where the body overwrites the count: the error line still shows what the caller passed. The
    // bits 0xFFFF show as 65535 when unsigned and as -1 otherwise.
    const short* p;
    bool asUnsigned;
    int value;
    CountShown(const short* count, bool u)
        : p(count), asUnsigned(u), value(count == nullptr ? 0 : (u ? static_cast<unsigned short>(*count) : *count)) {}
};
void logArg(std::ostream& os, const CountShown& c) {
    // A null count has no value to show, so the pointer itself is handed to the core overload.
    if (c.p == nullptr) core::logArg(os, c.p);
    else os << c.value;
}

struct Pre {
    std::int32_t a[2] = {0, 0};
    // How many of the leading arguments are used. It can be 2 at most, since the position and the
    // count take two of the four slots in listRequest.
    int n = 0;
};

RequestBlock listRequest(const Handle& r, const ListForm& f, const Pre& pre, std::int64_t position, std::uint32_t n) {
    std::int32_t args[4] = {0, 0, 0, 0};
    for (int i = 0; i < pre.n; ++i) args[i] = pre.a[i];
    // Position and count follow directly after the leading arguments. With one leading argument a
    // the request carries a, position, n, 0; with none it carries position, n, 0, 0.
    args[pre.n] = static_cast<std::int32_t>(position);
    args[pre.n + 1] = static_cast<std::int32_t>(n);
    return cncRequest(r, f.cmd, args[0], args[1], args[2], args[3]);
}

// The list reader: batches of at most f.cap records from `start`; result 3 once records
// came is the end of the list, a short batch ends it, and no reply stores more records than
// its batch asked for. The count comes back only on success.
short listRead(Handle& r, const ListForm& f, const Pre& pre, std::int64_t start, short* count, void* records,
               bool signedCount) {
    require(count != nullptr, 2);
    std::uint32_t wanted;
    // The same 16 bits are judged in two ways: 0xFFFF is -1 and refused when the count is signed,
    // but asks for 65535 records when it is unsigned. Zero is refused in both cases.
    if (signedCount) {
        require(*count >= 1, 2);
        wanted = static_cast<std::uint32_t>(*count);
    } else {
        require(*count != 0, 2);
        wanted = static_cast<unsigned short>(*count);
    }
    require(records != nullptr, 2);
    const Layout& l = *f.layout;
    RangeRead spec;
    spec.first = start;
    // Inclusive end, computed in 64 bits. Start 10 with 100 records gives 109; with a cap of 51
    // full replies bring 51 and then 49 records.
    spec.last = start + wanted - 1;
    spec.maxItems = wanted;
    spec.perRequest = f.cap;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        // The leading arguments are repeated in each batch; only the position and the number of
        // records change.
        pdu.appendBlock(listRequest(r, f, pre, next, n));
    };
    spec.count = [&](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / l.size); };
    spec.record = RecordWriter(records, std::int64_t(wanted) * l.size);
    spec.itemBytes = l.size;
    // Offsets count from the start of the batch, not of the list; the writer passed in is expected
    // to stand at the batch's first record.
    spec.store = [&](const RangeReply& rep, std::uint32_t k, RecordWriter& items) {
        for (std::uint32_t i = 0; i < k; ++i)
            decode(l, rep.data, static_cast<int>(i) * l.size, items, std::int64_t(i) * l.size);
    };
    // The total goes back into 16 bits: 40000 records are stored as -25536, which a caller reading
    // the count as unsigned sees as 40000 again.
    const RangeResult done = readRange(r, spec);
    *count = static_cast<short>(done.got);
    return 0;
}

// The list writer: batches of at most f.cap records; result 3 once a batch was taken ends
// the write. `accepted` (when given) reads how many records of a batch the controller took.
RangeResult listWrite(Handle& r, const ListForm& f, const Pre& pre, std::int64_t start, std::uint32_t count,
                      const void* records,
                      std::function<std::uint32_t(const BlockReader&, std::uint32_t)> accepted = {}) {
    const Layout& l = *f.layout;
    const auto* src = static_cast<const std::uint8_t*>(records);
    RangeWrite spec;
    spec.first = start;
    // The count must be at least 1 here, or the range would end before it starts. The callers
    // check this before they call.
    spec.last = start + count - 1;
    spec.perRequest = f.cap;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        RequestBlock blk = listRequest(r, f, pre, next, n);
        // The records pointer covers the whole list, so done skips those handled by earlier
        // batches.
        for (std::uint32_t i = 0; i < n; ++i)
            encode(l, src + (done + i) * static_cast<std::uint64_t>(l.size), blk.data() + i * l.size);
        // The records were encoded straight into the block's data area; this call sets how many of
        // those bytes belong to the request.
        blk.addData(static_cast<int>(n) * l.size);
        pdu.appendBlock(blk);
    };
    spec.accepted = std::move(accepted);
    return writeRange(r, spec);
}

// The result of listWrite is dropped, so a caller learns of a failure by the exception but not how
// many records were taken.
short listWriteChecked(Handle& r, const ListForm& f, const Pre& pre, std::int64_t start, unsigned short count,
                       const void* records) {
    require(count != 0, 2);
    require(records != nullptr, 2);
    listWrite(r, f, pre, start, count, records);
    return 0;
}

// Sends one request and checks its reply block, so a refused command ends here by exception. The
// buffer belongs to the caller, which must keep it while it reads the block.
const PduBuffer& exchange(Handle& r, PduBuffer& pdu, const RequestBlock& blk) {
    requestOne(r, pdu, blk);
    pdu.checkedBlock(0);
    return pdu;
}

// For commands whose reply carries nothing to return. Arguments not given are sent as 0.
short command(Handle& r, std::uint16_t cmd, std::int32_t a1 = 0, std::int32_t a2 = 0, std::int32_t a3 = 0) {
    PduBuffer pdu;
    exchange(r, pdu, cncRequest(r, cmd, a1, a2, a3));
    return 0;
}

short readWord(Handle& r, std::uint16_t cmd, std::int32_t a1, std::int32_t a2, unsigned short* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    *out = BlockReader(exchange(r, pdu, cncRequest(r, cmd, a1, a2)).checkedBlock(0)).u16(0);
    return 0;
}

// The request is already built when this is called, but a null out is refused before anything is
// sent.
short readRecord(Handle& r, const Layout& l, const RequestBlock& blk, void* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b(exchange(r, pdu, blk).checkedBlock(0));
    RecordWriter rec(out, l.size);
    decode(l, b, 0, rec, 0);
    return 0;
}

// The caps of the read forms keep a reply within 1432 bytes: 51 records of 28 bytes make 1428, and
// one more would make 1456. A changed layout size calls for a new cap.
constexpr ListForm kRdGeomSize{491, 51, &kGeomSize};
constexpr ListForm kRdShapeInfo{481, 12, &kShapeInfo};
constexpr ListForm kRdFigure{483, 25, &kFigure};
constexpr ListForm kRdShape{485, 18, &kShape};
constexpr ListForm kRdName{497, 71, &kName};
constexpr ListForm kRdDisplay{511, 238, &kDisplay};
constexpr ListForm kRdCube{514, 59, &kCube};
// Writes have slightly less room, 1420 bytes, so this cap is 50 (1400 bytes) where the read takes
// 51.
constexpr ListForm kWrGeomSize{490, 50, &kGeomSize};
constexpr ListForm kWrFigure{482, 25, &kFigure};
constexpr ListForm kWrShape{484, 18, &kShape};
constexpr ListForm kWrName{496, 71, &kName};
// At 6 bytes a record, 236 make 1416 and 237 would make 1422, over the 1420 of a write.
constexpr ListForm kWrDisplay{512, 236, &kDisplay};

Pre pre0() { return Pre{}; }
Pre pre1(std::int32_t a) { return Pre{{a, 0}, 1}; }
Pre pre2(std::int32_t a, std::int32_t b) { return Pre{{a, b}, 2}; }

}  // namespace
}  // namespace tools

using namespace tools;

// ---- list readers: their error lines show the count by its value ----

short body::cnc_rdtlgeomsize_ext(unsigned short h, short a, short start, short* count, TelmaToolGeomSize* records) {
    // The list readers take the raw handle number and open their own apiFrame, so that the count
    // can be logged as CountShown. This one reads its count as signed, and the flag given to
    // listRead must agree with the one given to CountShown.
    return apiFrame("cnc_rdtlgeomsize_ext", h, [&](Handle& r) {
        return listRead(r, kRdGeomSize, pre1(widen(a)), start, count, records, true);
    }, a, start, CountShown(count, false), records);
}

short body::cnc_rdtdicrntshapeinf(unsigned short h, short a, unsigned short b, unsigned short start, short* count,
                                  TelmaTdiShapeInfo* records) {
    // Here the count is unsigned, so listRead gets false and CountShown true; the two flags have
    // opposite senses.
    return apiFrame("cnc_rdtdicrntshapeinf", h, [&](Handle& r) {
        return listRead(r, kRdShapeInfo, pre2(widen(a), widen(b)), start, count, records, false);
    }, a, b, start, CountShown(count, true), records);
}

short body::cnc_rdtdifiguredata(unsigned short h, unsigned short start, short* count, TelmaTdiFigure* records) {
    return apiFrame("cnc_rdtdifiguredata", h, [&](Handle& r) {
        return listRead(r, kRdFigure, pre0(), start, count, records, false);
    }, start, CountShown(count, true), records);
}

short body::cnc_rdtdishapedata(unsigned short h, short a, unsigned short b, unsigned short start, short* count,
                               TelmaTdiShape* records) {
    return apiFrame("cnc_rdtdishapedata", h, [&](Handle& r) {
        return listRead(r, kRdShape, pre2(widen(a), widen(b)), start, count, records, false);
    }, a, b, start, CountShown(count, true), records);
}

short body::cnc_rdtdinamesetting(unsigned short h, short a, unsigned short start, short* count,
                                 TelmaTdiName* records) {
    return apiFrame("cnc_rdtdinamesetting", h, [&](Handle& r) {
        return listRead(r, kRdName, pre1(widen(a)), start, count, records, false);
    }, a, start, CountShown(count, true), records);
}

short body::cnc_rdtdidispsetting(unsigned short h, short a, unsigned short start, short* count,
                                 TelmaTdiDisplay* records) {
    return apiFrame("cnc_rdtdidispsetting", h, [&](Handle& r) {
        return listRead(r, kRdDisplay, pre1(widen(a)), start, count, records, false);
    }, a, start, CountShown(count, true), records);
}

short body::cnc_seqrdtdicubeinfo(unsigned short h, unsigned short a, unsigned short start, short* count,
                                 TelmaTdiCube* records) {
    return apiFrame("cnc_seqrdtdicubeinfo", h, [&](Handle& r) {
        return listRead(r, kRdCube, pre1(widen(a)), start, count, records, false);
    }, a, start, CountShown(count, true), records);
}

// ---- list writers ----

// The count starts at 0 and grows by what the controller took of each batch, so that a
// failing batch leaves the records taken before it counted.
short body::cnc_wrtlgeomsize_ext(unsigned short h, short a, short b, short start, short* count,
                                 const TelmaToolGeomSize* records) {
    return apiFrame("cnc_wrtlgeomsize_ext", h, [&](Handle& r) -> short {
        require(count != nullptr, 2);
        // Saved before the count is cleared, because the same variable is both the request and the
        // result.
        const int given = *count;
        *count = 0;
        // A zero or negative count succeeds without a request and leaves 0 in the count; records
        // is not examined in that case.
        if (given <= 0) return 0;
        require(records != nullptr, 2);
        listWrite(r, kWrGeomSize, pre2(widen(a), widen(b)), start, static_cast<std::uint32_t>(given), records,
                  [&](const BlockReader& d, std::uint32_t n) {
                      // The controller's figure is limited to the batch size: a reply of 60 to a
                      // batch of 50 counts as 50. The limited figure is also what listWrite goes
                      // on with.
                      const std::uint32_t k = d.u16(0) < n ? d.u16(0) : n;
                      *count = static_cast<short>(*count + k);
                      return k;
                  });
        // The result of listWrite is not needed, since the callback has kept the count up to date.
        // With 120 records and a failure in the second batch, the caller finds 50 if the first was
        // taken whole.
        return 0;
    }, a, b, start, CountShown(count, false), records);
}

short body::cnc_wrtdifiguredata(Handle& r, unsigned short start, unsigned short count, const TelmaTdiFigure* records) {
    // Ten records stay below the cap of 25, so this write fits in one request.
    require(count >= 1 && count <= 10, 2);
    return listWriteChecked(r, kWrFigure, pre0(), start, count, records);
}

short body::cnc_wrtdishapedata(Handle& r, short a, unsigned short b, unsigned short start, unsigned short count,
                               const TelmaTdiShape* records) {
    return listWriteChecked(r, kWrShape, pre2(widen(a), widen(b)), start, count, records);
}

short body::cnc_wrtdinamesetting(Handle& r, short a, unsigned short start, unsigned short count,
                                 const TelmaTdiName* records) {
    return listWriteChecked(r, kWrName, pre1(widen(a)), start, count, records);
}

short body::cnc_wrtdidispsetting(Handle& r, short a, unsigned short start, unsigned short count,
                                 const TelmaTdiDisplay* records) {
    // A longer list is split at 236 records: 300 go out as 236 and then 64 when the first batch is
    // taken whole.
    return listWriteChecked(r, kWrDisplay, pre1(widen(a)), start, count, records);
}

// ---- single requests ----

short body::cnc_opentdicubeinfo(Handle& r, unsigned short* x, unsigned short* y) {
    // Both pointers are checked before the request, so a bad call sends nothing and sets neither
    // value.
    require(x != nullptr && y != nullptr, 2);
    PduBuffer pdu;
    const BlockReader d(exchange(r, pdu, cncRequest(r, 513)).checkedBlock(0));
    *x = d.u16(0);
    *y = d.u16(2);
    return 0;
}

short body::cnc_rdtdiinfo(Handle& r, TelmaTdiInfo* info) { return readRecord(r, kInfo, cncRequest(r, 508), info); }

short body::cnc_rdtdifignum(Handle& r, unsigned short* number) { return readWord(r, 509, 0, 0, number); }

short body::cnc_wrtdifignum(Handle& r, unsigned short number) { return command(r, 510, widen(number)); }

short body::cnc_rdtdiinitview(Handle& r, unsigned short* view) { return readWord(r, 515, 0, 0, view); }

short body::cnc_wrtdiinitview(Handle& r, unsigned short view) { return command(r, 516, widen(view)); }

short body::cnc_rdtdicurrentshape(Handle& r, short a, unsigned short b, unsigned short* shape) {
    return readWord(r, 492, widen(a), widen(b), shape);
}

short body::cnc_rdtdieffectshape(Handle& r, short a, unsigned short b, unsigned short* shape) {
    return readWord(r, 487, widen(a), widen(b), shape);
}

short body::cnc_wrtdieffectshape(Handle& r, short a, unsigned short b, unsigned short c) {
    return command(r, 486, widen(a), widen(b), widen(c));
}

short body::cnc_rdtdiseltool(Handle& r, long a, uint32_t* x, uint32_t* y) {
    require(x != nullptr && y != nullptr, 2);
    PduBuffer pdu;
    // The argument is a long and is passed on as 32 bits. The reply holds two 32-bit words, at
    // bytes 0 and 4.
    const BlockReader d(exchange(r, pdu, cncRequest(r, 493, low32(a))).checkedBlock(0));
    *x = d.u32(0);
    *y = d.u32(4);
    return 0;
}

short body::cnc_settdiobjectshape(Handle& r, unsigned short a, unsigned short b) {
    return command(r, 494, widen(a), widen(b));
}

short body::cnc_settditoolshape(Handle& r, unsigned short a, unsigned short b) {
    return command(r, 495, widen(a), widen(b));
}

short body::cnc_rdtdimoveaxis(Handle& r, short a, unsigned short b, TelmaTdiMoveAxis* record) {
    // Uses the same layout as the write below, so a change to kMoveAxisRuns affects both
    // directions.
    return readRecord(r, kMoveAxis, cncRequest(r, 489, widen(a), widen(b)), record);
}

short body::cnc_wrtdimoveaxis(Handle& r, short a, unsigned short b, const TelmaTdiMoveAxis* record) {
    require(record != nullptr, 2);
    RequestBlock blk = cncRequest(r, 488, widen(a), widen(b));
    // The 88 bytes must be encoded before the request goes out, and addData must state the same
    // size that encode filled.
    encode(kMoveAxis, reinterpret_cast<const std::uint8_t*>(record), blk.data());
    blk.addData(kMoveAxis.size);
    PduBuffer pdu;
    exchange(r, pdu, blk);
    return 0;
}
