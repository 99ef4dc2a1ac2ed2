// Which offsets and coordinate transformations are in force on the current path: each reader
// is one request with no arguments whose reply maps word by word into a fixed record.
#include "core/bodies.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "core/unexported.h"
#include "state/ident_reply.h"

using namespace core;

namespace state {
namespace {

// One field: record offset <- the 32-bit reply word at byte `from`; a narrow field takes the
// word's low 16 bits.
struct WordField {
    std::int16_t at;
    std::int16_t from;
    bool narrow;
};
constexpr WordField U(int at, int from) { return {static_cast<std::int16_t>(at), static_cast<std::int16_t>(from), true}; }
constexpr WordField I(int at, int from) { return {static_cast<std::int16_t>(at), static_cast<std::int16_t>(from), false}; }

// A list of i32 entries whose length the reply gives: n = (data length - head) / item, at
// most `most`; entry k <- D+from+stride*k. Lists of one map lie back to back from listAt.
struct WordList {
    std::int16_t from;
    std::int16_t stride;
};

constexpr int kMaxFields = 24;
constexpr int kMaxLists = 2;
struct WordMap {
    std::uint16_t command;
    std::int16_t size;              // the record's declared size
    WordField fields[kMaxFields];   // in the order they are written
    int fieldCount;
    std::int16_t listAt = 0;
    std::int16_t listHead = 0, listItem = 0;
    WordList lists[kMaxLists] = {};
    int listCount = 0;
    int most = 0;
};

// Fields k = 0 .. count-1 of a repeated group: at + atStep*k <- from + fromStep*k.
template <std::size_t N>
struct Fields {
    WordField f[N];
    int n = 0;
    constexpr Fields& add(WordField w) { f[n++] = w; return *this; }
    constexpr Fields& repeat(bool narrow, int at, int atStep, int from, int fromStep, int count) {
        for (int k = 0; k < count; ++k) add({static_cast<std::int16_t>(at + atStep * k),
                                              static_cast<std::int16_t>(from + fromStep * k), narrow});
        return *this;
    }
};

constexpr WordMap makeMap(std::uint16_t command, int size, const Fields<kMaxFields>& fs) {
    WordMap m{command, static_cast<std::int16_t>(size), {}, fs.n};
    for (int i = 0; i < fs.n; ++i) m.fields[i] = fs.f[i];
    return m;
}
constexpr WordMap withList(WordMap m, int at, int head, int item, WordList a, WordList b, int lists, int most) {
    m.listAt = static_cast<std::int16_t>(at);
    m.listHead = static_cast<std::int16_t>(head);
    m.listItem = static_cast<std::int16_t>(item);
    m.lists[0] = a;
    m.lists[1] = b;
    m.listCount = lists;
    m.most = most;
    return m;
}
using F = Fields<kMaxFields>;

constexpr WordMap kLengthOffset = withList(makeMap(280, sizeof(ActiveLengthOffset), F().add(U(0, 0))),
                                           4, 4, 8, {4, 8}, {}, 1, TELMA_MAX_AXIS);
constexpr WordMap kRadiusOffset =
    makeMap(279, sizeof(ActiveRadiusOffset), F().add(U(0, 0)).add(U(2, 4)).add(U(4, 8)).add(I(8, 12)).add(I(12, 20)));
constexpr WordMap kToolOffset3d =
    makeMap(286, sizeof(Active3dToolOffset), F().add(U(0, 0)).repeat(true, 2, 2, 4, 4, 3).repeat(false, 8, 4, 16, 8, 3));
constexpr WordMap kConversion3d = makeMap(283, sizeof(Active3dConversion),
                                          F().add(U(0, 0)).add(U(2, 4)).repeat(true, 4, 2, 8, 4, 3)
                                              .repeat(false, 12, 4, 20, 8, 6).repeat(false, 36, 4, 68, 8, 6)
                                              .add(I(60, 116)).add(I(64, 124)));
constexpr WordMap kRotation = makeMap(282, sizeof(ActiveRotation),
                                      F().add(U(0, 0)).add(U(2, 4)).add(U(4, 8)).add(I(8, 12)).add(I(12, 20)).add(I(16, 28)));
// Two values per entry: the first list from D+4+16k, the second directly behind it from D+12+16k.
constexpr WordMap kScaling = withList(makeMap(285, sizeof(ActiveScaling), F().add(U(0, 0))),
                                      4, 4, 16, {4, 16}, {12, 16}, 2, TELMA_MAX_AXIS);
constexpr WordMap kMirror = withList(makeMap(284, sizeof(ActiveMirror), F().add(U(0, 0)).add(I(4, 4))),
                                     8, 8, 8, {8, 8}, {}, 1, TELMA_MAX_AXIS);
// The controller's order puts two values ahead of the record's first.
constexpr WordMap kFixedCycle = makeMap(281, sizeof(ActiveFixedCycle),
                                        F().add(U(0, 0)).add(U(2, 4)).add(U(4, 8)).add(U(6, 12))
                                            .add(I(20, 16)).add(I(24, 20)).add(I(8, 24)).add(I(12, 32))
                                            .add(I(16, 40)).add(I(28, 48)).add(I(32, 56)).add(I(36, 64)));
constexpr WordMap kRepeatCount = makeMap(710, sizeof(std::int32_t), F().add(I(0, 0)));

// The fields in the map's order, then its lists; a reply shorter than the fixed part has no
// list entries, and no list runs past the record's declared size.
void decodeWordMap(const WordMap& m, const BlockReader& d, RecordWriter& out) {
    for (int i = 0; i < m.fieldCount; ++i) {
        const WordField& f = m.fields[i];
        if (f.narrow)
            out.u16(f.at, low16(d.u32(f.from)));
        else
            out.i32(f.at, d.i32(f.from));
    }
    if (m.listCount == 0) return;
    int n = d.size() > m.listHead ? (d.size() - m.listHead) / m.listItem : 0;
    if (n > m.most) n = m.most;
    for (int l = 0; l < m.listCount; ++l) {
        const std::int64_t base = m.listAt + std::int64_t(4) * n * l;
        for (int k = 0; k < n; ++k) out.i32(base + 4 * k, d.i32(m.lists[l].from + m.lists[l].stride * k));
    }
}

short readWordMap(Handle& r, const WordMap& m, void* rec) {
    require(rec != nullptr, 2);
    OneReply q;
    BlockReader d = q.ask(r, m.command);
    RecordWriter out(rec, m.size);
    decodeWordMap(m, d, out);
    return 0;
}

}  // namespace
}  // namespace state

short body::cnc_rdlenofs(Handle& r, ActiveLengthOffset* rec) { return state::readWordMap(r, state::kLengthOffset, rec); }
short body::cnc_rdradofs(Handle& r, ActiveRadiusOffset* rec) { return state::readWordMap(r, state::kRadiusOffset, rec); }
short body::cnc_rd3dtofs(Handle& r, Active3dToolOffset* rec) { return state::readWordMap(r, state::kToolOffset3d, rec); }
short body::cnc_rd3dcdcnv(Handle& r, Active3dConversion* rec) { return state::readWordMap(r, state::kConversion3d, rec); }
short body::cnc_rdcdrotate(Handle& r, ActiveRotation* rec) { return state::readWordMap(r, state::kRotation, rec); }
short body::cnc_rdscaling(Handle& r, ActiveScaling* rec) { return state::readWordMap(r, state::kScaling, rec); }
short body::cnc_rdmirimage(Handle& r, ActiveMirror* rec) { return state::readWordMap(r, state::kMirror, rec); }
short body::cnc_rdfixcycle(Handle& r, ActiveFixedCycle* rec) { return state::readWordMap(r, state::kFixedCycle, rec); }
short body::cnc_rdrepeatval(Handle& r, std::int32_t* count) { return state::readWordMap(r, state::kRepeatCount, count); }
