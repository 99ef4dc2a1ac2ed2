/*
 * Moves a numbered range in bounded batches, one request and one reply each, until the range is
 * used up, a limit is met or a reply ends it. Request and reply share one PduBuffer, which is
 * initialised again for each batch, so a hook may look at the reply through the buffer it filled.
 * The result code is judged before any data is decoded: first as an end result, then, for reads
 * only, as a cleared one, then by the fallback. RangeResult gathers the progress, and the head
 * hook of a read gets it last, when the totals are final.
 */
#include "core/range_reader.h"

#include <algorithm>

#include "core/errobj.h"

using namespace core;

namespace core {

namespace {

// A fallback switches to another form once; a hook that keeps asking for a retry of the same
// batch must not make the call loop on the controller's answers.
constexpr int kMaxRetriesPerBatch = 3;

// Needs next <= last, which both loops test first. The range is inclusive, hence the + 1: next 10,
// last 25 leaves 16 items, so perRequest 10 gives batches of 10 and then 6.
std::uint32_t batchSize(std::int64_t next, std::int64_t last, std::uint64_t leftItems, std::uint32_t perRequest) {
    std::uint64_t left = static_cast<std::uint64_t>(last - next) + 1;
    left = std::min(left, leftItems);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(left, perRequest));
}

}  // namespace

RangeResult readRange(Handle& r, const RangeRead& s) {
    RangeResult out;
    out.next = s.first;
    out.lastNumber = s.first - 1;
    PduBuffer pdu;
    std::int64_t next = s.first;
    int retries = 0;
    while (next <= s.last && out.got < s.maxItems) {
        std::uint32_t n = batchSize(next, s.last, s.maxItems - out.got, s.perRequest);
        if (n == 0) break;
        pdu.init();
        s.request(pdu, next, n);
        r.transact(pdu, kTypeRequest);

        std::int16_t res = s.itemBlock >= 0 ? pdu.result(s.itemBlock) : 0;
        if (res != 0) {
            // With nothing stored yet an end result does not count as a normal end; it goes on to
            // the cleared and fallback tests like other codes.
            if (s.endResults.has(res) && out.got > 0) {
                out.endResult = res;
                break;
            }
            if (s.clearedResults.has(res)) {
                pdu.clearResult(s.itemBlock);
            } else if (s.fallback && retries < kMaxRetriesPerBatch && s.fallback(res)) {
                // continue leaves next and out untouched, so the same items are asked again; n is
                // computed anew because the hook may have changed perRequest.
                ++retries;
                continue;
            }
        }
        BlockReader data = s.itemBlock >= 0 ? BlockReader(pdu.checkedBlock(s.itemBlock)) : BlockReader(nullptr, 0);
        std::uint32_t k = std::min(s.count(data), n);
        std::int64_t bytes = s.bytesOf ? s.bytesOf(data, k) : s.itemBytes * static_cast<std::int64_t>(k);
        // The sum covers the head, the earlier replies and this one: head 8, stored 40 and 20 new
        // bytes need a capacity of 68. It must precede store, since a window that does not fit
        // would be empty and its writes silently dropped.
        if (bytes < 0 || s.headBytes + out.bytes + bytes > s.record.capacity()) throw ErrObj(2, 0, 0, 1);
        RecordWriter items = s.record.window(s.headBytes + out.bytes, bytes);
        s.store(RangeReply{pdu, data, next, n, out.got}, k, items);
        if (k == 0) break;
        out.got += k;
        out.bytes += bytes;
        retries = 0;

        std::int64_t after;
        if (s.nextInReply) {
            after = s.nextInReply(data, next, n, k);
            out.lastNumber = after - 1;
        } else {
            // Advances by what was asked, not by what came. With stopOnShort off, a batch of 10
            // from 100 that brings 7 continues at 110, while lastNumber is 106.
            after = next + n;
            out.lastNumber = next + k - 1;
        }
        if (s.stopOnShort && k < n) {
            next = after;
            break;
        }
        if (after <= next) break;
        next = after;
    }
    out.next = next;
    if (s.head) {
        // The head is written too, so a record that cannot hold it is too short even when
        // no item arrived.
        if (s.headBytes > s.record.capacity()) throw ErrObj(2, 0, 0, 1);
        RecordWriter head = s.record.window(0, s.headBytes);
        s.head(out, head);
    }
    return out;
}

RangeResult writeRange(Handle& r, const RangeWrite& s) {
    RangeResult out;
    out.next = s.first;
    out.lastNumber = s.first - 1;
    PduBuffer pdu;
    std::int64_t next = s.first;
    int retries = 0;
    while (next <= s.last) {
        // A write has no item limit besides the range, so UINT64_MAX leaves only the range and
        // perRequest to bound the batch.
        std::uint32_t n = batchSize(next, s.last, UINT64_MAX, s.perRequest);
        if (n == 0) break;
        pdu.init();
        s.request(pdu, next, n, out.got);
        r.transact(pdu, kTypeRequest);

        std::int16_t res = pdu.result(s.replyBlock);
        if (res != 0) {
            if (s.endResults.has(res) && out.got > 0) {
                out.endResult = res;
                break;
            }
            if (s.fallback && retries < kMaxRetriesPerBatch && s.fallback(res)) {
                ++retries;
                continue;
            }
        }
        BlockReader data(pdu.checkedBlock(s.replyBlock));
        std::uint32_t k = s.accepted ? std::min(s.accepted(data, n), n) : n;
        out.got += k;
        out.lastNumber = next + k - 1;
        // Unlike a read, a write advances by the accepted items, so after a partial batch out.next
        // is the first item not taken. With k = 0 lastNumber stays next - 1 and the loop ends
        // below.
        next += k;
        retries = 0;
        if (k < n) break;
    }
    out.next = next;
    return out;
}

}  // namespace core
