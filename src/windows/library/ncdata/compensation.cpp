// Volumetric compensation (three values per point, one per axis), rotary compensation
// (six values per entry) and the compensation summary.
#include <algorithm>
#include <utility>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "ncdata/ncdata.h"

using namespace core;

namespace ncdata {

namespace {

constexpr std::int32_t kMostPoint = 15625;
// 78 values are 26 full points or 13 rotary entries of six, so kMostEntries is the same limit in
// other units. Such a run touches at most 27 points, fewer than one request may ask for.
constexpr std::int32_t kMostValues = 78;
constexpr std::uint32_t kPointsPerRequest = 119;
constexpr std::int32_t kMostEntry = 7812;
constexpr std::int32_t kMostEntries = 13;
constexpr std::uint32_t kEntriesPerRequest = 59;

// Does not return, so the checks below may rely on the values that passed earlier ones. field is
// the position of the refused item: 1 and 2 for the first point and axis, 3 and 4 for the last, 5
// for the count, 6 for the end form.
void refuse(std::uint16_t field) { throw ErrObj(5, field, 0, 1); }

// The run of values a descriptor names: from (first point, first axis) to (last point, last
// axis), point-then-axis order.
struct VolcRun {
    // Points and axes count from 1 and both ends are inclusive. checkVolc works out either count
    // or the last point and axis, whichever the descriptor's end form leaves open.
    std::int32_t first, firstAxis, last, lastAxis, count;
    // Values of the run carried by the values of points next .. (3 per point): [lo, hi).
    std::int32_t lo(std::int64_t next) const { return next == first ? firstAxis - 1 : 0; }
    // Stops at what the reply carries or at the end of the run, whichever comes first. With last =
    // 7, lastAxis = 2 and next = 5, that end is 8: six values of points 5 and 6 and two of point
    // 7.
    std::int32_t hi(std::int64_t next, std::int32_t values) const {
        return static_cast<std::int32_t>(std::min<std::int64_t>(values, (last - next) * 3 + lastAxis));
    }
    // Index in the caller's array of the first value of point next.
    std::int64_t at(std::int64_t next) const { return next == first ? 0 : (next - first) * 3 - (firstAxis - 1); }
};

VolcRun checkVolc(const TelmaVolcRange* d) {
    require(d != nullptr, 2);
    VolcRun v{d->firstPoint, d->firstAxis, d->lastPoint, d->lastAxis, d->count};
    if (v.first < 1 || v.first > kMostPoint) refuse(1);
    if (v.firstAxis < 1 || v.firstAxis > 3) refuse(2);
    if (d->endForm == 1) {
        if (v.last < v.first || v.last > kMostPoint) refuse(3);
        if (v.lastAxis < 1 || v.lastAxis > 3) refuse(4);
        // From point 10 axis 2 to point 12 axis 1 this gives 6 - 2 + 1 + 1 = 6 values. An end
        // before the start within one point gives less than 1 and is refused.
        const std::int64_t n = (std::int64_t(v.last) - v.first) * 3 - v.firstAxis + 1 + v.lastAxis;
        if (n < 1 || n > kMostValues) refuse(5);
        v.count = static_cast<std::int32_t>(n);
    } else if (d->endForm == 0) {
        if (v.count < 1 || v.count > kMostValues) refuse(5);
        // Finds the end from the count. From axis 3, 5 values give rest = 4, which wraps to axis 1
        // two points on. From axis 1, 6 values give rest = 0, which means axis 3 of the point
        // before, one point on.
        std::int32_t q = v.count / 3;
        std::int32_t rest = v.count % 3 - 1 + v.firstAxis;
        if (rest >= 4) {
            ++q;
            rest %= 3;
        } else if (rest == 0 && v.firstAxis == 1) {
            --q;
            rest = 3;
        }
        v.last = v.first + q;
        v.lastAxis = rest;
    } else {
        refuse(6);
    }
    return v;
}

// The whole range must fit: 13 entries may start at 7800, whose last is 7812, but not at 7801.
void checkRotary(std::int32_t first, std::int32_t count) {
    if (first < 1 || first > kMostEntry) refuse(1);
    if (count < 1 || count > kMostEntries || std::int64_t(first) + count - 1 > kMostEntry) refuse(5);
}

}  // namespace

}  // namespace ncdata

using namespace ncdata;

short body::cnc_rdvolc(Handle& r, TelmaVolcRange* desc, int32_t* values) {
    const VolcRun v = checkVolc(desc);
    require(values != nullptr, 2);
    RangeRead spec;
    spec.first = v.first;
    spec.last = v.last;
    spec.perRequest = kPointsPerRequest;
    // Start of the batch in progress, set by request and read by kept, since the count and store
    // callbacks are not told the point number. It is right only while each reply is handled before
    // the next request is built.
    std::int64_t asked = v.first;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        asked = next;
        pdu.appendBlock(cncRequest(r, 222, static_cast<std::int32_t>(next), 1, static_cast<std::int32_t>(next + n - 1), 3));
    };
    // Rounds up, so a point that arrived in part still counts: 8 values make 3 points.
    spec.count = [](const BlockReader& b) { return static_cast<std::uint32_t>((b.size() / 4 + 2) / 3); };
    // The values of the run this reply carries: the first batch skips the axes before the
    // first axis, the one holding the last point drops those after the last axis.
    auto kept = [&](const BlockReader& b, std::uint32_t k) {
        const std::int32_t got = std::min<std::int32_t>(b.size() / 4, static_cast<std::int32_t>(3 * k));
        // A reply shorter than the axes to skip would put hi below lo; the max turns that into an
        // empty range instead of a negative size.
        return std::pair<std::int32_t, std::int32_t>{v.lo(asked), std::max(v.lo(asked), v.hi(asked, got))};
    };
    // The caller's array holds the run's values and nothing more.
    spec.record = RecordWriter(values, 4 * std::int64_t(v.count));
    // Sizes are worked out per batch because the end points of a run may contribute fewer than
    // three values.
    spec.bytesOf = [&](const BlockReader& b, std::uint32_t k) -> std::int64_t {
        const auto [lo, hi] = kept(b, k);
        return 4 * std::int64_t(hi - lo);
    };
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
        const auto [lo, hi] = kept(reply.data, k);
        for (std::int32_t j = lo; j < hi; ++j) out.i32(4 * std::int64_t(j - lo), reply.data.i32(4 * j));
    };
    const RangeResult res = readRange(r, spec);
    // res.got would count points, so the number of values comes from the bytes stored. The
    // descriptor is untouched if readRange throws.
    desc->count = static_cast<std::int32_t>(res.bytes / 4);
    return 0;
}

short body::cnc_wrvolc(Handle& r, TelmaVolcRange* desc, const int32_t* values) {
    const VolcRun v = checkVolc(desc);
    require(values != nullptr, 2);
    RangeWrite spec;
    spec.first = v.first;
    spec.last = v.last;
    spec.perRequest = kPointsPerRequest;
    spec.endResults = {};
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t) {
        const std::int64_t lastPoint = next + n - 1;
        // The run's own axes apply at its two ends; a batch boundary inside the run falls between
        // whole points, so there the axes are 1 and 3.
        const std::int32_t fa = next == v.first ? v.firstAxis : 1;
        const std::int32_t la = lastPoint == v.last ? v.lastAxis : 3;
        const std::int64_t count = (lastPoint - next) * 3 - fa + 1 + la;
        // For a run from point 10 axis 2, point 11 starts at index 3 - 1 = 2, after the two values
        // of point 10.
        const std::int64_t from = v.at(next);
        RequestBlock blk = cncRequest(r, 223, static_cast<std::int32_t>(next), static_cast<std::int32_t>(lastPoint), fa, la);
        for (std::int64_t i = 0; i < count && from + i < v.count; ++i)
            putBe32(blk.data() + 4 * i, static_cast<std::uint32_t>(values[from + i]));
        blk.addData(static_cast<int>(4 * count));
        pdu.appendBlock(blk);
    };
    writeRange(r, spec);
    return 0;
}

short body::cnc_rdrotvolc(Handle& r, long first, long* count, int32_t* values) {
    require(count != nullptr && values != nullptr, 2);
    const std::int32_t f = low32(first), c = low32(*count);
    checkRotary(f, c);
    RangeRead spec;
    spec.first = f;
    spec.last = std::int64_t(f) + c - 1;
    spec.perRequest = kEntriesPerRequest;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        // Entry n covers the numbers 2n - 1 and 2n, so a batch of 2 from entry 3 asks for 5 to 8.
        // The top entry, 7812, ends at 15624, within kMostPoint.
        pdu.appendBlock(cncRequest(r, 222, static_cast<std::int32_t>(2 * next - 1), 0,
                                   static_cast<std::int32_t>(2 * (next + n) - 2), 6));
    };
    // An entry is six 4-byte values; a trailing fragment is not counted.
    spec.count = [](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / 24); };
    spec.record = RecordWriter(values, 24 * std::int64_t(c));
    spec.itemBytes = 24;
    spec.store = [](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
        for (std::uint32_t i = 0; i < 6 * k; ++i) out.i32(4 * i, reply.data.i32(4 * static_cast<int>(i)));
    };
    const RangeResult res = readRange(r, spec);
    // Reports the entries received, which may be fewer than asked for.
    putLong(count, static_cast<std::int32_t>(res.got));
    return 0;
}

short body::cnc_wrrotvolc(Handle& r, long first, long* count, const int32_t* values) {
    require(count != nullptr && values != nullptr, 2);
    const std::int32_t f = low32(first), c = low32(*count);
    checkRotary(f, c);
    RangeWrite spec;
    spec.first = f;
    spec.last = std::int64_t(f) + c - 1;
    spec.perRequest = kEntriesPerRequest;
    spec.endResults = {};
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        // The last argument addresses the batch's last entry in the reader's numbering.
        RequestBlock blk = cncRequest(r, 223, static_cast<std::int32_t>(2 * next - 1), 1,
                                      static_cast<std::int32_t>(2 * (next + n) - 2), 3);
        // done counts entries already sent, so with done = 2 the batch starts at values[12].
        for (std::uint32_t i = 0; i < 6 * n; ++i)
            putBe32(blk.data() + 4 * i, static_cast<std::uint32_t>(values[6 * done + i]));
        blk.addData(static_cast<int>(24 * n));
        pdu.appendBlock(blk);
    };
    writeRange(r, spec);
    return 0;
}

// No length argument: the record's documented values at most.
short body::cnc_rdvolccomp(Handle& r, TelmaVolcComp* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 224));
    BlockReader b(pdu.checkedBlock(0));
    // A shorter reply leaves the remaining values of the caller's record as they were.
    const int n = std::min(b.size() / 4, TELMA_VOLC_COMP_VALUES);
    for (int i = 0; i < n; ++i) rec->value[i] = b.i32(4 * i);
    return 0;
}
