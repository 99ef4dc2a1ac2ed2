// Tools of a tool life group: one value or all values of one tool, by index or by tool
// number, the tools of a group page by page, a group with all its tools, the group of a tool.
#include <algorithm>
#include <cstdint>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "tools/tool_life.h"

using namespace core;
using namespace tools;

namespace {

// Reply of commands 77 and 79: word 0 the group (0 for none), word 1 the index or tool
// number as reported, then 16-byte entries {tool number, length, radius, information}.
class ToolList {
public:
    // Each value is the position of a 32-bit word inside an entry, so field() can turn it straight
    // into a byte offset; the loops that copy whole entries run over 0 to 3 in this same order.
    enum Field { kNumber = 0, kLength = 1, kRadius = 2, kInfo = 3 };
    explicit ToolList(const BlockReader& b) : b_(b) {}
    std::int32_t group() const { return b_.i32(0); }
    std::int32_t reported() const { return b_.i32(4); }
    // A reply that names no group brings no tool.
    int count() const { return group() == 0 || b_.size() < 8 ? 0 : (b_.size() - 8) / 16; }
    // Skips the 8-byte head, then whole entries: entry 1, kRadius is 8 + 16 + 8 = byte 32. The
    // entry number is not compared with count() here, so callers first check the group or stay
    // below the count.
    std::int32_t field(int entry, int f) const { return b_.i32(8 + 16 * entry + 4 * f); }

private:
    BlockReader b_;
};

// Shared path of the single-value calls. `cmd` decides how `which` is read, as an index or a tool
// number, and `field` picks the word of the one entry that comes back.
int readOneTool(Handle& r, PduBuffer& pdu, std::uint16_t cmd, short group, std::int32_t which,
                TelmaToolLifeValue* out, int field) {
    require(out != nullptr, 2);
    // The index command takes a range, first and last, so a single index is sent twice; the number
    // command takes the tool once.
    RequestBlock req = cmd == kCmdToolsByIndex ? cncRequest(r, cmd, group, which, which)
                                               : cncRequest(r, cmd, group, which);
    requestOne(r, pdu, req);
    ToolList t(BlockReader(pdu.checkedBlock(0)));
    out->group = static_cast<std::int16_t>(t.group());
    // The number handed back is the one the reply reports, not `which`.
    out->number = static_cast<std::int16_t>(t.reported());
    // Group 0 means that no entry follows the head, so entry 0 must not be read; the caller then
    // gets value 0 and the call still succeeds.
    out->value = t.group() != 0 ? t.field(0, field) : 0;
    return 0;
}

int readByNumber(Handle& r, short group, short tool, TelmaToolLifeValue* out, int field) {
    PduBuffer pdu;
    return readOneTool(r, pdu, kCmdToolByNumber, group, tool, out, field);
}
int readByIndex(Handle& r, short group, short index, TelmaToolLifeValue* out, int field) {
    PduBuffer pdu;
    return readOneTool(r, pdu, kCmdToolsByIndex, group, index, out, field);
}

// Tells readBatches how many tools a reply brought. The division drops an incomplete entry: 8 + 40
// bytes count as 2 tools.
int toolsIn(const BlockReader& b) { return ToolList(b).count(); }

// Builds the request maker for readBatches. The handle is captured by reference and must outlive
// the returned lambda; the group is copied.
auto toolsAsk(Handle& r, std::int32_t group) {
    return [&r, group](std::int64_t start, int n) {
        // The command wants an inclusive last index: start 5 with n 10 asks for 5 to 14.
        return cncRequest(r, kCmdToolsByIndex, group, wireArg(start), wireArg(start + n - 1));
    };
}

}  // namespace

short body::cnc_rd1length(Handle& r, short group, short tool, TelmaToolLifeValue* rec) {
    return readByNumber(r, group, tool, rec, ToolList::kLength);
}

short body::cnc_rd1radius(Handle& r, short group, short tool, TelmaToolLifeValue* rec) {
    return readByNumber(r, group, tool, rec, ToolList::kRadius);
}

short body::cnc_t1info(Handle& r, short group, short tool, TelmaToolLifeValue* rec) {
    return readByNumber(r, group, tool, rec, ToolList::kInfo);
}

short body::cnc_rd2length(Handle& r, short group, short index, TelmaToolLifeValue* rec) {
    return readByIndex(r, group, index, rec, ToolList::kLength);
}

short body::cnc_rd2radius(Handle& r, short group, short index, TelmaToolLifeValue* rec) {
    return readByIndex(r, group, index, rec, ToolList::kRadius);
}

short body::cnc_t2info(Handle& r, short group, short index, TelmaToolLifeValue* rec) {
    return readByIndex(r, group, index, rec, ToolList::kInfo);
}

short body::cnc_toolnum(Handle& r, short group, short index, TelmaToolLifeValue* rec) {
    return readByIndex(r, group, index, rec, ToolList::kNumber);
}

// One reply supplies length, radius and information together, where the single-value calls need a
// request for each. The tool number stays 32 bits wide here.
short body::cnc_rd1tlifedat2(Handle& r, short group, long tool, TelmaToolLifeData2* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdToolByNumber, group, low32(tool)));
    ToolList t(BlockReader(pdu.checkedBlock(0)));
    // An unknown tool is no error: group 0 leads to zeros in the three values and a return of 0,
    // so callers have to look at the group.
    const bool found = t.group() != 0;
    rec->group = static_cast<std::int16_t>(t.group());
    rec->number = t.reported();
    rec->length = found ? t.field(0, ToolList::kLength) : 0;
    rec->radius = found ? t.field(0, ToolList::kRadius) : 0;
    rec->info = found ? t.field(0, ToolList::kInfo) : 0;
    return 0;
}

// Short form of cnc_rd1tlifedat2; its failures are logged under the long form's name, and a
// failed call leaves the caller's record as it was.
short body::cnc_rd1tlifedata(unsigned short h, short group, short tool, TelmaToolLifeData* rec) {
    TelmaToolLifeData2 wide{};
    // A null record is passed on as null, so the long form's own check refuses it and the copying
    // below is not reached.
    short rc = cnc_rd1tlifedat2(h, group, tool, rec != nullptr ? &wide : nullptr);
    if (rc != 0) return rc;
    // The record's index member is not assigned, as a lookup by tool number reports none.
    rec->group = wide.group;
    rec->number = wide.number;
    rec->length = wide.length;
    rec->radius = wide.radius;
    rec->info = wide.info;
    return 0;
}

short body::cnc_rd2tlifedata(Handle& r, short group, short index, TelmaToolLifeData* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdToolsByIndex, group, index, index));
    ToolList t(BlockReader(pdu.checkedBlock(0)));
    const bool found = t.group() != 0;
    rec->group = static_cast<std::int16_t>(t.group());
    // Word 1 of the reply is the index for this command; the tool number comes from the entry
    // itself.
    rec->index = static_cast<std::int16_t>(t.reported());
    rec->number = found ? t.field(0, ToolList::kNumber) : 0;
    rec->length = found ? t.field(0, ToolList::kLength) : 0;
    rec->radius = found ? t.field(0, ToolList::kRadius) : 0;
    rec->info = found ? t.field(0, ToolList::kInfo) : 0;
    return 0;
}

short body::cnc_rdtltool(Handle& r, long group, long first, short* count, TelmaToolEntry* recs) {
    // The order of the checks decides the error when several arguments are bad: group (3), first
    // index (4), then count and array (2).
    const std::int32_t group32 = low32(group);
    const std::int32_t first32 = low32(first);
    require(group32 >= 1, 3);
    require(first32 >= 1, 4);
    require(count != nullptr && *count >= 1, 2);
    require(recs != nullptr, 2);
    // The writer covers exactly `*count` entries of 16 bytes, with the product taken in 64 bits.
    // `*count` is replaced by the number read after readBatches has returned.
    int n = readBatches(r, first32, *count, kCapTools, toolsAsk(r, group32), toolsIn,
                        RecordWriter(recs, std::int64_t(*count) * 16), 0, 16,
                        [](const BlockReader& b, int got, int, RecordWriter& out) {
                            // Offsets restart at 0 for each batch, so `out` has to be the window
                            // of this batch and not the whole array.
                            ToolList t(b);
                            for (int j = 0; j < got; ++j)
                                for (int f = 0; f < 4; ++f) out.i32(16 * j + 4 * f, t.field(j, f));
                        });
    *count = static_cast<short>(n);
    return 0;
}

// Reads the group's own record first, then its tools in batches. The caller's record has a 20-byte
// head followed by 20 bytes per tool, so a length of 60 holds two tools.
short body::cnc_rdtoolgrp(Handle& r, short group, short length, TelmaToolGroupTools* rec) {
    require(length >= 20, 2);
    require(rec != nullptr, 2);
    core::RecordWriter out(rec, length);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdGroups, group, group));
    GroupRecords g(BlockReader(pdu.checkedBlock(0)));
    const auto reported = static_cast<std::int16_t>(g.head());
    out.i16(0, reported);
    // For a group that does not exist just the 16-bit group number 0 is stored; the words at 8, 12
    // and 16 are not written.
    if (reported == 0) return 0;
    const std::int32_t tools = g.word(0, GroupRecords::kTools);
    out.i32(8, tools);
    out.i32(12, g.word(0, GroupRecords::kLife));
    out.i32(16, g.word(0, GroupRecords::kCounter));
    // An empty group is a success with the head filled in; asking for tools 1 to 0 would be a
    // meaningless range.
    if (tools < 1) return 0;
    // Each reply is checked against the length before it is stored, so a count of tools
    // that the record cannot hold ends in 2 within a bounded number of requests.
    readBatches(r, 1, tools, kCapTools, toolsAsk(r, reported), toolsIn, out, 20, 20,
                [](const BlockReader& b, int got, int done, RecordWriter& items) {
                    ToolList t(b);
                    for (int j = 0; j < got; ++j) {
                        // The first word is the tool's index in the group, counted on across
                        // batches: with `done` 50, the first entry of the next batch gets 51. The
                        // four reply words follow at offset 4.
                        items.i32(20 * j, done + j + 1);
                        for (int f = 0; f < 4; ++f) items.i32(20 * j + 4 + 4 * f, t.field(j, f));
                    }
                });
    return 0;
}

short body::cnc_rdgrpid2(Handle& r, long tool, TelmaToolGroupId2* rec) {
    require(rec != nullptr, 2);
    const std::int32_t tool32 = low32(tool);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdGroupOfTool, tool32));
    BlockReader b(pdu.checkedBlock(0));
    // The number comes from the argument, while the group is taken from the reply unchanged, so a
    // 0 there reaches the caller with a return of 0.
    rec->number = tool32;
    rec->group = b.i32(0);
    return 0;
}

// Short form of cnc_rdgrpid2, logged under the long form's name.
short body::cnc_rdgrpid(unsigned short h, short tool, TelmaToolGroupId* rec) {
    TelmaToolGroupId2 wide{};
    short rc = cnc_rdgrpid2(h, tool, rec != nullptr ? &wide : nullptr);
    if (rc != 0) return rc;
    // The tool arrived as a 16-bit value, so narrowing it back loses nothing.
    rec->number = static_cast<std::int16_t>(wide.number);
    rec->group = wide.group;
    return 0;
}
