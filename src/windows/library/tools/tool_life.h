// Shared pieces of the tool life readers: the commands, the group record of command 139 and
// the batched request loop.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/frame.h"
#include "core/record_writer.h"
#include "core/range_reader.h"

namespace tools {

enum Command : std::uint16_t {
    kCmdGroupOfTool = 71,
    kCmdUsedGroups = 72,
    kCmdUsedToolNumbers = 73,
    kCmdLifeCounts = 74,
    kCmdToolsByIndex = 77,
    kCmdToolByNumber = 79,
    kCmdGroups = 139,
    kCmdExchangeGroups = 212,
    kCmdGroupWord6 = 447,
    kCmdGroupWord7 = 448,
    kCmdGroupInfo4 = 449,
    kCmdLifeInfo = 452,
    kCmdToolGroups = 453,
};

// Items per request, so that each reply's data stays within 1432 bytes.
constexpr int kCapGroups = 44;        // 4 + 44 x 32
constexpr int kCapGroupWords = 357;   // 4 + 357 x 4
constexpr int kCapGroupInfo4 = 51;    // 51 x 28
constexpr int kCapToolGroups = 39;    // 39 x 36
constexpr int kCapUsedTools = 357;
constexpr int kCapExchange = 179;     // 179 x 8
constexpr int kCapTools = 89;         // 8 + 89 x 16

// A request argument from a wider computation: the wire carries its low 32 bits.
inline std::int32_t wireArg(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Reply of command 139: a 4-byte head (the first group reported, 0 for none), then 32-byte
// group records. A reply whose head reports no group brings no record.
class GroupRecords {
public:
    enum Word { kTools = 0, kWord1 = 1, kLife = 2, kWord3 = 3, kCounter = 4, kWord5 = 5, kWord6 = 6, kWord7 = 7 };
    explicit GroupRecords(const core::BlockReader& b) : b_(b) {}
    std::int32_t head() const { return b_.i32(0); }
    int count() const { return head() == 0 || b_.size() < 4 ? 0 : (b_.size() - 4) / 32; }
    std::int32_t word(int record, int w) const { return b_.i32(4 + 32 * record + 4 * w); }

private:
    core::BlockReader b_;
};

// The batched read of `wanted` items from `start` on the shared range reader: requests of at
// most `cap` items, one PDU each. `ask(start, n)` builds the request block; `count(reply)`
// gives the items the reply carries; `store(reply, k, delivered, items)` stores k of them into
// items, the window of the caller's record that they fill (itemBytes each behind headBytes).
// Result 3 on a later request is the normal end; a short reply, one with no item included,
// ends the reading; a reply that does not fit the record gives 2 and stores nothing.
// Returns the items delivered.
template <class Ask, class Count, class Store>
int readBatches(core::Handle& r, std::int64_t start, int wanted, int cap, Ask&& ask, Count&& count,
                const core::RecordWriter& record, std::int64_t headBytes, std::int64_t itemBytes, Store&& store) {
    if (wanted < 1) return 0;
    core::RangeRead spec;
    spec.first = start;
    spec.last = start + wanted - 1;
    spec.maxItems = static_cast<std::uint64_t>(wanted);
    spec.perRequest = static_cast<std::uint32_t>(cap);
    spec.request = [&](core::PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(ask(next, static_cast<int>(n)));
    };
    spec.count = [&](const core::BlockReader& b) {
        int k = count(b);
        return static_cast<std::uint32_t>(k > 0 ? k : 0);
    };
    spec.record = record;
    spec.headBytes = headBytes;
    spec.itemBytes = itemBytes;
    spec.store = [&](const core::RangeReply& reply, std::uint32_t k, core::RecordWriter& items) {
        store(reply.data, static_cast<int>(k), static_cast<int>(reply.got), items);
    };
    return static_cast<int>(core::readRange(r, spec).got);
}

}  // namespace tools
