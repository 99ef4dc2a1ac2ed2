// Tool life writers: group information, life counters and tool data; clearing counters,
// inserting and deleting tools, deleting groups.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/range_reader.h"
#include "core/traits.h"

using namespace core;

namespace tools {
namespace {

constexpr std::uint16_t kCmdWriteGroups = 76;
constexpr int kCapGroupEntries = 71;   // 71 x 20 bytes
constexpr int kCapWords = 355;         // 355 x 4 bytes
constexpr std::uint32_t kUnchanged = 0xFFFFFFFFu;

// A group range write: the caller's head (first at 0, last at 4, both 16-bit), then
// `entryBytes` per group; `put(d, group, record)` writes the request data of one group.
struct GroupWrite {
    std::uint16_t cmd;
    int cap;
    int wireBytes;   // request data per group
    int entryBytes;  // caller bytes per group
    bool numbersFromOne;
};

template <class Put>
short writeGroups(Handle& r, short length, const void* record, const GroupWrite& w, Put&& put) {
    require(record != nullptr, 2);
    const auto* rec = static_cast<const std::uint8_t*>(record);
    std::int16_t first, last;
    std::memcpy(&first, rec, 2);
    std::memcpy(&last, rec + 4, 2);
    require(first <= last, 3);
    if (w.numbersFromOne) require(first >= 1 && last >= 1, 3);
    // In 32 bits: a span of thousands of groups must not wrap past the caller's length.
    const std::int64_t groups = std::int64_t(last) - first + 1;
    require(std::int64_t(length) >= 8 + std::int64_t(w.entryBytes) * groups, 2);
    RangeWrite spec;
    spec.first = first;
    spec.last = last;
    spec.perRequest = static_cast<std::uint32_t>(w.cap);
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        RequestBlock blk = cncRequest(r, w.cmd, static_cast<std::int32_t>(next), static_cast<std::int32_t>(next + n - 1));
        for (std::uint32_t i = 0; i < n; ++i)
            put(blk.data() + i * w.wireBytes, rec + 8 + (done + i) * static_cast<std::uint64_t>(w.entryBytes));
        blk.addData(static_cast<int>(n) * w.wireBytes);
        pdu.appendBlock(blk);
    };
    spec.endResults = ResultSet{3};   // the groups past the controller's last do not exist
    writeRange(r, spec);
    return 0;
}

std::uint32_t wordAt(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A group entry of command 76: five words, -1 leaving that value as it is.
void putEntry(std::uint8_t* d, std::uint32_t life, std::uint32_t word3, std::uint32_t counter, std::uint32_t word6,
              std::uint32_t word7) {
    putBe32(d, life);
    putBe32(d + 4, word3);
    putBe32(d + 8, counter);
    putBe32(d + 12, word6);
    putBe32(d + 16, word7);
}

// Group word 6 (slot 3, command 450) or word 7 (slot 4, command 451) of a range of groups:
// one word per group from protocol 3 on, else a command-76 entry with only that slot set.
short writeGroupWord(Handle& r, short length, const TelmaGroupWords* record, int slot, std::uint16_t newCmd) {
    struct Form {
        GroupWrite write;
        bool words;
    };
    const ByGeneration<Form> forms{{{kCmdWriteGroups, kCapGroupEntries, 20, 4, true}, false},
                                   {{newCmd, kCapWords, 4, 4, true}, true},
                                   {},
                                   {},
                                   true};
    const Form& f = forms.pick(r);
    return writeGroups(r, length, record, f.write, [&](std::uint8_t* d, const std::uint8_t* value) {
        if (f.words) {
            putBe32(d, wordAt(value));
            return;
        }
        std::uint32_t w[5] = {kUnchanged, kUnchanged, kUnchanged, kUnchanged, kUnchanged};
        w[slot] = wordAt(value);
        putEntry(d, w[0], w[1], w[2], w[3], w[4]);
    });
}

// The controller numbers these refusals' first detail from the head of its own record; the
// caller's record starts `shift` words later. The rewritten error is the one logged, stored
// and returned, whatever the log level.
template <class Work>
short withDetailShift(int from, int shift, Work&& work) {
    try {
        return work();
    } catch (const ErrObj& e) {
        if (e.detail1 >= from)
            throw ErrObj(e.code, static_cast<std::uint16_t>(e.detail1 - shift), e.detail2, 1);
        throw;
    }
}

short writeToolData(Handle& r, std::uint16_t cmd, std::int32_t a1, std::int32_t a2, std::int32_t a3,
                    const std::int32_t (&words)[4]) {
    RequestBlock blk = cncRequest(r, cmd, a1, a2, a3);
    for (int i = 0; i < 4; ++i) putBe32(blk.data() + 4 * i, static_cast<std::uint32_t>(words[i]));
    blk.addData(16);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    pdu.checkedBlock(0);
    return 0;
}

short oneRequest(Handle& r, std::uint16_t cmd, std::int32_t a1 = 0, std::int32_t a2 = 0, std::int32_t a3 = 0) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, cmd, a1, a2, a3));
    pdu.checkedBlock(0);
    return 0;
}

}  // namespace
}  // namespace tools

using namespace tools;

short body::cnc_wrgrpinfo(Handle& r, short length, const TelmaGroupInfo* record) {
    return writeGroups(r, length, record, {kCmdWriteGroups, kCapGroupEntries, 20, 16, true},
                       [](std::uint8_t* d, const std::uint8_t* g) {
                           putEntry(d, wordAt(g + 4), wordAt(g + 12), wordAt(g + 8), kUnchanged, kUnchanged);
                       });
}

short body::cnc_wrgrpinfo2(Handle& r, short length, const TelmaGroupWords* record) {
    return withDetailShift(4, 3, [&] { return writeGroupWord(r, length, record, 3, 450); });
}

short body::cnc_wrgrpinfo3(Handle& r, short length, const TelmaGroupWords* record) {
    return withDetailShift(6, 5, [&] { return writeGroupWord(r, length, record, 4, 451); });
}

short body::cnc_wrcountr(Handle& r, short length, const TelmaToolRange* record) {
    return writeGroups(r, length, record, {81, kCapWords, 4, 12, false},
                       [](std::uint8_t* d, const std::uint8_t* g) { putBe32(d, wordAt(g + 8)); });
}

short body::cnc_wr2tlifedata(Handle& r, const TelmaToolLifeData* rec) {
    require(rec != nullptr, 2);
    return writeToolData(r, 78, rec->group, rec->index, rec->index, {rec->number, rec->length, rec->radius, rec->info});
}

short body::cnc_wr1tlifedat2(Handle& r, const TelmaToolLifeWrite2* rec) {
    require(rec != nullptr, 2);
    return writeToolData(r, 80, rec->group, rec->tool, 0, {rec->word[0], rec->word[1], rec->word[2], rec->word[3]});
}

short body::cnc_wr1tlifedata(Handle& r, const TelmaToolLifeWrite* rec) {
    require(rec != nullptr, 2);
    // The 16-bit tool number goes sign-extended, so -1 stays -1.
    return writeToolData(r, 80, rec->group, rec->tool, 0, {rec->word[0], rec->word[1], rec->word[2], rec->word[3]});
}

short body::cnc_clrcntinfo(Handle& r, short first, short last) {
    require(first <= last, 3);
    return oneRequest(r, 82, first, last);
}

short body::cnc_deltlifegrp(Handle& r, short group) { return oneRequest(r, 83, group); }

short body::cnc_instlifedt(Handle& r, const TelmaToolLifeData* rec) {
    require(rec != nullptr, 2);
    return oneRequest(r, 84, rec->group, rec->index, rec->number);
}

short body::cnc_deltlifedt(Handle& r, short group, short index) { return oneRequest(r, 85, group, index); }
