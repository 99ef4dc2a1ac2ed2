// Active offsets and transformation states: every record field from its reply word, lists
// as long as the reply and the record allow, short replies read as zeros.
#include <gtest/gtest.h>

#include <functional>

#include "state_misc_support.h"

using namespace statetest;
using namespace misctest;

namespace {

class Offsets : public MiscTest {};

// A field of a record and the reply byte offset of the 32-bit word it comes from.
struct Field {
    size_t at;
    bool narrow;
    size_t from;
};
struct Reader {
    const char* name;
    uint16_t cmd;
    size_t size;
    // Each reader has its own record type, so the call takes a void pointer and casts inside. One
    // loop can then run them all over raw guarded bytes.
    std::function<short(unsigned short, void*)> call;
    std::vector<Field> fields;   // the fixed fields and, for the model's default reply, the lists
};

// Describes a list of n fields with separate steps for record and reply. For example, run(false,
// 4, 4, 4, 8, 3) maps record offsets 4, 8 and 12 to reply offsets 4, 12 and 20.
std::vector<Field> run(bool narrow, size_t at, size_t atStep, size_t from, size_t fromStep, size_t n) {
    std::vector<Field> v;
    for (size_t k = 0; k < n; ++k) v.push_back({at + atStep * k, narrow, from + fromStep * k});
    return v;
}
// Joins single fields and runs into one map. The order does not matter to the checks, since each
// field carries its own offsets.
std::vector<Field> join(std::initializer_list<std::vector<Field>> parts) {
    std::vector<Field> v;
    for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// The model's default replies carry three list entries.
std::vector<Reader> readers() {
    // A reply step of 8 against a record step of 4 means that only the first word of each pair is
    // stored. For rdscaling two lists are interleaved in 16-byte entries, and the second list
    // starts at record offset 16 only because there are three entries.
    return {
        {"rdlenofs", 280, sizeof(ActiveLengthOffset),
         [](unsigned short h, void* p) { return cnc_rdlenofs(h, static_cast<ActiveLengthOffset*>(p)); },
         join({{{0, true, 0}}, run(false, 4, 4, 4, 8, 3)})},
        {"rdradofs", 279, sizeof(ActiveRadiusOffset),
         [](unsigned short h, void* p) { return cnc_rdradofs(h, static_cast<ActiveRadiusOffset*>(p)); },
         {{0, true, 0}, {2, true, 4}, {4, true, 8}, {8, false, 12}, {12, false, 20}}},
        {"rd3dtofs", 286, sizeof(Active3dToolOffset),
         [](unsigned short h, void* p) { return cnc_rd3dtofs(h, static_cast<Active3dToolOffset*>(p)); },
         join({{{0, true, 0}}, run(true, 2, 2, 4, 4, 3), run(false, 8, 4, 16, 8, 3)})},
        {"rd3dcdcnv", 283, sizeof(Active3dConversion),
         [](unsigned short h, void* p) { return cnc_rd3dcdcnv(h, static_cast<Active3dConversion*>(p)); },
         join({{{0, true, 0}, {2, true, 4}, {4, true, 8}, {6, true, 12}, {8, true, 16}},
               run(false, 12, 4, 20, 8, 6), run(false, 36, 4, 68, 8, 6), {{60, false, 116}, {64, false, 124}}})},
        {"rdcdrotate", 282, sizeof(ActiveRotation),
         [](unsigned short h, void* p) { return cnc_rdcdrotate(h, static_cast<ActiveRotation*>(p)); },
         {{0, true, 0}, {2, true, 4}, {4, true, 8}, {8, false, 12}, {12, false, 20}, {16, false, 28}}},
        {"rdscaling", 285, sizeof(ActiveScaling),
         [](unsigned short h, void* p) { return cnc_rdscaling(h, static_cast<ActiveScaling*>(p)); },
         join({{{0, true, 0}}, run(false, 4, 4, 4, 16, 3), run(false, 16, 4, 12, 16, 3)})},
        {"rdmirimage", 284, sizeof(ActiveMirror),
         [](unsigned short h, void* p) { return cnc_rdmirimage(h, static_cast<ActiveMirror*>(p)); },
         join({{{0, true, 0}, {4, false, 4}}, run(false, 8, 4, 8, 8, 3)})},
        {"rdfixcycle", 281, sizeof(ActiveFixedCycle),
         [](unsigned short h, void* p) { return cnc_rdfixcycle(h, static_cast<ActiveFixedCycle*>(p)); },
         {{0, true, 0}, {2, true, 4}, {4, true, 8}, {6, true, 12}, {20, false, 16}, {24, false, 20},
          {8, false, 24}, {12, false, 32}, {16, false, 40}, {28, false, 48}, {32, false, 56}, {36, false, 64}}},
        {"rdrepeatval", 710, sizeof(int32_t),
         [](unsigned short h, void* p) { return cnc_rdrepeatval(h, static_cast<int32_t*>(p)); }, {{0, false, 0}}},
    };
}

// Must agree with the model's patternWords: the command is in the high half and the word's byte
// offset in the low half. Command 285 at offset 20 gives 0x011D0014, and a narrow field sees 20.
int32_t pattern(uint16_t cmd, size_t from, bool narrow) {
    const uint32_t w = (uint32_t(cmd) << 16) | static_cast<uint32_t>(from);
    return narrow ? static_cast<int32_t>(w & 0xFFFF) : static_cast<int32_t>(w);
}

// Returns a reference into rs, so the list must outlive the result. A misspelt name throws instead
// of picking a wrong reader.
const Reader& reader(const std::vector<Reader>& rs, const char* name) {
    for (auto& r : rs)
        if (std::string(r.name) == name) return r;
    throw std::runtime_error(name);
}

}  // namespace

TEST_F(Offsets, EveryFieldComesFromItsReplyWordAndNoOtherByteIsWritten) {
    unsigned short h = openWith();
    for (const Reader& r : readers()) {
        Guarded g(r.size);
        const size_t before = requestCount(e);
        ASSERT_EQ(r.call(h, g.data()), 0) << r.name;
        ASSERT_EQ(requestCount(e), before + 1);
        auto req = lastRequest(e);
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0].cmd, r.cmd) << r.name;
        EXPECT_EQ(req[0].a1, 0);
        EXPECT_EQ(req[0].a2, 0);
        // Marks the bytes that some field accounts for. Whatever stays unmarked, padding and
        // unused list slots included, must still hold the fill pattern.
        std::vector<bool> written(g.buf.size(), false);
        for (const Field& f : r.fields) {
            const int32_t got = f.narrow ? u16At(g, f.at) : i32At(g, f.at);
            EXPECT_EQ(got, pattern(r.cmd, f.from, f.narrow)) << r.name << " offset " << f.at;
            for (size_t i = 0; i < (f.narrow ? 2u : 4u); ++i) written[f.at + i] = true;
        }
        for (size_t i = 0; i < g.buf.size(); ++i)
            if (!written[i]) EXPECT_EQ(g.buf[i], Guarded::kPattern) << r.name << " byte " << i;
    }
}

TEST_F(Offsets, ListsFollowTheReplyLengthAndStopAtTheRecordsSize) {
    unsigned short h = openWith();
    const auto rs = readers();
    // Replaces the default reply of one command with patterned data of the given length. The
    // lambda releases the model lock when it returns, before the reader runs.
    auto with = [&](uint16_t cmd, size_t bytes) {
        auto l = model.lock();
        model.offsets[cmd] = emu::MiscStateModel::patternWords(cmd, bytes);
    };

    // 36 bytes of scaling data: two entries, the second list directly behind the first.
    with(285, 36);
    Guarded s(sizeof(ActiveScaling));
    ASSERT_EQ(reader(rs, "rdscaling").call(h, s.data()), 0);
    // (36 - 4) / 16 gives two entries. The first list then takes record offsets 4 and 8, and the
    // second follows at 12 and 16 from reply offsets 12 and 28. The place of the second list thus
    // depends on the count.
    EXPECT_EQ(i32At(s, 4), pattern(285, 4, false));
    EXPECT_EQ(i32At(s, 8), pattern(285, 20, false));
    EXPECT_EQ(i32At(s, 12), pattern(285, 12, false));
    EXPECT_EQ(i32At(s, 16), pattern(285, 28, false));
    EXPECT_TRUE(s.untouched(20, s.buf.size()));

    // Replies no longer than the fixed part: no entries.
    struct Short {
        const char* name;
        uint16_t cmd;
        size_t bytes, firstListByte;
    } shorts[] = {{"rdlenofs", 280, 4, 4}, {"rdlenofs", 280, 11, 4}, {"rdmirimage", 284, 8, 8},
                  {"rdmirimage", 284, 2, 8}, {"rdscaling", 285, 19, 4}, {"rdscaling", 285, 0, 4}};
    for (const Short& c : shorts) {
        with(c.cmd, c.bytes);
        Guarded g(reader(rs, c.name).size);
        // Only whole entries count: 11 bytes give (11 - 4) / 8 = 0 and 19 bytes give (19 - 4) / 16
        // = 0. Replies shorter than the fixed part must also come out as no entries, not as a
        // wrapped negative count.
        ASSERT_EQ(reader(rs, c.name).call(h, g.data()), 0) << c.name << " " << c.bytes;
        EXPECT_TRUE(g.untouched(c.firstListByte, g.buf.size())) << c.name << " " << c.bytes;
        if (c.bytes < 4) EXPECT_EQ(u16At(g, 0), 0) << "a missing word reads as zero";
    }

    // Long replies: each list holds TELMA_MAX_AXIS entries at most.
    with(280, 4 + 8 * 100);
    with(284, 8 + 8 * 100);
    with(285, 4 + 16 * 100);
    for (const char* name : {"rdlenofs", "rdmirimage", "rdscaling"}) {
        const Reader& r = reader(rs, name);
        Guarded g(r.size);
        ASSERT_EQ(r.call(h, g.data()), 0) << name;
        // If the last four bytes no longer hold the fill pattern, the list was filled to its end.
        // The guard check then shows that it stopped there.
        EXPECT_NE(i32At(g, r.size - 4), static_cast<int32_t>(0xA5A5A5A5)) << name << ": the record is full";
        EXPECT_TRUE(g.guardIntact()) << name;
    }
    Guarded g(sizeof(ActiveScaling));
    ASSERT_EQ(reader(rs, "rdscaling").call(h, g.data()), 0);
    // At the limit the second list starts at byte 4 + 4 * 32 = 132, and its first value still
    // comes from reply offset 12.
    EXPECT_EQ(i32At(g, 4 + 4 * TELMA_MAX_AXIS), pattern(285, 12, false)) << "the second list behind 32 entries";
}

TEST_F(Offsets, AShortFixedReplyReadsAsZerosAndARefusalWritesNothing) {
    unsigned short h = openWith();
    {
        auto l = model.lock();
        // Sixteen bytes hold the words at offsets 0, 4, 8 and 12. The last two values would come
        // from offsets 20 and 28, so they have no data.
        model.offsets[282] = emu::MiscStateModel::patternWords(282, 16);
    }
    ActiveRotation rot;
    // The nonzero fill makes sure that the zeros below were written by the reader and were not
    // there before.
    std::memset(&rot, 0xEE, sizeof rot);
    ASSERT_EQ(cnc_rdcdrotate(h, &rot), 0);
    EXPECT_EQ(rot.value[0], pattern(282, 12, false));
    EXPECT_EQ(rot.value[1], 0);
    EXPECT_EQ(rot.value[2], 0);

    for (const Reader& r : readers()) {
        // The refusal is queued for this reader's own command and used up by the single call
        // below, so no reader sees another's reply.
        e.pushCommandReply(r.cmd, refuse(5, 4, 2));
        Guarded g(r.size);
        EXPECT_EQ(r.call(h, g.data()), 5) << r.name;
        EXPECT_TRUE(g.untouched(0, g.buf.size())) << r.name;
        EXPECT_TRUE(ringlog::contains(std::string(": cnc_") + r.name + "(" + std::to_string(h) + " ")) << r.name;
        EXPECT_EQ(detail(h).detail1, 4);
    }
}
