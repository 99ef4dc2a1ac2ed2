// Tool life groups: group information in its four forms, the group records with their
// in-use mark, single-group values, maxima and counts, the groups and tool numbers in use
// and the groups whose tools are to be exchanged.
#include <algorithm>
#include <cstdint>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/pmc_request.h"
#include "core/traits.h"
#include "tools/tool_life.h"

using namespace core;
using namespace tools;

namespace {

// Reads tool life data, by ranges of groups or for the controller as a whole, into the caller's
// records. Range calls hand the batch reader three callables: one builds the request for the next
// stretch, one counts the items in a reply, one copies them. The calls of the form {first, last}
// share readGroupRange, which adds the checks and the head. Where protocols differ, a ByGeneration
// table picks between an old reader, mostly built on GroupRecords, and a new one with the same
// signature. Failed requirements leave the call at once, so records already stored remain.
constexpr std::int32_t kAbsent = -1;

// Protocol below 3 on a controller of standard class (flag bit 4).
bool plainForm(const Handle& r) {
    // The table is built once and shared by later calls; only pick depends on the connection.
    static const ByGeneration<bool> g{true, false, false, false, true, true, false};
    return g.pick(r);
}

// The range readers with a head {first, -, last, -} and `size` bytes per item from offset 8.
// The caller's length is checked against each reply before its items are stored, in 32 bits:
// a range that needs more than the length gives 2 and never reaches past the record.
template <class Ask, class Count, class Copy>
int readGroupRange(Handle& r, short first, short last, short length, void* record, int size, int cap, Ask&& ask,
                   Count&& itemsIn, Copy&& copy) {
    require(first >= 1 && last >= 1 && first <= last, 3);
    require(record != nullptr, 2);
    // The writer is bounded by the caller's length, not by the size of the range, which may be
    // larger.
    core::RecordWriter out(record, length);
    // Items start at offset 8, behind the head. The subtraction is done in int, so even the range
    // 1 to 32767 does not overflow.
    int delivered = readBatches(r, first, last - first + 1, cap, ask, itemsIn, out, 8, size,
                                [&](const BlockReader& b, int k, int, core::RecordWriter& items) {
                                    // Offsets count from the start of this batch; the batch reader
                                    // places the writer.
                                    for (int i = 0; i < k; ++i) copy(b, i, items, std::int64_t(size) * i);
                                });
    require(length >= 8, 2);   // the head, also when no reply brought an item
    out.i16(0, first);
    // The last group is the one delivered, not the one asked for: first 5 with 3 items gives 7,
    // and no item at all gives 4, one below first. This is why the head is written after the
    // items.
    out.i16(4, static_cast<std::int16_t>(first + delivered - 1));
    return 0;
}

auto groupsAsk(Handle& r) {
    // Both ends are inclusive: start 17 with n 16 asks for 17 to 32. The handle is captured by
    // reference, so the callable must not outlive the call that made it.
    return [&r](std::int64_t start, int n) { return cncRequest(r, kCmdGroups, wireArg(start), wireArg(start + n - 1)); };
}
int groupsIn(const BlockReader& b) { return GroupRecords(b).count(); }

// One group word of each group record, -1 marking an absent group.
int readGroupWordOld(Handle& r, short first, short last, short length, TelmaGroupWords* rec, int word) {
    return readGroupRange(r, first, last, length, rec, 4, kCapGroups, groupsAsk(r), groupsIn,
                     [word](const BlockReader& b, int i, core::RecordWriter& out, std::int64_t at) {
                         std::int32_t v = GroupRecords(b).word(i, word);
                         // One absent group fails the whole call with 6. Words stored before it
                         // stay, but the head is not written, as readGroupRange does that last.
                         require(v != kAbsent, 6);
                         out.i32(at, v);
                     });
}

// Commands 447 and 448: {u16 first, u16 last}, then one word per group reported.
int readGroupWordNew(Handle& r, short first, short last, short length, TelmaGroupWords* rec, std::uint16_t cmd) {
    return readGroupRange(
        r, first, last, length, rec, 4, kCapGroupWords,
        [&r, cmd](std::int64_t start, int n) { return cncRequest(r, cmd, wireArg(start), wireArg(start + n - 1)); },
        [](const BlockReader& b) {
            // The smaller of what the head claims and what the reply holds counts. Groups 11 to 20
            // claim 10, but a block of 36 bytes holds (36 - 4) / 4 = 8, so 8 are taken.
            int claimed = int(b.u16(2)) - int(b.u16(0)) + 1;
            int present = b.size() < 4 ? 0 : (b.size() - 4) / 4;
            // The lower bound covers a head whose last group lies below its first, which would
            // give a negative count.
            return std::max(0, std::min(claimed, present));
        },
        [](const BlockReader& b, int i, core::RecordWriter& out, std::int64_t at) {
            // The words start behind the four bytes of the head.
            std::int32_t v = b.i32(4 + 4 * i);
            require(v != kAbsent, 6);
            out.i32(at, v);
        });
}

// These small readers fix the word or the command, so that the old and the new form fit one
// function pointer type.
int readGrpInfo2Old(Handle& r, short f, short l, short len, TelmaGroupWords* rec) {
    return readGroupWordOld(r, f, l, len, rec, GroupRecords::kWord6);
}
int readGrpInfo2New(Handle& r, short f, short l, short len, TelmaGroupWords* rec) {
    return readGroupWordNew(r, f, l, len, rec, kCmdGroupWord6);
}
int readGrpInfo3Old(Handle& r, short f, short l, short len, TelmaGroupWords* rec) {
    return readGroupWordOld(r, f, l, len, rec, GroupRecords::kWord7);
}
int readGrpInfo3New(Handle& r, short f, short l, short len, TelmaGroupWords* rec) {
    return readGroupWordNew(r, f, l, len, rec, kCmdGroupWord7);
}

using GroupWordReader = int (*)(Handle&, short, short, short, TelmaGroupWords*);

// cnc_rdgrpinfo4, protocol 3: the controller walks either way itself.
int readGrpInfo4New(Handle& r, short number, std::uint16_t type, short count, unsigned short* delivered,
                    TelmaGroupInfo4* recs) {
    // The type travels with every request, so no reordering is done here, unlike in the older
    // form. The items have the same size of 28 bytes on the wire and in the record.
    int n = readBatches(
        r, number, count, kCapGroupInfo4,
        [&](std::int64_t start, int k) { return cncRequest(r, kCmdGroupInfo4, wireArg(start), type, k); },
        [](const BlockReader& b) { return b.size() / 28; }, core::RecordWriter(recs, std::int64_t(count) * 28), 0, 28,
        [](const BlockReader& b, int got, int, core::RecordWriter& out) {
            for (int i = 0; i < got; ++i) {
                int src = 28 * i;
                std::int64_t at = std::int64_t(28) * i;
                // The 32-bit group number is cut to 16 bits. Record bytes 2 and 3 are left as the
                // caller had them, while the six words behind keep their offsets.
                out.i16(at, static_cast<std::int16_t>(b.i32(src)));
                for (int w = 1; w < 7; ++w) out.i32(at + 4 * w, b.i32(src + 4 * w));
            }
        });
    *delivered = static_cast<unsigned short>(n);
    return 0;
}

// Older form: groups from command 139; a backward read takes the groups below the number and
// turns them round, highest first.
int readGrpInfo4Old(Handle& r, short number, std::uint16_t type, short count, unsigned short* delivered,
                    TelmaGroupInfo4* recs) {
    *delivered = 0;
    // Held in 64 bits, as the batch reader passes positions to the request callable.
    std::int64_t start = number;
    if (type == 1) {
        require(number >= count, 3);
        // Number 10 with count 3 starts at 7 and reads 7, 8 and 9. Equal values would start at
        // group 0, so that case starts at 1 instead.
        start = number == count ? 1 : number - count;
    }
    // An absent group fails the call at its record; the records before it stay.
    core::RecordWriter out(recs, std::int64_t(count) * 28);
    // Declared outside the callable because the numbering has to carry on from one batch to the
    // next.
    std::int16_t group = 0;
    int n = readBatches(r, start, count, kCapGroups, groupsAsk(r), groupsIn, out, 0, 28,
                        [&](const BlockReader& b, int k, int done, core::RecordWriter& items) {
        GroupRecords g(b);
        for (int i = 0; i < k; ++i) {
            require(g.word(i, GroupRecords::kWord7) != kAbsent, 6);
            // Only the very first record takes its number from a reply; later ones count up from
            // it, also across batches. A head of 5 therefore numbers the records 5, 6, 7 and so
            // on.
            group = (done + i == 0) ? static_cast<std::int16_t>(g.head()) : static_cast<std::int16_t>(group + 1);
            std::int64_t at = std::int64_t(28) * i;
            items.i16(at, group);
            // The order of this list is the order of the fields in the record, from offset 4 to
            // offset 24.
            const int words[6] = {GroupRecords::kTools, GroupRecords::kLife, GroupRecords::kCounter,
                                  GroupRecords::kWord3, GroupRecords::kWord6, GroupRecords::kWord7};
            for (int w = 0; w < 6; ++w) items.i32(at + 4 + 4 * w, g.word(i, words[w]));
            // Counted record by record, so that after a failure at an absent group the caller
            // still learns how many records before it are valid.
            ++*delivered;
        }
    });
    // A call that failed at an absent group does not get here, so its records stay in ascending
    // order even for a backward read.
    if (type == 1) {
        // Turned round in place, field by field: the reserved word stays as the caller left it.
        for (int i = 0; i < n / 2; ++i) {
            // Record i changes places with its mirror image: of 5 records, 0 swaps with 4 and 1
            // with 3, while 2 stays.
            const std::int64_t x = std::int64_t(28) * i, y = std::int64_t(28) * (n - 1 - i);
            // Both numbers are read before either is written, since the exchange works in the
            // caller's own memory.
            const std::int16_t gx = out.getI16(x), gy = out.getI16(y);
            out.i16(x, gy);
            out.i16(y, gx);
            for (int w = 1; w < 7; ++w) {
                const std::int32_t vx = out.getI32(x + 4 * w), vy = out.getI32(y + 4 * w);
                out.i32(x + 4 * w, vy);
                out.i32(y + 4 * w, vx);
            }
        }
    }
    return 0;
}

using GroupInfo4Reader = int (*)(Handle&, short, std::uint16_t, short, unsigned short*, TelmaGroupInfo4*);

// The F byte whose bit 3 tells that the group in use is being used on path p.
int inUseSignalAddress(const Handle& r) {
    int p = r.currentPath;
    int b = infoWord(r, 15);
    // From path b on, the addresses start again at 64: with b = 4, path 5 gives 1064. Without a b,
    // or below it, paths count from 1, so path 2 also gives 1064.
    if (b != 0 && p >= b) return 64 + 1000 * (p - b);
    return 64 + 1000 * (p - 1);
}

// Area F: its position in the PMC area letters.
constexpr std::int32_t kPmcAreaF = 1;

// Both questions go out in one exchange, which saves a round trip. The blocks of the reply are
// taken by position, so the order of the two appends must match the indexes 0 and 1 below.
void markGroupInUse(Handle& r, std::int32_t first, int delivered, core::RecordWriter& recs) {
    PduBuffer pdu;
    pdu.appendBlock(cncRequest(r, kCmdUsedGroups));
    int addr = inUseSignalAddress(r);
    // Start and end are the same address, so a single byte is read.
    pdu.appendBlock(pmcRequest(r, core::kCmdRangeRead, addr, addr, kPmcAreaF, core::kTypeByte));
    r.transact(pdu, kTypeRequest);
    BlockReader used(pdu.checkedBlock(0));
    BlockReader signal(core::pmcBlock(pdu, 1));
    // With the bit off nothing is written, and the marks keep the 0 that readToolGroupsOld stored.
    if ((signal.u8(0) & 0x08) == 0) return;
    std::int64_t g = used.i32(4);
    // The group in use may lie outside the stretch that was read, and then no record is marked.
    // With first 10 and 5 records, group 12 marks index 2. The sum is made in 64 bits so that a
    // large first cannot overflow.
    if (g >= first && g < std::int64_t(first) + delivered)
        recs.i16(std::int64_t(sizeof(TelmaToolGroup)) * (g - first) + offsetof(TelmaToolGroup, inUse), 1);
}

int readToolGroupsNew(Handle& r, std::int32_t first, short* count, TelmaToolGroup* recs) {
    // An item has nine 32-bit words on the wire, 36 bytes, and 32 bytes in the record, so source
    // and target advance by different steps.
    int n = readBatches(
        r, first, *count, kCapToolGroups,
        [&](std::int64_t start, int k) {
            return cncRequest(r, kCmdToolGroups, wireArg(start), wireArg(start + k - 1));
        },
        [](const BlockReader& b) { return b.size() / 36; }, core::RecordWriter(recs, std::int64_t(*count) * 32), 0, 32,
        [](const BlockReader& b, int got, int, core::RecordWriter& out) {
            for (int i = 0; i < got; ++i) {
                int src = 36 * i;
                std::int64_t at = std::int64_t(32) * i;
                for (int w = 0; w < 7; ++w) out.i32(at + 4 * w, b.i32(src + 4 * w));
                // The last two words are narrowed to 16 bits and share the record's final four
                // bytes.
                out.i16(at + 28, static_cast<std::int16_t>(b.i32(src + 28)));
                out.i16(at + 30, static_cast<std::int16_t>(b.i32(src + 32)));
            }
        });
    *count = static_cast<short>(n);
    return 0;
}

int readToolGroupsOld(Handle& r, std::int32_t first, short* count, TelmaToolGroup* recs) {
    // This writer covers the whole array and is kept, because markGroupInUse addresses records
    // from the first one and not from the start of a batch.
    core::RecordWriter all(recs, std::int64_t(*count) * 32);
    int n = readBatches(r, first, *count, kCapGroups, groupsAsk(r), groupsIn, all, 0, 32,
                        [](const BlockReader& b, int got, int, core::RecordWriter& out) {
        GroupRecords g(b);
        for (int i = 0; i < got; ++i) {
            std::int64_t at = std::int64_t(32) * i;
            // The words are stored as they come, with no test for kAbsent, so a missing group does
            // not fail this call.
            const int words[7] = {GroupRecords::kTools, GroupRecords::kWord1, GroupRecords::kLife,
                                  GroupRecords::kCounter, GroupRecords::kWord5, GroupRecords::kWord6,
                                  GroupRecords::kWord7};
            for (int w = 0; w < 7; ++w) out.i32(at + 4 * w, g.word(i, words[w]));
            // The mark is cleared for each record before markGroupInUse may set one, so old
            // content in the caller's memory cannot pass for a mark.
            out.i16(at + 28, 0);
            out.i16(at + 30, static_cast<std::int16_t>(g.word(i, GroupRecords::kWord3)));
        }
    });
    *count = static_cast<short>(n);
    // Must follow the read, which clears the marks and yields n. *count is already updated, so it
    // stays valid if this second exchange fails.
    if (plainForm(r)) markGroupInUse(r, first, n, all);
    return 0;
}

using ToolGroupsReader = int (*)(Handle&, std::int32_t, short*, TelmaToolGroup*);

// Protocol 3 or later (flag bit 2).
bool newProtocol(const Handle& r) {
    static const ByGeneration<bool> g{false, true, false, false, true, false, false};
    return g.pick(r);
}

// Single-group values of command 139 (group, group).
int readGroupValue(Handle& r, short group, TelmaToolLifeValue* out, int word) {
    // Shared by the count, life and tool number calls, which differ only in the word they name.
    require(out != nullptr, 2);
    PduBuffer pdu;
    // The group is sent as both ends of a range, which asks for one record.
    requestOne(r, pdu, cncRequest(r, kCmdGroups, group, group));
    GroupRecords g(BlockReader(pdu.checkedBlock(0)));
    out->group = static_cast<std::int16_t>(g.head());
    // A head of 0 gives the value 0 without looking at the record.
    out->value = out->group != 0 ? g.word(0, word) : 0;
    return 0;
}

// Command 74: word 0 the number of groups, 1 and 2 the maxima, 3 and 4 further values.
BlockReader readLifeCounts(Handle& r, PduBuffer& pdu, std::uint16_t form) {
    // The form is the fifth argument, behind four zeros; the old life information asks with 1, the
    // single counts with 0. The buffer belongs to the caller, so that the block outlives this
    // function while the reader is in use.
    requestOne(r, pdu, cncRequest(r, kCmdLifeCounts, 0, 0, 0, 0, form));
    return BlockReader(pdu.checkedBlock(0));
}

int readToolLifeInfoFrom(const BlockReader& b, TelmaToolLifeInfo* out) {
    // Starts at byte 4 and so skips word 0; the four values come from bytes 4, 8, 12 and 16. The
    // old and the new command are decoded alike.
    for (int i = 0; i < 4; ++i) out->word[i] = b.i32(4 + 4 * i);
    return 0;
}
int readToolLifeInfoNew(Handle& r, TelmaToolLifeInfo* out) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdLifeInfo));
    return readToolLifeInfoFrom(BlockReader(pdu.checkedBlock(0)), out);
}
int readToolLifeInfoOld(Handle& r, TelmaToolLifeInfo* out) {
    PduBuffer pdu;
    return readToolLifeInfoFrom(readLifeCounts(r, pdu, 1), out);
}

using ToolLifeInfoReader = int (*)(Handle&, TelmaToolLifeInfo*);

}  // namespace

short body::cnc_rdgrpinfo(Handle& r, short first, short last, short length, TelmaGroupInfo* rec) {
    // The record holds no group number: item i belongs to group first + i.
    return readGroupRange(r, first, last, length, rec, 16, kCapGroups, groupsAsk(r), groupsIn,
                     [](const BlockReader& b, int i, core::RecordWriter& out, std::int64_t at) {
                         GroupRecords g(b);
                         out.i32(at, g.word(i, GroupRecords::kTools));
                         out.i32(at + 4, g.word(i, GroupRecords::kLife));
                         out.i32(at + 8, g.word(i, GroupRecords::kCounter));
                         out.i32(at + 12, g.word(i, GroupRecords::kWord3));
                     });
}

short body::cnc_rdgrpinfo2(Handle& r, short first, short last, short length, TelmaGroupWords* rec) {
    static const ByGeneration<GroupWordReader> form{readGrpInfo2Old, readGrpInfo2New, nullptr, nullptr, true};
    return form.pick(r)(r, first, last, length, rec);
}

short body::cnc_rdgrpinfo3(Handle& r, short first, short last, short length, TelmaGroupWords* rec) {
    static const ByGeneration<GroupWordReader> form{readGrpInfo3Old, readGrpInfo3New, nullptr, nullptr, true};
    return form.pick(r)(r, first, last, length, rec);
}

// Its error line prints the type as the unsigned value it is taken as.
short body::cnc_rdgrpinfo4(unsigned short h, short number, short type, short count, unsigned short* delivered,
                           TelmaGroupInfo4* recs) {
    // A negative type becomes a large value, -1 for instance 65535, so the single test against 1
    // below refuses it too.
    const auto utype = static_cast<unsigned short>(type);
    return apiFrame("cnc_rdgrpinfo4", h, [&](Handle& r) {
        // The order of the checks decides the result when several arguments are wrong. They run
        // inside the frame, before any exchange.
        require(number >= 1, 3);
        require(count >= 1, 2);
        require(utype <= 1, 4);
        require(delivered != nullptr && recs != nullptr, 2);
        static const ByGeneration<GroupInfo4Reader> form{readGrpInfo4Old, readGrpInfo4New, nullptr, nullptr, true};
        return form.pick(r)(r, number, utype, count, delivered, recs);
    }, number, utype, count, delivered, recs);
}

short body::cnc_rdtlgrp(Handle& r, long first, short* count, TelmaToolGroup* recs) {
    const std::int32_t first32 = low32(first);
    // The check is made on the 32-bit value that is passed on, not on the wider argument.
    require(first32 >= 1, 3);
    // *count is the number of records the caller has room for; the reader replaces it with the
    // number delivered.
    require(count != nullptr && *count >= 1, 2);
    require(recs != nullptr, 2);
    static const ByGeneration<ToolGroupsReader> form{readToolGroupsOld, readToolGroupsNew, nullptr, nullptr,
                                                     true};
    return form.pick(r)(r, first32, count, recs);
}

short body::cnc_rdtoolrng(Handle& r, short first, short last, short length, TelmaToolRange* rec) {
    // Takes the first three of the four words that cnc_rdgrpinfo stores, hence 12 bytes per item.
    return readGroupRange(r, first, last, length, rec, 12, kCapGroups, groupsAsk(r), groupsIn,
                     [](const BlockReader& b, int i, core::RecordWriter& out, std::int64_t at) {
                         GroupRecords g(b);
                         out.i32(at, g.word(i, GroupRecords::kTools));
                         out.i32(at + 4, g.word(i, GroupRecords::kLife));
                         out.i32(at + 8, g.word(i, GroupRecords::kCounter));
                     });
}

short body::cnc_rdusetlno(Handle& r, short first, short last, short length, TelmaGroupWords* rec) {
    // The number of items follows from the reply's size alone: 44 bytes give (44 - 4) / 4 = 10. A
    // word of -1 is stored like any other, where the group word readers would fail with 6.
    return readGroupRange(
        r, first, last, length, rec, 4, kCapUsedTools,
        [&r](std::int64_t start, int n) {
            return cncRequest(r, kCmdUsedToolNumbers, wireArg(start), wireArg(start + n - 1));
        },
        [](const BlockReader& b) { return b.size() < 4 ? 0 : (b.size() - 4) / 4; },
        [](const BlockReader& b, int i, core::RecordWriter& out, std::int64_t at) { out.i32(at, b.i32(4 + 4 * i)); });
}

short body::cnc_rdcount(Handle& r, short group, TelmaToolLifeValue* rec) { return readGroupValue(r, group, rec, GroupRecords::kCounter); }

short body::cnc_rdlife(Handle& r, short group, TelmaToolLifeValue* rec) { return readGroupValue(r, group, rec, GroupRecords::kLife); }

short body::cnc_rdntool(Handle& r, short group, TelmaToolLifeValue* rec) { return readGroupValue(r, group, rec, GroupRecords::kTools); }

short body::cnc_rdngrp(Handle& r, TelmaGroupCount* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    rec->count = readLifeCounts(r, pdu, 0).i32(0);
    return 0;
}

short body::cnc_rdmaxgrp(Handle& r, TelmaGroupMax* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    // The value arrives as 32 bits and is cut to the record's 16.
    rec->value = static_cast<std::int16_t>(readLifeCounts(r, pdu, 0).i32(4));
    return 0;
}

short body::cnc_rdmaxtool(Handle& r, TelmaGroupMax* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    rec->value = static_cast<std::int16_t>(readLifeCounts(r, pdu, 0).i32(8));
    return 0;
}

short body::cnc_rdtlinfo(Handle& r, TelmaToolLifeInfo* rec) {
    require(rec != nullptr, 2);
    static const ByGeneration<ToolLifeInfoReader> form{readToolLifeInfoOld, readToolLifeInfoNew, nullptr,
                                                       nullptr, true};
    return form.pick(r)(r, rec);
}

short body::cnc_rdusegrpid(Handle& r, TelmaUsedGroupId* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdUsedGroups));
    BlockReader b(pdu.checkedBlock(0));
    // The middle word is the one that markGroupInUse compares with the groups read.
    rec->used0 = b.i32(0);
    rec->groupInUse = b.i32(4);
    rec->used2 = b.i32(8);
    return 0;
}

short body::cnc_rdtlusegrp(Handle& r, TelmaUsedGroups* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdUsedGroups));
    BlockReader b(pdu.checkedBlock(0));
    // Copied out first, because the same buffer is cleared and used again for the second exchange.
    const std::int32_t groups[3] = {b.i32(0), b.i32(4), b.i32(8)};
    rec->used0 = groups[0];
    rec->groupInUse = groups[1];
    rec->used2 = groups[2];
    // Set beforehand, so a group that is not looked up below reports -1.
    for (auto& w : rec->word6) w = -1;

    if (plainForm(r)) {
        pdu.init();
        // A request goes out even for group 0, so that block i of the reply belongs to groups[i].
        for (std::int32_t g : groups) pdu.appendBlock(cncRequest(r, kCmdGroups, g, g));
        r.transact(pdu, kTypeRequest);
        for (int i = 0; i < 3; ++i) {
            // Skipped before the block is checked, so an error result for group 0 does not fail
            // the call.
            if (groups[i] == 0) continue;
            rec->word6[i] = GroupRecords(BlockReader(pdu.checkedBlock(i))).word(0, GroupRecords::kWord6);
        }
    } else if (newProtocol(r)) {
        // With no first group the call succeeds and leaves the three words at -1. Past this point
        // at least one request is certain, so the exchange is never empty.
        if (groups[0] <= 0) return 0;
        pdu.init();
        for (std::int32_t g : groups)
            if (g > 0) pdu.appendBlock(cncRequest(r, kCmdGroupWord6, g, g));
        r.transact(pdu, kTypeRequest);
        // Only positive groups were asked for, so replies need their own index: for groups 5, 0
        // and 7 the second reply belongs to groups[2].
        int k = 0;
        for (int i = 0; i < 3; ++i) {
            if (groups[i] <= 0) continue;
            // The word stands behind the four-byte head, as in readGroupWordNew.
            rec->word6[i] = BlockReader(pdu.checkedBlock(k++)).i32(4);
        }
    }
    return 0;
}

short body::cnc_rdexchgtgrp(Handle& r, short* count, TelmaExchangeGroup* recs) {
    require(count != nullptr && *count >= 1, 2);
    require(recs != nullptr, 2);
    // A larger count is cut to the cap without an error, and one request serves the call.
    int n = std::min<int>(*count, kCapExchange);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdExchangeGroups, n));
    BlockReader b(pdu.checkedBlock(0));
    // Whole entries of 8 bytes only, and no more than were asked for: 20 bytes give 2. An empty
    // reply leaves *count at 0 and still succeeds.
    int got = std::min(b.size() / 8, n);
    RecordWriter out(recs, std::int64_t(n) * 8);
    for (int i = 0; i < got; ++i) {
        out.i32(8 * i, b.i32(8 * i));
        out.i32(8 * i + 4, b.i32(8 * i + 4));
    }
    *count = static_cast<short>(got);
    return 0;
}
