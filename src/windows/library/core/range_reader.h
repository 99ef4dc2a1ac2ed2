// Chunked range reads and writes: numbered items (parameters, macro variables, offsets,
// history records, tool data, PMC bytes ...) that travel in batches of bounded size, one
// exchange per batch. One loop holds the rules every such reader shares; each caller
// describes its own batch requests, reply decoding and continuation through the hooks.
//
// Guards every range gets, whatever its hooks say:
//  - a reply never stores more items than its batch asked for, nor more than maxItems;
//  - the caller's record is a writer over exactly the caller's length: each reply's items
//    are checked against it before anything of the reply is stored, and the store gets a
//    window of exactly the checked bytes, so the check and the writes cannot drift apart;
//  - a reply with result 0 that brings no item ends the read (nothing would change);
//  - a next number that does not advance ends the read (the loop could not finish);
//  - a fallback may re-ask one batch only a few times.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "core/handle.h"
#include "core/pdu.h"
#include "core/reader.h"
#include "core/record_writer.h"

namespace core {

// A small set of result codes (no allocation).
struct ResultSet {
    std::int16_t codes[4] = {};
    int n = 0;
    ResultSet() = default;
    ResultSet(std::initializer_list<std::int16_t> l) {
        for (std::int16_t c : l)
            if (n < 4) codes[n++] = c;
    }
    bool has(std::int16_t c) const {
        for (int i = 0; i < n; ++i)
            if (codes[i] == c) return true;
        return false;
    }
};

// How the loop ended.
struct RangeResult {
    std::uint64_t got = 0;         // items stored (read) or sent (write)
    std::int64_t next = 0;         // where the next batch would have started
    std::int64_t lastNumber = -1;  // number of the last item covered (first - 1 when none)
    std::int16_t endResult = 0;    // the end result that stopped it, 0 otherwise
    std::int64_t bytes = 0;        // bytes of items stored behind the head
};

// One accepted reply as the store sees it.
struct RangeReply {
    const core::PduBuffer& pdu;   // every block of the reply
    core::BlockReader data;       // the item block's data (empty when itemBlock is -1)
    std::int64_t next;            // number of the batch's first item
    std::uint32_t asked;          // items the batch asked for
    std::uint64_t got;            // items stored before this reply
};

struct RangeRead {
    // Item numbers first .. last inclusive; at most maxItems items in all.
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::uint64_t maxItems = UINT64_MAX;
    // Items one request may ask for; a fallback may change it (and what it depends on).
    std::uint32_t perRequest = 1;
    // Builds the request of items next .. next + n - 1 into pdu (already initialised).
    std::function<void(core::PduBuffer& pdu, std::int64_t next, std::uint32_t n)> request;
    // Which reply block carries the items and their result; -1: the store checks the blocks.
    int itemBlock = 0;
    // Items in the reply block's data; only counts, stores nothing.
    std::function<std::uint32_t(const core::BlockReader& data)> count;
    // The caller's record, over exactly the caller's length: a head of headBytes, then the
    // items, itemBytes each (or bytesOf(data, k) for k items of one reply when their size
    // varies). A reply whose items do not fit fails with (2, 0, 0) before it stores anything.
    core::RecordWriter record{nullptr, 0};
    std::int64_t headBytes = 0;
    std::int64_t itemBytes = 0;
    std::function<std::int64_t(const core::BlockReader& data, std::uint32_t k)> bytesOf;
    // Stores k items of an accepted reply (k never above the batch; 0 for a reply that ends
    // the read with no item) into items, the window of exactly their bytes. May throw before
    // it writes.
    std::function<void(const RangeReply& reply, std::uint32_t k, core::RecordWriter& items)> store;
    // Continuation: empty, the next batch starts behind the one asked; else the number that
    // the reply gives.
    std::function<std::int64_t(const core::BlockReader& data, std::int64_t next, std::uint32_t n, std::uint32_t k)>
        nextInReply;
    // A reply with fewer items than asked ends the read.
    bool stopOnShort = true;
    // Results that end the read once something was stored; before that they fail the call.
    ResultSet endResults{3};
    // Results decoded as if they were 0.
    ResultSet clearedResults{};
    // Called with any other non-zero result before it fails the call: true re-asks the same
    // batch (the hook has switched commands, item sizes, perRequest ... for the rest of the call).
    std::function<bool(std::int16_t result)> fallback;
    // Called once on success with the window of the head: a record shorter than the head
    // fails with (2, 0, 0) instead.
    std::function<void(const RangeResult&, core::RecordWriter& head)> head;
};

// Runs the read; failures are thrown as core::ErrObj. Nothing of a failing reply is stored.
RangeResult readRange(core::Handle& r, const RangeRead& spec);

struct RangeWrite {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::uint32_t perRequest = 1;
    // Builds the request of items next .. next + n - 1 (the caller's items done .. done + n - 1)
    // into pdu (initialised). Checks on the caller's data (length, value ranges) throw here,
    // before the batch is sent.
    std::function<void(core::PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done)> request;
    int replyBlock = 0;
    // Items the controller took from a batch (clamped to the batch); empty: all of them.
    std::function<std::uint32_t(const core::BlockReader& data, std::uint32_t n)> accepted;
    // Results that end the write successfully once something was written.
    ResultSet endResults{3};
    std::function<bool(std::int16_t result)> fallback;
};

RangeResult writeRange(core::Handle& r, const RangeWrite& spec);

}  // namespace core
